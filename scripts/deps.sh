#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Tavren needs.
# Idempotent: apt is not touched at all when everything is already installed.
set -euo pipefail

packages=(
    # build
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-svg-dev
    libx11-dev libx11-xcb-dev libxcb-res0-dev libxi-dev libxtst-dev libxfixes-dev libxss-dev libpulse-dev libsecret-1-dev libatspi2.0-dev
    libcurl4-openssl-dev libicu-dev libsoxr-dev nlohmann-json3-dev libcpp-httplib-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    # run
    qt6-qpa-plugins libqt6multimedia6 fontconfig fonts-dejavu-core libsecret-1-0
    # the language list names Hindi, Chinese and Japanese in their own scripts (about 5 MB)
    fonts-lohit-deva fonts-wqy-microhei
    curl ca-certificates
    # mail and browser hand-offs, and the user-level desktop entry that registers tavren://
    xdg-utils desktop-file-utils
    # tests: the virtual desktop session, speech, test models
    xvfb xauth x11-utils xdotool xclip openbox trayer xterm dbus dbus-bin pulseaudio
    pulseaudio-utils espeak-ng sox gnome-keyring libsecret-tools at-spi2-core playerctl
    python3-numpy python3-gi gir1.2-gtk-3.0
    # a press at a locked screen: three screen lockers (xtrlock shows nothing, it only holds
    # the keyboard) and the screen saver's switch (xset)
    i3lock xsecurelock xtrlock x11-xserver-utils
    # GNOME's window manager, whose own windows the shortcut, grab and lock tests run beside too
    mutter
    # a clipboard manager the clipboard tests run beside
    copyq
    # a real rich-text editor to dictate into: Chromium with page accessibility (about 110 MB
    # to fetch, 360 MB installed)
    chromium
    # the locale tests compile a locale with a decimal comma from its source
    locales
    # checks: the include layering and the source format
    python3 clang-format
)
# npm fetches whisper.cpp. Debian's npm package conflicts with a Node.js that ships its own npm,
# so it is asked for only when no npm is on PATH.
if ! command -v npm >/dev/null 2>&1; then
    packages+=(nodejs npm)
fi

# One dpkg-query for all: it prints the installed ones ("ii") and complains about unknown names.
declare -A installed=()
while read -r name status; do
    [[ "$status" == ii* ]] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
    [[ -n "${installed[$p]:-}" ]] || missing+=("$p")
done

if [[ ${#missing[@]} -eq 0 ]]; then
    echo "deps: all ${#packages[@]} packages are installed"
    exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then
    if ! command -v sudo >/dev/null 2>&1; then
        echo "deps: not root and no sudo; install: ${missing[*]}" >&2
        exit 1
    fi
    sudo=(sudo)
fi

echo "deps: installing ${#missing[@]} packages: ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${missing[@]}"

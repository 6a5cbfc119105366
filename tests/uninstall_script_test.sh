#!/usr/bin/env bash
# scripts/uninstall.sh after `cmake --install` and scripts/register-desktop-entry.sh, in a private
# home: nothing of Tavren is left (files, the folders the install made, the desktop entries, the
# tavren:// handler, a "Start at login" entry for the removed binary), and what was there before
# (the home's folders, another handler in mimeapps.list) is left as it was.
# Usage: uninstall_script_test.sh REPOSITORY BUILD
set -euo pipefail
repository=$1
build=$2
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name, where the prefix is (relative to the home), whether mimeapps.list exists beforehand, and
# optionally an empty folder another program makes after the install inside one the install made
# (relative to the home): it stays, and with it the folders above it.
check() {
    local name=$1 prefix_in_home=$2 list_before=$3 others=${4:-}
    local case_dir="$work/$name"
    local home="$case_dir/home"
    mkdir -p "$home/.config" "$home/.local/share" "$case_dir/system-share"
    local list="$home/.config/mimeapps.list"
    local other_handlers=$'[Default Applications]\ntext/html=firefox.desktop\n'
    [[ $list_before == yes ]] && printf '%s' "$other_handlers" >"$list"
    local before after
    before=$(cd "$case_dir" && find . | sort)

    local prefix="$home/$prefix_in_home"
    (
        export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
        export XDG_DATA_DIRS="$case_dir/system-share"
        unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
        cmake --install "$build" --prefix "$prefix" >/dev/null
        [[ -x "$prefix/bin/tavren" ]] || fail "$name: nothing installed"
        bash "$repository/scripts/register-desktop-entry.sh" "$prefix/bin/tavren" >/dev/null
        grep -q "^x-scheme-handler/tavren=app.tavren.Tavren.desktop" "$list" ||
            fail "$name: the handler was not registered"
        # "Start at login", as the switch writes it.
        mkdir -p "$home/.config/autostart"
        printf '[Desktop Entry]\nType=Application\nExec=%s\n' "$prefix/bin/tavren" \
            >"$home/.config/autostart/tavren.desktop"
        [[ -z $others ]] || mkdir -p "$home/$others"
        bash "$repository/scripts/uninstall.sh" "$build" >/dev/null
    ) || fail "$name: install or uninstall failed"
    if [[ -n $others ]]; then
        [[ -d "$home/$others" ]] || fail "$name: another program's empty folder was removed"
        rm -r "$home/.local/share/icons" # made by the install, kept for the other program
    fi

    # The autostart folder is the user's: the switch makes it, and it may stay.
    rmdir "$home/.config/autostart" 2>/dev/null || fail "$name: the autostart entry is left"
    after=$(cd "$case_dir" && find . | sort)
    [[ "$after" == "$before" ]] || fail "$name: left behind: $(comm -13 <(echo "$before") <(echo "$after"))"
    if [[ $list_before == yes ]]; then
        [[ "$(cat "$list")" == "$(printf '%s' "$other_handlers")" ]] ||
            fail "$name: mimeapps.list changed: $(cat "$list")"
    fi
}

check "into a new prefix" opt/tavren no
check "into ~/.local" .local yes
check "another program's folder inside" .local no .local/share/icons/hicolor/48x48/apps
echo "uninstall.sh: 3 passed, 0 failed"

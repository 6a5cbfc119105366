#!/usr/bin/env bash
# scripts/uninstall.sh after `cmake --install` and scripts/register-desktop-entry.sh, in a private
# home: nothing of Tavren is left (files, the folders the install or the registration made, the
# desktop entries, the tavren:// handler, a "Start at login" entry for the removed binary and the
# autostart folder it leaves empty), and what was there before (the home's folders, the user's own
# empty ones, another handler in mimeapps.list, a mimeapps.list kept as a link, another program's
# entry in the desktop's cache or in the autostart folder) is left as it was. The installed
# desktop entry names the installed binary. After a set-up that could not download the model, the
# install makes no empty model folder, and the folder the set-up's registration made before the
# install goes with the uninstall. Of two installs, the uninstall of one leaves the other
# with its menu entry and handler; so does the uninstall of a build folder that was never
# installed. A build folder that is not Tavren's is refused with nothing removed. A mimeapps.list
# linked into a read-only folder is left as it was by the registration and the uninstall, which
# say so and do the rest.
# Usage: uninstall_script_test.sh REPOSITORY BUILD
set -euo pipefail
repository=$1
build=$2
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
work=$(mktemp -d)
resources="$build/share/tavren"
# A case may leave an empty model folder in the build's resource folder, as a set-up without
# network did: it goes again, with the folders made for it.
restore_build() {
    [[ -d "$resources/Models" ]] && find "$resources/Models" -depth -type d -empty -delete
    chmod -R u+w "$work"
    rm -rf "$work"
}
[[ ! -e "$resources/Models" ]] || fail "$resources already holds models: this test needs a build without"
trap restore_build EXIT
cases=0

# The case folder's files, with their content.
listing() {
    (cd "$1" && find . -printf '%p %y %l\n' | LC_ALL=C sort &&
        find . -type f -exec sha256sum {} + | LC_ALL=C sort)
}

# The folders of a tree that hold nothing.
empty_folders() {
    find "$1" -type d -empty | LC_ALL=C sort
}

# The home of a case, its own system data folder and mimeapps.list: none, file (with another
# handler) or link (the same, kept in a dotfiles folder).
make_home() {
    local case_dir=$1 list_before=$2
    local home="$case_dir/home"
    mkdir -p "$home/.config" "$home/.local/share" "$case_dir/system-share"
    local list="$home/.config/mimeapps.list"
    case $list_before in
    file) printf '%s' "$other_handlers" >"$list" ;;
    link)
        mkdir "$home/dotfiles"
        printf '%s' "$other_handlers" >"$home/dotfiles/mimeapps.list"
        ln -s ../dotfiles/mimeapps.list "$list"
        ;;
    esac
}
other_handlers=$'[Default Applications]\ntext/html=firefox.desktop\n'

# Runs a command as the user of a case's home, with no desktop of its own.
as_user() {
    local case_dir=$1
    shift
    HOME="$case_dir/home" XDG_CONFIG_HOME="$case_dir/home/.config" \
        XDG_DATA_HOME="$case_dir/home/.local/share" XDG_DATA_DIRS="$case_dir/system-share" \
        env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION \
        -u GNOME_DESKTOP_SESSION_ID "$@"
}

# "Start at login", as the switch writes it.
start_at_login() {
    mkdir -p "$1/.config/autostart"
    printf '[Desktop Entry]\nType=Application\nExec=%s\n' "$2" >"$1/.config/autostart/tavren.desktop"
}

# name; where the prefix is (relative to the home); mimeapps.list beforehand (see make_home);
# the user's applications folder beforehand: none, empty, or entry (another program's entry and
# the desktop's cache of it); optionally an empty folder another program or the user makes after
# the install inside one the install made (relative to the home): it stays, and with it the
# folders above it; optionally what else is there: "autostart" (another program's entry in the
# autostart folder), "offline" (the build set up as scripts/run.sh does without network: the
# model download fails, and the build's own binary is registered before the install) or "empty
# model folder" (the build's resource folder holds an empty model folder, as such a set-up left
# it before).
check() {
    local name=$1 prefix_in_home=$2 list_before=$3 applications_before=$4 others=${5:-}
    local beside=${6:-}
    local case_dir="$work/$name"
    local home="$case_dir/home"
    make_home "$case_dir" "$list_before"
    local list="$home/.config/mimeapps.list"
    local applications="$home/.local/share/applications"
    case $applications_before in
    empty) mkdir "$applications" ;;
    entry)
        mkdir "$applications"
        printf '%s\n' '[Desktop Entry]' Type=Application Name=Other 'Exec=other %u' \
            'MimeType=x-scheme-handler/other;' >"$applications/other.desktop"
        update-desktop-database -q "$applications"
        ;;
    esac
    if [[ $beside == autostart ]]; then
        mkdir -p "$home/.config/autostart"
        printf '[Desktop Entry]\nType=Application\nExec=other\n' >"$home/.config/autostart/other.desktop"
    fi
    local before after
    before=$(listing "$case_dir")

    local prefix="$home/$prefix_in_home"
    case $beside in
    offline)
        local build_before
        build_before=$(listing "$resources")
        TAVREN_WHISPER_MODEL_URL="file://$work/nowhere/ggml-tiny.bin" \
            as_user "$case_dir" bash "$repository/scripts/whisper-model.sh" "$resources" \
            >/dev/null 2>&1 || fail "$name: the model step failed"
        [[ "$(listing "$resources")" == "$build_before" ]] ||
            fail "$name: the failed download left in the build: $(empty_folders "$resources")"
        as_user "$case_dir" bash "$repository/scripts/register-desktop-entry.sh" "$build/bin/tavren" \
            >/dev/null
        ;;
    "empty model folder") mkdir -p "$resources/Models/Whisper/openai_whisper-tiny" ;;
    esac
    (
        export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
        export XDG_DATA_DIRS="$case_dir/system-share"
        unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
        cmake --install "$build" --prefix "$prefix" >/dev/null
        [[ -x "$prefix/bin/tavren" ]] || fail "$name: nothing installed"
        [[ -z "$(empty_folders "$prefix")" ]] ||
            fail "$name: the install made empty folders: $(empty_folders "$prefix")"
        # The menu starts the installed binary whether or not its folder is on PATH.
        local installed_entry="$prefix/share/applications/app.tavren.Tavren.desktop"
        local exec_line expected="$prefix/bin/tavren"
        # Quoted where needed, with ", `, $ and \ escaped twice (the quoting and the string value).
        [[ "$expected" =~ ^[A-Za-z0-9_./+,:@=-]+$ ]] ||
            expected="\"$(sed 's/[\\"`$]/\\\\&/g' <<<"$expected")\""
        exec_line=$(grep '^Exec=' "$installed_entry")
        [[ "$exec_line" == "Exec=$expected %u" ]] || fail "$name: installed $exec_line"
        grep -qx 'MimeType=x-scheme-handler/tavren;' "$installed_entry" ||
            fail "$name: the installed entry handles no tavren:// addresses"
        desktop-file-validate "$installed_entry" || fail "$name: the installed entry is not valid"

        bash "$repository/scripts/register-desktop-entry.sh" "$prefix/bin/tavren" >/dev/null
        grep -q "^x-scheme-handler/tavren=app.tavren.Tavren.desktop" "$list" ||
            fail "$name: the handler was not registered"
        [[ $list_before != link || -L "$list" ]] || fail "$name: registering replaced the link"
        start_at_login "$home" "$prefix/bin/tavren"
        [[ -z $others ]] || mkdir -p "$home/$others"
        bash "$repository/scripts/uninstall.sh" "$build" >/dev/null
    ) || fail "$name: install or uninstall failed"
    [[ $beside != "empty model folder" ]] || find "$resources/Models" -depth -type d -empty -delete
    if [[ -n $others ]]; then
        [[ -d "$home/$others" ]] || fail "$name: another program's empty folder was removed"
        # That folder, and those above it the install made and kept for it alone.
        local dir="$home/$others"
        while [[ "$dir" != "$home" ]] && ! grep -qF "./home/${dir#"$home"/} d " <<<"$before"; do
            rmdir "$dir" 2>/dev/null || fail "$name: left beside $others: $(ls -A "$dir")"
            dir=${dir%/*}
        done
    fi

    [[ $beside == autostart || ! -e "$home/.config/autostart" ]] ||
        fail "$name: the autostart folder is left: $(ls -A "$home/.config/autostart")"
    after=$(listing "$case_dir")
    [[ "$after" == "$before" ]] ||
        fail "$name: not as before: $(diff <(echo "$before") <(echo "$after") | head -n 20)"
    cases=$((cases + 1))
}

check "into a new prefix" opt/tavren none none
check "into ~/.local" .local file none
check "another program's folder inside" .local none none .local/share/icons/hicolor/48x48/apps
check "the user's folder inside a prefix named tavren" opt/tavren none none opt/tavren/notes
check "the user's own empty applications folder" opt/tavren none empty
check "another program's entry beside" opt/tavren file entry
check "a mimeapps.list kept as a link" .local link none
check "a prefix that needs quoting" "opt/my \$apps" none none
check "another program's autostart entry" .local file none "" autostart
check "a set-up without network" .local none none "" offline
check "a model folder an earlier set-up left empty" opt/tavren none none "" "empty model folder"

# A build folder beside the real one, as another clone or build type would be: Tavren's CMake
# cache line, and the manifest and folder record of an install made from the real build (moved
# there, so that the real build can install again).
other_build() {
    local folder=$1
    mkdir -p "$folder"
    grep -x 'CMAKE_PROJECT_NAME:STATIC=Tavren' "$build/CMakeCache.txt" >"$folder/CMakeCache.txt"
    [[ ! -f "$build/install_manifest.txt" ]] || mv "$build/install_manifest.txt" "$folder/"
    [[ ! -f "$build/install_created_folders.txt" ]] || mv "$build/install_created_folders.txt" "$folder/"
}
# The user's menu entry and tavren:// handler start the binary named (quoted, as its path needs).
registered_for() {
    local home=$1 binary=$2 exec_line
    exec_line=$(grep -s -m 1 '^Exec=' "$home/.local/share/applications/app.tavren.Tavren.desktop") &&
        [[ "$exec_line" == "Exec=\"$(realpath "$binary")\" %u" ]] &&
        grep -q '^x-scheme-handler/tavren=app.tavren.Tavren.desktop' "$home/.config/mimeapps.list"
}

# Two installs, into ~/.local (registered, started at login) and into opt/tavren, each
# uninstalled through its own build folder: the first uninstall leaves the other install whole,
# with its menu entry, handler and "Start at login"; after the second nothing is left.
two_installs() {
    local case_dir="$work/two installs" home
    home="$case_dir/home"
    make_home "$case_dir" file
    local before
    before=$(listing "$case_dir")
    as_user "$case_dir" cmake --install "$build" --prefix "$home/.local" >/dev/null
    other_build "$case_dir/first build"
    as_user "$case_dir" bash "$repository/scripts/register-desktop-entry.sh" "$home/.local/bin/tavren" \
        >/dev/null
    start_at_login "$home" "$home/.local/bin/tavren"
    as_user "$case_dir" cmake --install "$build" --prefix "$home/opt/tavren" >/dev/null
    local first
    first=$(listing "$home/.local" && listing "$home/.config")
    as_user "$case_dir" bash "$repository/scripts/uninstall.sh" "$build" >/dev/null ||
        fail "two installs: the uninstall of the second failed"
    [[ ! -e "$home/opt" ]] || fail "two installs: the second install is left: $(find "$home/opt")"
    registered_for "$home" "$home/.local/bin/tavren" ||
        fail "two installs: the first install lost its menu entry or handler"
    [[ "$(listing "$home/.local" && listing "$home/.config")" == "$first" ]] ||
        fail "two installs: the first install changed"
    as_user "$case_dir" bash "$repository/scripts/uninstall.sh" "$case_dir/first build" >/dev/null ||
        fail "two installs: the uninstall of the first failed"
    rm -r "$case_dir/first build"
    [[ "$(listing "$case_dir")" == "$before" ]] ||
        fail "two installs: not as before: $(diff <(echo "$before") <(listing "$case_dir") | head -n 20)"
    cases=$((cases + 1))
}
two_installs

# A build folder that was never installed (its own binary built, as scripts/run.sh builds it)
# beside an install that is registered: its uninstall says nothing was installed and leaves the
# install with its menu entry and handler. Once scripts/run.sh registered that build's own
# binary, its uninstall removes that registration; the install's own uninstall then leaves
# nothing.
never_installed() {
    local case_dir="$work/never installed" home
    home="$case_dir/home"
    make_home "$case_dir" none
    local before
    before=$(listing "$case_dir")
    local built="$case_dir/other build"
    mkdir -p "$built/bin"
    grep -x 'CMAKE_PROJECT_NAME:STATIC=Tavren' "$build/CMakeCache.txt" >"$built/CMakeCache.txt"
    printf '#!/bin/sh\n' >"$built/bin/tavren"
    chmod +x "$built/bin/tavren"
    as_user "$case_dir" cmake --install "$build" --prefix "$home/opt/tavren" >/dev/null
    as_user "$case_dir" bash "$repository/scripts/register-desktop-entry.sh" "$home/opt/tavren/bin/tavren" \
        >/dev/null
    local installed out
    installed=$(listing "$case_dir")
    out=$(as_user "$case_dir" bash "$repository/scripts/uninstall.sh" "$built" 2>&1) ||
        fail "never installed: the uninstall failed: $out"
    [[ "$out" == *"nothing installed"* ]] || fail "never installed: not said: $out"
    registered_for "$home" "$home/opt/tavren/bin/tavren" ||
        fail "never installed: the install lost its menu entry or handler"
    [[ "$(listing "$case_dir")" == "$installed" ]] ||
        fail "never installed: changed: $(diff <(echo "$installed") <(listing "$case_dir") | head -n 20)"

    as_user "$case_dir" bash "$repository/scripts/register-desktop-entry.sh" "$built/bin/tavren" >/dev/null
    as_user "$case_dir" bash "$repository/scripts/uninstall.sh" "$built" >/dev/null 2>&1 ||
        fail "never installed: the uninstall of the registered build failed"
    [[ ! -e "$home/.local/share/applications" && ! -e "$home/.config/mimeapps.list" ]] ||
        fail "never installed: the registration of the build's own binary is left"
    as_user "$case_dir" bash "$repository/scripts/uninstall.sh" "$build" >/dev/null ||
        fail "never installed: the uninstall of the install failed"
    rm -r "$built"
    [[ "$(listing "$case_dir")" == "$before" ]] ||
        fail "never installed: not as before: $(diff <(echo "$before") <(listing "$case_dir") | head -n 20)"
    cases=$((cases + 1))
}
never_installed

# mimeapps.list kept as a link into a folder that cannot be written (a read-only dotfiles
# checkout). The registration changes nothing (the link stays a link) and says why; the uninstall
# of an install whose handler that file names does all the rest, leaves the file and the link as
# they were, names them and ends with status 1. Run as an ordinary user (root writes anywhere):
# the scripts and the case are copied where that user can reach them.
read_only_link() {
    local case_dir="$work/read-only-link"
    chmod 0711 "$work"
    mkdir -m 0755 "$case_dir"
    local home="$case_dir/home" repo="$case_dir/repository" built="$case_dir/build"
    local prefix="$case_dir/home/opt/tavren"
    mkdir -p "$repo/scripts" "$repo/resources" "$built" "$prefix/bin" "$prefix/share/applications"
    cp "$repository/scripts/register-desktop-entry.sh" "$repository/scripts/uninstall.sh" \
        "$repository/scripts/desktop-exec.sh" "$repo/scripts/"
    cp "$repository/resources/app.tavren.Tavren.desktop" "$repo/resources/"
    make_home "$case_dir" link
    grep -x 'CMAKE_PROJECT_NAME:STATIC=Tavren' "$build/CMakeCache.txt" >"$built/CMakeCache.txt"
    printf '#!/bin/sh\n' >"$prefix/bin/tavren"
    chmod +x "$prefix/bin/tavren"
    sed "s|^Exec=.*|Exec=$prefix/bin/tavren %u|" "$repository/resources/app.tavren.Tavren.desktop" \
        >"$prefix/share/applications/app.tavren.Tavren.desktop"
    printf '%s\n' "$prefix/bin/tavren" "$prefix/share/applications/app.tavren.Tavren.desktop" \
        >"$built/install_manifest.txt"
    printf '%s\n' "$home/opt" >"$built/install_created_folders.txt"
    chmod 0444 "$home/dotfiles/mimeapps.list"
    chmod 0555 "$home/dotfiles"
    local user=()
    if ((EUID == 0)); then
        chown -R 65534:65534 "$case_dir"
        user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    fi
    local before out status
    before=$(listing "$case_dir")
    status=0
    out=$(as_user "$case_dir" "${user[@]}" bash "$repo/scripts/register-desktop-entry.sh" \
        "$prefix/bin/tavren" 2>&1) || status=$?
    [[ $status -eq 1 && "$out" == *"cannot be written"* ]] ||
        fail "read-only link: registering: status $status, said: $out"
    [[ "$(listing "$case_dir")" == "$before" ]] ||
        fail "read-only link: registering changed: $(diff <(echo "$before") <(listing "$case_dir") | head -n 20)"

    chmod u+w "$home/dotfiles" "$home/dotfiles/mimeapps.list"
    printf '%sx-scheme-handler/tavren=app.tavren.Tavren.desktop;\n' "$other_handlers" \
        >"$home/dotfiles/mimeapps.list"
    chmod 0444 "$home/dotfiles/mimeapps.list"
    chmod 0555 "$home/dotfiles"
    local list_before
    list_before=$(listing "$home/.config" && listing "$home/dotfiles")
    start_at_login "$home" "$prefix/bin/tavren"
    ((EUID != 0)) || chown -R 65534:65534 "$home/.config/autostart"
    status=0
    out=$(as_user "$case_dir" "${user[@]}" bash "$repo/scripts/uninstall.sh" "$built" 2>&1) ||
        status=$?
    [[ $status -eq 1 && "$out" == *"left as it was"*"$home/.config/mimeapps.list"* ]] ||
        fail "read-only link: uninstalling: status $status, said: $out"
    [[ ! -e "$home/opt" && ! -e "$home/.config/autostart" ]] ||
        fail "read-only link: the uninstall stopped early: $(find "$home/opt" "$home/.config" 2>&1)"
    [[ -L "$home/.config/mimeapps.list" ]] || fail "read-only link: the link was replaced"
    [[ "$(listing "$home/.config" && listing "$home/dotfiles")" == "$list_before" ]] ||
        fail "read-only link: the list changed"
    cases=$((cases + 1))
}
read_only_link

# A folder that is not a build folder of Tavren: its manifest lists another project's files.
# name, the CMake cache's project line (empty for no cache).
refused() {
    local name=$1 project_line=$2
    local case_dir="$work/$name"
    mkdir -p "$case_dir/build" "$case_dir/prefix/bin"
    [[ -z $project_line ]] || printf '%s\n' "$project_line" >"$case_dir/build/CMakeCache.txt"
    touch "$case_dir/prefix/bin/other" "$case_dir/prefix/bin/tavren-notes"
    printf '%s\n' "$case_dir/prefix/bin/other" "$case_dir/prefix/bin/tavren-notes" \
        >"$case_dir/build/install_manifest.txt"
    local before
    before=$(listing "$case_dir")
    if HOME="$case_dir" XDG_CONFIG_HOME="$case_dir" XDG_DATA_HOME="$case_dir" \
        bash "$repository/scripts/uninstall.sh" "$case_dir/build" >/dev/null 2>&1; then
        fail "$name: accepted"
    fi
    [[ "$(listing "$case_dir")" == "$before" ]] || fail "$name: removed files"
    cases=$((cases + 1))
}
refused "another project's build folder" 'CMAKE_PROJECT_NAME:STATIC=Other'
refused "a folder with no CMake cache" ''
refused "a manifest without bin/tavren" 'CMAKE_PROJECT_NAME:STATIC=Tavren'
echo "uninstall.sh: $cases passed, 0 failed"

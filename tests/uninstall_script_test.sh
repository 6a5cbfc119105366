#!/usr/bin/env bash
# scripts/uninstall.sh after `cmake --install` and scripts/register-desktop-entry.sh, in a private
# home: nothing of Tavren is left (files, the folders the install or the registration made, the
# desktop entries, the tavren:// handler, a "Start at login" entry for the removed binary), and
# what was there before (the home's folders, the user's own empty ones, another handler in
# mimeapps.list, a mimeapps.list kept as a link, another program's entry in the desktop's cache)
# is left as it was. The installed desktop entry names the installed binary. A build folder that
# is not Tavren's is refused with nothing removed.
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
cases=0

# The case folder's files, with their content.
listing() {
    (cd "$1" && find . -printf '%p %y %l\n' | LC_ALL=C sort &&
        find . -type f -exec sha256sum {} + | LC_ALL=C sort)
}

# name; where the prefix is (relative to the home); mimeapps.list beforehand: none, file (with
# another handler) or link (the same, kept in a dotfiles folder); the user's applications folder
# beforehand: none, empty, or entry (another program's entry and the desktop's cache of it);
# optionally an empty folder another program or the user makes after the install inside one the
# install made (relative to the home): it stays, and with it the folders above it.
check() {
    local name=$1 prefix_in_home=$2 list_before=$3 applications_before=$4 others=${5:-}
    local case_dir="$work/$name"
    local home="$case_dir/home"
    mkdir -p "$home/.config" "$home/.local/share" "$case_dir/system-share"
    local list="$home/.config/mimeapps.list"
    local other_handlers=$'[Default Applications]\ntext/html=firefox.desktop\n'
    case $list_before in
    file) printf '%s' "$other_handlers" >"$list" ;;
    link)
        mkdir "$home/dotfiles"
        printf '%s' "$other_handlers" >"$home/dotfiles/mimeapps.list"
        ln -s ../dotfiles/mimeapps.list "$list"
        ;;
    esac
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
    local before after
    before=$(listing "$case_dir")

    local prefix="$home/$prefix_in_home"
    (
        export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
        export XDG_DATA_DIRS="$case_dir/system-share"
        unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
        cmake --install "$build" --prefix "$prefix" >/dev/null
        [[ -x "$prefix/bin/tavren" ]] || fail "$name: nothing installed"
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
        # "Start at login", as the switch writes it.
        mkdir -p "$home/.config/autostart"
        printf '[Desktop Entry]\nType=Application\nExec=%s\n' "$prefix/bin/tavren" \
            >"$home/.config/autostart/tavren.desktop"
        [[ -z $others ]] || mkdir -p "$home/$others"
        bash "$repository/scripts/uninstall.sh" "$build" >/dev/null
    ) || fail "$name: install or uninstall failed"
    if [[ -n $others ]]; then
        [[ -d "$home/$others" ]] || fail "$name: another program's empty folder was removed"
        # That folder, and those above it the install made and kept for it alone.
        local dir="$home/$others"
        while [[ "$dir" != "$home" ]] && ! grep -qF "./home/${dir#"$home"/} d " <<<"$before"; do
            rmdir "$dir" 2>/dev/null || fail "$name: left beside $others: $(ls -A "$dir")"
            dir=${dir%/*}
        done
    fi

    # The autostart folder is the user's: the switch makes it, and it may stay.
    rmdir "$home/.config/autostart" 2>/dev/null || fail "$name: the autostart entry is left"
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

#!/usr/bin/env bash
# The set-up's desktop entry registration, inside the virtual desktop's private XDG folders: the
# browser's hand-off of "tavren://" addresses must reach the binary that was registered. The
# uninstall of a build folder whose binary is not the registered one (never installed) leaves the
# entry and the handler; that of the build whose own binary was registered removes both.
# Usage: desktopentry_registration_test.sh REPOSITORY BINARY
set -euo pipefail
root=$1
binary=$2
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
[[ -n "${XDG_DATA_HOME:-}" && -n "${XDG_CONFIG_HOME:-}" ]] || fail "run inside the desktop session"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"

[[ -z "$(xdg-mime query default x-scheme-handler/tavren)" ]] || fail "a handler is set before registration"

# A folder name that needs the desktop entry's quoting.
dir="$work/my builds/\$HOME"
mkdir -p "$dir"
ln -s "$binary" "$dir/tavren"
bash "$root/scripts/register-desktop-entry.sh" "$dir/tavren" >/dev/null

handler=$(xdg-mime query default x-scheme-handler/tavren)
[[ "$handler" == app.tavren.Tavren.desktop ]] || fail "handler is '$handler'"
entry="$XDG_DATA_HOME/applications/app.tavren.Tavren.desktop"
grep -qx 'MimeType=x-scheme-handler/tavren;' "$entry" || fail "no scheme in $entry"
exec_line=$(grep '^Exec=' "$entry")
expected="Exec=\"$(realpath "$binary" | sed 's/[\\"`$]/\\\\&/g')\" %u"
# realpath resolves the link; the quoted form appears only when the resolved path needs it.
plain="Exec=$(realpath "$binary") %u"
[[ "$exec_line" == "$expected" || "$exec_line" == "$plain" ]] || fail "unexpected $exec_line"

# Registering again (a second run of the set-up) keeps one entry and the same handler.
bash "$root/scripts/register-desktop-entry.sh" "$dir/tavren" >/dev/null
[[ $(find "$XDG_DATA_HOME/applications" -name '*.desktop' | wc -l) -eq 1 ]] || fail "extra entries"
[[ "$(xdg-mime query default x-scheme-handler/tavren)" == app.tavren.Tavren.desktop ]] ||
    fail "handler lost on the second registration"

# The same with an unresolved path that itself needs quoting: a copy, not a link.
cp "$binary" "$dir/tavren-copy"
bash "$root/scripts/register-desktop-entry.sh" "$dir/tavren-copy" >/dev/null
exec_line=$(grep '^Exec=' "$entry")
[[ "$exec_line" == "Exec=\"$work/my builds/\\\\\$HOME/tavren-copy\" %u" ]] || fail "quoting: $exec_line"

# Build folders of Tavren, with a binary of their own as scripts/run.sh builds it (a stand-in).
build_folder() {
    mkdir -p "$1/bin"
    echo 'CMAKE_PROJECT_NAME:STATIC=Tavren' >"$1/CMakeCache.txt"
    printf '#!/bin/sh\n' >"$1/bin/tavren"
    chmod +x "$1/bin/tavren"
}
build_folder "$work/other build"
bash "$root/scripts/uninstall.sh" "$work/other build" >/dev/null 2>&1 ||
    fail "the uninstall of a build never installed failed"
[[ -f "$entry" && "$(xdg-mime query default x-scheme-handler/tavren)" == app.tavren.Tavren.desktop ]] ||
    fail "the uninstall of another build took the registration"
build_folder "$work/registered build"
bash "$root/scripts/register-desktop-entry.sh" "$work/registered build/bin/tavren" >/dev/null
bash "$root/scripts/uninstall.sh" "$work/registered build" >/dev/null 2>&1 ||
    fail "the uninstall of the registered build failed"
[[ ! -e "$entry" && -z "$(xdg-mime query default x-scheme-handler/tavren)" ]] ||
    fail "the uninstall of the registered build left its registration"
echo "PASS"

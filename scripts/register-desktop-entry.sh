#!/usr/bin/env bash
# Registers a user-level desktop entry for a Tavren binary, so that the desktop lists it and a
# browser hands "tavren://" addresses (the sign-in's return) to it. Usage: register-desktop-entry.sh
# BINARY. Writes $XDG_DATA_HOME/applications/app.tavren.Tavren.desktop (as `cmake --install
# --prefix ~/.local` would) and makes it the default handler of x-scheme-handler/tavren. The entry
# names the folder the registration had to create (X-Tavren-Made-Folder), so that
# scripts/uninstall.sh removes that folder again and leaves one the user had. A mimeapps.list kept
# as a link to a file that cannot be written (in a read-only folder) is checked first: then
# nothing is changed, and the exit status is 1.
set -euo pipefail

[[ $# -eq 1 ]] || {
    echo "usage: $0 BINARY" >&2
    exit 2
}
binary=$(realpath -- "$1")
[[ -x "$binary" ]] || {
    echo "register-desktop-entry: $binary is not an executable" >&2
    exit 1
}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# xdg-mime writes a new mimeapps.list over the old one: a list the user keeps as a link (into a
# dotfiles folder) gets the new content in the file it names, and stays a link. That file must
# take it, or the link would be lost to a copy.
list="${XDG_CONFIG_HOME:-$HOME/.config}/mimeapps.list"
link=
if [[ -L "$list" ]]; then
    link=$(readlink -- "$list")
    linked_file=$(readlink -f -- "$list")
    if [[ -e "$linked_file" && ! -w "$linked_file" ]] ||
        [[ ! -e "$linked_file" && ! -w "$(dirname -- "$linked_file")" ]]; then
        echo "register-desktop-entry: $list links to $linked_file, which cannot be written;" \
            "nothing was registered, and the link and that file were left as they were" >&2
        exit 1
    fi
fi
template="$root/resources/app.tavren.Tavren.desktop"
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
applications="$data_home/applications"
entry="$applications/app.tavren.Tavren.desktop"

source "$root/scripts/desktop-exec.sh"

# The topmost folder this registration makes; a second registration keeps what the first one made.
made=
[[ -f "$entry" ]] && made=$(sed -n 's/^X-Tavren-Made-Folder=//p' "$entry" | head -n 1)
if [[ ! -d "$applications" && "$applications" != *$'\n'* ]]; then
    made=$applications
    while [[ -n "${made%/*}" && ! -e "${made%/*}" ]]; do
        made=${made%/*}
    done
fi
mkdir -p "$applications"
exec_line="Exec=$(quote_exec_argument "$binary") %u"
tmp=$(mktemp "$applications/.app.tavren.Tavren.XXXXXX")
{
    sed "s|^Exec=.*|$(printf '%s' "$exec_line" | sed 's/[\\&|]/\\&/g')|" "$template"
    [[ -z "$made" ]] || printf 'X-Tavren-Made-Folder=%s\n' "$made"
} >"$tmp"
chmod 0644 "$tmp"
mv -f "$tmp" "$entry"

if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$applications" || true
fi
if command -v xdg-mime >/dev/null 2>&1; then
    xdg-mime default app.tavren.Tavren.desktop x-scheme-handler/tavren
    if [[ -n "$link" && -f "$list" && ! -L "$list" ]]; then
        cat -- "$list" >"$linked_file"
        ln -sfn -- "$link" "$list"
    fi
else
    echo "register-desktop-entry: xdg-mime is missing; tavren:// links will not reach Tavren" >&2
fi
echo "register-desktop-entry: $entry -> $binary"

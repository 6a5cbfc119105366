#!/usr/bin/env bash
# Registers a user-level desktop entry for a Tavren binary, so that the desktop lists it and a
# browser hands "tavren://" addresses (the sign-in's return) to it. Usage: register-desktop-entry.sh
# BINARY. Writes $XDG_DATA_HOME/applications/app.tavren.Tavren.desktop (as `cmake --install
# --prefix ~/.local` would) and makes it the default handler of x-scheme-handler/tavren.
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
template="$root/resources/app.tavren.Tavren.desktop"
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
applications="$data_home/applications"
entry="$applications/app.tavren.Tavren.desktop"

# An Exec argument is quoted when it holds anything but plain characters; inside the quotes ", `,
# $ and \ are escaped, and each backslash is doubled again by the string value's own escaping.
quote_exec_argument() {
    local arg=$1
    if [[ "$arg" =~ ^[A-Za-z0-9_./+,:@=-]+$ ]]; then
        printf '%s' "$arg"
        return
    fi
    arg=${arg//\\/\\\\}
    arg=${arg//\"/\\\"}
    arg=${arg//\`/\\\`}
    arg=${arg//\$/\\\$}
    arg=${arg//\\/\\\\}
    printf '"%s"' "$arg"
}

mkdir -p "$applications"
exec_line="Exec=$(quote_exec_argument "$binary") %u"
tmp=$(mktemp "$applications/.app.tavren.Tavren.XXXXXX")
sed "s|^Exec=.*|$(printf '%s' "$exec_line" | sed 's/[\\&|]/\\&/g')|" "$template" >"$tmp"
chmod 0644 "$tmp"
mv -f "$tmp" "$entry"

if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$applications" || true
fi
if command -v xdg-mime >/dev/null 2>&1; then
    xdg-mime default app.tavren.Tavren.desktop x-scheme-handler/tavren
else
    echo "register-desktop-entry: xdg-mime is missing; tavren:// links will not reach Tavren" >&2
fi
echo "register-desktop-entry: $entry -> $binary"

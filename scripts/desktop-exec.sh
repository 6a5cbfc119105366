# shellcheck shell=bash
# Sourced by register-desktop-entry.sh and uninstall.sh, which must quote an Exec argument alike.

# A desktop entry's Exec argument: quoted when it holds anything but plain characters; inside the
# quotes ", `, $ and \ are escaped, and each backslash is doubled again by the string value's own
# escaping.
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

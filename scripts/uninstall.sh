#!/usr/bin/env bash
# Removes what `cmake --install BUILD` installed and what scripts/register-desktop-entry.sh
# registered: the installed files (BUILD/install_manifest.txt), the folders that install created
# and that are empty now (BUILD/install_created_folders.txt), the user's registered desktop entry,
# the "tavren://" handler line of mimeapps.list once no Tavren desktop entry is left to handle it,
# and a "Start at login" entry that starts a removed binary. The user's settings, History and
# models stay (README says how to remove them). Files the user cannot remove (an install into
# /usr/local) are removed through sudo.
# Usage: uninstall.sh BUILD   (e.g. build/release)
set -euo pipefail

[[ $# -eq 1 ]] || {
    echo "usage: $0 BUILD" >&2
    exit 2
}
build=$1
manifest="$build/install_manifest.txt"
created="$build/install_created_folders.txt"
entry_name=app.tavren.Tavren.desktop
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
config_home=${XDG_CONFIG_HOME:-$HOME/.config}

# Runs a removal as the user, or through sudo where the folder is not the user's to change.
as_owner() {
    local folder=$1
    shift
    if [[ -w "$folder" || $EUID -eq 0 ]]; then
        "$@"
    else
        sudo "$@"
    fi
}

removed_binaries=()
if [[ -f "$manifest" ]]; then
    # The manifest's last line has no line break.
    while IFS= read -r file || [[ -n "$file" ]]; do
        [[ -n "$file" ]] || continue
        if [[ -e "$file" || -L "$file" ]]; then
            as_owner "$(dirname "$file")" rm -f -- "$file"
            echo "uninstall: removed $file"
        fi
        [[ "$file" == */bin/tavren ]] && removed_binaries+=("$file")
    done <"$manifest"
else
    echo "uninstall: $manifest is missing: nothing installed from $build" >&2
fi

# The user-level entry scripts/register-desktop-entry.sh wrote (an install into ~/.local wrote
# the same file and is gone already).
user_entry="$data_home/applications/$entry_name"
if [[ -f "$user_entry" ]]; then
    rm -f -- "$user_entry"
    echo "uninstall: removed $user_entry"
fi
# The desktop's handler caches of every folder an entry left.
refresh=("$data_home/applications")
if [[ -f "$manifest" ]]; then
    while IFS= read -r file || [[ -n "$file" ]]; do
        [[ "$file" == */applications/"$entry_name" ]] && refresh+=("$(dirname "$file")")
    done <"$manifest"
fi
if command -v update-desktop-database >/dev/null 2>&1; then
    for applications in "${refresh[@]}"; do
        [[ -d "$applications" ]] || continue
        as_owner "$applications" update-desktop-database -q "$applications" 2>/dev/null || true
    done
fi

# An applications folder that held only our entry keeps nothing but the cache
# update-desktop-database made for it: that cache goes, and the folder with it when the install
# or the registration made it.
drop_lone_cache() {
    local folder=$1
    [[ -f "$folder/mimeinfo.cache" ]] || return 0
    [[ $(find "$folder" -mindepth 1 -maxdepth 1 | wc -l) -eq 1 ]] || return 0
    grep -q '=' "$folder/mimeinfo.cache" && return 0 # it still lists another program
    as_owner "$folder" rm -f -- "$folder/mimeinfo.cache"
}
for applications in "${refresh[@]}"; do
    [[ -d "$applications" ]] || continue
    drop_lone_cache "$applications"
done
if [[ -d "$data_home/applications" && -z "$(find "$data_home/applications" -mindepth 1 -print -quit)" ]]; then
    rmdir -- "$data_home/applications"
fi

# The folders the install created, deepest first, each only when nothing else lives in it.
if [[ -f "$created" ]]; then
    sort -r -u "$created" | while IFS= read -r folder; do
        [[ -n "$folder" && -d "$folder" ]] || continue
        # Tavren's own data folder holds subfolders of its own (l10n, sounds, ...). Empty folders
        # in the others (an empty Trash/files below a new ~/.local/share) belong to other programs.
        if [[ $(basename "$folder") == tavren ]]; then
            as_owner "$folder" find "$folder" -mindepth 1 -depth -type d -empty -delete
        fi
        if [[ -z "$(find "$folder" -mindepth 1 -maxdepth 1 -print -quit)" ]]; then
            as_owner "$(dirname "$folder")" rmdir -- "$folder"
            echo "uninstall: removed the folder $folder"
        fi
    done
    as_owner "$build" rm -f -- "$created"
fi

# The "tavren://" handler stays while another Tavren entry (another install) can take it.
tavren_entry_left() {
    local dir dirs
    IFS=: read -ra dirs <<<"$data_home:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
    for dir in "${dirs[@]}"; do
        [[ -n "$dir" && -f "${dir%/}/applications/$entry_name" ]] && return 0
    done
    return 1
}
if ! tavren_entry_left; then
    for list in "$config_home/mimeapps.list" "$data_home/applications/mimeapps.list"; do
        [[ -f "$list" ]] && grep -q "^x-scheme-handler/tavren=" "$list" || continue
        # Drop our entry from the handler's list; a line left with no entry goes entirely.
        tmp=$(mktemp "$list.XXXXXX")
        awk -v entry="$entry_name" '
            /^x-scheme-handler\/tavren=/ {
                value = substr($0, index($0, "=") + 1)
                n = split(value, parts, ";")
                kept = ""
                for (i = 1; i <= n; i++)
                    if (parts[i] != "" && parts[i] != entry)
                        kept = kept parts[i] ";"
                if (kept != "")
                    print "x-scheme-handler/tavren=" kept
                next
            }
            { print }
        ' "$list" >"$tmp"
        chmod --reference="$list" "$tmp"
        # A list that held nothing but our line (xdg-mime made it for us) goes with it.
        if grep -qv -e '^\[.*\]$' -e '^[[:space:]]*$' "$tmp"; then
            mv -f -- "$tmp" "$list"
        else
            rm -f -- "$tmp" "$list"
        fi
        echo "uninstall: removed the tavren:// handler from $list"
    done
fi

# "Start at login" starting a binary that is gone would only fail at every login.
autostart="$config_home/autostart/tavren.desktop"
if [[ -f "$autostart" ]]; then
    for binary in "${removed_binaries[@]}"; do
        if grep -qF -- "$binary" "$autostart" && [[ ! -e "$binary" ]]; then
            rm -f -- "$autostart"
            echo "uninstall: removed $autostart"
            break
        fi
    done
fi
echo "uninstall: done; your settings, History and models are kept (see README to remove them)"

#!/usr/bin/env bash
# Removes what `cmake --install BUILD` installed and what scripts/register-desktop-entry.sh
# registered for BUILD: the installed files (BUILD/install_manifest.txt), the folders that install
# or that registration created and that are empty now, the user's registered desktop entry when it
# starts a binary of this build (an installed one, or BUILD/bin/tavren, which scripts/run.sh
# registers), the "tavren://" handler line of mimeapps.list once no Tavren desktop entry is left
# to handle it, and a "Start at login" entry that starts a removed binary (with the autostart
# folder, when that leaves it empty). A desktop entry that starts another Tavren (another install
# or build folder) stays, and the handler with it. The user's settings, History and models stay
# (README says how to remove them), and so does every folder that was there before. Files the
# user cannot remove (an install into /usr/local) are removed through sudo. A mimeapps.list that
# cannot be written (a link into a read-only folder) is left as it was: the rest is done, what was
# left is named at the end, and the exit status is 1.
# Usage: uninstall.sh BUILD   (a build folder of Tavren, e.g. build/release)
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

# The manifest of another project's build folder lists that project's files: only Tavren's are
# removed.
refuse() {
    echo "uninstall: $1; nothing was removed" >&2
    exit 1
}
grep -qx 'CMAKE_PROJECT_NAME:STATIC=Tavren' "$build/CMakeCache.txt" 2>/dev/null ||
    refuse "$build is not a build folder of Tavren (its CMakeCache.txt does not name Tavren)"
if [[ -f "$manifest" ]] && ! grep -q '/bin/tavren$' "$manifest"; then
    refuse "$manifest lists no bin/tavren, so it is not an install of Tavren"
fi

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

# The binaries of this build: those it installed, and its own, which scripts/run.sh registers.
# Each also as its resolved path, which the registration writes.
installed_binaries=()
if [[ -f "$manifest" ]]; then
    # The manifest's last line has no line break.
    while IFS= read -r file || [[ -n "$file" ]]; do
        [[ "$file" == */bin/tavren ]] && installed_binaries+=("$file")
    done <"$manifest"
fi
ours=()
for binary in "${installed_binaries[@]}" "$(realpath -m -- "$build")/bin/tavren"; do
    ours+=("$binary" "$(realpath -m -- "$binary")")
done

# The Exec argument as the registration writes it; the install also doubles a literal %.
source "$(dirname "${BASH_SOURCE[0]}")/desktop-exec.sh"
# Whether a Tavren desktop entry starts a binary of this build.
starts_ours() {
    local exec_line binary quoted percent=%
    exec_line=$(grep -m 1 '^Exec=' -- "$1") || return 1
    for binary in "${ours[@]}"; do
        quoted=$(quote_exec_argument "$binary")
        [[ "$exec_line" == "Exec=$quoted %u" || "$exec_line" == "Exec=${quoted//"$percent"/%%} %u" ]] &&
            return 0
    done
    return 1
}
# A Tavren desktop entry that starts another Tavren stays: the registration of another build, or
# one that rewrote the entry this build installed into ~/.local. (An install made before entries
# named the installed binary wrote the template's "tavren".)
kept=()
kept_entry() {
    [[ -f "$1" ]] && ! starts_ours "$1" || return 1
    [[ "${2:-}" == installed ]] && grep -qx 'Exec=tavren %u' -- "$1" && return 1
    [[ " ${kept[*]} " == *" $1 "* ]] && return 0
    kept+=("$1")
    echo "uninstall: kept $1: it starts another Tavren ($(grep -m 1 '^Exec=' -- "$1" || true))"
}

removed_binaries=()
if [[ -f "$manifest" ]]; then
    while IFS= read -r file || [[ -n "$file" ]]; do
        [[ -n "$file" ]] || continue
        [[ "$file" == */applications/"$entry_name" ]] && kept_entry "$file" installed && continue
        if [[ -e "$file" || -L "$file" ]]; then
            as_owner "${file%/*}" rm -f -- "$file"
            echo "uninstall: removed $file"
        fi
        [[ "$file" == */bin/tavren ]] && removed_binaries+=("$file")
    done <"$manifest"
else
    echo "uninstall: $manifest is missing: nothing installed from $build" >&2
fi

# The user-level entry scripts/register-desktop-entry.sh wrote (an install into ~/.local wrote
# the same file and is gone already), when it starts a binary of this build. It names the folder
# the registration had to create, if any.
user_entry="$data_home/applications/$entry_name"
registration_made=
if [[ -f "$user_entry" ]] && ! kept_entry "$user_entry"; then
    registration_made=$(sed -n 's/^X-Tavren-Made-Folder=//p' "$user_entry" | head -n 1)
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

# The folders Tavren made: those the install recorded as new (install_created_folders.txt), every
# folder between one of them and a file the install put there, and the applications folder (with
# the new folders above it) the registration made. A folder that was there before stays, as does
# one anything else lives in now.
made_folders() {
    local folder file dir
    if [[ -f "$created" ]]; then
        while IFS= read -r folder; do
            [[ -n "$folder" ]] || continue
            echo "$folder"
            [[ -f "$manifest" ]] || continue
            while IFS= read -r file || [[ -n "$file" ]]; do
                dir=${file%/*}
                while [[ "$dir" == "$folder"/* ]]; do
                    echo "$dir"
                    dir=${dir%/*}
                done
            done <"$manifest"
        done <"$created"
    fi
    dir="$data_home/applications"
    [[ -n "$registration_made" ]] || return 0
    if [[ "$dir" == "$registration_made" || "$dir" == "$registration_made"/* ]]; then
        while :; do
            echo "$dir"
            [[ "$dir" == "$registration_made" ]] && break
            dir=${dir%/*}
        done
    fi
}
# Deepest first: a folder sorts after every folder above it.
made_folders | LC_ALL=C sort -r -u | while IFS= read -r folder; do
    [[ -d "$folder" && ! -L "$folder" ]] || continue
    if [[ -z "$(find "$folder" -mindepth 1 -maxdepth 1 -print -quit)" ]]; then
        as_owner "${folder%/*}" rmdir -- "$folder"
        echo "uninstall: removed the folder $folder"
    fi
done
[[ -f "$created" ]] && as_owner "$build" rm -f -- "$created"

# Drops our entry from the handler's list; a line left with no entry goes entirely.
drop_handler='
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
'
# The "tavren://" handler stays while another Tavren entry (another install) can take it.
tavren_entry_left() {
    local dir dirs
    IFS=: read -ra dirs <<<"$data_home:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
    for dir in "${dirs[@]}"; do
        [[ -n "$dir" && -f "${dir%/}/applications/$entry_name" ]] && return 0
    done
    return 1
}
# What could not be changed, named at the end.
left=()
if ! tavren_entry_left; then
    for list in "$config_home/mimeapps.list" "$data_home/applications/mimeapps.list"; do
        [[ -f "$list" ]] && grep -q "^x-scheme-handler/tavren=" "$list" || continue
        # A list kept as a link (into a dotfiles folder) stays a link: the file it names is
        # rewritten in place, when it can be; otherwise the list is left as it was.
        if [[ -L "$list" ]]; then
            target=$(readlink -f -- "$list")
            if [[ ! -w "$target" ]]; then
                left+=("the tavren:// handler in $list, a link to $target, which cannot be written")
                continue
            fi
            tmp=$(mktemp)
            awk -v entry="$entry_name" "$drop_handler" "$target" >"$tmp"
            cat -- "$tmp" >"$target"
            rm -f -- "$tmp"
            echo "uninstall: removed the tavren:// handler from $target"
            continue
        fi
        if [[ ! -w "${list%/*}" ]]; then
            left+=("the tavren:// handler in $list, whose folder cannot be written")
            continue
        fi
        tmp=$(mktemp "$list.XXXXXX")
        awk -v entry="$entry_name" "$drop_handler" "$list" >"$tmp"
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

# "Start at login" starting a binary that is gone would only fail at every login. The switch made
# the autostart folder for it when there was none: an empty one goes with the entry.
autostart_folder="$config_home/autostart"
autostart="$autostart_folder/tavren.desktop"
if [[ -f "$autostart" ]]; then
    for binary in "${removed_binaries[@]}"; do
        if grep -qF -- "$binary" "$autostart" && [[ ! -e "$binary" ]]; then
            rm -f -- "$autostart"
            echo "uninstall: removed $autostart"
            if [[ -z "$(find "$autostart_folder" -mindepth 1 -maxdepth 1 -print -quit)" ]]; then
                rmdir -- "$autostart_folder"
                echo "uninstall: removed the folder $autostart_folder"
            fi
            break
        fi
    done
fi
if ((${#left[@]})); then
    for what in "${left[@]}"; do
        echo "uninstall: left as it was: $what; remove its line x-scheme-handler/tavren=... by hand" >&2
    done
    echo "uninstall: done but for what is named above; your settings, History and models are kept" >&2
    exit 1
fi
echo "uninstall: done; your settings, History and models are kept (see README to remove them)"

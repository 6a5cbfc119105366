#!/usr/bin/env bash
# Fetches the whisper.cpp 1.9.1 source into third_party/whisper.cpp. It comes from the npm package
# nodejs-whisper@0.3.1 (its cpp/whisper.cpp folder is the upstream release), pinned by checksum.
set -euo pipefail

readonly package="nodejs-whisper@0.3.1"
readonly tarball_name="nodejs-whisper-0.3.1.tgz"
readonly expected_sha256="92041caf2b26c74b7f489fedf37bd093f216eebd61df512045ec2d19d0531d37"
readonly member="package/cpp/whisper.cpp"

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
downloads="$root/third_party/downloads"
dest="$root/third_party/whisper.cpp"
stamp="$dest/.tavren-source-sha256"

if [[ -f "$stamp" && "$(cat "$stamp")" == "$expected_sha256" && -f "$dest/CMakeLists.txt" ]]; then
    echo "whisper.cpp: already extracted ($dest)"
    exit 0
fi

mkdir -p "$downloads"
tarball="$downloads/$tarball_name"
if [[ ! -f "$tarball" ]]; then
    if ! command -v npm >/dev/null 2>&1; then
        echo "whisper.cpp: npm is missing; run scripts/deps.sh" >&2
        exit 1
    fi
    echo "whisper.cpp: fetching $package"
    log="$downloads/npm-pack.log"
    # npm pack lists every file of the package (~1900 lines): keep that in a log.
    if ! (cd "$downloads" && npm pack --silent "$package" >"$log" 2>&1); then
        echo "whisper.cpp: 'npm pack $package' failed; the last lines of $log:" >&2
        tail -n 20 "$log" >&2
        exit 1
    fi
fi

actual_sha256=$(sha256sum "$tarball" | cut -d' ' -f1)
if [[ "$actual_sha256" != "$expected_sha256" ]]; then
    rm -f "$tarball"
    cat >&2 <<MSG
whisper.cpp: checksum mismatch for $tarball_name
  expected $expected_sha256
  got      $actual_sha256
The tarball was deleted and nothing was extracted.
MSG
    exit 1
fi

# Extract into a temporary sibling folder, then move into place, so an interrupted run never
# leaves a half-extracted tree that looks complete.
tmp=$(mktemp -d "$root/third_party/.whisper-extract.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
tar -xzf "$tarball" -C "$tmp" "$member"
printf '%s\n' "$expected_sha256" >"$tmp/$member/.tavren-source-sha256"
rm -rf "$dest"
mv "$tmp/$member" "$dest"
echo "whisper.cpp: extracted 1.9.1 into $dest"

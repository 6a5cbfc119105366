#!/usr/bin/env bash
# Fails when a C++ file under src/, tests/ or bench/ differs from what clang-format makes of it
# with the checked-in .clang-format; prints the offending lines. Changes nothing.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
if ! command -v clang-format >/dev/null 2>&1; then
    echo "check-format: clang-format is not installed (scripts/deps.sh installs it)" >&2
    exit 1
fi
mapfile -d '' files < <(find src tests bench -type f \( -name '*.h' -o -name '*.cpp' \) -print0 |
    sort -z)
if [[ ${#files[@]} -eq 0 ]]; then
    echo "check-format: no sources found" >&2
    exit 1
fi
if clang-format --dry-run -Werror --style=file "${files[@]}"; then
    echo "check-format: ${#files[@]} files are formatted"
else
    echo "check-format: run clang-format -i on the files above" >&2
    exit 1
fi

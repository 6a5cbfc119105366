#!/usr/bin/env bash
# Measures a clean build by the CPU time of its compiler and linker runs, which a busy machine
# disturbs far less than wall-clock time. Each compile and link runs through a launcher that
# appends its user+system CPU seconds to a log; the summary also gives ninja's own per-step times
# (.ninja_log) and the wall time.
#
# Usage: scripts/build-cputime.sh BUILD_DIR [--source DIR] [--jobs N] [--cpus LIST]
#                                 [--type Debug|Release] [--target T]
#   BUILD_DIR is removed and configured afresh (never point it at a tree you need).
#   --cpus restricts the build with taskset (for example 0,1 for a two-core CI runner).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
[[ $# -ge 1 ]] || { echo "usage: $0 BUILD_DIR [options]" >&2; exit 2; }
build=$1
shift
source_dir=$root
jobs=2
cpus=""
type=Debug
target=all
while [[ $# -gt 0 ]]; do
    case "$1" in
    --source) source_dir=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    --type) type=$2; shift 2 ;;
    --target) target=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done

rm -rf "$build"
mkdir -p "$build"
build=$(cd "$build" && pwd)
log=$build/cputime.log
launcher=$build/cputime-launcher.sh
# `times` reports the shell's children: exactly the one tool run. Output "0m1.234s 0m0.056s".
cat >"$launcher" <<EOF
#!/usr/bin/env bash
"\$@"
status=\$?
# In this shell, not a pipeline's subshell, which would report its own (no) children.
times >"\$0.times.\$\$"
read -r user system < <(tail -n 1 "\$0.times.\$\$")
rm -f "\$0.times.\$\$"
seconds() { awk -v v="\$1" 'BEGIN { split(v, p, "m"); sub("s", "", p[2]); print p[1] * 60 + p[2] }'; }
printf '%s\t%s\t%s\n' "\$(seconds "\$user")" "\$(seconds "\$system")" "\${@: -1}" >>"$log"
exit \$status
EOF
chmod +x "$launcher"

cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
    -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" -DCMAKE_C_COMPILER_LAUNCHER="$launcher" \
    -DCMAKE_CXX_LINKER_LAUNCHER="$launcher" >"$build/configure.log"

pin=()
[[ -n $cpus ]] && pin=(taskset -c "$cpus")
started=$(date +%s.%N)
"${pin[@]}" ninja -C "$build" -j "$jobs" "$target" >"$build/ninja.out"
wall=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')

awk -F'\t' -v wall="$wall" -v jobs="$jobs" -v cpus="${cpus:-all}" '
    FNR == 1 && FILENAME ~ /ninja_log$/ { next }
    FILENAME ~ /cputime.log$/ {
        cpu = $1 + $2; total += cpu; tools++
        if ($3 ~ /third_party/) third += cpu
        next
    }
    { steps += ($2 - $1) / 1000 }
    END {
        printf "wall %.0f s (-j%s, CPUs %s)\n", wall, jobs, cpus
        printf "compiler+linker CPU %.0f s over %d runs (whisper.cpp %.0f s, Tavren %.0f s)\n",
            total, tools, third, total - third
        printf "sum of ninja step times %.0f s\n", steps
    }' "$log" "$build/.ninja_log"

#!/usr/bin/env bash
# Benchmarks of the running application on the virtual desktop, printed as one table: release to
# text against the raw engine on the same audio (Whisper tiny and Parakeet v3, on every CPU and on
# two), the recorder's press to first sample, start-up, idle memory and CPU, and the memory with
# each model loaded. Unattended; about 15 minutes. Not part of the tests' pass/fail.
#
# Usage: scripts/bench.sh [--runs N]
#   Builds a Release tree (TAVREN_BENCH_BUILD, default build-bench), generates the real-size
#   random-weight models into it once, and runs everything inside scripts/desktop-session.sh.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVREN_BENCH_BUILD:-$root/build-bench}
runs=3
while [[ $# -gt 0 ]]; do
    case "$1" in
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: $0 [--runs N]" >&2; exit 2 ;;
    esac
done

say() { echo "bench: $*" >&2; }

if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
fi
ninja -C "$build" -j4 tavren tavren_resources tavren_test_textfield endtoend_bench \
    rawengine_probe recorderlatency_bench >&2

# Random weights of the real sizes (no real weights can be fetched here). The Whisper model says
# one word whatever it hears: random weights would ramble through every fallback instead.
models=$build/bench-models
mkdir -p "$models"
whisper=$models/whisper-tiny-one-word.bin
parakeet=$models/parakeet-v3-real-dims-q8_0.bin
generate() { # output generator options...
    local out=$1 generator=$2
    shift 2
    [[ -f "$out" ]] && return
    say "generating $(basename "$out")"
    /usr/bin/python3 "$root/tests/support/models/$generator" "$@" "$out.tmp"
    mv "$out.tmp" "$out"
}
generate "$whisper" make_whisper_model.py --real-tiny --one-word
generate "$parakeet" make_parakeet_model.py --real-v3
speech5=$models/speech5.wav
speech20=$models/speech20.wav
[[ -f "$speech5" ]] ||
    espeak-ng -w "$speech5" "The quick brown fox jumps over the lazy dog near the river bank."
[[ -f "$speech20" ]] || espeak-ng -w "$speech20" "$(
    echo "Dictation turns speech into text on this computer. The recording is read, mixed down to" \
        "one channel and resampled before the model sees it. We measure how much time our own" \
        "code adds around the speech engine, compared with calling the engine directly with the" \
        "same audio and the same settings, and how much memory the process needs at its peak" \
        "while it works."
)"

work=$(mktemp -d "${TMPDIR:-/tmp}/tavren-bench.XXXXXX")
# The application's logs of each pass stay for a look at the causes: $work/{all,two}/*.log.
keep=${TAVREN_BENCH_KEEP:-0}
trap '[[ $keep == 1 ]] || rm -rf "$work"' EXIT
rows=$work/rows.tsv
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
started=$SECONDS

# Inside the session: the recorder, then the whole application on every CPU (with start-up,
# idle and memory), then on CPUs 0 and 1 (the application and the probe inherit the affinity).
inner=$(
    cat <<'EOF'
set -euo pipefail
recorder=$("$BENCH_BIN/recorderlatency_bench" 20)
median=$(sed -n 's/^first sample: *median \([0-9.]*\) ms.*/\1/p' <<<"$recorder")
p90=$(sed -n 's/^first sample:.*p90 \([0-9.]*\) ms.*/\1/p' <<<"$recorder")
met=$(awk -v m="$median" 'BEGIN { print (m < 100) ? "met" : "MISSED" }')
printf 'row\tPress to first sample (recorder)\t%s\tmedian %s ms; p90 %s ms (19 warm runs)\t< 100 ms\t%s\n' \
    "$(nproc)" "$median" "$p90" "$met" >>"$BENCH_ROWS"
common=(--whisper-model "$BENCH_WHISPER" --parakeet-model "$BENCH_PARAKEET"
    --speech5 "$BENCH_SPEECH5" --speech20 "$BENCH_SPEECH20" --probe "$BENCH_BIN/rawengine_probe"
    --runs "$BENCH_RUNS")
"$BENCH_BIN/endtoend_bench" "${common[@]}" --work "$BENCH_WORK/all" --footprint 1 |
    grep '^row' >>"$BENCH_ROWS"
taskset -c 0,1 "$BENCH_BIN/endtoend_bench" "${common[@]}" --work "$BENCH_WORK/two" |
    grep '^row' >>"$BENCH_ROWS"
EOF
)
BENCH_BIN=$build/bin BENCH_ROWS=$rows BENCH_WORK=$work BENCH_RUNS=$runs \
    BENCH_WHISPER=$whisper BENCH_PARAKEET=$parakeet BENCH_SPEECH5=$speech5 \
    BENCH_SPEECH20=$speech20 GGML_NO_BACKTRACE=1 \
    bash "$root/scripts/desktop-session.sh" run -- bash -c "$inner" ||
    say "a benchmark failed (see above); the table holds what was measured"

echo
echo "Tavren benchmarks: $(nproc) cores ($(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo |
    head -n1)), $runs runs each (median), load average $load_before before and" \
    "$(cut -d' ' -f1-3 /proc/loadavg) after, $((SECONDS - started)) s"
{
    printf 'Measure\tCores\tResult\tGoal\tMet\n'
    cut -f2- "$rows"
} | column -t -s $'\t'
echo "Overhead: the median over the runs of (release to text - raw engine on the app's own" \
    "recording - paste delay); busy cores slow both engines (see the load average)."

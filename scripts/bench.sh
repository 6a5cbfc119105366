#!/usr/bin/env bash
# Benchmarks of the running application on the virtual desktop, printed as one table: release to
# text against the raw engine on the same audio (Whisper tiny and Parakeet v3, on every CPU and on
# two), the paste with a busy clipboard owner against a quiet one, the first dictation after start
# against the warm ones, the recorder's press to first sample, the running app's press to its
# stream with what a hold and speech from the press lose of the recording, key latency through a
# checked key grab, the lock state at a press during a storm of popups, the main thread's time per press of the shortcut's key while chords are typed with it
# (sound server healthy and hung), the longest stall and the failure told with the sound server
# hung, start-up, idle memory and CPU, the memory with each model
# loaded and over a thousand dictations, and the History page's paging. Unattended; about 30 minutes. Not part of the tests'
# pass/fail.
#
# Usage: scripts/bench.sh [--runs N] [--smoke | --build-only]
#   Builds a Release tree (TAVREN_BENCH_BUILD, default build-bench), generates the real-size
#   random-weight models into it once, and runs everything inside scripts/desktop-session.sh.
#   Besides the quiet passes, a loaded pass repeats release to text on every CPU while a bounded
#   CPU burner at nice 10 keeps every core busy. --smoke only builds and runs the short rows
#   (recorder, HUD), to check that the script works. --build-only builds every program the
#   benchmarks run and stops (scripts/test.sh checks with it that they still link).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVREN_BENCH_BUILD:-$root/build-bench}
runs=3
smoke=0
build_only=0
while [[ $# -gt 0 ]]; do
    case "$1" in
    --runs) runs=$2; shift 2 ;;
    --smoke) smoke=1; shift ;;
    --build-only) build_only=1; shift ;;
    *) echo "usage: $0 [--runs N] [--smoke | --build-only]" >&2; exit 2 ;;
    esac
done

say() { echo "bench: $*" >&2; }

# A fresh clone has no whisper.cpp source yet.
bash "$root/scripts/fetch-whisper.sh" >&2
if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
fi
ninja -C "$build" -j4 tavren tavren_resources tavren_test_textfield endtoend_bench \
    rawengine_probe recorderlatency_bench hud_bench dictationmemory_bench clipboard_bench \
    keygrab_bench chordpress_bench hungsoundserver_bench pressrecording_bench \
    screenwatch_bench >&2
if ((build_only)); then
    # A full run builds it at its own row, where a failure only leaves that row out.
    ninja -C "$build" -j4 historypage_bench >&2
    exit 0
fi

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
((smoke)) || generate "$whisper" make_whisper_model.py --real-tiny --one-word
((smoke)) || generate "$parakeet" make_parakeet_model.py --real-v3
# The memory row dictates a thousand times: a model of the smallest dimensions keeps each run short
# while the whole engine path (recorder, resampler, pipeline, recogniser) runs for real.
whisper_small=$models/whisper-small-one-word.bin
((smoke)) || generate "$whisper_small" make_whisper_model.py --one-word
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
# The running application: Right Ctrl held with speech played from the press; the press to the
# running stream, and the hold and the speech the recording misses.
"$BENCH_BIN/pressrecording_bench" "$BENCH_PRESS_HOLDS" | grep '^row' >>"$BENCH_ROWS" ||
    echo "bench: the press-to-recording benchmark failed" >&2
# The HUD's own cost on the X server of the session: main-thread CPU, wake-ups and repaints.
for scene in transcribing listening-loud listening-quiet; do
    "$BENCH_BIN/hud_bench" --scene "$scene" --seconds "$BENCH_HUD_SECONDS" --row 2>/dev/null |
        grep '^row' >>"$BENCH_ROWS"
done
# Key latency through a checked grab (Right Ctrl+K taken, Left Ctrl+K typed) while the main
# thread is busy.
"$BENCH_BIN/keygrab_bench" 200 | grep '^row' >>"$BENCH_ROWS"
# The lock state at a press while a storm of popups (as fast as the server takes it) lasts 10 s.
"$BENCH_BIN/screenwatch_bench" 10 | grep '^row' >>"$BENCH_ROWS"
# Main-thread time per press of Right Ctrl while typing Right Ctrl+C, the sound server healthy
# and stopped (SIGSTOP; it is resumed before the next row).
"$BENCH_BIN/chordpress_bench" 200 | grep '^row' >>"$BENCH_ROWS"
# The longest main-thread stall of the running application over a hold and 20 chords, and the
# hold's press to the failure it tells, the sound server stopped (SIGSTOP; resumed before the
# next row).
"$BENCH_BIN/hungsoundserver_bench" | grep '^row' >>"$BENCH_ROWS" ||
    echo "bench: the hung sound server benchmark failed" >&2
[[ $BENCH_SMOKE == 1 ]] && exit 0
# The paste after the release with a clipboard owner that answers after 1.2 s, against a quiet one.
"$BENCH_BIN/clipboard_bench" --runs "$((BENCH_RUNS + 2))" | grep '^row' >>"$BENCH_ROWS" ||
    echo "bench: the clipboard benchmark failed" >&2
common=(--whisper-model "$BENCH_WHISPER" --parakeet-model "$BENCH_PARAKEET"
    --speech5 "$BENCH_SPEECH5" --speech20 "$BENCH_SPEECH20" --probe "$BENCH_BIN/rawengine_probe"
    --runs "$BENCH_RUNS")
"$BENCH_BIN/endtoend_bench" "${common[@]}" --work "$BENCH_WORK/all" --footprint 1 |
    grep '^row' >>"$BENCH_ROWS"
taskset -c 0,1 "$BENCH_BIN/endtoend_bench" "${common[@]}" --work "$BENCH_WORK/two" |
    grep '^row' >>"$BENCH_ROWS"
# Loaded: every core kept busy at nice 10 by a burner that ends on its own, in a session of its
# own as a compile started from a terminal is: the scheduler shares the CPUs between sessions
# (autogroups, or a desktop's per-application groups) before nice counts, so a busy peer
# session pre-empts the engine's threads as a real build does.
burners=()
for _ in $(seq "$(nproc)"); do
    setsid timeout 1800 nice -n 10 sh -c 'while :; do :; done' &
    burners+=($!)
done
# The yardstick under load is the raw engine at its own default thread count, min(4, CPUs).
"$BENCH_BIN/endtoend_bench" "${common[@]}" --work "$BENCH_WORK/loaded" \
    --raw-threads "$(($(nproc) < 4 ? $(nproc) : 4))" --quiet-medians "$BENCH_WORK/all/medians.tsv" |
    grep '^row' | sed 's/^row\t/row\tLoaded (every core busy at nice 10): /' >>"$BENCH_ROWS" || true
kill "${burners[@]}" 2>/dev/null || true
EOF
)
BENCH_BIN=$build/bin BENCH_ROWS=$rows BENCH_WORK=$work BENCH_RUNS=$runs BENCH_SMOKE=$smoke \
    BENCH_HUD_SECONDS=$((smoke ? 1 : 5)) BENCH_PRESS_HOLDS=$((smoke ? 3 : 10)) \
    BENCH_WHISPER=$whisper BENCH_PARAKEET=$parakeet BENCH_SPEECH5=$speech5 \
    BENCH_SPEECH20=$speech20 GGML_NO_BACKTRACE=1 \
    bash "$root/scripts/desktop-session.sh" run -- bash -c "$inner" ||
    say "a benchmark failed (see above); the table holds what was measured"
# Memory over a thousand dictations through the engine path: no desktop needed (a scripted sound
# server feeds the recorder).
if ((!smoke)); then
    "$build/bin/dictationmemory_bench" --model "$whisper_small" --runs 1000 | grep '^row' >>"$rows" ||
        say "the memory benchmark failed"
fi
# The History page needs no desktop: offscreen, on CPUs 0 and 1.
if ninja -C "$build" -j2 historypage_bench >&2; then
    QT_QPA_PLATFORM=offscreen taskset -c 0,1 "$build/bin/historypage_bench" | grep '^row' >>"$rows" ||
        say "the History page benchmark failed"
else
    say "the History page benchmark did not build"
fi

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

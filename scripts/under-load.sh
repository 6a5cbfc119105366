#!/usr/bin/env bash
# Runs a command while every core is kept busy at nice 10, as on a developer's machine that is
# building something else, and prints the load averages seen meanwhile. The tests must pass this
# way; for example the integration stage:
#
#   bash scripts/under-load.sh -- bash scripts/desktop-session.sh run -- \
#       ctest --test-dir build/debug --output-on-failure -L integration
#
# Usage: scripts/under-load.sh [--burners N] -- COMMAND...
#   --burners N   busy loops to run (default: one per core, nproc)
# Each busy loop runs in a session of its own, as a compile started from a terminal does: the
# scheduler shares the CPUs between sessions (autogroups) before nice counts, so the loops take
# their share from the command as a real build would. They end with the command, and on their own
# after six hours at the latest. Exits with the command's exit code.
set -euo pipefail

burners=$(nproc)
while [[ $# -gt 0 ]]; do
    case "$1" in
    --burners) burners=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "usage: $0 [--burners N] -- COMMAND..." >&2; exit 2 ;;
    esac
done
if [[ $# -eq 0 ]]; then
    echo "usage: $0 [--burners N] -- COMMAND..." >&2
    exit 2
fi

pids=()
sampler=
samples=$(mktemp "${TMPDIR:-/tmp}/tavren-load.XXXXXX")
stop() {
    if [[ -n "$sampler" ]]; then
        kill "$sampler" 2>/dev/null || true
    fi
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
}
trap 'stop; rm -f "$samples"' EXIT
trap 'exit 130' INT TERM

for _ in $(seq "$burners"); do
    # setsid runs the loop itself (it is not a group leader here), so the pid is the loop's.
    setsid timeout 6h nice -n 10 sh -c 'while :; do :; done' &
    pids+=($!)
done
# The load averages every 30 s, the first once the loops have had a moment.
(
    sleep 5
    while :; do
        echo "$(date +%T) $(cut -d' ' -f1-3 /proc/loadavg)" >>"$samples"
        sleep 30
    done
) &
sampler=$!
echo "under-load: $burners busy loops at nice 10 ($(nproc) cores); load before:" \
    "$(cut -d' ' -f1-3 /proc/loadavg)" >&2

status=0
"$@" || status=$?

stop
echo "under-load: load averages (1, 5, 15 min) during the command:" >&2
sed 's/^/under-load:   /' "$samples" >&2
echo "under-load: the command exited with $status" >&2
exit "$status"

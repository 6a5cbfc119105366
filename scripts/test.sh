#!/usr/bin/env bash
# Builds Tavren (Debug, build/debug) and runs every test: the unit tests directly, the
# integration tests inside a private virtual desktop session. Exits non-zero on any failure.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
build_dir="$root/build/debug"
jobs=$(nproc)

stages=()
results=()
failed=0
blocked=0
tests_passed=0
tests_failed=0
tests_ran=0

# run_stage gate|test NAME COMMAND...: runs one step and records its result and duration. After a
# failed gate (set-up or build) the remaining stages are skipped; a failed test stage does not
# stop the other one.
run_stage() {
    local kind=$1 name=$2
    shift 2
    stages+=("$name")
    if ((blocked)); then
        results+=("skipped")
        return 0
    fi
    printf '\n==== %s\n' "$name"
    local started=$SECONDS status=0
    if [[ $kind == test ]]; then
        # Keep ctest's output to add its counts ("80% tests passed, 1 tests failed out of 5").
        local log="$build_dir/test-stage.log"
        "$@" 2>&1 | tee "$log" || status=$?
        local counts
        counts=$(sed -n 's/.* tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\1 \2/p' \
            "$log" | tail -n 1)
        if [[ -n "$counts" ]]; then
            read -r stage_failed stage_total <<<"$counts"
            tests_failed=$((tests_failed + stage_failed))
            tests_passed=$((tests_passed + stage_total - stage_failed))
            tests_ran=1
        fi
    else
        "$@" || status=$?
    fi
    local took="$((SECONDS - started)) s"
    if ((status == 0)); then
        results+=("passed ($took)")
    else
        results+=("FAILED, exit $status ($took)")
        failed=1
        [[ $kind == gate ]] && blocked=1
    fi
    return 0
}

run_stage gate "install dependencies" bash scripts/deps.sh
run_stage gate "fetch whisper.cpp" bash scripts/fetch-whisper.sh
run_stage gate "configure (Debug)" cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug
run_stage gate "build ($jobs jobs)" cmake --build "$build_dir" --parallel "$jobs"
run_stage test "unit tests" \
    ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -j "$jobs" -L unit
run_stage test "integration tests" bash scripts/desktop-session.sh run -- \
    ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -L integration

printf '\n==== Summary\n'
for i in "${!stages[@]}"; do
    printf '%-22s %s\n' "${stages[i]}" "${results[i]}"
done
((failed)) && echo "RESULT: FAILED" || echo "RESULT: all tests passed"
if ((tests_ran)); then
    echo "tests: $tests_passed passed, $tests_failed failed"
fi
exit "$failed"

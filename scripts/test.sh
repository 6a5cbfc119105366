#!/usr/bin/env bash
# Builds Tavren (Debug, build/debug, warnings as errors), checks the source format and runs every
# test: the unit tests directly, the integration tests inside a private virtual desktop session
# (openbox), and those labelled "wm" (shortcuts, grabs, locks) again in one under mutter.
# Last, it builds the benchmark programs in the Release tree scripts/bench.sh uses (build-bench).
# With --sanitize it builds build/sanitize with AddressSanitizer and UndefinedBehaviorSanitizer
# instead and runs the unit tests, stopping at the first error they report.
# Exits non-zero on any failure.
set -euo pipefail

sanitize=0
for arg in "$@"; do
    case $arg in
    --sanitize) sanitize=1 ;;
    *)
        echo "usage: $0 [--sanitize]" >&2
        exit 2
        ;;
    esac
done

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
build_dir="$root/build/debug"
configure_flags=(-DTAVREN_WERROR=ON)
if ((sanitize)); then
    build_dir="$root/build/sanitize"
    configure_flags+=(-DTAVREN_SANITIZE=ON)
    # Stop at the first report, with a stack; the test fails instead of running on.
    export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_stack_use_after_return=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
fi
jobs=$(nproc)
# The test stages keep their log here, before configure has made the folder.
mkdir -p "$build_dir"

stages=()
results=()
failed=0
blocked=0
tests_passed=0
tests_failed=0
tests_ran=0
failed_tests=()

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
        # ctest's list of failed tests, for the summary: a log's tail may not reach it.
        while IFS= read -r line; do
            failed_tests+=("$name: ${line#"${line%%[![:space:]]*}"}")
        done < <(sed -n '/^The following tests FAILED:/,/^[^[:space:]]/{/^[[:space:]]/p}' "$log")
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
run_stage test "source format" bash scripts/check-format.sh
run_stage gate "configure (Debug)" cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    "${configure_flags[@]}"
run_stage gate "build ($jobs jobs)" cmake --build "$build_dir" --parallel "$jobs"
if ((sanitize)); then
    run_stage test "unit tests (ASan, UBSan)" \
        ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -j "$jobs" -L unit
else
    run_stage test "unit tests" \
        ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -j "$jobs" -L unit
    run_stage test "integration tests" bash scripts/desktop-session.sh run -- \
        ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -L integration
    # The shortcut, grab and lock tests again under GNOME's window manager, whose own windows
    # (a full-screen guard, a compositor's overlay) openbox does not have.
    run_stage test "integration tests (mutter)" bash scripts/desktop-session.sh run --wm mutter -- \
        ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -L wm
    # The benchmarks' Release tree, as scripts/bench.sh configures it: a program that no longer
    # links there (where no other stage builds) shows here, not at the next benchmark run.
    run_stage test "bench programs (Release)" bash scripts/bench.sh --build-only
fi

printf '\n==== Summary\n'
for i in "${!stages[@]}"; do
    printf '%-26s %s\n' "${stages[i]}" "${results[i]}"
done
((failed)) && echo "RESULT: FAILED" || echo "RESULT: all tests passed"
if ((tests_ran)); then
    echo "tests: $tests_passed passed, $tests_failed failed"
fi
for line in "${failed_tests[@]}"; do
    echo "failed: $line"
done
exit "$failed"

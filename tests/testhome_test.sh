#!/usr/bin/env bash
# No test reaches the home of the user who starts it. Started from a terminal whose HOME holds a
# 2000-line shell history and a config folder (and no XDG variables, as on most desktops), each
# way below leaves that home exactly as it was:
#   testhome_test.sh ctest BUILD         the folder-picker test (it makes Qt write its settings)
#                                        through ctest, as scripts/test.sh runs the unit tests;
#   testhome_test.sh session REPOSITORY TEST_BINARY
#                                        the test that starts a shell in a terminal, stops Tavren
#                                        there and types "fg", inside the desktop session;
#   testhome_test.sh byhand REPOSITORY TEST_BINARY
#                                        the same test binary started by hand on a desktop whose
#                                        HOME is the user's (the session's X server and services,
#                                        the session's home and XDG folders taken away again);
#   testhome_test.sh subfolder REPOSITORY BUILD
#                                        the same test through a ctest started in the build's
#                                        tests/integration folder, on that desktop.
set -euo pipefail
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

home="$work/home"
mkdir -p "$home/.config" "$home/.local/share"
seq 1 2000 | sed 's/^/echo line /' >"$home/.bash_history"
printf '[General]\nkept=1\n' >"$home/.config/own.conf"
listing() {
    (cd "$home" && find . -printf '%p %y %s %T@\n' | LC_ALL=C sort &&
        find . -type f -exec sha256sum {} + | LC_ALL=C sort)
}
before=$(listing)
as_user=(env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME -u HISTFILE
    -u TAVREN_TEST_HOME HOME="$home")

case ${1:-} in
ctest)
    build=$2
    # ctest's own records go to a folder of this test, not the build tree's Testing folder that
    # the ctest running this test writes.
    mkdir "$work/ctest"
    printf 'subdirs("%s")\n' "$build" >"$work/ctest/CTestTestfile.cmake"
    "${as_user[@]}" ctest --test-dir "$work/ctest" -R '^qtfolderpicker_test$' --no-tests=error \
        --output-on-failure >"$work/log" 2>&1 ||
        fail "the folder-picker test failed: $(cat "$work/log")"
    ;;
session)
    repository=$2
    binary=$3
    "${as_user[@]}" GTEST_FILTER='*TavrenStoppedFromItsTerminalLeavesTheKeyboardAlone' \
        bash "$repository/scripts/desktop-session.sh" run -- "$binary" >"$work/log" 2>&1 ||
        fail "the terminal test failed: $(tail -n 40 "$work/log")"
    grep -q '^\[  PASSED  \] 1 test' "$work/log" ||
        fail "the terminal test did not run: $(tail -n 40 "$work/log")"
    ;;
byhand | subfolder)
    repository=$2
    if [[ $1 == byhand ]]; then
        run=("$3")
    else
        # As `ctest --test-dir BUILD/tests/integration`, with ctest's records kept out of the build.
        mkdir "$work/ctest"
        printf 'subdirs("%s")\n' "$3/tests/integration" >"$work/ctest/CTestTestfile.cmake"
        run=(ctest --test-dir "$work/ctest" -R '^keygrab_integration_test$' --no-tests=error
            --verbose)
    fi
    "${as_user[@]}" GTEST_FILTER='*TavrenStoppedFromItsTerminalLeavesTheKeyboardAlone' \
        bash "$repository/scripts/desktop-session.sh" run -- "${as_user[@]}" "${run[@]}" \
        >"$work/log" 2>&1 || fail "the terminal test failed: $(tail -n 40 "$work/log")"
    grep -q '\[  PASSED  \] 1 test' "$work/log" ||
        fail "the terminal test did not run: $(tail -n 40 "$work/log")"
    ;;
*)
    echo "usage: $0 ctest BUILD | session|byhand REPOSITORY TEST_BINARY |" \
        "subfolder REPOSITORY BUILD" >&2
    exit 2
    ;;
esac

after=$(listing)
[[ "$after" == "$before" ]] ||
    fail "the home changed: $(diff <(echo "$before") <(echo "$after") | head -n 20)"
echo "PASS: $1"

#!/usr/bin/env bash
# The test scripts' own test: scripts/test.sh runs its three test steps (the main CTest run, the
# ThreadSanitizer step, the sanitizer and fuzz step) over small stand-in build directories, without
# building anything (MARIVANE_CI_SKIP_BUILD=1). Each case checks the run's exit status and its last line
# "N passed, N failed, N skipped" exactly: a failure injected into any one step
# (MARIVANE_CI_INJECT_FAILURE, read by tests/ci/InjectedFailure.cmake as in the real build directories),
# a fuzz target that finds a fault and a step that cannot run its tests at all each fail the run; a skip
# CI expects is counted as skipped and shown with its reason, a skip it does not expect
# (MARIVANE_CI_INJECT_SKIP) fails the run; a run that leaves out the sanitizer step says so.
# The clean case starts the run's X displays as CI does; the others start none (MARIVANE_CI_DISPLAYS=0):
# the stand-ins draw nothing, and three Xvfb servers cost each case about two seconds of processor time.
#
# Usage: ci_self_test.sh <scratch folder>
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
scratch="${1:?usage: ci_self_test.sh <scratch folder>}"
rm -rf "$scratch"
mkdir -p "$scratch"
unset MARIVANE_CI_INJECT_FAILURE MARIVANE_CI_INJECT_SKIP MARIVANE_SKIP_SANITIZE MARIVANE_STRICT_SKIPS CI

mapfile -t fuzz_targets < <(sed -nE 's/^fuzz_targets=\((.*)\)$/\1/p' "$root/scripts/test.sh" | tr ' ' '\n')
if [ ${#fuzz_targets[@]} -eq 0 ]; then
    echo "FAIL: no fuzz_targets list in scripts/test.sh"
    exit 1
fi

# stand_in <folder> <step>: a build directory with one passing test, which reads the injection file.
stand_in() {
    mkdir -p "$1"
    cat >"$1/CTestTestfile.cmake" <<CTEST
add_test(stand_in.passes "/bin/sh" "-c" "exit 0")
set_tests_properties(stand_in.passes PROPERTIES LABELS cli)
set(MARIVANE_CI_STEP $2)
include("$root/tests/ci/InjectedFailure.cmake")
CTEST
}
# stand_ins <folder>: the three steps' build directories (each case has its own, the cases run at once).
stand_ins() {
    stand_in "$1/main" main
    stand_in "$1/tsan" tsan
    stand_in "$1/address" sanitize
    # The sanitizer step also runs its fuzz targets' fixture tests (one stands in for them), the fuzz
    # targets themselves, and a test that skips as the allocation-counting tests do under a sanitizer (a
    # skip CI expects in that step).
    cat >>"$1/address/CTestTestfile.cmake" <<CTEST
add_test(fuzz.make_seeds "/bin/sh" "-c" "exit 0")
add_test(fuzz.${fuzz_targets[0]#fuzz_}.regressions "/bin/sh" "-c" "exit 0")
add_test(stand_in.expected_skip "/bin/sh" "-c" "echo 'file.cpp:1: Skipped'; echo 'allocations are not counted under a sanitizer'; echo '[  SKIPPED ] stand_in.expected_skip'")
set_tests_properties(stand_in.expected_skip PROPERTIES LABELS cli SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
CTEST
    mkdir -p "$1/address/tests/fuzz"
    local target
    for target in "${fuzz_targets[@]}"; do
        cat >"$1/address/tests/fuzz/$target" <<FUZZ
#!/bin/sh
echo "stat::number_of_executed_units: 1" >&2
[ "\${MARIVANE_CI_SELF_TEST_FAULT:-}" != "$target" ]
FUZZ
        chmod +x "$1/address/tests/fuzz/$target"
    done
}
# main: 1 test; tsan: 1; sanitize: the seeds, the fixture test, the labelled test and one per fuzz target
# passing, and the expected skip.
fuzzers=${#fuzz_targets[@]}
passing=$((1 + 1 + 3 + fuzzers))

# run_case <label> <expected exit: 0 or nonzero> <expected last line> [VAR=value ...] [-- <text the output must hold>...]
# Starts the case; check_cases waits for every case and checks it.
labels=()
pids=()
declare -A expect_exits expect_lines expect_texts
run_case() {
    local label=$1 expect_exit=$2 expect_line=$3
    shift 3
    local vars=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do
        vars+=("$1")
        shift
    done
    [ "${1:-}" = "--" ] && shift
    local dir="$scratch/$label"
    stand_ins "$dir"
    if [ -n "${CASE_SETUP:-}" ]; then
        (cd "$dir" && eval "$CASE_SETUP")
    fi
    env MARIVANE_CI_DISPLAYS=0 "${vars[@]}" MARIVANE_CI_SKIP_BUILD=1 MARIVANE_JOBS=2 MARIVANE_FUZZ_SECONDS=1 \
        MARIVANE_BUILD_DIR="$dir/main" MARIVANE_TSAN_BUILD_DIR="$dir/tsan" \
        MARIVANE_SANITIZE_BUILD_DIR="$dir/address" bash "$root/scripts/test.sh" >"$dir.log" 2>&1 &
    labels+=("$label")
    pids+=("$!")
    expect_exits[$label]=$expect_exit
    expect_lines[$label]=$expect_line
    expect_texts[$label]=$(printf '%s\n' "$@")
}
check_cases() {
    local i label code summary ok text out
    for i in "${!labels[@]}"; do
        label=${labels[$i]}
        out="$scratch/$label.log"
        code=0
        wait "${pids[$i]}" || code=$?
        summary=$(tail -n 1 "$out")
        ok=1
        if [ "${expect_exits[$label]}" = 0 ] && [ "$code" -ne 0 ]; then ok=0; fi
        if [ "${expect_exits[$label]}" != 0 ] && [ "$code" -eq 0 ]; then ok=0; fi
        [ "$summary" = "${expect_lines[$label]}" ] || ok=0
        while IFS= read -r text; do
            [ -n "$text" ] || continue
            grep -qF -- "$text" "$out" || { ok=0; echo "  $label: the output lacks \"$text\""; }
        done <<<"${expect_texts[$label]}"
        if [ "$ok" = 1 ]; then
            echo "ok: $label (exit $code, \"$summary\")"
        else
            echo "FAIL: $label: exit $code, last line \"$summary\" (expected exit ${expect_exits[$label]}, \"${expect_lines[$label]}\")"
            sed 's/^/    /' "$out" | tail -n 60
            problems=$((problems + 1))
        fi
    done
}
problems=0

run_case clean 0 "$passing passed, 0 failed, 1 skipped" MARIVANE_CI_DISPLAYS=1 -- \
    "sanitize: skipped: stand_in.expected_skip (allocations are not counted under a sanitizer)" \
    "time: main-tests" "time: tsan-tests" "time: sanitize-tests" "time: fuzz" \
    "$(command -v Xvfb >/dev/null && echo "xvfb: 2 displays for the GUI tests")"
run_case main_fails nonzero "$passing passed, 1 failed, 1 skipped" MARIVANE_CI_INJECT_FAILURE=main
run_case tsan_fails nonzero "$passing passed, 1 failed, 1 skipped" MARIVANE_CI_INJECT_FAILURE=tsan
run_case sanitize_fails nonzero "$passing passed, 1 failed, 1 skipped" MARIVANE_CI_INJECT_FAILURE=sanitize
run_case fuzz_finds_a_fault nonzero "$((passing - 1)) passed, 1 failed, 1 skipped" \
    "MARIVANE_CI_SELF_TEST_FAULT=${fuzz_targets[0]}" -- "fuzz: ${fuzz_targets[0]} found a fault"
# Skips CI does not expect (both ways a test skips) fail their step, whichever it is, and are named.
for step in main tsan sanitize; do
    run_case "${step}_skips_unexpectedly" nonzero "$passing passed, 2 failed, 1 skipped" \
        "MARIVANE_CI_INJECT_SKIP=$step" -- \
        "$step: skipped but CI expects it to run (counted as failed): ci.injected_skip_gtest (a skip injected into the $step step)" \
        "$step: skipped but CI expects it to run (counted as failed): ci.injected_skip_77 (a skip injected into the $step step)"
done
# Without CI's expectations every skip counts as skipped.
run_case skips_not_strict 0 "$passing passed, 0 failed, 3 skipped" MARIVANE_CI_INJECT_SKIP=main MARIVANE_STRICT_SKIPS=0 -- \
    "main: skipped: ci.injected_skip_77 (a skip injected into the main step)"
# Leaving the sanitizer step out is said and counted as a skip; in CI (CI=true) it fails the run.
run_case sanitize_left_out 0 "2 passed, 0 failed, 1 skipped" MARIVANE_SKIP_SANITIZE=1 -- \
    "sanitize: not run (MARIVANE_SKIP_SANITIZE=1)"
run_case sanitize_left_out_in_ci nonzero "2 passed, 1 failed, 0 skipped" MARIVANE_SKIP_SANITIZE=1 CI=true -- \
    "sanitize: not run (MARIVANE_SKIP_SANITIZE=1)"
# A step whose tests cannot run at all (no tests in its build directory) fails the run too.
CASE_SETUP='rm tsan/CTestTestfile.cmake' run_case tsan_runs_nothing nonzero "$((passing - 1)) passed, 1 failed, 1 skipped"
check_cases
exit $((problems > 0))

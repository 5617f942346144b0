#!/usr/bin/env bash
# The test scripts' own test: scripts/test.sh runs its three test steps (the main CTest run, the
# ThreadSanitizer step, the sanitizer and fuzz step) over small stand-in build directories, without
# building anything (MARIVANE_CI_SKIP_BUILD=1). A failure injected into any one step
# (MARIVANE_CI_INJECT_FAILURE, read by tests/ci/InjectedFailure.cmake as in the real build
# directories), a fuzz target that finds a fault, and a step that cannot run its tests at all must each
# make the run exit non-zero with its summary counting the failure; a run without any must pass.
#
# Usage: ci_self_test.sh <scratch folder>
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
scratch="${1:?usage: ci_self_test.sh <scratch folder>}"
rm -rf "$scratch"
mkdir -p "$scratch"
unset MARIVANE_CI_INJECT_FAILURE MARIVANE_SKIP_SANITIZE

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
stand_in "$scratch/main" main
stand_in "$scratch/tsan" tsan
stand_in "$scratch/address" sanitize
# The sanitizer step also runs its fuzz targets' fixture tests and the fuzz targets themselves.
cat >>"$scratch/address/CTestTestfile.cmake" <<'CTEST'
add_test(fuzz.make_seeds "/bin/sh" "-c" "exit 0")
CTEST
mkdir -p "$scratch/address/tests/fuzz"
mapfile -t fuzz_targets < <(sed -nE 's/^fuzz_targets=\((.*)\)$/\1/p' "$root/scripts/test.sh" | tr ' ' '\n')
if [ ${#fuzz_targets[@]} -eq 0 ]; then
    echo "FAIL: no fuzz_targets list in scripts/test.sh"
    exit 1
fi
for target in "${fuzz_targets[@]}"; do
    cat >"$scratch/address/tests/fuzz/$target" <<FUZZ
#!/bin/sh
echo "stat::number_of_executed_units: 1" >&2
[ "\${MARIVANE_CI_SELF_TEST_FAULT:-}" != "$target" ]
FUZZ
    chmod +x "$scratch/address/tests/fuzz/$target"
done
# main: 1 test; tsan: 1; sanitize: the fixture test, the labelled test and one per fuzz target.
expected_total=$((1 + 1 + 2 + ${#fuzz_targets[@]}))

problems=0
# run_case <label> <expected exit: 0 or nonzero> <expected failed count> [VAR=value ...]
run_case() {
    local label=$1 expect_exit=$2 expect_failed=$3
    shift 3
    local out="$scratch/$label.log" code summary
    env "$@" MARIVANE_CI_SKIP_BUILD=1 MARIVANE_JOBS=2 MARIVANE_FUZZ_SECONDS=1 \
        MARIVANE_BUILD_DIR="$scratch/main" MARIVANE_TSAN_BUILD_DIR="$scratch/tsan" \
        MARIVANE_SANITIZE_BUILD_DIR="$scratch/address" bash "$root/scripts/test.sh" >"$out" 2>&1
    code=$?
    summary=$(tail -n 1 "$out")
    local ok=1
    if [ "$expect_exit" = 0 ] && [ "$code" -ne 0 ]; then ok=0; fi
    if [ "$expect_exit" != 0 ] && [ "$code" -eq 0 ]; then ok=0; fi
    case "$summary" in
        *" passed, $expect_failed failed") ;;
        *) ok=0 ;;
    esac
    if [ "$expect_failed" = 0 ] && [ "$summary" != "$expected_total passed, 0 failed" ]; then ok=0; fi
    if [ "$ok" = 1 ]; then
        echo "ok: $label (exit $code, \"$summary\")"
    else
        echo "FAIL: $label: exit $code, last line \"$summary\" (expected exit $expect_exit, $expect_failed failed)"
        sed 's/^/    /' "$out" | tail -n 40
        problems=$((problems + 1))
    fi
}

run_case clean 0 0
run_case main_fails nonzero 1 MARIVANE_CI_INJECT_FAILURE=main
run_case tsan_fails nonzero 1 MARIVANE_CI_INJECT_FAILURE=tsan
run_case sanitize_fails nonzero 1 MARIVANE_CI_INJECT_FAILURE=sanitize
run_case fuzz_finds_a_fault nonzero 1 "MARIVANE_CI_SELF_TEST_FAULT=${fuzz_targets[0]}"
# A step whose tests cannot run at all (no tests in its build directory) fails the run too.
rm "$scratch/tsan/CTestTestfile.cmake"
run_case tsan_runs_nothing nonzero 1
exit $((problems > 0))

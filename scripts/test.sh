#!/usr/bin/env bash
# Sets up a fresh machine, builds everything the tests need and runs every test through CTest.
# Ends with a line "N passed, N failed" and exits non-zero exactly when that line counts a failure.
#
# Three steps run tests, each with a summary of its own: the main build's CTest run, the
# ThreadSanitizer step (scripts/tsan.sh, "tsan: N passed, N failed") and the sanitizer and fuzz step
# (scripts/sanitize.sh, "sanitize: N passed, N failed"). The last line adds them up; a step that
# failed without counting a failure (a build error, a script that stopped early) counts as one.
#
# MARIVANE_CI_SKIP_BUILD=1 skips the set-up, the checks and every build, and runs the test steps over
# build directories that exist already (MARIVANE_BUILD_DIR, MARIVANE_TSAN_BUILD_DIR,
# MARIVANE_SANITIZE_BUILD_DIR): the scripts' own test (tests/ci) runs them over small stand-ins.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MARIVANE_BUILD_DIR:-$root/build}"
if [ "${MARIVANE_CI_SKIP_BUILD:-0}" != 1 ]; then
    bash "$root/scripts/setup.sh"
    bash "$root/scripts/check-format.sh"
    # The lowest product layer's tests are built first, alone: from a clean build directory (as in CI)
    # this builds nothing above the measurement layer, and the layering check fails on an upward link.
    bash "$root/scripts/build.sh" --target measurement_tests
    bash "$root/scripts/check-layering.sh" "$build"
    bash "$root/scripts/build.sh"
fi
jobs="${MARIVANE_JOBS:-$(nproc 2>/dev/null || echo 2)}"
# The GUI tests (label "gui") draw windows and OpenGL: an Xvfb display of their own for this run.
source "$root/scripts/xvfb.sh"
marivane_start_xvfb
log="$build/ctest-output.log"
main_log="$build/ctest-main.log"
tsan_log="$build/tsan-output.log"
sanitize_log="$build/sanitize-output.log"
# The fuzz targets: one per untrusted input the product reads.
fuzz_targets=(fuzz_audio_reader fuzz_input_list fuzz_host_state fuzz_json_documents fuzz_image_reader)

set +e
( cd "$build" && ctest --output-on-failure --no-tests=error -j "$jobs" --timeout 900 ) 2>&1 | tee "$main_log"
status=${PIPESTATUS[0]}
# The records' concurrency tests again, built with ThreadSanitizer in a build directory of their own.
bash "$root/scripts/tsan.sh" 2>&1 | tee "$tsan_log"
tsan_status=${PIPESTATUS[0]}
# The untrusted-input layers again under AddressSanitizer and UndefinedBehaviorSanitizer (clang, -O1,
# only these targets), then each fuzz target for a bounded time (MARIVANE_FUZZ_SECONDS, default 60).
sanitize_status=0
: >"$sanitize_log"
if [ "${MARIVANE_SKIP_SANITIZE:-0}" != 1 ]; then
    bash "$root/scripts/sanitize.sh" address measurement_tests files_tests player_tests ZEMMarivane_Standalone \
        ZEMMarivane_VST3 vst3host_stress_tests "${fuzz_targets[@]}" -- -L cli 2>&1 | tee "$sanitize_log"
    sanitize_status=${PIPESTATUS[0]}
fi
set -e
cat "$main_log" "$tsan_log" "$sanitize_log" >"$log"

total=0
failed=0
# count_step <step's exit status> <step's passed count> <step's failed count> (empty counts: no summary)
count_step() {
    local step_status=$1 step_passed=${2:-} step_failed=${3:-}
    if [ -z "$step_passed" ] || [ -z "$step_failed" ]; then
        step_passed=0
        step_failed=0
    fi
    if [ "$step_status" -ne 0 ] && [ "$step_failed" -eq 0 ]; then
        step_failed=1
    fi
    total=$((total + step_passed + step_failed))
    failed=$((failed + step_failed))
}
# CTest's summary: "NN% tests passed, F tests failed out of T".
main_total=$(sed -nE 's/.* tests failed out of ([0-9]+).*/\1/p' "$main_log" | tail -n 1)
main_failed=$(sed -nE 's/.* ([0-9]+) tests? failed out of .*/\1/p' "$main_log" | tail -n 1)
main_passed=
[ -n "$main_total" ] && [ -n "$main_failed" ] && main_passed=$((main_total - main_failed))
count_step "$status" "$main_passed" "$main_failed"
# The steps' own summaries: "<step>: P passed, F failed".
step_count() { # <log> <step> <passed|failed>
    sed -nE "s/^$2: ([0-9]+) passed, ([0-9]+) failed\$/\\$([ "$3" = passed ] && echo 1 || echo 2)/p" "$1" | tail -n 1
}
count_step "$tsan_status" "$(step_count "$tsan_log" tsan passed)" "$(step_count "$tsan_log" tsan failed)"
if [ "${MARIVANE_SKIP_SANITIZE:-0}" != 1 ]; then
    count_step "$sanitize_status" "$(step_count "$sanitize_log" sanitize passed)" \
        "$(step_count "$sanitize_log" sanitize failed)"
fi
# A run in which nothing at all was tested proves nothing.
if [ "$total" -eq 0 ]; then
    total=1
    failed=1
fi
echo "$((total - failed)) passed, ${failed} failed"
[ "$failed" -eq 0 ]

#!/usr/bin/env bash
# Sets up a fresh machine, builds everything the tests need and runs every test through CTest.
# Ends with a line "N passed, N failed, N skipped" and exits non-zero exactly when that line counts a
# failure.
#
# Three steps run tests, each with a summary of its own ("<step>: N passed, N failed, N skipped"): the
# main build's CTest run (main), the ThreadSanitizer step (scripts/tsan.sh, tsan) and the sanitizer and
# fuzz step (scripts/sanitize.sh, sanitize). The last line adds them up; a step that failed without
# counting a failure (a build error, a script that stopped early) counts as one. A skipped test is
# counted and shown with its reason; a skip that tests/ci/expected-skips.txt does not expect in its
# step counts as a failure (scripts/ci-lib.sh).
#
# Every step prints its time ("time: <step> M:SS") and the end of the run lists them all: set-up,
# checks, each build, each CTest run, fuzzing. The sanitizer builds run beside the main build's tests at
# a lower priority, taking the processor time those leave (the GUI tests share one display and run one
# at a time); their tests run once the main tests are done.
#
# MARIVANE_SKIP_SANITIZE=1 leaves out the sanitizer and fuzz step; the summary then says so and counts
# it as skipped (as a failure when CI=true). .ci/run clears it.
# MARIVANE_CI_SKIP_BUILD=1 skips the set-up, the checks and every build, and runs the test steps over
# build directories that exist already (MARIVANE_BUILD_DIR, MARIVANE_TSAN_BUILD_DIR,
# MARIVANE_SANITIZE_BUILD_DIR): the scripts' own test (tests/ci) runs them over small stand-ins.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/ci-lib.sh"
build="${MARIVANE_BUILD_DIR:-$root/build}"
jobs="${MARIVANE_JOBS:-$(nproc 2>/dev/null || echo 2)}"
export MARIVANE_JOBS="$jobs"
skip_build="${MARIVANE_CI_SKIP_BUILD:-0}"
skip_sanitize="${MARIVANE_SKIP_SANITIZE:-0}"

# The fuzz targets: one per untrusted input the product reads.
fuzz_targets=(fuzz_audio_reader fuzz_input_list fuzz_host_state fuzz_json_documents fuzz_image_reader)
# The AddressSanitizer step: the targets built in build-address (each *_tests executable's own tests run
# there, each fuzz target's fixtures and a bounded fuzz run), then the CTest selection after them.
address_targets=(measurement_tests files_tests player_tests ZEMMarivane_Standalone "${fuzz_targets[@]}")
address_ctest=(-L cli)

mkdir -p "$build"
times="$build/ci-times"
: >"$times"
export MARIVANE_CI_TIMES="$times"
run_start=$(date +%s)
main_log="$build/ctest-main.log"
tsan_log="$build/tsan-output.log"
sanitize_log="$build/sanitize-output.log"
tsan_build_log="$build/tsan-build.log"
address_build_log="$build/address-build.log"
log="$build/ctest-output.log"

print_times() {
    echo "times (minutes:seconds, from the start of the run):"
    local name start end
    while read -r name start end; do
        printf '  %-22s %6s   %6s .. %6s\n' "$name" "$(ci_minutes $((end - start)))" \
            "$(ci_minutes $((start - run_start)))" "$(ci_minutes $((end - run_start)))"
    done <"$times"
    printf '  %-22s %6s\n' total "$(ci_minutes $(($(date +%s) - run_start)))"
}

# A set-up, check or build step that fails ends the run: nothing was tested.
background_pids=()
fail_run() {
    echo "test: $1 failed; no test ran"
    local pid
    for pid in "${background_pids[@]}"; do
        kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true
    done
    print_times
    echo "0 passed, 1 failed, 0 skipped"
    exit 1
}

# A sanitizer build beside the main tests: at the lowest priority, its output in a log of its own
# (shown when the step's tests start), in a process group of its own so that a failed run stops it whole.
detach=
command -v setsid >/dev/null 2>&1 && detach=setsid
address_build_pid=
tsan_build_pid=
start_address_build() {
    [ "$skip_sanitize" = 1 ] && return 0
    MARIVANE_CI_PHASE=build $detach nice -n 19 bash "$root/scripts/sanitize.sh" address "${address_targets[@]}" \
        >"$address_build_log" 2>&1 &
    address_build_pid=$!
    background_pids+=("$address_build_pid")
}
start_tsan_build() {
    MARIVANE_CI_PHASE=build $detach nice -n 19 bash "$root/scripts/tsan.sh" >"$tsan_build_log" 2>&1 &
    tsan_build_pid=$!
    background_pids+=("$tsan_build_pid")
}
# join_build <pid> <log>: waits for a background build and shows its output; returns its status.
join_build() {
    local status=0
    wait "$1" || status=$?
    cat "$2"
    return "$status"
}

if [ "$skip_build" != 1 ]; then
    ci_time setup bash "$root/scripts/setup.sh" || fail_run "the set-up (scripts/setup.sh)"
    ci_time format-check bash "$root/scripts/check-format.sh" || fail_run "the format check"
    start_address_build
    # The lowest product layer's tests are built first, alone: from a clean build directory (as in CI)
    # this builds nothing above the measurement layer, and the layering check fails on an upward link.
    ci_time build-measurement bash "$root/scripts/build.sh" --target measurement_tests ||
        fail_run "the build of measurement_tests"
    ci_time layering-check bash "$root/scripts/check-layering.sh" "$build" || fail_run "the layering check"
    ci_time build bash "$root/scripts/build.sh" || fail_run "the build"
    # The ThreadSanitizer build takes the data the main build generated.
    start_tsan_build
fi
# The GUI tests (label "gui") draw windows and OpenGL: an Xvfb display of their own for this run.
source "$root/scripts/xvfb.sh"
marivane_start_xvfb "$jobs"

set +e
(
    ci_time main-tests ci_ctest main "$build" -j "$jobs" --timeout 900
    ci_summary main
    [ "$ci_failed" -eq 0 ]
) 2>&1 | tee "$main_log"
status=${PIPESTATUS[0]}

# The records' concurrency tests again, built with ThreadSanitizer in a build directory of their own.
tsan_status=0
if [ -n "$tsan_build_pid" ]; then
    join_build "$tsan_build_pid" "$tsan_build_log" 2>&1 | tee "$tsan_log"
    tsan_status=${PIPESTATUS[0]}
else
    : >"$tsan_log"
fi
if [ "$tsan_status" -eq 0 ]; then
    MARIVANE_CI_PHASE=test bash "$root/scripts/tsan.sh" 2>&1 | tee -a "$tsan_log"
    tsan_status=${PIPESTATUS[0]}
fi

# The untrusted-input layers again under AddressSanitizer and UndefinedBehaviorSanitizer (clang, -O1,
# only these targets), with each fuzz target for a bounded time (MARIVANE_FUZZ_SECONDS, default 60).
sanitize_status=0
: >"$sanitize_log"
if [ "$skip_sanitize" != 1 ]; then
    if [ -n "$address_build_pid" ]; then
        join_build "$address_build_pid" "$address_build_log" 2>&1 | tee "$sanitize_log"
        sanitize_status=${PIPESTATUS[0]}
    fi
    if [ "$sanitize_status" -eq 0 ]; then
        MARIVANE_CI_PHASE=test bash "$root/scripts/sanitize.sh" address "${address_targets[@]}" -- \
            "${address_ctest[@]}" 2>&1 | tee -a "$sanitize_log"
        sanitize_status=${PIPESTATUS[0]}
    fi
fi
set -e
cat "$main_log" "$tsan_log" "$sanitize_log" >"$log"

total_passed=0
total_failed=0
total_skipped=0
# count_step <step> <step's exit status> <step's log>: adds the step's summary line; a step that
# failed without counting a failure (or printed no summary) counts one.
count_step() {
    local step=$1 step_status=$2 counts passed failed skipped
    counts=$(sed -nE "s/^$step: ([0-9]+) passed, ([0-9]+) failed, ([0-9]+) skipped\$/\\1 \\2 \\3/p" "$3" | tail -n 1)
    read -r passed failed skipped <<<"${counts:-0 0 0}"
    if [ -z "$counts" ]; then
        echo "$step: no summary (the step stopped early)"
    fi
    if [ "$step_status" -ne 0 ] && [ "$failed" -eq 0 ]; then
        failed=1
    fi
    echo "$step: $passed passed, $failed failed, $skipped skipped"
    total_passed=$((total_passed + passed))
    total_failed=$((total_failed + failed))
    total_skipped=$((total_skipped + skipped))
}
print_times
count_step main "$status" "$main_log"
count_step tsan "$tsan_status" "$tsan_log"
if [ "$skip_sanitize" != 1 ]; then
    count_step sanitize "$sanitize_status" "$sanitize_log"
else
    if [ "${CI:-}" = true ]; then
        echo "sanitize: not run (MARIVANE_SKIP_SANITIZE=1): CI runs every step, so this counts as a failure"
        total_failed=$((total_failed + 1))
    else
        echo "sanitize: not run (MARIVANE_SKIP_SANITIZE=1): the sanitizer and fuzz step counts as one skipped"
        total_skipped=$((total_skipped + 1))
    fi
fi
# Every skipped test, with its reason.
grep -hE '^(main|tsan|sanitize): skipped' "$main_log" "$tsan_log" "$sanitize_log" || true
# A run in which nothing at all was tested proves nothing.
if [ $((total_passed + total_failed)) -eq 0 ]; then
    echo "test: no test ran"
    total_failed=1
fi
echo "${total_passed} passed, ${total_failed} failed, ${total_skipped} skipped"
[ "$total_failed" -eq 0 ]

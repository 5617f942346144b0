#!/usr/bin/env bash
# Sets up a fresh machine, builds everything the tests need and runs every test through CTest.
# Ends with a line "N passed, N failed, N skipped" and exits non-zero exactly when that line counts a
# failure.
#
# Four steps run tests, each with a summary of its own ("<step>: N passed, N failed, N skipped"): the
# main build's CTest run (main), the ThreadSanitizer step (scripts/tsan.sh, tsan), the sanitizer and
# fuzz step (scripts/sanitize.sh, sanitize) and, beside that one, a minute of the VST3 host's editor
# stress against the module built with ThreadSanitizer (scripts/tsan-vst3.sh, tsan-vst3). The last line
# adds them up; a step that failed without counting a failure (a build error, a script that stopped
# early) counts as one. A skipped test is counted and shown with its reason; a skip that
# tests/ci/expected-skips.txt does not expect in its step counts as a failure (scripts/ci-lib.sh).
#
# Every step prints its time and processor time ("time: <step> M:SS, processor S s") and the end of
# the run lists them all: set-up, checks, each build, each CTest run, fuzzing (its processor time is in
# the sanitizer tests', which it runs beside). The processor total over the number of cores is what a
# run takes at best on that many cores. The sanitizer builds (and the benchmarks' build) run one
# after another beside the main build and its tests at the lowest priority, taking the processor time
# those leave; their tests run once the main tests are done. MARIVANE_CTEST_JOBS sets how many main tests
# run at once (default twice MARIVANE_JOBS).
#
# MARIVANE_SKIP_SANITIZE=1 leaves out the sanitizer and fuzz step and the module's stress; the summary
# then says so and counts them as one skipped (as a failure when CI=true). .ci/run clears it.
# MARIVANE_TSAN_VST3_SECONDS sets the stress's length (default 60).
# MARIVANE_CI_SKIP_BUILD=1 skips the set-up, the checks and every build, and runs the test steps over
# build directories that exist already (MARIVANE_BUILD_DIR, MARIVANE_TSAN_BUILD_DIR,
# MARIVANE_SANITIZE_BUILD_DIR): the scripts' own test (tests/ci) runs them over small stand-ins. The
# module's stress, whose build is its own, is left out.
# MARIVANE_CI_DISPLAYS=0 starts no X display: the tests run with the caller's DISPLAY, if any. The
# scripts' own test sets it where its stand-ins (which draw nothing) need none; a test that needs a
# display it lacks then skips, which CI does not expect and counts as a failure. .ci/run clears it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/ci-lib.sh"
build="${MARIVANE_BUILD_DIR:-$root/build}"
jobs="${MARIVANE_JOBS:-$(nproc 2>/dev/null || echo 2)}"
export MARIVANE_JOBS="$jobs"
# The main tests run two to a processor: many of them spend most of their time waiting (on an X server,
# a message loop, a child process), and the others take the processor time those leave.
ctest_jobs="${MARIVANE_CTEST_JOBS:-$((jobs * 2))}"
skip_build="${MARIVANE_CI_SKIP_BUILD:-0}"
skip_sanitize="${MARIVANE_SKIP_SANITIZE:-0}"

# The fuzz targets: one per untrusted input the product reads.
fuzz_targets=(fuzz_audio_reader fuzz_input_list fuzz_host_state fuzz_json_documents fuzz_image_reader)
# The AddressSanitizer step: the targets built in build-address (each *_tests executable's own tests run
# there, each fuzz target's fixtures and a bounded fuzz run), then the CTest selection after them.
address_targets=(measurement_tests files_tests player_tests ZEMMarivane_Standalone ZEMMarivane_VST3
    vst3host_stress_tests "${fuzz_targets[@]}")
address_ctest=(-L "cli|address_unittests")

mkdir -p "$build"
times="$build/ci-times"
: >"$times"
export MARIVANE_CI_TIMES="$times"
run_start=$EPOCHSECONDS
main_log="$build/ctest-main.log"
tsan_log="$build/tsan-output.log"
sanitize_log="$build/sanitize-output.log"
stress_log="$build/tsan-vst3-output.log"
# The module and its stress host built with ThreadSanitizer (scripts/tsan-vst3.sh's tree).
thread_build="${MARIVANE_TSAN_VST3_BUILD_DIR:-$root/build-thread}"
log="$build/ctest-output.log"

print_times() {
    echo "times (minutes:seconds, from the start of the run; processor seconds, user and system):"
    local name start end cpu cpu_total=0
    while read -r name start end cpu; do
        printf '  %-22s %6s   %6s .. %6s   %7s\n' "$name" "$(ci_minutes $((end - start)))" \
            "$(ci_minutes $((start - run_start)))" "$(ci_minutes $((end - run_start)))" "${cpu:--}"
        cpu_total=$((cpu_total + ${cpu:-0}))
    done <"$times"
    printf '  %-22s %6s   %17s   %7s\n' total "$(ci_minutes $((EPOCHSECONDS - run_start)))" "" "$cpu_total"
}

# Builds that run beside other steps, at the lowest priority (they take the processor time the main
# build and tests leave), one after another: background <name> <command>... starts one, its output in
# $build/<name>.log and its exit status, once it has ended, in $build/<name>.status.
queue_pids=()
declare -A queue_pid
queue_last=
background() {
    local name=$1 previous=$queue_last previous_pid=
    [ -n "$queue_last" ] && previous_pid=${queue_pid[$queue_last]}
    shift
    rm -f "$build/$name.status"
    (
        renice -n 19 -p "$BASHPID" >/dev/null 2>&1 || true
        # One at a time, in the order queued: each waits until the one queued before it has ended.
        if [ -n "$previous" ]; then
            while [ ! -e "$build/$previous.status" ] && kill -0 "$previous_pid" 2>/dev/null; do
                sleep 1
            done
        fi
        status=0
        "$@" >"$build/$name.log" 2>&1 || status=$?
        echo "$status" >"$build/$name.status"
    ) &
    queue_pids+=("$!")
    queue_pid[$name]=$!
    queue_last=$name
}
# join <name>: waits for a background build, shows its output and returns its status.
join() {
    local name=$1 status
    while [ ! -e "$build/$name.status" ]; do
        if ! kill -0 "${queue_pid[$name]:-0}" 2>/dev/null && [ ! -e "$build/$name.status" ]; then
            echo "test: the background step $name ended without a status"
            return 1
        fi
        sleep 2
    done
    cat "$build/$name.log"
    status=$(cat "$build/$name.status")
    return "$status"
}
# kill_tree <pid>: a process and every process it started.
kill_tree() {
    local child
    for child in $(pgrep -P "$1" 2>/dev/null); do
        kill_tree "$child"
    done
    kill "$1" 2>/dev/null || true
}

# A set-up, check or build step that fails ends the run: nothing was tested.
fail_run() {
    echo "test: $1 failed; no test ran"
    local pid
    for pid in "${queue_pids[@]}"; do
        kill_tree "$pid"
    done
    print_times
    echo "0 passed, 1 failed, 0 skipped"
    exit 1
}

# The main build's targets but the benchmarks (no test runs them; they are built beside the sanitizer
# steps' tests, below): the inputs of Ninja's "all" without bench/all.
main_targets=()
read_main_targets() {
    if [ -f "$build/build.ninja" ]; then
        mapfile -t main_targets < <(ninja -C "$build" -t query all |
            awk '/^  input:/{inputs=1; next} /^  outputs:/{inputs=0} inputs && $0 ~ /^    /{sub(/^    /, ""); print}' |
            grep -vx 'bench/all')
    fi
}

if [ "$skip_build" != 1 ]; then
    ci_time setup bash "$root/scripts/setup.sh" || fail_run "the set-up (scripts/setup.sh)"
    ci_time format-check bash "$root/scripts/check-format.sh" || fail_run "the format check"
    # The lowest product layer's tests are built first, alone: from a clean build directory (as in CI)
    # this builds nothing above the measurement layer, and the layering check fails on an upward link.
    # The generated data (the resource table, the contour tables) come with it: the ThreadSanitizer build
    # takes them from here, and starts now.
    ci_time build-measurement bash "$root/scripts/build.sh" --target measurement_tests marivane_resources \
        loudness_contour_data || fail_run "the build of measurement_tests"
    background tsan-build env MARIVANE_CI_PHASE=build bash "$root/scripts/tsan.sh"
    if [ "$skip_sanitize" != 1 ]; then
        background address-build env MARIVANE_CI_PHASE=build bash "$root/scripts/sanitize.sh" address \
            "${address_targets[@]}"
        # The VST3 module and its host's editor stress built with ThreadSanitizer (scripts/tsan-vst3.sh):
        # one bounded run of the stress goes beside the sanitizer tests.
        background tsan-vst3-build env MARIVANE_SANITIZE_BUILD_DIR="$thread_build" MARIVANE_CI_PHASE=build \
            bash "$root/scripts/tsan-vst3.sh"
    fi
    ci_time layering-check bash "$root/scripts/check-layering.sh" "$build" || fail_run "the layering check"
    read_main_targets
    if [ ${#main_targets[@]} -gt 0 ]; then
        ci_time build bash "$root/scripts/build.sh" --target "${main_targets[@]}" || fail_run "the build"
    else
        ci_time build bash "$root/scripts/build.sh" || fail_run "the build"
    fi
fi
# The GUI tests (label "gui") draw windows and OpenGL: Xvfb displays of their own for this run, one for
# each test running at once.
if [ "${MARIVANE_CI_DISPLAYS:-1}" != 0 ]; then
    source "$root/scripts/xvfb.sh"
    marivane_start_xvfb "$jobs"
else
    # A caller's display pool (this run inside another's tests) is not this run's to hand out.
    unset MARIVANE_CTEST_RESOURCE_SPEC
fi

set +e
(
    ci_time main-tests ci_ctest main "$build" -j "$ctest_jobs" --timeout 900
    ci_summary main
    [ "$ci_failed" -eq 0 ]
) 2>&1 | tee "$main_log"
status=${PIPESTATUS[0]}
# The benchmarks: built (never run) so that a change that breaks one fails CI.
if [ "$skip_build" != 1 ] && [ ${#main_targets[@]} -gt 0 ]; then
    background bench-build bash "$root/scripts/build.sh" --target bench/all
fi

# The records' concurrency tests again, built with ThreadSanitizer in a build directory of their own.
tsan_status=0
: >"$tsan_log"
if [ "$skip_build" != 1 ]; then
    join tsan-build 2>&1 | tee "$tsan_log"
    tsan_status=${PIPESTATUS[0]}
fi
if [ "$tsan_status" -eq 0 ]; then
    MARIVANE_CI_PHASE=test bash "$root/scripts/tsan.sh" 2>&1 | tee -a "$tsan_log"
    tsan_status=${PIPESTATUS[0]}
fi

# The untrusted-input layers again under AddressSanitizer and UndefinedBehaviorSanitizer (clang, -O1,
# only these targets), with each fuzz target for a bounded time (MARIVANE_FUZZ_SECONDS, default 60).
sanitize_status=0
: >"$sanitize_log"
: >"$stress_log"
stress_pid=
if [ "$skip_sanitize" != 1 ]; then
    if [ "$skip_build" != 1 ]; then
        join address-build 2>&1 | tee "$sanitize_log"
        sanitize_status=${PIPESTATUS[0]}
    fi
    # The module's ThreadSanitizer stress: once its build is done, one run of a minute on a display of
    # its own, beside the sanitizer tests and at their priority (a stress starved of the processor would
    # do little in its minute). Its output comes after theirs.
    if [ -n "${queue_pid[tsan-vst3-build]:-}" ]; then
        (
            join tsan-vst3-build && MARIVANE_SANITIZE_BUILD_DIR="$thread_build" MARIVANE_CI_PHASE=test \
                MARIVANE_TSAN_VST3_RUNS=1 \
                MARIVANE_STRESS_SECONDS="${MARIVANE_TSAN_VST3_SECONDS:-60}" \
                ci_time tsan-vst3 bash "$root/scripts/tsan-vst3.sh"
        ) >"$stress_log" 2>&1 &
        stress_pid=$!
    fi
    if [ "$sanitize_status" -eq 0 ]; then
        MARIVANE_CI_PHASE=test bash "$root/scripts/sanitize.sh" address "${address_targets[@]}" -- \
            "${address_ctest[@]}" 2>&1 | tee -a "$sanitize_log"
        sanitize_status=${PIPESTATUS[0]}
    fi
fi
stress_status=0
if [ -n "$stress_pid" ]; then
    wait "$stress_pid" || stress_status=$?
    cat "$stress_log"
fi
bench_status=0
if [ -n "${queue_pid[bench-build]:-}" ]; then
    join bench-build >/dev/null 2>&1 || bench_status=$?
fi
set -e
cat "$main_log" "$tsan_log" "$sanitize_log" "$stress_log" >"$log"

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
if [ "$bench_status" -ne 0 ]; then
    tail -n 40 "$build/bench-build.log"
    echo "bench: the benchmarks do not build (counted as a failure)"
    total_failed=$((total_failed + 1))
fi
count_step tsan "$tsan_status" "$tsan_log"
if [ "$skip_sanitize" != 1 ]; then
    count_step sanitize "$sanitize_status" "$sanitize_log"
    if [ -n "$stress_pid" ]; then
        count_step tsan-vst3 "$stress_status" "$stress_log"
    fi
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

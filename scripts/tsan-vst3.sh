#!/usr/bin/env bash
# The VST3 module and the VST3 host's editor stress (tests/vst3host/Vst3HostStressTest.cpp) built with
# ThreadSanitizer, and the stress run under it: the editor opened, used with the X pointer, hidden,
# shown, closed, the theme flipped, parameters automated from the audio thread and the host's thread,
# while the programme plays. A data race, a use after free the sanitizer sees, or a lock-order inversion
# anywhere in the process (the module, JUCE inside it, the host) ends the run with its stacks.
#
# Everything is compiled with clang 14 at -O1 and instrumented, JUCE included, through
# scripts/sanitize.sh (the same tree as `scripts/sanitize.sh thread ...`, build-thread/). CI
# (scripts/test.sh) builds it beside the other builds and runs it once for a minute beside the sanitizer
# tests; for longer runs and other seeds, run it by hand:
#
#   bash scripts/tsan-vst3.sh                  # 3 runs of 180 s, seeds 1, 2, 3
#   MARIVANE_STRESS_SECONDS=600 MARIVANE_TSAN_VST3_RUNS=1 MARIVANE_STRESS_SEED=7 bash scripts/tsan-vst3.sh
#
# Environment: MARIVANE_STRESS_SECONDS per run (default 180), MARIVANE_TSAN_VST3_RUNS (default 3),
# MARIVANE_STRESS_SEED the first run's seed (default 1; each further run takes the next), MARIVANE_JOBS
# for the build, MARIVANE_SANITIZE_BUILD_DIR (default build-thread), MARIVANE_TSAN_OPTIONS added to
# the sanitizer's options (halt_on_error=0 reports every race of a run instead of ending at the first;
# the run still fails). MARIVANE_CI_PHASE=build only
# builds, =test only runs. Each run's output is in <build>/tsan-vst3-seed<N>.log; the first report of a
# failed run is printed. Suppressions: those of the concurrency tests (tests/tsan/suppressions.txt, each
# with its reason) and the host's own (tests/vst3host/tsan-suppressions.txt). Ends with
# "tsan-vst3: N passed, N failed, 0 skipped" and a non-zero status when a run failed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MARIVANE_SANITIZE_BUILD_DIR:-$root/build-thread}"
seconds="${MARIVANE_STRESS_SECONDS:-180}"
runs="${MARIVANE_TSAN_VST3_RUNS:-3}"
first_seed="${MARIVANE_STRESS_SEED:-1}"
phase="${MARIVANE_CI_PHASE:-all}"

if [ "$phase" != test ]; then
    start=$(date +%s)
    MARIVANE_SANITIZE_BUILD_DIR="$build" MARIVANE_CI_PHASE=build \
        bash "$root/scripts/sanitize.sh" thread ZEMMarivane_VST3 vst3host_stress_tests
    echo "tsan-vst3: built in $(($(date +%s) - start)) s"
    [ "$phase" = build ] && exit 0
fi

exe="$build/tests/vst3host/vst3host_stress_tests"
if [ ! -x "$exe" ]; then
    echo "tsan-vst3: $exe is not built (run without MARIVANE_CI_PHASE=test first)"
    exit 1
fi
suppressions="$build/tsan-vst3-suppressions.txt"
cat "$root/tests/tsan/suppressions.txt" "$root/tests/vst3host/tsan-suppressions.txt" >"$suppressions"

# The stress moves the display's pointer: it gets a display of its own.
source "$root/scripts/xvfb.sh"
marivane_start_xvfb
if [ -z "${DISPLAY:-}" ]; then
    echo "tsan-vst3: no X display (install Xvfb: scripts/setup.sh)"
    exit 1
fi

mkdir -p "$build/test-home"
passed=0
failed=0
for ((run = 0; run < runs; run++)); do
    seed=$((first_seed + run))
    log="$build/tsan-vst3-seed$seed.log"
    echo "tsan-vst3: run $((run + 1)) of $runs, seed $seed, $seconds s (log: $log)"
    start=$(date +%s)
    set +e
    HOME="$build/test-home" MARIVANE_STRESS_SECONDS="$seconds" MARIVANE_STRESS_SEED="$seed" \
        TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 history_size=4 suppressions=$suppressions ${MARIVANE_TSAN_OPTIONS:-}" \
        "$exe" --gtest_color=no >"$log" 2>&1
    status=$?
    set -e
    grep -E '^stress: ' "$log" || true
    if [ "$status" -eq 0 ] && ! grep -q 'ThreadSanitizer' "$log"; then
        passed=$((passed + 1))
        echo "tsan-vst3: seed $seed passed in $(($(date +%s) - start)) s"
    else
        failed=$((failed + 1))
        echo "tsan-vst3: seed $seed FAILED (status $status) after $(($(date +%s) - start)) s:"
        # The first report, or the end of the output when there is none.
        if grep -q 'WARNING: ThreadSanitizer' "$log"; then
            echo "tsan-vst3: $(grep -c 'WARNING: ThreadSanitizer' "$log") report(s); the first:"
            sed -n '/WARNING: ThreadSanitizer/,/^SUMMARY: ThreadSanitizer/p' "$log" | head -n 200
        else
            tail -n 60 "$log"
        fi
    fi
done
echo "tsan-vst3: $passed passed, $failed failed, 0 skipped"
[ "$failed" -eq 0 ]

#!/usr/bin/env bash
# Sets up a fresh machine, builds everything the tests need and runs every test through CTest.
# Ends with a line "N passed, N failed".
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/check-format.sh"
build="${MARIVANE_BUILD_DIR:-$root/build}"
# The lowest product layer's tests are built first, alone: from a clean build directory (as in CI)
# this builds nothing above the measurement layer, and the layering check fails on an upward link.
bash "$root/scripts/build.sh" --target measurement_tests
bash "$root/scripts/check-layering.sh" "$build"
bash "$root/scripts/build.sh"
jobs="${MARIVANE_JOBS:-$(nproc 2>/dev/null || echo 2)}"
# The GUI tests (label "gui") draw windows and OpenGL: an Xvfb display of their own for this run.
source "$root/scripts/xvfb.sh"
marivane_start_xvfb
log="$build/ctest-output.log"
set +e
( cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 900 ) 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
# The records' concurrency tests again, built with ThreadSanitizer in a build directory of their own.
bash "$root/scripts/tsan.sh" 2>&1 | tee -a "$log"
tsan_status=${PIPESTATUS[0]}
# The untrusted-input layers again under AddressSanitizer and UndefinedBehaviorSanitizer (clang, -O1,
# only these targets), then each fuzz target for a bounded time (MARIVANE_FUZZ_SECONDS, default 60).
sanitize_status=0
if [ "${MARIVANE_SKIP_SANITIZE:-0}" != 1 ]; then
    bash "$root/scripts/sanitize.sh" address measurement_tests files_tests player_tests ZEMMarivane_Standalone \
        fuzz_audio_reader fuzz_input_list fuzz_host_state fuzz_image_reader -- -L cli 2>&1 | tee "$build/sanitize-output.log"
    sanitize_status=${PIPESTATUS[0]}
    cat "$build/sanitize-output.log" >>"$log"
fi
set -e
# One CTest summary per run above: add them up. A sanitizer run that failed outside its tests (a
# build error, a fuzz crash) counts as one failure more.
total=$(sed -nE 's/.*tests failed out of ([0-9]+).*/\1/p' "$log" | awk '{ s += $1 } END { print s + 0 }')
failed=$(sed -nE 's/.* ([0-9]+) tests? failed out of .*/\1/p' "$log" | awk '{ s += $1 } END { print s + 0 }')
if [ "$tsan_status" -ne 0 ] && ! grep -q '^tsan: ' "$log"; then
    total=$((total + 1))
    failed=$((failed + 1))
fi
if [ "$sanitize_status" -ne 0 ] && ! grep -qE ' [1-9][0-9]* tests? failed out of ' "$build/sanitize-output.log"; then
    total=$((total + 1))
    failed=$((failed + 1))
fi
echo "$((total - failed)) passed, ${failed} failed"
if [ "$status" -eq 0 ]; then
    status=$tsan_status
fi
if [ "$status" -eq 0 ]; then
    status=$sanitize_status
fi
exit "$status"

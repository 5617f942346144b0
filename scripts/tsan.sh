#!/usr/bin/env bash
# Builds the records' and the engine's concurrency tests with ThreadSanitizer (tests/tsan: only the
# JUCE modules and layers they need, at -O1, in build-tsan) and runs them through CTest. The data the
# main build generates is taken from it, so the main build (MARIVANE_BUILD_DIR, default ./build) must
# have been built first (scripts/test.sh does). A data race, a lock-order inversion or a failed check
# fails the run. Ends with "tsan: N passed, N failed".
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MARIVANE_TSAN_BUILD_DIR:-$root/build-tsan}"
jobs="${MARIVANE_JOBS:-$(nproc 2>/dev/null || echo 2)}"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
# Debug keeps JUCE's and the records' assertions on; the project adds -O1 for the sanitizer's speed.
main_build="${MARIVANE_BUILD_DIR:-$root/build}"
# MARIVANE_CI_SKIP_BUILD=1 (scripts/test.sh) runs the tests of a build directory that exists already.
if [ "${MARIVANE_CI_SKIP_BUILD:-0}" != 1 ]; then
    cmake -S "$root/tests/tsan" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DMARIVANE_MAIN_BUILD_DIR="$main_build" >/dev/null
    cmake --build "$build" -j "$jobs"
fi
# The editor's rendering test needs a display: start one when the caller named none.
if [ -z "${DISPLAY:-}" ]; then
    source "$root/scripts/xvfb.sh"
    marivane_start_xvfb
fi
log="$build/ctest-output.log"
set +e
( cd "$build" && ctest --output-on-failure --no-tests=error -j "$jobs" --timeout 600 ) 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e
total=$(sed -nE 's/.*tests failed out of ([0-9]+).*/\1/p' "$log" | tail -n 1)
failed=$(sed -nE 's/.* ([0-9]+) tests? failed out of .*/\1/p' "$log" | tail -n 1)
# A run that failed without a failed test (a test program that cannot even list its tests) is one.
if [ "$status" -ne 0 ] && [ "${failed:-0}" -eq 0 ]; then
    total=$(( ${total:-0} + 1 ))
    failed=1
fi
echo "tsan: $(( ${total:-0} - ${failed:-0} )) passed, ${failed:-0} failed"
[ "$status" -eq 0 ] && [ "${failed:-0}" -eq 0 ]

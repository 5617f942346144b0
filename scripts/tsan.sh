#!/usr/bin/env bash
# Builds the records' and the engine's concurrency tests with ThreadSanitizer (tests/tsan: only the
# JUCE modules and layers they need, clang 14 at -O1, in build-tsan) and runs them through CTest. The data the
# main build generates is taken from it, so the main build (MARIVANE_BUILD_DIR, default ./build) must
# have generated it first (scripts/test.sh does). A data race, a lock-order inversion or a failed check
# fails the run. Ends with "tsan: N passed, N failed, N skipped".
#
# MARIVANE_CI_PHASE=build only builds, =test only runs the tests of a built directory (scripts/test.sh
# builds while other steps run); unset, both. MARIVANE_CI_SKIP_BUILD=1 is the same as =test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/ci-lib.sh"
build="${MARIVANE_TSAN_BUILD_DIR:-$root/build-tsan}"
jobs="${MARIVANE_JOBS:-$(nproc 2>/dev/null || echo 2)}"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
# Debug keeps JUCE's and the records' assertions on; the project adds -O1 for the sanitizer's speed.
main_build="${MARIVANE_BUILD_DIR:-$root/build}"
phase="${MARIVANE_CI_PHASE:-all}"
[ "${MARIVANE_CI_SKIP_BUILD:-0}" = 1 ] && phase=test

# LLVM's linker where installed (scripts/setup.sh installs it), as in scripts/sanitize.sh: the instrumented
# test programs link in a fraction of the system linker's time.
linker=()
if command -v ld.lld >/dev/null 2>&1; then
    linker=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld)
fi
tsan_build() {
    cmake -S "$root/tests/tsan" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 "${linker[@]}" \
        -DMARIVANE_MAIN_BUILD_DIR="$main_build" >/dev/null &&
        cmake --build "$build" -j "$jobs"
}
if [ "$phase" != test ]; then
    if ! ci_time tsan-build tsan_build; then
        echo "tsan: the ThreadSanitizer build failed"
        ci_count 0 1 0
        ci_summary tsan
        exit 1
    fi
    [ "$phase" = build ] && exit 0
fi
# The editor's rendering test needs a display: start one when the caller named none.
if [ -z "${DISPLAY:-}" ]; then
    source "$root/scripts/xvfb.sh"
    marivane_start_xvfb
fi
ci_time tsan-tests ci_ctest tsan "$build" -j "$jobs" --timeout 600
ci_summary tsan
[ "$ci_failed" -eq 0 ]

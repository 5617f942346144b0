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
log="$build/ctest-output.log"
set +e
( cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 900 ) 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e
# The untrusted-input layers again under AddressSanitizer and UndefinedBehaviorSanitizer (clang, -O1,
# only these targets), then each fuzz target for a bounded time (MARIVANE_FUZZ_SECONDS, default 60).
sanitized=0
if [ "${MARIVANE_SKIP_SANITIZE:-0}" != 1 ]; then
    bash "$root/scripts/sanitize.sh" address measurement_tests files_tests ZEMMarivane_Standalone \
        fuzz_audio_reader fuzz_input_list fuzz_host_state -- -L cli 2>&1 | tee "$build/sanitize-output.log" ||
        sanitized=1
fi
total=$(sed -nE 's/.*tests failed out of ([0-9]+).*/\1/p' "$log" | tail -n 1)
failed=$(sed -nE 's/.* ([0-9]+) tests? failed out of .*/\1/p' "$log" | tail -n 1)
total=${total:-0}
failed=${failed:-0}
# The sanitized run counts as one more check.
total=$((total + 1))
failed=$((failed + sanitized))
[ "$sanitized" -ne 0 ] && status=1
echo "$((total - failed)) passed, ${failed} failed"
exit "$status"

#!/usr/bin/env bash
# Sets up a fresh machine, builds everything the tests need and runs every test through CTest.
# Ends with a line "N passed, N failed".
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
build="${MARIVANE_BUILD_DIR:-$root/build}"
jobs="$(nproc 2>/dev/null || echo 2)"
log="$build/ctest-output.log"
set +e
( cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 900 ) 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e
total=$(sed -nE 's/.*tests failed out of ([0-9]+).*/\1/p' "$log" | tail -n 1)
failed=$(sed -nE 's/.* ([0-9]+) tests? failed out of .*/\1/p' "$log" | tail -n 1)
total=${total:-0}
failed=${failed:-0}
echo "$((total - failed)) passed, ${failed} failed"
exit "$status"

#!/usr/bin/env bash
# Builds the named targets with a sanitizer in a build directory of their own (build-<kind>), runs their
# CTest tests there, and runs the fuzz targets among them for a bounded time each.
#
# Usage: scripts/sanitize.sh <address|thread> <target>... [-- <ctest arguments>]
#   address: AddressSanitizer + UndefinedBehaviorSanitizer, with libFuzzer for the fuzz_* targets
#   thread:  ThreadSanitizer
# Only the given targets (and what they link) are compiled: clang 14 at -O1, no benchmarks.
# The tests run are those whose executables were built (ctest -R on the target names, plus the
# labels given after "--", e.g. -- -L cli).
#
# Environment: MARIVANE_FUZZ_SECONDS (default 60) per fuzz target; MARIVANE_FUZZ_CORPUS keeps the grown
# corpora in a folder of your choice (default: build-<kind>/fuzz-corpus); MARIVANE_JOBS as for the build.
# Longer fuzzing on demand:
#   MARIVANE_FUZZ_SECONDS=3600 bash scripts/sanitize.sh address fuzz_audio_reader
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
kind="${1:?usage: sanitize.sh <address|thread> <target>... [-- <ctest arguments>]}"
shift
targets=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    targets+=("$1")
    shift
done
[ "${1:-}" = "--" ] && shift
ctest_extra=("$@")

build="${MARIVANE_SANITIZE_BUILD_DIR:-$root/build-$kind}"
jobs="${MARIVANE_JOBS:-$(nproc 2>/dev/null || echo 2)}"
fuzz_seconds="${MARIVANE_FUZZ_SECONDS:-60}"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1

fuzz=OFF
[ "$kind" = "address" ] && fuzz=ON
# MARIVANE_CI_SKIP_BUILD=1 (scripts/test.sh) runs the tests of a build directory that exists already.
if [ "${MARIVANE_CI_SKIP_BUILD:-0}" != 1 ]; then
    generator=()
    if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
        generator=(-G Ninja)
    fi
    # RelWithDebInfo: JUCE adds no optimisation flags of its own for it, so -O1 holds everywhere.
    cmake -S "$root" -B "$build" "${generator[@]}" \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
        -DMARIVANE_SANITIZE="$kind" -DMARIVANE_FUZZ="$fuzz" -DMARIVANE_BUILD_BENCH=OFF >/dev/null
    cmake --build "$build" -j "$jobs" --target "${targets[@]}"
fi

# Tests that cap the address space need the allocator to return null instead of aborting.
export ASAN_OPTIONS="${ASAN_OPTIONS:-allocator_may_return_null=1:detect_leaks=0:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
export MARIVANE_SANITIZED="$kind"

# Every check below adds to these counts, and the script's summary and exit status follow them.
passed=0
failed=0
ctest_log="$build/sanitize-ctest.log"
# run_ctest <ctest arguments>: one CTest run in the build directory, counted from CTest's summary; a run
# that failed without a failed test (nothing found, a test program that cannot list its tests) is one.
run_ctest() {
    local run_status run_total run_failed
    set +e
    (cd "$build" && ctest --output-on-failure --no-tests=error -j "$jobs" --timeout 900 "$@") 2>&1 | tee "$ctest_log"
    run_status=${PIPESTATUS[0]}
    set -e
    run_total=$(sed -nE 's/.* tests failed out of ([0-9]+).*/\1/p' "$ctest_log" | tail -n 1)
    run_failed=$(sed -nE 's/.* ([0-9]+) tests? failed out of .*/\1/p' "$ctest_log" | tail -n 1)
    run_total=${run_total:-0}
    run_failed=${run_failed:-0}
    if [ "$run_status" -ne 0 ] && [ "$run_failed" -eq 0 ]; then
        run_total=$((run_total + 1))
        run_failed=1
    fi
    passed=$((passed + run_total - run_failed))
    failed=$((failed + run_failed))
}

# The tests of the built executables (GoogleTest names carry no executable name, so each executable's
# own tests are listed through it), of the fuzz targets' fixtures, and a failure injected into this step
# (tests/ci/InjectedFailure.cmake).
test_regex=("^ci\\.injected_failure\$")
for target in "${targets[@]}"; do
    case "$target" in
        fuzz_*) test_regex+=("^fuzz\\.(make_seeds|${target#fuzz_}\\.)") ;;
    esac
done
filters=()
for target in "${targets[@]}"; do
    case "$target" in
        *_tests)
            exe=$(cd "$build" && find . -name "$target" -type f -perm -u+x | head -n 1)
            if [ -n "$exe" ]; then
                filters+=("$(cd "$build" && "$exe" --gtest_list_tests |
                    awk '/^[^ ]/{suite=$1} /^  /{print "^" suite $1 "$"}' | paste -sd'|')")
            fi
            ;;
    esac
done
regex=$(printf '%s|' "${filters[@]}" "${test_regex[@]}")
run_ctest -R "${regex%|}"
[ ${#ctest_extra[@]} -gt 0 ] && run_ctest "${ctest_extra[@]}"

# Each fuzz target runs for a bounded time from its seeds and regression fixtures. The targets run
# side by side (one process each), so the step takes one target's time on a machine with few cores.
if [ "$fuzz" = ON ]; then
    corpus_root="${MARIVANE_FUZZ_CORPUS:-$build/fuzz-corpus}"
    names=()
    pids=()
    for target in "${targets[@]}"; do
        case "$target" in fuzz_*) ;; *) continue ;; esac
        name="${target#fuzz_}"
        exe="$build/tests/fuzz/$target"
        mkdir -p "$corpus_root/$name" "$build/fuzz-artifacts/$name" "$build/tests/fuzz/seeds/$name"
        echo "fuzz: $target for ${fuzz_seconds}s"
        "$exe" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
            -artifact_prefix="$build/fuzz-artifacts/$name/" "$corpus_root/$name" "$build/tests/fuzz/seeds/$name" \
            "$root/tests/fuzz/regressions/$name" 2>"$build/fuzz-$name.log" &
        names+=("$name")
        pids+=("$!")
    done
    for i in "${!pids[@]}"; do
        name="${names[$i]}"
        if wait "${pids[$i]}"; then
            passed=$((passed + 1))
        else
            tail -n 60 "$build/fuzz-$name.log" >&2
            echo "fuzz: fuzz_$name found a fault; the input is in $build/fuzz-artifacts/$name/" >&2
            failed=$((failed + 1))
        fi
        grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$build/fuzz-$name.log" | sed "s/^/fuzz: $name /" || true
    done
fi
echo "sanitize: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

#!/usr/bin/env bash
# Builds the named targets with a sanitizer in a build directory of their own (build-<kind>), runs their
# CTest tests there, and runs the fuzz targets among them for a bounded time each, beside the tests.
#
# Usage: scripts/sanitize.sh <address|thread> <target>... [-- <ctest arguments>]
#   address: AddressSanitizer + UndefinedBehaviorSanitizer, with libFuzzer for the fuzz_* targets
#   thread:  ThreadSanitizer
# Only the given targets (and what they link) are compiled: clang 14 at -O1, no benchmarks.
# The tests run are those whose executables were built (ctest -R on the target names, plus the
# labels given after "--", e.g. -- -L cli). Ends with "sanitize: N passed, N failed, N skipped".
#
# Environment: MARIVANE_FUZZ_SECONDS (default 60) per fuzz target; MARIVANE_FUZZ_CORPUS keeps the grown
# corpora in a folder of your choice (default: build-<kind>/fuzz-corpus); MARIVANE_JOBS as for the build.
# MARIVANE_CI_PHASE=build only builds, =test only runs the tests and fuzz targets of a built directory;
# unset, both (MARIVANE_CI_SKIP_BUILD=1 is the same as =test).
# Longer fuzzing on demand:
#   MARIVANE_FUZZ_SECONDS=3600 bash scripts/sanitize.sh address fuzz_audio_reader
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/ci-lib.sh"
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
phase="${MARIVANE_CI_PHASE:-all}"
[ "${MARIVANE_CI_SKIP_BUILD:-0}" = 1 ] && phase=test

fuzz=OFF
[ "$kind" = "address" ] && fuzz=ON
# LLVM's linker where installed (scripts/setup.sh installs it): the instrumented programs and the VST3
# module are large, and it links each in a third of the processor time the system linker takes.
sanitizer_linker=()
if command -v ld.lld >/dev/null 2>&1; then
    sanitizer_linker=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld
        -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld)
fi
sanitize_build() {
    local generator=()
    if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
        generator=(-G Ninja)
    fi
    # RelWithDebInfo: JUCE adds no optimisation flags of its own for it, so -O1 holds everywhere.
    cmake -S "$root" -B "$build" "${generator[@]}" \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 "${sanitizer_linker[@]}" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
        -DMARIVANE_SANITIZE="$kind" -DMARIVANE_FUZZ="$fuzz" -DMARIVANE_BUILD_BENCH=OFF >/dev/null &&
        cmake --build "$build" -j "$jobs" --target "${targets[@]}"
}
if [ "$phase" != test ]; then
    if ! ci_time "$kind-build" sanitize_build; then
        echo "sanitize: the $kind build failed"
        ci_count 0 1 0
        ci_summary sanitize
        exit 1
    fi
    [ "$phase" = build ] && exit 0
fi

# Tests that cap the address space need the allocator to return null instead of aborting.
export ASAN_OPTIONS="${ASAN_OPTIONS:-allocator_may_return_null=1:detect_leaks=0:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
export MARIVANE_SANITIZED="$kind"

# Each fuzz target runs for a bounded time from its seeds and regression fixtures, side by side (one
# process each) and beside the CTest runs below. The seeds are written first (the fixture test
# fuzz.make_seeds, counted with the other tests).
fuzz_names=()
fuzz_pids=()
start_fuzzers() {
    local corpus_root="${MARIVANE_FUZZ_CORPUS:-$build/fuzz-corpus}" target name exe
    for target in "${targets[@]}"; do
        case "$target" in fuzz_*) ;; *) continue ;; esac
        name="${target#fuzz_}"
        exe="$build/tests/fuzz/$target"
        mkdir -p "$corpus_root/$name" "$build/fuzz-artifacts/$name" "$build/tests/fuzz/seeds/$name"
        echo "fuzz: $target for ${fuzz_seconds}s"
        "$exe" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
            -artifact_prefix="$build/fuzz-artifacts/$name/" "$corpus_root/$name" "$build/tests/fuzz/seeds/$name" \
            "$root/tests/fuzz/regressions/$name" >"$build/fuzz-$name.log" 2>&1 &
        fuzz_names+=("$name")
        fuzz_pids+=("$!")
    done
}
wait_fuzzers() {
    local i name
    for i in "${!fuzz_pids[@]}"; do
        name="${fuzz_names[$i]}"
        if wait "${fuzz_pids[$i]}"; then
            ci_count 1 0 0
        else
            tail -n 60 "$build/fuzz-$name.log"
            echo "fuzz: fuzz_$name found a fault; the input is in $build/fuzz-artifacts/$name/"
            ci_count 0 1 0
        fi
        grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$build/fuzz-$name.log" | sed "s/^/fuzz: $name /" || true
    done
}

# The tests of the built executables (GoogleTest names carry no executable name, so each executable's
# own tests are listed through it), of the fuzz targets' fixtures, and the failures and skips injected
# into this step (tests/ci/InjectedFailure.cmake).
test_regex=("^ci\\.injected_")
for target in "${targets[@]}"; do
    case "$target" in
        fuzz_*) test_regex+=("^fuzz\\.${target#fuzz_}\\.") ;;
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

sanitize_tests() {
    # The extra selection (the CLI, the extended runner's processor cases: few tests, one of them minutes
    # long) runs beside the main one rather than after it, where its longest test was a tail of its own.
    # Its output and counts come back through files once both have ended.
    local extra_pid="" extra_log="$build/ctest-sanitize-extra.log" extra_counts="$build/ctest-sanitize-extra.counts"
    if [ ${#ctest_extra[@]} -gt 0 ]; then
        rm -f "$extra_counts"
        (
            ci_passed=0 ci_failed=0 ci_skipped=0 ci_report_tag=-extra
            ci_ctest sanitize "$build" -j 2 --timeout 900 "${ctest_extra[@]}"
            echo "$ci_passed $ci_failed $ci_skipped" >"$extra_counts"
        ) >"$extra_log" 2>&1 &
        extra_pid=$!
    fi
    # The seeds were written before the fuzzers started: their fixture is not run again.
    ci_ctest sanitize "$build" -j "$jobs" --timeout 900 -R "${regex%|}" -FA marivane_fuzz_seeds
    if [ -n "$extra_pid" ]; then
        wait "$extra_pid" || true
        cat "$extra_log"
        local passed failed skipped
        read -r passed failed skipped 2>/dev/null <"$extra_counts" || {
            echo "sanitize: the extra CTest run left no counts"
            passed=0 failed=1 skipped=0
        }
        ci_count "$passed" "$failed" "$skipped"
    fi
}
if [ "$fuzz" = ON ]; then
    ci_time fuzz-seeds ci_ctest sanitize "$build" --timeout 900 -R '^fuzz\.make_seeds$'
    fuzz_start=$EPOCHSECONDS
    start_fuzzers
fi
ci_time sanitize-tests sanitize_tests
if [ "$fuzz" = ON ]; then
    wait_fuzzers
    # The fuzzers' time from their start (they ran beside the tests).
    fuzz_end=$EPOCHSECONDS
    echo "time: fuzz $(ci_minutes $((fuzz_end - fuzz_start)))"
    [ -n "${MARIVANE_CI_TIMES:-}" ] && echo "fuzz $fuzz_start $fuzz_end" >>"$MARIVANE_CI_TIMES"
fi
ci_summary sanitize
[ "$ci_failed" -eq 0 ]

#!/usr/bin/env bash
# Configures and builds the project into ./build (Release, Ninja when present, ccache when present,
# LLVM's linker when present).
# Extra arguments are passed to `cmake --build` (e.g. `--target zem-marivane`).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MARIVANE_BUILD_DIR:-$root/build}"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
    generator=(-G Ninja)
fi
# LLVM's linker where installed (scripts/setup.sh installs it), as in the sanitizer builds: the test
# programs, the benchmarks and the plug-in link in a third of the processor time the system linker takes.
linker=()
if command -v ld.lld >/dev/null 2>&1; then
    linker=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld
        -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld)
fi
cmake -S "$root" -B "$build" "${generator[@]}" "${linker[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
jobs="${MARIVANE_JOBS:-$(nproc 2>/dev/null || echo 2)}"
cmake --build "$build" -j "$jobs" "$@"

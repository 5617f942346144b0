#!/usr/bin/env bash
# Checks that every C++ source of ours is formatted with the repository's .clang-format
# (clang-format 14). Generated tables are left out. Lists the files that are not and exits 1.
# Also checks that the test files compiled in batches (<layer>/tests/*.cpp and tests/display/*.cpp
# with tests in them) keep their code inside `namespace MARIVANE_UNITY_ID`, which keeps one file's
# helpers from meeting another's in a batch (cmake/MarivaneLayers.cmake, marivane_add_tests).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
formatter="$(command -v clang-format-14 || command -v clang-format || true)"
if [ -z "$formatter" ]; then
    echo "check-format: clang-format is not installed (run scripts/setup.sh)" >&2
    exit 1
fi
# Generated sources committed as they were written by their generator.
generated='^loudness/measurement/WeightingFilterTables\.cpp$'
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files -- '*.cpp' '*.h' | grep -vE "$generated")
else
    mapfile -t files < <(find framework loudness tests bench tools \( -name '*.cpp' -o -name '*.h' \) |
        sed 's#^\./##' | grep -vE "$generated" | sort)
fi
# Batches of files to each clang-format process, several at once (a process per file cost thirty times
# the processor time: starting one is most of what checking a file costs). Each prints
# "<file>:<line>:<column>: error: ..." for the first place it rejects in a file.
existing=()
for file in "${files[@]}"; do
    [ -f "$file" ] && existing+=("$file")
done
report=$(mktemp)
trap 'rm -f "$report"' EXIT
format_status=0
printf '%s\0' "${existing[@]}" |
    xargs -0 -r -n 64 -P "$(nproc 2>/dev/null || echo 2)" "$formatter" --dry-run --Werror --ferror-limit=1 \
        >"$report" 2>&1 || format_status=$?
mapfile -t unformatted < <(sed -nE 's/^(.+):[0-9]+:[0-9]+: (error|warning): .*/\1/p' "$report" | sort -u)
if [ ${#unformatted[@]} -gt 0 ]; then
    echo "check-format: these files are not formatted with .clang-format (run $formatter -i on them):" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    exit 1
fi
if [ "$format_status" -ne 0 ]; then
    echo "check-format: $formatter failed without naming a file:" >&2
    cat "$report" >&2
    exit 1
fi
# The test files of the batches: a layer's tests/*.cpp or tests/display/*.cpp that hold tests.
candidates=()
for file in "${existing[@]}"; do
    case "$file" in
        tests/*) continue ;;
        */tests/*.cpp | */tests/display/*.cpp) ;;
        *) continue ;;
    esac
    dir="${file%/*}"
    case "$dir" in */tests | */tests/display) candidates+=("$file") ;; esac
done
unwrapped=()
if [ ${#candidates[@]} -gt 0 ]; then
    mapfile -t with_tests < <(grep -lE '^(TEST|TEST_F|TEST_P|TYPED_TEST)[[:space:]]*\(' "${candidates[@]}" || true)
    if [ ${#with_tests[@]} -gt 0 ]; then
        mapfile -t unwrapped < <(grep -L '^namespace MARIVANE_UNITY_ID$' "${with_tests[@]}" || true)
    fi
fi
if [ ${#unwrapped[@]} -gt 0 ]; then
    echo "check-format: these test files do not keep their code inside namespace MARIVANE_UNITY_ID:" >&2
    printf '  %s\n' "${unwrapped[@]}" >&2
    exit 1
fi
echo "check-format: ${#files[@]} C++ sources formatted; test files keep to their own namespace"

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
# One clang-format process per file, several at once; each prints the name of a file it rejects.
mapfile -t unformatted < <(printf '%s\0' "${files[@]}" |
    xargs -0 -r -n 1 -P "$(nproc 2>/dev/null || echo 2)" \
        sh -c '[ ! -f "$2" ] || "$1" --dry-run --Werror "$2" >/dev/null 2>&1 || echo "$2"' _ "$formatter" |
    sort)
if [ ${#unformatted[@]} -gt 0 ]; then
    echo "check-format: these files are not formatted with .clang-format (run $formatter -i on them):" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    exit 1
fi
unwrapped=()
for file in "${files[@]}"; do
    case "$file" in
        tests/*) continue ;;
        */tests/*.cpp | */tests/display/*.cpp) ;;
        *) continue ;;
    esac
    dir="${file%/*}"
    case "$dir" in */tests | */tests/display) ;; *) continue ;; esac
    [ -f "$file" ] || continue
    grep -qE '^(TEST|TEST_F|TEST_P|TYPED_TEST)[[:space:]]*\(' "$file" || continue
    grep -q '^namespace MARIVANE_UNITY_ID$' "$file" || unwrapped+=("$file")
done
if [ ${#unwrapped[@]} -gt 0 ]; then
    echo "check-format: these test files do not keep their code inside namespace MARIVANE_UNITY_ID:" >&2
    printf '  %s\n' "${unwrapped[@]}" >&2
    exit 1
fi
echo "check-format: ${#files[@]} C++ sources formatted; test files keep to their own namespace"

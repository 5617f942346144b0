#!/usr/bin/env bash
# Checks that a layer's test executable links only its own layer and those below it: the inputs of
# `measurement_tests` (as Ninja resolves them) must not contain a higher layer's library or the
# plug-in's format targets. Usage: check-layering.sh <build dir> (a Ninja build).
set -euo pipefail
build="${1:?build directory}"
if [ ! -f "$build/build.ninja" ]; then
    echo "check-layering: $build is not a Ninja build; skipped" >&2
    exit 0
fi
forbidden='libloudness_(contour|engine|processor|files|gui|app)\.a|libframework_(plugin|gui|standalone|plugintests)\.a|ZEM Marivane\.vst3|/zem-marivane$'
hits=$(ninja -C "$build" -t inputs measurement_tests | grep -E "$forbidden" || true)
if [ -n "$hits" ]; then
    echo "check-layering: measurement_tests links libraries above the measurement layer:" >&2
    echo "$hits" >&2
    exit 1
fi
echo "check-layering: measurement_tests links only framework core and the measurement layer"

#!/usr/bin/env bash
# Checks that a layer's test executable links only its own layer and those below it: the inputs of
# `measurement_tests`, `files_tests` and `framework_gui_tests` (as Ninja resolves them) must not contain
# a higher layer's library or the plug-in's format targets; and that framework/ includes nothing of
# loudness/. The GUI-free layers (framework core, measurement, contour, engine) must not include the
# GUI, OpenGL, plug-in processor or device modules either.
# Usage: check-layering.sh <build dir> (a Ninja build).
set -euo pipefail
build="${1:?build directory}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
gui_free=()
for dir in framework/core loudness/measurement loudness/contour loudness/engine; do
    [ -d "$root/$dir" ] && gui_free+=("$root/$dir")
done
includes=$(grep -rnE '#include <juce_(gui_[a-z]+|opengl|audio_processors|audio_utils|audio_devices)/' \
    "${gui_free[@]}" || true)
if [ -n "$includes" ]; then
    echo "check-layering: a GUI-free layer includes a GUI or plug-in module:" >&2
    echo "$includes" >&2
    exit 1
fi
# The framework never includes the product.
product=$(grep -rn '#include "loudness/' "$root/framework" || true)
if [ -n "$product" ]; then
    echo "check-layering: framework/ includes the product:" >&2
    echo "$product" >&2
    exit 1
fi
if [ ! -f "$build/build.ninja" ]; then
    echo "check-layering: $build is not a Ninja build; skipped" >&2
    exit 0
fi
# A test executable and the libraries above its layer it must not link.
check_links() {
    local target="$1" forbidden="$2" hits
    hits=$(ninja -C "$build" -t inputs "$target" | grep -E "$forbidden" || true)
    if [ -n "$hits" ]; then
        echo "check-layering: $target links libraries above its layer:" >&2
        echo "$hits" >&2
        exit 1
    fi
}
above_plugin='libframework_(plugin|gui|standalone|plugintests)\.a|ZEM Marivane\.vst3|/zem-marivane$'
check_links measurement_tests "libloudness_(contour|engine|processor|files|files_player|gui|app)\.a|$above_plugin"
# The finished-file checks run from the command line without the effect.
check_links files_tests "libloudness_(contour|engine|processor|files_player|gui|app)\.a|$above_plugin"
# The GUI framework's tests link nothing of the product and nothing above the GUI framework.
check_links framework_gui_tests 'libloudness_[a-z_]+\.a|libframework_(standalone|plugintests)\.a|ZEM Marivane\.vst3|/zem-marivane$'
echo "check-layering: measurement_tests, files_tests and framework_gui_tests link only their layers and those below"

#!/usr/bin/env bash
# Checks the layering rules a compiler does not:
#
# Sources (any tree):
#  1. The GUI-free layers (framework core, measurement, contour, engine) and the renderer's model
#     (loudness/gui/model) include no GUI, OpenGL, plug-in processor or device module.
#  2. The renderer's model includes nothing of the layers above the engine (processor, files, the rest of
#     loudness/gui, app) and nothing of the framework's plug-in, GUI or standalone areas.
#  3. No header under loudness/gui/, and no source under loudness/gui/{pages,surface,widgets,
#     visualisation}/, reaches an engine header (loudness/engine, loudness/contour, loudness/measurement)
#     through its includes, at any depth (a GUI header that includes the processor's header reaches
#     Loudness.h). What these read of the engine they reach at run time through the model (its frame and
#     its commands), whose headers name the engine only. Allowed: the notification interfaces a GUI class
#     implements (LoudnessListener.h, LoudnessListenerList.h, LoudnessEngineEventRelay.h) and the
#     interface-pointer holders (LoudnessInterfaces.h).
#  4. juce::gl calls (juce::gl:: or `using namespace juce::gl`, and gl*() calls) appear only under
#     framework/gui/opengl, framework/gui/lookandfeel, loudness/gui/editor and loudness/gui/visualisation,
#     and in the GUI tests (which read framebuffers back).
#  5. framework/ includes nothing of loudness/.
#  6. PluginUpdateServiceTestAccess (the update client's only way to plain http, for the tests' loopback
#     server) is named only in tests/ folders and in the client's own header, which declares it a friend.
#  7. The engine's mutexes are named nowhere under loudness/gui/ but loudness/gui/model/ (tests aside):
#     only the model takes an engine lock.
#  8. The model reaches no juce_graphics, juce_gui_* or juce_opengl module through its includes.
#  9. The sub-folders of loudness/gui/ include each other in one direction: no cycle, so no two-way pair.
# 10. One class per name: no two classes or structs of one name at the global namespace in the
#     product's sources (tests aside), which the linker would merge into one (a violation of the one
#     definition rule that no compiler reports across libraries).
# Rules 3 and 7 to 10 follow the include graph or parse the sources: scripts/layering.py. The exceptions
# to rules 3, 7 and 9 not removed yet are listed, with their reasons, in scripts/layering-pending.txt; an
# entry that no longer occurs fails the check.
# Links (a Ninja build directory): a layer's test executable links only its own layer and those below
# it: `measurement_tests`, `files_tests` and `gui_model_tests` (the model stands on the engine alone), and
# `framework_gui_tests` links nothing of the product.
#
# Usage: check-layering.sh <build dir>   the source rules on this repository, then the link rules
#        check-layering.sh --self-test   the source rules on generated trees: each rule must reject a
#                                        tree that breaks it and accept one that keeps it
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The interpreter itself, found once: a version manager's python3 on PATH is a chain of shell scripts
# that costs a second of processor time at every start, and the self-test starts it two dozen times.
python="$(python3 -c 'import sys; print(sys.executable)' 2>/dev/null || true)"
[ -x "$python" ] || python=python3

# The source rules on the tree at $1; prints each violation and returns 1 when there is one.
check_sources() {
    local tree="$1" failed=0 hits dirs=() dir
    for dir in framework/core loudness/measurement loudness/contour loudness/engine loudness/gui/model; do
        [ -d "$tree/$dir" ] && dirs+=("$tree/$dir")
    done
    if [ ${#dirs[@]} -gt 0 ]; then
        hits=$(grep -rnE '#include <juce_(gui_[a-z]+|opengl|audio_processors|audio_utils|audio_devices)/' \
            "${dirs[@]}" || true)
        if [ -n "$hits" ]; then
            echo "check-layering: a GUI-free layer (or the renderer's model) includes a GUI or plug-in module:" >&2
            echo "$hits" >&2
            failed=1
        fi
    fi
    if [ -d "$tree/loudness/gui/model" ]; then
        hits=$(grep -rnE '#include "(loudness/(processor|files|app|LoudnessTest)/|loudness/gui/[^"]*|framework/(plugin|gui|standalone|PluginTests)/)' \
            "$tree/loudness/gui/model" | grep -vE '#include "loudness/gui/model/' || true)
        if [ -n "$hits" ]; then
            echo "check-layering: the renderer's model includes a layer above the engine:" >&2
            echo "$hits" >&2
            failed=1
        fi
    fi
    local sources=()
    for dir in framework loudness; do
        [ -d "$tree/$dir" ] && sources+=("$tree/$dir")
    done
    if [ ${#sources[@]} -gt 0 ]; then
        hits=$(grep -rnE --include='*.h' --include='*.cpp' \
            '(juce::gl::|using namespace juce::gl\b|(^|[^A-Za-z0-9_:.>])gl[A-Z][A-Za-z0-9]*[[:space:]]*\()' "${sources[@]}" |
            grep -vE "^$tree/((framework/gui/opengl|framework/gui/lookandfeel|loudness/gui/editor|loudness/gui/visualisation)/|(framework|loudness)/gui/([^/]+/)*tests/)" ||
            true)
        if [ -n "$hits" ]; then
            echo "check-layering: juce::gl calls outside framework/gui/{opengl,lookandfeel} and loudness/gui/{editor,visualisation}:" >&2
            echo "$hits" >&2
            failed=1
        fi
    fi
    if [ ${#sources[@]} -gt 0 ]; then
        hits=$(grep -rnE --include='*.h' --include='*.cpp' 'PluginUpdateServiceTestAccess' "${sources[@]}" |
            grep -vE "^$tree/(framework/core/update/PluginUpdateService\.h:|([^:]*/)?tests/)" || true)
        if [ -n "$hits" ]; then
            echo "check-layering: the update client's test seam is used outside the tests:" >&2
            echo "$hits" >&2
            failed=1
        fi
    fi
    # The rules that follow the include graph or parse the sources (3, 7 to 10).
    if ! "$python" "$root/scripts/layering.py" "$tree"; then
        failed=1
    fi
    return "$failed"
}

# Each rule rejects a tree that breaks it (with its own message) and accepts the same tree kept clean.
self_test() {
    local work status=0
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' RETURN
    # name | file | content | the message expected
    local cases=(
        "engine includes the GUI|loudness/engine/Bad.cpp|#include <juce_gui_basics/juce_gui_basics.h>|GUI-free layer"
        "model includes OpenGL|loudness/gui/model/Bad.h|#include <juce_opengl/juce_opengl.h>|GUI-free layer"
        "model includes the processor|loudness/gui/model/Bad.cpp|#include \"loudness/processor/LoudnessAudioProcessor.h\"|above the engine"
        "model includes the editor|loudness/gui/model/Bad.cpp|#include \"loudness/gui/editor/LoudnessAudioProcessorEditor.h\"|above the engine"
        "GUI header includes the engine|loudness/gui/pages/Bad.h|#include \"loudness/engine/Loudness.h\"|engine header"
        "GUI header includes a record|loudness/gui/editor/Bad.h|#include \"loudness/measurement/LoudnessHistory.h\"|engine header"
        "GUI header reaches the engine through the processor|loudness/gui/dialogs/Bad.h|#include \"loudness/processor/Processor.h\"|engine header"
        "page source reaches the engine through the processor|loudness/gui/pages/Bad.cpp|#include \"loudness/processor/Processor.h\"|engine header"
        "widget source includes a measurement header|loudness/gui/widgets/Bad.cpp|#include \"loudness/measurement/LoudnessParams.h\"|engine header"
        "engine mutex taken in a page|loudness/gui/pages/Bad.cpp|void f (Engine& e) { const std::lock_guard lock (e.engineMutex); }|engine mutex"
        "engine mutex type in the surface|loudness/gui/surface/Bad.h|LoudnessEngineMutex* borrowed = nullptr;|engine mutex"
        "model includes juce_graphics|loudness/gui/model/Bad.h|#include <juce_graphics/juce_graphics.h>|juce_graphics"
        "model reaches juce_graphics through an engine header|loudness/gui/model/Bad.cpp|#include \"loudness/engine/Drawn.h\"|juce_graphics"
        "surface includes a page|loudness/gui/surface/Bad.cpp|#include \"loudness/gui/pages/Rows.h\"|in a cycle"
        "page includes the editor|loudness/gui/pages/Bad.cpp|#include \"loudness/gui/editor/Shell.h\"|in a cycle"
        "a second class of a name|loudness/gui/surface/Copy.h|class LoudnessSliderOfOneName : public juce::Slider {};|two classes of one name"
        "a second struct of a name in a source|framework/gui/Other.cpp|struct LoudnessSliderOfOneName final {};|two classes of one name"
        "a listed exception that no longer occurs|scripts/layering-pending.txt|gui-reach loudness/gui/pages/Gone.cpp|no longer occurs"
        "a listed exception of an unknown rule|scripts/layering-pending.txt|class-names LoudnessSliderOfOneName|cannot be read"
        "gl call in a page|loudness/gui/pages/Bad.cpp|void f() { glDrawArrays (0, 0, 3); }|juce::gl calls"
        "juce::gl in the model|loudness/gui/model/Bad.cpp|void f() { juce::gl::glClear (0); }|juce::gl calls"
        "juce::gl namespace in the processor|loudness/processor/Bad.cpp|using namespace juce::gl;|juce::gl calls"
        "update test seam in the product|loudness/gui/pages/Bad.cpp|class PluginUpdateServiceTestAccess {};|test seam"
    )
    local good=(
        "loudness/gui/model/Good.h|#include \"loudness/gui/model/LoudnessRenderFrame.h\""
        "loudness/gui/model/Good.cpp|#include \"loudness/engine/Loudness.h\""
        "loudness/gui/editor/Good.h|#include \"loudness/engine/LoudnessListener.h\""
        "loudness/gui/editor/Good.cpp|#include \"loudness/engine/Loudness.h\""
        "loudness/gui/editor/Draw.cpp|void f() { juce::gl::glClear (0); glDrawArrays (0, 0, 3); }"
        "framework/gui/opengl/Quad.cpp|using namespace juce::gl;"
        "framework/gui/tests/display/ReadBack.cpp|void f() { juce::gl::glReadPixels (0, 0, 1, 1, 0, 0, nullptr); }"
        "loudness/engine/Fine.cpp|float global (float x) { return x; } // a glance, not a call"
        "framework/core/update/PluginUpdateService.h|friend class PluginUpdateServiceTestAccess;"
        "framework/tests/Seam.h|class PluginUpdateServiceTestAccess {};"
        "loudness/engine/Loudness.h|class Loudness;"
        "loudness/engine/Drawn.h|#include <juce_graphics/juce_graphics.h>"
        "loudness/engine/LoudnessListener.h|class LoudnessListener {};"
        "loudness/processor/Processor.h|#include \"loudness/engine/Loudness.h\""
        "loudness/gui/presets/Window.h|class Window;"
        "loudness/gui/presets/Window.cpp|#include \"loudness/processor/Processor.h\""
        "loudness/gui/surface/Surface.h|#include \"loudness/engine/LoudnessListener.h\""
        "loudness/gui/pages/Rows.h|#include \"loudness/gui/surface/Surface.h\""
        "loudness/gui/content/Root.cpp|#include \"loudness/gui/pages/Rows.h\""
        "loudness/gui/editor/Shell.h|class Shell;"
        "loudness/gui/editor/Shell.cpp|#include \"loudness/gui/content/Root.h\""
        "loudness/gui/content/Root.h|class Root;"
        "loudness/gui/pages/Locks.cpp|// the engine mutex is the model's to take"
        "loudness/gui/model/Commands.cpp|void f (Engine& e) { const std::lock_guard lock (e.engineMutex); }"
        "loudness/gui/widgets/Slider.h|class LoudnessSliderOfOneName : public juce::Slider {};"
        "loudness/gui/widgets/Slider.cpp|class LoudnessSliderOfOneName;"
        "loudness/gui/surface/Local.cpp|namespace { struct LoudnessSliderOfOneName {}; }"
        "loudness/gui/pages/Named.h|namespace Pages { class LoudnessSliderOfOneName {}; }"
        "loudness/gui/pages/Nested.h|class Outer { class LoudnessSliderOfOneName {}; };"
        "loudness/gui/pages/Nested.cpp|struct Outer::Inner {};"
        "loudness/gui/widgets/Types.h|enum class LoudnessKind : int { a };"
        "loudness/gui/widgets/tests/Stub.cpp|class LoudnessSliderOfOneName {};"
        "loudness/gui/visualisation/Legacy.cpp|#include \"loudness/engine/Loudness.h\""
        "loudness/gui/visualisation/Legacy.cpp|#include \"loudness/gui/editor/Shell.h\""
        "loudness/gui/editor/Shell.cpp|#include \"loudness/gui/visualisation/Legacy.h\""
        "loudness/gui/visualisation/Legacy.h|class Legacy;"
        "scripts/layering-pending.txt|gui-reach loudness/gui/visualisation/Legacy.cpp # an exception being removed"
        "scripts/layering-pending.txt|folder-order visualisation->editor"
    )
    # One mkdir for the whole tree, no process per file: starting processes is most of what this costs.
    write_tree() {
        local tree="$1" entry file folders=()
        shift
        for entry in "$@"; do
            file="${entry%%|*}"
            folders+=("$tree/${file%/*}")
        done
        mkdir -p "${folders[@]}"
        for entry in "$@"; do
            file="${entry%%|*}"
            printf '%s\n' "${entry#*|}" >>"$tree/$file"
        done
    }
    local clean="$work/clean"
    write_tree "$clean" "${good[@]}"
    if ! check_sources "$clean" 2>"$work/clean.log"; then
        echo "check-layering self-test: a tree that keeps every rule was rejected:" >&2
        cat "$work/clean.log" >&2
        status=1
    fi
    local n=0 entry name rest file content expected tree
    for entry in "${cases[@]}"; do
        n=$((n + 1))
        name="${entry%%|*}"
        rest="${entry#*|}"
        file="${rest%%|*}"
        rest="${rest#*|}"
        content="${rest%|*}"
        expected="${rest##*|}"
        tree="$work/case$n"
        write_tree "$tree" "${good[@]}" "$file|$content"
        if check_sources "$tree" 2>"$work/case$n.log"; then
            echo "check-layering self-test: not rejected: $name" >&2
            status=1
        elif ! grep -q "$expected" "$work/case$n.log"; then
            echo "check-layering self-test: $name rejected without the message \"$expected\":" >&2
            cat "$work/case$n.log" >&2
            status=1
        fi
    done
    if [ "$status" -eq 0 ]; then
        echo "check-layering self-test: every rule rejected its ${#cases[@]} broken trees and accepted the clean one"
    fi
    return "$status"
}

if [ "${1:-}" = "--self-test" ]; then
    self_test
    exit $?
fi
# The framework never includes the product.
product=$(grep -rn '#include "loudness/' "$root/framework" || true)
if [ -n "$product" ]; then
    echo "check-layering: framework/ includes the product:" >&2
    echo "$product" >&2
    exit 1
fi

build="${1:?build directory}"
check_sources "$root" || exit 1
echo "check-layering: the source rules hold (GUI-free layers, the renderer's model, what the GUI reaches, juce::gl, update test seam, engine mutexes, the model's modules, the GUI's folder order, one class per name)"
if [ ! -f "$build/build.ninja" ]; then
    echo "check-layering: $build is not a Ninja build; the link rules are skipped" >&2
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
check_links measurement_tests "libloudness_(contour|engine|processor|files|files_player|gui|gui_model|app)\.a|$above_plugin"
# The finished-file checks run from the command line without the effect.
check_links files_tests "libloudness_(contour|engine|processor|files_player|gui|gui_model|app)\.a|$above_plugin"
# The renderer's model stands on the engine alone.
check_links gui_model_tests "libloudness_(processor|files|files_player|gui|app)\.a|$above_plugin"
# The GUI framework's tests link nothing of the product and nothing above the GUI framework.
check_links framework_gui_tests 'libloudness_[a-z_]+\.a|libframework_(standalone|plugintests)\.a|ZEM Marivane\.vst3|/zem-marivane$'
echo "check-layering: measurement_tests, files_tests, gui_model_tests and framework_gui_tests link only their layers and those below"

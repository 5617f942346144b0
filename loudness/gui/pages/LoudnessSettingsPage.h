#pragma once

/** The settings page (main tab 4): the visualisation on top, then "General" (tempo, dither, the
    velocity-sensitive knobs and the interface and axis scales) and "Latency" (block size and look-ahead
    budget in their units, host delay compensation, Discard and Apply).

    The latency controls are staged by the surface: editing them enables Apply and Discard and writes
    nothing until Apply. The tempo toggle, the gain-change write mode and delay compensation belong to
    the plug-in and are not placed in the standalone application.

    The interface preferences are wired once, when the page is installed: the velocity toggle stores
    "velocitySensitiveKnobs" and re-applies it to every knob; the UI scale box stores "scaleFactor" and
    makes the editor apply its size and scale again; the axis scale box stores "scaleFactorAxis" and
    tells the engine's listeners that settings changed, so the visualisation takes the new label font at
    once. Threads: [message] throughout. */

#include <juce_gui_basics/juce_gui_basics.h>

class LoudnessGuiStandard;

namespace LoudnessSettingsPage
{
/** Widths of the page's fixed items. */
constexpr float unitBoxWidth = 250.0f;
constexpr float settingsButtonWidth = 160.0f;
constexpr float generalMinHeight = 104.0f;
constexpr float latencyMinHeight = 136.5f;

/** True while the process runs as the standalone application (an application factory is present). */
[[nodiscard]] bool isStandalone();

/** The velocity toggle, the UI scale and the axis scale boxes: look, tooltip, handlers. */
void setupPageSettings (LoudnessGuiStandard& surface);
/** Stores the axis scale chosen in the surface's axis box and applies it (what the box's change runs). */
void applyAxisScale (LoudnessGuiStandard& surface);

/** Registers the settings page on main tab 4 and wires the interface preferences. */
void installSettingsPage (LoudnessGuiStandard& surface);
} // namespace LoudnessSettingsPage

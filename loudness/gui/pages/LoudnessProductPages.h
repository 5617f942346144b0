#pragma once

/** The product's own control pages: the product page (main tab 0, "Marivane"), the loudness page (main
    tab 1) and the limiter page (no main tab selected).

    Product page: the top row ("Presets", "Channel mode", "Output type"), then by "marivaneModeV2"
    either the visualisation and "Contour" in a column beside the narrow "Dynamics" column (modes 0 and
    3) or the visualisation beside "Dynamics" above a full-width "Contour" (modes 1 and 2); any other
    mode places no group. "Contour" holds the reference SPL row, the target SPL row (modes 1 and 2) and
    the Marivane range row, and carries the contour buttons on its title line; "Dynamics" holds the
    Marivane gain (modes 0 and 3) and the attack and release knobs.

    Loudness page: the visualisation, "Loudness window" (loudness type with its weighting filter,
    channel link, window duration and integrated reset), "Adaptive window" and "Adaptive SPL".

    Limiter page: the visualisation and "Limiter" (threshold with the limiter mode, ceiling with the
    threshold link, look-ahead).

    Every pass sets control states (enabled, suffix, range) from the parameters without notification,
    so showing a page never writes a parameter. The pages own only the loudness-type combo box; the rest
    are the surface's controls and named components. Threads: [message]; the pure functions [any]. */

#include <juce_gui_basics/juce_gui_basics.h>

class LoudnessGuiStandard;

namespace LoudnessProductPages
{
/** Registers the product, loudness and limiter pages on `surface` and wires their controls. */
void install (LoudnessGuiStandard& surface);

//==============================================================================
// Product page.

/** The output type after a click on the button of `buttonType` (0 "Normal", 1 "Bypass", 2 "Delta"):
    "Bypass" and "Delta" toggle against "Normal". [any] */
[[nodiscard]] int outputTypeAfterClick (int buttonType, int currentType) noexcept;
/** Whether a Marivane mode shows the target SPL (modes 1 and 2) and the gain control (0 and 3). [any] */
[[nodiscard]] bool modeShowsTargetSpl (int mode) noexcept;
[[nodiscard]] bool modeShowsGain (int mode) noexcept;
/** Minimum height of "Contour" for a mode. [any] */
[[nodiscard]] int contourMinHeight (int mode) noexcept;

inline constexpr int dynamicsWidth = 108;
inline constexpr int dynamicsItemWidth = 90;
inline constexpr int dividerHeight = 8;
inline constexpr int presetsBoxWidth = 250;

//==============================================================================
// Loudness page.

/** Whether the loudness-type row carries the weighting-filter box: a LUFS type and no optimisation
    result or run (state below 3). [any] */
[[nodiscard]] bool showsWeightingFilter (int loudnessType, int optimizationState) noexcept;
/** The loudness type after the type box selects `selectedId` (1 to 6: base id - 1; the linking kept;
    other ids keep the current base). [any] */
[[nodiscard]] int loudnessTypeAfterSelection (int selectedId, int currentType) noexcept;
/** The loudness type after a click on the channel link (the base kept, the linking flipped). [any] */
[[nodiscard]] int loudnessTypeAfterLinkClick (int selectedId, int currentType) noexcept;
/** The window-duration float of a base type (105, 106, 104 for 0, 1, 2), else -1. [any] */
[[nodiscard]] int windowDurationFloat (int baseType) noexcept;
/** The window-duration button's id ("momentaryTimer", "rmsTimer") and tooltip of a base type; empty
    for the bases without one. [any] */
[[nodiscard]] const char* windowDurationButtonId (int baseType) noexcept;
[[nodiscard]] const char* windowDurationTooltip (int baseType) noexcept;
/** Minimum height of "Adaptive SPL": three rows of 26 with a look-ahead budget, else two. [any] */
[[nodiscard]] int adaptiveSplMinHeight (int lookaheadBudget) noexcept;
/** Item ids of the loudness-type box in item order (base + 1). */
inline constexpr int loudnessTypeItemOrder[] = { 0, 1, 5, 2, 4, 3 };

/** The popup of a window-duration button: the float's short label and its slider (" ms") as two
    custom items of an asynchronous popup menu at `target`; the two go back to the surface when the
    menu closes. */
void showWindowDurationPopup (LoudnessGuiStandard& surface, int floatIndex, juce::Component* target);

//==============================================================================
// Limiter page.

/** " dBFS" for limiter mode 2 (peak), else " dBTP". [any] */
[[nodiscard]] const char* limiterSuffix (int limiterMode) noexcept;
/** The look-ahead slider's double-click value: 3 ms limited to [start, end]. [any] */
[[nodiscard]] double limiterLookaheadResetValue (double start, double end) noexcept;
inline constexpr double limiterLookaheadResetMs = 3.0;
inline constexpr int limiterModeBoxWidth = 250;
inline constexpr int limiterGroupMinHeight = 117;
} // namespace LoudnessProductPages

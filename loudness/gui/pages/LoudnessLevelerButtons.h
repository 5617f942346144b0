#pragma once

/** Step buttons of the leveler's modes: the contour mode (the weighting filter, "IIRContourTypeV2"),
    the limiter mode ("limiterMode") and the compensation action (learn, lock and reset of
    "compensationGainDeltaDb"). A click steps forward, a right click backward; the direction is taken
    from the press (the button's state change while down) and cleared by the click, so every click uses
    its own press. The look-and-feel draws them by their properties ("levelerContourMode",
    "levelerLimiterMode", "levelerLimiterActive", "levelerCompensationAction",
    "levelerCompensationActionActive").

    No page of this product places them (its pages edit the weighting filter and the limiter mode with
    combo boxes); they belong to the page vocabulary. Threads: [message]; the pure functions [any]. */

#include <juce_gui_basics/juce_gui_basics.h>

class LoudnessGuiStandard;

namespace LoudnessLevelerButtons
{
/** "LUFS", "ECMA-418", "ITU-R 468", "A-Weighting", "C-Weighting" for 0 to 4, else "K-weighting". */
[[nodiscard]] const char* getContourModeText (int contourType) noexcept;
/** The contour type after a click: (c + 1) mod 5 forward, (c + 4) mod 5 backward; a value outside 0 to
    4 gives 0 forward and 4 backward. */
[[nodiscard]] int stepContourMode (int contourType, bool backward) noexcept;
/** "True Peak" for 1, "Peak" for 2, else "OFF". */
[[nodiscard]] const char* getLimiterModeText (int limiterMode) noexcept;
/** Forward OFF, Peak, True Peak, OFF; backward the other way. */
[[nodiscard]] int stepLimiterMode (int limiterMode, bool backward) noexcept;

/** The compensation action's state. */
enum class CompensationState
{
    learning,
    idle,
    stored
};
/** Learning while "compensationLearn" is on; otherwise stored when the delta's magnitude is 0.01 dB or
    more (a delta that is not a number counts as stored), else idle. */
[[nodiscard]] CompensationState getCompensationState (bool learning, float deltaDb) noexcept;
[[nodiscard]] juce::String getCompensationActionText (CompensationState state);
[[nodiscard]] juce::String getCompensationActionTooltip (CompensationState state);
[[nodiscard]] juce::String getCompensationDescription();

/** The row (22 high, flex 1) of the contour-mode button, keyed "LUFS" + "contourMode". */
juce::FlexBox& getRowContourMode (LoudnessGuiStandard& surface);
/** The contour-mode row wrapped into the group "Contour". */
juce::FlexBox& getSectionContour (LoudnessGuiStandard& surface);
/** The row of the limiter-mode button, keyed "OFF" + "limiterMode". */
juce::FlexBox& getRowLimiterMode (LoudnessGuiStandard& surface);
/** The limiter-mode row wrapped into the group "Limiter". */
juce::FlexBox& getSectionLimiter (LoudnessGuiStandard& surface);
/** Text, tooltip, properties and click action of a compensation-action button from the parameters. */
void syncCompensationActionButton (LoudnessGuiStandard& surface, juce::TextButton& button);
/** The click of the compensation-action button (without the re-sync): lock, learn or reset. */
void performCompensationAction (LoudnessGuiStandard& surface);
} // namespace LoudnessLevelerButtons

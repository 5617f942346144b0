/*
 * Steps two mode parameters with one button each and drives a third button through learning,
 * locking and resetting a gain delta. Plain functions turn a value into its caption or its
 * successor; the row builders fetch a button from the surface, dress it from the current parameter
 * and install a click that reads the parameter again and writes the stepped value. The press
 * direction travels from the state-change handler to the click in a property on the button. For
 * compensation, a state derived from the learn flag and the stored delta decides caption, tooltip
 * and click effect alike.
 */
#include "loudness/gui/pages/LoudnessLevelerButtons.h"

#include "framework/core/params/PluginParamIds.h"
#include "framework/core/params/PluginParamTexts.h"
#include "framework/core/params/PluginParams.h"
#include "framework/gui/lookandfeel/PluginStyleFlags.h"
#include "loudness/gui/model/LoudnessEditorCommands.h"
#include "loudness/gui/surface/LoudnessGuiStandard.h"

#include <cmath>

namespace LoudnessLevelerButtonsDetail
{
// Smaller magnitudes count as zero: a delta of 0.004 dB is idle and offers Learn, while 0.5 or
// -0.5 is stored and offers Reset.
constexpr float compensationThresholdDb = 0.01f;

/** The button's "right button pressed" property: set while it is down, read and cleared by the click. */
void installPressDirection (juce::TextButton& button, const juce::Identifier& property)
{
    // The direction is sampled on the way down, because the click fires on release, when the
    // modifiers may no longer report the right button. The button owns this handler, so the
    // captured reference cannot outlive it.
    button.onStateChange = [&button, property] {
        if (button.isDown())
            button.getProperties().set (property, juce::ModifierKeys::currentModifiers.isRightButtonDown());
    };
}

bool takePressDirection (juce::TextButton& button, const juce::Identifier& property)
{
    // With no recorded press the default is false, a forward step. Clearing the property keeps an
    // old right press from reversing a later click.
    const bool right = button.getProperties().getWithDefault (property, false);
    button.getProperties().set (property, false);
    return right;
}

juce::FlexBox& rowWith (LoudnessGuiStandard& surface, juce::TextButton& button)
{
    auto& row = surface.flexBoxPool.next (static_cast<int> (juce::FlexBox::Direction::row));
    button.setVisible (true);
    row.items.add (juce::FlexItem (button).withHeight ((float) LoudnessGuiTab::rowHeight).withFlex (1.0f));
    return row;
}

juce::FlexBox& section (LoudnessGuiStandard& surface, const std::string& group, juce::FlexBox& row)
{
    // The flex item for the row keeps a pointer to it and no copy, so the row has to stay alive
    // until the returned column has been laid out.
    auto& column = surface.flexBoxPool.next (static_cast<int> (juce::FlexBox::Direction::column));
    surface.getGroup (group, "")->setVisible (true);
    surface.buildGroupContent (column, group, juce::FlexItem (row), false);
    return column;
}
} // namespace LoudnessLevelerButtonsDetail

namespace LoudnessLevelerButtons
{
using namespace LoudnessLevelerButtonsDetail;

// A value outside 0 to 4 has a caption of its own that clicking cannot reach again, since
// stepContourMode leads back into 0 to 4.
const char* getContourModeText (int contourType) noexcept
{
    switch (contourType)
    {
        case 0:
            return "LUFS";
        case 1:
            return "ECMA-418";
        case 2:
            return "ITU-R 468";
        case 3:
            return "A-Weighting";
        case 4:
            return "C-Weighting";
        default:
            return "K-weighting";
    }
}

int stepContourMode (int contourType, bool backward) noexcept
{
    // Caught first, because the remainder of a negative number stays negative in C++. Adding 4
    // below steps back without a negative operand: from 0 it gives 4, from 3 it gives 7 % 5 = 2.
    if (contourType < 0 || contourType > 4)
        return backward ? 4 : 0;
    return backward ? (contourType + 4) % 5 : (contourType + 1) % 5;
}

const char* getLimiterModeText (int limiterMode) noexcept
{
    return limiterMode == 1 ? "True Peak" : limiterMode == 2 ? "Peak" : "OFF";
}

int stepLimiterMode (int limiterMode, bool backward) noexcept
{
    // In stored values the forward order is 0, 2, 1, 0. Anything but 1 and 2 is treated as OFF, in
    // step with the caption, so 7 goes to 2 forward and to 1 backward.
    switch (limiterMode)
    {
        case 1:
            return backward ? 2 : 0;
        case 2:
            return backward ? 0 : 1;
        default:
            return backward ? 1 : 2;
    }
}

CompensationState getCompensationState (bool learning, float deltaDb) noexcept
{
    // Learning wins over the delta: with -3 dB already stored, the button still offers Lock while
    // learning is on.
    if (learning)
        return CompensationState::learning;
    // Comparisons with NaN are false, so without its own test such a delta would look idle and
    // could not be reset.
    if (std::isnan (deltaDb) || std::abs (deltaDb) >= compensationThresholdDb)
        return CompensationState::stored;
    return CompensationState::idle;
}

juce::String getCompensationActionText (CompensationState state)
{
    switch (state)
    {
        case CompensationState::learning:
            return "Lock";
        case CompensationState::stored:
            return "Reset";
        case CompensationState::idle:
            break;
    }
    return "Learn";
}

juce::String getCompensationActionTooltip (CompensationState state)
{
    switch (state)
    {
        case CompensationState::learning:
            return "Lock and store the current learned compensation";
        case CompensationState::stored:
            return "Reset stored compensation to 0.00 dB";
        case CompensationState::idle:
            break;
    }
    return "Start learning compensation from the selected output meter";
}

juce::String getCompensationDescription()
{
    return "Compensation gain correction. Applies an additive gain delta on top of the Leveler's normal "
           "rolling gain result. Learn uses the selected compensation mode output meter.";
}

//==============================================================================
juce::FlexBox& getRowContourMode (LoudnessGuiStandard& surface)
{
    auto& params = surface.getParams();
    auto& commands = surface.getCommands();
    auto& button = *surface.getButton ("LUFS", "contourMode");
    const int type = params.getInt (PARAM_INT_IIR_CONTOUR_TYPE_V2);
    button.setButtonText (getContourModeText (type));
    button.setClickingTogglesState (false);
    button.setTooltip (
        juce::String::fromUTF8 (PluginParams::getIntDescription (PARAM_INT_IIR_CONTOUR_TYPE_V2)));
    // Evaluated once for the look and again inside the click, because the optimisation state or
    // the loudness type can change between two layout passes.
    const auto editable = [&params, &commands] {
        return commands.getOptimizationState() < 3 &&
               isLufsLoudnessType (params.getInt (PARAM_INT_LOUDNESS_TYPE_V2));
    };
    button.setEnabled (editable());
    button.getProperties().set (PluginStyleFlags::levelerContourMode, true);
    installPressDirection (button, "levelerContourPopupPress");
    auto* b = &button;
    button.onClick = [&params, b, editable] {
        // Taken before the editable test, so that a refused right click does not leave its
        // direction behind for the next one.
        const bool backward = takePressDirection (*b, "levelerContourPopupPress");
        if (! editable())
            return;
        // Read at click time instead of reusing the value from layout, so two clicks without a
        // layout between them move two steps.
        const int current = params.getInt (PARAM_INT_IIR_CONTOUR_TYPE_V2);
        params.setInt (PARAM_INT_IIR_CONTOUR_TYPE_V2, stepContourMode (current, backward), false, nullptr);
    };
    return rowWith (surface, button);
}

juce::FlexBox& getSectionContour (LoudnessGuiStandard& surface)
{
    return section (surface, "Contour", getRowContourMode (surface));
}

juce::FlexBox& getRowLimiterMode (LoudnessGuiStandard& surface)
{
    auto& params = surface.getParams();
    auto& button = *surface.getButton ("OFF", "limiterMode");
    const int mode = params.getInt (PARAM_INT_LIMITER_MODE);
    button.setButtonText (getLimiterModeText (mode));
    // An unknown mode is marked inactive, which matches its "OFF" caption.
    button.getProperties().set (PluginStyleFlags::levelerLimiterActive, mode == 1 || mode == 2);
    button.setClickingTogglesState (false);
    button.setTooltip (juce::String::fromUTF8 (PluginParams::getIntDescription (PARAM_INT_LIMITER_MODE)));
    button.getProperties().set (PluginStyleFlags::levelerLimiterMode, true);
    installPressDirection (button, "levelerLimiterPopupPress");
    auto* b = &button;
    button.onClick = [&params, b] {
        const bool backward = takePressDirection (*b, "levelerLimiterPopupPress");
        const int current = params.getInt (PARAM_INT_LIMITER_MODE);
        params.setInt (PARAM_INT_LIMITER_MODE, stepLimiterMode (current, backward), false, nullptr);
    };
    return rowWith (surface, button);
}

juce::FlexBox& getSectionLimiter (LoudnessGuiStandard& surface)
{
    return section (surface, "Limiter", getRowLimiterMode (surface));
}

void performCompensationAction (LoudnessGuiStandard& surface)
{
    auto& params = surface.getParams();
    // Idle goes to learning and stored goes to idle. Locking ends in stored, or in idle if the
    // learned delta stayed under the threshold.
    switch (getCompensationState (params.getBool (PARAM_BOOL_COMPENSATION_LEARN),
                                  params.getFloat (PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB)))
    {
        case CompensationState::learning:
            // The learned delta stays.
            params.setBool (PARAM_BOOL_COMPENSATION_LEARN, false, false, nullptr);
            return;
        case CompensationState::idle:
            params.setBool (PARAM_BOOL_COMPENSATION_LEARN, true, false, nullptr);
            return;
        case CompensationState::stored:
            params.setFloat (PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB, false, nullptr, 0.0f);
            return;
    }
}

void syncCompensationActionButton (LoudnessGuiStandard& surface, juce::TextButton& button)
{
    const auto& params = surface.getParams();
    const auto state = getCompensationState (params.getBool (PARAM_BOOL_COMPENSATION_LEARN),
                                             params.getFloat (PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB));
    button.setClickingTogglesState (false);
    button.setButtonText (getCompensationActionText (state));
    button.setTooltip (getCompensationActionTooltip (state));
    button.getProperties().set (PluginStyleFlags::levelerCompensationAction, true);
    button.getProperties().set (PluginStyleFlags::levelerCompensationActionActive,
                                state != CompensationState::idle);
    // The handler may be called after the surface has gone, hence the checked pointers. The action
    // itself only writes parameters, so the click syncs the button afterwards to show the new
    // state.
    juce::Component::SafePointer<LoudnessGuiStandard> safe (&surface);
    juce::Component::SafePointer<juce::TextButton> safeButton (&button);
    button.onClick = [safe, safeButton] {
        if (safe == nullptr || safeButton == nullptr)
            return;
        performCompensationAction (*safe);
        syncCompensationActionButton (*safe, *safeButton);
    };
}
} // namespace LoudnessLevelerButtons

/*
 * Draws and operates two rows of chips that switch the limiters of the six loudness types and
 * select what is being edited. A click runs through hitTest, mouseDown and the base class's
 * clickChip, and a type's switch ends in setTypeEnabled, which writes the engine parameter and
 * announces the change. isChipOn reads the parameters back, so the parameter store is the one
 * source of the on states. The setters repaint only when the base class or the stored frame
 * reports a real change.
 */
#include "loudness/gui/optional/LoudnessLimiterChipComponent.h"

#include "framework/core/params/PluginParamIds.h"
#include "framework/core/params/PluginParamTexts.h"
#include "loudness/engine/Loudness.h"
#include "loudness/gui/optional/LoudnessOptionalSupport.h"

#include <cmath>

// Pins both ends of the id block, since flags are reached by adding the type to the first id: type
// 5 gives 54 + 5 = 59.
static_assert (PARAM_BOOL_ENABLE_MOMENTARY == 54 && PARAM_BOOL_ENABLE_INTEGRATED == 59,
               "the type chips address the enable flags as 54 + type");

namespace limiterchips_detail
{
// Holds type codes in display order, so a chip's place in the row differs from its code: the first
// chip is code 5, whose flag is bool 59.
const std::vector<int> limiterTypeOrder { 5, 1, 0, 2, 4, 3 };
const std::vector<int> limiterRow1Codes { LoudnessLimiterChipComponent::CHIP_GAIN_RESPONSE,
                                          LoudnessLimiterChipComponent::CHIP_COMPENSATION };
const std::vector<int> limiterNoCodes;
} // namespace limiterchips_detail
using namespace limiterchips_detail;

const std::vector<int>& LoudnessLimiterChipComponent::getTypeOrder()
{
    return limiterTypeOrder;
}

LoudnessLimiterChipComponent::LoudnessLimiterChipComponent (LoudnessInterfaceObserver& ownerToUse)
    : owner (ownerToUse)
{
    setInterceptsMouseClicks (true, true);
}

LoudnessLimiterChipComponent::~LoudnessLimiterChipComponent() = default;

void LoudnessLimiterChipComponent::setFrameBounds (juce::Rectangle<float> frame)
{
    if (frame == frameBounds)
        return;
    frameBounds = frame;
    repaint();
}

void LoudnessLimiterChipComponent::setRows (juce::Rectangle<float> row0, juce::Rectangle<float> row1)
{
    if (setRowBounds (row0, row1))
        repaint();
}

void LoudnessLimiterChipComponent::setComponentActive (bool shouldBeActive)
{
    if (setActive (shouldBeActive))
        repaint();
}

void LoudnessLimiterChipComponent::setSelection (int code)
{
    if (setSelectedChip (code))
        repaint();
}

const std::vector<int>& LoudnessLimiterChipComponent::getRowCodes (int row) const noexcept
{
    // Returns references to namespace-level vectors, so they stay valid after the call; an unknown
    // row gets the empty one.
    return row == 0 ? limiterTypeOrder : (row == 1 ? limiterRow1Codes : limiterNoCodes);
}

bool LoudnessLimiterChipComponent::isTypeEnabled (int type) const
{
    const auto* params = owner.interfaces.engineParams;
    if (type < 0 || type > 5 || params == nullptr)
        return false;
    return params->getBool (PARAM_BOOL_ENABLE_MOMENTARY + type);
}

bool LoudnessLimiterChipComponent::setTypeEnabled (int type, bool on)
{
    auto* params = owner.interfaces.engineParams;
    // An unchanged flag counts as no change, which spares the listeners a broadcast.
    if (type < 0 || type > 5 || params == nullptr || isTypeEnabled (type) == on)
        return false;
    params->setBool (PARAM_BOOL_ENABLE_MOMENTARY + type, on, false, nullptr);
    // The parameter is written before the broadcast, so listeners that read it back find the new
    // value.
    if (auto* engine = owner.interfaces.engine)
        engine->broadcastSettingsChanged();
    return true;
}

bool LoudnessLimiterChipComponent::isChipOn (int code) const
{
    if (code >= 0 && code <= 5)
        return isTypeEnabled (code);
    if (code == CHIP_COMPENSATION)
    {
        const auto* params = owner.interfaces.engineParams;
        // Lit while learning runs or once the gain delta reaches 0.01 dB either way: -0.02 lights
        // the chip, 0.005 does not.
        return params != nullptr &&
               (params->getBool (PARAM_BOOL_COMPENSATION_LEARN) ||
                std::abs (params->getFloat (PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB)) >= 0.01f);
    }
    return false;
}

bool LoudnessLimiterChipComponent::setChipOn (int code, bool on)
{
    // Codes 6 and 7 fail the type range test there, so these chips cannot be switched and return
    // false.
    return setTypeEnabled (code, on);
}

juce::String LoudnessLimiterChipComponent::getChipText (int code) const
{
    if (code >= 0 && code <= 5)
        return getLoudnessTypeText (makeLoudnessType (code, false));
    if (code == CHIP_GAIN_RESPONSE)
        return "Gain & Response";
    if (code == CHIP_COMPENSATION)
        return "Compensation";
    return {};
}

bool LoudnessLimiterChipComponent::hitTest (int x, int y)
{
    // The negated comparisons also reject a NaN size, which a test for <= 0 would let through.
    if (! (frameBounds.getWidth() > 0.0f) || ! (frameBounds.getHeight() > 0.0f) || ! isActive())
        return false;
    return isNearRow ({ (float) x, (float) y });
}

void LoudnessLimiterChipComponent::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isRightButtonDown())
        return;
    clickChip (event.position);
}

void LoudnessLimiterChipComponent::paint (juce::Graphics& g)
{
    if (! isActive())
        return;
    const auto output = LoudnessOptional::getThemeColour (owner.interfaces, 3);
    if (! frameBounds.isEmpty())
    {
        g.setColour (output.withAlpha (0.26f));
        g.drawRoundedRectangle (frameBounds, 8.0f, 1.0f);
    }
    paintChipRows (g, LoudnessOptional::getThemeColour (owner.interfaces, 1), output);
}

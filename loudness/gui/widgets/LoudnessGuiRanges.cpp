/*
 * Ties two-thumb sliders to pairs of float parameters through one table of slots, indexed alike
 * for the table and the slider array. User moves travel through the callbacks set by attach into
 * writePair, which stores a pair without ever leaving it out of order. Parameter changes travel
 * the other way and move the thumbs silently, so they don't come back as writes. The stored
 * loudness type decides whether the LUFS or the dBFS pairs follow.
 */
#include "loudness/gui/widgets/LoudnessGuiRanges.h"

#include "framework/core/params/PluginParamIds.h"
#include "framework/core/params/PluginParamTexts.h"
#include "framework/core/params/PluginParams.h"

namespace LoudnessGuiRangesDetail
{
/** Index of the slots in the table. */
enum SlotIndex
{
    // The order must match the rows of getSlots, and setRangeSliderValue compares against it: the
    // first four slots depend on the loudness type, the next two have no slider, and the last
    // three belong to the visualiser.
    SLOT_SOURCE_LUFS = 0,
    SLOT_TARGET_LUFS,
    SLOT_SOURCE_DBFS,
    SLOT_TARGET_DBFS,
    SLOT_SOURCE_PERCENTILE,
    SLOT_DISTRIBUTION,
    SLOT_LOUDNESS,
    SLOT_DELTA,
    SLOT_SAMPLE
};
/** "Use the engine's current loudness type". */
constexpr int currentLoudnessType = 13;
} // namespace LoudnessGuiRangesDetail

using namespace LoudnessGuiRangesDetail;

const std::array<LoudnessGuiRanges::Slot, LoudnessGuiRanges::numSlots>& LoudnessGuiRanges::getSlots() noexcept
{
    static const std::array<Slot, numSlots> slots { {
        { PARAM_FLOAT_SOURCE_MIN_LUFS, PARAM_FLOAT_SOURCE_MAX_LUFS, true, -30.0f, -10.0f, 0, true },
        { PARAM_FLOAT_TARGET_MIN_LUFS, PARAM_FLOAT_TARGET_MAX_LUFS, true, -30.0f, -10.0f, 2, false },
        { PARAM_FLOAT_SOURCE_MIN_DBFS, PARAM_FLOAT_SOURCE_MAX_DBFS, true, -40.0f, -3.0f, 0, true },
        { PARAM_FLOAT_TARGET_MIN_DBFS, PARAM_FLOAT_TARGET_MAX_DBFS, true, -40.0f, -3.0f, 2, false },
        { PARAM_FLOAT_SOURCE_MIN_PERCENTILE, PARAM_FLOAT_SOURCE_MAX_PERCENTILE, false, 0.0f, 0.0f, 0, true },
        { PARAM_FLOAT_DISTRIBUTION_MIN, PARAM_FLOAT_DISTRIBUTION_MAX, false, 0.0f, 0.0f, 0, true },
        { PARAM_FLOAT_LOUDNESS_MIN, PARAM_FLOAT_LOUDNESS_MAX, true, -160.0f, 40.0f, 0, true },
        { PARAM_FLOAT_DELTA_MIN, PARAM_FLOAT_DELTA_MAX, true, -70.0f, 70.0f, 0, true },
        { PARAM_FLOAT_SAMPLE_MIN, PARAM_FLOAT_SAMPLE_MAX, true, -40.0f, -3.0f, 0, true },
    } };
    return slots;
}

bool LoudnessGuiRanges::accepts (const Slot& slot, float min, float max) noexcept
{
    // A strict slot refuses (-20, -20), while a target slot takes it.
    return slot.strict ? min < max : min <= max;
}

int LoudnessGuiRanges::findSlot (int index) noexcept
{
    const auto& slots = getSlots();
    for (int i = 0; i < numSlots; ++i)
        if (slots[(size_t) i].minParameter == index || slots[(size_t) i].maxParameter == index)
            return i;
    return -1;
}

bool LoudnessGuiRanges::usesDbfsPairs (int loudnessType) noexcept
{
    return isPeakLoudnessType (loudnessType);
}

LoudnessGuiRanges::LoudnessGuiRanges (PluginParams& p, juce::Component& parent) : params (p)
{
    const auto& slots = getSlots();
    // Created in the order source LUFS, source dBFS, target LUFS, target dBFS, then the visualiser's.
    for (const int i : { (int) SLOT_SOURCE_LUFS,
                         (int) SLOT_SOURCE_DBFS,
                         (int) SLOT_TARGET_LUFS,
                         (int) SLOT_TARGET_DBFS,
                         (int) SLOT_LOUDNESS,
                         (int) SLOT_DELTA,
                         (int) SLOT_SAMPLE })
    {
        const auto& s = slots[(size_t) i];
        sliders[(size_t) i] =
            std::make_unique<LoudnessRangeSlider> (s.minParameter, s.maxParameter, s.resetMin, s.resetMax);
        parent.addAndMakeVisible (*sliders[(size_t) i], 0);
    }
}

LoudnessGuiRanges::~LoudnessGuiRanges()
{
    // The parent holds only plain pointers to its children, so each slider leaves it before the
    // array frees the sliders.
    for (auto& slider : sliders)
        if (slider != nullptr)
            if (auto* parent = slider->getParentComponent())
                parent->removeChildComponent (slider.get());
}

void LoudnessGuiRanges::updateSliderRanges (
    const std::function<juce::NormalisableRange<float> (int)>& rangeOf)
{
    for (auto& slider : sliders)
    {
        if (slider == nullptr)
            continue;
        // Only the min parameter is asked, so both thumbs share its range.
        const auto r = rangeOf (slider->getMinParameter());
        slider->setRange (r.start, r.end > r.start ? r.end : r.start, r.interval);
    }
}

void LoudnessGuiRanges::attach()
{
    const auto& slots = getSlots();
    for (int i = 0; i < numSlots; ++i)
    {
        auto* slider = sliders[(size_t) i].get();
        if (slider == nullptr)
            continue;
        const auto slot = slots[(size_t) i];
        // The slot is captured by value, and the raw slider pointer stays valid because the
        // callback is a member of that very slider.
        slider->onValueChange = [this, slider, slot] {
            const auto min = (float) slider->getMinValue(), max = (float) slider->getMaxValue();
            if (accepts (slot, min, max))
            {
                writePair (params, slot, min, max);
                return;
            }
            // A pair out of order is never stored: the thumbs go back to the parameters.
            slider->setMinValue (params.getFloat (slot.minParameter), juce::sendNotificationAsync, false);
            // Without nudging, juce::Slider stops a thumb at the other one instead of pushing it
            // along.
            slider->setMaxValue (params.getFloat (slot.maxParameter), juce::sendNotificationAsync, false);
        };
    }
}

bool LoudnessGuiRanges::writesMaxFirst (const Slot& slot, float newMin, float storedMax) noexcept
{
    // Moving up past the stored max: min first would pair the new min with the old, lower max.
    return ! accepts (slot, newMin, storedMax);
}

void LoudnessGuiRanges::writePair (PluginParams& params, const Slot& slot, float min, float max)
{
    // With (-30, -20) stored and (-15, -5) new, -15 is not below -20, so the max goes first and
    // the pair passes through (-30, -5). Going back down, -30 is below -5, so the min goes first
    // and the pair passes through (-30, -5) again.
    if (writesMaxFirst (slot, min, params.getFloat (slot.maxParameter)))
    {
        params.setFloat (slot.maxParameter, false, nullptr, max);
        params.setFloat (slot.minParameter, false, nullptr, min);
        return;
    }
    params.setFloat (slot.minParameter, false, nullptr, min);
    params.setFloat (slot.maxParameter, false, nullptr, max);
}

void LoudnessGuiRanges::updateRangesFromParameters (int loudnessType)
{
    const int current = params.getInt (PARAM_INT_LOUDNESS_TYPE_V2);
    if (loudnessType == currentLoudnessType)
        loudnessType = current;
    const bool dbfs = usesDbfsPairs (loudnessType);
    // Thumbs move only for the group of the stored type. A caller announcing a change of group
    // must therefore have stored the new type already, or the call does nothing.
    if (dbfs != usesDbfsPairs (current))
        return;
    for (const int i : dbfs ? std::array<int, 2> { SLOT_SOURCE_DBFS, SLOT_TARGET_DBFS }
                            : std::array<int, 2> { SLOT_SOURCE_LUFS, SLOT_TARGET_LUFS })
        if (auto* slider = sliders[(size_t) i].get())
        {
            // No notification is sent, so the callback doesn't write the values back. Nudging lets
            // the min pass the old max: from (-30, -20) to (-15, -5), the min first pushes the max
            // to -15, then the max moves on to -5.
            slider->setMinValue (
                params.getFloat (slider->getMinParameter()), juce::dontSendNotification, true);
            slider->setMaxValue (
                params.getFloat (slider->getMaxParameter()), juce::dontSendNotification, true);
        }
}

void LoudnessGuiRanges::setRangeSliderValue (int parameterIndex, float value)
{
    const int slot = findSlot (parameterIndex);
    // Covers indices outside the pairs and slots without a slider, so the dereference below always
    // has an object.
    if (slot < 0 || sliders[(size_t) slot] == nullptr)
        return;
    if (slot <= SLOT_TARGET_DBFS)
    {
        // Only the current loudness type's group follows.
        const bool dbfsSlot = slot == SLOT_SOURCE_DBFS || slot == SLOT_TARGET_DBFS;
        // A dBFS value arriving while a LUFS type is stored is dropped here;
        // updateRangesFromParameters reads it from the parameter once the type changes.
        if (dbfsSlot != usesDbfsPairs (params.getInt (PARAM_INT_LOUDNESS_TYPE_V2)))
            return;
    }
    else if (slot < SLOT_LOUDNESS)
        return;
    auto& slider = *sliders[(size_t) slot];
    if (parameterIndex == slider.getMinParameter())
        slider.setMinValue (value, juce::dontSendNotification, true);
    else
        slider.setMaxValue (value, juce::dontSendNotification, true);
}

void LoudnessGuiRanges::onLoudnessTypeChanged (int index, int value)
{
    if (index == PARAM_INT_LOUDNESS_TYPE_V2)
        updateRangesFromParameters (value);
}

void LoudnessGuiRanges::onRangeAutoChanged (int index, bool value)
{
    if (index != PARAM_BOOL_RANGE_AUTO)
        return;
    for (const int i : { (int) SLOT_LOUDNESS, (int) SLOT_DELTA, (int) SLOT_SAMPLE })
        if (auto* slider = sliders[(size_t) i].get())
            slider->setEnabled (! value);
}

void LoudnessGuiRanges::floatTouched (int index,
                                      const std::function<void (const char*, juce::Component&)>& report) const
{
    const int slot = findSlot (index);
    // Calling an empty std::function would throw, so a missing callback is treated like an unknown
    // index.
    if (slot < 0 || sliders[(size_t) slot] == nullptr || ! report)
        return;
    report (PluginParams::getFloatId (index), *sliders[(size_t) slot]);
}

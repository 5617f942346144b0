/*
 * Stores a parameter's value in its own units and converts to and from the host's 0..1 proportion
 * on each call, using the fixed shape and whatever end is current. Host writes arrive through
 * setValue, while assignment goes through the host notification, which leads back to setValue.
 * Because the proportion is never stored, moving the end needs no rewrite of the value.
 */
#include "framework/plugin/PluginAudioParameterFloat.h"

#include <cmath>

namespace
{
// JUCE's default text of a float parameter: at most seven decimals, as many as the interval needs.
constexpr int maxDecimalPlaces = 7;

int decimalPlacesFor (float interval)
{
    if (interval == 0.0f)
        return maxDecimalPlaces;
    if (std::abs (interval - std::floor (interval)) == 0.0f)
        return 0;
    // Scales the interval to a whole number and strips trailing zeros: 0.25 becomes 2500000, loses
    // five zeros, and leaves 2 places.
    int places = maxDecimalPlaces;
    auto v = std::abs (juce::roundToInt (interval * std::pow (10.0f, (float) places)));
    while (v % 10 == 0 && places > 0)
    {
        --places;
        v /= 10;
    }
    return places;
}
} // namespace

PluginAudioParameterFloat::PluginAudioParameterFloat (
    const juce::ParameterID& parameterId,
    const juce::String& parameterName,
    const PluginHostFloatRange::Shape& shapeToUse,
    float defaultValueToUse,
    const juce::AudioProcessorParameterWithIDAttributes& attributes)
    : juce::RangedAudioParameter (parameterId, parameterName, attributes),
      shape (shapeToUse),
      range (PluginHostFloatRange::toRange (shapeToUse)),
      end (shapeToUse.end),
      value (shapeToUse.snap (defaultValueToUse, shapeToUse.end)),
      defaultValue (shapeToUse.snap (defaultValueToUse, shapeToUse.end)),
      decimalPlaces (decimalPlacesFor (shapeToUse.interval))
{}

void PluginAudioParameterFloat::setRangeEnd (float newEnd) noexcept
{
    // An end equal to the start passes, so the range may shrink to a single value.
    if (! std::isfinite (newEnd) || newEnd < shape.start)
        return;
    range.end = newEnd;
    end.store (newEnd, std::memory_order_release);
}

PluginAudioParameterFloat& PluginAudioParameterFloat::operator= (float newValue)
{
    // The comparison uses the unsnapped argument, so a value that merely snaps to the stored one
    // still notifies the host.
    if (get() != newValue)
        setValueNotifyingHost (toProportion (newValue));
    return *this;
}

float PluginAudioParameterFloat::snapToLegalValue (float v) const noexcept
{
    return shape.snap (v, getRangeEnd());
}

float PluginAudioParameterFloat::toProportion (float v) const noexcept
{
    return shape.toProportion (v, getRangeEnd());
}

float PluginAudioParameterFloat::fromProportion (float proportion) const noexcept
{
    return shape.fromProportion (proportion, getRangeEnd());
}

//==============================================================================
float PluginAudioParameterFloat::getValue() const
{
    return toProportion (get());
}

void PluginAudioParameterFloat::setValue (float newValue)
{
    value.store (fromProportion (newValue), std::memory_order_relaxed);
}

float PluginAudioParameterFloat::getDefaultValue() const
{
    // The default was snapped against the end given at construction, but its proportion follows
    // the current end.
    return toProportion (defaultValue);
}

int PluginAudioParameterFloat::getNumSteps() const
{
    // Continuous for the host, as JUCE's float parameter reports itself.
    return juce::AudioProcessor::getDefaultNumParameterSteps();
}

juce::String PluginAudioParameterFloat::getText (float proportion, int maximumStringLength) const
{
    const juce::String text (fromProportion (proportion), decimalPlaces);
    // A maximum length of zero or less means no limit.
    return maximumStringLength > 0 ? text.substring (0, maximumStringLength) : text;
}

float PluginAudioParameterFloat::getValueForText (const juce::String& text) const
{
    return toProportion (text.getFloatValue());
}

/*
 * Gives an integer parameter optional names for its values, one per integer from the minimum up.
 * The constructor keeps the list only if it covers the range exactly; getText then turns a
 * proportion into a name, and getValueForText searches the same list to turn a name back into a
 * proportion.
 */
#include "framework/plugin/PluginAudioParameterInt.h"

#include <utility>

namespace
{
std::vector<juce::String> namesFittingRange (std::vector<juce::String> names, int minValue, int maxValue)
{
    // Both ends count, so 0..3 needs four names. The order test comes first because a negative
    // difference would wrap to a huge size_t.
    if (maxValue < minValue || names.size() != static_cast<size_t> (maxValue - minValue) + 1)
        return {};
    return names;
}
} // namespace

PluginAudioParameterInt::PluginAudioParameterInt (const juce::ParameterID& parameterId,
                                                  const juce::String& parameterName,
                                                  int minValue,
                                                  int maxValue,
                                                  int defaultValue,
                                                  std::vector<juce::String> namesToUse,
                                                  const juce::AudioParameterIntAttributes& attributes)
    : juce::AudioParameterInt (parameterId, parameterName, minValue, maxValue, defaultValue, attributes),
      names (namesFittingRange (std::move (namesToUse), minValue, maxValue))
{}

juce::String PluginAudioParameterInt::getText (float proportion, int maximumStringLength) const
{
    const int value = juce::roundToInt (convertFrom0to1 (juce::jlimit (0.0f, 1.0f, proportion)));
    // Names are indexed from the range start: in 5..8, value 6 uses slot 1.
    const int slot = value - getRange().getStart();
    const juce::String text = hasNames() && slot >= 0 && static_cast<size_t> (slot) < names.size()
                                  ? names[static_cast<size_t> (slot)]
                                  : juce::String (value);
    return maximumStringLength > 0 ? text.substring (0, maximumStringLength) : text;
}

float PluginAudioParameterInt::getValueForText (const juce::String& text) const
{
    const auto trimmed = text.trim();
    if (! hasNames())
        return convertTo0to1 (static_cast<float> (trimmed.getIntValue()));
    // Case is ignored and the first match wins, so a duplicate name resolves to its lowest value.
    for (size_t slot = 0; slot < names.size(); ++slot)
        if (names[slot].equalsIgnoreCase (trimmed))
            return convertTo0to1 (static_cast<float> (getRange().getStart() + static_cast<int> (slot)));
    // A text that names no value changes nothing.
    return convertTo0to1 (static_cast<float> (get()));
}

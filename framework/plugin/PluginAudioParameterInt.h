#pragma once

/** An int host parameter that a host shows as a list: discrete steps, and the choice names as its
    value texts where the parameter has a choice list.

    JUCE's AudioParameterInt reports itself continuous, so a VST3 host gets no step count and draws a
    slider over bare numbers ("FFT Window Size 6"). This parameter is discrete (the host sees max - min
    steps) and, when it is given one name per value, shows the name ("8192") and reads it back: a text
    that equals a name (ignoring case and surrounding blanks) gives that value, any other text leaves
    the value as it is. Without names it shows and reads whole numbers, as JUCE's parameter does.

    Threads: everything [any] (the names never change after construction).
*/

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

class PluginAudioParameterInt : public juce::AudioParameterInt
{
public:
    /** `names` holds the text of each value from `minValue` on, or is empty for a numeric parameter;
        a list of any other length is not used. [message] */
    PluginAudioParameterInt (const juce::ParameterID& parameterId,
                             const juce::String& parameterName,
                             int minValue,
                             int maxValue,
                             int defaultValue,
                             std::vector<juce::String> names,
                             const juce::AudioParameterIntAttributes& attributes);

    /** True when the values carry names. [any] */
    [[nodiscard]] bool hasNames() const noexcept { return ! names.empty(); }

    //==============================================================================
    // juce::AudioProcessorParameter. [any]
    bool isDiscrete() const override { return true; }
    juce::String getText (float proportion, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;

private:
    const std::vector<juce::String> names;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginAudioParameterInt)
};

#pragma once

// Values the parameter-traits dump (and the GUI framework's value texts) write into JSON.

#include <juce_audio_processors/juce_audio_processors.h>

/** A var a JSON writer can always emit: NaN as the text "nan", infinities as "inf" and "-inf", every
    finite value as a number. [any] */
[[nodiscard]] juce::var toJsonNumber (double value);

/** The name of a parameter category ("genericParameter", "inputGain", "outputGain", "inputMeter",
    "outputMeter", "compressorLimiterGainReductionMeter", "expanderGateGainReductionMeter",
    "analysisMeter", "otherMeter"), "unknown" for any other value. [any] */
[[nodiscard]] juce::String getParameterCategoryName (juce::AudioProcessorParameter::Category category);

/*
 * Maps two kinds of value to a form JSON text can carry, without shared state: doubles, whose
 * non-finite values become strings, and parameter categories, which become their enumerator names.
 */
#include "framework/plugin/PluginJsonValues.h"

#include <cmath>

juce::var toJsonNumber (double value)
{
    if (std::isnan (value))
        return "nan";
    if (std::isinf (value))
        return value > 0.0 ? "inf" : "-inf";
    return value;
}

juce::String getParameterCategoryName (juce::AudioProcessorParameter::Category category)
{
    using P = juce::AudioProcessorParameter;
    switch (category)
    {
        case P::genericParameter:
            return "genericParameter";
        case P::inputGain:
            return "inputGain";
        case P::outputGain:
            return "outputGain";
        case P::inputMeter:
            return "inputMeter";
        case P::outputMeter:
            return "outputMeter";
        case P::compressorLimiterGainReductionMeter:
            return "compressorLimiterGainReductionMeter";
        case P::expanderGateGainReductionMeter:
            return "expanderGateGainReductionMeter";
        case P::analysisMeter:
            return "analysisMeter";
        case P::otherMeter:
            return "otherMeter";
        // Callers may cast a plain integer to the enum, as the traits dump does, so a value
        // outside the list still has to get a name.
        default:
            return "unknown";
    }
}

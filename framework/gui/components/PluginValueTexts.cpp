#include "framework/gui/components/PluginValueTexts.h"

#include <cmath>
#include <cstdio>

juce::String integerValueText (double value)
{
    // Beyond this a double holds no fractional part and the conversion would overflow.
    constexpr double largestWhole = 9.0e18;
    if (! std::isfinite (value))
        return "0";
    return juce::String ((juce::int64) std::trunc (juce::jlimit (-largestWhole, largestWhole, value)));
}

juce::String ratioToOneText (double value)
{
    return juce::String (value, 2) + ":1";
}

namespace
{
/** The first pattern that reads a number, else the second; a text that reads as no number, or as an
    infinite or not-a-number value ("inf", "nan"), gives 0. */
double readWithPatterns (const juce::String& text, const char* first, const char* second)
{
    double value = 0.0;
    const auto* raw = text.toRawUTF8();
    if (std::sscanf (raw, first, &value) != 1 && std::sscanf (raw, second, &value) != 1)
        return 0.0;
    return std::isfinite (value) ? value : 0.0;
}
} // namespace

double parseRatioToOne (const juce::String& text)
{
    return readWithPatterns (text, "%lf:1", "%lf");
}

juce::String oneToRatioText (double value)
{
    return "1:" + juce::String (value, 2);
}

double parseOneToRatio (const juce::String& text)
{
    return readWithPatterns (text, "1:%lf", "%lf");
}

double parseClockTime (const juce::String& text)
{
    int hours = 0, minutes = 0, seconds = 0;
    if (std::sscanf (text.toRawUTF8(), "%02d:%02d:%02d", &hours, &minutes, &seconds) != 3)
        return 0.0;
    return hours * 3600.0 + minutes * 60.0 + seconds;
}

/*
 * Reads numbers and booleans from loosely typed state values, where a number may also arrive as
 * text; readBool falls back on readFiniteNumber, and a false return leaves result untouched.
 */
#include "framework/plugin/PluginStateValues.h"

#include <cmath>
#include <cstdlib>

bool PluginStateValues::readFiniteNumber (const juce::var& value, double& result)
{
    if (value.isBool() || value.isInt() || value.isInt64() || value.isDouble())
    {
        const double number = static_cast<double> (value);
        if (! std::isfinite (number))
            return false;
        result = number;
        return true;
    }

    if (! value.isString())
        return false;

    const auto text = value.toString().trim().toStdString();
    if (text.empty())
        return false;

    char* end = nullptr;
    const double number = std::strtod (text.c_str(), &end);
    // The whole text must be consumed: "12.5" stops at its end and passes, "12abc" stops at the a
    // and fails, as does "inf".
    if (end != text.c_str() + text.size() || ! std::isfinite (number))
        return false;

    result = number;
    return true;
}

bool PluginStateValues::readBool (const juce::var& value, bool& result)
{
    if (value.isString())
    {
        const auto text = value.toString().trim();
        if (text.equalsIgnoreCase ("true") || text.equalsIgnoreCase ("false"))
        {
            result = text.equalsIgnoreCase ("true");
            return true;
        }
    }

    double number = 0.0;
    if (! readFiniteNumber (value, number))
        return false;
    // 0.5 is the threshold, so 0.4 reads as false and "1" as true.
    result = number >= 0.5;
    return true;
}

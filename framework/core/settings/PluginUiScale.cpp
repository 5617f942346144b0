/*
 * Keeps one scale text per process behind a mutex and converts it to factors, settings values and
 * combo item ids. Loading and resetting both store through setScaleText, which parses and
 * normalises first, so the shared text stays a whole per cent from 70 to 150 followed by "%".
 * Readers take a copy under the lock and parse it afterwards. Text that is not a number parses as
 * 0, which falls below the range and so takes the same default path as any out-of-range value.
 */
#include "framework/core/settings/PluginUiScale.h"

#include <cmath>
#include <mutex>

namespace
{
constexpr const char* defaultScaleText = "100%";

struct SharedScale
{
    std::mutex mutex;
    juce::String text { defaultScaleText };
};

SharedScale& sharedScale()
{
    static SharedScale scale;
    return scale;
}

// Load-time initialisation, so the text reads "100%" from the moment the module is loaded.
[[maybe_unused]] const bool scaleInitialised = (sharedScale(), true);

/** True when the text is a plain decimal number (sign, digits, at most one point, exponent). */
bool isDecimalNumber (const juce::String& text)
{
    if (text.isEmpty())
        return false;
    const auto s = text.toStdString();
    size_t consumed = 0;
    try
    {
        (void) std::stod (s, &consumed);
    }
    catch (const std::exception&)
    {
        return false;
    }
    // std::stod stops at the first character it cannot use, so the count must cover the whole
    // text: "12abc" consumes 2 of 5 characters and is refused.
    return consumed == s.size() && s.find_first_of ("xXnN") == std::string::npos; // no hex, inf or nan
}
} // namespace

double PluginUiScale::parseScaleNumber (const juce::String& text)
{
    const auto number = text.upToFirstOccurrenceOf ("%", false, false).trim();
    return isDecimalNumber (number) ? number.getDoubleValue() : 0.0;
}

float PluginUiScale::parseScaleFactor (const juce::String& text)
{
    const double number = parseScaleNumber (text);
    if (number < minimumPercent || number > maximumPercent)
        return 1.0f;
    return static_cast<float> (number / 100.0);
}

float PluginUiScale::getScaleFactor()
{
    return parseScaleFactor (getCurrentScaleText());
}

juce::String PluginUiScale::getCurrentScaleText()
{
    auto& scale = sharedScale();
    const std::lock_guard<std::mutex> lock (scale.mutex);
    return scale.text;
}

void PluginUiScale::setScaleText (const juce::String& text)
{
    // Rounding is needed because the factor is a float: "115%" gives about 1.1499999, and
    // truncating the product would store "114%".
    const auto percent = static_cast<int> (std::lround (parseScaleFactor (text) * 100.0));
    const auto normalised = juce::String (percent) + "%";
    auto& scale = sharedScale();
    const std::lock_guard<std::mutex> lock (scale.mutex);
    scale.text = normalised;
}

void PluginUiScale::resetScaleFactor()
{
    setScaleText (defaultScaleText);
}

void PluginUiScale::loadScaleFactor (juce::PropertySet& properties)
{
    setScaleText (properties.getValue (scaleFactorKey, defaultScaleText));
}

void PluginUiScale::storeScaleFactor (juce::PropertySet& properties)
{
    properties.setValue (scaleFactorKey, getCurrentScaleText());
}

int PluginUiScale::getItemIdForScale (const juce::String& text)
{
    const double number = parseScaleNumber (text);
    if (number < minimumPercent || number > maximumPercent)
        return defaultItemId;

    // "120%" gives d = 50 and id 6; "115%" gives d = 45, which is no multiple of 10, so it takes
    // the default id.
    const auto d = static_cast<int> (std::lround (number / 100.0 * 100.0)) - minimumPercent;
    if (d < 0 || d > maximumPercent - minimumPercent || d % itemStepPercent != 0)
        return defaultItemId;
    return d / itemStepPercent + 1;
}

juce::String PluginUiScale::getScaleTextForItemId (int itemId)
{
    if (itemId >= 1 && itemBasePercent + itemStepPercent * itemId <= maximumPercent)
        return juce::String (itemBasePercent + itemStepPercent * itemId) + "%";
    return defaultScaleText;
}

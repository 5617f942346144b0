#include "framework/core/settings/PluginUiScale.h"

#include <cmath>
#include <mutex>

namespace
{
constexpr int itemStepPercent = 10;
constexpr int itemBasePercent = 60; // id n stands for 60 + 10 n per cent
constexpr int numItems = 9;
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

juce::String PluginUiScale::getScaleText (juce::ComboBox& box)
{
    return getScaleTextForItemId (box.getSelectedId());
}

void PluginUiScale::fillComboBox (juce::ComboBox& box, const juce::String& suffix)
{
    box.clear (juce::dontSendNotification);
    for (int id = 1; id <= numItems; ++id)
        box.addItem (juce::String (itemBasePercent + itemStepPercent * id) + "% " + suffix, id);
}

void PluginUiScale::bindComboBox (juce::ComboBox& box, std::function<void()> onChanged)
{
    box.onChange = [&box, onChanged = std::move (onChanged)] {
        setScaleText (getScaleText (box));
        if (onChanged)
            onChanged();
    };
    box.setSelectedId (getItemIdForScale (getCurrentScaleText()), juce::dontSendNotification);
}

void PluginUiScale::applyToComponent (juce::Component& component, int width, int height, float factor)
{
    static constexpr int nudgePixels = 50;

    const auto position = component.getPosition();
    // A zero, negative or non-finite desktop scale breaks every coordinate transform: apply 1 instead.
    juce::Desktop::getInstance().setGlobalScaleFactor (std::isfinite (factor) && factor > 0.0f ? factor
                                                                                               : 1.0f);

    if (auto* window = component.findParentComponentOfClass<juce::ResizableWindow>())
    {
        const auto previous = window->getBounds();
        window->setBounds (previous.getX() - nudgePixels,
                           previous.getY() - nudgePixels,
                           juce::jmax (0, previous.getWidth() + 2 * nudgePixels),
                           juce::jmax (0, previous.getHeight() + 2 * nudgePixels));
        window->setBounds (previous);
    }

    component.setBounds (position.getX(), position.getY(), width, height);
}

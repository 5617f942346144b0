/*
 * Loads the feed address, trimming it first because a blank left at either end would fail the
 * client's check and select the default.
 */
#include "framework/core/update/PluginUpdateSettings.h"

void PluginUpdateSettings::loadSettings (juce::PropertySet& properties)
{
    const auto stored = properties.getValue (feedAddressKey, PluginUpdateService::defaultBaseAddress).trim();
    feedAddress =
        PluginUpdateService::isAllowedBaseAddress (stored) ? stored : PluginUpdateService::defaultBaseAddress;
}

void PluginUpdateSettings::saveSettings (juce::PropertySet& properties)
{
    juce::ignoreUnused (properties);
}

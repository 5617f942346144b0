#include "framework/gui/components/GuiComponentManager.h"

#include "framework/PluginJuceCompatibility.h"
#include "framework/core/resources/PluginResources.h"

juce::Font GuiComponentManager::createFont (float height)
{
    // The fancy face sits 2 pixels below the requested height, as the regular face does.
    constexpr float heightOffset = -2.0f;
    const auto resource = PluginResources::find ("zemfancy_ttf");
    return PluginJuceCompatibility::makeFont (
        PluginJuceCompatibility::makeTypeface (resource.data, resource.sizeBytes), height + heightOffset);
}

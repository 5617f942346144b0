// The manager's font caches: one map per family from a height key to the font built for it. Fonts
// are requested from the message thread and the editor's OpenGL thread, so every cache access holds
// `fontMutex`.

#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"

#include "framework/PluginJuceCompatibility.h"
#include "framework/core/resources/PluginResources.h"
#include "framework/gui/components/GuiComponentManager.h"

#include <cmath>
#include <limits>

namespace
{
// Regular and fancy text sits 2 pixels below the requested height, icons 2 pixels above it.
constexpr float textHeightOffset = -2.0f;
constexpr float iconHeightOffset = 2.0f;
// Hundredths of a pixel separate the keys: 14.256 and 14.259 both give 1425, so they share the
// font built for whichever was asked for first.
constexpr float keyScale = 100.0f;

// `height` arrives with the family's offset already applied, so a regular font asked for at 16 is
// built here at 14.
juce::Font makeEmbeddedFont (const char* resourceName, float height)
{
    const auto resource = PluginResources::find (resourceName);
    return PluginJuceCompatibility::makeFont (
        PluginJuceCompatibility::makeTypeface (resource.data, resource.sizeBytes), height);
}
} // namespace

int PluginLookAndFeelManager::getFontKey (float height) noexcept
{
    const float scaled = height * keyScale;
    // Infinity and a product too large for a float end here; NaN fails the comparison too and
    // takes the lowest key.
    if (! std::isfinite (scaled))
        return scaled > 0.0f ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
    // Casting an out-of-range float to int is undefined. The int maximum rounds up to 2147483648
    // as a float, so the test must include equality.
    if (scaled >= (float) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (scaled <= (float) std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return (int) std::trunc (scaled);
}

juce::Font PluginLookAndFeelManager::createRegularFont (float height)
{
    return makeEmbeddedFont ("zem_ttf", height + textHeightOffset);
}

juce::Font PluginLookAndFeelManager::createSymbolicFont (float height)
{
    return makeEmbeddedFont ("zemsymbolic_ttf", height + iconHeightOffset);
}

juce::Font PluginLookAndFeelManager::getCachedFont (FontCache& cache, FontFactory factory, float height)
{
    const int key = getFontKey (height);
    // Held while the factory runs, so two threads cannot build the same entry; a factory must
    // therefore never call back into these caches, as the mutex is not recursive.
    const std::scoped_lock lock (fontMutex);
    auto& entry = cache[key];
    if (entry == nullptr)
        entry = std::make_unique<juce::Font> (factory (height));
    // The copy is made before the lock is released.
    return *entry;
}

juce::Font PluginLookAndFeelManager::getRegularFont (float height)
{
    return getCachedFont (regularFonts, &createRegularFont, height);
}

juce::Font PluginLookAndFeelManager::getRenderThreadFont (float height)
{
    const int key = getFontKey (height);
    const std::scoped_lock lock (fontMutex);
    if (renderThreadTypeface == nullptr)
    {
        const auto resource = PluginResources::find ("zem_ttf");
        renderThreadTypeface = PluginJuceCompatibility::makeTypeface (resource.data, resource.sizeBytes);
    }
    // A map apart from `regularFonts`, since an equal key there holds a font on another typeface.
    auto& entry = renderThreadFonts[key];
    if (entry == nullptr)
        entry = std::make_unique<juce::Font> (
            PluginJuceCompatibility::makeFont (renderThreadTypeface, height + textHeightOffset));
    return *entry;
}

juce::Font PluginLookAndFeelManager::getFancyFont (float height)
{
    // The height is passed on as it is; getCachedFont adds no offset, so any must come from the
    // factory.
    return getCachedFont (fancyFonts, &GuiComponentManager::createFont, height);
}

juce::Font PluginLookAndFeelManager::getSymbolicFont (float height)
{
    return getCachedFont (symbolicFonts, &createSymbolicFont, height);
}

std::array<int, 3> PluginLookAndFeelManager::getNumCachedFonts() const
{
    const std::scoped_lock lock (fontMutex);
    // `renderThreadFonts` is not counted.
    return { (int) regularFonts.size(), (int) fancyFonts.size(), (int) symbolicFonts.size() };
}

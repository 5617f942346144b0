#include "framework/core/resources/PluginResources.h"

#include "BinaryData.h"

#include <algorithm>
#include <cstring>

namespace PluginResources
{
Resource find (const char* resourceName) noexcept
{
    Resource resource;
    if (resourceName == nullptr || *resourceName == 0)
        return resource;

    // The table's own lookup selects by hash alone, so a different name with the same hash would
    // yield a resource; names from documents are checked against the table first.
    const auto* begin = BinaryData::namedResourceList;
    const auto* end = begin + BinaryData::namedResourceListSize;
    if (std::none_of (
            begin, end, [resourceName] (const char* name) { return std::strcmp (name, resourceName) == 0; }))
        return resource;

    int sizeBytes = 0;
    resource.data = BinaryData::getNamedResource (resourceName, sizeBytes);
    resource.sizeBytes = resource.data != nullptr ? sizeBytes : 0;
    return resource;
}

juce::String getText (const char* resourceName)
{
    const auto resource = find (resourceName);
    if (! resource.isValid())
        return {};
    return juce::String::fromUTF8 (resource.data, resource.sizeBytes);
}

juce::String getOriginalFilename (const char* resourceName)
{
    if (resourceName == nullptr)
        return {};
    const char* filename = BinaryData::getNamedResourceOriginalFilename (resourceName);
    return filename != nullptr ? juce::String::fromUTF8 (filename) : juce::String();
}

int getNumResources() noexcept
{
    return BinaryData::namedResourceListSize;
}

juce::String getResourceName (int index)
{
    if (index < 0 || index >= BinaryData::namedResourceListSize)
        return {};
    return juce::String::fromUTF8 (BinaryData::namedResourceList[index]);
}

juce::Typeface::Ptr getAudiowideTypeface()
{
    // Created once under the language's thread-safe static initialisation; lives until unload.
    static const juce::Typeface::Ptr typeface = juce::Typeface::createSystemTypefaceFor (
        BinaryData::AudiowideRegular_ttf, static_cast<size_t> (BinaryData::AudiowideRegular_ttfSize));
    return typeface;
}

juce::Font getAudiowideFont (float height)
{
    static const juce::Font font (getAudiowideTypeface());
    return font.withHeight (height);
}
} // namespace PluginResources

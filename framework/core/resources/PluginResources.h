#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

/** Access to the resources embedded in the module (fonts, images, JSON documents, calibration
    signals).

    The table itself is the generated `BinaryData` namespace (header "BinaryData.h", linked through
    framework_core): each resource is a constant byte array followed by one zero byte that its size
    does not count, reachable as `BinaryData::<name>` / `BinaryData::<name>Size` or by name through
    `BinaryData::getNamedResource`. A resource name is the source file name with every "-" removed
    and the "." before the extension made "_" ("zem-fancy.ttf" is "zemfancy_ttf"). These helpers
    wrap that lookup for callers that hold only a name at run time. All of them are pure apart from
    the one-time creation of the title font and may be called from any thread. */
namespace PluginResources
{
/** One embedded resource: its bytes (followed by a zero byte) and its size in bytes. */
struct Resource
{
    const char* data = nullptr;
    int sizeBytes = 0;

    [[nodiscard]] bool isValid() const noexcept { return data != nullptr; }
};

/** The resource with exactly the given resource name (not the source file name); an invalid
    resource (null data, size 0) when the name is empty or not in the table. Unlike
    `BinaryData::getNamedResource`, which selects by hash alone, a different name that happens to
    share a resource's hash finds nothing. [any] */
[[nodiscard]] Resource find (const char* resourceName) noexcept;

/** The resource's bytes decoded as UTF-8 text; empty when there is no such resource. [any] */
[[nodiscard]] juce::String getText (const char* resourceName);

/** The source file name of a resource ("Audiowide-Regular.ttf" for "AudiowideRegular_ttf"), empty
    when there is none. [any] */
[[nodiscard]] juce::String getOriginalFilename (const char* resourceName);

/** The number of embedded resources and the resource name at an index 0 .. count - 1 (empty
    outside). [any] */
[[nodiscard]] int getNumResources() noexcept;
[[nodiscard]] juce::String getResourceName (int index);

/** The embedded Audiowide typeface (resource `AudiowideRegular_ttf`), created on first use and kept
    until the module unloads; used for window titles. [message] */
[[nodiscard]] juce::Typeface::Ptr getAudiowideTypeface();

/** A font of the given height in the embedded Audiowide typeface (JUCE clamps the height to
    0.1 .. 10000). [message] */
[[nodiscard]] juce::Font getAudiowideFont (float height);
} // namespace PluginResources

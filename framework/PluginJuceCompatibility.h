#pragma once

/** The one place where the framework closes gaps between the JUCE it is built with (7.0.5 from
    Debian) and the newer JUCE its code is written against. Each entry names the newer API it stands
    in for; on an upgrade the entry's body becomes the newer call, and callers do not change.

    Include it only where one of the entries is used. */

#include <juce_graphics/juce_graphics.h>

namespace PluginJuceCompatibility
{
/** A font of `typeface` at `height` pixels: `juce::Font (juce::FontOptions (typeface).withHeight (height))`
    in JUCE 8 and later, which 7.0.5 lacks. A null typeface gives the default sans-serif font at that
    height. JUCE limits the height to 0.1 .. 10000. [any] */
inline juce::Font makeFont (const juce::Typeface::Ptr& typeface, float height)
{
#if JUCE_MAJOR_VERSION >= 8
    return typeface != nullptr ? juce::Font (juce::FontOptions (typeface).withHeight (height))
                               : juce::Font (juce::FontOptions().withHeight (height));
#else
    return typeface != nullptr ? juce::Font (typeface).withHeight (height) : juce::Font (height);
#endif
}

/** A typeface from TrueType bytes that stay alive as long as the process (embedded resources):
    `juce::Typeface::createSystemTypefaceFor (data, size)` in every version; a null pointer for no
    data. [any] */
inline juce::Typeface::Ptr makeTypeface (const void* data, int sizeBytes)
{
    if (data == nullptr || sizeBytes <= 0)
        return nullptr;
    return juce::Typeface::createSystemTypefaceFor (data, (size_t) sizeBytes);
}
} // namespace PluginJuceCompatibility

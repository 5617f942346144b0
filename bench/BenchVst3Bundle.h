#pragma once

// The one plug-in a VST3 bundle holds, as the VST3 benchmarks load it.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <optional>

namespace bench
{
/** The description of the single plug-in in `bundle`, or nothing (after saying so on stderr, after
    `program`'s name) when the bundle holds none or several. */
inline std::optional<juce::PluginDescription>
describeBundle (juce::VST3PluginFormat& format, const juce::File& bundle, const char* program)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.size() != 1)
    {
        std::fprintf (stderr, "%s: no plug-in found in %s\n", program, bundle.getFullPathName().toRawUTF8());
        return std::nullopt;
    }
    return *found[0];
}
} // namespace bench

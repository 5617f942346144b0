/*
 * Works out which output channel each file channel feeds, after dropping the scratch buffer and
 * any earlier map, so a missing layout leaves nothing stale behind.
 */
#include "framework/core/media/PluginAudioFileState.h"

void PluginAudioFileState::setChannelLayouts (const std::optional<juce::AudioChannelSet>& fileLayout,
                                              const std::optional<juce::AudioChannelSet>& outputLayout,
                                              double newSampleRate)
{
    inputLayout = fileLayout;
    sampleRate = newSampleRate;
    scratch.setSize (0, 0);
    channelMap.clear();
    channelMapIsIdentity = false;
    if (! fileLayout.has_value() || ! outputLayout.has_value())
        return;

    const auto& in = *fileLayout;
    const auto& out = *outputLayout;
    const auto numFileChannels = in.size();
    if (in == out)
    {
        for (int i = 0; i < numFileChannels; ++i)
            channelMap.push_back (i);
        channelMapIsIdentity = true;
    }
    else if (out == juce::AudioChannelSet::mono() && in == juce::AudioChannelSet::stereo())
    {
        channelMap = { 0, 0 }; // both file channels sum into the one output
    }
    else if (out == juce::AudioChannelSet::stereo() && in == juce::AudioChannelSet::mono())
    {
        // One entry only, because the map is indexed by file channel and a mono file has one.
        channelMap = { channelToAll };
    }
    else
    {
        // Matches by speaker type, not by index: a 5.1 file into stereo gives 0 and 1 for left and
        // right and -1 for the other four.
        for (int i = 0; i < numFileChannels; ++i)
            channelMap.push_back (out.getChannelIndexForType (in.getTypeOfChannel (i))); // -1 when absent
    }
}

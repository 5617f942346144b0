#pragma once

#include "framework/core/PluginStateMachine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

/** Channel layouts, sample rate and the mapping of file channels onto output channels of an audio-file
    player; its state machine runs closed -> loading -> loaded.

    Channel map entries: an output channel index, -1 for a file channel the output has no place for, or -2
    for a mono file channel that goes to every output channel. Used on the message/loading thread. */
class PluginAudioFileState : public StateMachine<AudioFileState>
{
public:
    /** The file channel goes to every output channel. */
    static constexpr int channelToAll = -2;
    /** The file channel has no output channel. */
    static constexpr int channelUnused = -1;

    virtual ~PluginAudioFileState() = default;

    /** Stores the file's layout (or clears it) and the rate, empties the scratch buffer and rebuilds the
        channel map for the output layout; without either layout the map stays empty. [message/worker] */
    void setChannelLayouts (const std::optional<juce::AudioChannelSet>& fileLayout,
                            const std::optional<juce::AudioChannelSet>& outputLayout,
                            double sampleRate);

    juce::AudioBuffer<float> scratch;
    std::vector<int> channelMap;
    bool channelMapIsIdentity = false;
    std::optional<juce::AudioChannelSet> inputLayout;
    double sampleRate = 0.0;
};

#pragma once

// The play head of the VST3 host tests and benchmarks: a transport that plays from sample 0 on at
// 120 BPM, as a host's does, its position moved by the caller's audio thread after each block.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class PlayingHead : public juce::AudioPlayHead
{
public:
    explicit PlayingHead (double sampleRate) : rate (sampleRate) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        const auto position = samples.load();
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (120.0);
        info.setTimeInSamples (position);
        info.setTimeInSeconds ((double) position / rate);
        return info;
    }

    /** The position in samples; the audio thread adds each block's length. [any] */
    std::atomic<juce::int64> samples { 0 };

private:
    const double rate;
};

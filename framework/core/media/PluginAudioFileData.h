#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <optional>

/** A decoded audio file held in memory: the base of the product's audio-file player.

    setSource takes the format from a reader; readAll decodes the whole file block by block, reporting
    progress and honouring cancellation, and leaves the buffer rounded up to whole blocks (the extra room
    is silent; lengthSamples stays the file's length). Used on the loading thread only. */
class PluginAudioFileData
{
public:
    /** Progress in 0 .. 1; return false to cancel. */
    using ProgressCallback = std::function<bool (double progress)>;

    virtual ~PluginAudioFileData() = default;

    /** Takes sample rate, channel count and channel layout from the reader, and the length from `length` or,
        when it is negative, from the reader. False (length -1, so readAll fails) when the length does not
        fit an int. [worker] */
    [[nodiscard]] bool setSource (juce::AudioFormatReader& reader, juce::int64 length = -1);

    /** Reads lengthSamples samples from reader sample `firstReaderSample` on, in blocks of `blockSize`.
        False on bad arguments (block size or channel count not above 0, negative length), a failed read, a
        cancel from `progress` or memory exhaustion; the buffer then holds what was read so far. [worker] */
    [[nodiscard]] bool readAll (juce::AudioFormatReader& reader,
                                int blockSize,
                                juce::int64 firstReaderSample = 0,
                                const ProgressCallback& progress = {});

    juce::AudioBuffer<float> audio;
    int numChannels = 0;
    int lengthSamples = 0;
    double sampleRate = 0.0;
    std::optional<juce::AudioChannelSet> channelLayout;
};

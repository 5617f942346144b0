// Fuzz target: the audio-file reader layer. Opens the input as a WAV or FLAC file from memory and,
// when it opens, reads it the way the file check does (blocks of 4096 frames from the start) and the
// way a player seeks (a block from the middle, then one from the start again).

#include "framework/core/media/PluginAudioFileReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace
{
constexpr int blockFrames = 4096;
// Enough to reach every frame of an input of fuzzer size, few enough to stay fast on a long header.
constexpr juce::int64 maximumFramesRead = 1 << 20;

void readBlocks (PluginAudioFileReader& reader,
                 juce::AudioBuffer<float>& buffer,
                 juce::int64 start,
                 juce::int64 end)
{
    for (auto position = start; position < end; position += blockFrames)
    {
        const auto n = static_cast<int> (std::min<juce::int64> (blockFrames, end - position));
        if (! reader.read (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), position, n))
            return;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    juce::String error;
    const auto reader = PluginAudioFileReader::openMemory (data, size, error);
    if (reader == nullptr)
        return 0;
    if (reader->numChannels < 1 || reader->numChannels > 64 || reader->lengthInSamples <= 0)
        return 0;

    juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels), blockFrames);
    const auto length = reader->lengthInSamples;
    readBlocks (*reader, buffer, 0, std::min (length, maximumFramesRead));
    readBlocks (*reader, buffer, length / 2, std::min (length, length / 2 + blockFrames));
    readBlocks (*reader, buffer, 0, std::min<juce::int64> (length, blockFrames));
    return 0;
}

// Fuzz target: the audio-file reader layer, by content, as the audio-file player opens a file (WAV,
// FLAC, AIFF/AIFF-C, Ogg Vorbis, MP3; the file check's WAV and FLAC road is the same reader). When the
// input opens, it is read the way the file check reads (blocks from the start) and the way a player
// seeks (a block from the middle, then one from the start again).

#include "framework/core/media/PluginAudioFileReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
// Samples held per block over all channels (a wide file reads fewer frames per block).
constexpr int blockSamples = 1 << 18;
// Enough to reach every frame of an input of fuzzer size, few enough to stay fast on a long header.
constexpr juce::int64 maximumFramesRead = 1 << 20;

void readBlocks (PluginAudioFileReader& reader,
                 juce::AudioBuffer<float>& buffer,
                 juce::int64 start,
                 juce::int64 end)
{
    const auto frames = buffer.getNumSamples();
    for (auto position = start; position < end; position += frames)
    {
        const auto n = static_cast<int> (std::min<juce::int64> (frames, end - position));
        if (! reader.read (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), position, n))
            return;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    juce::String error;
    const auto reader = PluginAudioFileReader::openAnyFormatMemory (data, size, error);
    if (reader == nullptr)
    {
        // A refusal always says why.
        if (error.isEmpty())
            std::abort();
        return 0;
    }
    // What an opened reader promises: a stream inside the bounds, and no more audio than it claims.
    if (reader->numChannels < 1 || reader->sampleRate < 1.0 || reader->lengthInSamples < 0 ||
        reader->getAvailableLength() > reader->lengthInSamples)
        std::abort();
    if (reader->lengthInSamples == 0)
        return 0;

    const auto channels = static_cast<int> (reader->numChannels);
    juce::AudioBuffer<float> buffer (channels, std::max (1, blockSamples / channels));
    const auto length = reader->lengthInSamples;
    const auto block = buffer.getNumSamples();
    readBlocks (*reader, buffer, 0, std::min (length, maximumFramesRead));
    readBlocks (*reader, buffer, length / 2, std::min (length, length / 2 + block));
    readBlocks (*reader, buffer, 0, std::min<juce::int64> (length, block));
    return 0;
}

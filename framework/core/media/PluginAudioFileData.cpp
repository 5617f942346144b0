/*
 * Loads a whole audio file into one float buffer. setSource must succeed first, because it fixes
 * the channel count and length that readAll uses to size the buffer. readAll then decodes block by
 * block and, after the last block, extends the buffer with silence to a whole number of blocks.
 */
#include "framework/core/media/PluginAudioFileData.h"

#include <limits>
#include <new>

bool PluginAudioFileData::setSource (juce::AudioFormatReader& reader, juce::int64 length)
{
    sampleRate = reader.sampleRate;
    numChannels = (int) reader.numChannels;
    channelLayout = reader.getChannelLayout();
    const auto wanted = length < 0 ? reader.lengthInSamples : length;
    if (wanted < 0 || wanted > (juce::int64) std::numeric_limits<int>::max())
    {
        lengthSamples = -1;
        return false;
    }
    lengthSamples = (int) wanted;
    return true;
}

bool PluginAudioFileData::readAll (juce::AudioFormatReader& reader,
                                   int blockSize,
                                   juce::int64 firstReaderSample,
                                   const ProgressCallback& progress)
{
    if (blockSize <= 0 || numChannels <= 0 || lengthSamples < 0)
        return false;

    // A header can claim any size; a failed allocation is reported, never thrown to the caller.
    try
    {
        audio.setSize (numChannels, lengthSamples);
        for (int position = 0; position < lengthSamples; position += blockSize)
        {
            // Asked before each block, so the fraction stays below 1: 100,000 samples in blocks of
            // 48,000 report 0, 0.48 and 0.96.
            if (progress && ! progress ((double) position / (double) lengthSamples))
                return false;
            const auto count = std::min (blockSize, lengthSamples - position);
            if (! reader.read (&audio, position, count, firstReaderSample + position, true, true))
                return false;
            if (lengthSamples - position <= blockSize)
                break; // the last block; also keeps position + blockSize from overflowing
        }

        // Whole blocks: consumers process the file in blocks without a short tail.
        const auto rounded =
            lengthSamples == 0 ? 0 : (juce::int64) blockSize * ((lengthSamples - 1) / blockSize + 1);
        // The rounded size can leave the int range even though the length fits: 2,147,483,647
        // samples in blocks of 512 round up to 2,147,483,648.
        if (rounded > (juce::int64) std::numeric_limits<int>::max())
            return false;
        // Keeps the decoded samples and zeroes the added ones.
        audio.setSize (numChannels, (int) rounded, true, true);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    return true;
}

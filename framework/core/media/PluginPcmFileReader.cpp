// Uncompressed frames of the audio-file layer (WAV and AIFF): read in passes of a fixed buffer and
// converted to floats exactly as JUCE's WAV and AIFF readers convert them.

#include "framework/core/media/PluginAudioFileReaderFormats.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// Bytes decoded per pass of readFrames (at least one frame).
constexpr size_t decodeBufferBytes = 65536;

using PluginAudioFileReaderFormats::PcmCoding;

// Each byte offset is computed from the frame number, so no read position is kept between calls
// and frames can be asked for in whatever order suits. The constructor copies the layout into
// constants; readFrames then fills the one buffer once per pass, and convert takes each wanted
// channel out of it. Because the buffer is shared, two reads on the same object must not overlap
// in time.
class PcmFileReader final : public PluginAudioFileReader
{
public:
    // blockAlign must be above 0, because readFrames divides by it. The buffer grows to blockAlign
    // when a single frame is larger than the usual pass.
    PcmFileReader (Format formatToUse,
                   std::unique_ptr<PluginByteSource> sourceToUse,
                   const PluginAudioFileReaderFormats::PcmLayout& pcm)
        : PluginAudioFileReader (formatToUse, std::move (sourceToUse)),
          coding (pcm.coding),
          bigEndian (pcm.bigEndian),
          blockAlign (pcm.blockAlign),
          keepMask (pcm.keepMask),
          dataStart (pcm.dataStart),
          framesInFile (pcm.availableFrames),
          buffer (std::max (decodeBufferBytes, static_cast<size_t> (pcm.blockAlign)))
    {
        numChannels = static_cast<unsigned int> (pcm.numChannels);
        sampleRate = pcm.sampleRate;
        bitsPerSample = static_cast<unsigned int> (pcm.bitsPerSample);
        // The declared length is kept even when the file holds fewer frames; framesInFile carries
        // the limit that reads are held to.
        lengthInSamples = pcm.declaredFrames;
        layout = pcm.layout;
    }

    // With 1000 frames declared and 800 present this gives 800; with 800 declared and 1000 present
    // it gives 800 too.
    juce::int64 getAvailableLength() const noexcept override
    {
        return std::min (lengthInSamples, framesInFile);
    }

    // Works through the request in passes, moving the destination offset, the file position and
    // the remaining count together. When a pass fails, the frames of earlier passes stay
    // converted, and failRead receives the advanced offset and the remaining count, which describe
    // just the unfilled part.
    bool readFrames (int* const* destSamples,
                     int numDestChannels,
                     int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile,
                     int numSamples) override
    {
        // 16-bit stereo has a blockAlign of 4, giving 65536 / 4 = 16384 frames; at 6 bytes per
        // frame it is 10922, with 4 bytes left unused.
        const auto framesPerPass = static_cast<int> (buffer.size() / static_cast<size_t> (blockAlign));
        while (numSamples > 0)
        {
            const auto n = std::min (framesPerPass, numSamples);
            const auto bytes = static_cast<juce::int64> (n) * blockAlign;
            // The frame check comes first, so nothing past framesInFile is decoded even where the
            // file goes on. A pass that crosses that limit fails as a whole, as does a short read.
            if (startSampleInFile + n > framesInFile ||
                source->readAt (dataStart + startSampleInFile * blockAlign,
                                buffer.data(),
                                static_cast<size_t> (bytes)) != bytes)
                return failRead ("The file ends before its audio data does (it is truncated).",
                                 destSamples,
                                 numDestChannels,
                                 startOffsetInDestBuffer,
                                 numSamples);

            // Destination channels beyond the file's own are not written here, and null ones are
            // skipped.
            const auto numToConvert = std::min (numDestChannels, static_cast<int> (numChannels));
            for (int channel = 0; channel < numToConvert; ++channel)
                if (destSamples[channel] != nullptr)
                    convert (channel,
                             reinterpret_cast<float*> (destSamples[channel]) + startOffsetInDestBuffer,
                             n);

            startOffsetInDestBuffer += n;
            startSampleInFile += n;
            numSamples -= n;
        }
        return true;
    }

private:
    // The bytes of one sample as an unsigned number, in the file's byte order.
    std::uint32_t load (const std::uint8_t* p, int numBytes) const noexcept
    {
        // The most significant byte has to enter first, so little-endian data is walked backwards:
        // the bytes 34 12 give 0x1234 there and 0x3412 in the big-endian loop.
        std::uint32_t value = 0;
        if (bigEndian)
            for (int i = 0; i < numBytes; ++i)
                value = value << 8 | p[i];
        else
            for (int i = numBytes - 1; i >= 0; --i)
                value = value << 8 | p[i];
        return value;
    }

    std::uint64_t load64 (const std::uint8_t* p) const noexcept
    {
        // load has already settled the byte order within each half; what remains is which half is
        // the high one, and that is the first in big-endian data.
        const auto first = static_cast<std::uint64_t> (load (p, 4));
        const auto second = static_cast<std::uint64_t> (load (p + 4, 4));
        return bigEndian ? first << 32 | second : second << 32 | first;
    }

    // Converts one channel of n frames from the buffer, as JUCE does: integers left-justified to 32 bits
    // and scaled by 1 / 0x7fffffff, 32-bit floats as they are, 64-bit floats rounded to float.
    void convert (int channel, float* out, int n) const noexcept
    {
        constexpr auto scale = PluginAudioFileReaderFormats::intToFloatScale;
        const auto stride = static_cast<size_t> (blockAlign);
        const auto mask = keepMask;
        // The samples of a frame lie side by side, so a channel starts at channel * numBytes and
        // recurs every blockAlign bytes.
        const auto integer = [&] (int numBytes, std::uint32_t offset) {
            const auto* p = buffer.data() + static_cast<size_t> (channel * numBytes);
            const int shift = 32 - 8 * numBytes;
            for (int i = 0; i < n; ++i, p += stride)
            {
                // The subtraction relies on unsigned wrap-around: an 8-bit 0 less 128 is
                // 0xFFFFFF80, which shifted by 24 is 0x80000000, about -1.0, while 128 becomes 0.
                // The mask applies after the shift, so its bits refer to the left-justified 32-bit
                // value and not to the width in the file.
                const auto left = static_cast<std::uint32_t> ((load (p, numBytes) - offset) << shift);
                out[i] = static_cast<float> (static_cast<std::int32_t> (left & mask)) * scale;
            }
        };
        switch (coding)
        {
            case PcmCoding::Unsigned8:
                integer (1, 128u);
                break;
            case PcmCoding::Signed8:
                integer (1, 0u);
                break;
            case PcmCoding::Signed16:
                integer (2, 0u);
                break;
            case PcmCoding::Signed24:
                integer (3, 0u);
                break;
            case PcmCoding::Signed32:
                integer (4, 0u);
                break;
            case PcmCoding::Float32:
            {
                const auto* p = buffer.data() + static_cast<size_t> (channel * 4);
                for (int i = 0; i < n; ++i, p += stride)
                {
                    // load yields the value in the machine's own order, and memcpy moves the bit
                    // pattern without an aliasing cast. keepMask plays no part for floats.
                    const auto bits = load (p, 4);
                    std::memcpy (out + i, &bits, sizeof (float));
                }
                break;
            }
            case PcmCoding::Float64:
            {
                const auto* p = buffer.data() + static_cast<size_t> (channel * 8);
                for (int i = 0; i < n; ++i, p += stride)
                {
                    const auto bits = load64 (p);
                    double value;
                    std::memcpy (&value, &bits, sizeof (double));
                    out[i] = static_cast<float> (value);
                }
                break;
            }
        }
    }

    const PcmCoding coding;
    const bool bigEndian;
    const int blockAlign;
    const std::uint32_t keepMask;
    const juce::int64 dataStart;
    const juce::int64 framesInFile;
    std::vector<std::uint8_t> buffer;
};
} // namespace

std::unique_ptr<PluginAudioFileReader> PluginAudioFileReaderFormats::makePcmReader (
    PluginAudioFileReader::Format format, std::unique_ptr<PluginByteSource> source, const PcmLayout& pcm)
{
    // Nothing is checked here and no error text is given, so the layout must already be
    // consistent.
    return std::make_unique<PcmFileReader> (format, std::move (source), pcm);
}

juce::String PluginAudioFileReaderFormats::checkStreamBounds (juce::int64 channels, double rate)
{
    if (channels < 1)
        return "The file gives no channels.";
    if (channels > maximumChannels)
        return "The file gives " + juce::String (channels) + " channels; at most " +
               juce::String (maximumChannels) + " are read.";
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (! (rate >= 1.0 && rate <= maximumSampleRate))
        return "The file gives an unusable sample rate.";
    return {};
}

// Reads exactly four bytes and needs no terminator. Bytes outside 0x20 to 0x7E turn into question
// marks to keep error texts readable: 66 6D 74 00 gives 'fmt?'.
juce::String PluginAudioFileReaderFormats::chunkName (const std::uint8_t* id)
{
    juce::String name;
    for (int i = 0; i < 4; ++i)
        name << (id[i] >= 0x20 && id[i] < 0x7F ? juce::String::charToString (static_cast<char> (id[i]))
                                               : "?");
    return "'" + name + "'";
}

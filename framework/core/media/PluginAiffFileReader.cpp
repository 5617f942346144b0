// Strict AIFF and AIFF-C reader of the audio-file layer.
//
// The chunk list is walked once at open, reading only chunk headers: every size is checked against the
// file's size before anything else happens, and only 'COMM' and the head of 'SSND' are read at all.
// Comments, markers, instrument and text chunks (COMT, MARK, INST, NAME, ANNO, ID3 ...) are skipped by
// their checked size and never parsed, so no count inside them costs anything. The frame count of
// 'COMM' must fit the 'SSND' chunk; sample data running past the end of the file is a truncated file
// (opened, and the read that reaches the missing part fails), as for WAV.
//
// Codings: uncompressed big-endian PCM of 1 to 32 bits (AIFF, and AIFF-C "NONE" and "twos"),
// little-endian PCM ("sowt"), and 32- and 64-bit big-endian floats ("fl32", "fl64"); any other
// AIFF-C compression is refused with its name.

#include "framework/core/media/PluginAudioFileReaderFormats.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

namespace
{
using PluginAudioFileReaderFormats::chunkHeaderBytes;
using PluginAudioFileReaderFormats::chunkName;
using PluginAudioFileReaderFormats::maximumNumChunks;
// 'COMM': channels (2), frames (4), sample size (2), rate (10 bytes, 80-bit extended); AIFF-C adds the
// compression type (4).
constexpr std::uint32_t aiffCommBytes = 18;
constexpr std::uint32_t aifcCommBytes = 22;
// 'SSND' starts with the offset of the first frame and a block size (4 bytes each).
constexpr std::uint32_t ssndHeaderBytes = 8;

std::uint16_t be16 (const std::uint8_t* p)
{
    return static_cast<std::uint16_t> (p[0] << 8 | p[1]);
}

std::uint32_t be32 (const std::uint8_t* p)
{
    return static_cast<std::uint32_t> (p[0]) << 24 | static_cast<std::uint32_t> (p[1]) << 16 |
           static_cast<std::uint32_t> (p[2]) << 8 | static_cast<std::uint32_t> (p[3]);
}

/** The 80-bit IEEE 754 extended number of 'COMM' (sign, 15-bit exponent, 64-bit mantissa with its
    integer bit); NaN for the infinities and NaNs it can hold. */
double extendedToDouble (const std::uint8_t* p)
{
    const bool negative = (p[0] & 0x80) != 0;
    const int exponent = (p[0] & 0x7f) << 8 | p[1];
    std::uint64_t mantissa = 0;
    for (int i = 2; i < 10; ++i)
        mantissa = mantissa << 8 | p[i];
    if (exponent == 0x7fff)
        return std::nan ("");
    if (exponent == 0 && mantissa == 0)
        return 0.0;
    const double value = std::ldexp (static_cast<double> (mantissa), exponent - 16383 - 63);
    return negative ? -value : value;
}

using PluginAudioFileReaderFormats::PcmCoding;

// Reads and checks the 'COMM' fields into `out` (every field but the data's place). An error text,
// empty on success.
juce::String parseComm (const std::uint8_t* comm, bool isAifc, PluginAudioFileReaderFormats::PcmLayout& out)
{
    // Counts are read unsigned: a negative one is a huge one, and refused as such.
    const int channels = be16 (comm);
    const auto frames = be32 (comm + 2);
    const int sampleSize = be16 (comm + 6);
    const auto rate = extendedToDouble (comm + 8);
    if (channels < 1)
        return "The 'COMM' chunk gives no channels.";
    if (auto bounds = PluginAudioFileReaderFormats::checkStreamBounds (channels, rate); bounds.isNotEmpty())
        return bounds;

    char compression[5] = "NONE";
    if (isAifc)
        std::memcpy (compression, comm + 18, 4);
    const auto is = [&compression] (const char* name) { return std::memcmp (compression, name, 4) == 0; };

    int containerBytes = 0;
    if (is ("NONE") || is ("twos") || is ("sowt"))
    {
        if (sampleSize < 1 || sampleSize > 32)
            return "Unsupported AIFF sample size (" + juce::String (sampleSize) + " bits).";
        containerBytes = (sampleSize + 7) / 8;
        static constexpr PcmCoding byBytes[] = {
            PcmCoding::Signed8, PcmCoding::Signed16, PcmCoding::Signed24, PcmCoding::Signed32
        };
        out.coding = byBytes[containerBytes - 1];
        out.bigEndian = ! is ("sowt");
        out.keepMask = sampleSize % 8 == 0 ? 0xFFFFFFFFu : ~((1u << (32 - sampleSize)) - 1u);
    }
    else if (is ("fl32") || is ("FL32") || is ("fl64") || is ("FL64"))
    {
        const int bits = is ("fl32") || is ("FL32") ? 32 : 64;
        if (sampleSize != bits)
            return "The 'COMM' chunk gives " + juce::String (sampleSize) + "-bit samples for " +
                   juce::String (bits) + "-bit floats.";
        containerBytes = bits / 8;
        out.coding = bits == 32 ? PcmCoding::Float32 : PcmCoding::Float64;
        out.bigEndian = true;
    }
    else
    {
        juce::String name;
        for (char c : { compression[0], compression[1], compression[2], compression[3] })
            name << (c >= 0x20 && c < 0x7F ? juce::String::charToString (c) : "?");
        return "Unsupported AIFF-C compression '" + name + "'.";
    }

    out.numChannels = channels;
    out.sampleRate = rate;
    out.bitsPerSample = sampleSize;
    out.blockAlign = channels * containerBytes;
    out.declaredFrames = frames;
    if (channels <= PluginAudioFileReaderFormats::maximumLayoutChannels)
        out.layout = juce::AudioChannelSet::canonicalChannelSet (channels);
    return {};
}
} // namespace

std::unique_ptr<PluginAudioFileReader>
PluginAudioFileReaderFormats::openAiff (std::unique_ptr<PluginByteSource>& source, juce::String& error)
{
    const auto fileSize = source->getSize();
    std::uint8_t header[12] = {};
    if (source->readAt (0, header, sizeof (header)) != static_cast<juce::int64> (sizeof (header)) ||
        std::memcmp (header, "FORM", 4) != 0 ||
        (std::memcmp (header + 8, "AIFF", 4) != 0 && std::memcmp (header + 8, "AIFC", 4) != 0))
    {
        error = "Not an AIFF file (no 'AIFF' or 'AIFC' form).";
        return nullptr;
    }
    const bool isAifc = std::memcmp (header + 8, "AIFC", 4) == 0;

    // The walk ends at the form's end when that lies inside the file (anything appended after it is not
    // ours to read), else at the end of the file.
    auto end = fileSize;
    const auto formEnd = static_cast<juce::int64> (be32 (header + 4)) + chunkHeaderBytes;
    if (formEnd >= static_cast<juce::int64> (sizeof (header)) && formEnd < fileSize)
        end = formEnd;

    std::optional<PcmLayout> pcm;
    juce::int64 dataStart = -1, dataBytes = 0, dataAvailable = 0;
    juce::int64 position = sizeof (header);
    for (int numChunks = 0; position + chunkHeaderBytes <= end; ++numChunks)
    {
        if (numChunks == maximumNumChunks)
        {
            error = "The file has too many chunks.";
            return nullptr;
        }
        std::uint8_t chunk[chunkHeaderBytes];
        if (source->readAt (position, chunk, sizeof (chunk)) != chunkHeaderBytes)
        {
            error = "The file could not be read.";
            return nullptr;
        }
        const auto* id = chunk;
        const juce::int64 size = be32 (chunk + 4);
        const auto bodyStart = position + chunkHeaderBytes;
        const bool isSound = std::memcmp (id, "SSND", 4) == 0;

        if (isSound)
        {
            if (dataStart >= 0)
            {
                error = "The file has two 'SSND' chunks.";
                return nullptr;
            }
            std::uint8_t ssnd[ssndHeaderBytes];
            if (size < ssndHeaderBytes || bodyStart + ssndHeaderBytes > end ||
                source->readAt (bodyStart, ssnd, sizeof (ssnd)) != ssndHeaderBytes)
            {
                error = "The 'SSND' chunk is too short.";
                return nullptr;
            }
            const juce::int64 offset = be32 (ssnd);
            if (ssndHeaderBytes + offset > size)
            {
                error = "The 'SSND' chunk's data offset lies past the chunk's end.";
                return nullptr;
            }
            // Sound running past the end of the file is a truncated file: opened, and the read that
            // reaches the missing part fails.
            dataStart = bodyStart + ssndHeaderBytes + offset;
            dataBytes = size - ssndHeaderBytes - offset;
            dataAvailable = std::min (dataBytes, std::max<juce::int64> (0, end - dataStart));
        }
        else if (bodyStart + size > end)
        {
            error = "The " + chunkName (id) + " chunk runs past the end of the file.";
            return nullptr;
        }

        if (std::memcmp (id, "COMM", 4) == 0)
        {
            if (pcm.has_value())
            {
                error = "The file has two 'COMM' chunks.";
                return nullptr;
            }
            const auto needed = isAifc ? aifcCommBytes : aiffCommBytes;
            std::uint8_t comm[aifcCommBytes] = {};
            if (size < needed || source->readAt (bodyStart, comm, needed) != needed)
            {
                error = isAifc ? "The AIFF-C 'COMM' chunk is too short." : "The 'COMM' chunk is too short.";
                return nullptr;
            }
            PcmLayout parsed;
            if (error = parseComm (comm, isAifc, parsed); error.isNotEmpty())
                return nullptr;
            pcm = parsed;
        }

        if (isSound && bodyStart + size >= end)
            break; // nothing can follow sound that reaches the end
        position = bodyStart + size + (size & 1);
    }

    if (! pcm.has_value())
    {
        error = "The file has no 'COMM' chunk.";
        return nullptr;
    }
    if (dataStart < 0 && pcm->declaredFrames > 0)
    {
        error = "The file has no 'SSND' chunk.";
        return nullptr;
    }
    // The header's length is checked against the sound chunk before anything is allocated for it.
    const auto chunkFrames = dataStart < 0 ? 0 : dataBytes / pcm->blockAlign;
    if (pcm->declaredFrames > chunkFrames)
    {
        error = "The 'COMM' chunk gives " + juce::String (pcm->declaredFrames) +
                " frames; the 'SSND' chunk holds " + juce::String (chunkFrames) + ".";
        return nullptr;
    }
    pcm->dataStart = std::max<juce::int64> (dataStart, 0);
    pcm->availableFrames = dataStart < 0 ? 0 : dataAvailable / pcm->blockAlign;
    return makePcmReader (PluginAudioFileReader::Format::AIFF, std::move (source), *pcm);
}

// Strict WAV (RIFF and RF64) reader of the audio-file layer.
//
// The chunk list is walked once at open, reading only chunk headers: every size is checked against the
// file's size before anything else happens, and only `fmt `, `data` and (RF64) `ds64` are read at all.
// Metadata chunks (LIST, bext, smpl, cue, inst ...) are skipped by their checked size and never parsed.

#include "framework/core/media/PluginAudioFileReaderFormats.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
using PluginAudioFileReaderFormats::chunkHeaderBytes;
using PluginAudioFileReaderFormats::chunkName;
using PluginAudioFileReaderFormats::maximumNumChunks;
constexpr int minimumFmtBytes = 16;
constexpr int extensibleFmtBytes = 40;
constexpr std::uint16_t formatPcm = 0x0001;
constexpr std::uint16_t formatFloat = 0x0003;
constexpr std::uint16_t formatExtensible = 0xFFFE;
// Bytes 2 .. 15 of the KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT GUIDs (the first two hold the format tag).
constexpr std::array<std::uint8_t, 14> subFormatGuidTail { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };
// The minimum size of the RF64 `ds64` chunk: RIFF size, data size, sample count (8 bytes each) and
// the table length (4 bytes).
constexpr std::uint32_t minimumDs64Bytes = 28;

std::uint16_t u16 (const std::uint8_t* p)
{
    return static_cast<std::uint16_t> (p[0] | (p[1] << 8));
}

std::uint32_t u32 (const std::uint8_t* p)
{
    return static_cast<std::uint32_t> (p[0]) | (static_cast<std::uint32_t> (p[1]) << 8) |
           (static_cast<std::uint32_t> (p[2]) << 16) | (static_cast<std::uint32_t> (p[3]) << 24);
}

std::uint64_t u64 (const std::uint8_t* p)
{
    return static_cast<std::uint64_t> (u32 (p)) | (static_cast<std::uint64_t> (u32 (p + 4)) << 32);
}

using PluginAudioFileReaderFormats::maximumLayoutChannels;
using PluginAudioFileReaderFormats::PcmCoding;

// The layout of a channel mask, as JUCE's WAV reader derives it: mask bit n is JUCE channel type n + 1;
// when the bits do not match the channel count, one or two channels without a mask are mono or stereo
// and anything else is filled up with discrete channels.
juce::AudioChannelSet layoutFromMask (std::uint32_t mask, int numChannels)
{
    juce::AudioChannelSet set;
    for (int bit = 0; bit < 32; ++bit)
        if ((mask >> bit) & 1u)
            set.addChannel (static_cast<juce::AudioChannelSet::ChannelType> (bit + 1));
    if (set.size() == numChannels)
        return set;
    if (numChannels <= 2 && mask == 0)
        return juce::AudioChannelSet::canonicalChannelSet (numChannels);
    auto discrete = static_cast<int> (juce::AudioChannelSet::discreteChannel0);
    while (set.size() < numChannels)
        set.addChannel (static_cast<juce::AudioChannelSet::ChannelType> (discrete++));
    return set;
}

// The layout JUCE's WAV reader gives a file without a usable channel mask.
juce::AudioChannelSet canonicalWavLayout (int numChannels)
{
    switch (numChannels)
    {
        case 1:
            return juce::AudioChannelSet::mono();
        case 2:
            return juce::AudioChannelSet::stereo();
        case 3:
            return juce::AudioChannelSet::createLCR();
        case 4:
            return juce::AudioChannelSet::quadraphonic();
        case 5:
            return juce::AudioChannelSet::create5point0();
        case 6:
            return juce::AudioChannelSet::create5point1();
        case 7:
            return juce::AudioChannelSet::create7point0SDDS();
        case 8:
            return juce::AudioChannelSet::create7point1SDDS();
        default:
            return juce::AudioChannelSet::discreteChannels (numChannels);
    }
}

struct WavLayout
{
    PcmCoding coding = PcmCoding::Signed16;
    int numChannels = 0;
    std::uint32_t sampleRate = 0;
    int blockAlign = 0;
    int bitsPerSample = 0;                ///< valid bits
    std::uint32_t keepMask = 0xFFFFFFFFu; ///< clears the unused low bits of a left-justified sample
    juce::AudioChannelSet layout;
};

// Reads and cross-checks the `fmt ` chunk. Returns an error text, empty when `out` is filled.
juce::String parseFmt (const std::uint8_t* fmt, std::uint32_t size, WavLayout& out)
{
    if (size < minimumFmtBytes)
        return "The 'fmt ' chunk is too short.";
    auto tag = u16 (fmt);
    const auto channels = u16 (fmt + 2);
    const auto rate = u32 (fmt + 4);
    const auto byteRate = u32 (fmt + 8);
    const auto blockAlign = u16 (fmt + 12);
    const auto containerBits = u16 (fmt + 14);
    int validBits = containerBits;
    std::uint32_t mask = 0;
    bool hasMask = false;

    if (tag == formatExtensible)
    {
        if (size < extensibleFmtBytes || u16 (fmt + 16) < extensibleFmtBytes - 18)
            return "The extensible 'fmt ' chunk is too short.";
        validBits = u16 (fmt + 18);
        mask = u32 (fmt + 20);
        hasMask = true;
        if (std::memcmp (fmt + 26, subFormatGuidTail.data(), subFormatGuidTail.size()) != 0)
            return "Unsupported WAV coding (extensible sub-format).";
        tag = u16 (fmt + 24);
        if (validBits == 0)
            validBits = containerBits;
        if (containerBits % 8 != 0 || validBits > containerBits)
            return "The 'fmt ' chunk's valid bits (" + juce::String (validBits) +
                   ") do not fit its container of " + juce::String (containerBits) + " bits.";
    }

    if (channels == 0)
        return "The 'fmt ' chunk gives no channels.";
    if (rate == 0)
        return "The 'fmt ' chunk gives a sample rate of 0.";
    if (blockAlign == 0 || blockAlign % channels != 0)
        return "The 'fmt ' chunk's block align (" + juce::String (blockAlign) + ") does not hold " +
               juce::String (channels) + " whole samples.";
    const auto containerBytes = blockAlign / channels;

    if (tag == formatPcm)
    {
        if (validBits < 1 || validBits > 32 || containerBits > 32 || containerBytes > 4)
            return "Unsupported PCM sample size (" + juce::String (validBits) + " bits).";
        // The samples' container: whole bytes of the stated bits (12 bits sit in 16, 20 in 24).
        if (containerBytes != (std::max (validBits, static_cast<int> (containerBits)) + 7) / 8)
            return "The 'fmt ' chunk's " + juce::String (validBits) +
                   "-bit samples do not fit its block align of " + juce::String (blockAlign) + " bytes for " +
                   juce::String (channels) + " channel(s).";
        static constexpr PcmCoding byBytes[] = {
            PcmCoding::Unsigned8, PcmCoding::Signed16, PcmCoding::Signed24, PcmCoding::Signed32
        };
        out.coding = byBytes[containerBytes - 1];
        out.keepMask = validBits % 8 == 0 ? 0xFFFFFFFFu : ~((1u << (32 - validBits)) - 1u);
    }
    else if (tag == formatFloat)
    {
        if (containerBits != 32 && containerBits != 64)
            return "Floating-point samples must be 32 or 64 bits, not " + juce::String (containerBits) + ".";
        if (containerBytes * 8 != containerBits || validBits != containerBits)
            return "The 'fmt ' chunk's " + juce::String (containerBits) +
                   "-bit float samples do not fit its block align of " + juce::String (blockAlign) +
                   " bytes.";
        out.coding = containerBits == 32 ? PcmCoding::Float32 : PcmCoding::Float64;
    }
    else
    {
        return "Unsupported WAV coding (format tag 0x" + juce::String::toHexString (static_cast<int> (tag)) +
               ").";
    }

    if (static_cast<std::uint64_t> (byteRate) != static_cast<std::uint64_t> (rate) * blockAlign)
        return "The 'fmt ' chunk's byte rate (" + juce::String (byteRate) +
               ") contradicts its sample rate and block align.";

    out.numChannels = channels;
    out.sampleRate = rate;
    out.blockAlign = blockAlign;
    out.bitsPerSample = validBits;
    // JUCE numbers discrete channels past the range of its channel-type enumeration beyond a few hundred
    // channels; files that wide get no layout rather than invalid channel types.
    if (channels <= maximumLayoutChannels)
        out.layout = hasMask ? layoutFromMask (mask, channels) : canonicalWavLayout (channels);
    return {};
}

} // namespace

std::unique_ptr<PluginAudioFileReader>
PluginAudioFileReaderFormats::openWav (std::unique_ptr<PluginByteSource>& source, juce::String& error)
{
    const auto fileSize = source->getSize();
    std::uint8_t header[12] = {};
    if (source->readAt (0, header, sizeof (header)) != static_cast<juce::int64> (sizeof (header)) ||
        std::memcmp (header + 8, "WAVE", 4) != 0)
    {
        error = "Not a WAV file (no 'WAVE' form).";
        return nullptr;
    }
    const bool isRf64 = std::memcmp (header, "RF64", 4) == 0;

    // The walk ends at the RIFF form's end when that lies inside the file (anything appended after it
    // is not ours to read), else at the end of the file.
    auto end = fileSize;
    if (! isRf64)
    {
        const auto riffEnd = static_cast<juce::int64> (u32 (header + 4)) + chunkHeaderBytes;
        if (riffEnd >= static_cast<juce::int64> (sizeof (header)) && riffEnd < fileSize)
            end = riffEnd;
    }

    std::optional<std::uint64_t> ds64DataBytes;
    std::optional<WavLayout> wav;
    juce::int64 dataStart = -1, dataBytes = 0, dataAvailable = 0;
    juce::int64 position = sizeof (header);
    int numChunks = 0;

    for (; position + chunkHeaderBytes <= end; ++numChunks)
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
        const auto size = u32 (chunk + 4);
        const auto bodyStart = position + chunkHeaderBytes;
        const auto isData = std::memcmp (id, "data", 4) == 0;

        if (isRf64 && numChunks == 0 && std::memcmp (id, "ds64", 4) != 0)
        {
            error = "The RF64 file does not start with a 'ds64' chunk.";
            return nullptr;
        }

        juce::int64 bodyBytes = size;
        if (isData && isRf64 && size == 0xFFFFFFFFu)
        {
            if (! ds64DataBytes.has_value() || *ds64DataBytes > static_cast<std::uint64_t> (INT64_MAX / 2))
            {
                error = "The RF64 'ds64' chunk gives no usable data size.";
                return nullptr;
            }
            bodyBytes = static_cast<juce::int64> (*ds64DataBytes);
        }

        if (isData)
        {
            if (dataStart >= 0)
            {
                error = "The file has two 'data' chunks.";
                return nullptr;
            }
            // Audio running past the end of the file is a truncated file: opened, and the read that
            // reaches the missing part fails.
            dataStart = bodyStart;
            dataBytes = bodyBytes;
            dataAvailable = std::min (bodyBytes, std::max<juce::int64> (0, end - bodyStart));
        }
        else if (bodyStart + bodyBytes > end)
        {
            error = "The " + chunkName (id) + " chunk runs past the end of the file.";
            return nullptr;
        }

        if (std::memcmp (id, "fmt ", 4) == 0)
        {
            if (wav.has_value())
            {
                error = "The file has two 'fmt ' chunks.";
                return nullptr;
            }
            // The fields the parser reads fit in 40 bytes; longer chunks carry nothing we use.
            std::uint8_t fmt[extensibleFmtBytes] = {};
            const auto numToRead =
                static_cast<size_t> (std::min<juce::int64> (bodyBytes, extensibleFmtBytes));
            if (source->readAt (bodyStart, fmt, numToRead) != static_cast<juce::int64> (numToRead))
            {
                error = "The file could not be read.";
                return nullptr;
            }
            WavLayout parsed;
            if (error = parseFmt (fmt, static_cast<std::uint32_t> (bodyBytes), parsed); error.isNotEmpty())
                return nullptr;
            wav = parsed;
        }
        else if (std::memcmp (id, "ds64", 4) == 0 && isRf64 && numChunks == 0)
        {
            std::uint8_t ds64[minimumDs64Bytes] = {};
            if (size < minimumDs64Bytes ||
                source->readAt (bodyStart, ds64, sizeof (ds64)) != minimumDs64Bytes)
            {
                error = "The RF64 'ds64' chunk is too short.";
                return nullptr;
            }
            ds64DataBytes = u64 (ds64 + 8);
        }

        if (isData && bodyStart + bodyBytes >= end)
            break; // nothing can follow audio that reaches the end
        position = bodyStart + bodyBytes + (bodyBytes & 1);
    }

    if (! wav.has_value())
    {
        error = "The file has no 'fmt ' chunk.";
        return nullptr;
    }
    if (dataStart < 0)
    {
        error = "The file has no 'data' chunk.";
        return nullptr;
    }

    PluginAudioFileReaderFormats::PcmLayout pcm;
    pcm.coding = wav->coding;
    pcm.numChannels = wav->numChannels;
    pcm.sampleRate = static_cast<double> (wav->sampleRate);
    pcm.blockAlign = wav->blockAlign;
    pcm.bitsPerSample = wav->bitsPerSample;
    pcm.keepMask = wav->keepMask;
    pcm.layout = wav->layout;
    pcm.dataStart = dataStart;
    pcm.declaredFrames = dataBytes / wav->blockAlign;
    pcm.availableFrames = dataAvailable / wav->blockAlign;
    return PluginAudioFileReaderFormats::makePcmReader (
        PluginAudioFileReader::Format::WAV, std::move (source), pcm);
}

#pragma once

// The format readers behind PluginAudioFileReader; used by it only.

#include "framework/core/media/PluginAudioFileReader.h"

#include <cstdint>

namespace PluginAudioFileReaderFormats
{
/** [any] A WAV (RIFF or RF64) reader, or null with `error` set. `source` is taken only on success. */
std::unique_ptr<PluginAudioFileReader> openWav (std::unique_ptr<PluginByteSource>& source,
                                                juce::String& error);

/** [any] An AIFF or AIFF-C reader, or null with `error` set. `source` is taken only on success. */
std::unique_ptr<PluginAudioFileReader> openAiff (std::unique_ptr<PluginByteSource>& source,
                                                 juce::String& error);

/** [any] A FLAC reader, or null with `error` set. `source` is taken only on success. */
std::unique_ptr<PluginAudioFileReader> openFlac (std::unique_ptr<PluginByteSource>& source,
                                                 juce::String& error);

/** [any] An Ogg Vorbis reader (libvorbisfile), or null with `error` set. `source` is taken only on
    success. */
std::unique_ptr<PluginAudioFileReader> openOggVorbis (std::unique_ptr<PluginByteSource>& source,
                                                      juce::String& error);

/** [any] An MPEG audio (MP3) reader (libmpg123), or null with `error` set. `source` is taken only on
    success. */
std::unique_ptr<PluginAudioFileReader> openMp3 (std::unique_ptr<PluginByteSource>& source,
                                                juce::String& error);

/** Scale of JUCE's integer-to-float conversion, kept so readings match its readers exactly. */
inline constexpr float intToFloatScale = 1.0f / static_cast<float> (0x7fffffff);

/** Bounds every reader applies to a stream before anything is allocated for it: at least one channel and
    at most this many (the widest a 16-bit channel field can state), and a rate of at least 1 Hz and at
    most this (the largest a 32-bit rate field can state). */
inline constexpr int maximumChannels = 65535;
inline constexpr double maximumSampleRate = 4294967295.0;
/** The widest file given a channel layout (as many channels as the loudness meter measures); wider
    files get an empty layout. */
inline constexpr int maximumLayoutChannels = 64;

/** [any] Empty when the channel count and the rate lie inside the bounds above, otherwise the reason. */
juce::String checkStreamBounds (juce::int64 numChannels, double sampleRate);

/** How uncompressed samples are stored. */
enum class PcmCoding
{
    Unsigned8,
    Signed8,
    Signed16,
    Signed24,
    Signed32,
    Float32,
    Float64
};

/** Where a block of interleaved uncompressed frames lies in the file and how to decode it. */
struct PcmLayout
{
    PcmCoding coding = PcmCoding::Signed16;
    bool bigEndian = false;
    int numChannels = 0;
    double sampleRate = 0.0;
    int blockAlign = 0;                   ///< bytes per frame
    int bitsPerSample = 0;                ///< valid bits
    std::uint32_t keepMask = 0xFFFFFFFFu; ///< clears the unused low bits of a left-justified sample
    juce::AudioChannelSet layout;
    juce::int64 dataStart = 0;       ///< byte position of the first frame
    juce::int64 declaredFrames = 0;  ///< the length the header gives
    juce::int64 availableFrames = 0; ///< the whole frames the file holds from dataStart on
};

/** [any] The reader of uncompressed frames described by `pcm` (WAV and AIFF). */
std::unique_ptr<PluginAudioFileReader> makePcmReader (PluginAudioFileReader::Format format,
                                                      std::unique_ptr<PluginByteSource> source,
                                                      const PcmLayout& pcm);

/** Frames a compressed-format reader asks of its decoder per pass. */
inline constexpr int framesPerDecode = 4096;

/** The header of a RIFF or IFF chunk: a four-character id and a 32-bit size. */
inline constexpr int chunkHeaderBytes = 8;
/** The most chunks a WAV or AIFF reader walks: a real file has a handful; a list of millions of empty
    ones would only cost time. */
inline constexpr int maximumNumChunks = 100000;

/** [any] A chunk id for messages: its four characters in quotes, "?" for each unprintable byte. */
juce::String chunkName (const std::uint8_t* id);
} // namespace PluginAudioFileReaderFormats

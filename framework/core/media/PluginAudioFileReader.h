#pragma once

// The one way the product opens an audio file: the file check reads WAV and FLAC files through
// `PluginAudioFileReader::open`; the audio-file player and the export open any format they play
// (WAV, FLAC, AIFF, Ogg Vorbis, MP3) through `PluginAudioFileReader::openAnyFormat`, which judges the
// format by content (never by the file name). No byte of a file reaches a JUCE decoder.
//
// Every file is untrusted input. Only regular files are opened (a pipe, device or folder is refused
// at once, without a blocking open), and every format reads the same checked byte source:
// - WAV and AIFF/AIFF-C chunk structures are parsed by our own strict parsers, every chunk size checked
//   against the file's size before anything is read or allocated, the format fields checked against
//   each other, and the header's length against the audio chunk;
// - FLAC is decoded by libFLAC with every frame checked against the stream information (channels,
//   rate, bit depth, length);
// - Ogg Vorbis is decoded by libvorbisfile, MP3 by libmpg123 (both fuzzed upstream), each behind the
//   same bounds: channels and rate inside maximumChannels and maximumSampleRate
//   (PluginAudioFileReaderFormats.h), and a length no larger than the file's bytes can hold.
// A file whose content contradicts its header is refused at open or, when that shows only while
// decoding, fails the read that reaches it. Samples are delivered as floats exactly as JUCE 7's readers
// deliver them (integers scaled by 1 / 0x7fffffff), and every sample a failed read was asked for is
// cleared.
//
// Threads: a reader is used by one thread at a time; open runs on any thread ([any]).

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstddef>
#include <memory>

/** Random access to the bytes of an opened file (or of memory, for tests and fuzzing). */
class PluginByteSource
{
public:
    virtual ~PluginByteSource() = default;

    /** [any] Size in bytes, fixed when the source was opened. */
    [[nodiscard]] virtual juce::int64 getSize() const noexcept = 0;

    /** [any] Reads up to numBytes from position; returns the count read (0 at or past the end), or -1
        on an I/O error. */
    [[nodiscard]] virtual juce::int64
    readAt (juce::int64 position, void* destination, size_t numBytes) noexcept = 0;
};

/** A strict audio-file reader behind JUCE's reader interface (`usesFloatingPointData` is always
    true: the int buffers of `readSamples` receive floats). */
class PluginAudioFileReader : public juce::AudioFormatReader
{
public:
    /** Formats the layer reads. */
    enum class Format
    {
        WAV = 0,
        FLAC = 1,
        AIFF = 2,
        OGG_VORBIS = 3,
        MP3 = 4
    };

    /** [any] Opens a regular file and recognises its format by content. Returns null with `error` set to
        one sentence naming the problem (e.g. "Not a regular file (a pipe).", "The 'smpl' chunk runs
        past the end of the file.") when the file cannot be read as audio. */
    [[nodiscard]] static std::unique_ptr<PluginAudioFileReader> open (const juce::File& file,
                                                                      juce::String& error);

    /** [any] The checked byte source of a regular file (what open reads), or null with `error` set. */
    [[nodiscard]] static std::unique_ptr<PluginByteSource> openFileSource (const juce::File& file,
                                                                           juce::String& error);

    /** [any] As open, over bytes held in memory (copied). */
    [[nodiscard]] static std::unique_ptr<PluginAudioFileReader>
    openMemory (const void* data, size_t numBytes, juce::String& error);

    /** [any] As open, over any byte source (taken over). */
    [[nodiscard]] static std::unique_ptr<PluginAudioFileReader>
    openSource (std::unique_ptr<PluginByteSource> source, juce::String& error);

    /** [any] Opens a regular file of any format the product plays, judged by content: WAV and FLAC as
        open does, AIFF and AIFF-C, Ogg Vorbis and MP3 (see the file comment). Null with `error` set to
        one sentence naming the problem (e.g. "Not an audio file (WAV, FLAC, AIFF, Ogg Vorbis or MP3).",
        "Unsupported AIFF-C compression 'ulaw'.") when the file cannot be read as audio. */
    [[nodiscard]] static std::unique_ptr<PluginAudioFileReader> openAnyFormat (const juce::File& file,
                                                                               juce::String& error);

    /** [any] As openAnyFormat, over any byte source (taken over). */
    [[nodiscard]] static std::unique_ptr<PluginAudioFileReader>
    openAnyFormatSource (std::unique_ptr<PluginByteSource> source, juce::String& error);

    /** [any] As openAnyFormat, over bytes held in memory (copied). */
    [[nodiscard]] static std::unique_ptr<PluginAudioFileReader>
    openAnyFormatMemory (const void* data, size_t numBytes, juce::String& error);

    /** [reader's thread] Why the last failed read failed (truncated file, corrupt frame, a frame that
        contradicts the stream information ...); empty while every read succeeded. */
    [[nodiscard]] const juce::String& getReadError() const noexcept { return readError; }

    /** [any] The format read. */
    [[nodiscard]] Format getFormat() const noexcept { return format; }

    /** [any] The frames the file really holds from the start, at most lengthInSamples: less for a
        truncated uncompressed file (whose reads fail where its data ends), so a caller can refuse it
        before allocating the length its header gives. Compressed formats give lengthInSamples (their
        length is bounded by the bytes at open; a shorter stream fails the read that reaches its end). */
    [[nodiscard]] virtual juce::int64 getAvailableLength() const noexcept { return lengthInSamples; }

    /** [any] The layout from the WAV channel mask (as JUCE's WAV reader derives it) or the canonical one
        for the channel count; an empty set for a WAV file of more than 64 channels. */
    juce::AudioChannelSet getChannelLayout() override { return layout; }

    /** [reader's thread] Clears what lies past the end, then reads the rest through readFrames. */
    bool readSamples (int* const* destSamples,
                      int numDestChannels,
                      int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile,
                      int numSamples) final;

protected:
    PluginAudioFileReader (Format formatToUse, std::unique_ptr<PluginByteSource> sourceToUse);

    /** Reads numSamples (at least 1) frames that all lie inside the file as floats into the int
        buffers; on failure calls failRead. */
    virtual bool readFrames (int* const* destSamples,
                             int numDestChannels,
                             int startOffsetInDestBuffer,
                             juce::int64 startSampleInFile,
                             int numSamples) = 0;

    /** Records the reason of a failed read and clears what the read was asked for; returns false. */
    bool failRead (const juce::String& reason,
                   int* const* destSamples,
                   int numDestChannels,
                   int startOffsetInDestBuffer,
                   int numSamples) noexcept;

    const Format format;
    std::unique_ptr<PluginByteSource> source;
    juce::AudioChannelSet layout;
    juce::String readError;
};

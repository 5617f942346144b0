#pragma once

// The one way the product opens an audio file: the file check reads WAV and FLAC files through
// `PluginAudioFileReader::open`; the audio-file player and the export open any format they play
// (WAV, FLAC, AIFF, Ogg Vorbis, MP3) through `PluginAudioFileReader::openAnyFormat`, which judges the
// format by content (never by the file name) and gives WAV and FLAC to this reader, AIFF, Ogg Vorbis
// and MP3 to JUCE's readers over the same checked, already opened byte source.
//
// Every file is untrusted input. Only regular files are opened (a pipe, device or folder is refused
// at once, without a blocking open); the WAV chunk structure is parsed by our own strict parser, every
// chunk size checked against the file's size before anything is read or allocated, and the `fmt `
// fields checked against each other; FLAC is decoded by libFLAC with every frame checked against the
// stream information (channels, rate, bit depth, length). A file whose content contradicts its header
// is refused at open or, when that shows only while decoding, fails the read that reaches it. Samples
// are delivered as floats exactly as JUCE 7's WAV and FLAC readers deliver them (integers scaled by
// 1 / 0x7fffffff), and every sample a failed read was asked for is cleared.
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

/** A strict WAV or FLAC reader behind JUCE's reader interface (`usesFloatingPointData` is always
    true: the int buffers of `readSamples` receive floats). */
class PluginAudioFileReader : public juce::AudioFormatReader
{
public:
    /** Formats the layer reads. */
    enum class Format
    {
        WAV = 0,
        FLAC = 1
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
        open does; AIFF, Ogg Vorbis and MP3 (MP3 when the build has JUCE's MP3 reader) through JUCE's
        readers, which read through the same byte source (so a pipe or device is never opened either).
        Null with `error` set (e.g. "Not an audio file (WAV, FLAC, AIFF, Ogg Vorbis or MP3).") when the
        file cannot be read as audio. */
    [[nodiscard]] static std::unique_ptr<juce::AudioFormatReader> openAnyFormat (const juce::File& file,
                                                                                 juce::String& error);

    /** [any] As openAnyFormat, over any byte source (taken over). */
    [[nodiscard]] static std::unique_ptr<juce::AudioFormatReader>
    openAnyFormatSource (std::unique_ptr<PluginByteSource> source, juce::String& error);

    /** [reader's thread] Why the last failed read failed (truncated file, corrupt frame, a frame that
        contradicts the stream information ...); empty while every read succeeded. */
    [[nodiscard]] const juce::String& getReadError() const noexcept { return readError; }

    /** [any] WAV or FLAC. */
    [[nodiscard]] Format getFormat() const noexcept { return format; }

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

/*
 * Opens audio files and memory blocks as JUCE readers. A byte source, backed by a file descriptor
 * or by an owned copy of the block, offers its size and reads at any position; sniffFormat looks
 * at the first bytes and the source goes to the opener for that format. open and openMemory accept
 * WAV and FLAC only, while the openAnyFormat functions add AIFF, Ogg Vorbis and MP3 and pass WAV
 * and FLAC on to openSource. A refused input gives null and a text in error. On an opened reader,
 * readSamples handles the part past the end and leaves the rest to readFrames.
 */
#include "framework/core/media/PluginAudioFileReader.h"

#include "framework/core/media/PluginAudioFileReaderFormats.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A regular file opened without blocking (a FIFO swapped in after the type check still opens at once)
// and read with pread, so the size and every position are those of the file that was checked.
class FileByteSource final : public PluginByteSource
{
public:
    // Takes ownership of the descriptor, which the destructor closes. The size is fixed here and
    // does not follow later changes to the file.
    explicit FileByteSource (int descriptor, juce::int64 sizeBytes) : fd (descriptor), size (sizeBytes) {}
    ~FileByteSource() override { ::close (fd); }
    // Not copyable: two copies would both close the same descriptor.
    FileByteSource (const FileByteSource&) = delete;
    FileByteSource& operator= (const FileByteSource&) = delete;

    juce::int64 getSize() const noexcept override { return size; }

    // Returns the bytes read: fewer than asked only when the file ends first, and -1 for a
    // negative position or a read error, even if part of the range had already arrived.
    juce::int64 readAt (juce::int64 position, void* destination, size_t numBytes) noexcept override
    {
        if (position < 0)
            return -1;
        size_t done = 0;
        while (done < numBytes)
        {
            // pread may deliver less than asked, so each pass continues behind what has arrived.
            // It takes its own offset and leaves the descriptor's alone, so reads do not depend on
            // their order.
            const auto n = ::pread (fd,
                                    static_cast<char*> (destination) + done,
                                    numBytes - done,
                                    static_cast<off_t> (position + static_cast<juce::int64> (done)));
            // A signal interrupted the call before it read anything; the same range is tried
            // again.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return -1;
            // End of file. Without this exit a file that has shrunk since it was opened would keep
            // the loop running forever.
            if (n == 0)
                break;
            done += static_cast<size_t> (n);
        }
        return static_cast<juce::int64> (done);
    }

private:
    const int fd;
    const juce::int64 size;
};

// Holds its own copy of the block, so the caller may free the data once the source is made.
class MemoryByteSource final : public PluginByteSource
{
public:
    MemoryByteSource (const void* data, size_t numBytes)
        : bytes (static_cast<const char*> (data), static_cast<const char*> (data) + numBytes)
    {}

    juce::int64 getSize() const noexcept override { return static_cast<juce::int64> (bytes.size()); }

    juce::int64 readAt (juce::int64 position, void* destination, size_t numBytes) noexcept override
    {
        if (position < 0)
            return -1;
        // Must come before the subtraction below, which would wrap around to a huge count for a
        // position past the end.
        if (position >= getSize())
            return 0;
        // With 100 bytes held, a request for 12 at position 96 returns 4.
        const auto n = std::min (numBytes, bytes.size() - static_cast<size_t> (position));
        std::memcpy (destination, bytes.data() + position, n);
        return static_cast<juce::int64> (n);
    }

private:
    std::vector<char> bytes;
};

// What sniffFormat found; unknown also covers input that is too short or could not be read.
enum class SniffedFormat
{
    unknown,
    wav,
    flac,
    aiff,
    ogg,
    mp3
};

/** The format by the file's first bytes: RIFF/RF64, fLaC, FORM...AIFF/AIFC, OggS, an MPEG audio frame
    sync; an ID3v2 tag is skipped and what follows it decides (FLAC or MP3). */
SniffedFormat sniffFormat (PluginByteSource& source)
{
    unsigned char head[12] = {};
    const auto n = source.readAt (0, head, sizeof (head));
    if (n < 4)
        return SniffedFormat::unknown;
    if (std::memcmp (head, "RIFF", 4) == 0 || std::memcmp (head, "RF64", 4) == 0)
        return SniffedFormat::wav;
    if (std::memcmp (head, "fLaC", 4) == 0)
        return SniffedFormat::flac;
    if (std::memcmp (head, "OggS", 4) == 0)
        return SniffedFormat::ogg;
    // The form type sits in bytes 8 to 11, so all 12 bytes must have been read; a FORM file of
    // another type is not taken for AIFF.
    if (n >= 12 && std::memcmp (head, "FORM", 4) == 0 &&
        (std::memcmp (head + 8, "AIFF", 4) == 0 || std::memcmp (head + 8, "AIFC", 4) == 0))
        return SniffedFormat::aiff;
    juce::int64 offset = 0;
    if (n >= 10 && std::memcmp (head, "ID3", 3) == 0)
    {
        // The tag size is four 7-bit bytes after a 10-byte header (plus a 10-byte footer when flagged).
        const auto size = (juce::int64 (head[6] & 0x7f) << 21) | (juce::int64 (head[7] & 0x7f) << 14) |
                          (juce::int64 (head[8] & 0x7f) << 7) | juce::int64 (head[9] & 0x7f);
        // Size bytes 00 00 02 01 mean 2 x 128 + 1 = 257, so the audio is looked for at 267, or at
        // 277 when the footer flag is set.
        offset = 10 + size + ((head[5] & 0x10) != 0 ? 10 : 0);
        unsigned char next[4] = {};
        // A tag size pointing past the end of the data ends here, as fewer than four bytes come
        // back.
        if (source.readAt (offset, next, sizeof (next)) < 4)
            return SniffedFormat::unknown;
        if (std::memcmp (next, "fLaC", 4) == 0)
            return SniffedFormat::flac;
        // Puts the bytes after the tag where the frame test below looks, so tagged and untagged
        // MP3 files share one test.
        std::memcpy (head, next, sizeof (next));
    }
    // An MPEG audio frame header: 11 sync bits, a layer that is not "reserved".
    if (head[0] == 0xff && (head[1] & 0xe0) == 0xe0 && (head[1] & 0x06) != 0)
        return SniffedFormat::mp3;
    // AAC in ADTS framing, starting FF F1, ends up here: its sync bits match, but its layer bits
    // (F1 & 06) are 0.
    return SniffedFormat::unknown;
}

// The name handed to the JUCE base class as the reader's format name.
const char* nameOfFormat (PluginAudioFileReader::Format format)
{
    switch (format)
    {
        case PluginAudioFileReader::Format::WAV:
            return "WAV file";
        case PluginAudioFileReader::Format::FLAC:
            return "FLAC file";
        case PluginAudioFileReader::Format::AIFF:
            return "AIFF file";
        case PluginAudioFileReader::Format::OGG_VORBIS:
            return "Ogg Vorbis file";
        case PluginAudioFileReader::Format::MP3:
            return "MP3 file";
    }
    // Reached only by a value outside the cases above.
    return "audio file";
}

// Words the file type for the brackets in openFileSource's "Not a regular file (...)" message.
const char* describeType (mode_t mode)
{
    if (S_ISDIR (mode))
        return "a folder";
    if (S_ISFIFO (mode))
        return "a pipe";
    if (S_ISCHR (mode) || S_ISBLK (mode))
        return "a device";
    if (S_ISSOCK (mode))
        return "a socket";
    return "not a plain file";
}
} // namespace

// The base class gets a null stream because the bytes come from source, which the reader owns from
// here on.
PluginAudioFileReader::PluginAudioFileReader (Format formatToUse,
                                              std::unique_ptr<PluginByteSource> sourceToUse)
    : juce::AudioFormatReader (nullptr, nameOfFormat (formatToUse)),
      format (formatToUse),
      source (std::move (sourceToUse))
{
    // Tells JUCE that the int pointers passed to readSamples really point to floats, so readFrames
    // has to store floats there.
    usesFloatingPointData = true;
}

bool PluginAudioFileReader::readSamples (int* const* destSamples,
                                         int numDestChannels,
                                         int startOffsetInDestBuffer,
                                         juce::int64 startSampleInFile,
                                         int numSamples)
{
    // Takes numSamples by reference and cuts it to what the file still holds. With a length of
    // 1000, a request for 100 samples at 950 leaves 50 to read and the other 50 silent.
    clearSamplesBeyondAvailableLength (destSamples,
                                       numDestChannels,
                                       startOffsetInDestBuffer,
                                       startSampleInFile,
                                       numSamples,
                                       lengthInSamples);
    // A request wholly past the end leaves nothing to read and counts as success, since its output
    // is already silent.
    return numSamples <= 0 ||
           readFrames (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
}

// Records the reason and silences the requested range, so the caller does not play stale or
// half-decoded samples. It returns false so that a failing read can return its result directly.
bool PluginAudioFileReader::failRead (const juce::String& reason,
                                      int* const* destSamples,
                                      int numDestChannels,
                                      int startOffsetInDestBuffer,
                                      int numSamples) noexcept
{
    readError = reason;
    // A null entry is a channel the caller does not want. Zero bytes are 0.0 as floats too, and
    // int and float have the same size here.
    for (int channel = 0; channel < numDestChannels; ++channel)
        if (destSamples[channel] != nullptr && numSamples > 0)
            std::memset (destSamples[channel] + startOffsetInDestBuffer,
                         0,
                         static_cast<size_t> (numSamples) * sizeof (int));
    return false;
}

// Checks the path, opens it, then checks the opened descriptor again; only a regular file becomes
// a source. On failure it returns null with the reason in error.
std::unique_ptr<PluginByteSource> PluginAudioFileReader::openFileSource (const juce::File& file,
                                                                         juce::String& error)
{
    error.clear();
    const auto path = file.getFullPathName();
    struct stat info
    {
    };
    // The type is checked before opening, so a FIFO is never opened at all; O_NONBLOCK covers one
    // swapped in between the two calls, and fstat checks what was actually opened.
    if (::stat (path.toRawUTF8(), &info) != 0)
    {
        error = "The file cannot be opened: " + juce::String (std::strerror (errno)) + ".";
        return nullptr;
    }
    if (! S_ISREG (info.st_mode))
    {
        error = "Not a regular file (" + juce::String (describeType (info.st_mode)) + ").";
        return nullptr;
    }
    // O_CLOEXEC keeps the descriptor out of programs this process starts, and O_NOCTTY keeps a
    // terminal from becoming its controlling one.
    const auto fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        error = "The file cannot be opened: " + juce::String (std::strerror (errno)) + ".";
        return nullptr;
    }
    // No source owns the descriptor yet, so this path has to close it itself.
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        error = "Not a regular file (" + juce::String (describeType (info.st_mode)) + ").";
        return nullptr;
    }
    // info was refilled by fstat, so the size belongs to the opened file and not to whatever the
    // path named at the first check.
    return std::make_unique<FileByteSource> (fd, static_cast<juce::int64> (info.st_size));
}

std::unique_ptr<PluginAudioFileReader> PluginAudioFileReader::open (const juce::File& file,
                                                                    juce::String& error)
{
    // Returning early on null keeps the specific reason: openSource clears error and would report
    // a null source as too short.
    auto source = openFileSource (file, error);
    if (source == nullptr)
        return nullptr;
    return openSource (std::move (source), error);
}

std::unique_ptr<PluginAudioFileReader>
PluginAudioFileReader::openMemory (const void* data, size_t numBytes, juce::String& error)
{
    return openSource (std::make_unique<MemoryByteSource> (data, numBytes), error);
}

// Accepts WAV and FLAC only. The source belongs to this function, so when an opener fails without
// taking it, it is destroyed on return and a file behind it is closed.
std::unique_ptr<PluginAudioFileReader>
PluginAudioFileReader::openSource (std::unique_ptr<PluginByteSource> source, juce::String& error)
{
    error.clear();
    char magic[4] = {};
    if (source == nullptr ||
        source->readAt (0, magic, sizeof (magic)) != static_cast<juce::int64> (sizeof (magic)))
    {
        error = "The file is too short to be audio.";
        return nullptr;
    }
    // AIFF, Ogg Vorbis and MP3 are recognised here too, but fall through to the error below.
    const auto kind = sniffFormat (*source);
    if (kind == SniffedFormat::wav)
        return PluginAudioFileReaderFormats::openWav (source, error);
    if (kind == SniffedFormat::flac)
        return PluginAudioFileReaderFormats::openFlac (source, error);
    error = "Not a WAV or FLAC file.";
    return nullptr;
}

std::unique_ptr<PluginAudioFileReader> PluginAudioFileReader::openAnyFormat (const juce::File& file,
                                                                             juce::String& error)
{
    auto source = openFileSource (file, error);
    if (source == nullptr)
        return nullptr;
    return openAnyFormatSource (std::move (source), error);
}

std::unique_ptr<PluginAudioFileReader>
PluginAudioFileReader::openAnyFormatMemory (const void* data, size_t numBytes, juce::String& error)
{
    return openAnyFormatSource (std::make_unique<MemoryByteSource> (data, numBytes), error);
}

// Accepts all five formats, with the same ownership of the source as openSource.
std::unique_ptr<PluginAudioFileReader>
PluginAudioFileReader::openAnyFormatSource (std::unique_ptr<PluginByteSource> source, juce::String& error)
{
    error.clear();
    if (source == nullptr || source->getSize() < 4)
    {
        error = "The file is too short to be audio.";
        return nullptr;
    }
    switch (sniffFormat (*source))
    {
        case SniffedFormat::wav:
        case SniffedFormat::flac:
            // openSource sniffs the format a second time; that works because readAt takes an
            // explicit position and nothing has to be rewound.
            return openSource (std::move (source), error);
        case SniffedFormat::aiff:
            // The opener gets the pointer by reference and moves it into the reader only once the
            // headers have passed its checks.
            return PluginAudioFileReaderFormats::openAiff (source, error);
        case SniffedFormat::ogg:
            return PluginAudioFileReaderFormats::openOggVorbis (source, error);
        case SniffedFormat::mp3:
            return PluginAudioFileReaderFormats::openMp3 (source, error);
        case SniffedFormat::unknown:
            // Leaves the switch for the shared error text below.
            break;
    }
    error = "Not an audio file (WAV, FLAC, AIFF, Ogg Vorbis or MP3).";
    return nullptr;
}

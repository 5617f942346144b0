#include "framework/core/media/PluginAudioFileReader.h"

#include "framework/core/media/PluginAudioFileReaderFormats.h"

#include <cerrno>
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
    explicit FileByteSource (int descriptor, juce::int64 sizeBytes) : fd (descriptor), size (sizeBytes) {}
    ~FileByteSource() override { ::close (fd); }
    FileByteSource (const FileByteSource&) = delete;
    FileByteSource& operator= (const FileByteSource&) = delete;

    juce::int64 getSize() const noexcept override { return size; }

    juce::int64 readAt (juce::int64 position, void* destination, size_t numBytes) noexcept override
    {
        if (position < 0)
            return -1;
        size_t done = 0;
        while (done < numBytes)
        {
            const auto n = ::pread (fd,
                                    static_cast<char*> (destination) + done,
                                    numBytes - done,
                                    static_cast<off_t> (position + static_cast<juce::int64> (done)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return -1;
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
        if (position >= getSize())
            return 0;
        const auto n = std::min (numBytes, bytes.size() - static_cast<size_t> (position));
        std::memcpy (destination, bytes.data() + position, n);
        return static_cast<juce::int64> (n);
    }

private:
    std::vector<char> bytes;
};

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

PluginAudioFileReader::PluginAudioFileReader (Format formatToUse,
                                              std::unique_ptr<PluginByteSource> sourceToUse)
    : juce::AudioFormatReader (nullptr, formatToUse == Format::WAV ? "WAV file" : "FLAC file"),
      format (formatToUse),
      source (std::move (sourceToUse))
{
    usesFloatingPointData = true;
}

bool PluginAudioFileReader::readSamples (int* const* destSamples,
                                         int numDestChannels,
                                         int startOffsetInDestBuffer,
                                         juce::int64 startSampleInFile,
                                         int numSamples)
{
    clearSamplesBeyondAvailableLength (destSamples,
                                       numDestChannels,
                                       startOffsetInDestBuffer,
                                       startSampleInFile,
                                       numSamples,
                                       lengthInSamples);
    return numSamples <= 0 ||
           readFrames (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
}

bool PluginAudioFileReader::failRead (const juce::String& reason,
                                      int* const* destSamples,
                                      int numDestChannels,
                                      int startOffsetInDestBuffer,
                                      int numSamples) noexcept
{
    readError = reason;
    for (int channel = 0; channel < numDestChannels; ++channel)
        if (destSamples[channel] != nullptr && numSamples > 0)
            std::memset (destSamples[channel] + startOffsetInDestBuffer,
                         0,
                         static_cast<size_t> (numSamples) * sizeof (int));
    return false;
}

std::unique_ptr<PluginAudioFileReader> PluginAudioFileReader::open (const juce::File& file,
                                                                    juce::String& error)
{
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
    const auto fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        error = "The file cannot be opened: " + juce::String (std::strerror (errno)) + ".";
        return nullptr;
    }
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        error = "Not a regular file (" + juce::String (describeType (info.st_mode)) + ").";
        return nullptr;
    }
    return openSource (std::make_unique<FileByteSource> (fd, static_cast<juce::int64> (info.st_size)), error);
}

std::unique_ptr<PluginAudioFileReader>
PluginAudioFileReader::openMemory (const void* data, size_t numBytes, juce::String& error)
{
    return openSource (std::make_unique<MemoryByteSource> (data, numBytes), error);
}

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
    if (std::memcmp (magic, "RIFF", 4) == 0 || std::memcmp (magic, "RF64", 4) == 0)
        return PluginAudioFileReaderFormats::openWav (source, error);
    // A FLAC stream may follow an ID3v2 tag; libFLAC skips the tag.
    if (std::memcmp (magic, "fLaC", 4) == 0 || std::memcmp (magic, "ID3", 3) == 0)
        return PluginAudioFileReaderFormats::openFlac (source, error);
    error = "Not a WAV or FLAC file.";
    return nullptr;
}

// MPEG audio (MP3) reader of the audio-file layer: libmpg123 over the checked byte source.
//
// The whole file is scanned once at open (frame headers only, no decoding), so the length is the frames
// the file really holds (less the encoder's delay and padding when a LAME tag gives them), never a
// header's claim; it must also fit what the bytes can hold (a frame of 1,152 samples needs at least its
// 4-byte header). Every frame decodes to the stream's one format (a stream whose rate or channels change
// ends there), and a stream that ends before its length, or a frame that cannot be decoded, fails the
// read that reaches it.

#include "framework/core/media/PluginAudioFileReaderFormats.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace
{
using PluginAudioFileReaderFormats::framesPerDecode;
// MPEG-1 layer II and III frames hold the most samples, and every frame starts with a 4-byte header.
constexpr juce::int64 mostSamplesPerFrame = 1152;
constexpr juce::int64 frameHeaderBytes = 4;

struct HandleDeleter
{
    void operator() (mpg123_handle* handle) const noexcept
    {
        mpg123_close (handle);
        mpg123_delete (handle);
    }
};

class Mp3FileReader final : public PluginAudioFileReader
{
public:
    explicit Mp3FileReader (std::unique_ptr<PluginByteSource> sourceToUse)
        : PluginAudioFileReader (Format::MP3, std::move (sourceToUse))
    {}

    /** Opens and scans the stream and checks its format; an error text, empty on success. */
    juce::String start()
    {
        static std::once_flag initialised;
        std::call_once (initialised, [] { (void) mpg123_init(); });

        int status = MPG123_OK;
        handle.reset (mpg123_new (nullptr, &status));
        if (handle == nullptr)
            return "The MP3 decoder could not start.";
        auto* h = handle.get();
        // Quiet, no tag parsing (only skipped), and one stream format for the whole file.
        mpg123_param (h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_SKIP_ID3V2 | MPG123_NO_FRANKENSTEIN, 0.0);
        mpg123_format_none (h);
        const long* rates = nullptr;
        size_t numRates = 0;
        mpg123_rates (&rates, &numRates);
        for (size_t i = 0; i < numRates; ++i)
            mpg123_format (h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
        if (mpg123_replace_reader_handle (h, readCallback, seekCallback, nullptr) != MPG123_OK ||
            mpg123_open_handle (h, this) != MPG123_OK)
            return "The MP3 decoder could not start.";
        if (mpg123_scan (h) != MPG123_OK)
            return "Not an MPEG audio stream (no frame can be read).";

        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat (h, &rate, &channels, &encoding) != MPG123_OK || encoding != MPG123_ENC_FLOAT_32)
            return "Not an MPEG audio stream (no frame can be read).";
        if (auto bounds =
                PluginAudioFileReaderFormats::checkStreamBounds (channels, static_cast<double> (rate));
            bounds.isNotEmpty())
            return bounds;
        const auto length = static_cast<juce::int64> (mpg123_length (h));
        if (length < 0)
            return "The MPEG audio stream gives no length.";
        if (length > source->getSize() / frameHeaderBytes * mostSamplesPerFrame)
            return "The MPEG audio stream claims " + juce::String (length) + " frames; its " +
                   juce::String (source->getSize()) + " bytes cannot hold them.";

        numChannels = static_cast<unsigned int> (channels);
        sampleRate = static_cast<double> (rate);
        bitsPerSample = 32;
        lengthInSamples = length;
        layout = juce::AudioChannelSet::canonicalChannelSet (channels);
        try
        {
            interleaved.resize (static_cast<size_t> (framesPerDecode) * static_cast<size_t> (channels));
        }
        catch (const std::bad_alloc&)
        {
            return "Out of memory.";
        }
        return {};
    }

    bool readFrames (int* const* destSamples,
                     int numDestChannels,
                     int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile,
                     int numSamples) override
    {
        const auto fail = [&] (const juce::String& reason) {
            decodedEnd = -1; // the decoder's place is unknown after a failure: the next read seeks
            return failRead (reason, destSamples, numDestChannels, startOffsetInDestBuffer, numSamples);
        };
        auto* h = handle.get();
        if (startSampleInFile != decodedEnd)
        {
            if (mpg123_seek (h, static_cast<off_t> (startSampleInFile), SEEK_SET) !=
                static_cast<off_t> (startSampleInFile))
                return fail ("The MPEG audio stream could not be positioned.");
            decodedEnd = startSampleInFile;
        }
        const auto channels = static_cast<int> (numChannels);
        const auto frameBytes = static_cast<size_t> (channels) * sizeof (float);
        while (numSamples > 0)
        {
            const auto wanted = std::min (numSamples, framesPerDecode);
            size_t done = 0;
            const auto status =
                mpg123_read (h, interleaved.data(), static_cast<size_t> (wanted) * frameBytes, &done);
            const auto n = static_cast<int> (done / frameBytes);
            if (status != MPG123_OK && status != MPG123_DONE)
                return fail ("The MPEG audio stream is corrupt (" +
                             juce::String (mpg123_plain_strerror (status)) + ").");
            if (n == 0 || done % frameBytes != 0)
                return fail ("The MPEG audio stream ends before its length (it is truncated).");

            const auto numToCopy = std::min (numDestChannels, channels);
            for (int channel = 0; channel < numToCopy; ++channel)
            {
                if (destSamples[channel] == nullptr)
                    continue;
                auto* out = reinterpret_cast<float*> (destSamples[channel]) + startOffsetInDestBuffer;
                const auto* in = interleaved.data() + channel;
                for (int i = 0; i < n; ++i)
                    out[i] = in[static_cast<size_t> (i * channels)];
            }
            startOffsetInDestBuffer += n;
            numSamples -= n;
            decodedEnd += n;
        }
        return true;
    }

private:
    static mpg123_ssize_t readCallback (void* self, void* destination, size_t numBytes)
    {
        auto& reader = *static_cast<Mp3FileReader*> (self);
        const auto n = reader.source->readAt (reader.position, destination, numBytes);
        if (n < 0)
            return -1;
        reader.position += n;
        return static_cast<mpg123_ssize_t> (n);
    }

    static off_t seekCallback (void* self, off_t offset, int whence)
    {
        auto& reader = *static_cast<Mp3FileReader*> (self);
        const auto size = reader.source->getSize();
        const juce::int64 base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? reader.position : size;
        if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
            return -1;
        if ((offset > 0 && base > size - offset) || base + offset < 0)
            return -1;
        reader.position = base + offset;
        return static_cast<off_t> (reader.position);
    }

    std::unique_ptr<mpg123_handle, HandleDeleter> handle;
    std::vector<float> interleaved;
    juce::int64 position = 0;   ///< byte position of the decoder's input
    juce::int64 decodedEnd = 0; ///< the frame the decoder delivers next (-1: unknown)
};
} // namespace

std::unique_ptr<PluginAudioFileReader>
PluginAudioFileReaderFormats::openMp3 (std::unique_ptr<PluginByteSource>& source, juce::String& error)
{
    auto reader = std::make_unique<Mp3FileReader> (std::move (source));
    error = reader->start();
    if (error.isNotEmpty())
        return nullptr;
    return reader;
}

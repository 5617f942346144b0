// Ogg Vorbis reader of the audio-file layer: libvorbisfile over the checked byte source.
//
// The stream's length (the last page's granule position) is only a promise: it must fit what the
// file's bytes can hold (at most half a long block of frames per byte, the most a Vorbis packet of one
// byte can yield), no audio may follow it (a stream that decodes past its length is refused at open),
// every decoded packet must carry the stream's channel count, and a stream that ends before its
// promised length, or holds a gap or a corrupt packet, fails the read that reaches it.
// Chained streams are read when every link has the same channels and rate.

#include "framework/core/media/PluginAudioFileReaderFormats.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

namespace
{
using PluginAudioFileReaderFormats::framesPerDecode;

class OggVorbisFileReader final : public PluginAudioFileReader
{
public:
    explicit OggVorbisFileReader (std::unique_ptr<PluginByteSource> sourceToUse)
        : PluginAudioFileReader (Format::OGG_VORBIS, std::move (sourceToUse))
    {}

    ~OggVorbisFileReader() override
    {
        if (opened)
            ov_clear (&file);
    }

    OggVorbisFileReader (const OggVorbisFileReader&) = delete;
    OggVorbisFileReader& operator= (const OggVorbisFileReader&) = delete;

    /** Opens the stream and checks its information; an error text, empty on success. */
    juce::String start()
    {
        const ov_callbacks callbacks { readCallback, seekCallback, nullptr, tellCallback };
        if (ov_open_callbacks (this, &file, nullptr, 0, callbacks) != 0)
            return "Not an Ogg Vorbis stream (or its headers are corrupt).";
        opened = true;

        const auto* first = ov_info (&file, 0);
        const auto links = ov_streams (&file);
        if (first == nullptr || links < 1)
            return "The Ogg Vorbis stream has no usable headers.";
        long longestBlock = 0;
        for (long link = 0; link < links; ++link)
        {
            const auto* info = ov_info (&file, static_cast<int> (link));
            if (info == nullptr || info->channels != first->channels || info->rate != first->rate)
                return "The Ogg Vorbis file chains streams of different channels or rates.";
            longestBlock = std::max (
                longestBlock, static_cast<long> (vorbis_info_blocksize (const_cast<vorbis_info*> (info), 1)));
        }
        if (auto bounds = PluginAudioFileReaderFormats::checkStreamBounds (first->channels,
                                                                           static_cast<double> (first->rate));
            bounds.isNotEmpty())
            return bounds;

        const auto total = ov_pcm_total (&file, -1);
        if (total < 0)
            return "The Ogg Vorbis stream gives no length.";
        // A packet of one byte yields at most half a long block of frames.
        const auto mostFrames = source->getSize() * std::max (1L, longestBlock / 2);
        if (total > mostFrames)
            return "The Ogg Vorbis stream claims " + juce::String (total) + " frames; its " +
                   juce::String (source->getSize()) + " bytes cannot hold them.";

        // The length is only as good as the last page's granule position: a stream whose audio goes
        // on past it (a last page claiming 0 frames, say) would open short, or empty, and lose the
        // rest without a word. Decoding one frame at the claimed end shows whether more audio follows.
        if (ov_pcm_seek (&file, total) == 0)
        {
            float** pcm = nullptr;
            int link = 0;
            if (ov_read_float (&file, &pcm, 1, &link) > 0)
                return "The Ogg Vorbis stream holds more audio than the " + juce::String (total) +
                       " frames its last page gives (the page is wrong).";
        }
        decodedEnd = -1; // the first read positions the decoder

        numChannels = static_cast<unsigned int> (first->channels);
        sampleRate = static_cast<double> (first->rate);
        bitsPerSample = 32;
        lengthInSamples = total;
        if (first->channels <= PluginAudioFileReaderFormats::maximumLayoutChannels)
            layout = juce::AudioChannelSet::canonicalChannelSet (first->channels);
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
        if (startSampleInFile != decodedEnd)
        {
            if (ov_pcm_seek (&file, startSampleInFile) != 0)
                return fail ("The Ogg Vorbis stream could not be positioned.");
            decodedEnd = startSampleInFile;
        }
        while (numSamples > 0)
        {
            float** pcm = nullptr;
            int link = 0;
            const auto got = ov_read_float (&file, &pcm, std::min (numSamples, framesPerDecode), &link);
            if (got == OV_HOLE)
                return fail ("The Ogg Vorbis stream is corrupt (a gap in its pages).");
            if (got < 0)
                return fail ("The Ogg Vorbis stream is corrupt.");
            if (got == 0)
                return fail ("The Ogg Vorbis stream ends before the length it gives (it is truncated).");
            const auto* info = ov_info (&file, link);
            if (info == nullptr || info->channels != static_cast<int> (numChannels) ||
                got > std::min (numSamples, framesPerDecode))
                return fail ("The Ogg Vorbis stream is corrupt.");

            const auto n = static_cast<int> (got);
            const auto numToCopy = std::min (numDestChannels, static_cast<int> (numChannels));
            for (int channel = 0; channel < numToCopy; ++channel)
                if (destSamples[channel] != nullptr)
                    std::memcpy (reinterpret_cast<float*> (destSamples[channel]) + startOffsetInDestBuffer,
                                 pcm[channel],
                                 static_cast<size_t> (n) * sizeof (float));
            startOffsetInDestBuffer += n;
            numSamples -= n;
            decodedEnd += n;
        }
        return true;
    }

private:
    static size_t readCallback (void* destination, size_t size, size_t count, void* self)
    {
        auto& reader = *static_cast<OggVorbisFileReader*> (self);
        if (size == 0 || count == 0)
            return 0;
        const auto wanted = size * std::min (count, static_cast<size_t> (1 << 30) / size);
        const auto n = reader.source->readAt (reader.position, destination, wanted);
        if (n <= 0)
            return 0;
        reader.position += n;
        return static_cast<size_t> (n) / size;
    }

    static int seekCallback (void* self, ogg_int64_t offset, int whence)
    {
        auto& reader = *static_cast<OggVorbisFileReader*> (self);
        const auto size = reader.source->getSize();
        const juce::int64 base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? reader.position : size;
        if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
            return -1;
        if ((offset > 0 && base > size - offset) || base + offset < 0)
            return -1;
        reader.position = base + offset;
        return 0;
    }

    static long tellCallback (void* self)
    {
        return static_cast<long> (static_cast<OggVorbisFileReader*> (self)->position);
    }

    OggVorbis_File file {};
    bool opened = false;
    juce::int64 position = 0;   ///< byte position of the decoder's input
    juce::int64 decodedEnd = 0; ///< the frame the decoder delivers next (-1: unknown)
};
} // namespace

std::unique_ptr<PluginAudioFileReader>
PluginAudioFileReaderFormats::openOggVorbis (std::unique_ptr<PluginByteSource>& source, juce::String& error)
{
    auto reader = std::make_unique<OggVorbisFileReader> (std::move (source));
    error = reader->start();
    if (error.isNotEmpty())
        return nullptr;
    return reader;
}

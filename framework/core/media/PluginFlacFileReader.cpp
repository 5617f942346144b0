// FLAC reader of the audio-file layer: libFLAC's stream decoder over the checked byte source.
//
// The stream information (STREAMINFO) is only a promise: every decoded frame must carry the same
// channel count, rate and bit depth, start where the previous one ended and fit the promised block
// size, and the frames together must hold exactly the promised number of samples. Any decoder error
// (lost sync, a bad header, a CRC mismatch) fails the read instead of letting libFLAC fill the frame
// with silence.

#include "framework/core/media/PluginAudioFileReaderFormats.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// STREAMINFO limits (FLAC format): 1 to 8 channels, 4 to 32 bits, blocks of at most 65535 samples.
constexpr unsigned maximumFlacChannels = 8;
constexpr unsigned minimumFlacBits = 4;
// Also the width useFrame shifts samples up to, so it has to match the 32 bits of FLAC__int32.
constexpr unsigned maximumFlacBits = 32;

const char* describeError (FLAC__StreamDecoderErrorStatus status)
{
    switch (status)
    {
        case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC:
            return "lost sync";
        case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER:
            return "bad frame header";
        case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH:
            return "frame checksum mismatch";
        case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM:
            return "unparseable stream";
        default:
            return "bad metadata";
    }
}

// unique_ptr calls this only for a non-null decoder, so a failed allocation needs no check here.
struct DecoderDeleter
{
    void operator() (FLAC__StreamDecoder* decoder) const noexcept { FLAC__stream_decoder_delete (decoder); }
};

// Decodes one frame at a time into `reservoir` and serves reads from there. libFLAC calls back
// into this object from inside its process and seek functions: useFrame checks and stores the
// frame, and readFrames copies from it afterwards. The callbacks hold a plain `this`, so the
// object must stay at one address once start has run. An error inside a callback travels through
// `failure`, which callers test after each decoding call.
class FlacFileReader final : public PluginAudioFileReader
{
public:
    explicit FlacFileReader (std::unique_ptr<PluginByteSource> sourceToUse)
        : PluginAudioFileReader (Format::FLAC, std::move (sourceToUse)),
          decoder (FLAC__stream_decoder_new())
    {}

    /** Reads and checks the stream information; an error text, empty on success. */
    juce::String start()
    {
        if (decoder == nullptr)
            return "Out of memory.";
        // The MD5 signature covers the whole stream decoded in order, which random access cannot
        // provide. The checks in useFrame and libFLAC's frame checksums apply to each frame
        // instead.
        FLAC__stream_decoder_set_md5_checking (decoder.get(), false);
        if (FLAC__stream_decoder_init_stream (decoder.get(),
                                              readCallback,
                                              seekCallback,
                                              tellCallback,
                                              lengthCallback,
                                              eofCallback,
                                              writeCallback,
                                              metadataCallback,
                                              errorCallback,
                                              this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return "The FLAC decoder could not start.";
        // The call can succeed without a STREAMINFO block having been seen, so the flag set by the
        // metadata callback is tested as well.
        if (! FLAC__stream_decoder_process_until_end_of_metadata (decoder.get()) || ! hasStreamInfo)
            return "Not a FLAC stream (no stream information).";
        // Must come before the allocation and any decoding: channels and block size give the size
        // of the reservoir, and the bit range keeps the shift in useFrame between 0 (32 bits) and
        // 28 (4 bits).
        if (numChannels < 1 || numChannels > maximumFlacChannels || bitsPerSample < minimumFlacBits ||
            bitsPerSample > maximumFlacBits || sampleRate <= 0.0 || maxBlockSize == 0 ||
            minBlockSize > maxBlockSize)
            return "The FLAC stream information is invalid.";

        try
        {
            // Room for the largest block in every channel, so useFrame never has to resize: stereo
            // with blocks of 4096 takes 8192 floats, and the extreme of 8 channels by 65535
            // samples takes 524280, about 2 MB.
            reservoir.assign (static_cast<size_t> (numChannels) * maxBlockSize, 0.0f);
        }
        catch (const std::bad_alloc&)
        {
            return "Out of memory.";
        }

        // No length in the stream information: count the frames once (checking each), as JUCE does.
        if (lengthInSamples == 0)
        {
            // While this is set, useFrame skips the length check, which would refuse every
            // non-empty frame against a length of 0, and stores no samples.
            scanning = true;
            const auto scanned = FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
            scanning = false;
            // libFLAC reports a corrupt frame through the error callback and may carry on and
            // still return true, so both signs of failure count.
            if (! scanned || failure.isNotEmpty())
                return failure.isNotEmpty() ? failure
                                            : juce::String ("The FLAC stream could not be decoded.");
            lengthInSamples = decodedEnd;
            if (! FLAC__stream_decoder_reset (decoder.get()) ||
                ! FLAC__stream_decoder_process_until_end_of_metadata (decoder.get()))
                return "The FLAC stream could not be decoded.";
            decodedEnd = 0;
        }
        return {};
    }

    bool readFrames (int* const* destSamples,
                     int numDestChannels,
                     int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile,
                     int numSamples) override
    {
        const auto fail = [&] {
            return failRead (failure, destSamples, numDestChannels, startOffsetInDestBuffer, numSamples);
        };
        // A failure is final: every later read is refused here, even one whose samples still lie
        // in the reservoir.
        if (failure.isNotEmpty())
            return fail();

        // Each pass copies from the reservoir, seeks, or decodes one more frame. With blocks of
        // 4096, a first read of 5000 samples from 3000 seeks and gets 3000 to 4095, copies those
        // 1096, then finds 4096 equal to decodedEnd, decodes the next frame without a seek and
        // copies the remaining 3904.
        while (numSamples > 0)
        {
            if (startSampleInFile >= bufferedStart && startSampleInFile < bufferedStart + bufferedLength)
            {
                // The window test above bounds this below bufferedLength, so n is at least 1 and
                // the loop always advances.
                const auto offset = static_cast<int> (startSampleInFile - bufferedStart);
                const auto n = std::min (numSamples, bufferedLength - offset);
                // Destination channels beyond the file's own are left untouched here, and null
                // ones are skipped.
                const auto numToCopy = std::min (numDestChannels, static_cast<int> (numChannels));
                for (int channel = 0; channel < numToCopy; ++channel)
                    if (destSamples[channel] != nullptr)
                        std::memcpy (reinterpret_cast<float*> (destSamples[channel]) +
                                         startOffsetInDestBuffer,
                                     reservoir.data() + static_cast<size_t> (channel) * maxBlockSize +
                                         static_cast<size_t> (offset),
                                     static_cast<size_t> (n) * sizeof (float));
                startOffsetInDestBuffer += n;
                startSampleInFile += n;
                numSamples -= n;
                continue;
            }

            if (startSampleInFile != decodedEnd)
            {
                // Not where the decoder stands: seek. libFLAC then delivers the frame from the target on.
                bufferedLength = 0;
                // Set before the call, because libFLAC runs the write callback from inside the
                // seek and that frame would otherwise fail the sequence check.
                seeking = true;
                if (! FLAC__stream_decoder_seek_absolute (decoder.get(),
                                                          static_cast<FLAC__uint64> (startSampleInFile)))
                {
                    if (failure.isEmpty())
                        failure = "The FLAC stream could not be positioned.";
                    // A failed seek leaves libFLAC in its seek-error state, which lasts until a
                    // flush or reset.
                    FLAC__stream_decoder_flush (decoder.get());
                    return fail();
                }
                // A seek can return true although a callback recorded an error on the way.
                if (failure.isNotEmpty())
                    return fail();
                // After a seek the first frame written starts at the target.
                if (bufferedLength > 0)
                    continue;
            }

            // Reached when the wanted sample is the next to be decoded, or when a seek stored no
            // frame.
            if (! FLAC__stream_decoder_process_single (decoder.get()) || failure.isNotEmpty())
            {
                if (failure.isEmpty())
                    failure = "The FLAC stream could not be decoded.";
                return fail();
            }
            // process_single also returns true at the end of the stream, without a new frame.
            // Without this test a truncated file would keep the loop spinning. The second
            // condition lets a buffered frame that does hold the wanted sample still be used.
            if (FLAC__stream_decoder_get_state (decoder.get()) == FLAC__STREAM_DECODER_END_OF_STREAM &&
                bufferedStart + bufferedLength <= startSampleInFile)
            {
                failure = "The FLAC stream ends before the length its header gives (it is truncated).";
                return fail();
            }
        }
        return true;
    }

private:
    // Copies the fields unchecked; start judges them once the metadata has been read.
    void useStreamInfo (const FLAC__StreamMetadata_StreamInfo& info)
    {
        hasStreamInfo = true;
        numChannels = info.channels;
        bitsPerSample = info.bits_per_sample;
        sampleRate = static_cast<double> (info.sample_rate);
        // A total of 0 means the encoder did not state the length, which start answers with a
        // scan.
        lengthInSamples = static_cast<juce::int64> (info.total_samples);
        minBlockSize = info.min_blocksize;
        maxBlockSize = info.max_blocksize;
        layout = juce::AudioChannelSet::canonicalChannelSet (static_cast<int> (info.channels));
    }

    // Runs inside libFLAC's process and seek calls. The checks come first, so a refused frame
    // changes neither the reservoir nor the position; the abort status then makes the decoding
    // call stop.
    FLAC__StreamDecoderWriteStatus useFrame (const FLAC__Frame& frame, const FLAC__int32* const* samples)
    {
        const auto& header = frame.header;
        // -1 stands for a frame without a sample number, which is then taken to start at
        // decodedEnd.
        const auto first = header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                               ? static_cast<juce::int64> (header.number.sample_number)
                               : -1;
        if (header.channels != numChannels)
            failure = "A FLAC frame has " + juce::String (header.channels) +
                      " channel(s); the stream information gives " + juce::String (numChannels) + ".";
        else if (static_cast<double> (header.sample_rate) != sampleRate)
            failure = "A FLAC frame's sample rate contradicts the stream information.";
        else if (header.bits_per_sample != bitsPerSample)
            failure = "A FLAC frame's bit depth contradicts the stream information.";
        else if (header.blocksize > maxBlockSize)
            failure = "A FLAC frame is longer than the stream information allows.";
        else if (first >= 0 && first != decodedEnd && ! seeking)
            failure = "The FLAC frames are not in sequence.";
        else if (! scanning && (first >= 0 ? first : decodedEnd) + header.blocksize > lengthInSamples)
            failure = "The FLAC stream holds more audio than its header gives.";
        // Also catches an error recorded earlier by errorCallback, so no frame is accepted after
        // one.
        if (failure.isNotEmpty())
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;

        // After a seek libFLAC hands over the frame from the target sample on, numbered as the target.
        const auto frameStart = first >= 0 ? first : decodedEnd;
        // Only the first frame after a seek may jump; the next one has to start at decodedEnd
        // again.
        seeking = false;
        decodedEnd = frameStart + header.blocksize;
        if (scanning)
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;

        constexpr auto scale = PluginAudioFileReaderFormats::intToFloatScale;
        // Left-justifies the samples so that one scale fits every depth. For 16 bits the shift is
        // 16: 16384 becomes 1073741824, which scales to 0.5, and -32768 becomes -1.0.
        const auto shift = static_cast<int> (maximumFlacBits - bitsPerSample);
        for (unsigned channel = 0; channel < numChannels; ++channel)
        {
            const auto* in = samples[channel];
            // Channels lie maxBlockSize apart even when the frame is shorter; readFrames relies on
            // the same spacing.
            auto* out = reservoir.data() + static_cast<size_t> (channel) * maxBlockSize;
            // The shift is done on the unsigned type because left-shifting a negative value is
            // undefined before C++20.
            for (unsigned i = 0; i < header.blocksize; ++i)
                out[i] = static_cast<float> (
                             static_cast<FLAC__int32> (static_cast<FLAC__uint32> (in[i]) << shift)) *
                         scale;
        }
        // These two describe the window readFrames may copy from, so they change together with the
        // reservoir's contents.
        bufferedStart = frameStart;
        bufferedLength = static_cast<int> (header.blocksize);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderReadStatus
    readCallback (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* self)
    {
        // A short read is fine: the position advances by what was delivered and libFLAC asks
        // again. Zero bytes mean the end, and a negative count aborts decoding.
        auto& reader = *static_cast<FlacFileReader*> (self);
        const auto n = reader.source->readAt (reader.position, buffer, *bytes);
        if (n < 0)
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        reader.position += n;
        *bytes = static_cast<size_t> (n);
        return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                      : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderSeekStatus
    seekCallback (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* self)
    {
        auto& reader = *static_cast<FlacFileReader*> (self);
        // Compared as unsigned before the cast, so a huge offset cannot turn negative. An offset
        // equal to the size is accepted; the next read then reports the end.
        if (offset > static_cast<FLAC__uint64> (reader.source->getSize()))
            return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        reader.position = static_cast<juce::int64> (offset);
        return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
    }

    static FLAC__StreamDecoderTellStatus
    tellCallback (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* self)
    {
        *offset = static_cast<FLAC__uint64> (static_cast<FlacFileReader*> (self)->position);
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus
    lengthCallback (const FLAC__StreamDecoder*, FLAC__uint64* length, void* self)
    {
        *length = static_cast<FLAC__uint64> (static_cast<FlacFileReader*> (self)->source->getSize());
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool eofCallback (const FLAC__StreamDecoder*, void* self)
    {
        const auto& reader = *static_cast<FlacFileReader*> (self);
        return reader.position >= reader.source->getSize();
    }

    static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*,
                                                         const FLAC__Frame* frame,
                                                         const FLAC__int32* const buffer[],
                                                         void* self)
    {
        return static_cast<FlacFileReader*> (self)->useFrame (*frame, buffer);
    }

    static void
    metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* self)
    {
        // The metadata data is a union, so stream_info may be read only for this block type.
        if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
            static_cast<FlacFileReader*> (self)->useStreamInfo (metadata->data.stream_info);
    }

    // libFLAC gives this callback no way to stop decoding, so the error is only recorded here and
    // picked up by useFrame, start and readFrames. The first one is kept, since later ones are
    // often its consequences.
    static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* self)
    {
        auto& reader = *static_cast<FlacFileReader*> (self);
        if (reader.failure.isEmpty())
            reader.failure = "The FLAC stream is corrupt (" + juce::String (describeError (status)) + ").";
    }

    // As a member of the derived class it is destroyed before the base's `source`, which its
    // callbacks use.
    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder;
    juce::int64 position = 0; ///< byte position of the decoder's input
    bool hasStreamInfo = false;
    bool scanning = false;
    bool seeking = false; ///< a seek is under way: the next frame may start anywhere
    unsigned minBlockSize = 0, maxBlockSize = 0;
    std::vector<float> reservoir; ///< the last decoded frame, channel after channel
    // The reservoir holds samples from bufferedStart up to, but not including, bufferedStart +
    // bufferedLength; a length of 0 means nothing usable.
    juce::int64 bufferedStart = 0;
    int bufferedLength = 0;
    juce::int64 decodedEnd = 0; ///< the sample after the last one decoded
    juce::String failure;       ///< set on the first contradiction or decoder error; sticks
};
} // namespace

std::unique_ptr<PluginAudioFileReader>
PluginAudioFileReaderFormats::openFlac (std::unique_ptr<PluginByteSource>& source, juce::String& error)
{
    // The reader takes the source for the decoder's callbacks and hands it back when the stream is refused.
    auto reader = std::make_unique<FlacFileReader> (std::move (source));
    // start has to succeed before the reader is handed out, since it fills in the format fields
    // and the reservoir. Its empty text on success also clears any earlier message in `error`.
    error = reader->start();
    if (error.isNotEmpty())
        return nullptr;
    return reader;
}

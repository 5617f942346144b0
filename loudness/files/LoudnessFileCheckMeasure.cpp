// Measuring step of the finished-file check: one sequential pass over a WAV or FLAC file.

#include "loudness/files/LoudnessFileCheck.h"

#include "framework/core/media/PluginAudioFileReader.h"
#include "loudness/measurement/Ebur128State.h"
#include "loudness/measurement/LoudnessMeter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace LoudnessFileCheck
{
namespace
{
constexpr int blockFrames = 4096;
constexpr double minimumSampleRate = 8000.0;
constexpr double maximumSampleRate = 384000.0;
// EBU Tech 3342: the loudness range needs at least three seconds of programme.
constexpr double minimumLraSeconds = 3.0;
// Silence fed after the last block so the true-peak oversampler's filter delay is flushed out.
constexpr int truePeakFlushFrames = 64;
// Blocks decoded ahead of the meter: enough to ride out an uneven decoder, small enough to stay
// in cache (eight stereo blocks are 256 KiB).
constexpr int numReadAheadBlocks = 8;
constexpr int resumeDecodingAt = numReadAheadBlocks / 2;

constexpr auto cancelledMessage = "Cancelled";
constexpr auto unsupportedExtensionMessage = "Supported files: WAV and FLAC.";
constexpr auto unreadableMessage = "Could not read the audio file.";
constexpr auto noChannelsMessage = "The file has no audio channels.";
constexpr auto unsupportedRateMessage = "Empty audio or unsupported sample rate (8-384 kHz).";
constexpr auto tooManyChannelsMessage = "The meter cannot measure this many channels (at most 64).";
constexpr auto decodingFailedMessage = "Audio decoding failed; partial measurements were discarded.";
constexpr auto nonFiniteMessage = "Audio contains a non-finite sample.";
constexpr auto outOfMemoryMessage = "Not enough memory to measure the file.";
constexpr auto changedMessage = "The file changed while it was being measured. Recheck the finished file.";

// What identifies the file's content on disk. JUCE 7 reads modification times in whole seconds on
// Linux, so a rewrite within the same second would go unnoticed; stat gives nanoseconds, and the
// inode reveals a file replaced by a rename.
struct FileSnapshot
{
    juce::int64 sizeBytes = -1;
    juce::int64 modifiedNs = -1;
    juce::uint64 inode = 0;
    juce::uint64 device = 0;

    static FileSnapshot of (const juce::File& file)
    {
        FileSnapshot snapshot;
        struct stat info
        {
        };
        if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0)
        {
            snapshot.sizeBytes = static_cast<juce::int64> (info.st_size);
            snapshot.modifiedNs = static_cast<juce::int64> (info.st_mtim.tv_sec) * 1000000000 +
                                  static_cast<juce::int64> (info.st_mtim.tv_nsec);
            snapshot.inode = static_cast<juce::uint64> (info.st_ino);
            snapshot.device = static_cast<juce::uint64> (info.st_dev);
        }
        return snapshot;
    }

    bool operator== (const FileSnapshot& other) const
    {
        return sizeBytes == other.sizeBytes && modifiedNs == other.modifiedNs && inode == other.inode &&
               device == other.device;
    }
};

bool hasExtension (const juce::File& file, const char* extension)
{
    return file.getFileExtension().equalsIgnoreCase (juce::String (".") + extension);
}

bool isSupportedSampleRate (double sampleRate)
{
    return ! std::isnan (sampleRate) && sampleRate >= minimumSampleRate && sampleRate <= maximumSampleRate &&
           std::floor (sampleRate) == sampleRate;
}

double toDecibels (double linear, double factor)
{
    return linear > 0.0 ? factor * std::log10 (linear) : -std::numeric_limits<double>::infinity();
}

// The measurements that need the BS.1770 meter state, all over the linked channels: integrated
// loudness (layout-weighted: surround channels 1.41, LFE excluded), loudness range and true peak.
// Unlike the live meter's states, which keep 0.1 LU histograms, this state keeps every gating block
// and every short-term value of the file (eight bytes each, ten of each per second: about 1.7 MB for
// three hours), so integrated loudness and loudness range are exact rather than rounded to a bin.
class FileLoudness
{
public:
    FileLoudness() = default;
    ~FileLoudness() { Ebur128State::destroy (state); }
    FileLoudness (const FileLoudness&) = delete;
    FileLoudness& operator= (const FileLoudness&) = delete;

    /** False when the state cannot be created (more than 64 channels, or no memory). */
    [[nodiscard]] bool prepare (int numChannels, const juce::AudioChannelSet& layout, double sampleRate)
    {
        state = Ebur128State::create (static_cast<unsigned> (numChannels),
                                      static_cast<std::uint64_t> (sampleRate),
                                      EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK,
                                      exactPriming,
                                      0);
        if (state == nullptr)
            return false;
        // The channels are designated as the live meter's linked state designates them; untyped
        // (discrete) channels keep the state's default designations.
        for (int i = 0; i < numChannels; ++i)
        {
            const auto type = layout.getTypeOfChannel (i);
            if (type != juce::AudioChannelSet::unknown && type < juce::AudioChannelSet::discreteChannel0)
                (void) Ebur128State::setChannel (state,
                                                 static_cast<unsigned> (i),
                                                 LoudnessMeter::designationForChannelType (type, layout));
        }
        try
        {
            interleaved.assign (static_cast<size_t> (numChannels) * blockFrames, 0.0f);
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
        channels = numChannels;
        blocksPerResum = std::max (1, static_cast<int> (resumSeconds * sampleRate / blockFrames));
        return true;
    }

    /** Measures the first numFrames frames of every channel of a block. */
    [[nodiscard]] bool process (const juce::AudioBuffer<float>& block, int numFrames)
    {
        for (int channel = 0; channel < channels; ++channel)
        {
            const auto* in = block.getReadPointer (channel);
            auto* out = interleaved.data() + channel;
            for (int i = 0; i < numFrames; ++i)
                out[static_cast<size_t> (i) * static_cast<size_t> (channels)] = in[i];
        }
        const auto added =
            Ebur128State::addFrames (state, interleaved.data(), static_cast<std::uint64_t> (numFrames));
        // The running sums drift by rounding as values enter and leave them: re-summing the windows
        // now and then keeps every block energy exact to a few parts in 1e15.
        if (++blocksSinceResum >= blocksPerResum)
        {
            Ebur128State::resetWindows (state);
            blocksSinceResum = 0;
        }
        return added == EBUR128_SUCCESS;
    }

    /** The gated integrated loudness in LUFS (-inf when no block passed the gates). */
    double getIntegrated() const
    {
        double lufs = -std::numeric_limits<double>::infinity();
        (void) Ebur128State::gatedLoudness (state, &lufs);
        return lufs;
    }

    /** EBU Tech 3342 loudness range in LU; read before the flush so the silence does not count. */
    double getLoudnessRange() const
    {
        double lu = std::numeric_limits<double>::quiet_NaN();
        return Ebur128State::loudnessRange (state, &lu) == EBUR128_SUCCESS
                   ? lu
                   : std::numeric_limits<double>::quiet_NaN();
    }

    /** The true peak in dBTP over all channels after the oversampler's delay line has been flushed with
        silence, rounded through float as the live meter reports it. */
    double getTruePeakAfterFlush()
    {
        std::fill (interleaved.begin(), interleaved.end(), 0.0f);
        (void) Ebur128State::addFrames (state, interleaved.data(), truePeakFlushFrames);
        double peak = 0.0;
        for (int channel = 0; channel < channels; ++channel)
        {
            double channelPeak = 0.0;
            if (Ebur128State::truePeak (state, static_cast<unsigned> (channel), &channelPeak) ==
                EBUR128_SUCCESS)
                peak = std::max (peak, channelPeak);
        }
        return static_cast<double> (LoudnessMeter::amplitudeToDb (static_cast<float> (peak)));
    }

private:
    // Running-sum windows make each 400 ms gating block and 3 s short-term block cost one addition per
    // sample instead of a sum over the whole block every 100 ms; re-priming them from every value they
    // hold (a priming count above any window length) makes a re-sum exact.
    static constexpr int exactPriming = std::numeric_limits<int>::max();
    // Every 30 s of audio: a re-sum costs one pass over the 3 s window, and 30 s of additions leave
    // a relative error near 1e-13, far below anything the gates could turn into a reading.
    static constexpr double resumSeconds = 30.0;

    Ebur128State* state = nullptr;
    std::vector<float> interleaved;
    int channels = 0;
    int blocksSinceResum = 0;
    int blocksPerResum = 1;
};

// Decodes the file on a thread of its own, a few blocks ahead of the meter, so that decoding and
// metering run on two cores. The decoding thread also takes the sample peak and the sum of squares
// and checks every sample for finiteness, block by block in file order, exactly as a single-threaded
// pass would. The blocks are handed over in order through a small ring of buffers; the owner
// consumes them with `next` and `release` on its own thread and the decoder stops at the first
// failure, at the end of the file, or when the owner is destroyed.
class BlockReader
{
public:
    struct Block
    {
        juce::AudioBuffer<float> buffer;
        int numFrames = 0;
        const char* failure = nullptr; ///< set on the block that could not be read; nothing follows it
    };

    BlockReader (PluginAudioFileReader& readerToUse, int numChannelsToRead, juce::int64 numFramesToRead)
        : reader (readerToUse),
          numChannels (numChannelsToRead),
          totalFrames (numFramesToRead),
          blocks (numReadAheadBlocks)
    {
        for (auto& block : blocks)
            block.buffer.setSize (numChannels, blockFrames);
        try
        {
            thread = std::thread ([this] { decodeAll(); });
        }
        catch (const std::system_error&)
        {
            // No thread to be had: `next` decodes each block itself.
        }
    }

    ~BlockReader()
    {
        if (! thread.joinable())
            return;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            stopping = true;
        }
        spaceFreed.notify_all();
        thread.join();
    }

    BlockReader (const BlockReader&) = delete;
    BlockReader& operator= (const BlockReader&) = delete;

    /** [owner] Waits for the next block in file order; valid until `release`. */
    const Block& next()
    {
        if (! thread.joinable())
        {
            auto& block = blocks.front();
            decodeBlock (block, decodedFrames, peak, sumOfSquares);
            decodedFrames += block.numFrames;
            return block;
        }
        std::unique_lock<std::mutex> lock (mutex);
        blockReady.wait (lock, [this] { return numDecoded > numConsumed; });
        return blocks[static_cast<size_t> (numConsumed % numReadAheadBlocks)];
    }

    /** [owner] Hands the block returned by `next` back to the decoder. */
    void release()
    {
        bool wake = false;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            ++numConsumed;
            wake = decoderWaiting && numDecoded - numConsumed <= resumeDecodingAt;
        }
        if (wake)
            spaceFreed.notify_one();
    }

    /** [owner] Peak and sum of squares over every sample decoded; complete once the last block of
        the file has been returned by `next`. */
    double getPeak() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return peak;
    }
    double getSumOfSquares() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return sumOfSquares;
    }

private:
    // Reads the block starting at frame `position` and adds its samples to the peak and the sum.
    void decodeBlock (Block& block, juce::int64 position, double& runningPeak, double& runningSum)
    {
        block.numFrames = static_cast<int> (std::min<juce::int64> (blockFrames, totalFrames - position));
        block.failure = nullptr;
        if (! reader.read (block.buffer.getArrayOfWritePointers(), numChannels, position, block.numFrames))
        {
            block.failure = decodingFailedMessage;
            return;
        }
        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto* samples = block.buffer.getReadPointer (channel);
            double blockPeak = 0.0;
            double blockSum = 0.0;
            for (int i = 0; i < block.numFrames; ++i)
            {
                const auto x = static_cast<double> (samples[i]);
                blockPeak = std::max (blockPeak, std::abs (x));
                blockSum += x * x;
            }
            // A NaN or infinite sample makes the block's sum non-finite; squares of finite
            // floats cannot overflow a double.
            if (! std::isfinite (blockSum))
            {
                block.failure = nonFiniteMessage;
                return;
            }
            runningPeak = std::max (runningPeak, blockPeak);
            runningSum += blockSum;
        }
    }

    void decodeAll()
    {
        double runningPeak = 0.0;
        double runningSum = 0.0;
        for (juce::int64 position = 0, index = 0; position < totalFrames; ++index)
        {
            {
                std::unique_lock<std::mutex> lock (mutex);
                if (! stopping && index - numConsumed >= numReadAheadBlocks)
                {
                    // The ring is full: sleep until half of it is free, so that the meter's thread
                    // wakes this one once every few blocks rather than after every block.
                    decoderWaiting = true;
                    spaceFreed.wait (lock,
                                     [&] { return stopping || index - numConsumed <= resumeDecodingAt; });
                    decoderWaiting = false;
                }
                if (stopping)
                    return;
            }
            auto& block = blocks[static_cast<size_t> (index % numReadAheadBlocks)];
            decodeBlock (block, position, runningPeak, runningSum);
            position += block.numFrames;
            {
                const std::lock_guard<std::mutex> lock (mutex);
                ++numDecoded;
                peak = runningPeak;
                sumOfSquares = runningSum;
            }
            blockReady.notify_one();
            if (block.failure != nullptr)
                return;
        }
    }

    PluginAudioFileReader& reader;
    const int numChannels;
    const juce::int64 totalFrames;
    std::vector<Block> blocks;

    mutable std::mutex mutex;
    std::condition_variable blockReady, spaceFreed;
    juce::int64 numDecoded = 0, numConsumed = 0;
    juce::int64 decodedFrames = 0; // without a thread only
    bool stopping = false;
    bool decoderWaiting = false;
    double peak = 0.0, sumOfSquares = 0.0;
    std::thread thread;
};
} // namespace

Result measure (const juce::File& file, const ProgressCallback& progress)
{
    Result result;
    result.file = file;
    result.measuredAt = juce::Time::getCurrentTime();

    const auto fail = [&result] (const juce::String& message) {
        result.message = message;
        return result;
    };
    const auto cancelled = [&progress] (double fraction) { return progress && ! progress (fraction); };
    const auto cancel = [&result] {
        result.state = ScanState::Cancelled;
        result.message = cancelledMessage;
        return result;
    };

    if (cancelled (0.0))
        return cancel();

    if (! hasExtension (file, "wav") && ! hasExtension (file, "flac"))
        return fail (unsupportedExtensionMessage);

    // Taken before the header is read, so any rewrite during the pass is noticed at the end.
    const auto before = FileSnapshot::of (file);

    juce::String openError;
    const auto reader = PluginAudioFileReader::open (file, openError);
    if (reader == nullptr)
        return fail (juce::String (unreadableMessage) + " " + openError);

    result.frames = reader->lengthInSamples;
    result.sampleRate = reader->sampleRate;
    result.channels = static_cast<int> (reader->numChannels);

    if (result.channels < 1)
        return fail (noChannelsMessage);
    if (result.frames <= 0 || ! isSupportedSampleRate (result.sampleRate))
        return fail (unsupportedRateMessage);

    if (result.channels > static_cast<int> (Ebur128State::maxChannels))
        return fail (tooManyChannelsMessage);

    const auto channelLayout = reader->getChannelLayout();
    result.layout = layoutName (channelLayout);

    FileLoudness loudness;
    if (! loudness.prepare (result.channels, channelLayout, result.sampleRate))
        return fail (tooManyChannelsMessage);

    double peak = 0.0;
    double sumOfSquares = 0.0;
    {
        BlockReader blocks (*reader, result.channels, result.frames);
        for (juce::int64 position = 0; position < result.frames;)
        {
            if (cancelled (static_cast<double> (position) / static_cast<double> (result.frames)))
                return cancel();

            const auto& block = blocks.next();
            if (block.failure == decodingFailedMessage)
                return fail (juce::String (decodingFailedMessage) + " " + reader->getReadError());
            if (block.failure != nullptr)
                return fail (block.failure);
            if (! loudness.process (block.buffer, block.numFrames))
                return fail (outOfMemoryMessage);
            position += block.numFrames;
            blocks.release();
        }
        peak = blocks.getPeak();
        sumOfSquares = blocks.getSumOfSquares();
    }

    if (cancelled (1.0))
        return cancel();

    if (! (FileSnapshot::of (file) == before))
        return fail (changedMessage);

    auto& values = result.values;
    const auto numSamples = static_cast<double> (result.frames) * static_cast<double> (result.channels);
    values[static_cast<size_t> (Metric::Rms)] = sumOfSquares > 0.0
                                                    ? toDecibels (sumOfSquares / numSamples, 10.0)
                                                    : -std::numeric_limits<double>::infinity();
    const auto samplePeak = toDecibels (peak, 20.0);
    values[static_cast<size_t> (Metric::SamplePeak)] = samplePeak;

    const auto integrated = loudness.getIntegrated();
    if (std::isfinite (integrated))
        values[static_cast<size_t> (Metric::Integrated)] = integrated;

    const auto range = loudness.getLoudnessRange();
    if (std::isfinite (integrated) &&
        static_cast<double> (result.frames) >= minimumLraSeconds * result.sampleRate && std::isfinite (range))
        values[static_cast<size_t> (Metric::Lra)] = range;

    const auto truePeak = loudness.getTruePeakAfterFlush();
    values[static_cast<size_t> (Metric::TruePeak)] = samplePeak > truePeak ? samplePeak : truePeak;

    result.state = ScanState::Complete;
    return result;
}
} // namespace LoudnessFileCheck

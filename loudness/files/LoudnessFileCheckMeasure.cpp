// Measuring step of the finished-file check: one sequential pass over a WAV or FLAC file.

#include "loudness/files/LoudnessFileCheck.h"

#include "framework/core/PluginLevelConversions.h"
#include "framework/core/media/PluginAudioFileReader.h"
#include "loudness/measurement/LoudnessMeter.h"
#include "loudness/measurement/LoudnessProgrammeAnalysis.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/stat.h>

namespace LoudnessFileCheck
{
namespace
{
constexpr int blockFrames = 4096;
// Two doubles processed as one (GCC/Clang vector extension).
typedef double Double2 __attribute__ ((vector_size (2 * sizeof (double))));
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

// Whether this thread may run on more than one core (its affinity, not the machine's core count).
bool mayRunOnSeveralCores()
{
    cpu_set_t cores;
    CPU_ZERO (&cores);
    return ::sched_getaffinity (0, sizeof (cores), &cores) != 0 || CPU_COUNT (&cores) > 1;
}

bool hasExtension (const juce::File& file, const char* extension)
{
    return file.getFileExtension().equalsIgnoreCase (juce::String (".") + extension);
}

bool isSupportedSampleRate (double sampleRate)
{
    return ! std::isnan (sampleRate) && sampleRate >= minimumSampleRate && sampleRate <= maximumSampleRate &&
           std::floor (sampleRate) == sampleRate;
}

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
          blocks (numReadAheadBlocks),
          blockPeaks (static_cast<size_t> (numChannelsToRead)),
          blockSums (static_cast<size_t> (numChannelsToRead))
    {
        for (auto& block : blocks)
            block.buffer.setSize (numChannels, blockFrames);
        // On a single core a second thread only adds switches between the two: `next` then decodes
        // each block itself, as it does when no thread can be had.
        if (! mayRunOnSeveralCores())
            return;
        try
        {
            thread = std::thread ([this] { decodeAll(); });
        }
        catch (const std::system_error&)
        {}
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
        // Per channel, the sum runs in sample order (so the whole-file RMS reads exactly as one plain
        // pass gives it); two channels share one vector so their additions run side by side.
        const auto n = block.numFrames;
        int channel = 0;
        for (; channel + 1 < numChannels; channel += 2)
        {
            const auto* x0 = block.buffer.getReadPointer (channel);
            const auto* x1 = block.buffer.getReadPointer (channel + 1);
            Double2 peaks {}, sums {};
            for (int i = 0; i < n; ++i)
            {
                const Double2 x { static_cast<double> (x0[i]), static_cast<double> (x1[i]) };
                const Double2 magnitude = x < 0.0 ? -x : x;
                peaks = magnitude > peaks ? magnitude : peaks;
                sums += x * x;
            }
            blockPeaks[static_cast<size_t> (channel)] = peaks[0];
            blockPeaks[static_cast<size_t> (channel + 1)] = peaks[1];
            blockSums[static_cast<size_t> (channel)] = sums[0];
            blockSums[static_cast<size_t> (channel + 1)] = sums[1];
        }
        for (; channel < numChannels; ++channel)
        {
            const auto* x = block.buffer.getReadPointer (channel);
            double peak = 0.0, sum = 0.0;
            for (int i = 0; i < n; ++i)
            {
                const auto v = static_cast<double> (x[i]);
                peak = std::max (peak, std::abs (v));
                sum += v * v;
            }
            blockPeaks[static_cast<size_t> (channel)] = peak;
            blockSums[static_cast<size_t> (channel)] = sum;
        }
        for (channel = 0; channel < numChannels; ++channel)
        {
            // A NaN or infinite sample makes the block's sum non-finite; squares of finite
            // floats cannot overflow a double.
            if (! std::isfinite (blockSums[static_cast<size_t> (channel)]))
            {
                block.failure = nonFiniteMessage;
                return;
            }
            runningPeak = std::max (runningPeak, blockPeaks[static_cast<size_t> (channel)]);
            runningSum += blockSums[static_cast<size_t> (channel)];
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
    std::vector<double> blockPeaks, blockSums; // per channel, of the block being decoded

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

    if (result.channels > LoudnessProgrammeAnalysis::maxChannels)
        return fail (tooManyChannelsMessage);

    const auto channelLayout = reader->getChannelLayout();
    result.layout = layoutName (channelLayout);

    // Integrated loudness and loudness range come from every gating block and short-term value of the
    // file, not the live meter's 0.1 LU histogram bins; the true peak is the meter's interpolator.
    LoudnessProgrammeAnalysis loudness;
    if (! loudness.prepare (result.channels, result.sampleRate, channelLayout, blockFrames))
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
            {
                // The header's length was a promise the stream did not keep: the report gives the
                // frames that were decoded, not that promise.
                result.frames = position;
                return fail (juce::String (decodingFailedMessage) + " " + reader->getReadError());
            }
            if (block.failure != nullptr)
                return fail (block.failure);
            if (! loudness.process (block.buffer.getArrayOfReadPointers(), block.numFrames))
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
    values[static_cast<size_t> (Metric::Rms)] =
        numSamples > 0.0 ? energyToDb (sumOfSquares / numSamples) : -std::numeric_limits<double>::infinity();
    const auto samplePeak = amplitudeToDb (peak);
    values[static_cast<size_t> (Metric::SamplePeak)] = samplePeak;

    const auto integrated = loudness.getIntegratedLufs();
    if (std::isfinite (integrated))
        values[static_cast<size_t> (Metric::Integrated)] = integrated;

    const auto range = loudness.getLoudnessRangeLu();
    if (std::isfinite (integrated) &&
        static_cast<double> (result.frames) >= minimumLraSeconds * result.sampleRate && std::isfinite (range))
        values[static_cast<size_t> (Metric::Lra)] = range;

    // The oversampler's delay line is flushed with silence first; the reading is rounded through float as
    // the live meter reports it.
    loudness.flushTruePeak (truePeakFlushFrames);
    const auto truePeak =
        static_cast<double> (LoudnessMeter::amplitudeToDb (static_cast<float> (loudness.getTruePeak (peak))));
    values[static_cast<size_t> (Metric::TruePeak)] = samplePeak > truePeak ? samplePeak : truePeak;

    result.state = ScanState::Complete;
    return result;
}
} // namespace LoudnessFileCheck

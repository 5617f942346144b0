// Measuring step of the finished-file check: one sequential pass over a WAV or FLAC file.

#include "loudness/files/LoudnessFileCheck.h"

#include "loudness/measurement/LoudnessMeter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <memory>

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
// JUCE 7's WAV reader decodes through a 5760-byte buffer and never advances when one frame is
// wider than that (thousands of channels): such a file would hang the pass, so it is refused.
constexpr int maximumWavFrameBytes = 480 * 3 * 4;
// Silence fed after the last block so the true-peak oversampler's filter delay is flushed out.
constexpr int truePeakFlushFrames = 64;

constexpr auto cancelledMessage = "Cancelled";
constexpr auto unsupportedExtensionMessage = "Supported files: WAV and FLAC.";
constexpr auto unreadableMessage = "Could not read the audio file.";
constexpr auto noChannelsMessage = "The file has no audio channels.";
constexpr auto unsupportedRateMessage = "Empty audio or unsupported sample rate (8-384 kHz).";
constexpr auto tooManyChannelsMessage = "The meter cannot measure this many channels (at most 64).";
constexpr auto decodingFailedMessage = "Audio decoding failed; partial measurements were discarded.";
constexpr auto nonFiniteMessage = "Audio contains a non-finite sample.";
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

// The measurements that need the BS.1770 meter, all over the linked channels: integrated
// loudness (layout-weighted: surround channels 1.41, LFE excluded), loudness range and true peak.
class LinkedLoudness
{
public:
    [[nodiscard]] bool prepare (int numChannels, const juce::AudioChannelSet& layout, double sampleRate)
    {
        meter.setLraEnabled (true);
        if (! meter.prepare (
                numChannels, LOUDNESS_TYPE_INTEGRATED_LINKED, blockFrames, true, layout, sampleRate))
            return false;
        meter.addLoudnessType (LOUDNESS_TYPE_TRUE_PEAK_LINKED);
        return true;
    }

    void process (int channel, const float* samples, int numFrames)
    {
        meter.process (channel, samples, numFrames);
    }

    /** The current gated integrated loudness in LUFS (not finite when nothing passed the gates). */
    double getIntegrated() const
    {
        return static_cast<double> (meter.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED, false));
    }

    /** EBU Tech 3342 loudness range in LU; read before the flush so the silence does not count. */
    double getLoudnessRange()
    {
        meter.updateLRA();
        return static_cast<double> (meter.getLRA());
    }

    /** The held true peak in dBTP after the oversampler's delay line has been flushed with silence. */
    double getTruePeakAfterFlush (int numChannels)
    {
        for (int channel = 0; channel < numChannels; ++channel)
            meter.process (channel, nullptr, truePeakFlushFrames);
        return static_cast<double> (meter.getMeasurement (0, LOUDNESS_TYPE_TRUE_PEAK_LINKED, true));
    }

private:
    LoudnessMeter meter;
};
} // namespace

CheckedInputStream::CheckedInputStream (const juce::File& file)
    : juce::FileInputStream (file),
      strictLength (hasExtension (file, "wav"))
{}

bool CheckedInputStream::isExhausted()
{
    const auto exhausted = juce::FileInputStream::isExhausted();
    if (armed && exhausted)
        truncated = true;
    return exhausted;
}

int CheckedInputStream::read (void* destBuffer, int maxBytesToRead)
{
    const auto numRead = juce::FileInputStream::read (destBuffer, maxBytesToRead);
    if (armed && maxBytesToRead > 0 && (numRead <= 0 || (strictLength && numRead < maxBytesToRead)))
        truncated = true;
    return numRead;
}

Result measure (const juce::File& file, const ProgressCallback& progress)
{
    Result result;
    result.file = file;
    result.measuredAt = juce::Time::getCurrentTime();

    const auto fail = [&result] (const char* message) {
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

    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::FlacAudioFormat(), false);

    auto stream = std::make_unique<CheckedInputStream> (file);
    auto* checkedStream = stream.get();

    // Taken before the header is read, so any rewrite during the pass is noticed at the end.
    const auto before = FileSnapshot::of (file);

    if (! checkedStream->openedOk() || file.isDirectory())
        return fail (unreadableMessage);

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    if (reader == nullptr)
        return fail (unreadableMessage);

    checkedStream->armed = true;
    result.frames = reader->lengthInSamples;
    result.sampleRate = reader->sampleRate;
    result.channels = static_cast<int> (reader->numChannels);

    if (result.channels < 1)
        return fail (noChannelsMessage);
    const auto isWav = reader->getFormatName() == formats.getKnownFormat (0)->getFormatName();
    if (isWav &&
        static_cast<juce::int64> (result.channels) * reader->bitsPerSample / 8 > maximumWavFrameBytes)
        return fail (unreadableMessage);
    if (result.frames <= 0 || ! isSupportedSampleRate (result.sampleRate))
        return fail (unsupportedRateMessage);

    const auto channelLayout = reader->getChannelLayout();
    result.layout = channelLayout.getDescription();

    LinkedLoudness loudness;
    if (! loudness.prepare (result.channels, channelLayout, result.sampleRate))
        return fail (tooManyChannelsMessage);
    juce::AudioBuffer<float> buffer (result.channels, blockFrames);

    juce::int64 position = 0;
    double peak = 0.0;
    double sumOfSquares = 0.0;
    while (position < result.frames)
    {
        if (cancelled (static_cast<double> (position) / static_cast<double> (result.frames)))
            return cancel();

        const auto numFrames =
            static_cast<int> (std::min<juce::int64> (blockFrames, result.frames - position));
        if (! reader->read (buffer.getArrayOfWritePointers(), result.channels, position, numFrames) ||
            checkedStream->truncated)
            return fail (decodingFailedMessage);

        for (int channel = 0; channel < result.channels; ++channel)
        {
            const auto* samples = buffer.getReadPointer (channel);
            double blockPeak = 0.0;
            double blockSum = 0.0;
            for (int i = 0; i < numFrames; ++i)
            {
                const auto x = static_cast<double> (samples[i]);
                blockPeak = std::max (blockPeak, std::abs (x));
                blockSum += x * x;
            }
            // A NaN or infinite sample makes the block's sum non-finite; squares of finite
            // floats cannot overflow a double.
            if (! std::isfinite (blockSum))
                return fail (nonFiniteMessage);

            peak = std::max (peak, blockPeak);
            sumOfSquares += blockSum;
            loudness.process (channel, samples, numFrames);
        }
        position += numFrames;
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

    const auto truePeak = loudness.getTruePeakAfterFlush (result.channels);
    values[static_cast<size_t> (Metric::TruePeak)] = samplePeak > truePeak ? samplePeak : truePeak;

    result.state = ScanState::Complete;
    return result;
}
} // namespace LoudnessFileCheck

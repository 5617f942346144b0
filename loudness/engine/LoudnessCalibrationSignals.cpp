#include "loudness/engine/LoudnessCalibrationSignals.h"

#include "framework/core/media/PluginSoxr.h"
#include "framework/core/resources/PluginResources.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <numeric>
#include <vector>

namespace
{

struct SignalNames
{
    const char* resourceName;
    const char* documentKey;
};

constexpr std::array<SignalNames, numLoudnessCalibrationSignals> signalNames { {
    { "pink_noise_cal_band_limited_flac", "pink_noise_cal_band_limited.flac" },
    { "sine_1khz_cal_flac", "sine_1khz_cal.flac" },
    { "pink_noise_cal_flac", "pink_noise_cal.flac" },
    { "headphones_calibration_male_header_fixed_optimized_flac",
      "headphones_calibration_male_header_fixed_optimized.flac" },
    { "headphones_calibration_female_header_fixed_optimized_flac",
      "headphones_calibration_female_header_fixed_optimized.flac" },
} };

/** Rates closer than this are the same rate: the file is used as it is. */
constexpr double sameRateTolerance = 0.001;

/** Context a periodic resampling wraps around each end of the signal: enough for the resampler's
    filter to settle (its impulse response is a few thousand samples at most). */
constexpr double loopContextSeconds = 0.1;

/** Largest whole-number rate the exact arithmetic handles (far above any audio rate). */
constexpr double maxWholeRate = 1.0e9;

bool isWholeRate (double rate) noexcept
{
    return rate > 0.0 && rate <= maxWholeRate && rate == std::floor (rate);
}

/** Resamples one period of a periodic signal: the input is extended on both sides by wrapped context,
    resampled as a whole, and the middle kept, so the output's end joins its start seamlessly. False
    when the rates do not map the period onto whole output samples (then nothing is written). */
bool resamplePeriodic (const float* input,
                       std::int64_t length,
                       double inRate,
                       double outRate,
                       float* output,
                       std::int64_t outLength)
{
    if (! isWholeRate (inRate) || ! isWholeRate (outRate) || length <= 0)
        return false;
    const auto in = static_cast<std::int64_t> (inRate);
    const auto out = static_cast<std::int64_t> (outRate);
    if ((length * out) % in != 0 || length * out / in != outLength)
        return false;

    // A context of a whole number of rate periods lands on whole output samples at both ends.
    const std::int64_t divisor = std::gcd (in, out);
    const std::int64_t stepIn = in / divisor;
    const std::int64_t stepOut = out / divisor;
    const auto minContext = static_cast<std::int64_t> (std::ceil (loopContextSeconds * inRate));
    const std::int64_t periods = (minContext + stepIn - 1) / stepIn;
    const std::int64_t contextIn = periods * stepIn;
    const std::int64_t contextOut = periods * stepOut;
    if (contextIn > 4 * length + minContext)
        return false; // the rates share too little: the context would dwarf the signal

    std::vector<double> extended (static_cast<std::size_t> (length + 2 * contextIn));
    for (std::int64_t i = 0; i < static_cast<std::int64_t> (extended.size()); ++i)
    {
        const std::int64_t source = ((i - contextIn) % length + length) % length;
        extended[static_cast<std::size_t> (i)] = input[source];
    }
    std::vector<double> resampled (static_cast<std::size_t> (outLength + 2 * contextOut));
    if (! PluginSoxr::resampleOneShot (
            extended.data(), extended.size(), inRate, outRate, resampled.data(), resampled.size()))
        return false;
    for (std::int64_t i = 0; i < outLength; ++i)
        output[i] = static_cast<float> (resampled[static_cast<std::size_t> (contextOut + i)]);
    return true;
}

/** Resamples a finite signal (zeros before and after it). */
bool resampleFinite (const float* input,
                     std::int64_t length,
                     double inRate,
                     double outRate,
                     float* output,
                     std::int64_t outLength)
{
    std::vector<double> source (input, input + length);
    std::vector<double> resampled (static_cast<std::size_t> (outLength));
    if (! PluginSoxr::resampleOneShot (
            source.data(), source.size(), inRate, outRate, resampled.data(), resampled.size()))
        return false;
    for (std::int64_t i = 0; i < outLength; ++i)
        output[i] = static_cast<float> (resampled[static_cast<std::size_t> (i)]);
    return true;
}

/** Channel 0 of a FLAC file at `streamRate`, or an empty buffer. */
juce::AudioBuffer<float> decodeSignal (const LoudnessCalibrationSignals::Source& source, double streamRate)
{
    if (source.data == nullptr || source.sizeBytes == 0)
        return {};

    juce::FlacAudioFormat flac;
    // The reader owns the stream (and deletes it when no reader can be made); the data is not copied.
    std::unique_ptr<juce::AudioFormatReader> reader (
        flac.createReaderFor (new juce::MemoryInputStream (source.data, source.sizeBytes, false), true));
    if (reader == nullptr || reader->numChannels == 0 || reader->lengthInSamples <= 0 ||
        reader->lengthInSamples > std::numeric_limits<int>::max() || ! (reader->sampleRate > 0.0))
        return {};

    const auto fileLength = static_cast<int> (reader->lengthInSamples);
    juce::AudioBuffer<float> file (static_cast<int> (reader->numChannels), fileLength);
    if (! reader->read (&file, 0, fileLength, 0, true, true))
        return {};

    const double fileRate = reader->sampleRate;
    if (std::abs (fileRate - streamRate) < sameRateTolerance)
    {
        juce::AudioBuffer<float> signal (1, fileLength);
        signal.copyFrom (0, 0, file, 0, 0, fileLength);
        return signal;
    }

    const std::int64_t length =
        LoudnessCalibrationSignals::getResampledLength (fileLength, fileRate, streamRate);
    if (length <= 0 || length > std::numeric_limits<int>::max())
        return {};
    juce::AudioBuffer<float> signal (1, static_cast<int> (length));
    const float* input = file.getReadPointer (0);
    float* output = signal.getWritePointer (0);
    if (resamplePeriodic (input, fileLength, fileRate, streamRate, output, length) ||
        resampleFinite (input, fileLength, fileRate, streamRate, output, length))
        return signal;
    return {};
}

/** What a type without a signal reads as. */
const juce::AudioBuffer<float> noSignal;

/** The process-wide cache of the signal sets in use, by rate. Its mutex is a leaf lock held only for a
    lookup or an insertion, never while decoding. */
struct SignalCache
{
    std::mutex mutex;
    std::map<double, std::weak_ptr<const LoudnessCalibrationSignals>> byRate;
};

SignalCache& getSignalCache()
{
    static SignalCache cache;
    return cache;
}

} // namespace

const char* getCalibrationSignalResourceName (int type) noexcept
{
    return isCalibrationSignalType (type) ? signalNames[static_cast<std::size_t> (type)].resourceName
                                          : nullptr;
}

const char* getCalibrationSignalDocumentKey (int type) noexcept
{
    return isCalibrationSignalType (type) ? signalNames[static_cast<std::size_t> (type)].documentKey
                                          : nullptr;
}

LoudnessCalibrationSignals::Sources LoudnessCalibrationSignals::getEmbeddedSources() noexcept
{
    Sources sources;
    for (int type = 0; type < numLoudnessCalibrationSignals; ++type)
    {
        const auto resource = PluginResources::find (getCalibrationSignalResourceName (type));
        if (resource.isValid() && resource.sizeBytes > 0)
            sources[static_cast<std::size_t> (type)] = { resource.data,
                                                         static_cast<std::size_t> (resource.sizeBytes) };
    }
    return sources;
}

std::int64_t LoudnessCalibrationSignals::getResampledLength (std::int64_t fileLength,
                                                             double fileRate,
                                                             double streamRate) noexcept
{
    if (fileLength <= 0 || ! (fileRate > 0.0) || ! (streamRate > 0.0) || ! std::isfinite (fileRate) ||
        ! std::isfinite (streamRate))
        return 0;
    if (isWholeRate (fileRate) && isWholeRate (streamRate) &&
        fileLength <= std::numeric_limits<std::int32_t>::max())
    {
        const auto in = static_cast<std::int64_t> (fileRate);
        const auto out = static_cast<std::int64_t> (streamRate);
        // fileLength < 2^31 and out <= 10^9 keep the product below 2^63.
        return (fileLength * out + in - 1) / in;
    }
    const double length = std::ceil (static_cast<double> (fileLength) * streamRate / fileRate);
    return length < static_cast<double> (std::numeric_limits<std::int64_t>::max())
               ? static_cast<std::int64_t> (length)
               : 0;
}

LoudnessCalibrationSignals::LoudnessCalibrationSignals (const Sources& sources, double rate)
    : sampleRate (std::isfinite (rate) && rate > 0.0 ? rate : 0.0)
{
    if (sampleRate <= 0.0)
        return;
    for (std::size_t type = 0; type < signals.size(); ++type)
    {
        try
        {
            signals[type] = decodeSignal (sources[type], sampleRate);
        }
        catch (const std::bad_alloc&)
        {
            signals[type] = {};
        }
    }
}

std::shared_ptr<const LoudnessCalibrationSignals> LoudnessCalibrationSignals::forSampleRate (double rate)
{
    if (! std::isfinite (rate) || ! (rate > 0.0))
        return nullptr;
    auto& cache = getSignalCache();
    try
    {
        {
            const std::lock_guard lock (cache.mutex);
            if (auto found = cache.byRate[rate].lock())
                return found;
        }
        auto built = std::make_shared<const LoudnessCalibrationSignals> (getEmbeddedSources(), rate);
        const std::lock_guard lock (cache.mutex);
        // Another thread may have built the same rate meanwhile: everyone shares the first one stored.
        auto& slot = cache.byRate[rate];
        if (auto found = slot.lock())
            return found;
        slot = built;
        for (auto it = cache.byRate.begin(); it != cache.byRate.end();)
            it = it->second.expired() ? cache.byRate.erase (it) : std::next (it);
        return built;
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

const juce::AudioBuffer<float>& LoudnessCalibrationSignals::getSignal (int type) const noexcept
{
    return isCalibrationSignalType (type) ? signals[static_cast<std::size_t> (type)] : noSignal;
}

int LoudnessCalibrationSignals::getLength (int type) const noexcept
{
    return getSignal (type).getNumSamples();
}

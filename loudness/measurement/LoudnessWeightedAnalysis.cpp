/*
 * Measures how a weighted level is distributed over time. Each channel is filtered with the chosen
 * contour, the squared outputs are summed with channel weights into one energy per sample, and a
 * sliding mean of that energy gives a level at each hop once the window has filled. process works
 * only after prepare has succeeded, and collects the levels that reach the absolute gate; analyze
 * sorts a copy of them and reads two percentiles and their midpoint. An embedded meter receives
 * the same input for the integrated loudness. toVar and fromVar carry a result through a property
 * object, and isValid decides whether one that was read back is accepted.
 */
#include "loudness/measurement/LoudnessWeightedAnalysis.h"

#include "framework/core/PluginLevelConversions.h"
#include "loudness/measurement/Ebur128State.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>

namespace
{

// The position is the contour number and the text is what toVar stores, so reordering changes the
// meaning of numbers and respelling makes stored results unreadable.
constexpr std::array<const char*, 5> weightingNames {
    "k-weighting", "ecma-418", "itu-468", "a-weighting", "c-weighting"
};

// Windows and hops are counted in int samples.
constexpr double maxSamples = 2147483647.0;

// Last index of weightingNames; it must move with the array. If it lagged behind,
// parseWeightingType would accept a new name that isValid then refuses.
constexpr int maxWeightingType = 4;

namespace keys
{
// Property names shared by toVar and fromVar. Renaming a required one makes fromVar refuse objects
// stored earlier, while renaming integratedLufs would silently read as a missing value.
const juce::Identifier algorithm { "algorithm" };
const juce::Identifier version { "version" };
const juce::Identifier contour { "contour" };
const juce::Identifier windowSeconds { "windowSeconds" };
const juce::Identifier hopSeconds { "hopSeconds" };
const juce::Identifier lowerPercentile { "lowerPercentile" };
const juce::Identifier upperPercentile { "upperPercentile" };
const juce::Identifier absoluteGateDb { "absoluteGateDb" };
const juce::Identifier distributionLevelDb { "distributionLevelDb" };
const juce::Identifier lowerPercentileLevelDb { "lowerPercentileLevelDb" };
const juce::Identifier upperPercentileLevelDb { "upperPercentileLevelDb" };
const juce::Identifier integratedLufs { "integratedLufs" };
const juce::Identifier momentaryMeasurementCount { "momentaryMeasurementCount" };
} // namespace keys
} // namespace

// An index outside the table gives an empty string, which parseWeightingType does not recognise.
const char* weightingTypeName (int type) noexcept
{
    return type >= 0 && type <= maxWeightingType ? weightingNames[static_cast<size_t> (type)] : "";
}

// The inverse of weightingTypeName by exact, case-sensitive match; -1 for unknown text, which
// fromVar reports as an error.
int parseWeightingType (const juce::String& text) noexcept
{
    for (size_t i = 0; i < weightingNames.size(); ++i)
        if (text == weightingNames[i])
            return static_cast<int> (i);
    return -1;
}

//==============================================================================
double WeightedLevelAnalysis::percentile (const std::vector<double>& ascending, double p) noexcept
{
    // The input must already be sorted. NaN is refused here because clamp would pass it on and its
    // conversion to an index is undefined.
    if (ascending.empty() || std::isnan (p))
        return negativeInfinity;

    // Interpolates linearly between neighbouring ranks. For -30, -24, -20, -18 and p = 0.5, x is
    // 1.5, so i = 1, j = 2 and the result is -24 + 4 * 0.5 = -22.
    const auto x = std::clamp (p, 0.0, 1.0) * static_cast<double> (ascending.size() - 1);
    const auto i = static_cast<size_t> (std::floor (x));
    // Rounding up, rather than taking i + 1, keeps j on the last element when p is 1.
    const auto j = static_cast<size_t> (std::ceil (x));
    return ascending[i] + (ascending[j] - ascending[i]) * (x - static_cast<double> (i));
}

double WeightedLevelAnalysis::channelWeight (int numChannels, int index) noexcept
{
    // Negative values would turn into huge unsigned numbers in the casts below.
    if (index < 0 || numChannels < 0)
        return 0.0;
    return ebur128ChannelWeight (ebur128DefaultDesignation (static_cast<unsigned int> (numChannels),
                                                            static_cast<unsigned int> (index)));
}

// The difference counts only when both levels are finite; otherwise the offset is 0, so no
// infinity or NaN reaches the caller.
double WeightedLevelAnalysis::levelOffset (double level, double reference) noexcept
{
    return isFiniteLevel (level) && isFiniteLevel (reference) ? level - reference : 0.0;
}

// prepare sets these four members last and zeroes them first, so a refused prepare leaves this
// false.
bool WeightedLevelAnalysis::isPrepared() const noexcept
{
    return channels > 0 && sampleRate > 0.0 && windowSamples > 0 && hopSamples > 0;
}

//==============================================================================
bool WeightedLevelAnalysis::prepare (int numChannels,
                                     const WeightedLevelAnalysisResult& newOptions,
                                     double rate)
{
    filter.clear();
    meter.close();
    // Only the six settings are taken over; measured values in newOptions are dropped, so an
    // earlier result can serve as options.
    options = WeightedLevelAnalysisResult {};
    options.contour = newOptions.contour;
    options.windowSeconds = newOptions.windowSeconds;
    options.hopSeconds = newOptions.hopSeconds;
    options.lowerPercentile = newOptions.lowerPercentile;
    options.upperPercentile = newOptions.upperPercentile;
    options.absoluteGateDb = newOptions.absoluteGateDb;
    sampleRate = 0.0;
    channels = 0;
    windowSamples = 0;
    hopSamples = 0;
    sampleCounter = 0;
    levels.clear();
    work.setSize (0, 0);
    clean.setSize (0, 0);

    const auto& o = options;
    if (numChannels <= 0 || ! isFiniteLevel (rate) || rate <= 0.0)
        return false;
    // The embedded meter's R128 states measure 1 ... 64 channels at 16 Hz ... 2.8224 MHz; refusing the rest
    // here also keeps an absurd channel count from reaching the filter's allocation.
    if (numChannels > static_cast<int> (Ebur128State::maxChannels) ||
        rate < static_cast<double> (Ebur128State::minSampleRate) ||
        rate > static_cast<double> (Ebur128State::maxSampleRate))
        return false;
    if (! isFiniteLevel (o.windowSeconds) || o.windowSeconds <= 0.0 || ! isFiniteLevel (o.hopSeconds) ||
        o.hopSeconds <= 0.0)
        return false;
    // Equal percentiles are allowed; the distribution level is then that single percentile.
    if (! isFiniteLevel (o.lowerPercentile) || ! isFiniteLevel (o.upperPercentile) ||
        o.lowerPercentile < 0.0 || o.lowerPercentile > o.upperPercentile || o.upperPercentile > 1.0)
        return false;
    if (! isFiniteLevel (o.absoluteGateDb))
        return false;
    // Checked before the conversion to int, which could not hold a larger product.
    if (o.windowSeconds * rate > maxSamples || o.hopSeconds * rate > maxSamples)
        return false;

    // Rounded to the nearest sample: 0.4 s at 48000 Hz gives 19200.
    const auto newWindow = static_cast<int> (std::lround (o.windowSeconds * rate));
    const auto newHop = static_cast<int> (std::lround (o.hopSeconds * rate));
    // A positive duration under half a sample rounds to 0. A hop of 0 would make process divide by
    // zero in its modulo.
    if (newWindow <= 0 || newHop <= 0)
        return false;

    try
    {
        if (! filter.prepare (numChannels, o.contour, false, rate))
        {
            filter.clear();
            return false;
        }

        // One channel is enough, because process sums the channels into a single energy before
        // pushing it.
        window.prepare (static_cast<size_t> (newWindow), 1);

        // Integrated loudness over all channels, K-weighted, default channel designations.
        meter.setLraEnabled (false);
        if (! meter.prepare (numChannels, LOUDNESS_TYPE_INTEGRATED_LINKED, 0, true, std::nullopt, rate))
        {
            filter.clear();
            return false;
        }

        weights.resize (static_cast<size_t> (numChannels));
        for (int c = 0; c < numChannels; ++c)
            weights[static_cast<size_t> (c)] = channelWeight (numChannels, c);
    }
    catch (const std::exception&)
    {
        // Out of memory (a window of billions of samples): refused like any other unusable option.
        filter.clear();
        meter.close();
        window.prepare (0, 0);
        return false;
    }

    // Committed only after everything that can fail, since these values make isPrepared true.
    channels = numChannels;
    sampleRate = rate;
    windowSamples = newWindow;
    hopSamples = newHop;
    return true;
}

// Starts a new measurement with the same settings. The meter is restarted by preparing it again,
// which needs the stored channel count and rate, so it is skipped while those are 0.
void WeightedLevelAnalysis::reset()
{
    filter.reset();
    if (isPrepared())
        (void) meter.prepare (channels, LOUDNESS_TYPE_INTEGRATED_LINKED, 0, true, std::nullopt, sampleRate);
    window.reset();
    levels.clear();
    sampleCounter = 0;
}

// Window, filter and counter carry on between calls, so hop positions do not depend on block
// sizes. Channels beyond the prepared count are ignored; an empty block returns false.
bool WeightedLevelAnalysis::process (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (! isPrepared() || numSamples < 1 || startSample < 0)
        return false;
    // The sum is formed in 64 bits because two large ints could overflow.
    if (buffer.getNumChannels() < channels ||
        static_cast<int64_t> (buffer.getNumSamples()) < static_cast<int64_t> (startSample) + numSamples)
        return false;

    try
    {
        // The scratch buffers only grow for a fixed channel count, so shorter blocks reuse them.
        if (work.getNumChannels() != channels || work.getNumSamples() < numSamples)
            work.setSize (channels, numSamples, false, false, true);
        // One channel suffices, as the channels are cleaned and consumed one after another.
        if (clean.getNumSamples() < numSamples)
            clean.setSize (1, numSamples, false, false, true);
    }
    catch (const std::exception&)
    {
        return false; // out of memory for this block: nothing was analysed
    }

    for (int c = 0; c < channels; ++c)
    {
        const float* input = buffer.getReadPointer (c, startSample);

        // A non-finite sample would stick in the filter's recursion for ever: measure it as silence.
        bool allFinite = true;
        // NaN and both infinities fail this comparison, so one test covers them all.
        for (int s = 0; s < numSamples; ++s)
            allFinite &= std::abs (input[s]) <= std::numeric_limits<float>::max();
        if (! allFinite)
        {
            // The caller's buffer is read-only, so a copy is repaired. Only the bad samples become
            // 0; the others keep their values.
            float* cleaned = clean.getWritePointer (0);
            for (int s = 0; s < numSamples; ++s)
                cleaned[s] = std::abs (input[s]) <= std::numeric_limits<float>::max() ? input[s] : 0.0f;
            input = cleaned;
        }

        filter.process (c, input, work.getWritePointer (c), static_cast<size_t> (numSamples), 1.0);
        // The meter gets the unfiltered input, not the contour's output, so the integrated
        // loudness does not depend on the chosen contour.
        meter.process (c, input, numSamples);
    }

    const double* const* weighted = work.getArrayOfReadPointers();
    // A second pass, because the energy of one instant needs the filtered sample of each channel.
    for (int s = 0; s < numSamples; ++s)
    {
        double energy = 0.0;
        for (int c = 0; c < channels; ++c)
        {
            const double y = weighted[c][s];
            // With weights of 1 and outputs 0.1 and 0.2 the energy is 0.01 + 0.04 = 0.05.
            energy += weights[static_cast<size_t> (c)] * y * y;
        }

        window.pushUnchecked (0, energy);
        ++sampleCounter;

        // The first level waits for a full window. With a window of 19200 and a hop of 4800,
        // levels fall at samples 19200, 24000, 28800 and so on.
        if (sampleCounter >= windowSamples && (sampleCounter - windowSamples) % hopSamples == 0)
        {
            const double mean = window.getMean (0);
            // Digital silence has no finite level, so it is left out of the distribution instead
            // of pulling the lower percentile to negative infinity.
            if (mean > 0.0)
            {
                const double level = energyToLufs (mean);
                // A level exactly at the gate is kept.
                if (level >= options.absoluteGateDb)
                {
                    try
                    {
                        levels.push_back (level);
                    }
                    catch (const std::exception&)
                    {
                        return false; // out of memory: the levels so far stay, this block is cut short
                    }
                }
            }
        }
    }
    return true;
}

// Changes no state, so it can be called between blocks. Without any level the three distribution
// values stay negative infinity and the count 0, which isValid refuses.
WeightedLevelAnalysisResult WeightedLevelAnalysis::analyze() const
{
    WeightedLevelAnalysisResult result = options;
    result.distributionLevelDb = negativeInfinity;
    result.lowerPercentileLevelDb = negativeInfinity;
    result.upperPercentileLevelDb = negativeInfinity;
    result.momentaryMeasurementCount = 0;
    result.integratedLufs =
        isPrepared() ? static_cast<double> (meter.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED, false))
                     : negativeInfinity;

    if (! levels.empty())
    {
        // levels stays in time order; percentile needs an ascending copy.
        auto sorted = levels;
        std::sort (sorted.begin(), sorted.end());
        result.lowerPercentileLevelDb = percentile (sorted, options.lowerPercentile);
        result.upperPercentileLevelDb = percentile (sorted, options.upperPercentile);
        // The midpoint of the two percentiles, not a mean of the levels: -30 and -20 give -25.
        result.distributionLevelDb = (result.lowerPercentileLevelDb + result.upperPercentileLevelDb) / 2.0;
        result.momentaryMeasurementCount = static_cast<int> (std::min<size_t> (sorted.size(), INT32_MAX));
    }
    return result;
}

//==============================================================================
juce::var WeightedLevelAnalysis::toVar (const WeightedLevelAnalysisResult& result)
{
    // The returned var takes ownership through reference counting.
    auto* object = new juce::DynamicObject();
    object->setProperty (keys::algorithm, algorithmName);
    object->setProperty (keys::version, algorithmVersion);
    object->setProperty (keys::contour, juce::String (weightingTypeName (result.contour)));
    object->setProperty (keys::windowSeconds, result.windowSeconds);
    object->setProperty (keys::hopSeconds, result.hopSeconds);
    object->setProperty (keys::lowerPercentile, result.lowerPercentile);
    object->setProperty (keys::upperPercentile, result.upperPercentile);
    object->setProperty (keys::absoluteGateDb, result.absoluteGateDb);
    object->setProperty (keys::distributionLevelDb, result.distributionLevelDb);
    object->setProperty (keys::lowerPercentileLevelDb, result.lowerPercentileLevelDb);
    object->setProperty (keys::upperPercentileLevelDb, result.upperPercentileLevelDb);
    // Left out when not finite; fromVar reads the absence as negative infinity.
    if (isFiniteLevel (result.integratedLufs))
        object->setProperty (keys::integratedLufs, result.integratedLufs);
    object->setProperty (keys::momentaryMeasurementCount, result.momentaryMeasurementCount);
    return juce::var (object);
}

// The ranges are written as conditions that must hold, so a NaN fails them. integratedLufs may be
// negative infinity, meaning no integrated value, but not NaN or positive infinity.
bool WeightedLevelAnalysis::isValid (const WeightedLevelAnalysisResult& r) noexcept
{
    return r.contour >= 0 && r.contour <= maxWeightingType && r.windowSeconds > 0.0 && r.hopSeconds > 0.0 &&
           r.lowerPercentile >= 0.0 && r.lowerPercentile <= r.upperPercentile && r.upperPercentile <= 1.0 &&
           isFiniteLevel (r.absoluteGateDb) && isFiniteLevel (r.distributionLevelDb) &&
           isFiniteLevel (r.lowerPercentileLevelDb) && isFiniteLevel (r.upperPercentileLevelDb) &&
           r.lowerPercentileLevelDb <= r.distributionLevelDb &&
           r.distributionLevelDb <= r.upperPercentileLevelDb && r.momentaryMeasurementCount > 0 &&
           ! std::isnan (r.integratedLufs) && r.integratedLufs != std::numeric_limits<double>::infinity();
}

// result is written only on success; each refusal leaves it untouched and sets error.
bool WeightedLevelAnalysis::fromVar (const juce::var& value,
                                     WeightedLevelAnalysisResult& result,
                                     juce::String& error)
{
    const auto* object = value.getDynamicObject();
    const auto isNumber = [] (const juce::var& v) { return v.isInt() || v.isInt64() || v.isDouble(); };

    // The types are checked as well as the values, so a version stored as text is refused even if
    // it would convert to the right number.
    if (object == nullptr || object->getProperty (keys::algorithm).toString() != algorithmName ||
        ! object->getProperty (keys::algorithm).isString() ||
        ! isNumber (object->getProperty (keys::version)) ||
        static_cast<double> (object->getProperty (keys::version)) != algorithmVersion)
    {
        error = "Unsupported loudness distribution analysis";
        return false;
    }

    // integratedLufs is not required, since toVar omits it when it is not finite.
    for (const auto* key : { &keys::contour,
                             &keys::windowSeconds,
                             &keys::hopSeconds,
                             &keys::lowerPercentile,
                             &keys::upperPercentile,
                             &keys::absoluteGateDb,
                             &keys::distributionLevelDb,
                             &keys::lowerPercentileLevelDb,
                             &keys::upperPercentileLevelDb,
                             &keys::momentaryMeasurementCount })
    {
        if (! object->hasProperty (*key))
        {
            error = "Incomplete loudness distribution analysis";
            return false;
        }
    }

    const auto& contourValue = object->getProperty (keys::contour);
    const int contour = contourValue.isString() ? parseWeightingType (contourValue.toString()) : -1;
    if (contour < 0)
    {
        error = "Unsupported loudness contour";
        return false;
    }

    // Anything that is not a number reads as NaN and fails the validity checks.
    const auto readNumber = [&] (const juce::Identifier& key) {
        const auto& v = object->getProperty (key);
        return isNumber (v) ? static_cast<double> (v) : std::numeric_limits<double>::quiet_NaN();
    };

    WeightedLevelAnalysisResult read;
    read.contour = contour;
    read.windowSeconds = readNumber (keys::windowSeconds);
    read.hopSeconds = readNumber (keys::hopSeconds);
    read.lowerPercentile = readNumber (keys::lowerPercentile);
    read.upperPercentile = readNumber (keys::upperPercentile);
    read.absoluteGateDb = readNumber (keys::absoluteGateDb);
    read.distributionLevelDb = readNumber (keys::distributionLevelDb);
    read.lowerPercentileLevelDb = readNumber (keys::lowerPercentileLevelDb);
    read.upperPercentileLevelDb = readNumber (keys::upperPercentileLevelDb);
    const bool hasIntegrated = object->hasProperty (keys::integratedLufs);
    read.integratedLufs = hasIntegrated ? readNumber (keys::integratedLufs) : negativeInfinity;

    const double count = readNumber (keys::momentaryMeasurementCount);
    // 12.0 passes and 12.5 does not. The upper limit is tested before the cast, as a larger double
    // would not fit an int.
    const bool countIsInteger = isFiniteLevel (count) && count == std::floor (count) && count <= INT32_MAX;
    // Zero or a negative count becomes 0, which isValid then refuses.
    read.momentaryMeasurementCount = countIsInteger && count > 0.0 ? static_cast<int> (count) : 0;

    // An integrated value that is present must be finite; negative infinity is accepted only
    // through absence.
    if (! isValid (read) || (hasIntegrated && ! isFiniteLevel (read.integratedLufs)) || ! countIsInteger)
    {
        error = "Invalid loudness distribution analysis";
        return false;
    }

    result = read;
    error.clear();
    return true;
}

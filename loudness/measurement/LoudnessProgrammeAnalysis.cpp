/*
 * Measures a whole programme offline along two separate paths that process feeds: K-weighted
 * energy summed into fixed steps, and an oversampled peak. prepare has to succeed first, since
 * process measures nothing while channels is 0. Filter states, the partial step and the running
 * peak carry over between calls, so blocks must arrive in programme order, with flushTruePeak
 * after the last one. The loudness getters rebuild their gated windows from the stored steps on
 * each call and leave the state unchanged, so each reading costs a pass over the whole list.
 */
#include "loudness/measurement/LoudnessProgrammeAnalysis.h"

#include "loudness/measurement/Ebur128State.h"
#include "loudness/measurement/Ebur128StateInternal.h"
#include "loudness/measurement/Ebur128TruePeakInterpolator.h"
#include "loudness/measurement/LoudnessMeter.h"
#include "loudness/measurement/WeightingFilter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace
{
using namespace Ebur128Detail;

// Two doubles processed as one (GCC/Clang vector extension: SSE2 on x86-64, NEON on ARM).
typedef double Double2 __attribute__ ((vector_size (2 * sizeof (double))));

Double2 splat2 (double x) noexcept
{
    return Double2 { x, x };
}

// One step of the K-weighting recursion, written exactly as the live meter's filter computes it, so
// both give the same weighted samples.
struct KStep
{
    const std::array<double, 5>& b;
    const std::array<double, 5>& a;

    // Direct form II: s holds the last four intermediate values, newest in s[0]. a[0] is not used,
    // so the denominator has to be normalised to a leading 1.
    double operator() (double x, std::array<double, 4>& s) const noexcept
    {
        const double s0 = x - a[4] * s[3] - a[3] * s[2] - a[2] * s[1] - a[1] * s[0];
        const double y = b[0] * s0 + b[1] * s[0] + b[2] * s[1] + b[3] * s[2] + b[4] * s[3];
        // Shifted from the oldest end; in the reverse order s0 would be copied into all four
        // places.
        s[3] = s[2];
        s[2] = s[1];
        s[1] = s[0];
        s[0] = s0;
        return y;
    }
};

// Energies of the windows of `numSteps` consecutive steps, one per step from the first complete
// window on, keeping those at or above the absolute gate (as the live meter's lists keep them).
std::vector<double>
gatedWindows (const std::vector<double>& steps, std::size_t numSteps, std::int64_t samplesPerStep)
{
    std::vector<double> energies;
    // Too few steps for one window give an empty result. The test also keeps the unsigned
    // subtraction in the reserve below from wrapping.
    if (steps.size() < numSteps)
        return energies;
    const auto threshold = gateTables().absoluteThreshold;
    // The steps hold weighted sums of squares, not means, so the division by the window's frame
    // count happens here. At 48 kHz a 400 ms window of 4 steps divides by 4 * 4800 = 19200.
    const auto frames = static_cast<double> (numSteps) * static_cast<double> (samplesPerStep);
    energies.reserve (steps.size() - numSteps + 1);
    // Windows overlap and advance by one step: 10 steps with numSteps 4 give the ends 4 to 10, so
    // 7 windows.
    for (std::size_t end = numSteps; end <= steps.size(); ++end)
    {
        double sum = 0.0;
        // Summed afresh for each window, so rounding errors do not build up along the programme
        // and a non-finite step affects only the windows that contain it.
        for (auto s = end - numSteps; s < end; ++s)
            sum += steps[s];
        const auto energy = sum / frames;
        // NaN already fails the comparison; isfinite is there for infinity, which would pass the
        // gate and spoil the means.
        if (energy >= threshold && std::isfinite (energy))
            energies.push_back (energy);
    }
    return energies;
}
} // namespace

LoudnessProgrammeAnalysis::LoudnessProgrammeAnalysis() = default;
LoudnessProgrammeAnalysis::~LoudnessProgrammeAnalysis() = default;

bool LoudnessProgrammeAnalysis::prepare (int numChannels,
                                         double sampleRate,
                                         const juce::AudioChannelSet& layout,
                                         int maxBlockFrames)
{
    // Cleared first and set again only at the very end, so a failure in between leaves an object
    // whose process does nothing.
    channels = 0;
    // The negated comparison is also true for NaN. A fractional rate such as 44100.5 is refused
    // because the step length is worked out from an integer rate.
    if (numChannels < 1 || numChannels > maxChannels || maxBlockFrames < 1 || ! (sampleRate >= 1.0) ||
        sampleRate != std::floor (sampleRate))
        return false;
    const auto rate = static_cast<std::uint64_t> (sampleRate);
    if (rate < Ebur128State::minSampleRate || rate > Ebur128State::maxSampleRate)
        return false;

    try
    {
        // The designations, exactly as the live meter's linked state gets them: its defaults, then the
        // layout's typed channels.
        Ebur128State* designations =
            Ebur128State::create (static_cast<unsigned> (numChannels), rate, EBUR128_MODE_M, 0, 0);
        if (designations == nullptr)
            return false;
        weights.assign (static_cast<std::size_t> (numChannels), 0.0);
        for (int i = 0; i < numChannels; ++i)
        {
            const auto type = layout.getTypeOfChannel (i);
            if (type != juce::AudioChannelSet::unknown && type < juce::AudioChannelSet::discreteChannel0)
                (void) Ebur128State::setChannel (designations,
                                                 static_cast<unsigned> (i),
                                                 LoudnessMeter::designationForChannelType (type, layout));
            // Starts as EBUR128_UNUSED, so a query that writes nothing yields weight 0. A channel
            // of weight 0 is still filtered and still counts for the true peak, but adds nothing
            // to stepSum.
            int designation = EBUR128_UNUSED;
            (void) Ebur128State::getChannel (designations, static_cast<unsigned> (i), &designation);
            weights[static_cast<std::size_t> (i)] =
                designation == EBUR128_UNUSED ? 0.0 : ebur128ChannelWeight (designation);
        }
        Ebur128State::destroy (designations);

        // Only a source of coefficients: the recursion itself runs in filterChannels on
        // filterStates.
        KWeightingFilter filter;
        filter.prepare (1, false, sampleRate);
        if (! filter.isPrepared())
            return false;
        b = filter.getNumerator();
        a = filter.getDenominator();
        filterStates.assign (static_cast<std::size_t> (numChannels), {});

        // An earlier prepare may have left an interpolator. When none is made, the peak path is
        // skipped, interpolatedPeak stays 0 and getTruePeak falls back to the caller's sample
        // peak.
        interpolator.reset();
        if (rate < noInterpolatorFromHz)
            interpolator =
                std::make_unique<Ebur128TruePeakInterpolator> (rate >= twoTimesFromHz ? 2u : 4u,
                                                               static_cast<unsigned> (numChannels),
                                                               static_cast<std::size_t> (maxBlockFrames));
        stepEnergies.clear();
        // About an hour of steps up front; longer programmes grow the list.
        stepEnergies.reserve (36000);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    // 100 ms in whole samples, rounded as the live meter rounds it.
    samplesPerStep = static_cast<std::int64_t> ((rate + 5) / 10);
    framesInStep = 0;
    stepSum = 0.0;
    interpolatedPeak = 0.0;
    maxFrames = maxBlockFrames;
    channels = numChannels;
    return true;
}

// The range must not cross a step boundary, since all of its energy goes into the one current
// stepSum; process cuts it accordingly.
void LoudnessProgrammeAnalysis::filterChannels (const float* const* channelData,
                                                int offset,
                                                int numFrames) noexcept
{
    const KStep step { b, a };
    const auto n = static_cast<std::size_t> (numFrames);
    int c = 0;
    // Two channels at a time in one vector of two doubles: the same operations in the same order per
    // channel (so the same results), half the instructions, and the two recursions side by side.
    for (; c + 1 < channels; c += 2)
    {
        const float* x0 = channelData[c] + offset;
        const float* x1 = channelData[c + 1] + offset;
        auto& first = filterStates[static_cast<std::size_t> (c)];
        auto& second = filterStates[static_cast<std::size_t> (c + 1)];
        // Regroups the two states by age, newest in s1, with the first channel in element 0 and
        // the second in element 1.
        Double2 s1 { first[0], second[0] }, s2 { first[1], second[1] }, s3 { first[2], second[2] },
            s4 { first[3], second[3] };
        const Double2 b0 = splat2 (b[0]), b1 = splat2 (b[1]), b2 = splat2 (b[2]), b3 = splat2 (b[3]),
                      b4 = splat2 (b[4]);
        const Double2 a1 = splat2 (a[1]), a2 = splat2 (a[2]), a3 = splat2 (a[3]), a4 = splat2 (a[4]);
        Double2 sum {};
        for (std::size_t i = 0; i < n; ++i)
        {
            const Double2 x { static_cast<double> (x0[i]), static_cast<double> (x1[i]) };
            // Has to match KStep term for term: rounding depends on the order of operations, and a
            // channel's result must not depend on whether it runs in a pair or alone.
            const Double2 s0 = x - a4 * s4 - a3 * s3 - a2 * s2 - a1 * s1;
            const Double2 y = b0 * s0 + b1 * s1 + b2 * s2 + b3 * s3 + b4 * s4;
            s4 = s3;
            s3 = s2;
            s2 = s1;
            s1 = s0;
            sum += y * y;
        }
        // Written back per channel so that the next range continues the recursion without a break.
        first = { s1[0], s2[0], s3[0], s4[0] };
        second = { s1[1], s2[1], s3[1], s4[1] };
        stepSum += sum[0] * weights[static_cast<std::size_t> (c)] +
                   sum[1] * weights[static_cast<std::size_t> (c + 1)];
    }
    // Takes the last channel of an odd count: with 5 channels the pairs are 0-1 and 2-3, and
    // channel 4 is done here.
    for (; c < channels; ++c)
    {
        const float* x = channelData[c] + offset;
        auto s = filterStates[static_cast<std::size_t> (c)];
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i)
        {
            const double y = step (static_cast<double> (x[i]), s);
            sum += y * y;
        }
        filterStates[static_cast<std::size_t> (c)] = s;
        stepSum += sum * weights[static_cast<std::size_t> (c)];
    }
}

bool LoudnessProgrammeAnalysis::process (const float* const* channelData, int numFrames) noexcept
{
    if (channels == 0 || numFrames <= 0)
        return true;
    // The interpolator is built for maxFrames per call, so a longer block is cut and its remaining
    // frames are not measured; the caller has to split it.
    numFrames = std::min (numFrames, maxFrames);

    if (interpolator != nullptr)
        for (int c = 0; c < channels; ++c)
        {
            // New samples go in from index delay - 1; the entries before that are the filter's
            // past and are left alone here.
            auto* history =
                interpolator->history[static_cast<std::size_t> (c)].data() + (interpolator->delay - 1);
            std::copy (channelData[c], channelData[c] + numFrames, history);
            interpolatedPeak = std::max (interpolatedPeak,
                                         interpolator->processChannel (static_cast<unsigned> (c),
                                                                       static_cast<std::size_t> (numFrames)));
        }

    // Up to each step boundary, then the rest; a complete step stores its energy.
    for (int offset = 0; offset < numFrames;)
    {
        // With steps of 4800 and blocks of 1024, four blocks fill 4096 frames; the fifth gives 704
        // to finish the step and its other 320 start the next.
        const auto n =
            static_cast<int> (std::min<std::int64_t> (numFrames - offset, samplesPerStep - framesInStep));
        filterChannels (channelData, offset, n);
        offset += n;
        framesInStep += n;
        // Only complete steps are stored, so a last part shorter than a step does not enter the
        // loudness readings.
        if (framesInStep == samplesPerStep)
        {
            // Caught here because an exception leaving a noexcept function would end the program.
            try
            {
                stepEnergies.push_back (stepSum);
            }
            catch (const std::bad_alloc&)
            {
                return false;
            }
            stepSum = 0.0;
            framesInStep = 0;
        }
    }
    return true;
}

void LoudnessProgrammeAnalysis::flushTruePeak (int numFrames) noexcept
{
    if (interpolator == nullptr)
        return;
    // Fed in pieces of at most maxFrames, the length the interpolator was built for: 100 frames
    // with maxFrames 64 go in as 64 and 36.
    for (int done = 0; done < numFrames;)
    {
        const auto n = std::min (numFrames - done, maxFrames);
        for (int c = 0; c < channels; ++c)
        {
            auto* history =
                interpolator->history[static_cast<std::size_t> (c)].data() + (interpolator->delay - 1);
            std::fill (history, history + n, 0.0f);
            interpolatedPeak = std::max (
                interpolatedPeak,
                interpolator->processChannel (static_cast<unsigned> (c), static_cast<std::size_t> (n)));
        }
        done += n;
    }
}

double LoudnessProgrammeAnalysis::getIntegratedLufs() const
{
    const auto blocks = gatedWindows (stepEnergies, gatingBlockSteps, samplesPerStep);
    if (blocks.empty())
        return -std::numeric_limits<double>::infinity();
    double sum = 0.0;
    for (auto e : blocks)
        sum += e;
    // The relative gate comes from the mean of the blocks that passed the absolute gate. All
    // averaging is done on energies; only the final mean is turned into loudness.
    const auto gate = sum / static_cast<double> (blocks.size()) * relativeGateFactor;
    sum = 0.0;
    double count = 0.0;
    for (auto e : blocks)
        if (e >= gate)
        {
            sum += e;
            count += 1.0;
        }
    return count == 0.0 ? -std::numeric_limits<double>::infinity() : energyToLoudness (sum / count);
}

double LoudnessProgrammeAnalysis::getLoudnessRangeLu() const
{
    auto energies = gatedWindows (stepEnergies, rangeBlockSteps, samplesPerStep);
    if (energies.empty())
        return 0.0;
    // Both the binary search for the gate and the percentile lookup need ascending order.
    std::sort (energies.begin(), energies.end());
    double power = 0.0;
    for (auto e : energies)
        power += e;
    const auto gate = power / static_cast<double> (energies.size()) * rangeGateFactor;
    const auto first = std::lower_bound (energies.begin(), energies.end(), gate);
    const auto n = static_cast<std::size_t> (energies.end() - first);
    if (n == 0)
        return 0.0;
    // Picks the nearest rank among the n values from the gate up: n = 4 and percentile 0.5 give 3
    // * 0.5 + 0.5 = 2, so first[2]. n must not be 0 here, as n - 1 would wrap.
    const auto at = [&] (double percentile) {
        return first[static_cast<std::ptrdiff_t> (static_cast<double> (n - 1) * percentile + 0.5)];
    };
    return energyToLoudness (at (rangeHighPercentile)) - energyToLoudness (at (rangeLowPercentile));
}

double LoudnessProgrammeAnalysis::getTruePeak (double samplePeak) const noexcept
{
    return std::max (interpolatedPeak, samplePeak);
}

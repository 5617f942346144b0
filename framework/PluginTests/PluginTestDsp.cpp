// The framework's DSP suites: sliding extremum and running sums, the window pool, the ramp crossfade.
// Every result is compared with a value computed directly from the same generated data.

#include "framework/PluginTests/PluginTest.h"

#include "framework/core/dsp/PluginCrossfade.h"
#include "framework/core/dsp/PluginRunningStatistics.h"
#include "framework/core/dsp/PluginWindowPool.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
using PluginTest::require;

// Running statistics: window lengths, seed, signal size and tolerances of the checks.
constexpr std::array<int, 5> windowLengths { 2, 4, 7, 441, 882 };
// A fixed seed gives the same signals in every run, so a failure can be repeated.
constexpr std::int64_t statisticsSeed = 5915981;
constexpr int numStatisticsChannels = 3;
// Five times the longest window of 882, so every window fills and then slides.
constexpr int numStatisticsSamples = 4410;
// Larger than the 4410 samples pushed per lane in a pass, so the capacity never limits these
// checks.
constexpr int extremumCapacity = 16384;
constexpr double extremumTolerance = 1e-5;
constexpr double sumTolerance = 1e-5;

// Window pool configurations: 2 x 4 x 3 x 3 = 72, the channel count varying fastest.
constexpr std::array<int, 2> poolIntervals { 128, 256 };
// 3 and 7 do not divide the intervals 128 and 256, so the zeros at the front of a window also end
// off a block boundary.
constexpr std::array<int, 4> poolBlockSizes { 1, 2, 3, 7 };
constexpr std::array<int, 3> poolWindowCounts { 5, 10, 16 };
constexpr std::array<int, 3> poolChannelCounts { 1, 2, 3 };
constexpr std::uintptr_t windowAlignmentBytes = 32;

// Crossfade: block sizes, constant ratios and the ramp tolerance.
constexpr std::array<int, 3> crossfadeBlockSizes { 44, 32, 16384 };
constexpr std::array<float, 3> constantRatios { 0.0f, 0.5f, 1.0f };
constexpr double rampTolerance = 1e-6;

template <typename Sample>
using Signal = std::array<std::vector<Sample>, numStatisticsChannels>;

// Fills channel 0 completely before channel 1. The order of draws decides which values each
// channel gets, so changing it changes all the later test data too.
template <typename Sample, typename Draw>
Signal<Sample> drawSignal (Draw&& draw)
{
    Signal<Sample> signal;
    for (auto& channel : signal)
    {
        channel.resize (numStatisticsSamples);
        for (auto& sample : channel)
            sample = draw();
    }
    return signal;
}

// The equality test comes first because two equal infinities, the value of an empty lane, differ
// by NaN, which is below no tolerance.
bool matches (double actual, double expected, double tolerance)
{
    return actual == expected || std::abs (actual - expected) < tolerance;
}

/** One section of the extremum checks: maxima or minima over every window length. */
void checkExtremumSection (PluginTest::ExtremumBank& bank, bool maximum, juce::Random& random)
{
    // Also the neutral start value: the maximum of -inf and x is x, so the direct calculation over
    // an empty range gives what an empty lane reports.
    const float empty =
        maximum ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    const auto extremum = [maximum] (float a, float b) {
        return maximum ? std::max (a, b) : std::min (a, b);
    };
    // Reference result by plain search over first to last, both included. A negative first is
    // raised to 0, for windows that are not yet full: length 7 at s = 2 asks for -4 to 2 and gets
    // 0 to 2.
    const auto directExtremum = [&] (const std::vector<float>& channel, int first, int last) {
        float result = empty;
        for (int i = std::max (first, 0); i <= last; ++i)
            result = extremum (result, channel[(size_t) i]);
        return result;
    };

    bank.reset (extremumCapacity, extremumCapacity, numStatisticsChannels);
    for (const int length : windowLengths)
    {
        const auto signal = drawSignal<float> ([&] { return random.nextFloat(); });

        // The second pass pushes the same signal again. Its first results match only if clear
        // dropped all the entries of the first pass.
        for (int pass = 0; pass < 2; ++pass)
        {
            bank.setWindow (length);
            bank.clear();
            for (int s = 0; s < numStatisticsSamples; ++s)
                for (int c = 0; c < numStatisticsChannels; ++c)
                {
                    const auto& channel = signal[(size_t) c];
                    bank.push (c, channel[(size_t) s]);
                    // Compared exactly: the latest sample is stored, not calculated, and no newer
                    // one can have displaced it.
                    require (bank.getNewest (c) == channel[(size_t) s],
                             "expected running extremum to retain its latest sample");
                    // For length 4 at s = 10 the window covers samples 7 to 10.
                    require (matches (bank.getOldest (c),
                                      directExtremum (channel, s - length + 1, s),
                                      extremumTolerance),
                             "expected running extremum to match direct calculation");
                }
        }

        // Integer halves: 7 becomes 3, leaving samples 4407 to 4409, and 2 becomes 1, leaving only
        // the last sample.
        const int shrunk = length / 2;
        // No push follows before the check, so setWindow itself must drop the entries that are now
        // too old.
        bank.setWindow (shrunk);
        for (int c = 0; c < numStatisticsChannels; ++c)
        {
            const auto expected =
                directExtremum (signal[(size_t) c], numStatisticsSamples - shrunk, numStatisticsSamples - 1);
            require (matches (bank.getOldest (c), expected, extremumTolerance),
                     "expected shrinking a running extremum to expire old samples");
        }

        // Growing cannot bring back expired samples. After 7, 3 and 7 again, the extremum must
        // still be that of the last 3 samples, so the expected value is read from the bank before
        // growing and not calculated over the full window.
        std::array<float, numStatisticsChannels> retained {};
        for (int c = 0; c < numStatisticsChannels; ++c)
            retained[(size_t) c] = bank.getOldest (c);
        bank.setWindow (length);
        for (int c = 0; c < numStatisticsChannels; ++c)
            require (matches (bank.getOldest (c), retained[(size_t) c], extremumTolerance),
                     "expected growing a running extremum to preserve retained samples");
    }
}

void checkRunningSums (juce::Random& random)
{
    for (const int length : windowLengths)
    {
        PluginRunningStatistics statistics;
        statistics.prepare ((size_t) length, numStatisticsChannels);
        const auto signal = drawSignal<double> ([&] { return random.nextDouble(); });

        // The direct sums start again at sample 0 in the second pass, so it succeeds only if
        // recomputeSums (0) leaves nothing of the first pass in the sums.
        for (int pass = 0; pass < 2; ++pass)
        {
            for (int s = 0; s < numStatisticsSamples; ++s)
                for (int c = 0; c < numStatisticsChannels; ++c)
                {
                    const auto& channel = signal[(size_t) c];
                    statistics.push ((size_t) c, channel[(size_t) s]);
                    double direct = 0.0;
                    // Added up afresh for every sample, so the reference carries no rounding error
                    // along from earlier windows.
                    for (int i = std::max (0, s - length + 1); i <= s; ++i)
                        direct += channel[(size_t) i];
                    require (matches (statistics.getSum ((size_t) c), direct, sumTolerance),
                             "expected running sum to match direct calculation");
                }
            statistics.recomputeSums (0);
        }
    }
}

std::string describePool (int interval, int blockSize, int windowCount, int channelCount)
{
    return "interval=" + std::to_string (interval) + ", blockSize=" + std::to_string (blockSize) +
           ", windowCount=" + std::to_string (windowCount) +
           ", channelCount=" + std::to_string (channelCount);
}

void checkWindowPool (int interval, int blockSize, int windowCount, int channelCount)
{
    // Added to each failure text, because the same checks run for every configuration.
    const auto description = describePool (interval, blockSize, windowCount, channelCount);
    PluginWindowPool pool;
    pool.prepare (interval, blockSize, windowCount, channelCount);
    std::vector<float> block ((size_t) blockSize);
    std::vector<float*> windows ((size_t) (windowCount * channelCount), nullptr);

    // Every window is taken before the first check, so a window that a later write or take changed
    // fails the sample check.
    for (int w = 0; w < windowCount; ++w)
    {
        // Block w holds the value w, so sample i of a channel's stream equals i / blockSize in
        // integer division, and a wrong sample shows which block it came from.
        std::fill (block.begin(), block.end(), static_cast<float> (w));
        for (int ch = 0; ch < channelCount; ++ch)
        {
            pool.write (ch, block.data(), blockSize);
            // Stored by window first and channel second; the checking loop below uses the same
            // index.
            windows[(size_t) (w * channelCount + ch)] = pool.acquireWindow (ch, true);
        }
    }

    for (int w = 0; w < windowCount; ++w)
    {
        // Samples the channel had received when window w was taken, not the total at the end.
        const int samplesWritten = blockSize * (w + 1);
        for (int ch = 0; ch < channelCount; ++ch)
        {
            auto* window = windows[(size_t) (w * channelCount + ch)];
            // Checked before the alignment and the samples, since the loop below reads through the
            // pointer.
            require (window != nullptr, "expected window allocation: " + description);
            require (reinterpret_cast<std::uintptr_t> (window) % windowAlignmentBytes == 0,
                     "expected aligned window allocation: " + description);
            for (int j = 0; j < interval; ++j)
            {
                // A window ends with the newest sample. With interval 128, block size 7 and w = 4,
                // 35 samples were written: j = 127 is stream sample 34, value 4, and j = 92 is -1,
                // before the stream began.
                const int streamIndex = samplesWritten - interval + j;
                // Positions before the stream must be zero. They need their own case because
                // dividing a negative index would give values such as -93 / 7 = -13. At most 16 x
                // 7 = 112 samples are written, so every window has such positions.
                const float expected = streamIndex >= 0 ? static_cast<float> (streamIndex / blockSize) : 0.0f;
                require (window[j] == expected, "expected isolated window samples: " + description);
            }
            pool.releaseWindow (ch, window);
        }
    }
}

void checkCrossfadeBlock (int numSamples)
{
    const auto n = (size_t) numSamples;
    // Fading from zeros to ones makes each output sample equal to the ratio applied to it, so the
    // output can be compared with the ratio directly.
    const std::vector<float> from (n, 0.0f);
    const std::vector<float> to (n, 1.0f);
    std::vector<float> out (n, 0.0f);

    for (const float ratio : constantRatios)
    {
        // Outside the range 0 to 1, so the check below fails if the call does not write the ratio
        // back.
        float current = -1.0f;
        PluginCrossfade::apply (from.data(), to.data(), out.data(), n, ratio, current);
        require (current == ratio, "expected constant crossfade ratio");
        // Exact comparison works here because 0, 0.5 and 1 have exact float values.
        require (std::all_of (out.begin(), out.end(), [ratio] (float sample) { return sample == ratio; }),
                 "expected constant crossfade samples");
    }

    // The step that covers the whole range in exactly one block. 1/32 and 1/16384 are exact in
    // float but 1/44 is not, so the ramp checks allow a tolerance.
    const float d = 1.0f / static_cast<float> (numSamples);
    // In order: a ramp that arrives with the last sample, one that arrives halfway, one that ends
    // at 0.5, and the first two again downwards.
    for (const float step : { d, d + d, 0.5f * d, -d, -(d + d) })
    {
        const float start = step >= 0.0f ? 0.0f : 1.0f;
        // Where the ramp stands after the block, held within 0 to 1: a step of d + d would reach 2
        // and gives 1, while -(d + d) would reach -1 and gives 0.
        const float target = std::clamp (static_cast<float> (numSamples) * step + start, 0.0f, 1.0f);
        float current = -1.0f;
        PluginCrossfade::applyRamp (from.data(), to.data(), out.data(), n, start, step, target, current);
        require (matches (current, target, rampTolerance), "expected crossfade to reach its target ratio");

        // Counts from 1 because the first output sample already includes one step; sample i is
        // stored at i - 1.
        for (int i = 1; i <= numSamples; ++i)
        {
            const float unclamped = static_cast<float> (i) * step + start;
            // The ramp stops at its target from either direction. With 32 samples and a step of
            // 2/32 it reaches 1 at i = 16 and stays there.
            const float limited = step > 0.0f ? std::min (unclamped, target) : std::max (unclamped, target);
            const float expected = std::clamp (limited, 0.0f, 1.0f);
            require (matches (out[(size_t) (i - 1)], expected, rampTolerance),
                     "expected crossfade samples to follow the requested ramp");
        }
    }
}
} // namespace

void PluginTest::runRunningStatisticsTest (const CommonTestServices& services)
{
    // Calling an empty std::function would throw std::bad_function_call; checking first gives the
    // fixed failure text instead.
    require (static_cast<bool> (services.makeExtremumBank), "expected a sliding extremum implementation");
    auto maxima = services.makeExtremumBank (true);
    auto minima = services.makeExtremumBank (false);
    // A factory that is set may still return null, and both banks are dereferenced below.
    require (maxima != nullptr && minima != nullptr, "expected a sliding extremum implementation");

    // One generator for the whole test: sections A, B and C draw their signals in this order.
    juce::Random random (statisticsSeed);
    checkExtremumSection (*maxima, true, random);
    checkExtremumSection (*minima, false, random);
    checkRunningSums (random);
}

void PluginTest::runWindowPoolTest()
{
    // Each configuration gets a new pool, so no window or sample carries over to the next.
    for (const int interval : poolIntervals)
        for (const int blockSize : poolBlockSizes)
            for (const int windowCount : poolWindowCounts)
                for (const int channelCount : poolChannelCounts)
                    checkWindowPool (interval, blockSize, windowCount, channelCount);
}

void PluginTest::runCrossfadeTest()
{
    for (const int numSamples : crossfadeBlockSizes)
        checkCrossfadeBlock (numSamples);
}

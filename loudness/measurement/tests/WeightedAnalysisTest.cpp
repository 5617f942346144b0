/*
 * Checks the windowed, weighted level analysis of audio: its numbers against closed-form sine
 * levels, its refusal of bad input, and its JSON form. The usual path is an options struct from
 * defaultOptions, then prepare, then runInBlocks, which feeds process block by block and returns
 * analyze. One struct type carries both the options and the readings, so tests fill in the first
 * part and read back the second. Expected sine levels come from a separately prepared
 * WeightingFilter, so they share the filter design with the analysis but not its windowing. The
 * percentile, name and JSON helpers are static or free functions and are tested without audio.
 */
#include "loudness/measurement/LoudnessWeightedAnalysis.h"
#include "loudness/measurement/tests/ScopedAddressSpaceLimit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace
{
constexpr double inf = std::numeric_limits<double>::infinity();
// makeSine computes its phase from this rate, so an analysis of its output must be prepared with
// the same rate for the frequency to hold.
constexpr double rate = 48000.0;

juce::AudioBuffer<float>
makeSine (int channels, int samples, double frequencyHz, const std::vector<float>& gains)
{
    // All channels carry the same phase, and gains must hold one entry per channel because it is
    // indexed without a check.
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int s = 0; s < samples; ++s)
            buffer.setSample (c,
                              s,
                              gains[static_cast<size_t> (c)] *
                                  static_cast<float> (std::sin (juce::MathConstants<double>::twoPi *
                                                                frequencyHz * s / rate)));
    return buffer;
}

WeightedLevelAnalysisResult defaultOptions()
{
    // Only the option fields are set; the readings keep their default values. At 48 kHz the window
    // is 19200 samples and the hop 4800. Percentiles are fractions from 0 to 1.
    WeightedLevelAnalysisResult o;
    o.contour = WEIGHTING_TYPE_K;
    o.windowSeconds = 0.4;
    o.hopSeconds = 0.1;
    o.lowerPercentile = 0.1;
    o.upperPercentile = 0.95;
    o.absoluteGateDb = -70.0;
    return o;
}

// Analyses buffer in blocks cycling through blockSizes.
WeightedLevelAnalysisResult runInBlocks (WeightedLevelAnalysis& analysis,
                                         const juce::AudioBuffer<float>& buffer,
                                         const std::vector<int>& blockSizes)
{
    // The caller must have prepared the analysis, and the list must hold positive sizes: an empty
    // list would divide by zero and a zero size would never advance start.
    size_t k = 0;
    for (int start = 0; start < buffer.getNumSamples();)
    {
        // With sizes 4096, 1, 513 and 2000 the blocks start at 0, 4096, 4097, 4610 and 6610, and
        // then the list repeats. The final block is shortened to the samples left.
        const int n = std::min (blockSizes[k++ % blockSizes.size()], buffer.getNumSamples() - start);
        EXPECT_TRUE (analysis.process (buffer, start, n));
        start += n;
    }
    return analysis.analyze();
}

// Expected level of a sine of amplitude a through the unnormalised weighting of type, in LUFS.
double expectedSineLevel (int type, double amplitude, double frequencyHz, double channelWeight = 1.0)
{
    // The third argument turns normalisation off, so the expected level includes the filter's own
    // gain at this frequency.
    WeightingFilter filter;
    EXPECT_TRUE (filter.prepare (1, type, false, rate));
    const double magnitude = filter.getMagnitude (frequencyHz);
    // A sine of amplitude a has mean square a * a / 2, and -0.691 is the BS.1770 offset. For 0.1
    // that is 0.005, or -23.01 dB; a channelWeight of 2 for two equal channels raises it to -20 dB
    // before filter gain and offset.
    return 10.0 * std::log10 (channelWeight * amplitude * amplitude / 2.0 * magnitude * magnitude) - 0.691;
}
} // namespace

TEST (WeightedAnalysisTest, SineWindowsHopsAndLevels)
{
    struct Case
    {
        int contour;
        double frequencyHz;
        const char* label;
    };
    // Frequencies away from 1 kHz are used where the weighting has a clear gain or loss, so a
    // wrong contour would shift the level.
    for (const Case& c : { Case { WEIGHTING_TYPE_K, 1000.0, "k 1 kHz" },
                           Case { WEIGHTING_TYPE_A, 200.0, "a 200 Hz" },
                           Case { WEIGHTING_TYPE_C, 5000.0, "c 5 kHz" },
                           Case { WEIGHTING_TYPE_ITU468, 6300.0, "itu 6.3 kHz" },
                           Case { WEIGHTING_TYPE_ECMA418, 1000.0, "ecma 1 kHz" } })
    {
        SCOPED_TRACE (c.label);
        auto options = defaultOptions();
        options.contour = c.contour;
        WeightedLevelAnalysis analysis;
        ASSERT_TRUE (analysis.prepare (2, options, rate));
        // 0.4 s and 0.1 s at 48 kHz.
        EXPECT_EQ (analysis.getWindowSamples(), 19200);
        EXPECT_EQ (analysis.getHopSamples(), 4800);

        // 1 s of stereo sine: windows end at 19200, 24000, ..., 48000.
        const auto result =
            runInBlocks (analysis, makeSine (2, 48000, c.frequencyHz, { 0.1f, 0.1f }), { 4096 });
        // Only full windows count: (48000 - 19200) / 4800 + 1 = 7.
        EXPECT_EQ (result.momentaryMeasurementCount, 7);

        // Two equal channels add 3.01 dB; skip the filter's settling by comparing the upper percentile.
        const double expected = expectedSineLevel (c.contour, 0.1, c.frequencyHz, 2.0);
        EXPECT_NEAR (result.upperPercentileLevelDb, expected, 0.05);
        // The distribution level must lie between the two percentiles; fromVar refuses a result
        // that breaks this order.
        EXPECT_LE (result.lowerPercentileLevelDb, result.distributionLevelDb);
        EXPECT_LE (result.distributionLevelDb, result.upperPercentileLevelDb);
        EXPECT_EQ (result.contour, c.contour);
    }
}

TEST (WeightedAnalysisTest, IntegratedLoudnessOfRawInput)
{
    // 3 s stereo 1 kHz sine at -20 dBFS per channel: BS.1770 reads -20 - 3.01 + 3.01 (two channels) LUFS.
    WeightedLevelAnalysis analysis;
    ASSERT_TRUE (analysis.prepare (2, defaultOptions(), rate));
    // This is a peak amplitude of 0.1, so each channel has a mean square of 0.005 and the pair
    // sums to 0.01, which is -20 dB.
    const float amplitude = std::pow (10.0f, -20.0f / 20.0f);
    const auto result =
        runInBlocks (analysis, makeSine (2, 3 * 48000, 1000.0, { amplitude, amplitude }), { 1024 });
    EXPECT_NEAR (result.integratedLufs, -20.0, 0.2);
}

TEST (WeightedAnalysisTest, ResultsDoNotDependOnBlockSize)
{
    juce::AudioBuffer<float> buffer (2, 30000);
    // The fixed seed repeats the same noise, and the second half is 20 dB quieter, so window
    // levels spread widely and depend on where each window falls.
    juce::Random random (7);
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < buffer.getNumSamples(); ++s)
            buffer.setSample (c, s, (random.nextFloat() - 0.5f) * (s < 15000 ? 0.5f : 0.05f));

    auto options = defaultOptions();
    // Windows are 2400 samples and hops 600, giving (30000 - 2400) / 600 + 1 = 47 windows.
    options.windowSeconds = 0.05;
    options.hopSeconds = 0.0125;
    // Fractions 0 and 1 select the quietest and loudest window, so one misplaced window at either
    // extreme is not hidden by interpolation.
    options.lowerPercentile = 0.0;
    options.upperPercentile = 1.0;

    WeightedLevelAnalysis reference;
    ASSERT_TRUE (reference.prepare (2, options, rate));
    const auto expected = runInBlocks (reference, buffer, { 4096 });
    // Guards against a reference with so few windows that agreement would prove little.
    ASSERT_GT (expected.momentaryMeasurementCount, 10);

    // One-sample blocks, a length that does not divide the hop, and a mix with blocks longer than
    // a whole window.
    for (const auto& sizes : std::vector<std::vector<int>> { { 1 }, { 37 }, { 4096, 1, 513, 2000 } })
    {
        // The mixed list has no single size to show, so it is traced as -1.
        SCOPED_TRACE (sizes.size() == 1 ? sizes[0] : -1);
        WeightedLevelAnalysis analysis;
        ASSERT_TRUE (analysis.prepare (2, options, rate));
        const auto result = runInBlocks (analysis, buffer, sizes);
        EXPECT_EQ (result.momentaryMeasurementCount, expected.momentaryMeasurementCount);
        EXPECT_NEAR (result.lowerPercentileLevelDb, expected.lowerPercentileLevelDb, 1e-9);
        EXPECT_NEAR (result.upperPercentileLevelDb, expected.upperPercentileLevelDb, 1e-9);
    }

    // reset keeps the configuration and forgets the data.
    reference.reset();
    EXPECT_EQ (reference.analyze().momentaryMeasurementCount, 0);
    // The same 47 windows must come out again. If old samples stayed in the window, the second run
    // would complete windows too early and the count would rise.
    const auto again = runInBlocks (reference, buffer, { 999 });
    EXPECT_EQ (again.momentaryMeasurementCount, expected.momentaryMeasurementCount);
    EXPECT_NEAR (again.upperPercentileLevelDb, expected.upperPercentileLevelDb, 1e-9);
}

TEST (WeightedAnalysisTest, ChannelWeightsAndGate)
{
    // weight is the expected energy factor of loudChannel in a layout with this many channels.
    struct Case
    {
        int channels;
        int loudChannel;
        double weight;
    };
    // The weight depends on the channel count as well as the index: channel 2 is 1.41 among four
    // channels but 1.0 among five.
    for (const Case& c : { Case { 1, 0, 1.0 },
                           Case { 4, 2, 1.41 },
                           Case { 5, 2, 1.0 },
                           Case { 5, 4, 1.41 },
                           Case { 6, 4, 1.41 },
                           Case { 6, 3, 0.0 },
                           Case { 8, 7, 0.0 } })
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channels, loud " << c.loudChannel);
        EXPECT_DOUBLE_EQ (WeightedLevelAnalysis::channelWeight (c.channels, c.loudChannel), c.weight);

        std::vector<float> gains (static_cast<size_t> (c.channels), 0.0f);
        // Only one channel sounds, so the measured level shows its weight alone: 1.41 adds about
        // 1.49 dB.
        gains[static_cast<size_t> (c.loudChannel)] = 0.1f;
        WeightedLevelAnalysis analysis;
        ASSERT_TRUE (analysis.prepare (c.channels, defaultOptions(), rate));
        const auto result = runInBlocks (analysis, makeSine (c.channels, 48000, 1000.0, gains), { 480 });
        // The exact comparison is valid because the weight is a literal from the table above, not
        // a computed value.
        if (c.weight == 0.0)
        {
            // No energy at all: every window is skipped.
            EXPECT_EQ (result.momentaryMeasurementCount, 0);
            EXPECT_EQ (result.distributionLevelDb, -inf);
        }
        else
        {
            EXPECT_EQ (result.momentaryMeasurementCount, 7);
            // Contour 0 is k-weighting, as the name table in PercentilesAndHelpers shows, and
            // matches defaultOptions.
            EXPECT_NEAR (result.upperPercentileLevelDb, expectedSineLevel (0, 0.1, 1000.0, c.weight), 0.05);
        }
    }
}

TEST (WeightedAnalysisTest, QuietProgrammeAndNonFiniteSamples)
{
    // Everything below the gate: no kept windows; the JSON is written but refused on reading.
    auto options = defaultOptions();
    // The sine below has amplitude 0.01 and reads about -43 LUFS, far under this raised gate.
    options.absoluteGateDb = -20.0;
    WeightedLevelAnalysis analysis;
    ASSERT_TRUE (analysis.prepare (1, options, rate));
    const auto quiet = runInBlocks (analysis, makeSine (1, 48000, 1000.0, { 0.01f }), { 512 });
    EXPECT_EQ (quiet.momentaryMeasurementCount, 0);
    // With no window kept there is no distribution, and both percentiles read -inf instead of a
    // number that could pass for a level.
    EXPECT_EQ (quiet.lowerPercentileLevelDb, -inf);
    EXPECT_EQ (quiet.upperPercentileLevelDb, -inf);
    WeightedLevelAnalysisResult read;
    juce::String error;
    EXPECT_FALSE (WeightedLevelAnalysis::fromVar (WeightedLevelAnalysis::toVar (quiet), read, error));
    EXPECT_EQ (error, "Invalid loudness distribution analysis");

    // A NaN and an infinity in the input are measured as silence and do not poison later windows.
    WeightedLevelAnalysis robust;
    ASSERT_TRUE (robust.prepare (1, defaultOptions(), rate));
    auto buffer = makeSine (1, 96000, 1000.0, { 0.1f });
    // Both bad samples fall in the first hop, so only the first window contains them. In a
    // recursive filter a NaN would stay in the state and spoil each later window, which the checks
    // below would show.
    buffer.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    buffer.setSample (0, 200, std::numeric_limits<float>::infinity());
    const auto result = runInBlocks (robust, buffer, { 4096 });
    // (96000 - 19200) / 4800 + 1 = 17: bad samples are replaced, not dropped, so the window
    // positions do not move.
    EXPECT_EQ (result.momentaryMeasurementCount, 17);
    EXPECT_TRUE (std::isfinite (result.lowerPercentileLevelDb));
    EXPECT_NEAR (result.upperPercentileLevelDb, expectedSineLevel (0, 0.1, 1000.0), 0.05);
    EXPECT_TRUE (std::isfinite (result.integratedLufs));
}

TEST (WeightedAnalysisTest, PrepareAndProcessRefuseBadArguments)
{
    // The rows below are positional: channels, rate, window, hop, lower, upper, gate, contour.
    // Swapping two doubles would still compile.
    struct Case
    {
        int channels;
        double rate;
        double window, hop, lower, upper, gate;
        int contour;
        const char* label;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Derived limits count too: 1e6 s at 48 kHz is 4.8e10 samples, beyond int, and a hop of 1e-6 s
    // is 0.048 samples, which rounds to 0. At 15 Hz the window and hop are a valid 30 and 15
    // samples, so the rate alone is refused.
    for (const Case& c :
         { Case { 0, rate, 0.4, 0.1, 0.1, 0.9, -70, 0, "no channels" },
           Case { 2, 0.0, 0.4, 0.1, 0.1, 0.9, -70, 0, "zero rate" },
           Case { 2, nan, 0.4, 0.1, 0.1, 0.9, -70, 0, "NaN rate" },
           Case { 2, rate, 0.0, 0.1, 0.1, 0.9, -70, 0, "zero window" },
           Case { 2, rate, 0.4, -0.1, 0.1, 0.9, -70, 0, "negative hop" },
           Case { 2, rate, 0.4, 0.1, -0.1, 0.9, -70, 0, "lower below 0" },
           Case { 2, rate, 0.4, 0.1, 0.9, 0.1, -70, 0, "lower above upper" },
           Case { 2, rate, 0.4, 0.1, 0.1, 1.1, -70, 0, "upper above 1" },
           Case { 2, rate, 0.4, 0.1, nan, 0.9, -70, 0, "NaN percentile" },
           Case { 2, rate, 0.4, 0.1, 0.1, 0.9, -inf, 0, "infinite gate" },
           Case { 2, rate, 1e6, 0.1, 0.1, 0.9, -70, 0, "window beyond int" },
           Case { 2, rate, 0.4, 1e-6, 0.1, 0.9, -70, 0, "hop rounds to 0" },
           Case { 2, rate, 0.4, 0.1, 0.1, 0.9, -70, 5, "unknown contour" },
           Case { 65, rate, 0.4, 0.1, 0.1, 0.9, -70, 0, "65 channels" },
           Case { std::numeric_limits<int>::max(), rate, 0.4, 0.1, 0.1, 0.9, -70, 1, "int max channels" },
           Case { 2, 15.0, 2.0, 1.0, 0.1, 0.9, -70, 0, "15 Hz" },
           Case { 2, 2822401.0, 0.4, 0.1, 0.1, 0.9, -70, 0, "2,822,401 Hz" } })
    {
        SCOPED_TRACE (c.label);
        WeightedLevelAnalysisResult o;
        o.contour = c.contour;
        o.windowSeconds = c.window;
        o.hopSeconds = c.hop;
        o.lowerPercentile = c.lower;
        o.upperPercentile = c.upper;
        o.absoluteGateDb = c.gate;
        WeightedLevelAnalysis analysis;
        EXPECT_FALSE (analysis.prepare (c.channels, o, c.rate));
        EXPECT_FALSE (analysis.isPrepared());
        // The block itself is well formed, so the refusal comes from the missing preparation.
        juce::AudioBuffer<float> buffer (2, 100);
        buffer.clear();
        EXPECT_FALSE (analysis.process (buffer, 0, 100));
    }

    WeightedLevelAnalysis analysis;
    ASSERT_TRUE (analysis.prepare (2, defaultOptions(), rate));
    juce::AudioBuffer<float> mono (1, 100), stereo (2, 100);
    stereo.clear();
    mono.clear();
    EXPECT_FALSE (analysis.process (mono, 0, 100));   // too few channels
    EXPECT_FALSE (analysis.process (stereo, 50, 51)); // past the end
    EXPECT_FALSE (analysis.process (stereo, -1, 10));
    EXPECT_FALSE (analysis.process (stereo, 0, 0));
    // 50 + 50 ends exactly at the buffer's length, which is allowed. It also shows that the
    // refused calls above left the analysis prepared.
    EXPECT_TRUE (analysis.process (stereo, 50, 50));

    // A window of two billion samples is a valid option, but its memory may not exist: refused, not thrown.
    MARIVANE_SKIP_WITHOUT_ADDRESS_SPACE_LIMIT();
    // The skip above ends the test under a sanitizer, so checks that need no memory cap belong
    // before it.
    auto huge = defaultOptions();
    // Two billion still fits in an int, whose maximum is 2147483647, so the argument checks pass
    // and the allocation is what must fail.
    huge.windowSeconds = 2.0e9 / rate;
    // Starts as true so that the check after the scope can only pass if prepare really returned
    // false.
    bool prepared = true;
    {
        // The cap leaves 1 GiB of headroom, less than two billion samples need even at one byte
        // each. The scope ends before the result is checked, so the test framework's own
        // allocations do not run under the cap.
        ScopedAddressSpaceLimit limit;
        ASSERT_TRUE (limit.isActive());
        prepared = analysis.prepare (2, huge, rate);
    }
    EXPECT_FALSE (prepared);
    // A failed prepare also drops the earlier valid configuration instead of falling back to it.
    EXPECT_FALSE (analysis.isPrepared());
    EXPECT_FALSE (analysis.process (stereo, 0, 100));
    // The same object can be prepared again once the memory demand is normal.
    EXPECT_TRUE (analysis.prepare (2, defaultOptions(), rate));
}

TEST (WeightedAnalysisTest, PercentilesAndHelpers)
{
    // percentile expects its values in ascending order, as given here.
    const std::vector<double> four { -30.0, -20.0, -10.0, 0.0 };
    struct Case
    {
        double p, expected;
    };
    // The position is p * (n - 1) with linear interpolation: 0.25 * 3 = 0.75, so the result is -30
    // + 0.75 * 10 = -22.5. Fractions outside 0 to 1 are clamped to the first or last value.
    for (const Case& c : { Case { 0.0, -30.0 },
                           Case { 1.0, 0.0 },
                           Case { 0.5, -15.0 },
                           Case { -3.0, -30.0 },
                           Case { 7.0, 0.0 },
                           Case { 0.25, -22.5 } })
    {
        SCOPED_TRACE (c.p);
        EXPECT_DOUBLE_EQ (WeightedLevelAnalysis::percentile (four, c.p), c.expected);
    }
    // An empty list and a NaN fraction both give -inf, while a single value is returned for a
    // fraction between the ends.
    EXPECT_EQ (WeightedLevelAnalysis::percentile ({}, 0.5), -inf);
    EXPECT_EQ (WeightedLevelAnalysis::percentile ({ -5.0 }, 0.7), -5.0);
    EXPECT_EQ (WeightedLevelAnalysis::percentile (four, std::nan ("")), -inf);

    EXPECT_DOUBLE_EQ (WeightedLevelAnalysis::levelOffset (-20.0, -23.0), 3.0);
    // A level of -inf has no usable difference, so the offset is 0, meaning no change.
    EXPECT_EQ (WeightedLevelAnalysis::levelOffset (-inf, -23.0), 0.0);

    // The position in this array is the numeric type, so the order pins both the ids and the names
    // written to JSON.
    const char* names[] = { "k-weighting", "ecma-418", "itu-468", "a-weighting", "c-weighting" };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_STREQ (weightingTypeName (i), names[i]);
        EXPECT_EQ (parseWeightingType (names[i]), i);
    }
    // Types out of range on either side give an empty name, not a null pointer.
    EXPECT_STREQ (weightingTypeName (5), "");
    EXPECT_STREQ (weightingTypeName (-1), "");
    // Parsing is an exact match: case, spaces and hyphens all count.
    for (const char* bad : { "ecma418", "K-weighting", " k-weighting", "", "itu468" })
        EXPECT_EQ (parseWeightingType (bad), -1) << bad;
}

TEST (WeightedAnalysisTest, JsonRoundTripAndErrors)
{
    WeightedLevelAnalysisResult good = defaultOptions();
    good.contour = WEIGHTING_TYPE_ECMA418;
    // These levels are exact in binary and ordered as lower, distribution, upper, which fromVar
    // requires. The digits of integratedLufs are also searched for in the JSON text at the end of
    // this test.
    good.lowerPercentileLevelDb = -30.5;
    good.upperPercentileLevelDb = -20.25;
    good.distributionLevelDb = -25.375;
    good.integratedLufs = -23.125;
    good.momentaryMeasurementCount = 42;

    const auto json = juce::JSON::toString (WeightedLevelAnalysis::toVar (good), true);
    // Pins the identifying keys, their order and the one-line layout of the written text.
    EXPECT_TRUE (json.startsWith ("{\"algorithm\": \"zem-weighted-level-analysis\", \"version\": 1, "
                                  "\"contour\": \"ecma-418\""))
        << json;

    WeightedLevelAnalysisResult read;
    // Starts non-empty to show that a successful read clears an old message.
    juce::String error = "stale";
    ASSERT_TRUE (WeightedLevelAnalysis::fromVar (juce::JSON::parse (json), read, error));
    EXPECT_TRUE (error.isEmpty());
    EXPECT_EQ (read.contour, good.contour);
    // Compared without tolerance, so values such as 0.1 must survive the trip through text to the
    // very same double.
    EXPECT_EQ (read.windowSeconds, good.windowSeconds);
    EXPECT_EQ (read.hopSeconds, good.hopSeconds);
    EXPECT_EQ (read.lowerPercentile, good.lowerPercentile);
    EXPECT_EQ (read.upperPercentile, good.upperPercentile);
    EXPECT_EQ (read.absoluteGateDb, good.absoluteGateDb);
    EXPECT_EQ (read.distributionLevelDb, good.distributionLevelDb);
    EXPECT_EQ (read.lowerPercentileLevelDb, good.lowerPercentileLevelDb);
    EXPECT_EQ (read.upperPercentileLevelDb, good.upperPercentileLevelDb);
    EXPECT_EQ (read.integratedLufs, good.integratedLufs);
    EXPECT_EQ (read.momentaryMeasurementCount, good.momentaryMeasurementCount);

    // A missing integrated loudness is accepted and reads -inf; non-finite input never becomes a key.
    auto withoutIntegrated = good;
    withoutIntegrated.integratedLufs = -inf;
    const auto var = WeightedLevelAnalysis::toVar (withoutIntegrated);
    // The key is left out altogether, since JSON cannot express -inf.
    EXPECT_FALSE (var.getDynamicObject()->hasProperty ("integratedLufs"));
    ASSERT_TRUE (WeightedLevelAnalysis::fromVar (var, read, error));
    EXPECT_EQ (read.integratedLufs, -inf);

    struct Case
    {
        const char* key;
        juce::var value; // void removes the key
        const char* error;
    };
    // A default-constructed var is void, which the loop below takes as an order to delete the key.
    const juce::var removed;
    // Each row makes one edit to a valid document. Types are strict: version "1" as text and
    // contour 1 as a number are refused. Relations are checked too: 0.99 exceeds the upper
    // percentile 0.95, and -40 lies below the lower level -30.5.
    for (const Case& c :
         { Case { "algorithm", "zem-other", "Unsupported loudness distribution analysis" },
           Case { "algorithm", removed, "Unsupported loudness distribution analysis" },
           Case { "version", 2, "Unsupported loudness distribution analysis" },
           Case { "version", "1", "Unsupported loudness distribution analysis" },
           Case { "hopSeconds", removed, "Incomplete loudness distribution analysis" },
           Case { "momentaryMeasurementCount", removed, "Incomplete loudness distribution analysis" },
           Case { "contour", "ecma418", "Unsupported loudness contour" },
           Case { "contour", 1, "Unsupported loudness contour" },
           Case { "integratedLufs", "loud", "Invalid loudness distribution analysis" },
           Case { "windowSeconds", 0, "Invalid loudness distribution analysis" },
           Case { "lowerPercentile", 0.99, "Invalid loudness distribution analysis" },
           Case { "distributionLevelDb", -40.0, "Invalid loudness distribution analysis" },
           Case { "momentaryMeasurementCount", 0, "Invalid loudness distribution analysis" },
           Case { "momentaryMeasurementCount", 2.5, "Invalid loudness distribution analysis" },
           Case { "absoluteGateDb", "x", "Invalid loudness distribution analysis" } })
    {
        SCOPED_TRACE (testing::Message() << c.key << " -> " << c.value.toString());
        // The text is parsed afresh for each row because copies of a var share one
        // reference-counted object, so edits would otherwise pile up.
        auto edited = juce::JSON::parse (json);
        if (c.value.isVoid())
            edited.getDynamicObject()->removeProperty (c.key);
        else
            edited.getDynamicObject()->setProperty (c.key, c.value);
        WeightedLevelAnalysisResult untouched;
        // A marker value: a refused read must leave the caller's result as it was, even when the
        // fault is found late.
        untouched.momentaryMeasurementCount = 99;
        EXPECT_FALSE (WeightedLevelAnalysis::fromVar (edited, untouched, error));
        EXPECT_EQ (error, c.error);
        EXPECT_EQ (untouched.momentaryMeasurementCount, 99);
    }
    // A value that is not an object fails like an unknown format.
    EXPECT_FALSE (WeightedLevelAnalysis::fromVar (juce::var ("text"), read, error));
    EXPECT_EQ (error, "Unsupported loudness distribution analysis");
    // JSON has no infinity: a null integrated loudness is present but not finite.
    EXPECT_FALSE (
        WeightedLevelAnalysis::fromVar (juce::JSON::parse (json.replace ("-23.125", "null")), read, error));
    // A present null is invalid, unlike the absent key accepted above.
    EXPECT_EQ (error, "Invalid loudness distribution analysis");
}
} // namespace MARIVANE_UNITY_ID

#include "loudness/measurement/LoudnessMeter.h"
#include "loudness/measurement/WeightingFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr double rate = 48000.0;
constexpr int maxBlock = 4096;

float dbToGain (double db)
{
    return static_cast<float> (std::pow (10.0, db / 20.0));
}

// A programme: each channel's samples as a function of the sample index.
struct Programme
{
    int numChannels = 2;
    int64_t numSamples = 0;
    std::function<float (int channel, int64_t sample)> sample;
};

// Sine segments {seconds, dBFS} on every channel (the EBU Tech 3341/3342 test signals), phase-continuous.
Programme sineSegments (int channels, double frequencyHz, std::vector<std::pair<double, double>> segments)
{
    std::vector<std::pair<int64_t, float>> ends;
    int64_t end = 0;
    for (const auto& [seconds, db] : segments)
    {
        end += static_cast<int64_t> (std::llround (seconds * rate));
        ends.emplace_back (end, dbToGain (db));
    }
    Programme p;
    p.numChannels = channels;
    p.numSamples = end;
    p.sample = [ends, frequencyHz] (int, int64_t s) {
        float gain = 0.0f;
        for (const auto& e : ends)
            if (s < e.first)
            {
                gain = e.second;
                break;
            }
        return gain * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * frequencyHz *
                                                    static_cast<double> (s) / rate));
    };
    return p;
}

// Feeds the programme in blocks cycling through blockSizes, calling after each block.
void feed (LoudnessMeter& meter,
           const Programme& p,
           const std::vector<int>& blockSizes,
           const std::function<void (int64_t end)>& afterBlock = {})
{
    std::vector<std::vector<float>> block (static_cast<size_t> (p.numChannels));
    size_t k = 0;
    for (int64_t pos = 0; pos < p.numSamples;)
    {
        const int n =
            static_cast<int> (std::min<int64_t> (blockSizes[k++ % blockSizes.size()], p.numSamples - pos));
        for (int c = 0; c < p.numChannels; ++c)
        {
            auto& b = block[static_cast<size_t> (c)];
            b.resize (static_cast<size_t> (n));
            for (int i = 0; i < n; ++i)
                b[static_cast<size_t> (i)] = p.sample (c, pos + i);
        }
        for (int c = 0; c < p.numChannels; ++c)
            meter.process (c, block[static_cast<size_t> (c)].data(), n);
        pos += n;
        if (afterBlock)
            afterBlock (pos);
    }
}

// EBU Tech 3341 true-peak signal: amplitude a, frequency fs/divisor, starting phase in degrees.
Programme peakSine (double amplitude, double divisor, double phaseDegrees, double seconds)
{
    Programme p;
    p.numChannels = 2;
    p.numSamples = static_cast<int64_t> (seconds * rate);
    const double phase = phaseDegrees * juce::MathConstants<double>::pi / 180.0;
    p.sample = [=] (int, int64_t s) {
        return static_cast<float> (
            amplitude *
            std::sin (juce::MathConstants<double>::twoPi * static_cast<double> (s) / divisor + phase));
    };
    return p;
}
} // namespace

//==============================================================================
TEST (LoudnessMeterTest, Tech3341CasesReadThroughTheMeter)
{
    // EBU Tech 3341 (minimum requirements) stereo 1 kHz sine cases; tolerance +-0.1 LU.
    struct Case
    {
        std::vector<std::pair<double, double>> segments;
        float momentary, shortTerm, integrated; // NaN: not checked
        const char* label;
    };
    const float unchecked = std::numeric_limits<float>::quiet_NaN();
    for (const Case& c :
         { Case { { { 20.0, -23.0 } }, -23.0f, -23.0f, -23.0f, "case 1: -23 dBFS" },
           Case { { { 20.0, -33.0 } }, -33.0f, -33.0f, -33.0f, "case 2: -33 dBFS" },
           Case { { { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 } },
                  unchecked,
                  unchecked,
                  -23.0f,
                  "case 3: relative gate" },
           Case { { { 10.0, -72.0 }, { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 }, { 10.0, -72.0 } },
                  unchecked,
                  unchecked,
                  -23.0f,
                  "case 4: absolute gate" },
           Case { { { 20.0, -26.0 }, { 20.1, -20.0 }, { 20.0, -26.0 } },
                  unchecked,
                  unchecked,
                  -23.0f,
                  "case 5: level steps" } })
    {
        SCOPED_TRACE (c.label);
        LoudnessMeter meter;
        ASSERT_TRUE (
            meter.prepare (2, LOUDNESS_TYPE_COUNT, maxBlock, true, juce::AudioChannelSet::stereo(), rate));
        feed (meter, sineSegments (2, 1000.0, c.segments), { maxBlock });
        EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED, false), c.integrated, 0.1);
        if (! std::isnan (c.momentary))
        {
            EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY_LINKED, false), c.momentary, 0.1);
            EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_SHORT_TERM_LINKED, false), c.shortTerm, 0.1);
            // The per-channel states are dual mono: one channel of the pair reads like the programme.
            EXPECT_NEAR (meter.getMeasurement (1, LOUDNESS_TYPE_MOMENTARY, false), c.momentary, 0.1);
            EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED, false), c.integrated, 0.1);
        }
    }
}

TEST (LoudnessMeterTest, Tech3341TruePeakCases)
{
    // EBU Tech 3341 cases 15 to 19: expected true peak with tolerance +0.2 / -0.4 dB.
    struct Case
    {
        double amplitude, divisor, phaseDegrees, expectedDbtp, expectedSamplePeakDb;
        const char* label;
    };
    for (const Case& c : { Case { 0.5, 4.0, 0.0, -6.0, -6.02, "case 15" },
                           Case { 0.5, 4.0, 45.0, -6.0, -9.03, "case 16" },
                           Case { 0.5, 6.0, 60.0, -6.0, -7.27, "case 17" },
                           Case { 0.5, 8.0, 67.5, -6.0, -6.71, "case 18" },
                           Case { 1.41, 4.0, 45.0, 3.0, 0.0, "case 19" } })
    {
        SCOPED_TRACE (c.label);
        LoudnessMeter meter;
        ASSERT_TRUE (meter.prepare (2, LOUDNESS_TYPE_TRUE_PEAK_LINKED, maxBlock, true, std::nullopt, rate));
        meter.addLoudnessType (LOUDNESS_TYPE_PEAK_LINKED);
        meter.addLoudnessType (LOUDNESS_TYPE_TRUE_PEAK);
        // The abrupt start of the test tone (a step from silence) makes the oversampling filter ring
        // above the tone's peak; the standard's figure is the steady tone's, read after a 100 ms lead-in.
        bool leadIn = true;
        feed (meter, peakSine (c.amplitude, c.divisor, c.phaseDegrees, 1.0), { 1200 }, [&] (int64_t end) {
            if (leadIn && end >= 4800)
            {
                meter.resetHeldPeaks (0, LOUDNESS_TYPE_TRUE_PEAK_LINKED);
                meter.resetHeldPeaks (1, LOUDNESS_TYPE_TRUE_PEAK);
                leadIn = false;
            }
        });
        const float truePeak =
            meter.getExtremum (0, LOUDNESS_TYPE_TRUE_PEAK_LINKED, LoudnessMeter::EXTREMUM_HELD);
        EXPECT_LE (truePeak, c.expectedDbtp + 0.2);
        EXPECT_GE (truePeak, c.expectedDbtp - 0.4);
        EXPECT_NEAR (
            meter.getExtremum (1, LOUDNESS_TYPE_TRUE_PEAK, LoudnessMeter::EXTREMUM_HELD), truePeak, 1e-4);
        // The accumulated maximum covers the whole programme, lead-in included.
        EXPECT_GE (meter.getMeasurement (0, LOUDNESS_TYPE_TRUE_PEAK_LINKED, true), truePeak);
        EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_PEAK_LINKED, true), c.expectedSamplePeakDb, 0.05);
    }
}

TEST (LoudnessMeterTest, FileCheckCallSequenceOnStereoProgramme)
{
    // EBU Tech 3342 case 1: 20 s at -20 dBFS, then 20 s at -30 dBFS (stereo 1 kHz): LRA 10 +- 1 LU.
    const auto programme = sineSegments (2, 1000.0, { { 20.0, -20.0 }, { 20.0, -30.0 } });

    LoudnessMeter meter;
    meter.setLraEnabled (true);
    ASSERT_TRUE (meter.prepare (
        2, LOUDNESS_TYPE_INTEGRATED_LINKED, 4096, true, juce::AudioChannelSet::stereo(), rate));
    meter.addLoudnessType (LOUDNESS_TYPE_TRUE_PEAK_LINKED);
    EXPECT_EQ (meter.getLoudnessTypes(), (1u << 11) | (1u << 8));
    feed (meter, programme, { 4096 });

    // Both halves pass the relative gate: the mean of their energies.
    const double expectedIntegrated =
        10.0 * std::log10 ((std::pow (10.0, -2.0) + std::pow (10.0, -3.0)) / 2.0);
    const float integrated = meter.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED, false);
    EXPECT_NEAR (integrated, expectedIntegrated, 0.15);
    // Only linked types are selected: the per-channel records stay empty.
    EXPECT_EQ (meter.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED, false), -inf);

    meter.updateLRA();
    EXPECT_NEAR (meter.getLRA(), 10.0f, 1.0f);

    for (int c = 0; c < 2; ++c)
        meter.process (c, nullptr, 64); // flush the true-peak interpolator
    EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_TRUE_PEAK_LINKED, true), -20.0f, 0.1f);
    // Silence adds no gated blocks.
    EXPECT_EQ (meter.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED, false), integrated);
}

TEST (LoudnessMeterTest, LinkedEqualsPerChannelForIdenticalStereo)
{
    juce::Random random (3);
    std::vector<float> noise (48000 * 6);
    for (auto& x : noise)
        x = (random.nextFloat() - 0.5f) * 0.3f;
    Programme p;
    p.numSamples = static_cast<int64_t> (noise.size());
    p.sample = [&noise] (int, int64_t s) { return noise[static_cast<size_t> (s)]; };

    LoudnessMeter meter;
    meter.setLraEnabled (true);
    ASSERT_TRUE (
        meter.prepare (2, LOUDNESS_TYPE_COUNT, maxBlock, true, juce::AudioChannelSet::stereo(), rate));
    int checkedBlocks = 0;
    feed (meter, p, { 4800 }, [&] (int64_t) {
        for (const auto& [perChannel, linkedType] :
             { std::pair { LOUDNESS_TYPE_MOMENTARY, LOUDNESS_TYPE_MOMENTARY_LINKED },
               std::pair { LOUDNESS_TYPE_SHORT_TERM, LOUDNESS_TYPE_SHORT_TERM_LINKED },
               std::pair { LOUDNESS_TYPE_RMS, LOUDNESS_TYPE_RMS_LINKED },
               std::pair { LOUDNESS_TYPE_TRUE_PEAK, LOUDNESS_TYPE_TRUE_PEAK_LINKED },
               std::pair { LOUDNESS_TYPE_PEAK, LOUDNESS_TYPE_PEAK_LINKED },
               std::pair { LOUDNESS_TYPE_INTEGRATED, LOUDNESS_TYPE_INTEGRATED_LINKED } })
        {
            SCOPED_TRACE (perChannel);
            const float linkedValue = meter.getMeasurement (0, linkedType, false);
            for (int c = 0; c < 2; ++c)
            {
                const float value = meter.getMeasurement (c, perChannel, false);
                if (std::isinf (linkedValue))
                {
                    EXPECT_EQ (value, linkedValue);
                }
                else
                {
                    EXPECT_NEAR (value, linkedValue, 0.01f);
                }
            }
        }
        ++checkedBlocks;
    });
    EXPECT_EQ (checkedBlocks, 60);
    EXPECT_TRUE (std::isfinite (meter.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED, true)));
    // The linked weighted state keeps its left/right designations; the per-channel ones are dual mono.
    EXPECT_EQ (meter.getDesignation (LoudnessMeter::linkedChannel, 0), 1);
    EXPECT_EQ (meter.getDesignation (LoudnessMeter::linkedChannel, 1), 2);
    EXPECT_EQ (meter.getDesignation (0, 0), 6);
    EXPECT_EQ (meter.getDesignation (1, 0), 6);
}

TEST (LoudnessMeterTest, SurroundLayoutDesignations)
{
    using CS = juce::AudioChannelSet;
    {
        // 5.1 (JUCE order L R C LFE Ls Rs): LFE unused, surrounds weigh 1.41 (+1.5 dB).
        LoudnessMeter meter;
        ASSERT_TRUE (meter.prepare (6, LOUDNESS_TYPE_COUNT, maxBlock, true, CS::create5point1(), rate));
        const int expected[] = { 1, 2, 3, 0, 4, 5 };
        for (int c = 0; c < 6; ++c)
        {
            SCOPED_TRACE (c);
            EXPECT_EQ (meter.getDesignation (c, 0), expected[c]);
            EXPECT_EQ (meter.getDesignation (LoudnessMeter::linkedChannel, c), expected[c]);
            EXPECT_EQ (meter.channelIsUsed (c), c != 3);
        }
        EXPECT_FALSE (meter.channelIsUsed (6));
        EXPECT_FALSE (meter.channelIsUsed (-1));
        EXPECT_TRUE (meter.hasAllLayoutChannelTypes ({ CS::LFE, CS::leftSurround, CS::rightSurround }));
        EXPECT_FALSE (meter.hasLayoutChannelType (CS::topFrontLeft));
        EXPECT_EQ (meter.getLayoutChannelType (3), static_cast<int> (CS::LFE));

        struct Case
        {
            int loudChannel;
            float expected;
        };
        for (const Case& c :
             { Case { 3, -inf }, Case { 0, -23.0f - 3.01f }, Case { 4, -23.0f - 3.01f + 1.49f } })
        {
            SCOPED_TRACE (testing::Message() << "loud channel " << c.loudChannel);
            ASSERT_TRUE (meter.prepare (6, LOUDNESS_TYPE_COUNT, maxBlock, true, CS::create5point1(), rate));
            auto p = sineSegments (6, 1000.0, { { 5.0, -23.0 } });
            const auto tone = p.sample;
            p.sample = [tone, c] (int channel, int64_t s) {
                return channel == c.loudChannel ? tone (channel, s) : 0.0f;
            };
            feed (meter, p, { maxBlock });
            const float integrated = meter.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED, false);
            if (std::isinf (c.expected))
            {
                EXPECT_EQ (integrated, c.expected);
            }
            else
            {
                EXPECT_NEAR (integrated, c.expected, 0.1f);
            }
        }
    }
    {
        // 7.1.4: no channel but the LFE is unused, and the height channels are placed.
        LoudnessMeter meter;
        const auto layout = CS::create7point1point4();
        ASSERT_TRUE (meter.prepare (layout.size(), LOUDNESS_TYPE_COUNT, maxBlock, true, layout, rate));
        for (int c = 0; c < layout.size(); ++c)
        {
            SCOPED_TRACE (CS::getAbbreviatedChannelTypeName (layout.getTypeOfChannel (c)));
            const bool isLfe = layout.getTypeOfChannel (c) == CS::LFE;
            EXPECT_EQ (meter.channelIsUsed (c), ! isLfe);
            EXPECT_EQ (meter.getDesignation (c, 0) > 0, ! isLfe);
        }
    }
    {
        // Untyped channels (a file of more than eight channels without a channel mask) keep the state's
        // default designations instead of all reading unused.
        LoudnessMeter meter;
        ASSERT_TRUE (
            meter.prepare (10, LOUDNESS_TYPE_COUNT, maxBlock, true, CS::discreteChannels (10), rate));
        EXPECT_EQ (meter.getDesignation (LoudnessMeter::linkedChannel, 0), 1);
        EXPECT_EQ (meter.getDesignation (LoudnessMeter::linkedChannel, 1), 2);
        EXPECT_TRUE (meter.channelIsUsed (0));
        auto p = sineSegments (10, 1000.0, { { 3.0, -23.0 } });
        const auto tone = p.sample;
        p.sample = [tone] (int channel, int64_t s) { return channel == 0 ? tone (channel, s) : 0.0f; };
        feed (meter, p, { maxBlock });
        EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED, false), -23.0f - 3.01f, 0.1f);
    }
    // Wide top positions without a surround pair, or with both side and rear pairs.
    EXPECT_EQ (LoudnessMeter::designationForChannelType (CS::topFrontLeft, CS::create5point1()), 17);
    EXPECT_EQ (LoudnessMeter::designationForChannelType (CS::topFrontLeft, CS::create7point1point4()), 19);
    EXPECT_EQ (LoudnessMeter::designationForChannelType (CS::topRearRight, CS::stereo()), 26);
    EXPECT_EQ (LoudnessMeter::designationForChannelType (CS::ambisonicACN0, CS::stereo()), 0);
}

TEST (LoudnessMeterTest, ResultsDoNotDependOnBlockSize)
{
    juce::Random random (11);
    std::vector<float> noise (48000 * 5);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = (random.nextFloat() - 0.5f) * (i < noise.size() / 2 ? 0.8f : 0.05f);
    Programme p;
    p.numSamples = static_cast<int64_t> (noise.size());
    p.sample = [&noise] (int c, int64_t s) {
        return noise[static_cast<size_t> (s)] * (c == 0 ? 1.0f : 0.5f);
    };

    struct Readout
    {
        float integrated, lra, momentary, shortTerm, rms, truePeakHeld, peakMax, shortTermPeak;
    };
    const auto measure = [&] (const std::vector<int>& sizes) {
        LoudnessMeter meter;
        meter.setLraEnabled (true);
        EXPECT_TRUE (
            meter.prepare (2, LOUDNESS_TYPE_COUNT, maxBlock, true, juce::AudioChannelSet::stereo(), rate));
        feed (meter, p, sizes);
        meter.updateLRA();
        return Readout { meter.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED, false),
                         meter.getLRA(),
                         meter.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY_LINKED, false),
                         meter.getMeasurement (0, LOUDNESS_TYPE_SHORT_TERM, false),
                         meter.getMeasurement (1, LOUDNESS_TYPE_RMS, false),
                         meter.getExtremum (0, LOUDNESS_TYPE_TRUE_PEAK_LINKED, LoudnessMeter::EXTREMUM_HELD),
                         meter.getMeasurement (1, LOUDNESS_TYPE_PEAK, true),
                         meter.getExtremum (0, LOUDNESS_TYPE_TRUE_PEAK, LoudnessMeter::EXTREMUM_SHORT_TERM) };
    };

    const auto expected = measure ({ 4096 });
    ASSERT_TRUE (std::isfinite (expected.integrated));
    ASSERT_TRUE (std::isfinite (expected.lra));
    for (const auto& sizes :
         std::vector<std::vector<int>> { { 1 }, { 37 }, { 480 }, { 4096, 1, 333, 4000, 17 } })
    {
        SCOPED_TRACE (testing::Message()
                      << "first block size " << sizes[0] << ", " << sizes.size() << " sizes");
        const auto r = measure (sizes);
        EXPECT_NEAR (r.integrated, expected.integrated, 1e-3);
        EXPECT_NEAR (r.lra, expected.lra, 1e-3);
        EXPECT_NEAR (r.momentary, expected.momentary, 1e-3);
        EXPECT_NEAR (r.shortTerm, expected.shortTerm, 1e-3);
        EXPECT_NEAR (r.rms, expected.rms, 1e-3);
        EXPECT_NEAR (r.truePeakHeld, expected.truePeakHeld, 1e-4);
        EXPECT_NEAR (r.peakMax, expected.peakMax, 1e-4);
        EXPECT_NEAR (r.shortTermPeak, expected.shortTermPeak, 1e-4);
    }
}

TEST (LoudnessMeterTest, SilenceNonFiniteSamplesAndBadIndexes)
{
    LoudnessMeter meter;
    // An unprepared meter ignores blocks and reads nothing.
    meter.process (0, nullptr, 100);
    EXPECT_EQ (meter.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY_LINKED, false), -inf);

    ASSERT_TRUE (meter.prepare (2, LOUDNESS_TYPE_COUNT, maxBlock, true, std::nullopt, rate));
    for (int i = 0; i < 20; ++i)
        for (int c = 0; c < 2; ++c)
            meter.process (c, nullptr, 4800);
    for (int type = 0; type < LOUDNESS_TYPE_COUNT; ++type)
    {
        SCOPED_TRACE (type);
        for (bool accumulated : { false, true })
            EXPECT_EQ (meter.getMeasurement (1, type, accumulated), -inf);
        EXPECT_EQ (meter.getCount (1, type), 0.0f);
    }
    EXPECT_EQ (meter.getExtremum (0, LOUDNESS_TYPE_PEAK, LoudnessMeter::EXTREMUM_HELD), -inf);

    // NaN and infinite samples are measured as zeros: nothing non-finite reaches sums, maxima or counts.
    std::vector<float> block (4800);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = 0.1f * static_cast<float> (std::sin (0.13 * static_cast<double> (i)));
    block[10] = std::numeric_limits<float>::quiet_NaN();
    block[20] = inf;
    block[30] = -inf;
    for (int i = 0; i < 40; ++i)
        for (int c = 0; c < 2; ++c)
            meter.process (c, block.data(), static_cast<int> (block.size()));
    for (int type = 0; type < LOUDNESS_TYPE_COUNT; ++type)
    {
        SCOPED_TRACE (type);
        EXPECT_TRUE (std::isfinite (meter.getMeasurement (0, type, false)));
        EXPECT_TRUE (std::isfinite (meter.getMeasurement (0, type, true)));
    }
    EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_PEAK, true), -20.0f, 0.01f);

    // Channel indexes out of range: a defined result, never an exception.
    for (int channel : { 2, 99, -2 })
    {
        SCOPED_TRACE (channel);
        EXPECT_EQ (meter.getMeasurement (channel, LOUDNESS_TYPE_MOMENTARY, false), -inf);
        EXPECT_FALSE (meter.tryGetMeasurement (channel, LOUDNESS_TYPE_INTEGRATED, true).has_value());
        EXPECT_EQ (meter.getExtremum (channel, LOUDNESS_TYPE_TRUE_PEAK, LoudnessMeter::EXTREMUM_HELD), -inf);
        EXPECT_EQ (meter.getCount (channel, LOUDNESS_TYPE_RMS), 0.0f);
        // Linked readouts ignore the index.
        EXPECT_TRUE (meter.tryGetMeasurement (channel, LOUDNESS_TYPE_MOMENTARY_LINKED, false).has_value());
        meter.process (channel, block.data(), 100); // ignored
    }
    EXPECT_EQ (meter.getExtremum (0, LOUDNESS_TYPE_TRUE_PEAK, 9), -inf);
}

TEST (LoudnessMeterTest, TypeSelection)
{
    LoudnessMeter meter;
    EXPECT_EQ (meter.getLoudnessTypes(), 0xFFFu);
    struct Case
    {
        int type, peakMode;
        uint32_t expected;
    };
    for (const Case& c : { Case { 12, 0, 0xFFFu },
                           Case { 12, 1, 0xFFFu },
                           Case { 0, 1, (1u << 0) | (1u << 3) },
                           Case { 5, 1, (1u << 5) | (1u << 8) },
                           Case { 10, 2, (1u << 10) | (1u << 4) },
                           Case { 11, 2, (1u << 11) | (1u << 9) },
                           Case { 2, 0, 1u << 2 },
                           Case { 40, 1, 0u } })
    {
        SCOPED_TRACE (testing::Message() << c.type << "/" << c.peakMode);
        meter.setLoudnessType (c.type, c.peakMode);
        EXPECT_EQ (meter.getLoudnessTypes(), c.expected);
    }
    meter.clearLoudnessTypes();
    meter.addLoudnessType (7);
    EXPECT_TRUE (meter.hasLoudnessType (7));
    EXPECT_FALSE (meter.hasLoudnessType (6));
    EXPECT_FALSE (meter.hasLoudnessType (99));
}

TEST (LoudnessMeterTest, PeakLanesAndRestarts)
{
    // Blocks of 100 ms: one loud block, then quiet ones. Short-term window 30 blocks, RMS window 3 blocks.
    LoudnessMeter meter;
    ASSERT_TRUE (meter.prepare (1, LOUDNESS_TYPE_COUNT, 4800, true, std::nullopt, rate));
    std::vector<float> loud (4800), quiet (4800);
    for (size_t i = 0; i < loud.size(); ++i)
    {
        const auto s = static_cast<float> (
            std::sin (juce::MathConstants<double>::twoPi * 1000.0 * static_cast<double> (i) / rate));
        loud[i] = 0.5f * s;
        quiet[i] = 0.01f * s;
    }
    meter.process (0, loud.data(), 4800);
    const float loudPeak = meter.getMeasurement (0, LOUDNESS_TYPE_TRUE_PEAK, false);
    EXPECT_NEAR (loudPeak, -6.02f, 0.05f);
    for (int i = 1; i <= 31; ++i)
    {
        meter.process (0, quiet.data(), 4800);
        SCOPED_TRACE (i);
        EXPECT_EQ (meter.getExtremum (0, LOUDNESS_TYPE_TRUE_PEAK, LoudnessMeter::EXTREMUM_SHORT_TERM) ==
                       loudPeak,
                   i < 30);
        EXPECT_EQ (meter.getExtremum (0, LOUDNESS_TYPE_PEAK, LoudnessMeter::EXTREMUM_RMS_WINDOW) ==
                       meter.getMeasurement (0, LOUDNESS_TYPE_PEAK, true),
                   i < 3);
        EXPECT_EQ (meter.getExtremum (0, LOUDNESS_TYPE_TRUE_PEAK, LoudnessMeter::EXTREMUM_HELD), loudPeak);
        // The oversampling filter's delay carries the loud tail into the first quiet block.
        if (i > 1)
        {
            EXPECT_NEAR (
                meter.getExtremum (0, LOUDNESS_TYPE_TRUE_PEAK, LoudnessMeter::EXTREMUM_LAST), -40.0f, 0.05f);
        }
    }

    // A restart measures the next block alone, then the growing interval, and restarts the held peaks.
    meter.setChannelFlags (true);
    meter.process (0, quiet.data(), 4800);
    EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY, false), -40.0f - 3.01f, 0.1f);
    EXPECT_EQ (meter.getEffectiveWindow (0, LOUDNESS_TYPE_SHORT_TERM), 4800);
    EXPECT_EQ (meter.getEffectiveWindow (0, LOUDNESS_TYPE_RMS), 4800);
    EXPECT_NEAR (meter.getExtremum (0, LOUDNESS_TYPE_TRUE_PEAK, LoudnessMeter::EXTREMUM_HELD), -40.0f, 0.05f);
    meter.process (0, quiet.data(), 4800);
    EXPECT_EQ (meter.getEffectiveWindow (0, LOUDNESS_TYPE_SHORT_TERM), 9600);
    EXPECT_EQ (meter.getEffectiveWindow (0, LOUDNESS_TYPE_RMS), 9600);

    // Preparing again with the same arguments keeps the states but clears every measurement.
    ASSERT_TRUE (meter.prepare (1, LOUDNESS_TYPE_COUNT, 4800, true, std::nullopt, rate));
    EXPECT_EQ (meter.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED, false), -inf);
    EXPECT_EQ (meter.getExtremum (0, LOUDNESS_TYPE_TRUE_PEAK, LoudnessMeter::EXTREMUM_HELD), -inf);
    EXPECT_EQ (meter.getCount (0, LOUDNESS_TYPE_MOMENTARY), 0.0f);
    meter.process (0, quiet.data(), 4800);
    EXPECT_EQ (meter.getCount (0, LOUDNESS_TYPE_MOMENTARY), 1.0f);
}

TEST (LoudnessMeterTest, AdaptiveThresholdRestarts)
{
    LoudnessMeter meter;
    ASSERT_TRUE (meter.prepare (1, LOUDNESS_TYPE_COUNT, 4800, true, std::nullopt, rate));
    meter.setAdaptiveEdges (true);
    meter.setAdaptiveType (LoudnessMeter::ADAPTIVE_TYPE_THRESHOLD);
    meter.setAdaptiveThreshold (-30.0f);
    std::vector<float> loud (4800), quiet (4800);
    for (size_t i = 0; i < loud.size(); ++i)
    {
        const auto s = static_cast<float> (
            std::sin (juce::MathConstants<double>::twoPi * 1000.0 * static_cast<double> (i) / rate));
        loud[i] = 0.1f * s;    // about -20 LUFS
        quiet[i] = 0.001f * s; // about -60 LUFS
    }
    for (int i = 0; i < 10; ++i)
        meter.process (0, loud.data(), 4800);
    EXPECT_EQ (meter.getEffectiveWindow (0, LOUDNESS_TYPE_SHORT_TERM), meter.getShortTermWindow());

    // Falling below the threshold restarts: the next value covers the quiet block alone.
    meter.process (0, quiet.data(), 4800);
    EXPECT_LT (meter.getPilot (0, LOUDNESS_TYPE_MOMENTARY), -30.0f);
    EXPECT_EQ (meter.getEffectiveWindow (0, LOUDNESS_TYPE_SHORT_TERM), 4800);
    // The quiet block alone (about -63 LUFS, plus the weighting filter's decay from the loud part),
    // far below the 400 ms blend with the loud blocks (about -24 LUFS).
    EXPECT_LT (meter.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY, false), -50.0f);
    EXPECT_EQ (meter.getExtremum (0, LOUDNESS_TYPE_TRUE_PEAK, LoudnessMeter::EXTREMUM_HELD),
               meter.getMeasurement (0, LOUDNESS_TYPE_TRUE_PEAK, false));
    // Staying below does not restart again.
    meter.process (0, quiet.data(), 4800);
    EXPECT_EQ (meter.getEffectiveWindow (0, LOUDNESS_TYPE_SHORT_TERM), 9600);
    // Rising above restarts once more.
    meter.process (0, loud.data(), 4800);
    EXPECT_EQ (meter.getEffectiveWindow (0, LOUDNESS_TYPE_SHORT_TERM), 4800);
}

TEST (LoudnessMeterTest, ResetKeepsDesignationsAndWeighting)
{
    // A 1 kHz sine at -20 dBFS on both channels: RMS is unweighted (-23.01 dB), the per-channel
    // momentary loudness is dual mono (-20 LUFS); a reset must keep both.
    const auto programme = sineSegments (2, 1000.0, { { 1.0, -20.0 } });
    LoudnessMeter meter;
    ASSERT_TRUE (
        meter.prepare (2, LOUDNESS_TYPE_COUNT, maxBlock, true, juce::AudioChannelSet::stereo(), rate));
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round == 0 ? "prepared" : "after reset");
        feed (meter, programme, { 4800 });
        EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_RMS, false), -23.01f, 0.05f);
        EXPECT_NEAR (meter.getMeasurement (1, LOUDNESS_TYPE_RMS_LINKED, false), -23.01f, 0.05f);
        EXPECT_NEAR (meter.getMeasurement (1, LOUDNESS_TYPE_MOMENTARY, false), -20.0f, 0.1f);
        EXPECT_NEAR (meter.getMeasurement (1, LOUDNESS_TYPE_MOMENTARY_LINKED, false), -20.0f, 0.1f);
        EXPECT_EQ (meter.getDesignation (0, 0), 6);
        EXPECT_EQ (meter.getCount (0, LOUDNESS_TYPE_MOMENTARY), 10.0f);
        meter.reset();
        EXPECT_EQ (meter.getCount (0, LOUDNESS_TYPE_MOMENTARY), 0.0f);
    }

    // A weighting selected before the reset applies after it as well.
    meter.setMode (WEIGHTING_TYPE_A);
    meter.reset();
    feed (meter, programme, { 4800 });
    EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY_LINKED, false), -20.0f - 0.69f, 0.1f);
}

TEST (LoudnessMeterTest, PrepareRefusesWhatTheStatesCannotMeasure)
{
    struct Case
    {
        int channels;
        double rate;
        int maxBlockSize;
        bool expected;
        const char* label;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : { Case { 65, rate, maxBlock, false, "65 channels" },
                           Case { 2, 15.0, maxBlock, false, "rate below 16 Hz" },
                           Case { 2, 2822401.0, maxBlock, false, "rate above 2.8224 MHz" },
                           Case { 2, nan, maxBlock, false, "NaN rate" },
                           Case { 2, static_cast<double> (inf), maxBlock, false, "infinite rate" },
                           Case { 2, rate, -5, true, "negative block size reads as none" },
                           Case { 64, rate, 64, true, "64 channels" },
                           Case { 1, 16.0, 16, true, "lowest rate" },
                           Case { 0, nan, 0, true, "no channels only closes" } })
    {
        SCOPED_TRACE (c.label);
        LoudnessMeter meter;
        EXPECT_EQ (
            meter.prepare (c.channels, LOUDNESS_TYPE_COUNT, c.maxBlockSize, true, std::nullopt, c.rate),
            c.expected);
        EXPECT_EQ (meter.isPrepared(), c.expected && c.channels > 0);
        std::vector<float> block (64, 0.5f);
        for (int ch = 0; ch < std::max (c.channels, 1); ++ch)
            meter.process (ch, block.data(), 64); // measured when prepared, ignored otherwise
        EXPECT_EQ (std::isfinite (meter.getMeasurement (0, LOUDNESS_TYPE_PEAK, true)), meter.isPrepared());
    }

    // Window setters take any value: not finite or not positive gives 0, huge values are limited.
    LoudnessMeter meter;
    ASSERT_TRUE (meter.prepare (1, LOUDNESS_TYPE_COUNT, maxBlock, true, std::nullopt, rate));
    meter.setRmsWindowMs (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (meter.getRmsWindow(), 0);
    meter.setShortTermWindowMs (inf);
    EXPECT_EQ (meter.getShortTermWindow(), static_cast<int> (LoudnessMeter::maxWindowMs / 1000.0f * rate));
    meter.setMomentaryWindowMs (-400.0f);
    EXPECT_EQ (meter.getMomentaryWindow(), 0);
    meter.setMomentaryWindowMs (100.0f);
    EXPECT_EQ (meter.getMomentaryWindow(), 4800);
    std::vector<float> block (480, 0.25f);
    for (int i = 0; i < 10; ++i)
        meter.process (0, block.data(), 480);
    EXPECT_TRUE (std::isfinite (meter.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY, false)));
    EXPECT_EQ (meter.getMeasurement (0, LOUDNESS_TYPE_RMS, false), -inf); // a 0-sample window reads nothing
}

TEST (LoudnessMeterTest, AdaptiveSilenceRestarts)
{
    LoudnessMeter meter;
    ASSERT_TRUE (meter.prepare (1, LOUDNESS_TYPE_COUNT, 4800, true, std::nullopt, rate));
    meter.setAdaptiveEdges (true);
    meter.setAdaptiveType (LoudnessMeter::ADAPTIVE_TYPE_SILENCE);
    std::vector<float> tone (4800);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.1f * static_cast<float> (std::sin (0.1 * static_cast<double> (i)));

    struct Step
    {
        bool silent;
        int expectedShortTermWindow;
    };
    // Every silent block restarts; the first sounding block after silence restarts once more. (Silence
    // means no weighted energy at all: after sound, the weighting filter's decaying tail keeps the pilot
    // finite until it underflows, so the programme starts silent here.)
    for (const Step& step : { Step { true, 4800 },
                              Step { true, 4800 },
                              Step { false, 4800 },
                              Step { false, 9600 },
                              Step { false, 14400 } })
    {
        meter.process (0, step.silent ? nullptr : tone.data(), 4800);
        EXPECT_EQ (meter.getEffectiveWindow (0, LOUDNESS_TYPE_SHORT_TERM), step.expectedShortTermWindow);
        EXPECT_EQ (std::isfinite (meter.getPilot (0, LOUDNESS_TYPE_SHORT_TERM)), ! step.silent);
    }
}

TEST (LoudnessMeterTest, PerChannelRangeIsTheMeanOfTheChannels)
{
    // EBU Tech 3342 case 1 (-20/-30 dBFS, LRA 10) on channel 0, case 2 (-20/-15 dBFS, LRA 5) on channel 1;
    // with only per-channel types selected the meter's range is the mean of the two.
    const auto first = sineSegments (1, 1000.0, { { 20.0, -20.0 }, { 20.0, -30.0 } });
    const auto second = sineSegments (1, 1000.0, { { 20.0, -20.0 }, { 20.0, -15.0 } });
    Programme p;
    p.numChannels = 2;
    p.numSamples = first.numSamples;
    p.sample = [&] (int channel, int64_t s) {
        return channel == 0 ? first.sample (0, s) : second.sample (0, s);
    };

    LoudnessMeter meter;
    meter.setLraEnabled (true);
    ASSERT_TRUE (meter.prepare (2, LOUDNESS_TYPE_INTEGRATED, maxBlock, true, std::nullopt, rate));
    feed (meter, p, { maxBlock });
    meter.updateLRA();
    EXPECT_NEAR (meter.getLRA(), 7.5f, 1.0f);
    const float range = meter.getLRA();
    meter.updateLRA(); // nothing changed: the value stays
    EXPECT_EQ (meter.getLRA(), range);
}

TEST (LoudnessMeterTest, DoubleBlocksReadLikeFloatBlocks)
{
    const auto p = sineSegments (2, 440.0, { { 4.0, -18.0 } });
    LoudnessMeter floats, doubles;
    ASSERT_TRUE (floats.prepare (2, LOUDNESS_TYPE_COUNT, 1000, true, std::nullopt, rate));
    ASSERT_TRUE (doubles.prepare (2, LOUDNESS_TYPE_COUNT, 1000, true, std::nullopt, rate));
    std::vector<float> f (1000);
    std::vector<double> d (1000);
    for (int64_t pos = 0; pos < p.numSamples; pos += 1000)
        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < 1000; ++i)
            {
                f[static_cast<size_t> (i)] = p.sample (c, pos + i);
                d[static_cast<size_t> (i)] = f[static_cast<size_t> (i)];
            }
            floats.process (c, f.data(), 1000);
            doubles.processDouble (c, d.data(), 1000);
        }
    for (int type = 0; type < LOUDNESS_TYPE_COUNT; ++type)
    {
        SCOPED_TRACE (type);
        EXPECT_TRUE (std::isfinite (floats.getMeasurement (1, type, false)));
        EXPECT_EQ (doubles.getMeasurement (1, type, false), floats.getMeasurement (1, type, false));
        EXPECT_EQ (doubles.getMeasurement (1, type, true), floats.getMeasurement (1, type, true));
    }
}

// Every standard JUCE layout from mono to 7.1.4: each channel gets its BS.2051 designation (LFE unused,
// side channels at +-90 degrees weigh 1.41, rear channels at +-135 degrees weigh 1), and the linked
// integrated loudness of the same tone on every channel is that of one channel plus the weight sum.
TEST (LoudnessMeterTest, StandardLayoutsFromMonoTo714)
{
    using CS = juce::AudioChannelSet;
    struct Case
    {
        CS layout;
        std::vector<int> designations; // per channel, in JUCE's channel order (by channel type number)
        double weightSum;
        const char* label;
    };
    const double side = 1.41;
    const std::vector<Case> cases {
        { CS::mono(), { 3 }, 1.0, "mono" },
        { CS::stereo(), { 1, 2 }, 2.0, "stereo" },
        { CS::createLCR(), { 1, 2, 3 }, 3.0, "LCR" },
        { CS::quadraphonic(), { 1, 2, 4, 5 }, 2.0 + 2.0 * side, "quadraphonic" },
        { CS::create5point0(), { 1, 2, 3, 4, 5 }, 3.0 + 2.0 * side, "5.0" },
        { CS::create5point1(), { 1, 2, 3, 0, 4, 5 }, 3.0 + 2.0 * side, "5.1" },
        { CS::create6point1(), { 1, 2, 3, 0, 4, 5, 15 }, 4.0 + 2.0 * side, "6.1" },
        { CS::create7point0(), { 1, 2, 3, 11, 12, 13, 14 }, 5.0 + 2.0 * side, "7.0" },
        { CS::create7point1(), { 1, 2, 3, 0, 11, 12, 13, 14 }, 5.0 + 2.0 * side, "7.1" },
        { CS::create5point1point2(), { 1, 2, 3, 0, 4, 5, 21, 22 }, 5.0 + 2.0 * side, "5.1.2" },
        { CS::create5point1point4(), { 1, 2, 3, 0, 4, 5, 17, 18, 23, 24 }, 7.0 + 2.0 * side, "5.1.4" },
        { CS::create7point1point2(), { 1, 2, 3, 0, 11, 12, 13, 14, 21, 22 }, 7.0 + 2.0 * side, "7.1.2" },
        { CS::create7point1point4(),
          { 1, 2, 3, 0, 11, 12, 19, 20, 25, 26, 13, 14 },
          9.0 + 2.0 * side,
          "7.1.4" },
    };
    constexpr double toneDbfs = -30.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const int channels = c.layout.size();
        ASSERT_EQ (static_cast<int> (c.designations.size()), channels);
        LoudnessMeter meter;
        ASSERT_TRUE (
            meter.prepare (channels, LOUDNESS_TYPE_INTEGRATED_LINKED, maxBlock, true, c.layout, rate));
        meter.addLoudnessType (LOUDNESS_TYPE_MOMENTARY_LINKED);
        for (int ch = 0; ch < channels; ++ch)
        {
            SCOPED_TRACE (ch);
            const int expected = c.designations[static_cast<size_t> (ch)];
            EXPECT_EQ (meter.getDesignation (LoudnessMeter::linkedChannel, ch), expected);
            // A stereo pair measures each channel as dual mono; otherwise each channel keeps its position.
            EXPECT_EQ (meter.getDesignation (ch, 0), channels == 2 ? 6 : expected);
            EXPECT_EQ (meter.channelIsUsed (ch), expected != 0);
        }
        feed (meter, sineSegments (channels, 997.0, { { 2.0, toneDbfs } }), { maxBlock });
        // A 0 dBFS 997 Hz sine reads -3.01 LUFS on one channel (ITU-R BS.1770).
        const double expected = toneDbfs - 3.01 + 10.0 * std::log10 (c.weightSum);
        EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED, false), expected, 0.06);
        EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY_LINKED, false), expected, 0.02);
    }
}

TEST (LoudnessMeterTest, LevelConversions)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float (*convert) (float, int);
        float input;
        int channels;
        float expected;
        const char* label;
    };
    const auto toLufs = [] (float x, int) { return LoudnessMeter::amplitudeToLufs (x); };
    const auto toDb = [] (float x, int) { return LoudnessMeter::amplitudeToDb (x); };
    const std::vector<Case> cases {
        { LoudnessMeter::lufsToDb, -23.0f, 1, -22.309f, "LUFS to dB, one channel" },
        { LoudnessMeter::lufsToDb, -23.0f, 2, -22.309f - 3.0103f, "LUFS to dB, two channels" },
        { LoudnessMeter::lufsToDb, -inf, 2, -inf, "LUFS to dB of -inf" },
        { LoudnessMeter::lufsToDb, nan, 1, -inf, "LUFS to dB of NaN" },
        { LoudnessMeter::lufsToDb, inf, 1, -inf, "LUFS to dB of +inf" },
        { toLufs, 1.0f, 1, -0.691f, "amplitude 1 to LUFS" },
        { toLufs, 0.1f, 1, -20.691f, "amplitude 0.1 to LUFS" },
        { toLufs, 0.0f, 1, -inf, "amplitude 0 to LUFS" },
        { toLufs, -1.0f, 1, -inf, "negative amplitude to LUFS" },
        { toLufs, nan, 1, -inf, "NaN amplitude to LUFS" },
        { toDb, 0.5f, 1, -6.0206f, "amplitude 0.5 to dB" },
        { toDb, inf, 1, -inf, "infinite amplitude to dB" },
        { toDb, 0.0f, 1, -inf, "amplitude 0 to dB" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const float value = c.convert (c.input, c.channels);
        if (std::isinf (c.expected))
        {
            EXPECT_EQ (value, c.expected);
        }
        else
        {
            EXPECT_NEAR (value, c.expected, 1e-4f);
        }
    }
}

TEST (LoudnessMeterTest, WholeBlockProcessMatchesChannelByChannelInPreparedChunks)
{
    // The whole-block process of the processing contract measures exactly what feeding the channels
    // one at a time in chunks of the prepared maximum measures; a missing channel pointer is silence.
    constexpr int prepared = 1000;
    constexpr int length = 2 * prepared + 345;
    const auto programme = sineSegments (2, 997.0, { { 5.0, -20.0 } });
    LoudnessMeterSpec spec;
    spec.sampleRate = rate;
    spec.maximumBlockSize = prepared;
    spec.numChannels = 2;
    spec.layout = juce::AudioChannelSet::stereo();

    LoudnessMeter whole, byChannel, oneMissing;
    ASSERT_TRUE (whole.prepare (spec));
    ASSERT_TRUE (byChannel.prepare (2, LOUDNESS_TYPE_COUNT, prepared, true, spec.layout, rate));
    ASSERT_TRUE (oneMissing.prepare (spec));

    juce::AudioBuffer<float> block (2, length);
    for (int64_t pos = 0; pos + length <= programme.numSamples; pos += length)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                block.setSample (c, i, programme.sample (c, pos + i));
        whole.process (block);
        const float* firstOnly[] = { block.getReadPointer (0) };
        oneMissing.process (firstOnly, 1, length);
        for (int offset = 0; offset < length; offset += prepared)
            for (int c = 0; c < 2; ++c)
                byChannel.process (
                    c, block.getReadPointer (c) + offset, std::min (prepared, length - offset));
    }
    for (int type = 0; type < LOUDNESS_TYPE_COUNT; ++type)
    {
        SCOPED_TRACE (type);
        for (const bool accumulated : { false, true })
            EXPECT_EQ (whole.getMeasurement (1, type, accumulated),
                       byChannel.getMeasurement (1, type, accumulated));
        EXPECT_EQ (whole.getCount (0, type), byChannel.getCount (0, type));
    }
    EXPECT_EQ (oneMissing.getMeasurement (1, LOUDNESS_TYPE_MOMENTARY, false), -inf) << "silent channel";
    EXPECT_EQ (oneMissing.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY, false),
               whole.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY, false));
}

// A stereo meter interleaves its two channels for the linked states in a road of its own (the first
// channel kept until the second comes, then both four frames at a time); any other count stores each
// channel's samples in place. A stereo programme measured beside a silent third channel (L, R, C: all
// weighted 1) adds nothing to any linked sum, so every linked reading must be the stereo meter's to the
// bit (but linked RMS, the mean over the channels, which a third channel changes): with block sums and
// per sample, in calls whose lengths are not multiples of four.
TEST (LoudnessMeterTest, StereoLinkedReadingsAreThoseOfTheSamePairBesideASilentChannel)
{
    Programme p;
    p.numChannels = 3;
    p.numSamples = static_cast<int64_t> (6.0 * rate);
    p.sample = [] (int channel, int64_t s) {
        const double t = static_cast<double> (s) / rate;
        const double swell = 0.5 + 0.45 * std::sin (juce::MathConstants<double>::twoPi * 0.3 * t);
        if (channel == 0)
            return static_cast<float> (0.3 * swell *
                                       std::sin (juce::MathConstants<double>::twoPi * 440.0 * t));
        if (channel == 1)
            return static_cast<float> (0.2 * (1.0 - swell) *
                                       std::sin (juce::MathConstants<double>::twoPi * 997.0 * t));
        return 0.0f;
    };
    struct Case
    {
        int feedBlockSize;
        std::vector<int> calls;
    };
    for (const auto& c : { Case { 1440, { 1440 } }, Case { 0, { 7, 1440, 333, 1, 1443 } } })
    {
        SCOPED_TRACE (c.feedBlockSize);
        LoudnessMeterSpec spec;
        spec.sampleRate = rate;
        spec.maximumBlockSize = 1443;
        spec.feedBlockSize = c.feedBlockSize;
        LoudnessMeter stereo, withSilence;
        spec.numChannels = 2;
        spec.layout = juce::AudioChannelSet::stereo();
        ASSERT_TRUE (stereo.prepare (spec));
        spec.numChannels = 3;
        spec.layout = juce::AudioChannelSet::createLCR();
        ASSERT_TRUE (withSilence.prepare (spec));
        for (auto* meter : { &stereo, &withSilence })
            meter->setLraEnabled (true);

        Programme pair = p;
        pair.numChannels = 2;
        std::vector<std::pair<int64_t, std::vector<float>>> readings;
        const auto linkedReadings = [] (const LoudnessMeter& meter) {
            std::vector<float> r;
            for (int type = 0; type < LOUDNESS_TYPE_COUNT; ++type)
                if ((LoudnessMeter::linkedTypes & (1u << type)) != 0 && type != LOUDNESS_TYPE_RMS_LINKED)
                    for (const bool accumulated : { false, true })
                        r.push_back (meter.getMeasurement (0, type, accumulated));
            return r;
        };
        feed (stereo, pair, c.calls, [&] (int64_t end) {
            readings.emplace_back (end, linkedReadings (stereo));
        });
        std::size_t k = 0;
        bool sawLoudness = false;
        feed (withSilence, p, c.calls, [&] (int64_t end) {
            ASSERT_LT (k, readings.size());
            ASSERT_EQ (readings[k].first, end);
            const auto r = linkedReadings (withSilence);
            for (std::size_t i = 0; i < r.size(); ++i)
            {
                const float a = readings[k].second[i], b = r[i];
                ASSERT_TRUE (a == b || (std::isnan (a) && std::isnan (b)))
                    << "at " << end << ", reading " << i << ": " << a << " against " << b;
                sawLoudness = sawLoudness || (std::isfinite (a) && a > -40.0f);
            }
            ++k;
        });
        EXPECT_EQ (k, readings.size());
        EXPECT_TRUE (sawLoudness);
    }
}

// A meter fed whole hops keeps block sums (at 48 kHz one millisecond, at 44.1 kHz 10 ms) and reads
// every type, every hop, what the per-sample meter reads: all twelve types and their accumulations,
// with LRA, adaptive threshold restarts and window lengths changed between hops. (Digital silence
// after a loud passage reads -inf from the block sums, where the per-sample running sums keep a
// residue of the loud values and read about -180 LUFS: both are silence, far below every gate.) A
// window set later that is not whole blocks is reported (readsExactly).
TEST (LoudnessMeterTest, BlockSumsReadAsEverySampleForWholeHops)
{
    struct Case
    {
        double rate;
        int hop, resolution;
    };
    for (const auto& c :
         { Case { 48000.0, 1440, 48 }, Case { 44100.0, 1323, 441 }, Case { 96000.0, 2880, 96 } })
    {
        SCOPED_TRACE (c.rate);
        const auto programme =
            sineSegments (2, 440.0, { { 2.0, -20.0 }, { 0.5, -55.0 }, { 3.0, -8.0 }, { 2.5, -35.0 } });
        LoudnessMeterSpec spec;
        spec.sampleRate = c.rate;
        spec.maximumBlockSize = c.hop;
        spec.numChannels = 2;
        spec.layout = juce::AudioChannelSet::stereo();
        spec.windowsMs = { 150.0f, 100.0f, 3000.0f };
        LoudnessMeter exact, blocks;
        spec.feedBlockSize = 0;
        for (auto* meter : { &exact, &blocks })
        {
            meter->setLraEnabled (true);
            ASSERT_TRUE (meter->prepare (spec));
            spec.feedBlockSize = c.hop;
            meter->setAdaptiveEdges (true);
            meter->setAdaptiveType (LoudnessMeter::ADAPTIVE_TYPE_THRESHOLD);
            meter->setAdaptiveThreshold (-40.0f);
            meter->setRmsWindowMs (150.0f);
            meter->setMomentaryWindowMs (100.0f);
        }
        EXPECT_EQ (exact.getResolution(), 1);
        ASSERT_EQ (blocks.getResolution(), c.resolution);
        EXPECT_TRUE (blocks.readsExactly());

        juce::AudioBuffer<float> block (2, c.hop);
        int hops = 0;
        const auto samples = programme.numSamples; // (segments in samples: shorter at 96 kHz)
        for (int64_t pos = 0; pos + c.hop <= samples; pos += c.hop, ++hops)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < c.hop; ++i)
                    block.setSample (ch, i, programme.sample (ch, pos + i));
            if (hops == 200)
                for (auto* meter : { &exact, &blocks })
                    meter->setMomentaryWindowMs (400.0f); // whole milliseconds: still whole blocks
            exact.process (block);
            blocks.process (block);
            for (int type = 0; type < LOUDNESS_TYPE_COUNT; ++type)
                for (const bool accumulated : { false, true })
                {
                    const float a = exact.getMeasurement (1, type, accumulated);
                    const float b = blocks.getMeasurement (1, type, accumulated);
                    if (std::isfinite (a))
                        ASSERT_NEAR (a, b, 1e-4) << "hop " << hops << " type " << type << " " << accumulated;
                    else
                        ASSERT_EQ (a, b) << "hop " << hops << " type " << type;
                }
        }
        exact.updateLRA();
        blocks.updateLRA();
        EXPECT_NEAR (exact.getLRA(), blocks.getLRA(), 1e-4);
        ASSERT_TRUE (std::isfinite (exact.getLRA()));

        // Half a block longer: not whole blocks any more, read within that half block's share.
        blocks.setMomentaryWindowMs (
            (float) ((100.0 * c.rate / 1000.0 + c.resolution / 2) * 1000.0 / c.rate));
        exact.setMomentaryWindowMs (blocks.getMomentaryWindow() * 1000.0f / (float) c.rate + 0.001f);
        EXPECT_FALSE (blocks.readsExactly());
        EXPECT_TRUE (exact.readsExactly());
    }
}
} // namespace MARIVANE_UNITY_ID

/*
 * Checks how loudness parameters turn into sample counts, window lengths, gains and parameter
 * indices. A small subclass puts each object into a reset state at 48 kHz. Tests then either call
 * the static conversion directly with table rows or write parameters and read them back through
 * the getters, which shows which parameter, tempo and rounding each getter uses. Most expected
 * numbers follow from 48 samples per millisecond. Several tests keep changing one object, so later
 * checks there depend on earlier writes.
 */
#include "loudness/measurement/LoudnessParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace MARIVANE_UNITY_ID
{

namespace
{
// Shared starting point for the tests that need an object rather than the static functions. At its
// rate one millisecond is 48 samples, so 10 ms must read as 480 and 25 ms as 1200.
struct Params : LoudnessParams
{
    Params()
    {
        // The rate is set after the reset, so the object ends up at 48 kHz whatever the reset
        // leaves behind. Tests that need another rate set it again themselves.
        resetParams (true, true, true);
        setSampleRate (48000.0f);
    }
};

TEST (LoudnessParams, TimeUnitsConvertToWholeSamples)
{
    // Negative infinity marks an unknown tempo. A beat then lasts 468.75 ms, which is 60000 / 128,
    // so one beat gives 468.75 * 48 = 22500 samples. At 120 BPM it lasts 500 ms and gives 24000.
    constexpr float noTempo = -std::numeric_limits<float>::infinity();
    struct Case
    {
        int unit;
        // A row fills in the values its unit reads and leaves the others neutral. The row with
        // unit 4 sets both 7 samples and 99 ms, so its result of 7 shows which of the two an
        // unknown unit falls back to.
        float samples, ms, num, den, percent, lookaheadMs, tempo;
        // The bound is a floor for ordinary results and also the answer when no usable time comes
        // out, as with a zero denominator. A 0 ms time with a bound of 32 gives 32, and -5 samples
        // with a bound of 0 gives 0.
        int lowerBound, expected;
        const char* label;
    };
    const Case cases[] = {
        { 2, 0, 0, 1, 1, 0, 0, noTempo, 0, 22500, "one beat, no tempo: 468.75 ms" },
        { 2, 0, 0, 1, 1, 0, 0, 120.0f, 0, 24000, "one beat at 120 BPM" },
        { 2, 0, 0, 1, 1, 0, 0, std::nanf (""), 0, 22500, "NaN tempo counts as unknown" },
        { 0, 10.2f, 0, 0, 1, 0, 0, noTempo, 0, 11, "10.2 samples round up" },
        { 0, 2.0f, 0, 0, 1, 0, 0, noTempo, 0, 2, "whole samples stay" },
        { 1, 0, 0.0f, 0, 1, 0, 0, noTempo, 0, 0, "0 ms budget" },
        { 1, 0, 0.0f, 0, 1, 0, 0, noTempo, 32, 32, "0 ms block is raised to 32" },
        { 1, 0, 10.0f, 0, 1, 0, 0, noTempo, 0, 480, "10 ms" },
        { 3, 0, 0, 0, 1, 50.0f, 20.0f, noTempo, 0, 480, "50 % of a 20 ms look-ahead" },
        { 3, 0, 0, 0, 1, -50.0f, 20.0f, noTempo, 0, 480, "the percentage's magnitude" },
        { 4, 7.0f, 99.0f, 0, 1, 0, 0, noTempo, 0, 7, "unknown units read as samples" },
        { 0, -5.0f, 0, 0, 1, 0, 0, noTempo, 0, 0, "negative results become 0" },
        { 2, 0, 0, 1, 0, 0, 0, noTempo, 0, 0, "zero denominator gives the bound" },
    };
    for (const auto& c : cases)
    {
        // The label is attached to a failure inside the loop, which otherwise would not tell which
        // row broke.
        SCOPED_TRACE (c.label);
        EXPECT_EQ (LoudnessParams::toSamples (c.unit,
                                              c.samples,
                                              c.ms,
                                              c.num,
                                              c.den,
                                              c.percent,
                                              c.lookaheadMs,
                                              c.tempo,
                                              48000.0,
                                              c.lowerBound),
                   c.expected);
    }
}

TEST (LoudnessParams, ConversionsRunInSinglePrecisionWithTheRateInKilohertzFirst)
{
    // The count a user reads off a time is the same wherever the product converts it: these points
    // differ by a sample when computed in double precision or in another order.
    struct Case
    {
        int unit;
        float ms, num, den, percent, lookaheadMs, tempo;
        double rate;
        int expected;
        const char* label;
    };
    // The first row shows why precision matters: 16 beats at 128.5 BPM and 44.1 kHz are about
    // 329463.035 samples, which exact arithmetic would round up to 329464, while 329463 is
    // expected. Other rows show the rounding up itself: 5 ms is 220.5 samples at 44.1 kHz and
    // becomes 221, and 110.25 at 22.05 kHz becomes 111.
    const Case cases[] = {
        { 2, 0, 16.0f, 1.0f, 0, 0, 128.5f, 44100.0, 329463, "16 beats at 128.5 BPM" },
        { 2, 0, 2.5f, 16.0f, 0, 0, 128.5f, 44100.0, 3218, "2.5/16 beat at 128.5 BPM" },
        { 2, 0, 16.0f, 1.0f, 0, 0, 128.5f, 22050.0, 164732, "16 beats at 22.05 kHz" },
        { 1, 5.0f, 0, 1.0f, 0, 0, 0, 44100.0, 221, "5 ms at 44.1 kHz" },
        { 1, 5.0f, 0, 1.0f, 0, 0, 0, 22050.0, 111, "5 ms at 22.05 kHz" },
        { 3, 0, 0, 1.0f, 50.0f, 100.0f, 0, 22050.0, 1103, "50 % of 100 ms at 22.05 kHz" },
        { 3, 0, 0, 1.0f, 200.0f, -200.0f, 0, 44100.0, 17640, "200 % of -200 ms" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (LoudnessParams::toSamples (
                       c.unit, 0.0f, c.ms, c.num, c.den, c.percent, c.lookaheadMs, c.tempo, c.rate, 0),
                   c.expected);
    }

    // The look-ahead converts the same way: a look-ahead of exactly the budget's time is the budget.
    Params p;
    p.setSampleRate (44100.0f);
    p.setInt (PARAM_INT_LOOKAHEAD_BUDGET_UNITS, LOUDNESS_TIME_UNIT_SAMPLES, false, nullptr);
    // With a budget of 1024 samples the time is about 23.22 ms, and half of it must read as
    // exactly 512. Going from samples to milliseconds and back leaves no room for a rounding error
    // that would push the count to a neighbouring integer.
    for (const float budget : { 1024.0f, 2.0f, 2048.0f })
    {
        SCOPED_TRACE (budget);
        p.setFloat (PARAM_FLOAT_LOOKAHEAD_BUDGET, false, nullptr, budget);
        const float lookaheadMs = 1000.0f * budget / 44100.0f;
        p.setFloat (PARAM_FLOAT_LOOKAHEAD_MS_V2, false, nullptr, 0.5f * lookaheadMs);
        EXPECT_EQ (p.getLookahead(), (int) (budget / 2.0f));
        // The look-ahead getter keeps the sign, so the same time negated gives -512. This differs
        // from the percentage unit, which uses magnitudes.
        p.setFloat (PARAM_FLOAT_LOOKAHEAD_MS_V2, false, nullptr, -0.5f * lookaheadMs);
        EXPECT_EQ (p.getLookahead(), -(int) (budget / 2.0f));
    }
}

TEST (LoudnessParams, GettersReadTheirOwnParametersAndTempo)
{
    Params p;
    p.setInt (PARAM_INT_ATTACK_UNITS, LOUDNESS_TIME_UNIT_BEATS, false, nullptr);
    p.setFloat (PARAM_FLOAT_ATTACK_BEATS_NUM, false, nullptr, 1.0f);
    p.setFloat (PARAM_FLOAT_ATTACK_BEATS_DEN, false, nullptr, 1.0f);
    EXPECT_EQ (p.getAttack(), 22500);
    p.setHostBpm (120.0f); // attack and release follow the host tempo, the budgets the prepared one
    EXPECT_EQ (p.getAttack(), 24000);
    EXPECT_EQ (p.getAttackHold(), 0) << "the hold has no beat form";

    // Release has its own unit parameter, so it reads 100 ms as 4800 samples while attack stays in
    // beats.
    p.setInt (PARAM_INT_RELEASE_UNITS, LOUDNESS_TIME_UNIT_MS, false, nullptr);
    p.setFloat (PARAM_FLOAT_RELEASE_MS, false, nullptr, 100.0f);
    EXPECT_EQ (p.getRelease(), 4800);

    // Unit 3 of a budget takes its percentage from "blockSize".
    p.setFloat (PARAM_FLOAT_LOOKAHEAD_MS_V2, false, nullptr, 100.0f);
    p.setInt (PARAM_INT_LOOKAHEAD_BUDGET_UNITS, LOUDNESS_TIME_UNIT_LOOKAHEAD_PERCENT, false, nullptr);
    p.setFloat (PARAM_FLOAT_BLOCK_SIZE, false, nullptr, 25.0f);
    // 25 % of the 100 ms look-ahead is 25 ms, or 1200 samples.
    EXPECT_EQ (p.getLookaheadBudget(), 1200);

    // 1.01 ms is 48.48 samples. Rounding up, as the general conversion does, would give 49, so
    // this getter follows a rule of its own.
    p.setFloat (PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, false, nullptr, -1.01f);
    EXPECT_EQ (p.getLimiterLookahead(), 48) << "magnitude, truncated";
}

TEST (LoudnessParams, LongestAttackOrReleaseNeverCompletes)
{
    // The store refuses infinite times, so "never" is the largest time it holds. In samples that time
    // overflows single precision to infinity: an attack or release must then be the longest count, as
    // every long finite time is, and never turn into an instant move. The other time-like values keep
    // their bound: such a block size or budget is no size to build a stream with.
    constexpr float largest = std::numeric_limits<float>::max();
    constexpr int longest = std::numeric_limits<int>::max();
    Params p;
    p.setInt (PARAM_INT_ATTACK_UNITS, LOUDNESS_TIME_UNIT_MS, false, nullptr);
    p.setInt (PARAM_INT_RELEASE_UNITS, LOUDNESS_TIME_UNIT_MS, false, nullptr);
    // The two times reach the limit by different routes. 1e30 ms is about 4.8e31 samples, still
    // finite as a float but far beyond an int, while the largest float times 48 overflows to
    // infinity.
    for (const float ms : { 1.0e30f, largest })
    {
        SCOPED_TRACE (ms);
        p.setFloat (PARAM_FLOAT_ATTACK_MS, false, nullptr, ms);
        p.setFloat (PARAM_FLOAT_RELEASE_MS, false, nullptr, ms);
        EXPECT_EQ (p.getAttack(), longest);
        EXPECT_EQ (p.getRelease(), longest);
    }
    p.setInt (PARAM_INT_RELEASE_UNITS, LOUDNESS_TIME_UNIT_LOOKAHEAD_PERCENT, false, nullptr);
    p.setFloat (PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT, false, nullptr, largest);
    p.setFloat (PARAM_FLOAT_LOOKAHEAD_MS_V2, false, nullptr, -largest);
    EXPECT_EQ (p.getRelease(), longest) << "a percentage of a look-ahead, by magnitude";

    p.setInt (PARAM_INT_LOOKAHEAD_BUDGET_UNITS, LOUDNESS_TIME_UNIT_MS, false, nullptr);
    p.setFloat (PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, false, nullptr, largest);
    EXPECT_EQ (p.getLookaheadBudget(), 0);

    constexpr float inf = std::numeric_limits<float>::infinity();
    // Infinities are passed straight to the conversion because the parameter store would refuse
    // them. The last argument decides whether positive infinity means the longest count or the
    // bound; negative infinity and NaN give the bound even when it is true.
    const auto msToSamples = [] (float ms, bool infiniteIsLongest) {
        return LoudnessParams::toSamples (
            LOUDNESS_TIME_UNIT_MS, 0.0f, ms, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 48000.0, 0, infiniteIsLongest);
    };
    EXPECT_EQ (msToSamples (inf, false), 0);
    EXPECT_EQ (msToSamples (inf, true), longest);
    EXPECT_EQ (msToSamples (-inf, true), 0) << "a negative infinity is no time";
    EXPECT_EQ (msToSamples (std::nanf (""), true), 0) << "NaN is no time";
}

TEST (LoudnessParams, WindowsFftSizeAndTiming)
{
    Params p;
    EXPECT_EQ (p.getWindowMs (LOUDNESS_TYPE_MOMENTARY, false), 400.0);
    EXPECT_EQ (p.getWindowMs (LOUDNESS_TYPE_SHORT_TERM_LINKED, false), 3000.0);
    EXPECT_EQ (p.getWindowMs (LOUDNESS_TYPE_INTEGRATED, true), 3000.0);
    EXPECT_EQ (p.getWindowMs (LOUDNESS_TYPE_RMS, false), 300.0);
    p.setFloat (PARAM_FLOAT_RMS_WINDOW_MS, false, nullptr, 123.0f);
    EXPECT_EQ (p.getWindowMs (LOUDNESS_TYPE_RMS_LINKED, true), 123.0);
    // A peak reading has no fixed window: its length is one block expressed in milliseconds at the
    // current rate.
    EXPECT_DOUBLE_EQ (p.getWindowMs (LOUDNESS_TYPE_PEAK, false), p.getBlockSize() * 1000.0 / 48000.0);

    // The "selected" type is resolved through this parameter at the time of the call, so changing
    // it switches both the window and the peak test below.
    p.setInt (PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_TRUE_PEAK, false, nullptr);
    EXPECT_DOUBLE_EQ (p.getWindowMs (LOUDNESS_TYPE_SELECTED, false), p.getBlockSize() * 1000.0 / 48000.0);
    EXPECT_TRUE (p.isPeakType (LOUDNESS_TYPE_SELECTED));
    p.setInt (PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_SHORT_TERM, false, nullptr);
    EXPECT_EQ (p.getWindowMs (LOUDNESS_TYPE_SELECTED, false), 3000.0);
    EXPECT_FALSE (p.isPeakType (LOUDNESS_TYPE_SELECTED));

    // Valid indices double the size from 128: index 4 gives 128 * 16 = 2048 and index 9 gives 128
    // * 512 = 65536. The indices 10 and -1 fall outside that range and yield 2048.
    const int fftCases[][2] = { { 0, 128 }, { 4, 2048 }, { 9, 65536 }, { 10, 2048 }, { -1, 2048 } };
    for (const auto& [index, size] : fftCases)
    {
        p.storeInt (PARAM_INT_FFT_WINDOW_SIZE, index, true);
        EXPECT_EQ (p.getFftSize(), size) << index;
    }

    // At 48 kHz the modes 0 to 4 stand for 25, 100, 400, 3000 and 300 ms, and the unknown mode 9
    // yields the same as mode 0. Mode 4 stays at 300 ms although the RMS window was set to 123 ms
    // above, so it does not follow that parameter.
    const int timingCases[][2] = { { 0, 1200 },   { 1, 4800 },  { 2, 19200 },
                                   { 3, 144000 }, { 4, 14400 }, { 9, 1200 } };
    for (const auto& [mode, samples] : timingCases)
    {
        p.storeInt (PARAM_INT_TIMING_MODE_V3, mode, true);
        EXPECT_EQ (p.getTimingWindow(), samples) << mode;
    }
}

TEST (LoudnessParams, ClampGainAndLookaheadCombination)
{
    Params p;
    p.setFloat (PARAM_FLOAT_MARIVANE_MIN, false, nullptr, -20.0f);
    p.setFloat (PARAM_FLOAT_MARIVANE_MAX, false, nullptr, 12.0f);
    // Gains very close to zero snap to exactly zero on either side; others are limited to the
    // range from -20 to 12 set above.
    EXPECT_EQ (p.clampGain (0.005f), 0.0f);
    EXPECT_EQ (p.clampGain (-0.009f), 0.0f);
    EXPECT_EQ (p.clampGain (-30.0f), -20.0f);
    EXPECT_EQ (p.clampGain (30.0f), 12.0f);
    EXPECT_EQ (p.clampGain (3.5f), 3.5f);

    const struct
    {
        int mode;
        float expected;
    } combineCases[] = { { 3, 2.0f }, { 4, -1.0f }, { 0, -1.0f }, { 1, -1.0f } };
    // The two inputs differ in sign and size, so the result shows which one a mode picked.
    for (const auto& c : combineCases)
    {
        p.storeInt (PARAM_INT_LOOKAHEAD_MODE_V2, c.mode, true);
        EXPECT_EQ (p.combineLookahead (-1.0f, 2.0f), c.expected) << c.mode;
    }
}

TEST (LoudnessParams, IndexedAccessorsAndPerTypeHelpers)
{
    Params p;
    // "Normal" has no snapshot switches: reads false, ignores writes.
    p.setSnapshotEnabled (MEASUREMENT_TYPE_NORMAL, true);
    EXPECT_FALSE (p.isSnapshotEnabled (MEASUREMENT_TYPE_NORMAL));
    // Plain auto takes a copy, so the comparison is against the state from before the write, not
    // against the live object.
    const auto before = p.getState();
    p.setSnapshotFill (MEASUREMENT_TYPE_NORMAL, true);
    EXPECT_EQ (p.getState().bools, before.bools);

    p.setSnapshotEnabled (MEASUREMENT_TYPE_TARGET, true);
    EXPECT_TRUE (p.getBool (PARAM_BOOL_SNAPSHOT_ENABLE_TRG));
    EXPECT_TRUE (p.isSnapshotEnabled (MEASUREMENT_TYPE_TARGET));
    p.setSnapshotShow (MEASUREMENT_TYPE_OUTPUT, true);
    EXPECT_TRUE (p.getBool (PARAM_BOOL_SNAPSHOT_SHOW_OUT));

    // All four values, the negative one included, must resolve to the momentary entries, so an odd
    // type still gives a valid parameter index.
    for (int type : { 0, 6, -1, 12 })
    {
        SCOPED_TRACE (type);
        EXPECT_EQ (LoudnessParams::limiterLookaheadIndex (type), PARAM_FLOAT_LIMITER_LOOKAHEAD_MOMENTARY);
        EXPECT_EQ (LoudnessParams::limiterCeilingIndex (type), PARAM_FLOAT_LIMITER_CEILING_MOMENTARY);
        EXPECT_EQ (LoudnessParams::enableIndex (type), PARAM_BOOL_ENABLE_MOMENTARY);
    }
    EXPECT_EQ (LoudnessParams::limiterAttackIndex (LOUDNESS_ALGORITHM_INTEGRATED),
               PARAM_FLOAT_LIMITER_ATTACK_INTEGRATED);
    EXPECT_EQ (LoudnessParams::thresholdLinkIndex (LOUDNESS_ALGORITHM_RMS), PARAM_BOOL_THRESHOLD_LINK_RMS);
    EXPECT_EQ (LoudnessParams::channelLinkIndex (LOUDNESS_ALGORITHM_PEAK), PARAM_BOOL_CHANNEL_LINK_PEAK);

    // Inverting the current value keeps this check independent of the default. The helper and the
    // raw parameter must then agree.
    p.setChannelLink (LOUDNESS_ALGORITHM_TRUE_PEAK, ! p.isChannelLink (LOUDNESS_ALGORITHM_TRUE_PEAK));
    EXPECT_EQ (p.isChannelLink (LOUDNESS_ALGORITHM_TRUE_PEAK), p.getBool (PARAM_BOOL_CHANNEL_LINK_TRUE_PEAK));

    EXPECT_TRUE (LoudnessParams::isOutputOnlyFloat (PARAM_FLOAT_GAIN_REDUCTION));
    EXPECT_TRUE (LoudnessParams::isOutputOnlyFloat (PARAM_FLOAT_GAIN_CHANGE_WRITE));
    EXPECT_FALSE (LoudnessParams::isOutputOnlyFloat (PARAM_FLOAT_BLOCK_SIZE));
    EXPECT_TRUE (LoudnessParams::isPeakRatioMeter (METER_TYPE_CREST));
    EXPECT_FALSE (LoudnessParams::isPeakRatioMeter (METER_TYPE_SOURCE));
    EXPECT_FALSE (LoudnessParams::isInteractionInt (PARAM_INT_DETECTOR_EQ_MONITOR_MODE));
    EXPECT_TRUE (LoudnessParams::isInteractionInt (PARAM_INT_EQ_BAND8_TYPE));
}

TEST (LoudnessParams, AxisVisibilityFollowsTheRasterOrientation)
{
    Params p;
    p.setShowAxis (true);
    p.setShowAltAxis (false);
    // Orientation 0 makes axis 0 the main one, and the main switch governs it while the other
    // switch governs axis 1. Changing the orientation below swaps the roles, so axis 1 becomes
    // visible without either switch being touched.
    p.storeInt (PARAM_INT_RASTER_ORIENTATION, 0, true);
    EXPECT_TRUE (p.isMainAxis (0));
    EXPECT_FALSE (p.isMainAxis (1));
    EXPECT_TRUE (p.isAxisShown (0));
    EXPECT_FALSE (p.isAxisShown (1));
    p.storeInt (PARAM_INT_RASTER_ORIENTATION, 1, true);
    EXPECT_FALSE (p.isMainAxis (0));
    EXPECT_TRUE (p.isAxisShown (1));
}

TEST (LoudnessParams, InteractionClockIgnoresTheFirstThreeSeconds)
{
    Params p;
    // The call must directly follow construction, since the check relies on falling inside the
    // initial quiet period. The index 30 is then dropped and -1 remains, meaning no interaction
    // yet.
    p.updateInteractionClock (LOUDNESS_INTERACTION_FLOAT, 30);
    EXPECT_EQ (p.getInteractionIndex(), -1) << "edits right after construction are loading, not a user";
    EXPECT_EQ (p.getInteractionKind(), LOUDNESS_INTERACTION_NONE);
}
} // namespace
} // namespace MARIVANE_UNITY_ID

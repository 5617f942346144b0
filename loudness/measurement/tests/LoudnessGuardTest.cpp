/*
 * Checks the rolling level lanes and the loudness guard built on them. The lane tests push levels
 * into a ring and a histogram together and compare sizes, counts and extremes after pushes, trims,
 * length changes and a reset. The guard tests share a fixture that fills one window with known
 * levels, then evaluate configurations against the percentiles of that window's histogram. A state
 * object passed by the caller carries the guard's low, high or idle condition from one evaluation
 * to the next, so the calls within a test depend on their order.
 */
#include "loudness/measurement/LoudnessGuard.h"

#include "RecordsTestHost.h"

#include <gtest/gtest.h>

namespace MARIVANE_UNITY_ID
{

namespace
{
// Its negative stands for silence in a ring and for an empty maximum; the positive value is the
// minimum of an empty window.
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr int momentary = LOUDNESS_TYPE_MOMENTARY;
constexpr int normal = MEASUREMENT_TYPE_NORMAL;

// Configures histograms with the guard's own range and bin width, so the lane tests count levels
// as the guard does. EXPECT is used because gtest's ASSERT macros need a function returning void;
// a failed configure is reported and the histograms are still returned.
LoudnessHistograms guardHistograms (RecordsTestHost& host)
{
    LoudnessHistograms h;
    EXPECT_TRUE (h.configure (host.getNumChannels(),
                              &host,
                              LoudnessHistograms::histogramFlags (momentary, normal),
                              LoudnessGuard::histogramMinimum,
                              LoudnessGuard::histogramMaximum,
                              LoudnessGuard::histogramBinWidth));
    return h;
}
} // namespace

TEST (LoudnessRollingLanes, WindowKeepsTheLastLevelsInRingAndHistogram)
{
    RecordsTestHost host;
    auto histograms = guardHistograms (host);
    LoudnessRollingLanes lanes;
    constexpr int length = 5;
    lanes.configure (2, length);

    // Pushes -30 to -25, six levels into a window of five, so exactly one level, -30, has to leave
    // both the ring and the histogram.
    for (int i = 0; i <= length; ++i) // L + 1 levels
        lanes.pushWithHistogram (histograms, 0, momentary, normal, -30.0f + (float) i, length, false);
    EXPECT_EQ (lanes.getLane (0)->ring.size(), (std::size_t) length);
    EXPECT_EQ (histograms.getTotalCount (0, momentary, normal), length);
    EXPECT_EQ (histograms.getBinCount (0, momentary, normal, histograms.binOf (true, -30.0f)), 0)
        << "the oldest left";
    EXPECT_EQ (lanes.getLane (0)->pushes, length + 1);
    EXPECT_EQ (lanes.getLane (0)->maximum, -25.0f);
    // The lane's own extremes outlive the ring: -30 has already left the window but still counts
    // here, whereas the window minimum has moved on to -29.
    EXPECT_EQ (lanes.getLane (0)->minimum, -30.0f) << "extremes since the last reset";
    EXPECT_EQ (lanes.getMaximumBank().getLane (0).getCurrent(), -25.0f);
    EXPECT_EQ (lanes.getWindowMinimum (0), -29.0f) << "sliding minimum over the last L";

    // A level at the histogram's top enters the ring but not the histogram.
    lanes.pushWithHistogram (histograms, 1, momentary, normal, 40.01f, length, false);
    EXPECT_EQ (lanes.getLane (1)->ring.size(), 1u);
    EXPECT_EQ (histograms.getTotalCount (1, momentary, normal), 0);

    // Without the rolling flag a trim drops levels without touching the histogram.
    histograms.setRolling (false, normal);
    // Trimming to 2 leaves 1 entry, one below the given length, while the histogram still counts
    // 5.
    lanes.trim (histograms, 0, momentary, normal, 2);
    EXPECT_EQ (lanes.getLane (0)->ring.size(), 1u);
    EXPECT_EQ (histograms.getTotalCount (0, momentary, normal), length);

    // Invalid channels do nothing; the shared empty lane answers a bank index outside it.
    lanes.push (5, 1.0f);
    lanes.push (-1, 1.0f);
    EXPECT_EQ (lanes.popOldest (7), -inf);
    EXPECT_EQ (lanes.getMaximumBank().getLane ((std::size_t) -1).getCurrent(), -inf);
    EXPECT_EQ (lanes.getMaximumBank().getLane (99).getNumEntries(), 0u);
}

TEST (LoudnessRollingLanes, LongerLaneStartsWithSilenceAndKeepsItsMaximum)
{
    LoudnessRollingLanes lanes;
    lanes.configure (1, 3);
    for (float level : { -10.0f, -20.0f, -15.0f })
        lanes.push (0, level);
    // Growing from 3 to 5 puts two silent entries at the old end, so -10 moves from index 0 to
    // index 2 and the age order is kept.
    lanes.setLaneLength (0, 5);
    // This reference is read again after the later length change and the reset, so both must keep
    // the lane's ring object in place.
    const auto& ring = lanes.getLane (0)->ring;
    ASSERT_EQ (ring.size(), 5u);
    EXPECT_EQ (ring[0], -inf);
    EXPECT_EQ (ring[1], -inf);
    EXPECT_EQ (ring[2], -10.0f);
    EXPECT_EQ (lanes.getLane (0)->maximum, -10.0f);
    EXPECT_EQ (lanes.getLength(), 5);
    EXPECT_EQ (lanes.getStatistics().getLength(), 5u);

    // Shrinking drops from the old end: of the two silent entries, -10, -20 and -15, the newest
    // two remain.
    lanes.setLaneLength (0, 2);
    ASSERT_EQ (ring.size(), 2u);
    EXPECT_EQ (ring[0], -20.0f);
    EXPECT_EQ (lanes.popOldest (0), -20.0f);

    lanes.pushMaximum (0, 100.0f);
    EXPECT_LT (lanes.getMaximumBank().getLane (0).getCurrent(), 100.0f) << "maximum tracking is off";
    lanes.setTrackMaximum (true);
    lanes.pushMaximum (0, 100.0f);
    EXPECT_EQ (lanes.getMaximumBank().getLane (0).getCurrent(), 100.0f);

    lanes.reset();
    EXPECT_TRUE (ring.empty());
    EXPECT_EQ (lanes.getLane (0)->maximum, -inf);
    EXPECT_EQ (lanes.getMaximumBank().getLane (0).getHeld(), -inf);
    EXPECT_EQ (lanes.getWindowMinimum (0), inf);
}

namespace
{
// A guard whose first window holds the levels -40 .. -1 (one each) of channel 0.
struct GuardFixture
{
    // The lengths are set before the windows are built and synced, and the levels go in last. With
    // i from 0 to 39 the levels run from -40 to -1 and exactly fill the window of 40; channel 1
    // stays empty, which a later test relies on.
    GuardFixture()
    {
        host.params.setInt (PARAM_INT_LOUDNESS_TYPE_V2, momentary, false, nullptr);
        guard.setWindowLengths (40, 20);
        guard.rebuildGuardWindows (pair);
        guard.syncGuardWindows (pair);
        for (int i = 0; i < 40; ++i)
            guard.pushGuardLevel (pair.first, 40, 0, momentary, -40.0f + (float) i);
    }

    // The level given here is what the guard compares with the percentiles; the input it may limit
    // is a separate argument of evaluateGuard.
    LoudnessGuardConfig config (bool low, bool high, float level) const
    {
        LoudnessGuardConfig c;
        c.lowEnabled = low;
        c.highEnabled = high;
        c.count = 1;
        c.lowPercent = 10.0f;
        c.highPercent = 90.0f;
        c.release = 2.0f;
        c.loudnessType = momentary;
        c.guardLevel = -6.0f;
        c.level = level;
        return c;
    }

    // Must stay declared before the guard, which takes its address on construction: members are
    // built in declaration order and destroyed in reverse.
    RecordsTestHost host;
    LoudnessGuard guard { &host };
    LoudnessGuardWindowPair pair;
};
} // namespace

TEST (LoudnessGuard, WindowsFollowTheirLengthsAndTypes)
{
    GuardFixture f;
    EXPECT_EQ (f.pair.first.length, 40);
    EXPECT_EQ (f.pair.second.length, 20);
    EXPECT_EQ (f.pair.first.histograms.getTotalCount (0, momentary, normal), 40);
    f.guard.pushGuardLevel (f.pair.first, 40, 0, momentary, -2.0f);
    EXPECT_EQ (f.pair.first.histograms.getTotalCount (0, momentary, normal), 40) << "the oldest left";

    // Shortening the window trims the ring and the histogram alike.
    f.guard.setWindowLengths (10, 20);
    f.guard.syncGuardWindows (f.pair);
    EXPECT_EQ (f.pair.first.length, 10);
    // The trim leaves one less than the new length, so 9 levels stay counted while the ring
    // reports 10 entries; the two numbers are not interchangeable.
    EXPECT_EQ (f.pair.first.histograms.getTotalCount (0, momentary, normal), 9);
    EXPECT_EQ (f.pair.first.lanes.getLane (0)->ring.size(), 10u);

    // A level of another type reconfigures the window for it.
    f.guard.pushGuardLevel (f.pair.first, 10, 1, LOUDNESS_TYPE_RMS, -12.0f);
    EXPECT_EQ (f.pair.first.loudnessType, LOUDNESS_TYPE_RMS);
    EXPECT_EQ (f.pair.first.histograms.getTotalCount (1, LOUDNESS_TYPE_RMS, normal), 1);
    EXPECT_EQ (f.pair.first.histograms.getTotalCount (0, momentary, normal), 0);

    LoudnessGuard::resetGuardWindow (f.pair.first);
    EXPECT_EQ (f.pair.first.histograms.getTotalCount (1, LOUDNESS_TYPE_RMS, normal), 0);
    EXPECT_TRUE (f.pair.first.lanes.getLane (1)->ring.empty());

    // Reconfiguring keeps the histograms and restores a compatible saved pair.
    LoudnessGuardWindowPair saved;
    // The saved pair gets a single level, so a count of 1 at the end can be told apart from the 40
    // levels the fixture pushed.
    f.guard.rebuildGuardWindows (saved);
    f.guard.pushGuardLevel (saved.first, 10, 0, momentary, -3.0f);
    saved.first.histograms.saveState();
    saved.second.histograms.saveState();
    f.guard.setSavedWindows (&saved);
    f.guard.rebuildGuardWindows (f.pair);
    f.guard.reconfigureGuardWindows (f.pair);
    EXPECT_EQ (f.pair.first.histograms.getTotalCount (0, momentary, normal), 1);
}

TEST (LoudnessGuard, HighGuardHoldsUntilTheLevelFallsBack)
{
    GuardFixture f;
    LoudnessGuardState state;
    // Read from the histogram instead of being written as a number, because binning decides the
    // exact level.
    const float high = f.pair.first.histograms.levelAtFraction (0, momentary, 0.9f);
    ASSERT_TRUE (std::isfinite (high));

    // One above the 90 percent level triggers the guard, and the input of -3 is replaced by the
    // guard level of -6.
    auto result = f.guard.evaluateGuard (f.config (false, true, high + 1.0f), state, 0, -3.0f);
    EXPECT_TRUE (result.highActive);
    EXPECT_EQ (result.output, -6.0f);
    EXPECT_EQ (state.state, LOUDNESS_GUARD_HIGH);
    EXPECT_TRUE (result.rankValid);
    EXPECT_GT (result.rank, 90.0f);

    // Still above the release point: held.
    result = f.guard.evaluateGuard (f.config (false, true, high), state, 0, -3.0f);
    EXPECT_TRUE (result.highActive);
    // At the high percentile level minus 1e-6 or below: released, output follows the input.
    result = f.guard.evaluateGuard (f.config (false, true, high - 1.0e-6f - 1.0e-5f), state, 0, -3.0f);
    EXPECT_FALSE (result.highActive);
    EXPECT_EQ (result.output, -3.0f);
    EXPECT_EQ (state.state, LOUDNESS_GUARD_IDLE);
}

TEST (LoudnessGuard, LowGuardLimitsTheOutputBelowTheGuardLevel)
{
    GuardFixture f;
    LoudnessGuardState state;
    const float low = f.pair.first.histograms.levelAtFraction (0, momentary, 0.1f);
    // The input of -1 is above the limit of -6 - 2 = -8, so the limit decides the output; the
    // state holds the guard level without the release.
    auto result = f.guard.evaluateGuard (f.config (true, true, low - 5.0f), state, 0, -1.0f);
    EXPECT_TRUE (result.lowActive);
    EXPECT_EQ (result.output, -8.0f) << "guard level minus the release";
    EXPECT_EQ (state.state, LOUDNESS_GUARD_LOW);
    EXPECT_EQ (state.held, -6.0f);

    // While low, the output never exceeds the input either.
    result = f.guard.evaluateGuard (f.config (true, true, low - 5.0f), state, 0, -20.0f);
    EXPECT_EQ (result.output, -20.0f);
    // Swapped percentiles are put in order.
    auto swapped = f.config (true, true, low - 5.0f);
    std::swap (swapped.lowPercent, swapped.highPercent);
    result = f.guard.evaluateGuard (swapped, state, 0, -1.0f);
    EXPECT_TRUE (result.lowActive);

    // Above the high side while low: released and the high guard takes over.
    result = f.guard.evaluateGuard (f.config (true, true, 0.0f), state, 0, -1.0f);
    EXPECT_TRUE (result.highActive);
    EXPECT_EQ (state.state, LOUDNESS_GUARD_HIGH);
}

TEST (LoudnessGuard, OffConfigurationsResetTheStateAndPassTheInput)
{
    GuardFixture f;
    struct Case
    {
        const char* label;
        std::function<void (LoudnessGuardConfig&)> change;
        // Last and defaulted, so cases that use channel 0 can leave it out.
        int channel = 0;
    };
    const Case cases[] = {
        { "count not positive", [] (auto& c) { c.count = 0; } },
        { "no side enabled", [] (auto& c) { c.lowEnabled = c.highEnabled = false; } },
        { "auto type", [] (auto& c) { c.loudnessType = LOUDNESS_TYPE_AUTO; } },
        { "level not finite", [] (auto& c) { c.level = -inf; } },
        { "type without histogram", [] (auto& c) { c.loudnessType = LOUDNESS_TYPE_PEAK; } },
        { "channel past the lanes", [] (auto&) {}, 2 },
        { "channel without values", [] (auto&) {}, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Starts active with a nonzero held value, so a reset shows in both fields.
        LoudnessGuardState state { LOUDNESS_GUARD_HIGH, -3.0f };
        // Level 0 would trigger the high guard on channel 0, so there the case's own change is
        // what turns it off. The config is built anew each time because the change modifies it.
        auto config = f.config (true, true, 0.0f);
        c.change (config);
        // The input of -4.5 differs from the guard level of -6, so an output of -4.5 proves it was
        // passed through.
        const auto result = f.guard.evaluateGuard (config, state, c.channel, -4.5f);
        EXPECT_EQ (state.state, LOUDNESS_GUARD_IDLE);
        EXPECT_EQ (state.held, 0.0f);
        EXPECT_EQ (result.output, -4.5f);
        EXPECT_FALSE (result.lowActive || result.highActive);
    }

    // An unknown state is left alone and passes the input.
    LoudnessGuardState odd { 7, 1.0f };
    const auto result = f.guard.evaluateGuard (f.config (true, true, 0.0f), odd, 0, -4.5f);
    EXPECT_EQ (odd.state, 7);
    EXPECT_EQ (result.output, -4.5f);
}
} // namespace MARIVANE_UNITY_ID

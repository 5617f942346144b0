// The records' per-hop paths allocate nothing once configured: timeline appends within the reserved
// storage, histogram additions and removals, guard pushes and evaluations. (The history's feeding and
// the snapshots' live updates are counted in their own tests.)

#include "loudness/measurement/LoudnessGuard.h"
#include "loudness/measurement/LoudnessTimeline.h"

#include "RecordsTestHost.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace MARIVANE_UNITY_ID
{

TEST (LoudnessRecordsAllocation, SteadyHopsAllocateNothing)
{
    LoudnessTimeline timeline;
    timeline.reset (2);
    // The room the engine makes ahead of its audio road (reset reserves less than 2000 hops).
    timeline.reserveBlocks (2000);

    RecordsTestHost host;
    host.params.setInt (PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_SHORT_TERM, false, nullptr);
    LoudnessGuard guard (&host);
    LoudnessGuardWindowPair pair;
    guard.setWindowLengths (41, 20);
    guard.rebuildGuardWindows (pair);
    guard.syncGuardWindows (pair);
    LoudnessGuardConfig config;
    config.lowEnabled = config.highEnabled = true;
    config.count = 1;
    config.lowPercent = 10.0f;
    config.highPercent = 95.0f;
    config.loudnessType = LOUDNESS_TYPE_SHORT_TERM;
    LoudnessGuardState state;

    allocation_counter::ScopedCount counter;
    for (int hop = 0; hop < 2000; ++hop)
    {
        const float level = -30.0f + (float) (hop % 37) * 0.5f;
        for (int c = 0; c < 2; ++c)
        {
            timeline.at (hop, LOUDNESS_TYPE_SHORT_TERM, c)->values[MEASUREMENT_TYPE_SOURCE] = level;
            guard.pushGuardLevel (pair.first, 41, c, LOUDNESS_TYPE_SHORT_TERM, level);
        }
        config.level = level;
        (void) guard.evaluateGuard (config, state, hop % 2, level);
    }
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (timeline.getBlockCount(), 2000);
    EXPECT_EQ (pair.first.histograms.getTotalCount (1, LOUDNESS_TYPE_SHORT_TERM, MEASUREMENT_TYPE_NORMAL),
               41);
}
} // namespace MARIVANE_UNITY_ID

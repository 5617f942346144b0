// Counts heap allocations on the meter's steady-state block path with the shared test counter
// (a replaced global operator new that counts while a scope is open).

#include "loudness/measurement/LoudnessMeter.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace
{
// Runs body with allocation counting on and returns the number of allocations it made.
template <typename Body>
int64_t allocationsDuring (Body&& body)
{
    allocation_counter::ScopedCount counter;
    body();
    return static_cast<int64_t> (counter.allocations());
}
} // namespace

TEST (LoudnessMeterAllocationTest, SteadyBlocksDoNotAllocate)
{
    constexpr int maxBlock = 1024;
    std::vector<float> block (maxBlock);
    std::vector<double> doubles (maxBlock);
    for (size_t i = 0; i < block.size(); ++i)
    {
        block[i] = 0.25f * static_cast<float> (std::sin (0.05 * static_cast<double> (i)));
        doubles[i] = block[i];
    }

    struct Case
    {
        int blockSamples;
        const char* label;
    };
    for (const Case& c : { Case { maxBlock, "full blocks" }, Case { 333, "shorter blocks" } })
    {
        SCOPED_TRACE (c.label);
        LoudnessMeter meter;
        meter.setLraEnabled (true);
        ASSERT_TRUE (
            meter.prepare (2, LOUDNESS_TYPE_COUNT, maxBlock, true, juce::AudioChannelSet::stereo(), 48000.0));
        const auto run = [&] (int blocks) {
            for (int i = 0; i < blocks; ++i)
            {
                meter.process (0, block.data(), c.blockSamples);
                meter.processDouble (1, doubles.data(), c.blockSamples);
                (void) meter.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED, false);
                (void) meter.getExtremum (1, LOUDNESS_TYPE_TRUE_PEAK, LoudnessMeter::EXTREMUM_SHORT_TERM);
            }
        };
        run (100); // warm-up: the first blocks shorter than any before may size the peak lanes
        EXPECT_EQ (allocationsDuring ([&] { run (600); }), 0);
        EXPECT_EQ (allocationsDuring ([&] { meter.updateLRA(); }), 0);
        EXPECT_EQ (allocationsDuring ([&] { meter.reset(); }), 0);
    }
}

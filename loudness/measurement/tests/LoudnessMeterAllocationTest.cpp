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

namespace MARIVANE_UNITY_ID
{

namespace
{
// Runs body with allocation counting on and returns the number of allocations it made.
template <typename Body>
int64_t allocationsDuring (Body&& body)
{
    // The scope stays open until the function returns, so the total is read while counting is
    // still on. Callers compare the result afterwards, which keeps GoogleTest's own allocations
    // out of the count.
    allocation_counter::ScopedCount counter;
    body();
    return static_cast<int64_t> (counter.allocations());
}
} // namespace

// Each case prepares a fresh meter and warms it up uncounted, then counts block processing with
// its readouts, the LRA update and the reset separately, so a failure shows which of the three
// allocated.
TEST (LoudnessMeterAllocationTest, SteadyBlocksDoNotAllocate)
{
    MARIVANE_SKIP_WITHOUT_ALLOCATION_COUNTER();
    constexpr int maxBlock = 1024;
    std::vector<float> block (maxBlock);
    std::vector<double> doubles (maxBlock);
    for (size_t i = 0; i < block.size(); ++i)
    {
        block[i] = 0.25f * static_cast<float> (std::sin (0.05 * static_cast<double> (i)));
        // Widened from the stored float, so both sample types carry identical values.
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
        // Channel 0 takes the float path and channel 1 the double path in each pass. The readouts
        // are inside the loop, so they must not allocate either.
        const auto run = [&] (int blocks) {
            for (int i = 0; i < blocks; ++i)
            {
                meter.process (0, block.data(), c.blockSamples);
                meter.processDouble (1, doubles.data(), c.blockSamples);
                (void) meter.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED, false);
                (void) meter.getExtremum (1, LOUDNESS_TYPE_TRUE_PEAK, LoudnessMeter::EXTREMUM_SHORT_TERM);
            }
        };
        // At 48 kHz this is about 2.1 s of audio for 1024-sample blocks but only about 0.7 s for
        // 333-sample ones.
        run (100); // warm-up
        EXPECT_EQ (allocationsDuring ([&] { run (600); }), 0);
        EXPECT_EQ (allocationsDuring ([&] { meter.updateLRA(); }), 0);
        // Comes last because a reset clears the measurements that updateLRA needs.
        EXPECT_EQ (allocationsDuring ([&] { meter.reset(); }), 0);
    }
}

TEST (LoudnessMeterAllocationTest, WholeBlocksOfAnyLengthDoNotAllocate)
{
    MARIVANE_SKIP_WITHOUT_ALLOCATION_COUNTER();
    // The contract's whole-block process right after prepare: single samples, odd lengths and blocks
    // longer than the prepared maximum (chunked) allocate nothing, for float and double blocks.
    constexpr int maxBlock = 512;
    // 3 * 512 + 17 = 1553 samples: three full chunks and a remainder of 17.
    constexpr int longest = 3 * maxBlock + 17;
    juce::AudioBuffer<float> floats (2, longest);
    juce::AudioBuffer<double> doubles (2, longest);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < longest; ++i)
        {
            // Channel 1 runs 7 samples ahead of channel 0, so the two channels differ.
            const auto x = 0.25 * std::sin (0.03 * static_cast<double> (i + 7 * c));
            floats.setSample (c, i, static_cast<float> (x));
            doubles.setSample (c, i, x);
        }

    LoudnessMeter meter;
    meter.setLraEnabled (true);
    LoudnessMeterSpec spec;
    spec.sampleRate = 48000.0;
    spec.maximumBlockSize = maxBlock;
    spec.numChannels = 2;
    spec.layout = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (meter.prepare (spec));

    // 511, 512 and 513 straddle the prepared maximum. One round is 3174 samples, so 40 rounds feed
    // about 2.6 s at 48 kHz.
    const int lengths[] = { 1, 1, 2, 3, 511, 512, 513, longest, 1, 77 };
    // There is no warm-up here, so anything allocated lazily on the first call would be counted.
    const auto allocations = allocationsDuring ([&] {
        for (int round = 0; round < 40; ++round)
            for (const int n : lengths)
            {
                const float* const* f = floats.getArrayOfReadPointers();
                const double* const* d = doubles.getArrayOfReadPointers();
                // The sample type alternates by round, not by call, so every length goes through
                // both overloads on the same meter.
                if (round % 2 == 0)
                    meter.process (f, 2, n);
                else
                    meter.process (d, 2, n);
                (void) meter.getExtremum (0, LOUDNESS_TYPE_PEAK, LoudnessMeter::EXTREMUM_SHORT_TERM);
            }
    });
    EXPECT_EQ (allocations, 0);
}
} // namespace MARIVANE_UNITY_ID

// Counts heap allocations on the meter's steady-state block path: a replaced global operator new
// counts while a thread-local flag is set. (This replacement is the only one in measurement_tests;
// other tests of this executable may use the flag through the declarations below.)

#include "loudness/measurement/LoudnessMeter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace measurement_test_allocations
{
thread_local bool counting = false;
std::atomic<int64_t> count { 0 };
} // namespace measurement_test_allocations

void* operator new (std::size_t size)
{
    if (measurement_test_allocations::counting)
        ++measurement_test_allocations::count;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return operator new (size);
}

void operator delete (void* p) noexcept
{
    std::free (p);
}

void operator delete[] (void* p) noexcept
{
    std::free (p);
}

void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}

void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}

namespace
{
// Runs body with allocation counting on and returns the number of allocations it made.
template <typename Body>
int64_t allocationsDuring (Body&& body)
{
    measurement_test_allocations::count = 0;
    measurement_test_allocations::counting = true;
    body();
    measurement_test_allocations::counting = false;
    return measurement_test_allocations::count.load();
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

// The sample FIFO with host-position runs, in both precisions.

#include "loudness/contour/LoudnessSampleFifo.h"

#include <gtest/gtest.h>

#include <vector>

namespace MARIVANE_UNITY_ID
{

// Exercises a queue that stores samples per channel together with runs, each a start position and
// a count, so the position of the oldest unread sample stays known. The fixture holds no state:
// each test builds its own queues, calls configure first, then pushes, consumes and inspects the
// channel's fields directly. Both tests run once for float and once for double.
template <typename Sample>
class ContourSampleFifo : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (ContourSampleFifo, SampleTypes);

TYPED_TEST (ContourSampleFifo, RunsMergeAndAdvance)
{
    LoudnessSampleFifo<TypeParam> fifo;
    fifo.configure (2, 512, 0);
    EXPECT_GE (fifo.getChannel (0).samples.capacity(), 512u);
    std::vector<TypeParam> data (200, TypeParam (1));
    // The second push starts at 1100, exactly where 1000 + 100 ends, so it extends the run to 150.
    // On channel 1 the next push starts at 1200, a gap of 100, and needs its own run.
    fifo.push (0, data.data(), 1000, 100, TypeParam (1));
    fifo.push (0, data.data(), 1100, 50, TypeParam (1));
    ASSERT_EQ (fifo.getChannel (0).runs.size(), 1u);
    EXPECT_EQ (fifo.getChannel (0).runs[0].count, 150);
    fifo.push (1, data.data(), 1000, 100, TypeParam (1));
    fifo.push (1, data.data(), 1200, 50, TypeParam (1));
    EXPECT_EQ (fifo.getChannel (1).runs.size(), 2u);

    // Unknown positions merge with each other, never with a known run.
    LoudnessSampleFifo<TypeParam> unknown;
    unknown.configure (1, 0, 0);
    EXPECT_EQ (unknown.getChannel (0).samples.capacity(), 0u);
    unknown.push (0, nullptr, -1, 10, TypeParam (1));
    unknown.push (0, nullptr, -1, 20, TypeParam (1));
    EXPECT_EQ (unknown.getChannel (0).runs.size(), 1u);
    unknown.push (0, nullptr, 5, 20, TypeParam (1));
    EXPECT_EQ (unknown.getChannel (0).runs.size(), 2u);

    // Consuming advances the oldest run.
    fifo.consume (0, 30);
    EXPECT_EQ (fifo.oldestPosition (0), 1030);
    EXPECT_EQ (fifo.getChannel (0).runs[fifo.getChannel (0).runIndex].count, 120);
    // 30 unknown samples lie ahead of 20 known ones, so after taking 25 the front still has no
    // position and 5 + 20 remain.
    unknown.consume (0, 25);
    EXPECT_EQ (unknown.oldestPosition (0), -1);
    EXPECT_EQ (unknown.available (0), 25);

    // Consuming more than is there empties the channel.
    fifo.consume (0, 1000);
    EXPECT_EQ (fifo.available (0), 0);
    EXPECT_EQ (fifo.getChannel (0).readIndex, 0u);
    EXPECT_EQ (fifo.getChannel (0).runIndex, 0u);
    EXPECT_TRUE (fifo.getChannel (0).runs.empty());
    EXPECT_EQ (fifo.oldestPosition (0), -1);
}

TYPED_TEST (ContourSampleFifo, CompactionGainAndReads)
{
    LoudnessSampleFifo<TypeParam> fifo;
    fifo.configure (1, 0, 200);
    std::vector<TypeParam> ten (10);
    for (int i = 0; i < 10; ++i)
        fifo.push (0, ten.data(), -1, 10, TypeParam (1));
    EXPECT_EQ (fifo.getChannel (0).pushedCount, TypeParam (100));
    fifo.consume (0, 40);
    EXPECT_EQ (fifo.getChannel (0).readIndex, 40u);
    EXPECT_EQ (fifo.getChannel (0).samples.size(), 100u);
    // With 50 of 100 samples read, the unread half moves to the front; 40 of 100 left the storage
    // alone.
    fifo.consume (0, 10);
    EXPECT_EQ (fifo.getChannel (0).readIndex, 0u);
    EXPECT_EQ (fifo.getChannel (0).samples.size(), 50u);

    std::vector<TypeParam> source { 2, 4, 6 };
    LoudnessSampleFifo<TypeParam> gained;
    gained.configure (1, 3, 0);
    gained.push (0, source.data(), 0, 3, TypeParam (0.5));
    EXPECT_EQ (gained.readPointer (0, 3)[2], TypeParam (3));
    EXPECT_EQ (gained.readPointer (0, 4), nullptr);
    gained.push (0, nullptr, 3, 2, TypeParam (0.5));
    EXPECT_EQ (gained.readPointer (0, 5)[4], TypeParam (0));
    // Reserved samples count as available before they are filled. The 9 is the last of 7 samples;
    // popHop drops 3, which leaves it at index 3 of 4.
    auto* write = gained.reserveWrite (0, 2);
    write[1] = TypeParam (9);
    EXPECT_EQ (gained.available (0), 7);
    gained.popHop (0);
    EXPECT_EQ (gained.available (0), 4);
    EXPECT_EQ (gained.readPointer (0, 4)[3], TypeParam (9));
}
} // namespace MARIVANE_UNITY_ID

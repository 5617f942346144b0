/*
 * Tests LoudnessTimeline, a flat array in which a block takes (channels + 1) *
 * numLoudnessAlgorithms entries: the per-channel ones grouped by algorithm, then one linked entry
 * per algorithm. Entries are reached in two ways: at and atIndex grow the timeline when needed,
 * while atWithinRoom hands out storage prepared by reset or reserveBlocks and refuses to go past
 * it. Entries not yet written read as negative infinity, which many checks use to tell fresh
 * storage from leftovers. Refused calls report null, -1 or false, and the tests then check that
 * the content stayed as it was. The last tests count allocations and page faults and move blocks
 * between timelines.
 */
#include "loudness/measurement/LoudnessTimeline.h"

#include "framework/core/params/PluginParamTexts.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/PageFaultCounter.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>
#include <limits>

namespace MARIVANE_UNITY_ID
{

namespace
{
// Used negated, as the value of silence.
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr int maxInt = std::numeric_limits<int>::max();

juce::StringArray readLines (const juce::File& file)
{
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    // Drops empty lines so that a line end after the last row does not count as a row. With false,
    // lines made of spaces stay and would show up in the count.
    lines.removeEmptyStrings (false);
    return lines;
}

/** Page faults taken while appending `numBlocks` blocks to the timeline (within its room, or through
    the growing accessor). */
long faultsAppending (LoudnessTimeline& timeline, int numBlocks, bool withinRoom)
{
    // Counting covers the whole loop, including the writes, since a page is faulted in when it is
    // first touched. With withinRoom set, numBlocks must fit in the remaining room, because the
    // returned pointer is used without a null test.
    const page_fault_counter::ScopedCount count;
    // Read once before the loop, because the block count rises with each append.
    const int first = timeline.getBlockCount();
    for (int block = first; block < first + numBlocks; ++block)
    {
        // atWithinRoom takes an entry index, so the block is multiplied by the stride, in 64 bits
        // to keep the product from overflowing. Both branches reach the first entry of the block.
        auto* entry = withinRoom ? timeline.atWithinRoom ((std::int64_t) block * timeline.getStride())
                                 : timeline.at (block, 0);
        entry->values[0] = (float) block;
    }
    return count.faults();
}

// Copies the entries, since getMeasurements gives a view of the timeline's own storage and could
// not serve as a picture of the earlier state.
std::vector<LoudnessTimeline::Measurement> entriesOf (const LoudnessTimeline& timeline)
{
    const auto entries = timeline.getMeasurements();
    return { entries.begin(), entries.end() };
}
} // namespace

TEST (LoudnessTimeline, InitializeRefusesImpossibleSizes)
{
    struct Case
    {
        int channels, blocks;
        bool ok;
        const char* label;
    };
    // The limit is on entries, not channels: (357913941 + 1) * 6 = 2147483652 passes 2^31, while
    // one channel fewer gives 2147483646 and still fits an int. With 4 channels the stride is 30,
    // which fits, but maxInt blocks of it do not. Blocks without channels are refused although
    // zero channels with zero blocks are accepted.
    const Case cases[] = {
        { -1, 0, false, "negative channels" },
        { 0, 3, false, "blocks without channels" },
        { 2, -1, false, "negative blocks" },
        { maxInt, 1, false, "stride would pass 2^31" },
        { 357913941, 0, false, "one channel more" },
        { 4, maxInt, false, "entry count would pass 2^31" },
        { 0, 0, true, "empty" },
        { 3, 5, true, "a plain size" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        LoudnessTimeline timeline;
        EXPECT_EQ (timeline.initialize (c.channels, c.blocks), c.ok);
        if (c.ok)
        {
            EXPECT_EQ (timeline.getBlockCount(), c.blocks);
            // The extra 1 is the linked entry of each algorithm: 3 channels give (3 + 1) * 6 = 24
            // entries a block, so 5 blocks hold 120.
            EXPECT_EQ (timeline.getStride(), (c.channels + 1) * numLoudnessAlgorithms);
            EXPECT_EQ (timeline.getMeasurementCount(), (std::size_t) (c.blocks * timeline.getStride()));
        }
    }

    LoudnessTimeline empty;
    ASSERT_TRUE (empty.initialize (0, 0));
    // With no channels the six linked entries remain, which is why the linked type below still
    // counts one channel.
    EXPECT_EQ (empty.getStride(), 6);
    EXPECT_EQ (empty.getChannelCount (LOUDNESS_TYPE_MOMENTARY), 0);
    EXPECT_EQ (empty.getChannelCount (LOUDNESS_TYPE_MOMENTARY_LINKED), 1);
}

TEST (LoudnessTimeline, ResetReservesAndEveryEntryReadsBackThroughTheGrowingAccessor)
{
    LoudnessTimeline timeline;
    timeline.reset (4);
    // Reserved room is not recorded data: reset leaves storage ready but the block count at zero.
    EXPECT_EQ (timeline.getBlockCount(), 0);
    EXPECT_GE (timeline.getRoomEntries(), (std::size_t) LoudnessTimeline::reservedEntries);

    constexpr int numBlocks = 3;
    // The value spells out the position: block 2, type 3, channel 1, measurement 0 gives 2310.
    auto valueOf = [] (int block, int type, int channel, int m) {
        return (float) (block * 1000 + type * 100 + channel * 10 + m);
    };
    // Writing finishes before the first read, so an entry shared by two positions would show the
    // later value at the earlier one.
    for (int block = 0; block < numBlocks; ++block)
        for (int type = 0; type < numLoudnessTypes; ++type)
            for (int channel = 0; channel < timeline.getChannelCount (type); ++channel)
            {
                auto* entry = timeline.at (block, type, channel);
                ASSERT_NE (entry, nullptr);
                for (int m = 0; m < numMeasurementTypes; ++m)
                    entry->values[(std::size_t) m] = valueOf (block, type, channel, m);
            }

    // Every type has entries of its own (a linked type and its per-channel form differ), so nothing a
    // later write touched overlaps an earlier one.
    for (int block = 0; block < numBlocks; ++block)
        for (int type = 0; type < numLoudnessTypes; ++type)
            for (int channel = 0; channel < timeline.getChannelCount (type); ++channel)
                for (int m = 0; m < numMeasurementTypes; ++m)
                    EXPECT_EQ (timeline.at (block, type, channel)->getMeasurement (m),
                               valueOf (block, type, channel, m))
                        << block << " " << type << " " << channel << " " << m;
    // The reads above went through the growing accessor too, and must not have added blocks.
    EXPECT_EQ (timeline.getBlockCount(), numBlocks);
}

TEST (LoudnessTimeline, GrowingAccessGrowsExactlyAndNewEntriesAreSilent)
{
    LoudnessTimeline timeline;
    timeline.reset (2);
    // Asking for block 4 of an empty timeline takes blocks 0 to 4, hence 5. Nothing is written
    // through the pointer, so the loop below sees the entries as growth made them.
    ASSERT_NE (timeline.at (4, LOUDNESS_TYPE_RMS, 1), nullptr);
    EXPECT_EQ (timeline.getBlockCount(), 5);
    EXPECT_EQ (timeline.getMeasurementCount(), (std::size_t) (5 * timeline.getStride()));
    for (const auto& entry : timeline.getMeasurements())
        for (float v : entry.values)
            EXPECT_EQ (v, -inf);

    // Index 6 * stride is the first entry of block 6, so 7 blocks are needed.
    ASSERT_NE (timeline.atIndex (6 * timeline.getStride()), nullptr);
    EXPECT_EQ (timeline.getBlockCount(), 7);
}

TEST (LoudnessTimeline, OutOfRangeAccessIsAnErrorTheCallerSees)
{
    LoudnessTimeline timeline;
    timeline.reset (2);
    // Gives the timeline one real block, so that the channel cases fail because of the channel and
    // not because the block is absent.
    ASSERT_NE (timeline.at (0, LOUDNESS_TYPE_MOMENTARY, 0), nullptr);

    struct Case
    {
        int block, type, channel;
        const char* label;
    };
    const Case cases[] = {
        { 0, LOUDNESS_TYPE_MOMENTARY, 2, "channel past the last" },
        { 0, LOUDNESS_TYPE_MOMENTARY, -1, "negative channel" },
        { -1, LOUDNESS_TYPE_MOMENTARY, 0, "negative block" },
        { maxInt, LOUDNESS_TYPE_MOMENTARY, 0, "block past 2^31 entries" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Taken before the calls, so the comparison after them catches both a stray write and a
        // grown timeline.
        const auto before = entriesOf (timeline);
        EXPECT_EQ (timeline.at (c.block, c.type, c.channel), nullptr);
        EXPECT_EQ (timeline.getMeasurement (c.block, c.type, c.channel), nullptr);
        EXPECT_EQ (timeline.indexOf (c.block, c.type, c.channel), -1);
        EXPECT_EQ (entriesOf (timeline), before) << "nothing was written or grown";
    }

    // A linked type ignores the channel.
    EXPECT_NE (timeline.at (0, LOUDNESS_TYPE_MOMENTARY_LINKED, 7), nullptr);
    // The bounds-tested read one past the last entry is refused without growing.
    EXPECT_EQ (timeline.getMeasurement (1, LOUDNESS_TYPE_MOMENTARY, 0), nullptr);
    // Neither the linked access with channel 7 nor the refused read of block 1 may have added a
    // block.
    EXPECT_EQ (timeline.getBlockCount(), 1);
    EXPECT_EQ (timeline.atIndex (-1), nullptr);
}

TEST (LoudnessTimeline, LayoutPutsChannelsByAlgorithmThenTheLinkedEntries)
{
    LoudnessTimeline timeline;
    ASSERT_TRUE (timeline.initialize (3, 2));
    const int stride = timeline.getStride();
    // With 3 channels the stride is 24. RMS is algorithm 2, so channel 2 of block 1 lies at 24 + 2
    // * 3 + 2 = 32.
    EXPECT_EQ (timeline.indexOf (1, LOUDNESS_TYPE_RMS, 2), stride + 2 * 3 + 2);
    EXPECT_EQ (timeline.indexOf (1, LOUDNESS_TYPE_INTEGRATED, 0), stride + 5 * 3);
    // The linked entries follow the 3 * 6 = 18 per-channel ones. Algorithm 4 gives 24 + 18 + 4 =
    // 46, and the channel 99 has no effect.
    EXPECT_EQ (timeline.indexOf (1, LOUDNESS_TYPE_PEAK_LINKED, 99), stride + 3 * 6 + 4);
    EXPECT_EQ (timeline.indexOf (0, LOUDNESS_TYPE_AUTO, 1), 1) << "auto counts as momentary, per channel";
}

TEST (LoudnessTimeline, TolerantComparison)
{
    // Builds a one-channel timeline whose blocks carry `value` in the first measurement of the
    // given type. The other entries stay silent, so a comparison depends on this value and the
    // block count.
    auto single = [] (int type, float value, int blocks = 1) {
        LoudnessTimeline t;
        t.reset (1);
        for (int b = 0; b < blocks; ++b)
            t.at (b, type, 0)->values[0] = value;
        return t;
    };
    struct Case
    {
        int type;
        float a, b;
        bool normalise, equal;
        const char* label;
    };
    // Normalising turns low levels into silence before comparing, with a floor that depends on the
    // type: -75 is silence for a peak type, whose floor is -70, but a real level for momentary,
    // whose floor is -160. NaN needs this step to compare equal to silence. Without normalising, a
    // difference of 0.0005 passes and 0.002 does not.
    const Case cases[] = {
        { LOUDNESS_TYPE_PEAK, -75.0f, -inf, true, true, "peak below -70 counts as silence" },
        { LOUDNESS_TYPE_TRUE_PEAK_LINKED, -75.0f, -inf, true, true, "linked true peak too" },
        { LOUDNESS_TYPE_MOMENTARY, -75.0f, -inf, true, false, "momentary keeps -75" },
        { LOUDNESS_TYPE_MOMENTARY, -165.0f, -inf, true, true, "momentary below -160" },
        { LOUDNESS_TYPE_MOMENTARY, -20.0f, -20.0005f, false, true, "within the default tolerance" },
        { LOUDNESS_TYPE_MOMENTARY, -20.0f, -20.002f, false, false, "outside the default tolerance" },
        { LOUDNESS_TYPE_MOMENTARY, std::nanf (""), std::nanf (""), false, false, "NaN never equal" },
        { LOUDNESS_TYPE_MOMENTARY, std::nanf (""), -inf, true, true, "NaN normalised is silence" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (single (c.type, c.a)
                       .equal (single (c.type, c.b), c.type, LoudnessTimeline::LOUDNESS_INC, c.normalise),
                   c.equal);
    }

    EXPECT_FALSE (single (0, -20.0f, 2).equal (single (0, -20.0f, 3), 0)) << "block counts differ";
    EXPECT_TRUE (single (0, -20.0f, 2).equal (single (0, -20.0f, 2), LOUDNESS_TYPE_AUTO));

    // Same block count, fewer channels: the missing channel makes them unequal, never a neighbour's entry.
    LoudnessTimeline two, one;
    two.reset (2);
    one.reset (1);
    // Both timelines get one silent block, so the number of channels is all that can make them
    // unequal.
    two.at (0, 0, 0);
    one.at (0, 0, 0);
    EXPECT_FALSE (two.equal (one, LOUDNESS_TYPE_MOMENTARY));
    // A linked type has one entry per block whatever the channel count, so the missing channel
    // does not matter here.
    EXPECT_TRUE (two.equal (one, LOUDNESS_TYPE_MOMENTARY_LINKED));
}

TEST (LoudnessTimeline, CompareBlocksOrdersBySourceThenIndex)
{
    LoudnessTimeline timeline;
    timeline.reset (1);
    const float values[] = { -10.0f, -30.0f, -10.0f };
    for (int b = 0; b < 3; ++b)
        timeline.at (b, LOUDNESS_TYPE_SHORT_TERM, 0)->values[MEASUREMENT_TYPE_SOURCE] = values[b];
    // The arguments are type, channel and the two blocks, and true means the first sorts before
    // the second. Block 1 at -30 comes before block 0 at -10.
    EXPECT_TRUE (timeline.compareBlocks (LOUDNESS_TYPE_SHORT_TERM, 0, 1, 0));
    EXPECT_FALSE (timeline.compareBlocks (LOUDNESS_TYPE_SHORT_TERM, 0, 0, 1));
    EXPECT_TRUE (timeline.compareBlocks (LOUDNESS_TYPE_SHORT_TERM, 0, 0, 2)) << "tie: smaller block first";
    // Together with the line above this gives equal levels one fixed order, so a sort by this
    // comparison has a single result.
    EXPECT_FALSE (timeline.compareBlocks (LOUDNESS_TYPE_SHORT_TERM, 0, 2, 0));
}

TEST (LoudnessTimeline, ClearCropEraseAndClearMeasurement)
{
    LoudnessTimeline timeline;
    timeline.reset (2);
    // The first value is the block number, so after erasing and cropping it tells which of the
    // original blocks sits at a position.
    for (int b = 0; b < 5; ++b)
        for (int c = 0; c < 2; ++c)
            timeline.at (b, LOUDNESS_TYPE_RMS, c)->values = { (float) b, (float) c, 1.0f, 2.0f };

    // Target is the third value of an entry. It becomes negative infinity, while the value after
    // it keeps its 2.0.
    timeline.clearMeasurement (LOUDNESS_TYPE_RMS, MEASUREMENT_TYPE_TARGET);
    EXPECT_EQ (timeline.getMeasurement (3, LOUDNESS_TYPE_RMS, 1)->values[2], -inf);
    EXPECT_EQ (timeline.getMeasurement (3, LOUDNESS_TYPE_RMS, 1)->values[3], 2.0f);

    // The arguments are the first block and a count: 4 + 2 = 6 goes past the 5 blocks. A refused
    // call must not shorten the timeline to what would fit.
    EXPECT_FALSE (timeline.crop (4, 2)) << "past the end";
    EXPECT_FALSE (timeline.crop (-1, 1));
    EXPECT_FALSE (timeline.eraseBlocks (0, -1));
    EXPECT_EQ (timeline.getBlockCount(), 5);

    ASSERT_TRUE (timeline.eraseBlocks (1, 2)); // blocks 0, 3, 4 remain
    EXPECT_EQ (timeline.getBlockCount(), 3);
    // Old block 3 has moved up to position 1 after blocks 1 and 2 were removed.
    EXPECT_EQ (timeline.getMeasurement (1, LOUDNESS_TYPE_RMS, 0)->values[0], 3.0f);

    // Positions count from the timeline as the erase left it, so position 1 is old block 3.
    ASSERT_TRUE (timeline.crop (1, 2)); // blocks 3, 4
    EXPECT_EQ (timeline.getBlockCount(), 2);
    EXPECT_EQ (timeline.getMeasurement (0, LOUDNESS_TYPE_RMS, 1)->values[0], 3.0f);
    EXPECT_EQ (timeline.getMeasurementCount(), (std::size_t) (2 * timeline.getStride()));

    LoudnessTimeline other;
    other.swap (timeline);
    EXPECT_EQ (other.getBlockCount(), 2);
    EXPECT_EQ (timeline.getBlockCount(), 0);
    other.clear();
    EXPECT_EQ (other.getBlockCount(), 0);
    // clear gives the storage back, whereas reset keeps room for recording.
    EXPECT_EQ (other.getCapacityEntries(), 0u);
}

TEST (LoudnessTimeline, CsvDumpWritesEveryChannelInTurn)
{
    const auto dir = juce::File::createTempFile ("timeline");
    ASSERT_TRUE (dir.createDirectory());
    const auto file = dir.getChildFile ("dump.csv");

    LoudnessTimeline timeline;
    timeline.reset (2);
    // The 99 sits in the second value, which the dump leaves out, so it must not turn up in a row.
    // The channel number in the fourth value shows which channel a row came from.
    for (int b = 0; b < 3; ++b)
        for (int c = 0; c < 2; ++c)
            timeline.at (b, LOUDNESS_TYPE_MOMENTARY, c)->values = {
                -20.5f - (float) b, 99.0f, -inf, (float) c
            };

    ASSERT_TRUE (timeline.writeCsv (file, LOUDNESS_TYPE_MOMENTARY));
    const auto lines = readLines (file);
    ASSERT_EQ (lines.size(), 6);
    // The columns begin with the block number, then the first, third and fourth values of the
    // entry. Rows run through the blocks of one channel before the next: 3 blocks of 2 channels
    // make 6 rows, and row 3 is block 0 of channel 1.
    EXPECT_EQ (lines[0], "0,-20.500000,-inf,0.000000,0.000000,0.000000");
    EXPECT_EQ (lines[2], "2,-22.500000,-inf,0.000000,0.000000,0.000000");
    EXPECT_EQ (lines[3], "0,-20.500000,-inf,1.000000,0.000000,0.000000");
    EXPECT_EQ (lines[5], "2,-22.500000,-inf,1.000000,0.000000,0.000000");

    // A linked type is one pass; writing replaces the earlier file.
    ASSERT_TRUE (timeline.writeCsv (file, LOUDNESS_TYPE_MOMENTARY_LINKED));
    EXPECT_EQ (readLines (file).size(), 3);

    // A target that cannot be written reports it and leaves nothing behind.
    EXPECT_FALSE (timeline.writeCsv (dir.getChildFile ("missing").getChildFile ("x.csv"), 0));
    // Just the earlier dump.csv remains in the folder.
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles), 1);

    // A folder of the target's name, even an empty one, is never replaced by the dump.
    const auto folder = dir.getChildFile ("folder.csv");
    ASSERT_TRUE (folder.createDirectory());
    EXPECT_FALSE (timeline.writeCsv (folder, LOUDNESS_TYPE_MOMENTARY));
    EXPECT_TRUE (folder.isDirectory());
    // Nothing but the dump itself is left in the folder (no hidden replacement file either).
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles), 1);
    dir.deleteRecursively();
}

TEST (LoudnessTimeline, BlocksWithinTheRoomAreTakenWithoutResizingAllocatingOrPageFaults)
{
    // What the audio road records through: the room reset and reserveBlocks make is filled with
    // negative infinity (so resident); taking blocks there only advances the block count.
    MARIVANE_SKIP_WITHOUT_PAGE_FAULT_COUNT();
    // Freed memory the heap still keeps resident (earlier tests leave some) goes back to the system
    // first, so the control's storage is untouched wherever malloc takes it from.
    (void) malloc_trim (0);
    LoudnessTimeline timeline;
    timeline.reset (2);
    const int stride = timeline.getStride();
    // Rounds down to whole blocks, since the room is counted in entries.
    const int roomBlocks = (int) (timeline.getRoomEntries() / (std::size_t) stride);
    ASSERT_GE (timeline.getRoomEntries(), (std::size_t) LoudnessTimeline::reservedEntries);
    // Kept for comparison after the appends: a resize that moved the storage would change it.
    const auto* storage = timeline.getStorage();
    // A few blocks first: the code and the stack this takes are resident then (a loaded machine may
    // have dropped them), so what is counted after is the storage's own faults.
    constexpr int warmBlocks = 4;
    (void) faultsAppending (timeline, warmBlocks, true);
    // Declared outside the scope so that the checks, which may allocate themselves, run after the
    // counting has ended.
    long faults = 0;
    std::size_t allocations = 0;
    {
        allocation_counter::ScopedCount count;
        // Takes exactly the blocks left after the warm-up, so the room is full to its last whole
        // block.
        faults = faultsAppending (timeline, roomBlocks - warmBlocks, true);
        allocations = count.allocations();
    }
    EXPECT_EQ (faults, 0);
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (timeline.getBlockCount(), roomBlocks);
    EXPECT_EQ (timeline.getStorage(), storage) << "never resized";
    // faultsAppending writes just the first entry of a block, so this linked entry still shows
    // what filled the room.
    EXPECT_EQ (timeline.getMeasurement (roomBlocks - 1, LOUDNESS_TYPE_MOMENTARY_LINKED, 0)->values[0], -inf)
        << "the room reads as silence";

    // Past the room: refused, nothing changes. A jump within the room takes every block before it.
    EXPECT_EQ (timeline.atWithinRoom ((std::int64_t) roomBlocks * stride), nullptr);
    EXPECT_EQ (timeline.getBlockCount(), roomBlocks);
    LoudnessTimeline jumped;
    jumped.reset (2);
    // Adding 5 keeps the index inside block roomBlocks - 3, which makes roomBlocks - 2 blocks
    // counted from zero.
    ASSERT_NE (jumped.atWithinRoom ((std::int64_t) (roomBlocks - 3) * stride + 5), nullptr);
    EXPECT_EQ (jumped.getBlockCount(), roomBlocks - 2);
    EXPECT_EQ (jumped.getMeasurement (10, LOUDNESS_TYPE_RMS, 1)->values[3], -inf);
    EXPECT_EQ (jumped.atWithinRoom (-1), nullptr);

    // The control: appending through the growing accessor to storage nobody filled faults.
    LoudnessTimeline untouched;
    // Sets the channel count without calling reset or reserveBlocks, so growth has to touch fresh
    // storage. Without faults here, the zero counted above would prove nothing about the room.
    ASSERT_TRUE (untouched.initialize (2, 0));
    EXPECT_GT (faultsAppending (untouched, roomBlocks, false), 8);

    // Reset with the same channels makes the blocks room again: negative infinity, no allocation.
    {
        allocation_counter::ScopedCount count;
        timeline.reset (2);
        EXPECT_EQ (count.allocations(), 0u);
    }
    EXPECT_EQ (timeline.getBlockCount(), 0);
    // Takes blocks 0 to 7, whose first values held their block numbers before the reset. Reading
    // negative infinity shows they were overwritten, not merely dropped from the count.
    ASSERT_NE (timeline.atWithinRoom ((std::int64_t) 7 * stride), nullptr);
    for (const auto& entry : timeline.getMeasurements())
        EXPECT_EQ (entry.values[0], -inf);
}

TEST (LoudnessTimeline, RoomGrownAsideTakesTheRecordedBlocks)
{
    // The engine's growth: a larger timeline built aside (reserveBlocks fills its room) takes the
    // recorded blocks and keeps room past them; a timeline of another shape, or too small, refuses.
    LoudnessTimeline recorded;
    recorded.reset (2);
    for (int block = 0; block < 30; ++block)
        recorded.at (block, LOUDNESS_TYPE_SHORT_TERM, 1)->values[0] = (float) block;

    LoudnessTimeline grown, small, other;
    ASSERT_TRUE (grown.initialize (2, 0));
    // With 2 channels the stride is 18, so 5000 blocks need at least 90000 entries.
    grown.reserveBlocks (5000);
    EXPECT_GE (grown.getRoomEntries(), (std::size_t) (5000 * grown.getStride()));
    EXPECT_EQ (grown.getRoomEntries(), grown.getCapacityEntries()) << "all of the storage is room";
    // `small` has the right shape but no reserved room, and `other` has the room but 3 channels,
    // so the two refusals below have separate causes.
    ASSERT_TRUE (small.initialize (2, 0));
    ASSERT_TRUE (other.initialize (3, 0));
    other.reserveBlocks (5000);
    {
        // The refused calls are counted along with the successful one: neither outcome may
        // allocate.
        allocation_counter::ScopedCount count;
        EXPECT_FALSE (small.takeBlocksIntoRoom (recorded));
        EXPECT_FALSE (other.takeBlocksIntoRoom (recorded));
        EXPECT_TRUE (grown.takeBlocksIntoRoom (recorded));
        if (allocation_counter::isAvailable())
        {
            EXPECT_EQ (count.allocations(), 0u);
        }
    }
    EXPECT_EQ (grown.getBlockCount(), 30);
    EXPECT_TRUE (grown.sameEntries (recorded));
    EXPECT_EQ (grown.getMeasurement (29, LOUDNESS_TYPE_SHORT_TERM, 1)->values[0], 29.0f);
    // Block 4999 is the last of the 5000 reserved, so the room past the 30 taken blocks must still
    // be usable up to there.
    ASSERT_NE (grown.atWithinRoom ((std::int64_t) 4999 * grown.getStride()), nullptr);
    EXPECT_EQ (grown.getMeasurement (4000, LOUDNESS_TYPE_SHORT_TERM, 1)->values[0], -inf);

    // Taking fewer blocks than it holds makes the rest room again: negative infinity.
    grown.getMeasurement (4000, LOUDNESS_TYPE_SHORT_TERM, 1)->values[0] = 1.0f;
    // Goes from 5000 blocks back to 30, which leaves the 1.0 just written to block 4000 outside
    // the recorded part.
    EXPECT_TRUE (grown.takeBlocksIntoRoom (recorded));
    EXPECT_EQ (grown.getBlockCount(), 30);
    // Takes 4501 blocks so that block 4000 can be read again. The old 1.0 would reappear there if
    // the freed blocks had not been refilled.
    ASSERT_NE (grown.atWithinRoom ((std::int64_t) 4500 * grown.getStride()), nullptr);
    EXPECT_EQ (grown.getMeasurement (4000, LOUDNESS_TYPE_SHORT_TERM, 1)->values[0], -inf);
}

TEST (LoudnessTimeline, AssignWithinStorageCopiesExactlyOrRefusesWithoutAllocating)
{
    // What a copy taken under the audio road's lock relies on: storage prepared aside, no allocation.
    LoudnessTimeline source;
    source.reset (3);
    // Spreads the values over the channels, block 7 going to channel 1, so a copy made with the
    // wrong stride would misplace them.
    for (int block = 0; block < 40; ++block)
        source.at (block, LOUDNESS_TYPE_SHORT_TERM, block % 3)->values[1] = (float) block;

    // What counts is the number of entries, not blocks or channels: the source needs 40 * 24 =
    // 960. `roomy` reserves at least 100 * 12 = 1200 with its single channel, while `small` asks
    // for 10 * 18 = 180.
    LoudnessTimeline small, roomy;
    ASSERT_TRUE (small.initialize (2, 0));
    small.reserveBlocks (10);
    ASSERT_TRUE (roomy.initialize (1, 0));
    roomy.reserveBlocks (100); // a stride of its own: the copy takes the source's
    {
        allocation_counter::ScopedCount count;
        EXPECT_FALSE (small.assignWithinStorage (source));
        EXPECT_TRUE (roomy.assignWithinStorage (source));
        if (allocation_counter::isAvailable())
        {
            EXPECT_EQ (count.allocations(), 0u);
        }
    }
    EXPECT_EQ (small.getNumChannels(), 2) << "a refused copy changes nothing";
    EXPECT_EQ (small.getBlockCount(), 0);
    // The accepted copy takes over the source's shape, so `roomy` changes from 1 channel to 3 and
    // its entries are addressed with the new stride.
    EXPECT_EQ (roomy.getNumChannels(), 3);
    EXPECT_EQ (roomy.getStride(), source.getStride());
    EXPECT_EQ (roomy.getBlockCount(), 40);
    EXPECT_EQ (roomy.getMeasurements().size(), source.getMeasurements().size());
    for (int block = 0; block < 40; ++block)
        EXPECT_EQ (roomy.getMeasurement (block, LOUDNESS_TYPE_SHORT_TERM, block % 3)->values[1],
                   (float) block);
}
} // namespace MARIVANE_UNITY_ID

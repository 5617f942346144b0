#include "loudness/measurement/LoudnessTimeline.h"

#include "framework/core/dsp/PluginAlignedMemory.h"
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
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr int maxInt = std::numeric_limits<int>::max();

juce::StringArray readLines (const juce::File& file)
{
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    lines.removeEmptyStrings (false);
    return lines;
}

/** Page faults taken while appending `numBlocks` blocks to the timeline. */
long faultsAppending (LoudnessTimeline& timeline, int numBlocks)
{
    const page_fault_counter::ScopedCount count;
    const int first = timeline.getBlockCount();
    for (int block = first; block < first + numBlocks; ++block)
        timeline.at (block, 0)->values[0] = (float) block;
    return count.faults();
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
            EXPECT_EQ (timeline.getStride(), (c.channels + 1) * numLoudnessAlgorithms);
            EXPECT_EQ (timeline.getMeasurementCount(), (std::size_t) (c.blocks * timeline.getStride()));
        }
    }

    LoudnessTimeline empty;
    ASSERT_TRUE (empty.initialize (0, 0));
    EXPECT_EQ (empty.getStride(), 6);
    EXPECT_EQ (empty.getChannelCount (LOUDNESS_TYPE_MOMENTARY), 0);
    EXPECT_EQ (empty.getChannelCount (LOUDNESS_TYPE_MOMENTARY_LINKED), 1);
}

TEST (LoudnessTimeline, ResetReservesAndEveryEntryReadsBackThroughTheGrowingAccessor)
{
    LoudnessTimeline timeline;
    timeline.reset (4);
    EXPECT_EQ (timeline.getBlockCount(), 0);
    EXPECT_GE (timeline.getMeasurements().capacity(), (std::size_t) LoudnessTimeline::reservedEntries);

    constexpr int numBlocks = 3;
    auto valueOf = [] (int block, int type, int channel, int m) {
        return (float) (block * 1000 + type * 100 + channel * 10 + m);
    };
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
    EXPECT_EQ (timeline.getBlockCount(), numBlocks);
}

TEST (LoudnessTimeline, GrowingAccessGrowsExactlyAndNewEntriesAreSilent)
{
    LoudnessTimeline timeline;
    timeline.reset (2);
    ASSERT_NE (timeline.at (4, LOUDNESS_TYPE_RMS, 1), nullptr);
    EXPECT_EQ (timeline.getBlockCount(), 5);
    EXPECT_EQ (timeline.getMeasurementCount(), (std::size_t) (5 * timeline.getStride()));
    for (const auto& entry : timeline.getMeasurements())
        for (float v : entry.values)
            EXPECT_EQ (v, -inf);

    ASSERT_NE (timeline.atIndex (6 * timeline.getStride()), nullptr);
    EXPECT_EQ (timeline.getBlockCount(), 7);
}

TEST (LoudnessTimeline, OutOfRangeAccessIsAnErrorTheCallerSees)
{
    LoudnessTimeline timeline;
    timeline.reset (2);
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
        const auto before = timeline.getMeasurements();
        EXPECT_EQ (timeline.at (c.block, c.type, c.channel), nullptr);
        EXPECT_EQ (timeline.getMeasurement (c.block, c.type, c.channel), nullptr);
        EXPECT_EQ (timeline.indexOf (c.block, c.type, c.channel), -1);
        EXPECT_EQ (timeline.getMeasurements(), before) << "nothing was written or grown";
    }

    // A linked type ignores the channel.
    EXPECT_NE (timeline.at (0, LOUDNESS_TYPE_MOMENTARY_LINKED, 7), nullptr);
    // The bounds-tested read one past the last entry is refused without growing.
    EXPECT_EQ (timeline.getMeasurement (1, LOUDNESS_TYPE_MOMENTARY, 0), nullptr);
    EXPECT_EQ (timeline.getBlockCount(), 1);
    EXPECT_EQ (timeline.atIndex (-1), nullptr);
}

TEST (LoudnessTimeline, LayoutPutsChannelsByAlgorithmThenTheLinkedEntries)
{
    LoudnessTimeline timeline;
    ASSERT_TRUE (timeline.initialize (3, 2));
    const int stride = timeline.getStride();
    EXPECT_EQ (timeline.indexOf (1, LOUDNESS_TYPE_RMS, 2), stride + 2 * 3 + 2);
    EXPECT_EQ (timeline.indexOf (1, LOUDNESS_TYPE_INTEGRATED, 0), stride + 5 * 3);
    EXPECT_EQ (timeline.indexOf (1, LOUDNESS_TYPE_PEAK_LINKED, 99), stride + 3 * 6 + 4);
    EXPECT_EQ (timeline.indexOf (0, LOUDNESS_TYPE_AUTO, 1), 1) << "auto counts as momentary, per channel";
}

TEST (LoudnessTimeline, TolerantComparison)
{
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
    two.at (0, 0, 0);
    one.at (0, 0, 0);
    EXPECT_FALSE (two.equal (one, LOUDNESS_TYPE_MOMENTARY));
    EXPECT_TRUE (two.equal (one, LOUDNESS_TYPE_MOMENTARY_LINKED));
}

TEST (LoudnessTimeline, CompareBlocksOrdersBySourceThenIndex)
{
    LoudnessTimeline timeline;
    timeline.reset (1);
    const float values[] = { -10.0f, -30.0f, -10.0f };
    for (int b = 0; b < 3; ++b)
        timeline.at (b, LOUDNESS_TYPE_SHORT_TERM, 0)->values[MEASUREMENT_TYPE_SOURCE] = values[b];
    EXPECT_TRUE (timeline.compareBlocks (LOUDNESS_TYPE_SHORT_TERM, 0, 1, 0));
    EXPECT_FALSE (timeline.compareBlocks (LOUDNESS_TYPE_SHORT_TERM, 0, 0, 1));
    EXPECT_TRUE (timeline.compareBlocks (LOUDNESS_TYPE_SHORT_TERM, 0, 0, 2)) << "tie: smaller block first";
    EXPECT_FALSE (timeline.compareBlocks (LOUDNESS_TYPE_SHORT_TERM, 0, 2, 0));
}

TEST (LoudnessTimeline, ClearCropEraseAndClearMeasurement)
{
    LoudnessTimeline timeline;
    timeline.reset (2);
    for (int b = 0; b < 5; ++b)
        for (int c = 0; c < 2; ++c)
            timeline.at (b, LOUDNESS_TYPE_RMS, c)->values = { (float) b, (float) c, 1.0f, 2.0f };

    timeline.clearMeasurement (LOUDNESS_TYPE_RMS, MEASUREMENT_TYPE_TARGET);
    EXPECT_EQ (timeline.getMeasurement (3, LOUDNESS_TYPE_RMS, 1)->values[2], -inf);
    EXPECT_EQ (timeline.getMeasurement (3, LOUDNESS_TYPE_RMS, 1)->values[3], 2.0f);

    EXPECT_FALSE (timeline.crop (4, 2)) << "past the end";
    EXPECT_FALSE (timeline.crop (-1, 1));
    EXPECT_FALSE (timeline.eraseBlocks (0, -1));
    EXPECT_EQ (timeline.getBlockCount(), 5);

    ASSERT_TRUE (timeline.eraseBlocks (1, 2)); // blocks 0, 3, 4 remain
    EXPECT_EQ (timeline.getBlockCount(), 3);
    EXPECT_EQ (timeline.getMeasurement (1, LOUDNESS_TYPE_RMS, 0)->values[0], 3.0f);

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
    EXPECT_EQ (other.getMeasurements().capacity(), 0u);
}

TEST (LoudnessTimeline, CsvDumpWritesEveryChannelInTurn)
{
    const auto dir = juce::File::createTempFile ("timeline");
    ASSERT_TRUE (dir.createDirectory());
    const auto file = dir.getChildFile ("dump.csv");

    LoudnessTimeline timeline;
    timeline.reset (2);
    for (int b = 0; b < 3; ++b)
        for (int c = 0; c < 2; ++c)
            timeline.at (b, LOUDNESS_TYPE_MOMENTARY, c)->values = {
                -20.5f - (float) b, 99.0f, -inf, (float) c
            };

    ASSERT_TRUE (timeline.writeCsv (file, LOUDNESS_TYPE_MOMENTARY));
    const auto lines = readLines (file);
    ASSERT_EQ (lines.size(), 6);
    EXPECT_EQ (lines[0], "0,-20.500000,-inf,0.000000,0.000000,0.000000");
    EXPECT_EQ (lines[2], "2,-22.500000,-inf,0.000000,0.000000,0.000000");
    EXPECT_EQ (lines[3], "0,-20.500000,-inf,1.000000,0.000000,0.000000");
    EXPECT_EQ (lines[5], "2,-22.500000,-inf,1.000000,0.000000,0.000000");

    // A linked type is one pass; writing replaces the earlier file.
    ASSERT_TRUE (timeline.writeCsv (file, LOUDNESS_TYPE_MOMENTARY_LINKED));
    EXPECT_EQ (readLines (file).size(), 3);

    // A target that cannot be written reports it and leaves nothing behind.
    EXPECT_FALSE (timeline.writeCsv (dir.getChildFile ("missing").getChildFile ("x.csv"), 0));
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

TEST (LoudnessTimeline, StorageAheadMadeResidentTakesNoPageFaultsOnAppend)
{
    // The audio road appends into reserved storage; the pages ahead of it are made resident elsewhere.
    MARIVANE_SKIP_WITHOUT_PAGE_FAULT_COUNT();
    LoudnessTimeline timeline;
    timeline.reset (2);
    ASSERT_TRUE (timeline.at (9, 0) != nullptr);
    const auto ahead = timeline.storageAhead();
    const auto stride = timeline.getStride();
    EXPECT_EQ (ahead.storage, timeline.getMeasurements().data());
    EXPECT_EQ (ahead.begin, timeline.getMeasurements().data() + 10 * stride);
    EXPECT_EQ (ahead.endEntry, 10 * stride + LoudnessTimeline::prefaultEntries);
    EXPECT_EQ (ahead.bytes,
               (std::size_t) LoudnessTimeline::prefaultEntries * sizeof (LoudnessTimeline::Measurement));

    // Storage nobody touched yet faults on its first writes (the control), resident storage does not.
    const int blocks = (int) (LoudnessTimeline::prefaultEntries / stride) - 16;
    // Freed memory the heap still keeps resident (earlier tests leave some) goes back to the system
    // first, so the control's storage is untouched wherever malloc takes it from.
    (void) malloc_trim (0);
    LoudnessTimeline untouched;
    untouched.reset (2);
    ASSERT_TRUE (untouched.at (9, 0) != nullptr);
    EXPECT_GT (faultsAppending (untouched, blocks), 8);
    if (! pluginPrefaultForWriting (ahead.begin, ahead.bytes))
    {
        GTEST_SKIP() << "this system cannot make memory resident ahead of use";
    }
    EXPECT_EQ (timeline.at (9, 0)->values[0], -inf) << "no value changes";
    EXPECT_EQ (faultsAppending (timeline, blocks), 0);

    // Near the end of the reserved storage the window stops at the capacity.
    LoudnessTimeline full;
    full.reset (2);
    const auto capacityBlocks = (int) (full.getMeasurements().capacity() / (std::size_t) full.getStride());
    ASSERT_TRUE (full.at (capacityBlocks - 1, 0) != nullptr);
    const auto end = full.storageAhead();
    const auto left = full.getMeasurements().capacity() - full.getMeasurements().size();
    EXPECT_LT (left, (std::size_t) full.getStride());
    EXPECT_EQ (end.bytes, left * sizeof (LoudnessTimeline::Measurement));
    EXPECT_EQ (end.endEntry, (std::int64_t) full.getMeasurements().capacity());
}

TEST (LoudnessTimeline, AssignWithinStorageCopiesExactlyOrRefusesWithoutAllocating)
{
    // What a copy taken under the audio road's lock relies on: storage prepared aside, no allocation.
    LoudnessTimeline source;
    source.reset (3);
    for (int block = 0; block < 40; ++block)
        source.at (block, LOUDNESS_TYPE_SHORT_TERM, block % 3)->values[1] = (float) block;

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
    EXPECT_EQ (roomy.getNumChannels(), 3);
    EXPECT_EQ (roomy.getStride(), source.getStride());
    EXPECT_EQ (roomy.getBlockCount(), 40);
    EXPECT_EQ (roomy.getMeasurements().size(), source.getMeasurements().size());
    for (int block = 0; block < 40; ++block)
        EXPECT_EQ (roomy.getMeasurement (block, LOUDNESS_TYPE_SHORT_TERM, block % 3)->values[1],
                   (float) block);
}
} // namespace MARIVANE_UNITY_ID

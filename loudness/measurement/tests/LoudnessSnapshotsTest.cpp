/*
 * Runs LoudnessSnapshots through capture, resizing, copying between types, and export and import
 * as a tree or an XML file. Input comes mainly from heldStore, whose ramps differ from channel to
 * channel, and results are read back with held, which copies a held spectrum out for comparison.
 * The export tests pass one store's tree or file to another store, so both directions are checked
 * against the same ramps. The rejection tests start from a store with known content and check that
 * it survives a refused load.
 */
#include "loudness/measurement/LoudnessSnapshots.h"

#include "framework/core/params/PluginParamTexts.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace MARIVANE_UNITY_ID
{

namespace
{
constexpr int source = MEASUREMENT_TYPE_SOURCE;
constexpr int target = MEASUREMENT_TYPE_TARGET;
constexpr int output = MEASUREMENT_TYPE_OUTPUT;

// Neighbouring bins differ by 1, so a shifted or shortened copy compares unequal: ramp (4, 100.0f)
// is 100, 101, 102, 103.
std::vector<float> ramp (int bins, float start)
{
    std::vector<float> values ((std::size_t) bins);
    for (int i = 0; i < bins; ++i)
        values[(std::size_t) i] = start + (float) i;
    return values;
}

// A store of `channels` channels with `bins`-bin held snapshots of `type` on every channel.
LoudnessSnapshots heldStore (int channels, int type, int bins)
{
    LoudnessSnapshots store;
    store.resize (channels);
    for (int c = 0; c < channels; ++c)
    {
        // Channel c starts at 100 * c and weighs 10 + c, so channel 1 holds 100, 101 and so on
        // with weight 11. The tests below expect these numbers.
        const auto values = ramp (bins, 100.0f * (float) c);
        // Passing true captures at once, without a requestCapture. A live view is the caller's own
        // pointer and `values` ends with this iteration, so tests should read just the held side
        // of a store built here.
        store.setSnapshot (type, c, bins, values.data(), true, 10.0f + (float) c);
    }
    return store;
}

// Returns a copy, so it can be compared after the store has changed. A channel past the held list
// and a channel without a spectrum both give an empty vector, which the tests read as nothing
// held.
std::vector<float> held (const LoudnessSnapshots& store, int type, int channel)
{
    const auto& h = store.getData (type).held;
    if ((std::size_t) channel >= h.spectra.size() || h.spectra[(std::size_t) channel] == nullptr)
        return {};
    return { h.spectra[(std::size_t) channel], h.spectra[(std::size_t) channel] + h.binCount };
}

// createTempFile only picks an unused name, so the constructor has to make the folder. The
// destructor removes it with its contents, also when a failed ASSERT leaves the test early.
struct TempDir
{
    TempDir() { dir.createDirectory(); }
    ~TempDir() { dir.deleteRecursively(); }
    juce::File dir = juce::File::createTempFile ("snapshots");
};
} // namespace

TEST (LoudnessSnapshots, LiveUpdatesCaptureOnRequest)
{
    LoudnessSnapshots store;
    store.resize (2);
    const auto a = ramp (8, 0.0f), b = ramp (8, 50.0f);

    store.setSnapshot (source, 0, 8, a.data(), false, 3.0f);
    // Pointers are compared, not values: the live view refers to the caller's buffer, which must
    // therefore outlive it.
    EXPECT_EQ (store.getData (source).live.spectra[0], a.data());
    EXPECT_TRUE (held (store, source, 0).empty()) << "no capture requested";

    // Channel -1 asks for a capture on both channels. The next update reaches channel 1 alone,
    // which uses up that channel's request and leaves channel 0's pending.
    store.requestCapture (source, -1);
    store.setSnapshot (source, 1, 8, b.data(), false, 4.0f);
    EXPECT_EQ (held (store, source, 1), b);
    EXPECT_EQ (store.getData (source).held.accum[1], 4.0f);
    EXPECT_FALSE (store.getData (source).captureRequested[1]);
    EXPECT_TRUE (store.getData (source).captureRequested[0]);

    // A capture with another bin count drops the held spectra of the old count: every held spectrum always
    // holds the snapshot's bin count.
    const auto wide = ramp (16, 7.0f);
    // The request still pending on channel 0 turns this plain live update into a capture. It
    // brings 16 bins, so channel 1's held spectrum of 8 bins has to go.
    store.setSnapshot (source, 0, 16, wide.data(), false, 1.0f);
    EXPECT_EQ (held (store, source, 0), wide);
    EXPECT_TRUE (held (store, source, 1).empty());
    EXPECT_EQ (store.getData (source).live.spectra[1], nullptr) << "the live view of the old count too";

    // Channels outside the store and impossible bin counts are ignored.
    store.setSnapshot (source, 2, 8, a.data(), true, 1.0f);
    store.setSnapshot (source, -1, 8, a.data(), true, 1.0f);
    store.setSnapshot (source, 1, -4, a.data(), true, 1.0f);
    store.setSnapshot (9, 0, 8, a.data(), true, 1.0f);
    // The calls above all passed true, so an accepted one for channel 1 would have left a held
    // spectrum here.
    EXPECT_TRUE (held (store, source, 1).empty());

    // A live update without a capture allocates nothing.
    allocation_counter::ScopedCount counter;
    // No capture was requested for this type, so the updates just replace the live view. The
    // counter already runs at the first of them, so setup put off until first use would be counted
    // too.
    for (int i = 0; i < 100; ++i)
        store.setSnapshot (output, i % 2, 16, wide.data(), false, (float) i);
    EXPECT_EQ (counter.allocations(), 0u);
}

TEST (LoudnessSnapshots, ResizeKeepsKeptChannelsAndClearEmptiesHeld)
{
    auto store = heldStore (3, target, 4);
    store.resize (2);
    EXPECT_EQ (store.getNumChannels(), 2);
    EXPECT_EQ (held (store, target, 1), ramp (4, 100.0f));
    // Growing again adds channels that start with nothing held, while channel 0 keeps its spectrum
    // through both resizes.
    store.resize (4);
    EXPECT_EQ (held (store, target, 0), ramp (4, 0.0f));
    EXPECT_TRUE (held (store, target, 3).empty());

    // Leaves a request pending so that clearHeld has one to cancel; otherwise a later live update
    // would fill the emptied snapshot again.
    store.requestCapture (target, 0);
    store.clearHeld();
    EXPECT_TRUE (held (store, target, 0).empty());
    EXPECT_EQ (store.getData (target).held.binCount, 0);
    EXPECT_FALSE (store.getData (target).captureRequested[0]);
}

TEST (LoudnessSnapshots, CopyBetweenTypes)
{
    auto store = heldStore (2, output, 6);
    // The arguments are from and to. The weights travel with the spectra: channel 1 arrives with
    // 10 + 1 = 11.
    store.copySnapshot (output, source);
    EXPECT_EQ (held (store, source, 1), ramp (6, 100.0f));
    EXPECT_EQ (store.getData (source).held.accum[1], 11.0f);
    // Copying a type onto itself must keep its data, which emptying the destination first would
    // lose.
    store.copySnapshot (output, output); // nothing
    EXPECT_EQ (held (store, output, 0), ramp (6, 0.0f));
}

TEST (LoudnessSnapshots, TreeLayoutOfAnExport)
{
    const auto store = heldStore (2, target, 5);
    // The first argument is the channel count to write, the second limits the tree to one type.
    const auto tree = store.toValueTree (2, target);
    EXPECT_TRUE (tree.hasType ("Snapshots"));
    EXPECT_EQ ((int) tree["channelCount"], 2);
    EXPECT_EQ (tree["measurementType"].toString(), "Target");
    ASSERT_EQ (tree.getNumChildren(), 1);
    const auto child = tree.getChild (0);
    EXPECT_TRUE (child.hasType ("Target"));
    // The loop below compares names by position, so the order in which the properties are written
    // is checked as well.
    const juce::StringArray expected {
        "binCount", "channel_0_spectrum", "channel_0_accum", "channel_1_spectrum", "channel_1_accum"
    };
    ASSERT_EQ (child.getNumProperties(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (child.getPropertyName (i).toString(), expected[i]);
    EXPECT_EQ (child["channel_1_spectrum"].getBinaryData()->getSize(), 5u * sizeof (float));
    EXPECT_EQ ((float) child["channel_1_accum"], 11.0f);

    // Types without a held spectrum add no child.
    EXPECT_EQ (store.toValueTree (2).getNumChildren(), 1);
    EXPECT_EQ (store.toValueTree (2, source).getNumChildren(), 0);
}

TEST (LoudnessSnapshots, FileExportAndImportAcrossTypes)
{
    TempDir temp;
    const auto file = temp.dir.getChildFile ("target.xml");
    const auto exporter = heldStore (2, target, 5);

    // The store holds Target only, so exporting Source has to fail before a file is created.
    EXPECT_FALSE (exporter.exportToFile (source, file)) << "nothing held";
    EXPECT_FALSE (file.exists());

    ASSERT_TRUE (exporter.exportToFile (target, file));
    const auto xml = juce::XmlDocument::parse (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Snapshots"));

    // Into Source of a one-channel store: the child's name is not compared; only the store's channels load.
    LoudnessSnapshots importer;
    importer.resize (1);
    ASSERT_TRUE (importer.importFromFile (source, file));
    EXPECT_EQ (held (importer, source, 0), ramp (5, 0.0f));
    EXPECT_EQ (importer.getData (source).held.accum[0], 10.0f);
    EXPECT_EQ (importer.getNumChannels(), 1);

    // A full restore resizes the store to the tree's channel count.
    LoudnessSnapshots restored;
    // Without a type argument the spectra return to the type they were exported from, unlike the
    // import into Source above.
    ASSERT_TRUE (restored.fromValueTree (exporter.toValueTree (2)));
    EXPECT_EQ (restored.getNumChannels(), 2);
    EXPECT_EQ (held (restored, target, 1), ramp (5, 100.0f));
}

TEST (LoudnessSnapshots, UntrustedTreesAreRejectedWholeWithTheStoreUnchanged)
{
    // Two channels of 4 bins, so a valid spectrum here has 4 * 4 = 16 bytes.
    const auto good = heldStore (2, target, 4).toValueTree (2);
    // Makes a zeroed binary value of the given size. 12 and 20 bytes are one float short of and
    // one float over the 16 expected; the cases that pass 16 can fail on the channel name alone.
    auto spectrumOf = [] (int bytes) {
        juce::MemoryBlock block ((std::size_t) bytes, true);
        return juce::var (block);
    };

    struct Case
    {
        const char* label;
        std::function<void (juce::ValueTree&)> spoil;
    };
    // One property is spoiled per case. The wrapping bin count shows why sizes need 64 bits:
    // 0x40000001 bins of 4 bytes make 0x100000004 bytes, of which 32 bits keep just 4. JUCE marks
    // binary properties with a base64: prefix and leaves the prefixed name in place when decoding
    // fails, which the last case imitates.
    const Case cases[] = {
        { "channel count above 64", [] (auto& t) { t.setProperty ("channelCount", 65, nullptr); } },
        { "huge channel count", [] (auto& t) { t.setProperty ("channelCount", "1000000000", nullptr); } },
        { "negative channel count", [] (auto& t) { t.setProperty ("channelCount", -1, nullptr); } },
        { "non-numeric channel count", [] (auto& t) { t.setProperty ("channelCount", "two", nullptr); } },
        { "fractional channel count", [] (auto& t) { t.setProperty ("channelCount", "2.5", nullptr); } },
        { "bin count above the largest FFT",
          [] (auto& t) { t.getChild (0).setProperty ("binCount", 65537, nullptr); } },
        { "bin count that wraps in 32 bits",
          [] (auto& t) { t.getChild (0).setProperty ("binCount", (juce::int64) 0x40000001, nullptr); } },
        { "negative bin count", [] (auto& t) { t.getChild (0).setProperty ("binCount", -4, nullptr); } },
        { "non-numeric bin count",
          [] (auto& t) { t.getChild (0).setProperty ("binCount", "4 bins", nullptr); } },
        { "spectrum shorter than the bin count",
          [&] (auto& t) { t.getChild (0).setProperty ("channel_1_spectrum", spectrumOf (12), nullptr); } },
        { "spectrum longer than the bin count",
          [&] (auto& t) { t.getChild (0).setProperty ("channel_0_spectrum", spectrumOf (20), nullptr); } },
        { "spectrum as text",
          [] (auto& t) { t.getChild (0).setProperty ("channel_0_spectrum", "1,2,3,4", nullptr); } },
        { "spectrum with a zero bin count",
          [] (auto& t) { t.getChild (0).setProperty ("binCount", 0, nullptr); } },
        { "channel beyond the channel count",
          [&] (auto& t) { t.getChild (0).setProperty ("channel_2_spectrum", spectrumOf (16), nullptr); } },
        { "malformed channel property",
          [&] (auto& t) { t.getChild (0).setProperty ("channel_x_spectrum", spectrumOf (16), nullptr); } },
        { "non-numeric weight",
          [] (auto& t) { t.getChild (0).setProperty ("channel_0_accum", "heavy", nullptr); } },
        { "infinite weight",
          [] (auto& t) { t.getChild (0).setProperty ("channel_0_accum", "inf", nullptr); } },
        { "undecodable binary",
          [] (auto& t) { t.getChild (0).setProperty ("base64:channel_0_spectrum", "@@", nullptr); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Copying a ValueTree object shares its data, so without createCopy one case's damage
        // would carry over into the next.
        auto spoiled = good.createCopy();
        c.spoil (spoiled);
        for (bool single : { false, true })
        {
            // Differs from the good tree in channel count, type and bin count, so even a partly
            // applied load would show in the comparison with `before`.
            auto store = heldStore (3, source, 3);
            const auto before = store.toValueTree (3);
            const bool accepted =
                single ? store.fromValueTree (spoiled, target) : store.fromValueTree (spoiled);
            EXPECT_FALSE (accepted) << (single ? "single import" : "full restore");
            EXPECT_EQ (store.getNumChannels(), 3);
            EXPECT_TRUE (store.toValueTree (3).isEquivalentTo (before));
        }
    }

    // Other trees change nothing either.
    auto store = heldStore (2, source, 3);
    EXPECT_FALSE (store.fromValueTree (juce::ValueTree ("Presets")));
    EXPECT_FALSE (store.fromValueTree ({}));
    EXPECT_EQ (held (store, source, 1), ramp (3, 100.0f));

    // The good tree still loads (numbers as texts, as they come from XML).
    auto asText = good.createCopy();
    // Spaces around a whole number are accepted, while "2.5" and "4 bins" are refused above.
    asText.setProperty ("channelCount", " 2 ", nullptr);
    asText.getChild (0).setProperty ("binCount", "4", nullptr);
    EXPECT_TRUE (store.fromValueTree (asText));
    EXPECT_EQ (held (store, target, 1), ramp (4, 100.0f));
}

TEST (LoudnessSnapshots, DamagedFilesAreRejected)
{
    TempDir temp;
    const auto good = temp.dir.getChildFile ("good.xml");
    ASSERT_TRUE (heldStore (2, output, 8).exportToFile (output, good));
    const auto text = good.loadFileAsString();

    struct Case
    {
        const char* label;
        juce::String contents;
    };
    // The binary text form starts with its byte count and a dot, so a declared size has to be
    // checked before memory is taken for it. The entity case defines `a` as two references to
    // itself, so expanding it would not end.
    const Case cases[] = {
        { "truncated", text.substring (0, text.length() / 2) },
        { "damaged base64",
          text.replaceFirstOccurrenceOf ("base64:channel_0_spectrum=\"", "base64:channel_0_spectrum=\"#") },
        { "binary declaring a negative size",
          "<Snapshots channelCount=\"1\"><Source binCount=\"1\" "
          "base64:channel_0_spectrum=\"-1.AAAA\"/></Snapshots>" },
        { "binary declaring 2 GB",
          "<Snapshots channelCount=\"1\"><Source binCount=\"1\" "
          "base64:channel_0_spectrum=\"2000000000.A\"/></Snapshots>" },
        { "not XML", "channelCount=2" },
        { "empty", "" },
        { "deeply nested", juce::String::repeatedString ("<a>", 100000) },
        { "entity in the channel count",
          "<?xml version=\"1.0\"?><!DOCTYPE Snapshots [<!ENTITY a \"&a;&a;\">]><Snapshots "
          "channelCount=\"&a;\"/>" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto file = temp.dir.getChildFile ("bad.xml");
        // Asserted, so that a failed write is not mistaken for a refused import.
        ASSERT_TRUE (file.replaceWithText (c.contents));
        auto store = heldStore (2, source, 3);
        EXPECT_FALSE (store.importFromFile (source, file));
        EXPECT_EQ (held (store, source, 0), ramp (3, 0.0f));
    }

    // A file larger than any snapshot file can be is not read at all.
    const auto huge = temp.dir.getChildFile ("huge.xml");
    ASSERT_TRUE (huge.replaceWithText ("<Snapshots/>"));
    // Extends the file to one byte past the limit without writing that much data from the test.
    std::filesystem::resize_file (huge.getFullPathName().toStdString(),
                                  (std::uintmax_t) LoudnessSnapshots::maxFileBytes + 1);
    LoudnessSnapshots store;
    store.resize (1);
    EXPECT_FALSE (store.importFromFile (source, huge));
    EXPECT_FALSE (store.importFromFile (source, temp.dir.getChildFile ("missing.xml")));
}
} // namespace MARIVANE_UNITY_ID

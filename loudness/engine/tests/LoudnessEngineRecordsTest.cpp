/*
 * Checks the records an engine keeps beside its audio path: held snapshots, the loudness timeline
 * and the spectrum history. TestEngine is built with a channel count to have a prepared stream, or
 * without one to act before any stream exists. The tests put data straight into the records, call
 * an engine service, and read the records back. Direct access takes the mutex that goes with the
 * record: snapshotMutex for snapshots, engineMutex for the history, optimisationMutex for the
 * timeline. Two tests also require that no lock order violation was counted.
 */
#include "EngineTestEngine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace MARIVANE_UNITY_ID
{

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr int source = MEASUREMENT_TYPE_SOURCE;
constexpr int target = MEASUREMENT_TYPE_TARGET;
constexpr int output = MEASUREMENT_TYPE_OUTPUT;

// Answers every chooser at once with the file set beforehand (or a cancel) and records the requests.
struct FakeChooser : LoudnessFileChooser
{
    // The callback runs before launch returns, so a test can check the outcome right after
    // importSnapshot or exportSnapshot without waiting.
    void launch (const Request& request, Callback callback) override
    {
        requests.push_back (request);
        callback (answer);
    }

    // Empty stands for a cancelled dialog. The value stays in place between launches until a test
    // changes it.
    std::optional<juce::File> answer;
    std::vector<Request> requests;
};

struct TempDir
{
    // createTempFile only picks an unused name; the directory itself is made here, after the
    // member below has been initialised.
    TempDir() { dir.createDirectory(); }
    ~TempDir() { dir.deleteRecursively(); }
    juce::File dir = juce::File::createTempFile ("records");
};

// Fills all bins with one value, so reading any single bin identifies the spectrum. It takes
// snapshotMutex itself, so call it outside blocks that already hold that lock.
void holdSpectrum (TestEngine& engine, int type, int channel, float value, int bins = 4)
{
    const std::vector<float> values ((std::size_t) bins, value);
    const std::lock_guard lock (engine.snapshotMutex);
    engine.snapshots.setSnapshot (type, channel, bins, values.data(), true, 1.0f);
}

// Returns the first bin, which is enough for spectra written by holdSpectrum. Negative infinity
// means nothing is held, either because the channel lies beyond the stored ones or because its
// slot is null.
float heldValue (TestEngine& engine, int type, int channel)
{
    const std::lock_guard lock (engine.snapshotMutex);
    const auto& held = engine.snapshots.getData (type).held;
    if ((std::size_t) channel >= held.spectra.size() || held.spectra[(std::size_t) channel] == nullptr)
        return -inf;
    return held.spectra[(std::size_t) channel][0];
}
} // namespace

TEST (LoudnessEngineRecords, StreamPreparationSizesEveryRecord)
{
    TestEngine engine (3);
    EXPECT_EQ (engine.getNumChannels(), 3);
    EXPECT_EQ (engine.snapshots.getNumChannels(), 3);
    EXPECT_EQ (engine.timeline.getNumChannels(), 3);
    // A lower bound only, since the timeline may have room for more entries than it reserves.
    EXPECT_GE (engine.timeline.getRoomEntries(), (std::size_t) LoudnessTimeline::reservedEntries);
    EXPECT_EQ (engine.history.getNumChannels(), 3);
    // Channel 2 is the last of three, so a non-null sum shows that the history reaches the full
    // width.
    EXPECT_NE (engine.history.getSum (2, output), nullptr);
    EXPECT_EQ (engine.getNumCacheChannels(), 3);
    EXPECT_EQ (engine.channelStatistics.levels.size(), 3u);
    EXPECT_EQ (LoudnessLockOrder::getViolationCount(), 0u);
}

// The snapshots and pending capture requests go on reset, while the history depends on the
// optimisation state: ANALYZED keeps it, ANALYZING does not.
TEST (LoudnessEngineRecords, ResetAnalysisEmptiesSnapshotsAndRebuildsTheHistoryWhileNothingIsAnalysed)
{
    TestEngine engine (2);
    // Pushes one window through the history's spectrum job under engineMutex and returns the push
    // count, so the first call gives 1.
    auto feed = [&engine] {
        const std::lock_guard lock (engine.engineMutex);
        auto* pool = engine.history.getWindowPool (source);
        engine.history.runSpectrumJob (0, source, pool->acquireWindow (0, true));
        return engine.history.getPushCount (0, source);
    };

    holdSpectrum (engine, target, 1, 5.0f);
    {
        // A pending capture request is planted as well, because a reset has to drop it along with
        // the held spectra.
        const std::lock_guard lock (engine.snapshotMutex);
        engine.snapshots.requestCapture (source, 0);
    }
    EXPECT_EQ (feed(), 1);
    engine.setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_ANALYZED);
    engine.resetAnalysis();
    EXPECT_EQ (heldValue (engine, target, 1), -inf);
    EXPECT_FALSE (engine.snapshots.getData (source).captureRequested[0]);
    EXPECT_EQ (engine.history.getPushCount (0, source), 1) << "an analysis result keeps the history";

    // Only the state differs from the reset above, and this time the push count falls from 1 to 0.
    engine.setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_ANALYZING);
    engine.resetAnalysis();
    EXPECT_EQ (engine.history.getPushCount (0, source), 0);
    EXPECT_EQ (LoudnessLockOrder::getViolationCount(), 0u);
}

TEST (LoudnessEngineRecords, TimelineServices)
{
    TestEngine engine (2);
    {
        const std::lock_guard lock (engine.optimisationMutex);
        // The checks below read source from column 0, target from column 2 and output from column
        // 3. The maximum runs over blocks and channels, so source gives the larger of -30 and -10.
        engine.timeline.at (0, LOUDNESS_TYPE_RMS, 0)->values = { -30.0f, 0.0f, -12.0f, -inf };
        engine.timeline.at (1, LOUDNESS_TYPE_RMS, 1)->values = { -10.0f, 0.0f, std::nanf (""), -4.0f };
        engine.timeline.at (1, LOUDNESS_TYPE_RMS_LINKED, 0)->values = { -7.0f, 0.0f, 0.0f, 0.0f };
    }
    EXPECT_EQ (engine.getTimelineMaximum (LOUDNESS_TYPE_RMS, source), -10.0f);
    // Block 1 holds NaN in this column, so the -12 of block 0 has to survive the comparison with
    // it.
    EXPECT_EQ (engine.getTimelineMaximum (LOUDNESS_TYPE_RMS, target), -12.0f) << "NaN passed over";
    EXPECT_EQ (engine.getTimelineMaximum (LOUDNESS_TYPE_RMS_LINKED, source), -7.0f);
    EXPECT_EQ (engine.getTimelineMaximum (LOUDNESS_TYPE_PEAK, source), -inf);
    // 7 is not a measurement type used here; such a request yields negative infinity, as does a
    // loudness type without measurements.
    EXPECT_EQ (engine.getTimelineMaximum (LOUDNESS_TYPE_RMS, 7), -inf);
    // AUTO resolves to the selected loudness type, so RMS is selected first. Output then gives the
    // larger of negative infinity and -4.
    engine.setInt (PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_RMS, false, nullptr);
    EXPECT_EQ (engine.getTimelineMaximum (LOUDNESS_TYPE_AUTO, output), -4.0f);

    TempDir temp;
    const auto previous = juce::File::getCurrentWorkingDirectory();
    // The CSV name is resolved against the working directory, so the test moves into its own
    // directory and moves back before that is deleted.
    ASSERT_TRUE (temp.dir.setAsCurrentWorkingDirectory());
    EXPECT_TRUE (engine.writeTimelineCsv ("run1"));
    const auto csv = temp.dir.getChildFile ("run1.csv");
    ASSERT_TRUE (csv.existsAsFile());
    // The row starts with block number 0, followed by columns 0, 2 and 3 of the first entry;
    // negative infinity is written as -inf.
    EXPECT_TRUE (csv.loadFileAsString().startsWith ("0,-30.000000,-12.000000,-inf,0.000000,0.000000\n"));
    // Only a plain file name is accepted: empty names, dot names and names with either kind of
    // slash are refused, whatever separator the platform uses.
    for (const char* name : { "", ".", "..", "../escape", "sub/dir", "back\\slash" })
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (engine.writeTimelineCsv (name));
    }
    // One child means that run1.csv is still the only thing written after all the refused names.
    EXPECT_EQ (temp.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    EXPECT_FALSE (temp.dir.getParentDirectory().getChildFile ("escape.csv").exists());
    previous.setAsCurrentWorkingDirectory();
}

TEST (LoudnessEngineRecords, CopySnapshotEnablesTheDestination)
{
    TestEngine engine (2);
    holdSpectrum (engine, output, 0, 3.0f);
    engine.copySnapshot (output, source);
    EXPECT_TRUE (engine.isSnapshotEnabled (source));
    EXPECT_EQ (heldValue (engine, source, 0), 3.0f);

    engine.copySnapshot (output, output);
    EXPECT_TRUE (engine.isSnapshotEnabled (output)) << "onto itself: only enabled";
    EXPECT_EQ (heldValue (engine, output, 0), 3.0f);
    // Enabling concerns the destination alone, so a type that took no part stays disabled.
    EXPECT_FALSE (engine.isSnapshotEnabled (target));
}

TEST (LoudnessEngineRecords, ImportAndExportThroughTheChooser)
{
    TempDir temp;
    TestEngine engine (2);
    engine.importSnapshot (source, nullptr); // no chooser yet: nothing
    auto chooser = std::make_unique<FakeChooser>();
    // Ownership moves to the engine on the next line; this reference stays usable because the
    // object itself does not move.
    auto& fake = *chooser;
    engine.setFileChooser (std::move (chooser));

    // Export Target: nothing held writes nothing.
    const auto file = temp.dir.getChildFile ("target.xml");
    fake.answer = file;
    engine.exportSnapshot (target, nullptr);
    EXPECT_FALSE (file.exists());
    // The dialog is still shown when nothing is held; only the writing is skipped.
    ASSERT_EQ (fake.requests.size(), 1u);
    EXPECT_EQ (fake.requests[0].title, "Export snapshot...");
    EXPECT_EQ (fake.requests[0].patterns, "*.xml");
    EXPECT_EQ (fake.requests[0].mode, LoudnessFileChooser::Mode::save);

    holdSpectrum (engine, target, 0, 7.0f);
    holdSpectrum (engine, target, 1, 8.0f);
    engine.exportSnapshot (target, nullptr);
    ASSERT_TRUE (file.existsAsFile());

    // Import into Source: enabled, loaded (the child's name is not compared).
    engine.importSnapshot (source, nullptr);
    EXPECT_EQ (fake.requests.back().title, "Import snapshot...");
    EXPECT_EQ (fake.requests.back().mode, LoudnessFileChooser::Mode::open);
    EXPECT_TRUE (engine.isSnapshotEnabled (source));
    // Channel 1 of target was 8, so this shows that the second channel survives the round trip
    // through the file as well.
    EXPECT_EQ (heldValue (engine, source, 1), 8.0f);

    // A cancelled chooser changes nothing; a broken file only enables the type.
    fake.answer.reset();
    // Output is used because it is still disabled here; source was enabled by the import above and
    // would not reveal a change.
    engine.importSnapshot (output, nullptr);
    EXPECT_FALSE (engine.isSnapshotEnabled (output));
    const auto broken = temp.dir.getChildFile ("broken.xml");
    // This is well-formed XML, so the refusal has to come from its content and not from parsing.
    ASSERT_TRUE (broken.replaceWithText ("<Snapshots channelCount=\"1000\"/>"));
    fake.answer = broken;
    engine.importSnapshot (output, nullptr);
    EXPECT_TRUE (engine.isSnapshotEnabled (output));
    EXPECT_EQ (heldValue (engine, output, 0), -inf);
}

TEST (LoudnessEngineRecords, RestoredSnapshotsFitTheRunningStream)
{
    // A saved state of one channel restored while a stereo stream runs: the store stays stereo, so a
    // live write for the second channel lands in the store.
    TestEngine mono (1);
    holdSpectrum (mono, source, 0, 2.0f);
    const auto state = mono.getSnapshotsState();
    EXPECT_EQ ((int) state["channelCount"], 1);

    TestEngine stereo (2);
    ASSERT_TRUE (stereo.restoreSnapshotsState (state));
    EXPECT_EQ (stereo.snapshots.getNumChannels(), 2);
    EXPECT_EQ (heldValue (stereo, source, 0), 2.0f);
    holdSpectrum (stereo, source, 1, 6.0f);
    EXPECT_EQ (heldValue (stereo, source, 1), 6.0f);

    // More channels than the stream: the stream's count, the kept channels restored.
    TestEngine quad (4);
    // Each channel holds its own index as value, so a later reading of 1 proves that channel 1 was
    // restored and not another.
    for (int c = 0; c < 4; ++c)
        holdSpectrum (quad, output, c, (float) c);
    ASSERT_TRUE (stereo.restoreSnapshotsState (quad.getSnapshotsState()));
    EXPECT_EQ (stereo.snapshots.getNumChannels(), 2);
    EXPECT_EQ (heldValue (stereo, output, 1), 1.0f);

    // Before any stream the store takes the state's count, and the next stream keeps what fits.
    TestEngine early;
    ASSERT_TRUE (early.restoreSnapshotsState (quad.getSnapshotsState()));
    EXPECT_EQ (early.snapshots.getNumChannels(), 4);
    EXPECT_EQ ((int) early.getSnapshotsState()["channelCount"], 4);
    // Preparing two channels narrows the store from 4 to 2 and keeps channels 0 and 1 with their
    // values.
    early.prepareRecords (2);
    EXPECT_EQ (early.snapshots.getNumChannels(), 2);
    EXPECT_EQ (heldValue (early, output, 1), 1.0f);

    // A rejected state leaves the store as it was.
    auto spoiled = quad.getSnapshotsState();
    // A negative count makes the state invalid as a whole. The 1 read below is still the one from
    // the earlier quad restore.
    spoiled.setProperty ("channelCount", -3, nullptr);
    EXPECT_FALSE (stereo.restoreSnapshotsState (spoiled));
    EXPECT_EQ (heldValue (stereo, output, 1), 1.0f);
}
} // namespace MARIVANE_UNITY_ID

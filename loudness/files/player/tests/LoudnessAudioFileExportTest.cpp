// The audio-file export: the processed programme (equal to playback through the same settings), the
// written format and length, a target that survives a failed or cancelled export, and batches.

#include "loudness/files/player/tests/AudioFilePlayerSupport.h"
#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <stdexcept>
#include <thread>

namespace MARIVANE_UNITY_ID
{

using namespace LoudnessFileCheckFixtures;

// An engine listener that throws while the file is rendered for an export (the playback state it is
// told about) used to end the process: the notification could not let the exception go. Now the
// export fails, the earlier export of the same target is no longer listed, and the suspension, the
// channel set and the playback rate are back; playback goes on afterwards.
TEST_F (AudioFilePlayerTest, AListenerThatThrowsDuringAnExportFailsItAndEverythingIsRestored)
{
    constexpr double rate = 48000.0;
    const auto path = folder.getFile ("programme.wav");
    ASSERT_TRUE (writeWav (path, rate, juce::AudioChannelSet::stereo(), 48000, movingProgramme (rate)));
    ASSERT_TRUE (processor->loadFiles (juce::StringArray (path.getFullPathName())))
        << file().getStatusMessage();
    const auto target = folder.getFile ("export.wav");
    ASSERT_TRUE (file().exportFile (state(), target.getFullPathName(), false)) << file().getStatusMessage();
    ASSERT_TRUE (file().getExportedFiles().contains (target.getFullPathName()));

    struct Throwing : LoudnessListener
    {
        LoudnessAudioFile* file = nullptr;
        int calls = 0;
        void playbackStateChanged (int, int) override
        {
            if (! file->isFileSaving())
                return;
            ++calls;
            throw std::runtime_error ("Interrupted test export");
        }
    } throwing;
    throwing.file = &file();
    const auto channelSet = file().getPlaybackChannelSet (state());
    const double playbackRate = state().getSampleRate();
    engine().setPlaybackState (PLUGIN_PLAYBACK_NOT_RUNNING);
    engine().getListeners().add (&throwing);
    bool exported = true;
    EXPECT_NO_THROW (exported = file().exportFile (state(), target.getFullPathName(), false));
    engine().getListeners().remove (&throwing);

    EXPECT_GT (throwing.calls, 0);
    EXPECT_FALSE (exported);
    EXPECT_FALSE (file().getExportedFiles().contains (target.getFullPathName()));
    EXPECT_FALSE (processor->isSuspended());
    EXPECT_FALSE (file().isFileSaving());
    EXPECT_TRUE (file().isFileLoaded());
    EXPECT_EQ (file().getPlaybackChannelSet (state()), channelSet);
    EXPECT_EQ (state().getSampleRate(), playbackRate);

    file().play (state());
    const auto played = render (8, blockSize);
    EXPECT_GT (played.getMagnitude (0, played.getNumSamples()), 0.0f);
}

TEST_F (AudioFilePlayerTest, AnExportIsWhatPlaybackDeliversAndTwoExportsAreEqual)
{
    constexpr double rate = 48000.0;
    const int length = 3 * 48000 + 123;
    const auto path = folder.getFile ("programme.wav");
    ASSERT_TRUE (writeWav (path, rate, juce::AudioChannelSet::stereo(), length, movingProgramme (rate)));
    ASSERT_TRUE (processor->loadFiles (juce::StringArray (path.getFullPathName())))
        << file().getStatusMessage();
    blockSize = engine().getBlockSize();

    // Playback at the file's rate: the first block asks for the stream restart and is silent, the
    // file's blocks follow from its start.
    file().play (state());
    const int blocks = length / blockSize + 2;
    const auto played = render (blocks, blockSize);
    file().stopPlayback (state(), true);

    const auto first = folder.getFile ("first.wav");
    const auto second = folder.getFile ("second.wav");
    const int restarts = file().getStreamRestartCount();
    ASSERT_TRUE (file().exportFile (state(), first.getFullPathName(), false)) << file().getStatusMessage();
    // One stream from the first block to the last: restarted as the render begins and at its first
    // block (a new position), never between blocks.
    EXPECT_EQ (file().getStreamRestartCount() - restarts, 2);
    ASSERT_TRUE (file().exportFile (state(), second.getFullPathName(), false)) << file().getStatusMessage();
    EXPECT_TRUE (file().isFileLoaded());
    EXPECT_FALSE (file().isPlaying (state()));
    EXPECT_EQ (file().getExportedFiles().size(), 2);

    double writtenRate = 0.0;
    const auto a = readAll (first, &writtenRate);
    const auto b = readAll (second);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    EXPECT_EQ (writtenRate, rate);
    const int padded = ((length - 1) / blockSize + 1) * blockSize;
    EXPECT_EQ (a->getNumSamples(), padded);
    EXPECT_EQ (a->getNumChannels(), 2);
    {
        juce::String error;
        const auto reader = PluginAudioFileReader::openAnyFormat (first, error);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->bitsPerSample, 32u);
        EXPECT_TRUE (reader->usesFloatingPointData);
    }

    float exportDifference = 0.0f, playbackDifference = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < padded; ++i)
        {
            exportDifference =
                std::max (exportDifference, std::abs (a->getSample (ch, i) - b->getSample (ch, i)));
            if (i + blockSize < played.getNumSamples())
                playbackDifference =
                    std::max (playbackDifference,
                              std::abs (a->getSample (ch, i) - played.getSample (ch, i + blockSize)));
        }
    EXPECT_LE (exportDifference, 1e-6f);
    EXPECT_LE (playbackDifference, 1e-6f);
    // The processed programme, never silence.
    EXPECT_GT (a->getMagnitude (0, blockSize, padded - 2 * blockSize), 0.1f);
}

TEST_F (AudioFilePlayerTest, AFailedOrCancelledExportLeavesTheTargetUntouched)
{
    const auto target = folder.getFile ("keep.wav");
    ASSERT_TRUE (target.replaceWithText ("an earlier export the user keeps"));
    const auto unchanged = [&] { return target.loadFileAsString() == "an earlier export the user keeps"; };

    // No file loaded: refused before the target is opened.
    EXPECT_FALSE (file().exportFile (state(), target.getFullPathName(), false));
    EXPECT_TRUE (unchanged());
    EXPECT_TRUE (file().getStatusMessage().startsWith ("Error: "));

    const auto path = folder.getFile ("programme.wav");
    ASSERT_TRUE (
        writeWav (path, 48000.0, juce::AudioChannelSet::stereo(), 2 * 48000, movingProgramme (48000.0)));
    ASSERT_TRUE (processor->loadFiles (juce::StringArray (path.getFullPathName())));
    blockSize = engine().getBlockSize();
    const bool suspended = processor->isSuspended();
    const auto channelSet = engine().getChannelSet();
    const auto rate = state().getSampleRate();

    // Cancelled half way through the render: false, the target as it was, no temporary file left.
    cancelAfterProgress = 20;
    EXPECT_FALSE (file().exportFile (state(), target.getFullPathName(), false));
    cancelAfterProgress = -1;
    EXPECT_TRUE (unchanged());
    EXPECT_EQ (folder.folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 2);
    EXPECT_FALSE (file().getExportedFiles().contains (target.getFullPathName()));

    // A target that cannot be replaced (a folder): false, the folder untouched.
    const auto blocked = folder.getFile ("blocked.wav");
    ASSERT_TRUE (blocked.createDirectory());
    EXPECT_FALSE (file().exportFile (state(), blocked.getFullPathName(), false));
    EXPECT_TRUE (blocked.isDirectory());
    EXPECT_FALSE (file().getExportedFiles().contains (blocked.getFullPathName()));

    // Everything the export changed is restored.
    EXPECT_EQ (processor->isSuspended(), suspended);
    EXPECT_EQ (engine().getChannelSet(), channelSet);
    EXPECT_EQ (state().getSampleRate(), rate);
    EXPECT_FALSE (file().isPlaying (state()));
    EXPECT_TRUE (file().isFileLoaded());

    // The same target written successfully replaces it.
    EXPECT_TRUE (file().exportFile (state(), target.getFullPathName(), false));
    EXPECT_FALSE (unchanged());
}

// The export in three steps, as the editor runs it: begun here, run on another thread, finished here.
// The run gives the same file as the export in one call; a second export begun meanwhile is refused;
// and a file closed while the run renders stops it and restores the processor first, leaving an
// existing target as it was.
TEST_F (AudioFilePlayerTest, AnExportBegunHereRunsOnAnotherThreadAndAClosedFileStopsIt)
{
    const auto path = folder.getFile ("programme.wav");
    const int length = 20 * 48000;
    ASSERT_TRUE (
        writeWav (path, 48000.0, juce::AudioChannelSet::stereo(), length, movingProgramme (48000.0)));
    ASSERT_TRUE (processor->loadFiles (juce::StringArray (path.getFullPathName())));
    const auto inOneCall = folder.getFile ("one-call.wav");
    const auto split = folder.getFile ("split.wav");
    ASSERT_TRUE (file().exportFile (state(), inOneCall.getFullPathName(), false))
        << file().getStatusMessage();

    {
        auto job = file().beginExport (state(), split.getFullPathName(), false, nullptr);
        ASSERT_TRUE (job->isReady()) << job->getStatusMessage();
        EXPECT_TRUE (processor->isSuspended());
        EXPECT_TRUE (file().isFileSaving());
        auto second =
            file().beginExport (state(), folder.getFile ("second.wav").getFullPathName(), false, nullptr);
        EXPECT_FALSE (second->isReady());
        EXPECT_TRUE (second->getStatusMessage().contains ("Another export is running"));
        EXPECT_FALSE (file().finishExport (*second));
        EXPECT_TRUE (file().isFileSaving()) << "the refused export changed nothing of the running one";

        bool ran = false;
        std::thread worker ([&] { ran = file().runExport (*job); });
        worker.join();
        EXPECT_TRUE (ran);
        EXPECT_FALSE (split.exists()) << "the file is put in place by the finish";
        EXPECT_TRUE (file().finishExport (*job)) << job->getStatusMessage();
        EXPECT_FALSE (processor->isSuspended());
        EXPECT_FALSE (file().isFileSaving());
    }
    const auto a = readAll (inOneCall);
    const auto b = readAll (split);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    ASSERT_EQ (a->getNumSamples(), b->getNumSamples());
    float difference = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a->getNumSamples(); ++i)
            difference = std::max (difference, std::abs (a->getSample (ch, i) - b->getSample (ch, i)));
    EXPECT_LE (difference, 1e-6f);

    // Closed while the run renders: the close stops the run, waits for it and finishes the export.
    ASSERT_TRUE (split.replaceWithText ("kept"));
    auto job = file().beginExport (state(), split.getFullPathName(), false, nullptr);
    ASSERT_TRUE (job->isReady());
    std::atomic<bool> ran { true };
    const int restarts = file().getStreamRestartCount();
    std::thread worker ([&] { ran = file().runExport (*job); });
    // The run restarts the engine's stream as its render begins.
    while (file().getStreamRestartCount() == restarts)
        std::this_thread::yield();
    file().closeFile (&state(), true);
    EXPECT_TRUE (file().isFileClosed());
    EXPECT_FALSE (processor->isSuspended());
    EXPECT_FALSE (engine().exporting.load());
    worker.join();
    EXPECT_FALSE (ran.load());
    EXPECT_TRUE (job->wasCancelled());
    EXPECT_FALSE (file().finishExport (*job));
    EXPECT_EQ (split.loadFileAsString(), "kept");
    EXPECT_EQ (folder.folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 3);

    // A stop asked for after the run has written everything but before the finish (a "Cancel" in the
    // window's last moment): the target stays as it was and the written file goes.
    ASSERT_TRUE (processor->loadFiles (juce::StringArray (path.getFullPathName())));
    job = file().beginExport (state(), split.getFullPathName(), false, nullptr);
    ASSERT_TRUE (job->isReady());
    std::thread late ([&] { ran = file().runExport (*job); });
    late.join();
    EXPECT_TRUE (ran.load());
    job->requestStop();
    EXPECT_FALSE (file().finishExport (*job));
    EXPECT_TRUE (job->wasCancelled());
    EXPECT_EQ (split.loadFileAsString(), "kept");
    EXPECT_EQ (folder.folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 3);
    EXPECT_FALSE (processor->isSuspended());
}

TEST_F (AudioFilePlayerTest, ABatchExportsEveryInputIntoTheFolderUnderThePattern)
{
    const auto a = folder.getFile ("A.wav");
    const auto b = folder.getFile ("B.flac");
    const auto c = folder.getFile ("C.wav");
    ASSERT_TRUE (writeWav (a, 48000.0, juce::AudioChannelSet::stereo(), 48000, sine (440.0, -20.0, 48000.0)));
    ASSERT_TRUE (
        writeFlac (b, 48000.0, juce::AudioChannelSet::stereo(), 30000, sine (550.0, -10.0, 48000.0)));
    ASSERT_TRUE (writeWav (c, 44100.0, juce::AudioChannelSet::mono(), 20000, sine (660.0, -15.0, 44100.0)));
    const auto out = folder.getFile ("exports");

    // No inputs: nothing is exported, and the result says so.
    EXPECT_FALSE (file().exportBatch (state(), out, "%filename%-optimized"));
    EXPECT_EQ (file().getStatusMessage(), LoudnessAudioFile::nothingExportedStatus);

    ASSERT_TRUE (processor->loadFiles (
        juce::StringArray (a.getFullPathName(), b.getFullPathName(), c.getFullPathName())));
    blockSize = engine().getBlockSize();
    ASSERT_TRUE (file().exportBatch (state(), out, "%filename%-optimized")) << file().getStatusMessage();
    EXPECT_EQ (file().getExportedFiles().size(), 3);
    struct Expected
    {
        const char* name;
        int length;
        double rate;
        int channels;
    };
    for (const auto& e : { Expected { "A-optimized.wav", 48000, 48000.0, 2 },
                           Expected { "B-optimized.wav", 30000, 48000.0, 2 },
                           Expected { "C-optimized.wav", 20000, 44100.0, 1 } })
    {
        SCOPED_TRACE (e.name);
        double rate = 0.0;
        const auto written = readAll (out.getChildFile (e.name), &rate);
        ASSERT_NE (written, nullptr);
        // Whole engine blocks at the file's rate (the block follows the rate).
        const int hop = (int) std::lround (e.rate * 0.03);
        EXPECT_EQ (written->getNumSamples() % hop, 0) << hop;
        EXPECT_GE (written->getNumSamples(), e.length);
        EXPECT_LT (written->getNumSamples() - e.length, hop);
        EXPECT_EQ (rate, e.rate);
        EXPECT_EQ (written->getNumChannels(), e.channels);
        EXPECT_GT (written->getMagnitude (0, 0, e.length), 0.01f);
    }
    // The list moved on by one, and the loaded file is its first entry.
    ASSERT_EQ (file().getFileList().size(), 3u);
    EXPECT_EQ (file().getFileList()[0], b.getFullPathName());
    EXPECT_EQ (file().getFileList()[2], a.getFullPathName());
    EXPECT_TRUE (file().isFileLoaded());
    EXPECT_EQ (file().lengthSamples, 30000);

    // A pattern that would leave the folder is refused before anything is written.
    const auto before = out.getNumberOfChildFiles (juce::File::findFiles);
    EXPECT_FALSE (file().exportBatch (state(), out, "../%filename%"));
    EXPECT_TRUE (file().getStatusMessage().contains ("must not contain folders"));
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFiles), before);
    EXPECT_FALSE (folder.getFile ("B.wav").exists());
}

// A batch computes every target before it writes the first: inputs that would share a target, a target
// that is an input or the loaded file, refuse the whole batch with a message naming both, and nothing
// is written or changed. A single export refuses the loaded file as its target.
TEST_F (AudioFilePlayerTest, ExportsThatWouldOverwriteAnInputOrEachOtherAreRefusedBeforeAnythingIsWritten)
{
    const auto x = folder.getFile ("x");
    const auto y = folder.getFile ("y");
    ASSERT_TRUE (x.createDirectory() && y.createDirectory());
    const auto takeX = x.getChildFile ("take.wav");
    const auto takeY = y.getChildFile ("take.wav");
    const auto takeFlac = x.getChildFile ("take.flac");
    const auto other = x.getChildFile ("other.wav");
    for (const auto& f : { takeX, takeY, other })
        ASSERT_TRUE (
            writeWav (f, 48000.0, juce::AudioChannelSet::stereo(), 24000, sine (440.0, -20.0, 48000.0)));
    ASSERT_TRUE (
        writeFlac (takeFlac, 48000.0, juce::AudioChannelSet::stereo(), 24000, sine (550.0, -20.0, 48000.0)));
    const auto out = folder.getFile ("out");
    ASSERT_TRUE (out.createDirectory());
    // An earlier export that must survive, and a file that is loaded but not in the list.
    const auto kept = out.getChildFile ("other-optimized.wav");
    ASSERT_TRUE (writeWav (kept, 48000.0, juce::AudioChannelSet::mono(), 4800, sine (330.0, -20.0, 48000.0)));
    const auto keptBytes = kept.loadFileAsString();

    // Every file in the test's folder with its size and time: a refused batch changes none of them.
    const auto snapshot = [this] {
        juce::StringArray entries;
        for (const auto& f : folder.folder.findChildFiles (juce::File::findFilesAndDirectories, true))
            entries.add (f.getFullPathName() + " " + juce::String (f.getSize()) + " " +
                         juce::String (f.getLastModificationTime().toMilliseconds()));
        entries.sort (false);
        return entries;
    };

    struct Case
    {
        const char* label;
        juce::StringArray inputs;
        juce::File directory;
        const char* pattern;
        juce::File loadAside;    // loaded without changing the list (none: the list's first is loaded)
        juce::StringArray named; // what the refusal must name
    };
    const Case cases[] = {
        { "two folders, one name",
          { takeX.getFullPathName(), other.getFullPathName(), takeY.getFullPathName() },
          out,
          "%filename%-optimized",
          {},
          { takeX.getFullPathName(),
            takeY.getFullPathName(),
            out.getChildFile ("take-optimized.wav").getFullPathName() } },
        { "one name, two formats",
          { takeX.getFullPathName(), takeFlac.getFullPathName() },
          out,
          "%filename%-optimized",
          {},
          { takeX.getFullPathName(), takeFlac.getFullPathName() } },
        { "a target that is an input",
          { takeFlac.getFullPathName(), other.getFullPathName() },
          x,
          "%filename%",
          {},
          { other.getFullPathName() } },
        { "a target that is another input",
          { other.getFullPathName(), takeX.getFullPathName() },
          x,
          "take",
          {},
          { takeX.getFullPathName() } },
        { "a target that is the loaded file",
          { other.getFullPathName() },
          out,
          "%filename%-optimized",
          kept,
          { kept.getFullPathName(), other.getFullPathName() } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ASSERT_TRUE (processor->loadFiles (c.inputs)) << file().getStatusMessage();
        if (c.loadAside != juce::File())
        {
            ASSERT_TRUE (
                file().loadFiles (state(), juce::StringArray (c.loadAside.getFullPathName()), false));
        }
        const auto before = snapshot();
        const auto list = file().getFileList();
        const auto loaded = file().getLoadedFile();

        EXPECT_FALSE (file().exportBatch (state(), c.directory, c.pattern));
        const auto status = file().getStatusMessage();
        EXPECT_TRUE (status.startsWith ("Error: ")) << status;
        EXPECT_TRUE (status.contains ("Nothing was exported.")) << status;
        for (const auto& name : c.named)
            EXPECT_TRUE (status.contains ("\"" + name + "\"")) << status << "\nmissing: " << name;
        EXPECT_EQ (snapshot(), before);
        EXPECT_TRUE (file().getExportedFiles().isEmpty());
        EXPECT_EQ (file().getFileList(), list);
        EXPECT_EQ (file().getLoadedFile(), loaded);
        EXPECT_TRUE (file().isFileLoaded());
    }
    EXPECT_EQ (kept.loadFileAsString(), keptBytes);

    // A single export to the loaded file (by its path, or through a link) is refused too.
    ASSERT_TRUE (processor->loadFiles (juce::StringArray (other.getFullPathName())));
    const auto link = folder.getFile ("link.wav");
    ASSERT_TRUE (other.createSymbolicLink (link, true));
    const auto otherBytes = other.loadFileAsString();
    for (const auto& target : { other, link })
    {
        SCOPED_TRACE (target.getFullPathName());
        EXPECT_FALSE (file().exportFile (state(), target.getFullPathName(), false));
        EXPECT_TRUE (file().getStatusMessage().contains ("is the loaded file")) << file().getStatusMessage();
        EXPECT_EQ (other.loadFileAsString(), otherBytes);
    }

    // The same inputs with distinct targets export.
    ASSERT_TRUE (processor->loadFiles (juce::StringArray (takeX.getFullPathName(), other.getFullPathName())));
    ASSERT_TRUE (file().exportBatch (state(), out, "%filename%-optimized")) << file().getStatusMessage();
    EXPECT_TRUE (out.getChildFile ("take-optimized.wav").existsAsFile());
    EXPECT_NE (kept.loadFileAsString(), keptBytes);
}

TEST (AudioFileExportName, ThePatternGivesOnePlainNameInsideTheFolder)
{
    struct Case
    {
        const char* pattern;
        const char* expected; // empty: refused
    };
    for (const auto& c : { Case { "%filename%-optimized", "Song-optimized.wav" },
                           Case { "master", "master.wav" },
                           Case { "%filename%_%filename%", "Song_Song.wav" },
                           Case { "%FILENAME%", "%FILENAME%.wav" },
                           Case { "../%filename%", "" },
                           Case { "/tmp/%filename%", "" },
                           Case { "sub/%filename%", "" },
                           Case { "a\\b", "" },
                           Case { "..", "" },
                           Case { "", "" } })
    {
        SCOPED_TRACE (c.pattern);
        juce::String name;
        const auto result = LoudnessAudioFile::exportFileName ("/music/Song.flac", c.pattern, name);
        if (juce::String (c.expected).isEmpty())
        {
            EXPECT_TRUE (result.failed());
        }
        else
        {
            EXPECT_TRUE (result.wasOk());
            EXPECT_EQ (name, c.expected);
        }
    }
}

TEST_F (AudioFilePlayerTest, AnExportThatRunsOutOfMemoryFailsAndRestoresEverything)
{
    MARIVANE_SKIP_WITHOUT_ALLOCATION_COUNTER();
    const auto path = folder.getFile ("programme.wav");
    ASSERT_TRUE (writeWav (path, 48000.0, juce::AudioChannelSet::stereo(), 48000, movingProgramme (48000.0)));
    ASSERT_TRUE (processor->loadFiles (juce::StringArray (path.getFullPathName())));
    const auto target = folder.getFile ("keep.wav");
    ASSERT_TRUE (target.replaceWithText ("keep"));
    const bool suspended = processor->isSuspended();

    for (const int allowed : { 0, 5, 40 })
    {
        SCOPED_TRACE (allowed);
        bool exported = true;
        {
            allocation_counter::ScopedFailure failure (allowed);
            exported = file().exportFile (state(), target.getFullPathName(), false);
        }
        EXPECT_FALSE (exported);
        EXPECT_EQ (target.loadFileAsString(), "keep");
        EXPECT_EQ (processor->isSuspended(), suspended);
        EXPECT_TRUE (file().isFileLoaded());
        EXPECT_FALSE (engine().exporting.load());
    }
    EXPECT_TRUE (file().exportFile (state(), target.getFullPathName(), false));
}
} // namespace MARIVANE_UNITY_ID

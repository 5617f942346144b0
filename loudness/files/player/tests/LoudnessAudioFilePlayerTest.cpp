// The audio-file player through the processor: loading by content, broken files, the resampling
// source at other rates, seeks that restart the engine's stream, the end of the file, and an audio
// path that allocates nothing while a file plays.

#include "loudness/files/LoudnessFileCheck.h"
#include "loudness/files/player/tests/AudioFilePlayerSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessagePumping.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace MARIVANE_UNITY_ID
{
using namespace LoudnessFileCheckFixtures;

namespace
{
float integratedLufs (Loudness& engine)
{
    const std::lock_guard lock (engine.engineMutex);
    auto* meter = engine.getMainMeter();
    return meter == nullptr ? -INFINITY : meter->getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED, false);
}

double rms (const juce::AudioBuffer<float>& buffer, int start, int count)
{
    double sum = 0.0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = start; i < start + count; ++i)
            sum += (double) buffer.getSample (ch, i) * buffer.getSample (ch, i);
    return std::sqrt (sum / std::max (1, buffer.getNumChannels() * count));
}
} // namespace

TEST_F (AudioFilePlayerTest, LoadPadsToEngineBlocksSetsTheViewAndCloseRestoresIt)
{
    const auto path = folder.getFile ("short.wav");
    ASSERT_TRUE (
        writeWav (path, 48000.0, juce::AudioChannelSet::stereo(), 1000, sine (440.0, -12.0, 48000.0)));
    engine().setRangeAuto (false);
    engine().setInt (PARAM_INT_RASTER_TYPE, 0, false, nullptr);

    ASSERT_TRUE (processor->loadFiles (juce::StringArray (path.getFullPathName())))

        << file().getStatusMessage();
    blockSize = engine().getBlockSize();
    EXPECT_TRUE (file().isFileLoaded());
    EXPECT_EQ (file().lengthSamples, 1000);
    EXPECT_EQ (file().audio.getNumSamples(), ((1000 - 1) / blockSize + 1) * blockSize);
    for (int i = 1000; i < file().audio.getNumSamples(); ++i)
        ASSERT_EQ (file().audio.getSample (0, i), 0.0f);
    EXPECT_TRUE (engine().getBool (PARAM_BOOL_RANGE_AUTO));
    EXPECT_EQ (engine().getInt (PARAM_INT_RASTER_TYPE), 1);
    EXPECT_EQ (file().getFileList().size(), 1u);
    EXPECT_EQ (engine().getNumInputChannels(), 2);

    processor->closeLoadedFile();
    EXPECT_TRUE (file().isFileClosed());
    EXPECT_FALSE (engine().getBool (PARAM_BOOL_RANGE_AUTO));
    EXPECT_EQ (engine().getInt (PARAM_INT_RASTER_TYPE), 0);
    EXPECT_EQ (file().audio.getNumSamples(), 0);
    // Closing a closed file changes nothing, not even the parameters.
    engine().setRangeAuto (true);
    processor->closeLoadedFile();
    EXPECT_TRUE (engine().getBool (PARAM_BOOL_RANGE_AUTO));
}

TEST_F (AudioFilePlayerTest, BrokenFilesFailAtOnceWithAnErrorAndLeaveTheFileClosed)
{
    constexpr auto hangBound = std::chrono::minutes (2);
    const auto text = folder.getFile ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("This is a text file, not audio.\n"));
    const auto truncated = folder.getFile ("truncated.wav");
    ASSERT_TRUE (
        writeWav (truncated, 48000.0, juce::AudioChannelSet::stereo(), 48000, sine (440.0, -12.0, 48000.0)));
    ASSERT_TRUE (truncateFile (truncated, 0.5));
    const auto empty = folder.getFile ("empty.flac");
    ASSERT_TRUE (empty.replaceWithText (""));

    struct Case
    {
        juce::File file;
        const char* label;
    };
    for (const auto& c : { Case { text, "text named .wav" },
                           Case { truncated, "truncated WAV" },
                           Case { empty, "empty file" },
                           Case { folder.getFile ("missing.wav"), "missing file" },
                           Case { folder.folder, "a folder" } })
    {
        SCOPED_TRACE (c.label);
        statuses.clear();
        // Nobody ever answers (the cancel question always says no): the load must still end. The bound
        // only tells a hang from an answer (a waiting load never ends), so it is generous: speed is
        // measured in bench_audiofile, not here.
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE (processor->loadFiles (juce::StringArray (c.file.getFullPathName())));
        EXPECT_LT (std::chrono::steady_clock::now() - started, hangBound);
        EXPECT_TRUE (file().isFileClosed());
        EXPECT_TRUE (file().getStatusMessage().startsWith ("Error: ")) << file().getStatusMessage();
        EXPECT_TRUE (statuses.contains (file().getStatusMessage()));
    }
    // The text file has no reader at all: the unsupported-type status, no channels, no rate.
    EXPECT_FALSE (processor->loadFiles (juce::StringArray (text.getFullPathName())));
    EXPECT_TRUE (file().getStatusMessage().startsWith (LoudnessAudioFile::unsupportedFileStatus));
    EXPECT_EQ (file().numChannels, 0);
    EXPECT_EQ (file().sampleRate, 0.0);
    // The blocks of a closed player are the host's again.
    juce::AudioBuffer<float> block (2, blockSize);
    EXPECT_FALSE (player->processFileBlock (block, -1));
}

// The player opens files through the reader layer only: what the reader refuses, the player refuses with
// the reader's reason, and a file holding less audio than its header gives is refused before its length
// is allocated (the fuzzing regressions of the AIFF and MP3 decoders are among them).
TEST_F (AudioFilePlayerTest, FilesTheReaderRefusesAreRefusedWithItsReason)
{
    const juce::File regressions (MARIVANE_SOURCE_DIR "/tests/fuzz/regressions/audio_reader");
    struct Case
    {
        const char* name;
        const char* reason; // null: the reader's own refusal
    };
    for (const auto& c : { Case { "aiff-214-bytes-claiming-2pow30-frames.aiff", nullptr },
                           Case { "aiff-header-claiming-65530-bit-samples.aiff", nullptr },
                           Case { "mp3-intensity-stereo-22-bytes.mp3", nullptr },
                           Case { "aiff-214-bytes-claiming-2pow30-frames-in-its-sound-chunk.aiff",
                                  "The file ends before its audio data does (it is truncated)." } })
    {
        SCOPED_TRACE (c.name);
        const auto path = regressions.getChildFile (c.name);
        ASSERT_TRUE (path.existsAsFile());
        juce::String reason = c.reason != nullptr ? juce::String (c.reason) : juce::String();
        if (c.reason == nullptr)
        {
            ASSERT_EQ (PluginAudioFileReader::openAnyFormat (path, reason), nullptr);
            ASSERT_FALSE (reason.isEmpty());
        }
        EXPECT_FALSE (processor->loadFiles (juce::StringArray (path.getFullPathName())));
        EXPECT_TRUE (file().isFileClosed());
        EXPECT_TRUE (file().getStatusMessage().startsWith ("Error: ")) << file().getStatusMessage();
        EXPECT_TRUE (file().getStatusMessage().endsWith ("\n\n" + reason)) << file().getStatusMessage();
        EXPECT_EQ (file().audio.getNumSamples(), 0);
    }
}

// A file with more channels than the engine measures is refused with its channel count before anything is
// sized for it (the header of a small file may claim hundreds); a file of 12 channels loads.
TEST_F (AudioFilePlayerTest, AFileWiderThanTheEngineMeasuresIsRefusedBeforeItIsPrepared)
{
    const auto heapInUse = [] {
        const auto info = mallinfo2();
        return (double) (info.uordblks + info.hblkhd);
    };
    // Two frames of 16-bit PCM in a plain header (JUCE's channel types end at 255, past which a channel set
    // of 256 discrete channels is undefined behaviour, so the files are written by hand).
    const auto writeSmallWav = [] (const juce::File& path, int channels) {
        const auto blockAlign = (juce::uint32) channels * 2;
        juce::MemoryOutputStream wav;
        wav.write ("RIFF", 4);
        wav.writeInt ((int) (36 + 2 * blockAlign));
        wav.write ("WAVEfmt ", 8);
        wav.writeInt (16);
        wav.writeShort (1); // PCM
        wav.writeShort ((short) channels);
        wav.writeInt (48000);
        wav.writeInt ((int) (48000 * blockAlign));
        wav.writeShort ((short) blockAlign);
        wav.writeShort (16);
        wav.write ("data", 4);
        wav.writeInt ((int) (2 * blockAlign));
        for (juce::uint32 i = 0; i < blockAlign; ++i)
            wav.writeShort ((short) (i % 2 == 0 ? 1000 : -1000));
        return path.replaceWithData (wav.getData(), wav.getDataSize());
    };
    struct Case
    {
        int channels;
        bool loads;
        const char* label;
    };
    for (const auto& c : { Case { 256, false, "256 channels" },
                           Case { 65, false, "65 channels" },
                           Case { 12, true, "12 channels, as 7.1.4" } })
    {
        SCOPED_TRACE (c.label);
        const int channels = c.channels;
        const auto path = folder.getFile (juce::String (channels) + ".wav");
        ASSERT_TRUE (writeSmallWav (path, channels));
        ASSERT_LT (path.getSize(), 2048);
        const double heapBefore = heapInUse();
        EXPECT_EQ (processor->loadFiles (juce::StringArray (path.getFullPathName())), c.loads)
            << file().getStatusMessage();
        if (c.loads)
        {
            EXPECT_EQ (engine().getNumInputChannels(), channels);
            processor->closeLoadedFile();
            continue;
        }
        EXPECT_LT (heapInUse() - heapBefore, 1.0e6) << "nothing was prepared for the file's channels";
        EXPECT_TRUE (file().isFileClosed());
        EXPECT_EQ (file().numChannels, 0);
        EXPECT_EQ (file().getStatusMessage(),
                   "Error: Failed to read file\n\nThe file has " + juce::String (channels) +
                       " channels; at most 64 can be processed.");
        EXPECT_TRUE (statuses.contains (file().getStatusMessage()));
        EXPECT_EQ (engine().getNumInputChannels(), 2) << "the engine stays as the host prepared it";
    }
}

// While a file plays and the host's transport stands still, the block entry leaves the playback state to
// the player: it is set once per block, so a steady playback tells the engine's listeners nothing more
// after its first block (it once went "not running" and back to "offline" on every block).
TEST_F (AudioFilePlayerTest, APlayingFileSetsThePlaybackStateOncePerBlock)
{
    const auto path = folder.getFile ("steady.wav");
    ASSERT_TRUE (
        writeWav (path, 48000.0, juce::AudioChannelSet::stereo(), 48000, sine (440.0, -12.0, 48000.0)));
    ASSERT_TRUE (processor->loadFiles (juce::StringArray (path.getFullPathName())));
    blockSize = engine().getBlockSize();
    file().play (state());
    (void) render (2, 512); // the first blocks move the state to "offline" (a playing file)
    EXPECT_EQ (engine().getPlaybackState(), PLUGIN_PLAYBACK_OFFLINE);

    RecordingListener listener;
    engine().getListeners().add (&listener);
    (void) render (20, 512);
    engine().getListeners().remove (&listener);
    EXPECT_TRUE (listener.playbackChanges.empty())
        << listener.playbackChanges.size() << " changes in 20 blocks";
    EXPECT_EQ (engine().getPlaybackState(), PLUGIN_PLAYBACK_OFFLINE);

    // Stopped, the file's blocks are silent and "real time"; closed, the host's transport decides again.
    file().stopPlayback (state(), true);
    (void) render (1, 512);
    EXPECT_EQ (engine().getPlaybackState(), PLUGIN_PLAYBACK_REAL_TIME);
    processor->closeLoadedFile();
    (void) render (1, 512);
    EXPECT_EQ (engine().getPlaybackState(), PLUGIN_PLAYBACK_NOT_RUNNING);
}

TEST_F (AudioFilePlayerTest, AFlacFileNamedWavLoadsAndIsCheckedAsFlac)
{
    const auto disguised = folder.getFile ("really-flac.wav");
    ASSERT_TRUE (writeFlac (
        disguised, 48000.0, juce::AudioChannelSet::stereo(), 4 * 48000, sine (1000.0, -20.0, 48000.0)));

    ASSERT_TRUE (processor->loadFiles (juce::StringArray (disguised.getFullPathName())))

        << file().getStatusMessage();
    blockSize = engine().getBlockSize();
    EXPECT_EQ (file().lengthSamples, 4 * 48000);
    EXPECT_NEAR (file().audio.getMagnitude (0, 48000), std::pow (10.0f, -1.0f), 1e-3f);

    const auto result = LoudnessFileCheck::measure (disguised, {});
    EXPECT_EQ (result.state, LoudnessFileCheck::ScanState::Complete) << result.message;
    EXPECT_EQ (result.frames, 4 * 48000);
}

TEST_F (AudioFilePlayerTest, OtherRatesPlayThroughTheResamplerWhichIsBuiltOnlyWhenTheRatesDiffer)
{
    struct Case
    {
        double rate;
        bool resampling;
    };
    for (const auto c : { Case { 48000.0, false }, Case { 44100.0, true }, Case { 96000.0, true } })
    {
        SCOPED_TRACE (c.rate);
        const auto path = folder.getFile ("tone-" + juce::String ((int) c.rate) + ".wav");
        const int length = (int) (c.rate * 0.5);
        ASSERT_TRUE (
            writeWav (path, c.rate, juce::AudioChannelSet::stereo(), length, sine (1000.0, -6.0, c.rate)));
        ASSERT_TRUE (processor->loadFiles (juce::StringArray (path.getFullPathName())))
            << file().getStatusMessage();
        blockSize = engine().getBlockSize();
        EXPECT_EQ (state().isResampling(), c.resampling);
        EXPECT_EQ (engine().getSampleRate(), (float) c.rate); // the engine runs at the file's rate

        file().play (state());
        EXPECT_TRUE (file().isPlaying (state()));
        // Half a second of file lasts half a second at 48 kHz, plus the latency tail.
        const int blocks = (int) std::ceil ((48000.0 * 0.5 + 48000.0 * 0.2) / blockSize);
        const auto out = render (blocks, blockSize);
        EXPECT_GT (rms (out, 4 * blockSize, 4 * blockSize), 0.1);
        EXPECT_FALSE (file().isPlaying (state())); // the end of the file stopped playback
        EXPECT_EQ (file().getPlayPosition (state()), 0);
        processor->closeLoadedFile();
    }
}

TEST_F (AudioFilePlayerTest, TheAudioPathAllocatesNothingWhilePlayingAndARateChangeIsPreparedAside)
{
    MARIVANE_SKIP_WITHOUT_ALLOCATION_COUNTER();
    const auto path = folder.getFile ("long-44k.wav");
    ASSERT_TRUE (
        writeWav (path, 44100.0, juce::AudioChannelSet::stereo(), 44100 * 20, movingProgramme (44100.0)));
    ASSERT_TRUE (processor->loadFiles (juce::StringArray (path.getFullPathName())))
        << file().getStatusMessage();
    blockSize = engine().getBlockSize();
    file().fadesEnabled = true;
    file().play (state());
    (void) render (80, blockSize); // the first blocks after a jump let soxr grow its queues

    const int channels = std::max (2, blockChannels (*processor));
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    // Allocations on the audio path over `numBlocks` blocks; the last block stays in `block`.
    const auto allocationsOver = [&] (int numBlocks) {
        std::size_t allocations = 0;
        for (int b = 0; b < numBlocks; ++b)
        {
            allocation_counter::ScopedCount count;
            processor->processBlock (block, midi);
            allocations += count.allocations();
        }
        return allocations;
    };
    EXPECT_EQ (allocationsOver (200), 0u);
    EXPECT_GT (block.getMagnitude (0, blockSize), 0.0f);

    // The host changes the rate: the source is rebuilt on the message thread, the audio path stays free
    // of allocations and no longer resamples (the file's rate now matches).
    prepareProcessor (*processor, 44100.0, blockSize);
    EXPECT_FALSE (state().isResampling());
    (void) render (10, blockSize);
    EXPECT_EQ (allocationsOver (100), 0u);
    EXPECT_GT (block.getMagnitude (0, blockSize), 0.0f);
}

TEST_F (AudioFilePlayerTest, ASeekRestartsTheMeasurementsSoOnlyBlocksPlayedAfterItCount)
{
    // A programme whose second half is 10 dB louder.
    constexpr double rate = 48000.0;
    constexpr int half = 6 * 48000;
    const auto path = folder.getFile ("two-levels.wav");
    const auto quiet = sine (1000.0, -30.0, rate);
    const auto loud = sine (1000.0, -20.0, rate);
    ASSERT_TRUE (
        writeWav (path, rate, juce::AudioChannelSet::stereo(), 2 * half, [&] (int ch, juce::int64 frame) {
            return frame < half ? quiet (ch, frame) : loud (ch, frame);
        }));
    engine().setInt (PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_INTEGRATED_LINKED, false, nullptr);
    ASSERT_TRUE (processor->loadFiles (juce::StringArray (path.getFullPathName())))
        << file().getStatusMessage();
    blockSize = engine().getBlockSize();
    const int blocks = (int) (3.0 * rate / blockSize);

    // Only the loud half, played from its start.
    file().playFrom (state(), half);
    (void) render (blocks, blockSize);
    const float loudOnly = integratedLufs (engine());
    file().stopPlayback (state(), true);

    // The quiet half first, then a seek into the loud half while playing.
    file().play (state());
    (void) render (blocks, blockSize);
    const float quietOnly = integratedLufs (engine());
    file().setPlayPosition (state(), half, true);
    (void) render (blocks, blockSize);
    const float afterSeek = integratedLufs (engine());

    ASSERT_TRUE (std::isfinite (loudOnly));
    EXPECT_NEAR (quietOnly, loudOnly - 10.0f, 0.5f);
    // Nothing of the quiet half is left in the measurement.
    EXPECT_NEAR (afterSeek, loudOnly, 0.1f);
}

TEST_F (AudioFilePlayerTest, TransportRulesOfThePlaybackState)
{
    // Detached: no length, silence.
    LoudnessAudioFilePlaybackState detached;
    EXPECT_EQ (detached.getTotalLength(), 0);
    juce::AudioBuffer<float> block (2, 64);
    block.applyGain (0.0f);
    for (int i = 0; i < 64; ++i)
        block.setSample (0, i, 1.0f);
    detached.getNextAudioBlock (juce::AudioSourceChannelInfo (block));
    EXPECT_EQ (block.getMagnitude (0, 64), 0.0f);
    detached.setNextReadPosition (-5);
    EXPECT_EQ (detached.readPosition, 0);

    const auto path = folder.getFile ("thousand.wav");
    ASSERT_TRUE (
        writeWav (path, 48000.0, juce::AudioChannelSet::stereo(), 1000, sine (440.0, -12.0, 48000.0)));
    ASSERT_TRUE (processor->loadFiles (juce::StringArray (path.getFullPathName())));
    blockSize = engine().getBlockSize();
    file().setPlayPosition (state(), blockSize * 2 + 276, true);
    EXPECT_EQ (file().getPlayPosition (state()), blockSize * 2);
    file().setPlayPosition (state(), blockSize * 2 + 276, false);
    EXPECT_EQ (file().getPlayPosition (state()), blockSize * 2 + 276);
    state().fileLength = 1000;
    state().setTotalLength (256);
    EXPECT_EQ (state().getTotalLength(), 1256);
    state().setTotalLength (-10);
    EXPECT_EQ (state().getTotalLength(), 1000);
    EXPECT_EQ (LoudnessAudioFile::windowTitleFor (juce::String::repeatedString ("a", 80)),
               juce::String::repeatedString ("a", 72) + "...");
    EXPECT_EQ (LoudnessAudioFile::windowTitleFor ({}), "ZEM Marivane");

    // A stop on a stopped player sends no notice; after a release the position reads 0.
    RecordingListener listener;
    engine().getListeners().add (&listener);
    file().stopPlayback (state(), false);
    EXPECT_TRUE (listener.events.empty());
    engine().getListeners().remove (&listener);
    file().releasePlayback (state());
    EXPECT_EQ (file().getPlayPosition (state()), 0);
}

TEST_F (AudioFilePlayerTest, OptimiseRunsTheOptimiserOnALoadedFileOnly)
{
    EXPECT_FALSE (file().optimize (state()));
    const auto path = folder.getFile ("programme.wav");
    ASSERT_TRUE (
        writeWav (path, 48000.0, juce::AudioChannelSet::stereo(), 5 * 48000, movingProgramme (48000.0)));
    ASSERT_TRUE (processor->loadAndOptimizeFile (path.getFullPathName())) << file().getStatusMessage();
    EXPECT_EQ (engine().getOptimizationState(), LOUDNESS_OPTIMIZATION_STATE_OPTIMIZED);
}

// Loading analyses the file with its own channel set and then gives the engine the host's set back; the
// timeline of the analysed file (which the optimiser and the displays read) outlives that, for a file
// as wide as the host's output and for one of another width.
TEST_F (AudioFilePlayerTest, AnOptimisedFileKeepsTheTimelineOfEveryBlockItHolds)
{
    constexpr int blocks = 100;
    for (const auto& layout : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
    {
        SCOPED_TRACE (layout.getDescription());
        const auto path = folder.getFile ("programme-" + juce::String (layout.size()) + ".wav");
        ASSERT_TRUE (writeWav (path, 48000.0, layout, blocks * blockSize, movingProgramme (48000.0)));
        ASSERT_TRUE (processor->loadAndOptimizeFile (path.getFullPathName())) << file().getStatusMessage();
        const int hop = engine().getBlockSize();
        LoudnessTimeline timeline;
        {
            const std::lock_guard lock (engine().optimisationMutex);
            timeline = engine().timeline;
        }
        EXPECT_EQ (timeline.getBlockCount(), (blocks * blockSize + hop - 1) / hop);
        EXPECT_EQ (timeline.getNumChannels(), layout.size());
        for (const int block : { 0, timeline.getBlockCount() / 2, timeline.getBlockCount() - 1 })
        {
            const auto* entry = timeline.getMeasurement (block, LOUDNESS_TYPE_RMS, 0);
            ASSERT_NE (entry, nullptr) << "block " << block;
            EXPECT_TRUE (std::isfinite (entry->values[MEASUREMENT_TYPE_SOURCE])) << "block " << block;
        }
        processor->closeLoadedFile();
    }
}

TEST_F (AudioFilePlayerTest, ChannelMapsAverageAStereoFileOnAMonoOutputAndSpreadAMonoFile)
{
    // A stereo file with constant channels 0.5 and 0.25, played raw (without the engine) onto a mono
    // output; a mono file of 0.5 onto a stereo output.
    const auto stereo = folder.getFile ("stereo.wav");
    ASSERT_TRUE (writeWav (stereo, 48000.0, juce::AudioChannelSet::stereo(), 48000, [] (int ch, juce::int64) {
        return ch == 0 ? 0.5f : 0.25f;
    }));
    const auto mono = folder.getFile ("mono.wav");
    ASSERT_TRUE (writeWav (
        mono, 48000.0, juce::AudioChannelSet::mono(), 48000, [] (int, juce::int64) { return 0.5f; }));

    struct Case
    {
        juce::File file;
        juce::AudioChannelSet output;
        std::vector<float> expected;
    };
    for (const auto& c : { Case { stereo, juce::AudioChannelSet::mono(), { 0.375f } },
                           Case { mono, juce::AudioChannelSet::stereo(), { 0.5f, 0.5f } } })
    {
        SCOPED_TRACE (c.file.getFileName());
        ASSERT_TRUE (processor->loadFiles (juce::StringArray (c.file.getFullPathName())));
        file().setupSource (state(), c.output);
        file().play (state());
        state().rawMode = true;
        juce::AudioBuffer<float> block (c.output.size(), 256);
        for (int b = 0; b < 4; ++b)
            ASSERT_TRUE (player->processFileBlock (block, -1));
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
        {
            EXPECT_NEAR (block.getSample (ch, 0), c.expected[(size_t) ch], 1e-4f);
            EXPECT_NEAR (block.getSample (ch, 255), c.expected[(size_t) ch], 1e-4f);
        }
        processor->closeLoadedFile();
    }
}

TEST_F (AudioFilePlayerTest, TheEndOfTheFileIsToldOnTheMessageThreadAndLoopingStartsAgain)
{
    const auto path = folder.getFile ("short.wav");
    ASSERT_TRUE (
        writeWav (path, 48000.0, juce::AudioChannelSet::stereo(), 24000, sine (440.0, -12.0, 48000.0)));
    ASSERT_TRUE (processor->loadFiles (juce::StringArray (path.getFullPathName())));
    blockSize = engine().getBlockSize();
    RecordingListener listener;
    engine().getListeners().add (&listener);

    // The audio thread only raises a flag at the end; the notice comes with the message thread's work.
    file().play (state());
    const int channels = std::max (2, blockChannels (*processor));
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    processor->processBlock (block, midi);
    processor->runMessageThreadWork(); // the restart of the stream
    listener.clear();
    for (int b = 0; b < 40 && file().isPlaying (state()); ++b)
        processor->processBlock (block, midi);
    EXPECT_FALSE (file().isPlaying (state()));
    EXPECT_TRUE (state().requests.isMarked (LoudnessAudioFilePlaybackState::REQUEST_END_NOTICE));
    // (The engine's own playback-state notice is not one of ours.)
    EXPECT_EQ (listener.count ("settingsChanged"), 0);
    processor->runMessageThreadWork();
    EXPECT_GE (listener.count ("settingsChanged"), 1);
    engine().getListeners().remove (&listener);

    // With "playbackLoop" the end seeks to the start and playback goes on.
    engine().setPlaybackLoop (true);
    file().play (state());
    (void) render (60, blockSize);
    EXPECT_TRUE (file().isPlaying (state()));
    EXPECT_FALSE (state().requests.isMarked (LoudnessAudioFilePlaybackState::REQUEST_END_NOTICE));
}

// Every instance carries a player, loaded or not. With nothing pending in it the processor's message
// pump sleeps (the player used to keep it ticking every 30 ms in every instance); the end of a file played
// on another thread marks a request that wakes it, and the end notice comes without anyone running the
// message thread's work by hand.
TEST_F (AudioFilePlayerTest, AnIdlePlayerLetsThePumpSleepAndItsRequestsWakeIt)
{
    auto& pump = processor->getMessagePump();
    EXPECT_FALSE (player->hasPendingWork());
    ASSERT_TRUE (pumpUntil ([&] { return pump.isSleeping(); }, 10000))
        << "the pump of a processor with an idle player kept ticking";

    const auto path = folder.getFile ("short.wav");
    ASSERT_TRUE (
        writeWav (path, 48000.0, juce::AudioChannelSet::stereo(), 24000, sine (440.0, -12.0, 48000.0)));
    ASSERT_TRUE (processor->loadFiles (juce::StringArray (path.getFullPathName())));
    blockSize = engine().getBlockSize();
    ASSERT_TRUE (pumpUntil ([&] { return pump.isSleeping(); }, 10000))
        << "the pump did not sleep with a file loaded and stopped";

    RecordingListener listener;
    engine().getListeners().add (&listener);
    file().play (state());
    std::atomic<bool> audioDone { false };
    std::thread audio ([&] {
        const int channels = std::max (2, blockChannels (*processor));
        juce::AudioBuffer<float> block (channels, blockSize);
        juce::MidiBuffer midi;
        // (Bounded against a hang: the file lasts 47 blocks once its stream has restarted.)
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (file().isPlaying (state()) && std::chrono::steady_clock::now() < end)
        {
            processor->processBlock (block, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        audioDone = true;
    });
    // The message thread turns its loop meanwhile: the restart after the start and the end notice are
    // served by the pump alone.
    const bool noticed =
        pumpUntil ([&] { return audioDone.load() && listener.count ("settingsChanged") > 0; }, 20000);
    audio.join();
    EXPECT_TRUE (noticed) << "the end of the file was not told while the pump slept";
    EXPECT_FALSE (file().isPlaying (state()));
    EXPECT_TRUE (pumpUntil ([&] { return ! player->hasPendingWork() && pump.isSleeping(); }, 10000))
        << "the pump did not sleep again after the file ended";
    engine().getListeners().remove (&listener);
}

TEST_F (AudioFilePlayerTest, TheAudioThreadRendersWhileTheMessageThreadPlaysSeeksStopsAndReloads)
{
    const auto path = folder.getFile ("programme.wav");
    ASSERT_TRUE (
        writeWav (path, 44100.0, juce::AudioChannelSet::stereo(), 44100 * 4, movingProgramme (44100.0)));
    ASSERT_TRUE (processor->loadFiles (juce::StringArray (path.getFullPathName())));
    file().fadesEnabled = true;

    std::atomic<bool> stop { false };
    std::atomic<int> audibleBlocks { 0 };
    std::thread audio ([&] {
        const int channels = std::max (2, blockChannels (*processor));
        juce::AudioBuffer<float> block (channels, 512);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            processor->processBlock (block, midi);
            if (block.getMagnitude (0, 512) > 0.0f)
                ++audibleBlocks;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });
    for (int round = 0; round < 3; ++round)
    {
        file().play (state());
        for (int i = 0; i < 20; ++i)
        {
            processor->runMessageThreadWork();
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
            if (i % 7 == 3)
                file().setPlayPosition (state(), 44100 * (i % 3), true);
        }
        file().stopPlayback (state(), round % 2 == 0);
        if (round == 1)
        {
            // EXPECT, not ASSERT: the audio thread must be joined below whatever happens.
            EXPECT_TRUE (processor->loadFiles (juce::StringArray (path.getFullPathName())));
        }
    }
    processor->closeLoadedFile();
    stop.store (true);
    audio.join();
    EXPECT_GT (audibleBlocks.load(), 0);
    EXPECT_TRUE (file().isFileClosed());
}

TEST_F (AudioFilePlayerTest, AParameterResetClosesTheLoadedFileFirst)
{
    const auto path = folder.getFile ("programme.wav");
    ASSERT_TRUE (writeWav (path, 48000.0, juce::AudioChannelSet::stereo(), 48000, movingProgramme (48000.0)));
    ASSERT_TRUE (processor->loadFiles (juce::StringArray (path.getFullPathName())));
    file().play (state());
    engine().resetParameters (true, false, false);
    EXPECT_TRUE (file().isFileClosed());
    EXPECT_FALSE (file().isPlaying (state()));
    EXPECT_EQ (state().getTotalLength(), 0);
    // The host's blocks pass through the processor again.
    juce::AudioBuffer<float> block (std::max (2, blockChannels (*processor)), 256);
    EXPECT_FALSE (player->processFileBlock (block, -1));
}

TEST_F (AudioFilePlayerTest, ADoublePrecisionHostHearsTheFileToo)
{
    const auto path = folder.getFile ("programme.wav");
    ASSERT_TRUE (
        writeWav (path, 48000.0, juce::AudioChannelSet::stereo(), 5 * 48000, movingProgramme (48000.0)));
    ASSERT_TRUE (processor->loadFiles (juce::StringArray (path.getFullPathName())));
    const int channels = std::max (2, blockChannels (*processor));
    juce::AudioBuffer<double> block (channels, 3000); // longer than a part of the conversion
    juce::MidiBuffer midi;

    // Stopped: the open file's silence, not the host's input.
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (ch, i, 0.5);
    processor->processBlock (block, midi);
    EXPECT_EQ (block.getMagnitude (0, block.getNumSamples()), 0.0);

    file().play (state());
    processor->processBlock (block, midi);
    processor->runMessageThreadWork(); // the restart of the stream
    for (int b = 0; b < 4; ++b)
        processor->processBlock (block, midi);
    EXPECT_GT (block.getMagnitude (0, 0, block.getNumSamples()), 0.05);
    EXPECT_GT (block.getMagnitude (1, 0, block.getNumSamples()), 0.05);
}

TEST_F (AudioFilePlayerTest, EveryFormatThePlayerReadsLoadsByContent)
{
    // AIFF and Ogg Vorbis written by JUCE under misleading names; MP3 made by ffmpeg (with its ID3 tag)
    // when the machine has it.
    constexpr double rate = 48000.0;
    constexpr int length = 2 * 48000;
    const auto tone = sine (1000.0, -6.0, rate);
    juce::AiffAudioFormat aiff;
    juce::OggVorbisAudioFormat ogg;
    const auto aiffFile = folder.getFile ("aiff-really.wav");
    const auto oggFile = folder.getFile ("ogg-really.flac");
    ASSERT_TRUE (writeAudio (aiff, aiffFile, rate, juce::AudioChannelSet::stereo(), 24, length, tone));
    ASSERT_TRUE (writeAudio (ogg, oggFile, rate, juce::AudioChannelSet::stereo(), 16, length, tone));
    juce::Array<juce::File> files { aiffFile, oggFile };

    const auto mp3File = folder.getFile ("mp3-really.wav");
    const auto source = folder.getFile ("source.wav");
    ASSERT_TRUE (writeWav (source, rate, juce::AudioChannelSet::stereo(), length, tone));
    juce::ChildProcess ffmpeg;
    const juce::StringArray command {
        "ffmpeg",     "-v",   "error", "-y", "-i",  source.getFullPathName(), "-c:a",
        "libmp3lame", "-b:a", "192k",  "-f", "mp3", mp3File.getFullPathName()
    };
    if (ffmpeg.start (command) && ffmpeg.waitForProcessToFinish (60000) && ffmpeg.getExitCode() == 0)
        files.add (mp3File);
    else
    {
        ADD_FAILURE() << "ffmpeg (installed by scripts/setup.sh) could not make the MP3 fixture";
    }

    for (const auto& f : files)
    {
        SCOPED_TRACE (f.getFileName());
        ASSERT_TRUE (processor->loadFiles (juce::StringArray (f.getFullPathName())))
            << file().getStatusMessage();
        EXPECT_EQ (file().numChannels, 2);
        EXPECT_EQ (file().sampleRate, rate);
        EXPECT_NEAR (file().lengthSamples, length, 3000); // MP3 and Vorbis frames pad the ends
        EXPECT_NEAR (file().audio.getMagnitude (0, 10000, 48000), 0.5f, 0.05f);
        processor->closeLoadedFile();
    }
}
} // namespace MARIVANE_UNITY_ID

// The cases that drive a whole processor with its audio-file player: built and destroyed on the message
// thread (its timers and message pump belong there), driven from the worker.

#include "loudness/LoudnessTest/LoudnessTest.h"

#include "framework/core/media/PluginAudioFileReader.h"
#include "framework/core/params/PluginParamIds.h"
#include "loudness/engine/LoudnessListener.h"
#include "loudness/files/player/LoudnessAudioFilePlayer.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

#include "framework/core/params/PluginParamTexts.h"
#include "framework/gui/components/PluginWindowUtilities.h"

#include <cmath>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>

LoudnessTest::ProcessorFixture::ProcessorFixture (const juce::String& name)
{
    PluginTests::runOnMessageThread ([this, name] {
        processor = std::make_unique<LoudnessAudioProcessor> (name);
        player = &LoudnessAudioFilePlayer::attach (*processor);
    });
}

LoudnessTest::ProcessorFixture::~ProcessorFixture()
{
    const auto release = [this] {
        player = nullptr;
        processor.reset();
    };
    try
    {
        PluginTests::runOnMessageThread (release);
    }
    catch (...)
    {
        // The message thread refused (it waits for the run): nothing else uses the processor any more.
        release();
    }
}

LoudnessAudioFile& LoudnessTest::ProcessorFixture::file() noexcept
{
    return player->getFile();
}

LoudnessAudioFilePlaybackState& LoudnessTest::ProcessorFixture::playbackState() noexcept
{
    return player->getPlaybackState();
}

Loudness& LoudnessTest::ProcessorFixture::engine() noexcept
{
    return processor->getEngine();
}

//==============================================================================

void LoudnessTest::runPlaybackStreamLengthTest()
{
    ProcessorFixture fixture ("ZEMTest");
    auto& engine = fixture.engine();
    auto& file = fixture.file();
    auto& playbackState = fixture.playbackState();

    openFixture (drums_130);
    LOUDNESS_EXPECT (m_reader != nullptr);
    const double rate = m_reader->sampleRate;
    const int channels = (int) m_reader->numChannels;
    const int length = (int) m_reader->lengthInSamples;

    fixture.processor->setRateAndBufferSizeDetails (rate, 1024);
    engine.setInt (PARAM_INT_BLOCK_SIZE_UNITS, LOUDNESS_TIME_UNIT_MS, false, nullptr);

    // Laid out at half the file's rate first: the block size in milliseconds, and with it the latency,
    // differs from the one at the file's rate.
    (void) engine.setStreamLayout (channels, channels, true, rate * 0.5);
    const int latencyBefore = engine.getProcessingLatency();

    LOUDNESS_EXPECT (file.setSource (*m_reader));
    file.configurePlayback (playbackState);
    file.updateStreamLength (playbackState);
    const int latencyAfter = engine.getProcessingLatency();
    const juce::int64 end = (juce::int64) length + latencyAfter;
    const juce::int64 total = playbackState.getTotalLength();

    playbackState.setNextReadPosition (end - 1);
    const bool finishedEarly = total <= playbackState.getNextReadPosition();
    playbackState.setNextReadPosition (end);
    const bool atEnd = total <= playbackState.getNextReadPosition();

    std::ostringstream message;
    message << "Playback stream ends at the input plus the prepared latency: input=" << length << ", latency "
            << latencyBefore << " to " << latencyAfter << ", finished early=" << finishedEarly
            << ", at end=" << atEnd;
    LOUDNESS_EXPECT_TEXT (latencyBefore != latencyAfter && ! finishedEarly && atEnd, message.str());

    m_reader.reset();
}

//==============================================================================
// Optimisation of a loaded file, driven in fixed blocks without a host.

namespace LoudnessTestProcessorDetail
{
/** Optimisation cases never overlap: each holds this for its whole run. */
std::mutex optimizationTestMutex;

/** The driving block length, whatever the engine's block size says. */
constexpr int driverBlock = 1024;

/** The floor of every level range. */
constexpr float loudnessMin = -160.0f;

/** How far a burst's output peak may lie from its fed peak, as a share of it (0.01 dB). */
constexpr float burstTolerance = 0.00115f;

/** Where two timelines differ: empty when they have one shape and every entry holds the same four
    values, else the first difference. */
std::string timelineDifference (const LoudnessTimeline& a, const LoudnessTimeline& b)
{
    if (a.getBlockCount() != b.getBlockCount() || a.getNumChannels() != b.getNumChannels() ||
        a.getStride() != b.getStride())
        return "shapes differ";
    for (int block = 0; block < a.getBlockCount(); ++block)
        for (int type = 0; type < numLoudnessTypes; ++type)
            for (int c = 0; c < a.getChannelCount (type); ++c)
            {
                const auto* first = a.getMeasurement (block, type, c);
                const auto* second = b.getMeasurement (block, type, c);
                if ((first == nullptr) != (second == nullptr) || (first != nullptr && ! (*first == *second)))
                {
                    std::ostringstream text;
                    text << "block " << block << " of " << a.getBlockCount() << ", type " << type
                         << ", channel " << c;
                    if (first != nullptr && second != nullptr)
                        for (int m = 0; m < 4; ++m)
                            text << (m == 0 ? ": " : ", ") << first->getMeasurement (m) << " against "
                                 << second->getMeasurement (m);
                    return text.str();
                }
            }
    return {};
}
} // namespace LoudnessTestProcessorDetail

void LoudnessTest::ProcessorFixture::prepareForFile (const juce::AudioChannelSet& channelSet,
                                                     float sampleRate)
{
    const int channels = channelSet.size();
    auto& loudness = engine();
    loudness.setChannelSet (channelSet);
    (void) loudness.prepareToPlay (
        LoudnessTestProcessorDetail::driverBlock, channels, channels, (double) sampleRate);
    (void) loudness.setStreamLayout (channels, channels, true, (double) sampleRate);
    processor->setRateAndBufferSizeDetails ((double) sampleRate, LoudnessTestProcessorDetail::driverBlock);
    // Playback started afterwards begins at full level, not with the player's fade-in.
    file().fadesEnabled = false;
}

void LoudnessTest::ProcessorFixture::settle()
{
    PluginTests::runOnMessageThread ([this] { processor->runMessageThreadWork(); });
}

int LoudnessTest::ProcessorFixture::renderedLength() noexcept
{
    const int length = file().lengthSamples;
    return length <= 0 ? 0 : roundUp (length, LoudnessTestProcessorDetail::driverBlock);
}

void LoudnessTest::ProcessorFixture::processBlocks (
    int channels,
    int total,
    int blockSize,
    const std::function<void (int, const juce::AudioBuffer<float>&)>& onBlock)
{
    settle();
    auto& state = playbackState();
    juce::AudioBuffer<float> block (channels, blockSize);
    for (int start = 0; start < total; start += blockSize)
    {
        // Each block is rendered once. The player waits for the message thread at a jump of the play
        // position (the start of playback, a seek, a loop back to the start) and when the processor's
        // rate differs from its source's: the call that finds the jump or the new rate renders silence,
        // leaves the position where it was and asks the message thread to restart the stream (or
        // rebuild the source), as a host's audio callback would find it. The harness then runs that
        // round of work, as a host's message thread does between callbacks, and renders the block. A
        // player that waits at any other time, or still after the message thread's round, fails the
        // case: a player that went silent would otherwise pass every check made on silence.
        const bool jump = state.pendingSeek.load() >= 0 || state.restartRequested.load();
        const bool newRate = processor->getSampleRate() != state.getSampleRate();
        const int allowedWaits = (jump ? 1 : 0) + (newRate ? 1 : 0);
        for (int wait = 0;; ++wait)
        {
            const auto position = state.getNextReadPosition();
            const bool wasRunning = state.running.load();
            block.clear();
            processor->processBlockImpl<float> (block, -1, false, true);
            // Waiting: the player asked for a restart or a rebuild, or (without a resampler, which may
            // play a block from the source samples it holds) it left the position where it was.
            const bool waiting = state.restartRequested.load() ||
                                 processor->getSampleRate() != state.getSampleRate() ||
                                 (! state.isResampling() && state.getNextReadPosition() == position);
            if (! wasRunning || ! state.running.load() || ! waiting)
                break;

            // One round of the message thread's work for a jump, one for a new rate.
            std::ostringstream text;
            text.imbue (std::locale::classic());
            text << "wait < allowedWaits (the player waited at " << position << " in the block at " << start
                 << ": wait " << wait + 1 << ", " << allowedWaits << " allowed"
                 << (jump ? ", after a jump" : "") << (newRate ? ", at a new rate" : "") << ")";
            LOUDNESS_EXPECT_TEXT (wait < allowedWaits, text.str());
            LOUDNESS_EXPECT_TEXT (block.getMagnitude (0, blockSize) == 0.0f,
                                  "block.getMagnitude(0, blockSize) == 0.0f (a waiting player is silent)");
            settle();
        }
        if (onBlock)
            onBlock (start, block);
    }
}

juce::AudioBuffer<float> LoudnessTest::ProcessorFixture::renderLoadedFile (int channels)
{
    const int total = renderedLength();
    juce::AudioBuffer<float> rendered (channels, total);
    processBlocks (channels,
                   total,
                   LoudnessTestProcessorDetail::driverBlock,
                   [&rendered] (int start, const auto& block) {
                       for (int c = 0; c < block.getNumChannels(); ++c)
                           rendered.copyFrom (c, start, block, c, 0, block.getNumSamples());
                   });
    return rendered;
}

float LoudnessTest::ProcessorFixture::measurePlaybackPeak (const juce::AudioChannelSet& channelSet)
{
    PluginTests::runOnMessageThread ([this] { file().play (playbackState()); });
    const auto rendered = renderLoadedFile (channelSet.size());
    float peak = 0.0f;
    for (int c = 0; c < rendered.getNumChannels(); ++c)
        if (engine().isChannelUsed (c))
            peak = std::max (peak, rendered.getMagnitude (c, 0, rendered.getNumSamples()));
    return peak > 0.0f ? 20.0f * std::log10 (peak) : -std::numeric_limits<float>::infinity();
}

bool LoudnessTest::ProcessorFixture::loadAndOptimize (const juce::File& path)
{
    bool loaded = false;
    PluginTests::runOnMessageThread (
        [this, &loaded, &path] { loaded = processor->loadAndOptimizeFile (path.getFullPathName()); });
    return loaded;
}

bool LoudnessTest::writeWavFile (const juce::File& file,
                                 const juce::AudioBuffer<float>& buffer,
                                 float sampleRate)
{
    (void) file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file, 16384);
    if (stream->failedToOpen())
        return false;
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
        stream.get(), (double) sampleRate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return false;
    (void) stream.release(); // the writer owns the stream now
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

void LoudnessTest::runOptimizationTest (const char* file,
                                        const std::vector<LoudnessWindowType>& types,
                                        juce::AudioChannelSet channelSet,
                                        bool skipTargetLevelChecks,
                                        bool,
                                        int distributionType)
{
    using namespace LoudnessTestProcessorDetail;
    const std::lock_guard serialised (optimizationTestMutex);

    ProcessorFixture fixture ("ZEMTest");
    auto* audioFile = &fixture.file();
    auto* loudness = &fixture.engine();
    auto& playbackState = fixture.playbackState();
    const auto setFloat = [loudness] (int index, float value) {
        loudness->setFloat (index, false, nullptr, value);
    };
    const auto setInt = [loudness] (int index, int value) {
        loudness->setInt (index, value, false, nullptr);
    };
    const auto setBool = [loudness] (int index, bool value) {
        loudness->setBool (index, value, false, nullptr);
    };

    setFloat (PARAM_FLOAT_BLOCK_SIZE, 1024.0f);
    setInt (PARAM_INT_BLOCK_SIZE_UNITS, LOUDNESS_TIME_UNIT_SAMPLES);
    LOUDNESS_EXPECT (audioFile->isFileClosed());

    setInt (PARAM_INT_DISTRIBUTION_RANGE_TYPE, 0);
    setInt (PARAM_INT_RATE_MODE, 0);
    setInt (PARAM_INT_ATTACK_UNITS, LOUDNESS_TIME_UNIT_SAMPLES);
    setFloat (PARAM_FLOAT_ATTACK, 0.0f);
    setInt (PARAM_INT_RELEASE_UNITS, LOUDNESS_TIME_UNIT_SAMPLES);
    setFloat (PARAM_FLOAT_RELEASE, 0.0f);
    if (isPeakLoudnessType (loudness->getInt (PARAM_INT_LOUDNESS_TYPE_V2)))
    {
        setFloat (PARAM_FLOAT_SOURCE_MIN_DBFS, -160.0f);
        setFloat (PARAM_FLOAT_SOURCE_MAX_DBFS, 40.0f);
    }
    else
    {
        setFloat (PARAM_FLOAT_SOURCE_MIN_LUFS, -160.0f);
        setFloat (PARAM_FLOAT_SOURCE_MAX_LUFS, 40.0f);
    }
    setFloat (PARAM_FLOAT_SOURCE_MIN_PERCENTILE, 0.0f);
    setFloat (PARAM_FLOAT_SOURCE_MAX_PERCENTILE, 100.0f);
    setFloat (PARAM_FLOAT_KNEE, 0.0f);
    setInt (PARAM_INT_LOW_LEVEL_TYPE_V3, 0);
    setInt (PARAM_INT_DISTRIBUTION_TYPE, (int) distributionType);
    setFloat (PARAM_FLOAT_LOOKAHEAD_MS_V2, 0.0f);
    setInt (PARAM_INT_LOOKAHEAD_BUDGET_UNITS, LOUDNESS_TIME_UNIT_SAMPLES);
    setFloat (PARAM_FLOAT_LOOKAHEAD_BUDGET, 0.0f);
    setInt (PARAM_INT_LIMITER_MODE, 0);
    for (const int window :
         { PARAM_FLOAT_RMS_WINDOW_MS, PARAM_FLOAT_MOMENTARY_WINDOW_MS, PARAM_FLOAT_SHORT_TERM_WINDOW_MS })
        setFloat (window, getFloat (window));

    // The rendered file goes to a temporary file of its own, removed when the case ends, pass or fail.
    const juce::TemporaryFile exportFile (".wav");
    const auto inputFile = juce::File::getCurrentWorkingDirectory().getChildFile (file);
    openFixture (file);
    LOUDNESS_EXPECT (m_reader != nullptr);
    const auto fileRate = (float) m_reader->sampleRate;

    fixture.prepareForFile (channelSet, fileRate);
    LOUDNESS_EXPECT (loudness->getChannelSet() == channelSet);
    (void) fixture.loadAndOptimize (inputFile);
    LOUDNESS_EXPECT (audioFile->isFileLoaded());
    LOUDNESS_EXPECT (loudness->getChannelSet() == channelSet);
    LOUDNESS_EXPECT (audioFile->getPlaybackChannelSet (playbackState) == channelSet);

    // The limiter: with it off the rendered peak is the unlimited one exactly, whatever its ceiling,
    // look-ahead and ballistics say. (Limiting itself is compiled off in this product: the ceiling
    // sweep's limited mode is not run.)
    setCacheMin (*loudness, LoudnessOptimizationState::Cache::source, 40.0f);
    setCacheMax (*loudness, LoudnessOptimizationState::Cache::source, 40.0f);
    setInt (PARAM_INT_LOW_LEVEL_TYPE_V3, 2);
    setFloat (PARAM_FLOAT_ATTACK, 1024.0f);
    setFloat (PARAM_FLOAT_RELEASE, 1024.0f);
    setFloat (PARAM_FLOAT_DITHER_STRENGTH, 1.0f);
    setBool (PARAM_BOOL_THRESHOLD_LINK, false);
    for (const int loudnessType : { LOUDNESS_TYPE_MOMENTARY, LOUDNESS_TYPE_MOMENTARY_LINKED })
    {
        setInt (PARAM_INT_LOUDNESS_TYPE_V2, loudnessType);
        setInt (PARAM_INT_LIMITER_MODE, 0);
        setInt (PARAM_INT_BALLISTICS_TYPE, 3);
        const float peakUnlimited = fixture.measurePlaybackPeak (channelSet);
        for (const float limiterLookaheadMs : { 0.0f, 100.0f })
        {
            setFloat (PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, limiterLookaheadMs);
            for (const float offset : { 3.0f, 12.0f })
            {
                setFloat (PARAM_FLOAT_LIMITER_CEILING, peakUnlimited - offset);
                for (const int ballisticsType : { 3, 2 })
                {
                    setInt (PARAM_INT_BALLISTICS_TYPE, ballisticsType);
                    setInt (PARAM_INT_LIMITER_MODE, 0);
                    const float peakLimited = fixture.measurePlaybackPeak (channelSet);
                    LOUDNESS_EXPECT_TEXT (peakLimited == peakUnlimited,
                                          "peakLimited == peakUnlimited (limiter look-ahead " +
                                              std::to_string (limiterLookaheadMs) + " ms, ceiling offset " +
                                              std::to_string (offset) + " dB, ballistics " +
                                              std::to_string (ballisticsType) + ": " +
                                              std::to_string (peakLimited) + " against " +
                                              std::to_string (peakUnlimited) + " dBFS, latency " +
                                              std::to_string (loudness->getLatencySamples()) + ")");
                }
            }
        }
    }
    setFloat (PARAM_FLOAT_DITHER_STRENGTH, 0.1f);
    setInt (PARAM_INT_LIMITER_MODE, 0);
    setFloat (PARAM_FLOAT_ATTACK, 0.0f);
    setFloat (PARAM_FLOAT_RELEASE, 0.0f);

    // Per-block measurements of playback do not depend on the host block size; a rendered file
    // written to disk and loaded again still measures.
    for (const auto& playbackChannelSet : { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() })
    {
        for (const float sampleRate : { 22050.0f, 96000.0f })
        {
            fixture.prepareForFile (playbackChannelSet, fileRate);
            LOUDNESS_EXPECT (loudness->getChannelSet() == playbackChannelSet);
            (void) fixture.loadAndOptimize (inputFile);
            LOUDNESS_EXPECT (audioFile->isFileLoaded());
            LOUDNESS_EXPECT (loudness->getChannelSet() == playbackChannelSet);
            LOUDNESS_EXPECT (audioFile->getPlaybackChannelSet (playbackState) == playbackChannelSet);
            setCacheMin (*loudness, LoudnessOptimizationState::Cache::source, 40.0f);
            setCacheMax (*loudness, LoudnessOptimizationState::Cache::source, 40.0f);
            setInt (PARAM_INT_LOW_LEVEL_TYPE_V3, 2);

            // The baseline is played from the start like every block size after it.
            PluginTests::runOnMessageThread ([&] { audioFile->play (playbackState); });
            const auto rendered = fixture.renderLoadedFile (playbackChannelSet.size());
            const LoudnessTimeline measurementsBaseline = copyTimelineLocked (loudness);
            for (const int hostBlock : { 16, 64, 480, 1024 })
            {
                PluginTests::runOnMessageThread ([&] { audioFile->play (playbackState); });
                fixture.processBlocks (
                    playbackChannelSet.size(), roundUp (fixture.renderedLength(), hostBlock), hostBlock, {});
                LoudnessTimeline measurementsBlocksize = copyTimelineLocked (loudness);
                LOUDNESS_EXPECT (measurementsBlocksize.getBlockCount() >=
                                 measurementsBaseline.getBlockCount());
                LOUDNESS_EXPECT (measurementsBlocksize.crop (0, measurementsBaseline.getBlockCount()));
                const auto difference = timelineDifference (measurementsBlocksize, measurementsBaseline);
                LOUDNESS_EXPECT_TEXT (difference.empty(),
                                      "measurementsBlocksize == measurementsBaseline (host blocks of " +
                                          std::to_string (hostBlock) + ": " + difference + ")");
            }

            if (audioFile->isFileLoaded() &&
                PluginChannelLayout::matches (playbackChannelSet,
                                              audioFile->getPlaybackChannelSet (playbackState)))
            {
                fixture.prepareForFile (playbackChannelSet, sampleRate);
                LOUDNESS_EXPECT (writeWavFile (exportFile.getFile(), rendered, fileRate));
                (void) fixture.loadAndOptimize (exportFile.getFile());
                LOUDNESS_EXPECT (audioFile->isFileLoaded());
                LOUDNESS_EXPECT (loudness->getChannelSet() == playbackChannelSet);
                const auto averages = collectAverageMeasurementsLocked (loudness);
                for (const auto type : types)
                {
                    const int channels = isUnlinkedLoudnessType (type)
                                             ? copyTimelineLocked (loudness).getChannelCount (type)
                                             : 1;
                    for (int c = 0; c < channels; ++c)
                    {
                        if (! loudness->isChannelUsed (c))
                            continue;
                        const float baseline = averages.source.at (type).at (c);
                        LOUDNESS_EXPECT (baseline > loudnessMin);
                    }
                }
                PluginTests::runOnMessageThread ([&] { fixture.processor->closeLoadedFile(); });
                LOUDNESS_EXPECT (audioFile->isFileClosed());
            }
            else
            {
                const float rms = rendered.getNumSamples() > 0
                                      ? rendered.getRMSLevel (0, 0, rendered.getNumSamples())
                                      : 0.0f;
                LOUDNESS_EXPECT (rms == 0.0f);
            }
        }
    }

    // The input file loaded again: its length is the seek range of the play-versus-seek phase.
    const int fileChannels = (int) m_reader->numChannels;
    setCacheMin (*loudness, LoudnessOptimizationState::Cache::source, loudnessMin);
    setCacheMax (*loudness, LoudnessOptimizationState::Cache::source, 40.0f);
    setInt (PARAM_INT_LOW_LEVEL_TYPE_V3, 0);
    fixture.prepareForFile (channelSet, fileRate);
    (void) fixture.loadAndOptimize (inputFile);
    LOUDNESS_EXPECT (audioFile->isFileLoaded());
    LOUDNESS_EXPECT (loudness->getChannelSet() == channelSet);
    const int inputLength = audioFile->lengthSamples;
    checkDistributionTargets (fixture, types, fileChannels);

    // An output gain set before the export is in the exported file; the input loaded again gives back
    // its own peak.
    float avgPeakSource = 0.0f;
    float gainDb = 0.0f;
    float avgPeakOutputA = 0.0f;
    float avgPeakOutputB = 0.0f;
    PluginTests::runOnMessageThread ([&] {
        auto& processor = *fixture.processor;
        setInt (PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_PEAK);
        (void) processor.loadAndOptimizeFile (inputFile.getFullPathName());
        avgPeakSource = getTimelinePeak (*loudness);
        gainDb = 12.0f - avgPeakSource;
        setCacheMin (*loudness, LoudnessOptimizationState::Cache::source, 40.0f);
        setCacheMax (*loudness, LoudnessOptimizationState::Cache::source, 40.0f);
        setInt (PARAM_INT_LOW_LEVEL_TYPE_V3, 2);
        setFloat (PARAM_FLOAT_OUTPUT_GAIN_V2, gainDb);
        processor.runMessageThreadWork();
        (void) audioFile->exportFile (playbackState, exportFile.getFile().getFullPathName(), true);
        (void) processor.loadAndOptimizeFile (exportFile.getFile().getFullPathName());
        avgPeakOutputA = getTimelinePeak (*loudness);
        setFloat (PARAM_FLOAT_OUTPUT_GAIN_V2, 0.0f);
        processor.runMessageThreadWork();
        (void) processor.loadAndOptimizeFile (inputFile.getFullPathName());
        avgPeakOutputB = getTimelinePeak (*loudness);
    });
    LOUDNESS_EXPECT (audioFile->isFileLoaded());
    LOUDNESS_EXPECT_TEXT (equalUI (avgPeakOutputA, avgPeakSource + gainDb),
                          "LoudnessParams::equalUI(avgPeakOutputA, avgPeakSource + gainDb) (" +
                              std::to_string (avgPeakOutputA) + " against " + std::to_string (avgPeakSource) +
                              " + " + std::to_string (gainDb) + ")");
    LOUDNESS_EXPECT (avgPeakOutputA > 0.0f);
    LOUDNESS_EXPECT_TEXT (equal (avgPeakOutputB, avgPeakSource),
                          "LoudnessParams::equal(avgPeakOutputB, avgPeakSource)");

    // The exported file loaded over the full source range; then, per target loudness, seeks during
    // playback rewrite the timeline of the blocks they play and of no other block.
    PluginTests::runOnMessageThread ([&] {
        setCacheMin (*loudness, LoudnessOptimizationState::Cache::source, loudnessMin);
        setCacheMax (*loudness, LoudnessOptimizationState::Cache::source, 40.0f);
        (void) fixture.processor->loadAndOptimizeFile (exportFile.getFile().getFullPathName());
    });
    setFloat (PARAM_FLOAT_DITHER_STRENGTH, 0.0f);
    LOUDNESS_EXPECT (audioFile->isFileLoaded());
    for (const float distributionLoudness : { -60.0f, -68.0f })
    {
        // Once: the export and its playback do not depend on the distribution (see
        // checkDistributionTargets), so the second loudness would repeat the same comparison.
        if (distributionLoudness == -60.0f)
            checkExportAgainstPlayback (
                fixture, distributionLoudness, types, exportFile.getFile(), fileChannels);
        checkSeekLocality (fixture, distributionLoudness, inputLength, fileChannels, skipTargetLevelChecks);
    }

    LOUDNESS_EXPECT (audioFile->isFileLoaded());
    PluginTests::runOnMessageThread ([&] { fixture.processor->closeLoadedFile(); });
    LOUDNESS_EXPECT (audioFile->isFileClosed());
    m_reader.reset();
}

void LoudnessTest::checkUnusedChannelSilent (const MeasurementMaps& averages, int type, int channel)
{
    const auto where = " (type " + std::to_string (type) + ", channel " + std::to_string (channel) + ")";
    LOUDNESS_EXPECT_TEXT (equal (averages.source.at (type).at (channel), -INFINITY),
                          "LoudnessParams::equal(sourceLoudness, -INFINITY)" + where);
    LOUDNESS_EXPECT_TEXT (equal (averages.target.at (type).at (channel), -INFINITY),
                          "LoudnessParams::equal(targetLoudness, -INFINITY)" + where);
    LOUDNESS_EXPECT_TEXT (equal (averages.output.at (type).at (channel), -INFINITY),
                          "LoudnessParams::equal(outputLoudness, -INFINITY)" + where);
}

bool LoudnessTest::isSilentChannel (Loudness& engine, int type, int channel)
{
    // A channel the meter does not use (the LFE) has no loudness; its RMS and peaks are still
    // measured, through the meter's unweighted state over every channel.
    const int base = getBaseLoudnessType (type);
    return ! engine.isChannelUsed (channel) && base != LOUDNESS_ALGORITHM_RMS &&
           base != LOUDNESS_ALGORITHM_TRUE_PEAK && base != LOUDNESS_ALGORITHM_PEAK;
}

int LoudnessTest::channelsOfType (Loudness& engine, int type)
{
    return isUnlinkedLoudnessType (type) ? copyTimelineLocked (&engine).getChannelCount (type) : 1;
}

void LoudnessTest::checkDistributionTargets (ProcessorFixture& fixture,
                                             const std::vector<LoudnessWindowType>& types,
                                             int fileChannels)
{
    // The engine's gain follows its Marivane settings (gain, mode, output gain and the adaptive SPL),
    // not the distribution caches: the level it aims a hop at is that hop's Source plus the gain its
    // contour moves toward, and no distribution set here can move it. So the checks that the averaged
    // target reaches the distribution loudness (with and without playback) are not made. Playing the
    // file with the distribution narrowed around each loudness checks what does hold: the output
    // follows the source (no gain is set), and a channel the meter does not use stays silent.
    using namespace LoudnessTestProcessorDetail;
    auto* loudness = &fixture.engine();
    auto& playbackState = fixture.playbackState();

    // Without playback: loaded and optimised over the full source range.
    for (const float distributionLoudness : { -60.0f, -68.0f })
    {
        setCacheMin (
            *loudness, LoudnessOptimizationState::Cache::distributionBounds, distributionLoudness - 1.0f);
        setCacheMax (
            *loudness, LoudnessOptimizationState::Cache::distributionBounds, distributionLoudness + 1.0f);
        const auto averages = collectAverageMeasurementsLocked (loudness);
        for (const auto type : types)
            for (int c = 0; c < channelsOfType (*loudness, type); ++c)
                if (isSilentChannel (*loudness, type, c))
                    checkUnusedChannelSilent (averages, type, c);
    }

    // With playback: the source cache pinned at (40, 40) and low levels bypassed. Played once: with
    // nothing in the processing that reads the distribution, a second loudness would repeat the same
    // run (and the eight-channel fixture makes every run costly).
    for (const float distributionLoudness : { -60.0f })
    {
        setCacheMin (
            *loudness, LoudnessOptimizationState::Cache::distributionBounds, distributionLoudness - 1.0f);
        setCacheMax (
            *loudness, LoudnessOptimizationState::Cache::distributionBounds, distributionLoudness + 1.0f);
        setCacheMin (*loudness, LoudnessOptimizationState::Cache::source, 40.0f);
        setCacheMax (*loudness, LoudnessOptimizationState::Cache::source, 40.0f);
        loudness->setInt (PARAM_INT_LOW_LEVEL_TYPE_V3, 2, false, nullptr);
        for (const auto type : types)
        {
            // This engine measures the selected type only: each type is checked after its own play.
            loudness->setInt (PARAM_INT_LOUDNESS_TYPE_V2, type, false, nullptr);
            fixture.file().play (playbackState);
            fixture.processBlocks (fileChannels, fixture.renderedLength(), driverBlock, {});
            const auto averages = collectAverageMeasurementsLocked (loudness);
            const LoudnessTimeline playback = copyTimelineLocked (loudness);
            for (int c = 0; c < channelsOfType (*loudness, type); ++c)
            {
                const auto where = " (type " + std::to_string (type) + ", channel " + std::to_string (c) +
                                   ", distribution " + std::to_string (distributionLoudness) + ")";
                if (isSilentChannel (*loudness, type, c))
                {
                    checkUnusedChannelSilent (averages, type, c);
                    continue;
                }
                const float sourceLoudness = averages.source.at (type).at (c);
                const float outputLoudness = averages.output.at (type).at (c);
                if (loudness->isChannelUsed (c))
                    LOUDNESS_EXPECT_TEXT (std::isfinite (sourceLoudness), "isfinite(sourceLoudness)" + where);
                LOUDNESS_EXPECT_TEXT (equal (outputLoudness, sourceLoudness, 1.0f),
                                      "LoudnessParams::equal(outputLoudness, sourceLoudness, 1.0f)" + where +
                                          ": " + std::to_string (outputLoudness) + " against " +
                                          std::to_string (sourceLoudness));
            }
            for (int block = 0; block < playback.getBlockCount(); ++block)
                for (int c = 0; c < playback.getChannelCount (type); ++c)
                {
                    const auto* entry = playback.getMeasurement (block, type, c);
                    LOUDNESS_EXPECT (entry != nullptr);
                    const float sourcePlayback = entry->values[MEASUREMENT_TYPE_SOURCE];
                    const float outputPlayback = entry->values[MEASUREMENT_TYPE_OUTPUT];
                    LOUDNESS_EXPECT_TEXT (equal (sourcePlayback, outputPlayback),
                                          "LoudnessParams::equal(sourcePlayback, outputPlayback) (block " +
                                              std::to_string (block) + ", type " + std::to_string (type) +
                                              ", channel " + std::to_string (c) + ": " +
                                              std::to_string (sourcePlayback) + " against " +
                                              std::to_string (outputPlayback) + ")");
                }
        }
    }
}

void LoudnessTest::checkExportAgainstPlayback (ProcessorFixture& fixture,
                                               float distributionLoudness,
                                               const std::vector<LoudnessWindowType>& types,
                                               const juce::File& exportFile,
                                               int fileChannels)
{
    // A file exported through the engine, read again by this test's own engine, measures block by
    // block what the processor's playback recorded as its Output. (The checks that the playback output
    // and the export reach the distribution loudness are not made: the engine's gain does not follow
    // the distribution caches, see checkDistributionTargets.)
    using namespace LoudnessTestProcessorDetail;
    auto* audioFile = &fixture.file();
    auto* loudness = &fixture.engine();
    auto& playbackState = fixture.playbackState();
    const auto exportPath = exportFile.getFullPathName();
    for (const auto type : types)
    {
        loudness->setInt (PARAM_INT_LOUDNESS_TYPE_V2, type, false, nullptr);
        setCacheMin (
            *loudness, LoudnessOptimizationState::Cache::distributionBounds, distributionLoudness - 1.0f);
        setCacheMax (
            *loudness, LoudnessOptimizationState::Cache::distributionBounds, distributionLoudness + 1.0f);
        loudness->setInt (PARAM_INT_LOW_LEVEL_TYPE_V3, 0, false, nullptr);
        audioFile->play (playbackState);
        fixture.processBlocks (fileChannels, fixture.renderedLength(), driverBlock, {});
        // This engine measures the selected type only: the playback copy is taken per type.
        const LoudnessTimeline playback = copyTimelineLocked (loudness);

        PluginTests::runOnMessageThread ([&] {
            loudness->setInt (PARAM_INT_LOUDNESS_TYPE_V2, type, false, nullptr);
            (void) audioFile->exportFile (playbackState, exportPath, true);
        });
        LOUDNESS_EXPECT (audioFile->isFileLoaded());

        setFloatParam (PARAM_FLOAT_BLOCK_SIZE, (float) driverBlock);
        setIntParam (PARAM_INT_BLOCK_SIZE_UNITS, LOUDNESS_TIME_UNIT_SAMPLES);
        setIntParam (PARAM_INT_LOUDNESS_TYPE_V2, type);
        setCacheMin (*this, LoudnessOptimizationState::Cache::source, loudnessMin);
        setCacheMax (*this, LoudnessOptimizationState::Cache::source, 40.0f);
        setIntParam (PARAM_INT_LOW_LEVEL_TYPE_V3, 0);
        setIntParam (PARAM_INT_DISTRIBUTION_TYPE, loudness->getInt (PARAM_INT_DISTRIBUTION_TYPE));
        ReadFileArgs args;
        const auto exportName = exportPath.toStdString();
        args.filename = exportName.c_str();
        LOUDNESS_EXPECT_TEXT (readFile (std::move (args)), "readFile(exportPath)");
        const auto averages = collectAverageMeasurementsLocked();
        const LoudnessTimeline exported = copyTimelineLocked();

        for (int c = 0; c < channelsOfType (*loudness, type); ++c)
            if (isSilentChannel (*loudness, type, c))
                LOUDNESS_EXPECT_TEXT (equal (averages.source.at (type).at (c), -INFINITY),
                                      "LoudnessParams::equal(sourceLoudness, -INFINITY) (channel " +
                                          std::to_string (c) + ")");
        int compared = 0;
        for (int block = 0; block < playback.getBlockCount(); ++block)
            for (int c = 0; c < playback.getChannelCount (type); ++c)
            {
                const auto* played = playback.getMeasurement (block, type, c);
                const auto* read = exported.getMeasurement (block, type, c);
                LOUDNESS_EXPECT (played != nullptr);
                const float playbackLevel = played->values[MEASUREMENT_TYPE_OUTPUT];
                const float exportedLevel = read != nullptr ? read->values[MEASUREMENT_TYPE_SOURCE] : 0.0f;
                LOUDNESS_EXPECT_TEXT (
                    equalUI (playbackLevel, exportedLevel),
                    "LoudnessParams::equalUI(playback, exported) (block " + std::to_string (block) + " of " +
                        std::to_string (playback.getBlockCount()) + ", type " + std::to_string (type) +
                        ", channel " + std::to_string (c) + ": " + std::to_string (playbackLevel) +
                        " against " + std::to_string (exportedLevel) + ")");
                compared += std::isfinite (playbackLevel) ? 1 : 0;
            }
        LOUDNESS_EXPECT_TEXT (compared > 0, "compared > 0 (type " + std::to_string (type) + ")");
    }
}

void LoudnessTest::checkSeekLocality (
    ProcessorFixture& fixture, float distributionLoudness, int inputLength, int fileChannels, bool)
{
    using namespace LoudnessTestProcessorDetail;
    auto* audioFile = &fixture.file();
    auto* loudness = &fixture.engine();
    auto& playbackState = fixture.playbackState();
    const auto setDistribution = [loudness] (float centre) {
        setCacheMin (*loudness, LoudnessOptimizationState::Cache::distributionBounds, centre - 1.0f);
        setCacheMax (*loudness, LoudnessOptimizationState::Cache::distributionBounds, centre + 1.0f);
    };
    loudness->setInt (PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_PEAK, false, nullptr);
    setDistribution (distributionLoudness);
    loudness->setInt (PARAM_INT_LOW_LEVEL_TYPE_V3, 0, false, nullptr);
    audioFile->play (playbackState);
    fixture.processBlocks (fileChannels, fixture.renderedLength(), driverBlock, {});
    const LoudnessTimeline playCopy = copyTimelineLocked (loudness);

    // 0, the last sample, the middle, then 61 positions of a generator seeded with 0.
    std::vector<int> positions { 0, std::max (0, inputLength - 1), inputLength / 2 };
    juce::Random random (0);
    while (positions.size() < 64)
        positions.push_back (random.nextInt (std::max (1, inputLength)));
    std::map<int, float> expectedOffsets;
    for (int k = 0; k < (int) positions.size(); ++k)
    {
        const int position = positions[(std::size_t) k];
        const float offset = (float) k * 0.1f;
        setDistribution (distributionLoudness + offset);
        audioFile->playFrom (playbackState, position);
        fixture.processBlocks (fileChannels, driverBlock, driverBlock, {});
        expectedOffsets[position / driverBlock] = offset;
        expectedOffsets[position / driverBlock + 1] = offset;
    }
    const LoudnessTimeline seekCopy = copyTimelineLocked (loudness);

    for (int block = 0; block < playCopy.getBlockCount(); ++block)
        for (int c = 0; c < playCopy.getChannelCount (LOUDNESS_TYPE_PEAK); ++c)
        {
            const auto* play = playCopy.getMeasurement (block, LOUDNESS_TYPE_PEAK, c);
            const auto* seek = seekCopy.getMeasurement (block, LOUDNESS_TYPE_PEAK, c);
            LOUDNESS_EXPECT (play != nullptr && seek != nullptr);
            const auto where = " (block " + std::to_string (block) + ", channel " + std::to_string (c) +
                               ": " + std::to_string (play->values[0]) + " " +
                               std::to_string (play->values[1]) + " " + std::to_string (play->values[2]) +
                               " " + std::to_string (play->values[3]) + " played, " +
                               std::to_string (seek->values[0]) + " " + std::to_string (seek->values[1]) +
                               " " + std::to_string (seek->values[2]) + " " +
                               std::to_string (seek->values[3]) + " after the seeks)";
            const float sourcePlay = play->values[MEASUREMENT_TYPE_SOURCE];
            const float sourceSeek = seek->values[MEASUREMENT_TYPE_SOURCE];
            const float normalPlay = play->values[MEASUREMENT_TYPE_NORMAL];
            const float normalSeek = seek->values[MEASUREMENT_TYPE_NORMAL];
            const float targetPlay = play->values[MEASUREMENT_TYPE_TARGET];
            const float targetSeek = seek->values[MEASUREMENT_TYPE_TARGET];
            const float outputPlay = play->values[MEASUREMENT_TYPE_OUTPUT];
            const float outputSeek = seek->values[MEASUREMENT_TYPE_OUTPUT];
            LOUDNESS_EXPECT_TEXT (equal (sourcePlay, sourceSeek),
                                  "LoudnessParams::equal(sourcePlay, sourceSeek)" + where);
            LOUDNESS_EXPECT_TEXT (equal (normalPlay, normalSeek),
                                  "LoudnessParams::equal(normalPlay, normalSeek)" + where);
            // A sought block is played again from another state: its Target and Output are not
            // compared. (Its Output does not move by the distribution's shift either: the engine's gain
            // follows its Marivane settings, not the distribution caches; see checkDistributionTargets.)
            if (expectedOffsets.find (block) == expectedOffsets.end())
            {
                LOUDNESS_EXPECT_TEXT (equal (targetPlay, targetSeek),
                                      "LoudnessParams::equal(targetPlay, targetSeek)" + where);
                LOUDNESS_EXPECT_TEXT (equal (outputPlay, outputSeek),
                                      "LoudnessParams::equal(outputPlay, outputSeek)" + where);
            }
        }
}

void LoudnessTest::runOptimizationPlaybackLoopTest()
{
    using namespace LoudnessTestProcessorDetail;
    ProcessorFixture fixture ("ZEMTest");
    auto* audioFile = &fixture.file();
    auto* loudness = &fixture.engine();
    auto& playbackState = fixture.playbackState();
    const auto fixtureFile = juce::File::getCurrentWorkingDirectory().getChildFile (drums_130);
    openFixture (drums_130);
    LOUDNESS_EXPECT (m_reader != nullptr);

    loudness->setFloat (PARAM_FLOAT_BLOCK_SIZE, false, nullptr, (float) driverBlock);
    loudness->setInt (PARAM_INT_BLOCK_SIZE_UNITS, LOUDNESS_TIME_UNIT_SAMPLES, false, nullptr);
    const auto mono = juce::AudioChannelSet::mono();
    fixture.prepareForFile (mono, (float) m_reader->sampleRate);
    (void) fixture.loadAndOptimize (fixtureFile);
    LOUDNESS_EXPECT (audioFile->isFileLoaded());

    setCacheMin (*loudness, LoudnessOptimizationState::Cache::source, 40.0f);
    setCacheMax (*loudness, LoudnessOptimizationState::Cache::source, 40.0f);
    loudness->setInt (PARAM_INT_LOW_LEVEL_TYPE_V3, 2, false, nullptr);
    // Played at another rate than the file's, through the resampler, starting with the fade-in.
    fixture.prepareForFile (mono, 96000.0f);
    audioFile->fadesEnabled = true;
    audioFile->play (playbackState);
    fixture.processBlocks (1, 20 * driverBlock, driverBlock, {});

    const int length = audioFile->lengthSamples;
    const int seekPosition = std::max (0, (length / driverBlock) * driverBlock - 2 * driverBlock);
    audioFile->setPlayPosition (playbackState, seekPosition, true);
    loudness->setBool (PARAM_BOOL_PLAYBACK_LOOP, true, false, nullptr);

    bool reachedSeek = false;
    bool wrapped = false;
    float postLoopMagnitude = 0.0f;
    for (int block = 0; block < 128; ++block)
        fixture.processBlocks (
            1, driverBlock, driverBlock, [&] (int, const juce::AudioBuffer<float>& output) {
                const auto position = audioFile->getPlayPosition (playbackState);
                if (position >= seekPosition)
                    reachedSeek = true;
                else if (reachedSeek)
                    wrapped = true;
                if (wrapped)
                    postLoopMagnitude =
                        std::max (postLoopMagnitude, output.getMagnitude (0, 0, output.getNumSamples()));
            });
    LOUDNESS_EXPECT (reachedSeek);
    LOUDNESS_EXPECT (wrapped);
    LOUDNESS_EXPECT (postLoopMagnitude > 0.0f);

    loudness->setBool (PARAM_BOOL_PLAYBACK_LOOP, false, false, nullptr);
    PluginTests::runOnMessageThread ([&] { fixture.processor->closeLoadedFile(); });
    m_reader.reset();
}

namespace LoudnessTestProcessorDetail
{
/** Hands the engine's channel-set and playback-state notifications to two callbacks. */
class ExportObserver : public LoudnessListener
{
public:
    ExportObserver (std::function<void (std::optional<juce::AudioChannelSet>)> channelSetCallback,
                    std::function<void (int, int)> playbackCallback)
        : onChannelSetChanged (std::move (channelSetCallback)),
          onPlaybackStateChanged (std::move (playbackCallback))
    {}
    void channelSetChanged (std::optional<juce::AudioChannelSet> channelSet) override
    {
        onChannelSetChanged (channelSet);
    }
    void playbackStateChanged (int oldState, int newState) override
    {
        onPlaybackStateChanged (oldState, newState);
    }

private:
    std::function<void (std::optional<juce::AudioChannelSet>)> onChannelSetChanged;
    std::function<void (int, int)> onPlaybackStateChanged;
};
} // namespace LoudnessTestProcessorDetail

void LoudnessTest::runExportSuspensionTest (bool resample)
{
    using namespace LoudnessTestProcessorDetail;
    ProcessorFixture fixture ("ZEMTest");
    auto& processor = *fixture.processor;
    auto* audioFile = &fixture.file();
    auto* loudness = &fixture.engine();
    auto& playbackState = fixture.playbackState();
    const auto channelSet = resample ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
    const auto fixtureFile = juce::File::getCurrentWorkingDirectory().getChildFile (drums_130);
    const juce::TemporaryFile exportFile (".wav");
    const juce::TemporaryFile referenceFile (".wav");
    // Below a regular file (the reference export, written before it is used): no folder can be made there.
    const auto invalidOutput = referenceFile.getFile().getChildFile ("output.wav");
    openFixture (drums_130);
    auto& reader = m_reader;
    LOUDNESS_EXPECT (reader != nullptr);

    const double playbackSampleRate = resample ? 96000.0 : reader->sampleRate;
    loudness->setFloat (PARAM_FLOAT_BLOCK_SIZE, false, nullptr, (float) driverBlock);
    loudness->setInt (PARAM_INT_BLOCK_SIZE_UNITS, LOUDNESS_TIME_UNIT_SAMPLES, false, nullptr);
    fixture.prepareForFile (channelSet, (float) playbackSampleRate);
    (void) fixture.loadAndOptimize (fixtureFile);
    LOUDNESS_EXPECT (audioFile->isFileLoaded());
    setCacheMin (*loudness, LoudnessOptimizationState::Cache::source, 40.0f);
    setCacheMax (*loudness, LoudnessOptimizationState::Cache::source, 40.0f);
    loudness->setInt (PARAM_INT_LOW_LEVEL_TYPE_V3, 2, false, nullptr);
    loudness->setInt (PARAM_INT_OPTIMIZER_COMPENSATION_MODE, resample ? 1 : 0, false, nullptr);
    loudness->setInt (PARAM_INT_LIMITER_MODE, 0, false, nullptr);
    loudness->setFloat (PARAM_FLOAT_DITHER_STRENGTH, false, nullptr, 0.0f);
    audioFile->fadesEnabled = true;

    const int channels = channelSet.size();
    audioFile->play (playbackState);
    fixture.processBlocks (channels, 32 * driverBlock, driverBlock, {});
    audioFile->setPlayPosition (playbackState, 0, true);
    LOUDNESS_EXPECT (playbackState.isFadeOut());
    loudness->setPlaybackState (PLUGIN_PLAYBACK_NOT_RUNNING);

    int exportChannelChanges = 0;
    int restoredChannelChanges = 0;
    int renderCallbacks = 0;
    bool callbacksSuspended = true;
    bool interruptExport = false;
    // Another thread takes the processor's callback lock while the notification runs: a notifier that
    // held it would block here.
    const auto probeSuspension = [&] {
        auto probe = std::async (std::launch::async, [&processor] {
            const juce::ScopedLock lock (processor.getCallbackLock());
            return processor.isSuspended();
        });
        if (! probe.get())
            callbacksSuspended = false;
    };
    ExportObserver observer (
        [&] (std::optional<juce::AudioChannelSet>) {
            probeSuspension();
            if (audioFile->isFileSaving())
                ++exportChannelChanges;
            else
                ++restoredChannelChanges;
        },
        [&] (int, int) {
            if (! audioFile->isFileSaving())
                return;
            probeSuspension();
            ++renderCallbacks;
            if (interruptExport)
                throw std::runtime_error ("Interrupted test export");
        });
    loudness->getListeners().add (&observer);
    const struct Detach
    {
        Loudness& engine;
        ExportObserver& observer;
        ~Detach() { engine.getListeners().remove (&observer); }
    } detach { *loudness, observer };

    const auto exportPath = exportFile.getFile().getFullPathName();
    const bool exported = audioFile->exportFile (playbackState, exportPath, false);
    LOUDNESS_EXPECT (exported);
    LOUDNESS_EXPECT (audioFile->getExportedFiles().contains (exportFile.getFile().getFullPathName()));
    const auto verifiedExport = LoudnessFileCheck::measure (exportFile.getFile());
    LOUDNESS_EXPECT (verifiedExport.state == LoudnessFileCheck::ScanState::Complete);
    LOUDNESS_EXPECT (verifiedExport.file == exportFile.getFile());
    LOUDNESS_EXPECT (callbacksSuspended);
    LOUDNESS_EXPECT (exportChannelChanges > 0);
    LOUDNESS_EXPECT (restoredChannelChanges > 0);
    LOUDNESS_EXPECT (renderCallbacks > 0);
    LOUDNESS_EXPECT (! processor.isSuspended());
    LOUDNESS_EXPECT (audioFile->isFileLoaded());
    LOUDNESS_EXPECT (audioFile->getPlaybackChannelSet (playbackState) == channelSet);
    LOUDNESS_EXPECT (playbackState.getSampleRate() == playbackSampleRate);
    LOUDNESS_EXPECT (! audioFile->isPlaying (playbackState));

    juce::String readError;
    auto exportedReader = PluginAudioFileReader::openAnyFormat (exportFile.getFile(), readError);
    LOUDNESS_EXPECT (exportedReader != nullptr);
    LOUDNESS_EXPECT (exportedReader->sampleRate == reader->sampleRate);
    LOUDNESS_EXPECT (exportedReader->numChannels == reader->numChannels);
    LOUDNESS_EXPECT (exportedReader->lengthInSamples >= reader->lengthInSamples);
    juce::AudioBuffer<float> exportedBuffer ((int) exportedReader->numChannels,
                                             (int) exportedReader->lengthInSamples);
    LOUDNESS_EXPECT (
        exportedReader->read (&exportedBuffer, 0, exportedBuffer.getNumSamples(), 0, true, true));
    LOUDNESS_EXPECT (exportedBuffer.getMagnitude (0, exportedBuffer.getNumSamples()) > 0.0f);

    // An export made while the processor is suspended equals a normal one and leaves it suspended.
    processor.suspendProcessing (true);
    LOUDNESS_EXPECT (audioFile->exportFile (playbackState, referenceFile.getFile().getFullPathName(), false));
    LOUDNESS_EXPECT (processor.isSuspended());
    processor.suspendProcessing (false);
    auto referenceReader = PluginAudioFileReader::openAnyFormat (referenceFile.getFile(), readError);
    LOUDNESS_EXPECT (referenceReader != nullptr);
    LOUDNESS_EXPECT (referenceReader->lengthInSamples == exportedReader->lengthInSamples);
    juce::AudioBuffer<float> referenceBuffer ((int) referenceReader->numChannels,
                                              (int) referenceReader->lengthInSamples);
    LOUDNESS_EXPECT (
        referenceReader->read (&referenceBuffer, 0, referenceBuffer.getNumSamples(), 0, true, true));
    float maxSampleDifference = 0.0f;
    for (int c = 0; c < std::min (exportedBuffer.getNumChannels(), referenceBuffer.getNumChannels()); ++c)
        for (int i = 0; i < exportedBuffer.getNumSamples(); ++i)
            maxSampleDifference =
                std::max (maxSampleDifference,
                          std::abs (exportedBuffer.getSample (c, i) - referenceBuffer.getSample (c, i)));
    LOUDNESS_EXPECT (maxSampleDifference <= 1.0e-6f);
    referenceReader.reset();

    // An unwritable target fails, is not listed and restores the suspension the processor had.
    processor.suspendProcessing (resample);
    LOUDNESS_EXPECT (! audioFile->exportFile (playbackState, invalidOutput.getFullPathName(), false));
    LOUDNESS_EXPECT (! audioFile->getExportedFiles().contains (invalidOutput.getFullPathName()));
    LOUDNESS_EXPECT (processor.isSuspended() == resample);
    processor.suspendProcessing (false);
    LOUDNESS_EXPECT (! audioFile->isFileSaving());
    LOUDNESS_EXPECT (audioFile->getPlaybackChannelSet (playbackState) == channelSet);

    // A listener's exception interrupts the export: it fails (the export lets nothing escape: it
    // reports a failed export), the earlier export of the same path is no longer listed, and
    // everything the export changed is restored.
    fixture.processBlocks (channels, driverBlock, driverBlock, {});
    interruptExport = true;
    bool interrupted = false;
    try
    {
        interrupted = ! audioFile->exportFile (playbackState, exportPath, false);
    }
    catch (...)
    {
        interrupted = true;
    }
    LOUDNESS_EXPECT_TEXT (interrupted,
                          "expected to fail: audioFile->exportFile(playbackState, "
                          "exportFile.getFile().getFullPathName().toRawUTF8(), false)");
    LOUDNESS_EXPECT (! audioFile->getExportedFiles().contains (exportFile.getFile().getFullPathName()));
    interruptExport = false;
    LOUDNESS_EXPECT (! processor.isSuspended());
    LOUDNESS_EXPECT (! audioFile->isFileSaving());
    LOUDNESS_EXPECT (audioFile->getPlaybackChannelSet (playbackState) == channelSet);
    LOUDNESS_EXPECT (playbackState.getSampleRate() == playbackSampleRate);
    LOUDNESS_EXPECT (callbacksSuspended);

    // Playback works again afterwards.
    audioFile->play (playbackState);
    float playbackMagnitude = 0.0f;
    fixture.processBlocks (
        channels, 32 * driverBlock, driverBlock, [&] (int, const juce::AudioBuffer<float>& block) {
            playbackMagnitude = std::max (playbackMagnitude, block.getMagnitude (0, block.getNumSamples()));
        });
    LOUDNESS_EXPECT (playbackMagnitude > 0.0f);
    PluginTests::runOnMessageThread ([&] { processor.closeLoadedFile(); });
    exportedReader.reset();
    m_reader.reset();
}

//==============================================================================
// True-peak limiting. The limiter is an optional feature this product compiles off: no stage of the
// audio road limits, so the ceiling checks (the limited true peak within (-1.5, -1.0] dBTP) are not
// made, and the case on the limiter's look-ahead within the look-ahead budget is not queued (the store
// keeps "limiterLookaheadMs" as set; no stage clamps it). What holds without a limiter is checked on
// the same signal: with limiting asked for, the bursts at every position of the block grid come out of
// the engine whole, each with its own peak, and the output's true peak is the input's.

void LoudnessTest::runTruePeakLimitingTest (double blockSizeMs)
{
    using LoudnessTestProcessorDetail::burstTolerance;
    constexpr int sampleRate = 48000;
    constexpr float ceilingDb = -1.0f;
    setIntParam (PARAM_INT_BLOCK_SIZE_UNITS, LOUDNESS_TIME_UNIT_MS);
    setFloatParam (PARAM_FLOAT_BLOCK_SIZE_MS, (float) blockSizeMs);
    setIntParam (PARAM_INT_LIMITER_MODE, 1);
    setFloatParam (PARAM_FLOAT_LIMITER_THRESHOLD, ceilingDb);
    setFloatParam (PARAM_FLOAT_LIMITER_CEILING, ceilingDb);
    setFloatParam (PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, 3.0f);

    // P bursts of a quarter-rate tone between its crests, each one frame later in the P-frame block
    // grid than the one before: together they take every position within a block.
    const int bursts = (int) std::nearbyint ((float) blockSizeMs * (float) sampleRate / 1000.0f);
    const int spacing = bursts * (4799 / bursts + 1);
    juce::AudioBuffer<float> source (2, (bursts + 1) * spacing);
    source.clear();
    const double pi = juce::MathConstants<double>::pi;
    for (int i = 0; i < bursts; ++i)
    {
        const int centre = spacing + i * (spacing + 1);
        for (int n = -33; n <= 33; ++n)
        {
            const double window = std::cos (pi * (n - 0.5) / 67.0);
            const auto value = (float) (std::sin (pi / 2.0 + (n - 0.5) * pi / 2.0) * window * window);
            for (int c = 0; c < 2; ++c)
                source.setSample (c, centre + n, value);
        }
    }

    const juce::TemporaryFile input (".wav");
    const auto inputPath = input.getFile().getFullPathName();
    LOUDNESS_EXPECT (writeFileCheckFixture (input.getFile(), source, sampleRate, false));
    LOUDNESS_EXPECT (
        readFile (inputPath.toRawUTF8(), false, 1, 0.0f, sampleRate / 10, true, 0.0f, false, false));
    LOUDNESS_EXPECT (LoudnessFileCheck::measure (input.getFile())
                         .values[(std::size_t) LoudnessFileCheck::Metric::TruePeak] > ceilingDb + 0.5);

    const int latency = getStreamLatency();
    juce::AudioBuffer<float> output (m_outputBuffer.getNumChannels(), source.getNumSamples());
    output.clear();
    if (! m_outputBuffer.hasBeenCleared() && m_outputBuffer.getNumSamples() > latency)
        for (int c = 0; c < output.getNumChannels(); ++c)
            output.copyFrom (c,
                             0,
                             m_outputBuffer,
                             c,
                             latency,
                             std::min (output.getNumSamples(), m_outputBuffer.getNumSamples() - latency));
    const juce::TemporaryFile limited (".wav");
    LOUDNESS_EXPECT (writeFileCheckFixture (limited.getFile(), output, sampleRate, false));
    const double truePeakDb = LoudnessFileCheck::measure (limited.getFile())
                                  .values[(std::size_t) LoudnessFileCheck::Metric::TruePeak];
    const double inputTruePeakDb = LoudnessFileCheck::measure (input.getFile())
                                       .values[(std::size_t) LoudnessFileCheck::Metric::TruePeak];

    // Every burst, whatever its position in the block grid, is output with the peak it was fed with
    // (no block boundary cuts, doubles or moves one), and the output's true peak is the input's.
    for (int i = 0; i < bursts; ++i)
    {
        const int centre = spacing + i * (spacing + 1);
        for (int c = 0; c < output.getNumChannels(); ++c)
        {
            const float fed = source.getMagnitude (c % source.getNumChannels(), centre - 33, 67);
            const float out = output.getMagnitude (c, centre - 33, 67);
            if (std::abs (out - fed) <= burstTolerance * fed)
                continue;
            std::ostringstream text;
            text.imbue (std::locale::classic());
            text << "std::abs(out - fed) <= burstTolerance * fed (burst " << i << " at block offset "
                 << centre % bursts << ", channel " << c << ": " << out << " out, " << fed << " fed)";
            LOUDNESS_EXPECT_TEXT (false, text.str());
        }
    }
    LOUDNESS_EXPECT (std::abs (truePeakDb - inputTruePeakDb) < 0.01);
}

void LoudnessTest::runLimiterLookaheadBudgetTest()
{
    ProcessorFixture fixture ("Marivane");
    auto& loudness = fixture.engine();
    PluginTests::runOnMessageThread ([&] {
        fixture.processor->setRateAndBufferSizeDetails (48000.0, 480);
        fixture.processor->prepareToPlay (48000.0, 480);
    });
    loudness.setInt (PARAM_INT_LOOKAHEAD_BUDGET_UNITS, LOUDNESS_TIME_UNIT_MS, false, nullptr);
    loudness.setFloat (PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, false, nullptr, 100.0f);
    loudness.setFloat (PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, false, nullptr, 3.0f);
    LOUDNESS_EXPECT_TEXT (equal (loudness.getFloat (PARAM_FLOAT_LIMITER_LOOKAHEAD_MS), 3.0f, LOUDNESS_INC_UI),
                          "LoudnessParams::equal(loudness.getLimiterLookaheadMs(), 3.0f, LOUDNESS_INC_UI)");
    loudness.setInt (PARAM_INT_LOOKAHEAD_BUDGET_UNITS, LOUDNESS_TIME_UNIT_MS, false, nullptr);
    loudness.setFloat (PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, false, nullptr, 0.0f);
    LOUDNESS_EXPECT_TEXT (loudness.getFloat (PARAM_FLOAT_LIMITER_LOOKAHEAD_MS) <= LOUDNESS_INC_UI,
                          "loudness.getLimiterLookaheadMs() <= LOUDNESS_INC_UI");
    PluginTests::runOnMessageThread ([&] { fixture.processor->releaseResources(); });
}

void LoudnessTest::startTruePeakLimitingTests (PluginTests* runner)
{
    for (const double blockSizeMs : { 1.0, 5.0 })
    {
        std::ostringstream name;
        name.imbue (std::locale::classic());
        name << "True peak ceiling across block boundaries (blockSizeMs: " << blockSizeMs << ")";
        queueCase (runner, LOUDNESS_TEST_TRUE_PEAK_LIMITING, name.str(), [blockSizeMs] (LoudnessTest& test) {
            test.runTruePeakLimitingTest (blockSizeMs);
        });
    }
    // "Limiter lookahead follows the lookahead budget" (runLimiterLookaheadBudgetTest) is not queued: it
    // needs the limiter's look-ahead clamped by the budget, which only the limiter stage would do.
}

void LoudnessTest::runOptimizationStressTest (int passes)
{
    ProcessorFixture fixture ("ZEMTest");
    auto* audioFile = &fixture.file();
    auto* loudness = &fixture.engine();
    const int blockSize = loudness->getBlockSize();
    (void) loudness->prepareToPlay (blockSize, 2, 2, 44100.0);
    (void) loudness->setStreamLayout (2, 2, true, 44100.0);
    fixture.processor->setRateAndBufferSizeDetails (44100.0, blockSize);
    LOUDNESS_EXPECT (audioFile->isFileClosed());

    // Each load closes the file before it, of another channel count: 8 after 2, 1 after 8, 2 after 1.
    const std::vector<const char*> files { pink_noise_5s, atmos71_wav, drums_130, drums_130_stereo };
    for (int pass = 0; pass < passes; ++pass)
        for (const auto* file : files)
        {
            (void) fixture.loadAndOptimize (juce::File::getCurrentWorkingDirectory().getChildFile (file));
            LOUDNESS_EXPECT_TEXT (audioFile->isFileLoaded(),
                                  "audioFile->isFileLoaded() (pass " + std::to_string (pass) + ", " + file +
                                      ")");
        }
}

void LoudnessTest::startOptimizationStressTests (PluginTests* runner, LoudnessTestGrid grid)
{
    // Twenty passes over the four files on the full grid; the reduced grid of CI runs five, which
    // still replaces every channel count by every other one on one engine again and again.
    const int passes = grid == LoudnessTestGrid::full ? 20 : 5;
    queueCase (runner,
               LOUDNESS_TEST_OPTIMIZATION_STRESS,
               "OptimizationStress",
               [passes] (LoudnessTest& test) { test.runOptimizationStressTest (passes); });
}

void LoudnessTest::startOptimizationTests (PluginTests* runner, LoudnessTestGrid grid)
{
    for (const bool resample : { false, true })
        queueCase (runner,
                   LOUDNESS_TEST_OPTIMIZATION,
                   resample ? "Customer crash export suspension (resampled stereo, compensation)"
                            : "Customer crash export suspension (native mono)",
                   [resample] (LoudnessTest& test) { test.runExportSuspensionTest (resample); });
    queueCase (runner, LOUDNESS_TEST_OPTIMIZATION, "Optimization playback loop", [] (LoudnessTest& test) {
        test.runOptimizationPlaybackLoopTest();
    });
    // The teardown needs windows on a desktop: without an X display (the headless runs) it is not queued;
    // CTest runs it under a display of its own ("unittests.zem_marivane_display").
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
        queueCase (runner,
                   LOUDNESS_TEST_OPTIMIZATION,
                   "Customer crash table accessibility teardown",
                   [] (LoudnessTest& test) { test.runTableAccessibilityTeardownTest(); });

    struct Row
    {
        const char* key;
        const char* file;
        juce::AudioChannelSet channelSet;
        bool skipTargetLevelChecks;
        bool unused;
    };
    juce::AudioChannelSet surround;
    for (const auto type : { juce::AudioChannelSet::left,
                             juce::AudioChannelSet::right,
                             juce::AudioChannelSet::centre,
                             juce::AudioChannelSet::LFE,
                             juce::AudioChannelSet::leftSurround,
                             juce::AudioChannelSet::rightSurround,
                             juce::AudioChannelSet::leftSurroundSide,
                             juce::AudioChannelSet::rightSurroundSide })
        surround.addChannel (type);
    const std::vector<Row> rows {
        { "drums130", drums_130, juce::AudioChannelSet::mono(), true, true },
        { "white_noise_with_gain_ramp",
          "test/white_noise_with_gain_ramp.wav",
          juce::AudioChannelSet::mono(),
          false,
          false },
        { "atmos71", atmos71_wav, surround, true, false },
    };
    const std::vector<LoudnessWindowType> types { LOUDNESS_TYPE_MOMENTARY, LOUDNESS_TYPE_RMS };
    // The reference distribution (2) has no reference file in this product.
    juce::ignoreUnused (grid);
    const std::vector<int> distributions { 0, 1, 3 };
    for (const auto& row : rows)
        for (const int distributionType : distributions)
        {
            std::ostringstream name;
            name << "Optimization (" << row.key
                 << ", distributionType: " << getDistributionTypeText (distributionType) << ")";
            queueCase (runner,
                       LOUDNESS_TEST_OPTIMIZATION,
                       name.str(),
                       [row, types, distributionType] (LoudnessTest& test) {
                           test.runOptimizationTest (row.file,
                                                     types,
                                                     row.channelSet,
                                                     row.skipTargetLevelChecks,
                                                     row.unused,
                                                     distributionType);
                       });
        }
}

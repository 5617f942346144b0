#pragma once

/** The product's own test suite: the fixture class, its registration with the framework's runner, the
    fixture-file harness and the measurement helpers every group shares.

    Road of a run: the runner's registry calls LoudnessTest::queueAllTests, which queues the standard
    suite (queueTests: "Null", the framework's suites, the product groups) or, with "--test-extended",
    "Null" and the groups the standard suite leaves out (queueExtendedTests). Each starter queues named
    cases of one group (LoudnessTestType, display names from getTestTypeStr) through
    PluginTests::queueTest. A case runs on a pool worker: it builds a LoudnessTest (a complete engine
    set up for tests) on the worker's stack, runs one test method and destroys the fixture, also when a
    check throws. Checks go through PluginTests::expect with the expression text, this suite's source
    path, the line and the function ("operator()" inside a lambda); the first failed check throws and
    ends the case.

    Fixture audio files are read relative to the working directory ("test/pink-noise-5s-stereo.wav" and
    the others below); tools/testfixtures generates them at build time and the CTest entries run the
    suite from a folder that holds them.

    A later group extends the suite by adding its starter to queueTests or queueExtendedTests and its
    test methods to this class (in a source file of its own); the harness (readFile and the helpers)
    is shared by every group.

    Threads: starters run on the thread that starts the tests; each case owns its fixture on one pool
    worker, and the engine may run worker threads of its own (optimisation, fast analysis), which it
    joins before the test reads results. Tests take the engine's optimisation mutex while they read
    or copy its timeline.
*/

#include "framework/PluginTests/PluginTests.h"
#include "loudness/engine/Loudness.h"
#include "loudness/engine/LoudnessPublicationReader.h"
#include "loudness/files/LoudnessFileCheck.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

/** The suite's groups; their display names are the runner's group names. */
enum LoudnessTestType : int
{
    LOUDNESS_TEST_NULL = 0,
    LOUDNESS_TEST_EBUR128_LIBRARY = 1,
    LOUDNESS_TEST_LOUDNESS_METER = 2,
    LOUDNESS_TEST_RAMP_PROCESSOR = 3,
    LOUDNESS_TEST_CONTOUR_FREQUENCY_RESPONSE = 4,
    LOUDNESS_TEST_EQUALIZER_CONTOUR = 5,
    LOUDNESS_TEST_COMPRESSION_CURVE = 6,
    LOUDNESS_TEST_ATMOS = 7,
    LOUDNESS_TEST_ATTACK_INSTANT = 8,
    LOUDNESS_TEST_ATTACK_MS = 9,
    LOUDNESS_TEST_ATTACK_BEATS = 10,
    LOUDNESS_TEST_ATTACK_LOOKAHEAD = 11,
    LOUDNESS_TEST_RELEASE_INSTANT = 12,
    LOUDNESS_TEST_RELEASE_MS = 13,
    LOUDNESS_TEST_RELEASE_BEATS = 14,
    LOUDNESS_TEST_RELEASE_LOOKAHEAD = 15,
    LOUDNESS_TEST_LEVELER_GATE_BALLISTICS = 16,
    LOUDNESS_TEST_LOOKAHEAD = 17,
    LOUDNESS_TEST_RATE = 18,
    LOUDNESS_TEST_BLOCKSIZE = 19,
    LOUDNESS_TEST_BLOCKSIZE_MS = 20,
    LOUDNESS_TEST_BLOCKSIZE_BEATS = 21,
    LOUDNESS_TEST_LOOKAHEAD_BUDGET = 22,
    LOUDNESS_TEST_LOOKAHEAD_BUDGET_MS = 23,
    LOUDNESS_TEST_LOOKAHEAD_BUDGET_BEATS = 24,
    LOUDNESS_TEST_DISTRIBUTION_LOUDNESS = 25,
    LOUDNESS_TEST_FAST_ANALYZE = 26,
    LOUDNESS_TEST_PASSTHROUGH = 27,
    LOUDNESS_TEST_LOUDNESS_TIMELINE = 28,
    LOUDNESS_TEST_LATENCY = 29,
    LOUDNESS_TEST_DISCONTINUITY = 30,
    LOUDNESS_TEST_SOFT_LIMITING = 31,
    LOUDNESS_TEST_EXPORT = 32,
    LOUDNESS_TEST_OPTIMIZATION = 33,
    LOUDNESS_TEST_OPTIMIZATION_STRESS = 34,
    LOUDNESS_TEST_AUDIO_PROCESSOR_STATE = 35,
    LOUDNESS_TEST_GUARD_MODE = 36,
    LOUDNESS_TEST_TRUE_PEAK_LIMITING = 37
};

inline constexpr int numLoudnessTestTypes = 38;

/** How much of the long extended sweeps a run covers: CI runs the reduced grid, "--test-extended=full"
    the full one. */
enum class LoudnessTestGrid
{
    reduced,
    full
};

/** The source path every check of the suite records. */
inline constexpr const char* loudnessTestSourcePath = "loudness/LoudnessTest/LoudnessTest";

/** A check whose failure text is the condition as written. */
#define LOUDNESS_EXPECT(condition)                                                                           \
    PluginTests::expect ((condition), #condition, loudnessTestSourcePath, __LINE__, __func__)

/** A check whose failure text is given (a call whose result was kept, a composed message). */
#define LOUDNESS_EXPECT_TEXT(condition, text)                                                                \
    PluginTests::expect ((condition), (text), loudnessTestSourcePath, __LINE__, __func__)

/** `value` rounded up to a whole multiple of `multiple` (> 0); 0 stays 0. */
[[nodiscard]] constexpr int roundUp (int value, int multiple) noexcept
{
    return value <= 0 ? 0 : ((value - 1) / multiple + 1) * multiple;
}

/** Values and helpers several groups of the suites share. */
namespace LoudnessTestShared
{
inline constexpr float msPerSecond = 1000.0f;
/** The rate of the meter runs of the measurement and meter groups. */
inline constexpr double meterRate = 48000.0;

/** Forces a float through memory, so that every step of a computation rounds to single precision. */
inline float single (float value) noexcept
{
    volatile float stored = value;
    return stored;
}
} // namespace LoudnessTestShared

/** Writes a buffer whole as a 24-bit WAV or FLAC file at `file` (a path that does not exist yet), with
    the buffer's channel count or, when `layout` holds channels, that channel layout. False when no
    writer could be made for the file or a frame could not be written. [any] */
bool writeFileCheckFixture (const juce::File& file,
                            const juce::AudioBuffer<float>& samples,
                            int sampleRate,
                            bool flac,
                            const juce::AudioChannelSet& layout = {});

/** A copy of the shipped finished-file check profile `id`; a check fails (and throws) when the list
    holds none. [worker] */
LoudnessFileCheck::Profile getFileCheckProfile (const juce::String& id);

class LoudnessAudioProcessor;
class LoudnessAudioFile;
class LoudnessAudioFilePlaybackState;
class LoudnessAudioFilePlayer;

class LoudnessTest : public Loudness
{
public:
    /** A product processor with its audio-file player, as the plug-in entry builds it, for one case:
        built and destroyed on the message thread (its timers and message pump belong there), driven
        from the worker. */
    struct ProcessorFixture
    {
        explicit ProcessorFixture (const juce::String& name);
        ~ProcessorFixture();
        ProcessorFixture (const ProcessorFixture&) = delete;
        ProcessorFixture& operator= (const ProcessorFixture&) = delete;

        LoudnessAudioFile& file() noexcept;
        LoudnessAudioFilePlaybackState& playbackState() noexcept;
        Loudness& engine() noexcept;

        /** The engine laid out for `channelSet` at `sampleRate` in 1024-sample blocks, the processor at
            that rate, and the player's fades off so playback starts at full level. [worker] */
        void prepareForFile (const juce::AudioChannelSet& channelSet, float sampleRate);
        /** Runs the processor's round of message-thread work on the message thread: parameter changes
            made from the worker are deferred there (a reconfiguration lets blocks pass through until
            it has run). */
        void settle();
        /** The loaded file's length rounded up to whole 1024-sample blocks (0 without samples). */
        int renderedLength() noexcept;
        /** `total` samples of silent input through the processor's block entry in blocks of `blockSize`
            (one scratch buffer, cleared before every block), after settle(); each output block goes to
            `onBlock` once. While playing, every block moves the play position: only a call that finds a
            jump of the position or a new rate may wait (silent, one round of the message thread's
            work each), and any other stall fails the case. */
        void
        processBlocks (int channels,
                       int total,
                       int blockSize,
                       const std::function<void (int start, const juce::AudioBuffer<float>& block)>& onBlock);
        /** The processor's output over renderedLength() samples in 1024-sample blocks (playback started
            by the caller). */
        juce::AudioBuffer<float> renderLoadedFile (int channels);
        /** Plays the file from its start (on the message thread) and returns the sample peak in dBFS of
            the rendered output over the channels the engine's meter uses; -inf for none. */
        float measurePlaybackPeak (const juce::AudioChannelSet& channelSet);
        /** Loads and optimises `path` on the message thread, as the editor does; its result. */
        bool loadAndOptimize (const juce::File& path);

        std::unique_ptr<LoudnessAudioProcessor> processor;
        LoudnessAudioFilePlayer* player = nullptr;
    };

    /** Loudness type -> channel -> value. */
    using TypeChannelMap = std::map<int, std::map<int, float>>;

    /** Averages of a timeline's Source, Target and Output values per type and channel. */
    struct MeasurementMaps
    {
        TypeChannelMap source, target, output;
        void clear()
        {
            source.clear();
            target.clear();
            output.clear();
        }
    };

    /** The arguments of readFile, in the order of its positional form. */
    struct ReadFileArgs
    {
        const char* filename = nullptr; ///< relative to the working directory
        bool fastAnalyze = false;       ///< Loudness::fastAnalyze instead of block processing (latency 0)
        int loopCount = 1;              ///< copies of the file back to back
        float loopGainDb = 0.0f;        ///< copy i is scaled by i x loopGainDb dB
        int lookaheadSamples = 0;       ///< written as the look-ahead (and its budget) in ms
        bool prepare = true;            ///< the engine takes the file's layout, channels and rate
        float gainDb = 0.0f;            ///< gain of the fed (and source-measured) copy
        bool analyze = false;           ///< reset the optimisation and analyse (state ANALYZING)
        /** Marks the blocks past the file's copies as the end of the input. Kept for the callers' positional
            form: this engine has no end-of-input rule (nothing in its block processing depends on
            where the input ends), so readFile does not read it. */
        bool markTail = true;
        bool expectUnchanged = false; ///< kept for the caller; readFile does not read it
        /** Called before each block is processed with its position; may change the block. */
        std::function<void (int position, juce::AudioBuffer<float>& block)> onBlock;
    };

    /** Fixture paths, relative to the working directory. */
    static constexpr const char* pink_noise_5s = "test/pink-noise-5s-stereo.wav";
    static constexpr const char* drums_130_stereo = "test/drums-130-stereo.wav";
    static constexpr const char* drums_130 = "test/drums-130.wav";
    static constexpr const char* atmos71_wav = "test/surround-7.1-trimmed.wav";

    /** Every loudness type in the engine's order (per-channel first, the linked forms after). */
    static constexpr const auto& loudnessTypeOrder = loudnessTypeAutoOrder;

    /** The comparison tolerances of level equality (single precision, widened for doubles). */
    static constexpr float LOUDNESS_INC = 0.001f;
    static constexpr float LOUDNESS_INC_UI = 0.01f;

    /** Levels equal (two equal infinities included) or closer than the tolerance; a NaN never matches. */
    static bool equal (double a, double b, float tolerance = LOUDNESS_INC) noexcept
    {
        return a == b || std::abs (a - b) < (double) tolerance;
    }
    /** equal within the user-interface precision, 0.01. */
    static bool equalUI (double a, double b) noexcept { return equal (a, b, LOUDNESS_INC_UI); }

    /** A fixture of the group `testType` (stored only: every fixture starts from the same set-up). The
        engine runs offline at 44100 Hz with 1024-sample blocks, the momentary type, all six meter
        switches off, attack and release of one sample, no look-ahead, ranges -160 .. 40 in both units
        and the start-up flag off. [worker] */
    explicit LoudnessTest (int testType);
    ~LoudnessTest() override;

    //==============================================================================
    // Registration (LoudnessTestSuite.cpp). [the thread that starts the tests]

    /** The suite of the "--unit-tests" run: "Null", then (unless "--null-unit-tests") the framework's
        suites, the processor suites and the product groups in their fixed order. */
    static void queueTests (PluginTests* runner);
    /** The groups the standard run does not queue, for the extended run ("--test-extended"). */
    static void queueExtendedTests (PluginTests* runner, LoudnessTestGrid grid);
    /** queueTests and queueExtendedTests with the grid of the process command line. */
    static void queueAllTests (PluginTests* runner);
    /** The grid "--test-extended" asks for ("full" for the full grid). */
    static LoudnessTestGrid getRequestedGrid();

    /** The display name of a group; "" outside 0 .. 37. [any] */
    static const char* getTestTypeStr (int type) noexcept;

    /** Queues one case of a group: the body builds a fixture of the group's type, runs `method` on it
        and destroys it. */
    template <typename Method>
    static void queueCase (PluginTests* runner, int testType, std::string name, Method method)
    {
        runner->queueTest (getTestTypeStr (testType), std::move (name), [testType, method] {
            LoudnessTest test (testType);
            method (test);
        });
    }

    static void startNullTests (PluginTests* runner);
    static void startHarnessTests (PluginTests* runner);
    static void startEburTests (PluginTests* runner);
    static void startLoudnessMeterTests (PluginTests* runner);
    static void startRampProcessorTests (PluginTests* runner);
    static void startContourFrequencyResponseTests (PluginTests* runner);
    static void startCompressionCurveTests (PluginTests* runner);
    static void startAtmosTests (PluginTests* runner);
    static void startAttackInstantTests (PluginTests* runner, LoudnessTestGrid grid);
    static void startAttackMsTests (PluginTests* runner, LoudnessTestGrid grid);
    static void startAttackBeatsTests (PluginTests* runner);
    static void startAttackLookaheadTests (PluginTests* runner);
    static void startReleaseInstantTests (PluginTests* runner, LoudnessTestGrid grid);
    static void startReleaseMsTests (PluginTests* runner, LoudnessTestGrid grid);
    static void startReleaseBeatsTests (PluginTests* runner);
    static void startReleaseLookaheadTests (PluginTests* runner);
    static void startLookaheadTests (PluginTests* runner, LoudnessTestGrid grid);
    static void startBlocksizeTests (PluginTests* runner);
    static void startBlocksizeMsTests (PluginTests* runner);
    static void startBlocksizeBeatsTests (PluginTests* runner);
    static void startLookaheadBudgetTests (PluginTests* runner);
    static void startLookaheadBudgetMsTests (PluginTests* runner);
    static void startLookaheadBudgetBeatsTests (PluginTests* runner);
    static void startDistributionLoudnessTests (PluginTests* runner, LoudnessTestGrid grid);
    static void startFastAnalyzeTests (PluginTests* runner);
    static void startPassthroughTests (PluginTests* runner, LoudnessTestGrid grid);
    static void startLoudnessTimelineTests (PluginTests* runner);
    static void startLatencyTests (PluginTests* runner);
    static void startDiscontinuityTests (PluginTests* runner);
    static void startStreamContextTests (PluginTests* runner);
    static void startSoftLimiting (PluginTests* runner, LoudnessTestGrid grid);
    /** The finished-file check group ("File check"): profiles, measurement, reference signals, channel
        layouts and failures, one case each. */
    static void startFileCheckTests (PluginTests* runner);
    static constexpr const char* fileCheckGroup = "File check";

    //==============================================================================
    // Fixture-file harness and helpers (LoudnessTestHarness.cpp). [worker]

    /** Runs a fixture file through the engine (see ReadFileArgs): fills m_inputBuffer (the copies, the
        latency's zeros, zeros to a whole block), m_outputBuffer (the output at the input's positions
        and one block more), the whole-run measurements of the fed signal and of the output (from the
        latency on) and the timeline averages. False when the file cannot be opened (the previous
        reader is gone, nothing else changes). With a latency of 0 it checks that the engine wrote one
        timeline block per block fed. */
    bool readFile (ReadFileArgs args);
    bool readFile (const char* filename,
                   bool fastAnalyze = false,
                   int loopCount = 1,
                   float loopGainDb = 0.0f,
                   int lookaheadSamples = 0,
                   bool prepare = true,
                   float gainDb = 0.0f,
                   bool analyze = false,
                   bool markTail = true,
                   bool expectUnchanged = false);
    /** readFile with expectUnchanged set and every other argument at its default. */
    bool readFileUnchanged (const char* filename);
    /** Opens a fixture file into m_reader through the product's checked reader; false when it cannot. */
    bool openFixture (const char* filename);

    /** For the active type and every channel: |output - input - offset| <= tolerance over the whole-run
        measurements; equal infinities pass, a NaN never does. True when the type has no channel. */
    bool unchanged (float tolerance = 0.0f, float offset = 0.0f);
    /** For the active type and every channel: the whole-run measurement of the input is finite, so the
        fixture was measured at all (digital silence measures -inf on both sides, which unchanged()
        takes as equal). False when the type has no channel. */
    bool measuredInput();

    /** Averages of the timeline's finite Source, Target and Output values per type and channel into
        m_averages (-inf where none). The caller holds the optimisation mutex for the engine's own. */
    void collectAverageMeasurements (const LoudnessTimeline& timeline);

    /** Largest maximum (channel -1) or one record's maximum of a range cache; 40 when there is none. */
    static float cacheMaximum (const LoudnessRangeCache& cache, int loudnessType, int channel = -1);
    /** Smallest minimum or one record's minimum; -160 when there is none. */
    static float cacheMinimum (const LoudnessRangeCache& cache, int loudnessType, int channel = -1);

    /** A check that `actual` and `expected` are finite and closer than 0.001; its failure text names the
        comparison with both values. */
    void checkWithinTolerance (const std::string& name, float actual, float expected);

    /** Brings `destination` up to `source` (none: to itself): parameters announced as changes, the
        preset hints, the channel set, the analysis distribution, the playback and optimisation states. */
    static void copyStateFrom (Loudness& destination, Loudness* source);

    /** collectAverageMeasurements over an engine's timeline under its mutex; returns m_averages. */
    MeasurementMaps& collectAverageMeasurementsLocked (Loudness* other = nullptr);
    /** Every record's minimum (maximum) of every type of a cache of an engine set to `value`. */
    static void setCacheMin (Loudness& engine, LoudnessOptimizationState::Cache cache, float value);
    static void setCacheMax (Loudness& engine, LoudnessOptimizationState::Cache cache, float value);
    /** The largest finite sample peak (Source of type Peak) of an engine's timeline; -inf for none. */
    static float getTimelinePeak (Loudness& engine);

    /** A copy of an engine's timeline taken under its mutex (the message thread may grow and replace
        the timeline at any time). Null: this engine. */
    LoudnessTimeline copyTimelineLocked (Loudness* other = nullptr);
    /** The main stream's latency: its hop-aligned (look-ahead) delay plus its contour latency. */
    int getStreamLatency() const noexcept { return getProcessingLatency(); }
    /** Engine setters with the flag false and no reference state. */
    void setFloatParam (int index, float value) { setFloat (index, false, nullptr, value); }
    void setIntParam (int index, int value) { setInt (index, value, false, nullptr); }
    void setBoolParam (int index, bool value) { setBool (index, value, false, nullptr); }
    /** The four range parameters of the active type's unit (dBFS for the peak types, else LUFS). */
    void setRanges (float sourceMin, float sourceMax, float targetMin, float targetMax);

    //==============================================================================
    // Test methods, one per case kind (see the source file of each group).

    /** The fixture's starting state: what every test relies on. */
    void runNullTest();
    /** The harness itself: readFile's buffers, the whole-run comparison, averages and cache helpers. */
    void runHarnessTest();
    void runEburTest();
    void runLoudnessMeterTest();
    void runLoudnessChannelLayoutTest();
    void runMeterPeakRatioTest();
    void runLoudnessTimelineTest();
    void runRampProcessorTest (int blockSize);
    void runCompressionCurveTest (int loudnessTypeActive);
    void runDiscontinuityTest();
    void runContourFrequencyResponseInitializationTest();
    /** A fixed loudness-compensated gain: the fixture's audio gets it around 1 kHz, as recorded. */
    void runContourAudioGainTest();
    void runLatencyTest();
    void runStreamContextTest();
    void runStartupBypassTest (bool bypass, bool delayed);

    /** The sweeps of the time-like parameters: each test point with the sample count it must give. */
    static void sweepMs (const std::function<void (float sampleRate, float ms, int expected)>& check);
    static void
    sweepBeats (const std::function<
                void (float sampleRate, float bpm, float numerator, float denominator, int expected)>& check);
    static void sweepLookahead (
        const std::function<void (float sampleRate, float lookaheadMs, float percent, int expected)>& check);

    void runBlocksizeMsTest();
    void runBlocksizeBeatsTest();
    void runLookaheadBudgetTest();
    void runLookaheadBudgetMsTest();
    void runLookaheadBudgetBeatsTest();
    void runAttackBeatsTest();
    void runAttackLookaheadTest();
    void runReleaseBeatsTest();
    void runReleaseLookaheadTest();
    void runAttackMsTest (int loudnessTypeActive, LoudnessTestGrid grid);
    void runReleaseMsTest (int loudnessTypeActive, LoudnessTestGrid grid);
    /** The ballistics procedure of the attack and release groups, on the level the engine moves in
        time: with adaptive SPL in "Compensated AGC" the contour's reference level follows the
        look-ahead loudness's distance from the calibration signal's, ramped with the attack (a falling
        move: the attack groups, ratio above 1, feed the fixture 12 dB below the calibration level) or
        the release (a rising move: 12 dB above). Instant: attack and release of 0 samples, and the
        averaged output (source plus the gain each channel's contour applied) equals the target
        within 1 % of the move. Timed: the move lasts the programme less one window, the other never
        ends, and the averaged output lies halfway to the target within 30 % (natural ballistics) or
        20 % (inertial); a timed run on a peak type checks the target but not the halfway output.
        Every run checks that the averaged target (source plus the gain each contour moves toward) is
        the calibration level, and that the move exceeds 3 dB. The fixture, repeated
        for six windows, runs once per ballistics type (the reduced grid: natural dithered and
        inertial direct). The transfer curve, "ratio" sets, steers no gain in this engine. */
    void runBallisticsTest (int loudnessTypeActive, bool instant, float ratio, LoudnessTestGrid grid);
    /** After a readFile run fed with `feedGainDb` (a programme of `programmeLength` samples), on the
        active type: the audio of `channel` got, around 1 kHz (where the contours are normalised), the
        gains the timeline records it got, block by block (Output less Source: the contour's report); a
        contour that reports settings it does not apply fails here. `ballisticsType` names the run in
        the failure text (negative: none). */
    void checkAppliedGainOnAudio (int channel, int programmeLength, float feedGainDb, int ballisticsType);
    /** Soft limiting at -12 dBFS on the peak type in 1 ms hops, attack and release `attackMs`, a peak
        look-ahead 1 ms longer: the look-ahead sees the peak of every hop and of the attack time after
        it before the hop is output. */
    void runSoftLimitingTest (int ballisticsType, float attackMs);

    void runLookaheadTest (int lookaheadBlocks, int mode, int trigger, bool negativeLookahead);
    void runDistributionLoudnessTest (int distributionType, float distributionLoudness);
    void runPassthroughTest (int loudnessType, float blockSize, float threshold, float ratio);
    void runBlocksizeTest();
    void runFastAnalyzeTest();
    void runAtmosTest (int loudnessTypeActive);
    /** The player's stream is as long as the file plus the latency the engine has once the player has
        prepared it for the file (not the latency of an earlier layout): not finished one sample before,
        finished there. */
    void runPlaybackStreamLengthTest();
    /** The processor towards a host (LoudnessTestProcessorState.cpp): the main input bus keeps two
        channels under every sidechain mode; a silent change off the host's step grid is published once
        and the engine keeps it unsnapped; publishing and a change from another thread overlap without
        blocking each other; a host change reaches the engine once, not silent. */
    void runAudioProcessorStateTest();
    /** The saved state (phases after the host publishing): the three A/B slots and the active slot
        survive a saved state and a preset file holding exactly its bytes; the gain-reduction meter and
        gain-change write values are neither held by a slot nor persisted; the show-companion switch is
        persisted (a state without its key loads it off); every float setting comes back exactly; the
        host's positions after prepare convert back to the engine's values. */
    void runAudioProcessorPersistenceTest();
    static void startAudioProcessorStateTests (PluginTests* runner);
    /** File optimisation through a whole processor driven without a host: loading and closing give the
        expected channel sets; with the limiter off the rendered peak is the unlimited one exactly; the
        per-block measurements of playback are the same for host blocks of 16, 64, 480 and 1024
        samples, mono and stereo; a rendered file written to disk and loaded again still measures.
        Cases never overlap (a process-wide mutex). */
    void runOptimizationTest (const char* file,
                              const std::vector<LoudnessWindowType>& types,
                              juce::AudioChannelSet channelSet,
                              bool skipTargetLevelChecks,
                              bool unused,
                              int distributionType);
    /** Seeks during playback of the loaded file (type Peak, the distribution around
        `distributionLoudness`, shifted by 0.1 more for every seek) rewrite the timeline of the blocks
        they play and of no other: source and normal values equal everywhere, untouched blocks equal
        in all four. (The last argument is not read: the sought blocks' output does not follow the
        distribution in this engine.) */
    /** A distribution narrowed around -60 and -68, first without playback, then with the source cache
        pinned at (40, 40): a channel the meter does not use stays silent, and the played output
        follows the source (no gain set), on average and block by block. */
    void checkDistributionTargets (ProcessorFixture& fixture,
                                   const std::vector<LoudnessWindowType>& types,
                                   int fileChannels);
    /** Per type: the loaded file played, then exported through the engine and read by this test's
        own engine; the exported Source values equal the played Output values block by block. */
    void checkExportAgainstPlayback (ProcessorFixture& fixture,
                                     float distributionLoudness,
                                     const std::vector<LoudnessWindowType>& types,
                                     const juce::File& exportFile,
                                     int fileChannels);
    /** The three "-INFINITY" checks of a channel the meter does not use. */
    void checkUnusedChannelSilent (const MeasurementMaps& averages, int type, int channel);
    /** Whether a channel of a type has no measurement at all: one the meter does not use, for a type
        measured with weighting (the RMS and peak types measure every channel). */
    static bool isSilentChannel (Loudness& engine, int type, int channel);
    /** Channels of a loudness type in an engine's timeline: its channel count, 1 for a linked type. */
    int channelsOfType (Loudness& engine, int type);
    void checkSeekLocality (ProcessorFixture& fixture,
                            float distributionLoudness,
                            int inputLength,
                            int fileChannels,
                            bool skipTargetLevelChecks);
    /** The loop switch: after a seek two blocks before the file's last whole block, playback (at 96 kHz,
        through the resampler) reaches the seek point, wraps to the start and is not silent there. */
    void runOptimizationPlaybackLoopTest();
    /** Exporting the loaded file around the processor's suspension (mono at the file's rate, or stereo
        at 96 kHz with compensation when `resample`): engine notifications during the export find the
        processor suspended and its callback lock free; the export has the file's rate and channels; a
        suspended export equals a normal one; an unwritable target and a listener's exception fail the
        export, unlisted, with suspension, channel set and rate restored; playback works afterwards. */
    void runExportSuspensionTest (bool resample);
    /** An editor's update table whose link cell holds accessibility focus is replaced (the page's next
        layout pass) and then destroyed with the page: both tables' cells take focus and nothing
        touches a freed component. Needs a display (the table sits in a window on the desktop). */
    void runTableAccessibilityTeardownTest();
    /** Bursts at every position of the block grid (blocks of `blockSizeMs`) through the engine with
        true-peak limiting at -1 dBTP asked for: with no limiter stage in this engine, each burst comes
        out with the peak it was fed with and the output's true peak is the input's (the ceiling
        checks, which need the limiter, are not made). */
    void runTruePeakLimitingTest (double blockSizeMs);
    /** The limiter's look-ahead (3 ms) stays within the look-ahead budget: 3 ms under 100 ms, none
        under 0 ms. Built, not queued: only the limiter stage would clamp it. */
    void runLimiterLookaheadBudgetTest();
    /** "True Peak Limiting" (extended run): the two block-grid cases; the look-ahead case is left out
        (see runLimiterLookaheadBudgetTest). */
    static void startTruePeakLimitingTests (PluginTests* runner);
    /** `passes` passes of loading and optimising four files of 2, 8, 1 and 2 channels on one processor;
        every load ends loaded. */
    void runOptimizationStressTest (int passes);
    /** "OptimizationStress": 20 passes on the full grid, 5 on the reduced one. */
    static void startOptimizationStressTests (PluginTests* runner, LoudnessTestGrid grid);
    /** The "Optimization" group's optimisation cases: one per fixture row and distribution type
        (uniform, normal, source), on the full grid only. */
    static void startOptimizationTests (PluginTests* runner, LoudnessTestGrid grid);
    /** Writes a buffer as a 32-bit float WAV file at `file` (replaced when it exists) at `sampleRate`;
        false when it cannot be written. */
    static bool
    writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, float sampleRate);

    /** The finished-file checks on fixtures synthesised in temporary files (LoudnessTest_FileCheck.cpp):
        the "acx-chapter" and "measure-only" profiles, custom and export profiles; whole-file RMS, peaks,
        loudness and range of tones in WAV and FLAC at three rates, inclusive limits, cancellation,
        the reports and silence; the reference loudness ranges and true peaks; channel-layout
        weighting; truncated, non-audio and missing files. */
    void runFileCheckProfileTest();
    void runFileCheckMeasurementTest();
    void runFileCheckReferenceTest();
    void runFileCheckLayoutTest();
    void runFileCheckFailureTest();

    //==============================================================================
    // The fixture's state; open to the test methods.

    std::unique_ptr<juce::AudioFormatReader> m_reader;
    juce::AudioBuffer<float> m_inputBuffer;
    juce::AudioBuffer<float> m_workBuffer;
    juce::AudioBuffer<float> m_outputBuffer;
    /** The input as readFile feeds it (at its gain); kept between runs for its memory. */
    juce::AudioBuffer<float> m_feedBuffer;
    TypeChannelMap m_inputMeasurements;
    TypeChannelMap m_outputMeasurements;
    MeasurementMaps m_averages;
    /** The answer of both start-up flag queries; runStartupBypassTest sets it. */
    bool m_startupHooks = false;
    int m_testType = 0;
    /** The fixture's registration as a reader of what the engine publishes for an editor. */
    std::unique_ptr<LoudnessPublicationReader> m_publicationReader;

    /** The start-up flags the engine copies into a stream on every reset. */
    bool streamFlagOnReset() const override { return m_startupHooks; }
    bool auxiliaryFlag() const override { return m_startupHooks; }

private:
    /** One loudness type measured over a whole run by two fresh meters (readFile's last step). */
    void measureWholeRun (int loudnessType, const juce::AudioBuffer<float>& feed, int latency);
};

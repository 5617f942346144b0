// Registration of the suite with the framework's runner: the two runs and every group's starter.

#include "loudness/LoudnessTest/LoudnessTest.h"

#include "framework/PluginTests/PluginTest.h"
#include "framework/core/PluginCliHelpers.h"
#include "framework/core/params/PluginParamTexts.h"
#include "loudness/files/player/LoudnessAudioFilePlayer.h"
#include "loudness/measurement/RunningExtremum.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

#include <iomanip>
#include <sstream>

namespace
{
// Registers the cases of the loudness suite with the test runner; each starter hands over a name
// and a callable that does the work. queueAllTests chooses between two runs from the command line:
// the standard one, which goes through queueTests, and the extended one, which goes through
// queueExtendedTests. The two lists share only the null cases, so the extended run does not
// include the standard groups. Loudness cases mostly pass through queueCase, whose callables
// receive a LoudnessTest, while the processor and stream groups call the runner directly. A grid
// value travels from the command line to the starters that can thin out their combinations or pass
// it on to the test body.
constexpr const char* processorGroup = "Marivane processor";
constexpr const char* streamGroup = "Stream context";
// Read in queueTests alone, so it has no effect once the extended option has selected the other
// run.
constexpr const char* nullOnlyOption = "--null-unit-tests";
constexpr const char* extendedOption = "--test-extended";

/** The meters' count-timed lanes as the framework's running-statistics test sees them. The capacity
    of a lane is its window here, so a reset takes the window alone. */
template <RunningOrder order>
class LaneBank : public PluginTest::ExtremumBank
{
public:
    // The unnamed first argument is the capacity, which the bank has no use for.
    void reset (int, int window, int numLanes) override
    {
        // Kept because clear() resets the bank again and has to pass the lane count a second time.
        lanes = numLanes;
        bank.reset ((uint64_t) window, (uint64_t) numLanes);
    }
    void setWindow (int window) override { bank.setWindow ((uint64_t) window); }
    // Empties the lanes by a reset with the window the bank reports at that moment and the
    // remembered lane count, so both sizes carry over. Before the first reset() the lane count is
    // 0.
    void clear() override { bank.reset (bank.getWindow(), (uint64_t) lanes); }
    void push (int lane, float value) override { bank.push ((size_t) lane, value); }
    // The interface's oldest value is the lane's current one, so what the framework's test expects
    // of the oldest entry is checked against the result the lane reports.
    float getOldest (int lane) const override { return bank.getLane ((size_t) lane).getCurrent(); }
    float getNewest (int lane) const override { return bank.getLane ((size_t) lane).getNewest(); }

private:
    RunningCountBank<order> bank;
    int lanes = 0;
};

// The order is a template argument and so fixed at compile time; this turns the framework's
// runtime flag into one of the two types, both handed back through the common interface.
std::unique_ptr<PluginTest::ExtremumBank> makeExtremumBank (bool maximum)
{
    if (maximum)
        return std::make_unique<LaneBank<RunningOrder::RUNNING_ORDER_MAXIMUM>>();
    return std::make_unique<LaneBank<RunningOrder::RUNNING_ORDER_MINIMUM>>();
}

// A factory, not a shared instance: each call builds a new processor that the caller owns, so
// state changed by one test does not reach the next.
std::unique_ptr<PluginAudioProcessor> makeProductProcessor()
{
    // The product as the plug-in entry builds it: the processor with its audio-file player.
    auto processor = std::make_unique<LoudnessAudioProcessor>();
    // Attached while the pointer still has the concrete type; the return converts it to the
    // framework's base class.
    LoudnessAudioFilePlayer::attach (*processor);
    return processor;
}

/** The framework's processor suites on the product's processor. */
void queueProcessorTests (PluginTests* runner)
{
    // The test gets the factory's address instead of a finished processor, so construction also
    // happens inside the body handed to runTestOnMessageThread. The state test below is wired the
    // same way.
    runner->queueTest (processorGroup, "Processor registered parameter reset coverage", [] {
        PluginTests::runTestOnMessageThread (
            [] { PluginTest::runParameterResetCoverageTest (&makeProductProcessor); });
    });
    runner->queueTest (processorGroup, "Processor audio processor state", [] {
        PluginTests::runTestOnMessageThread (
            [] { PluginTest::runAudioProcessorStateTest (&makeProductProcessor); });
    });
}

/** A case name "<prefix><value>)" written with a classic-locale stream. */
template <typename Value>
std::string caseName (const char* prefix, Value value)
{
    std::ostringstream text;
    // A stream otherwise takes the global locale, which may group digits. With the classic one
    // 16384 stays "16384", and the ramp case is named "RampProcessorTest (blockSize: 16384)" on
    // every machine. The opening bracket comes with the prefix, the closing one is added here.
    text.imbue (std::locale::classic());
    text << prefix << value << ")";
    return text.str();
}

bool isFullGrid (LoudnessTestGrid grid)
{
    return grid == LoudnessTestGrid::full;
}
} // namespace

//==============================================================================
void LoudnessTest::queueTests (PluginTests* runner)
{
    // Queued before the option is looked at, so these cases are present in every run, the
    // null-only one included.
    startNullTests (runner);
    // Decided once per process.
    static const bool nullOnly = hasCommandLineOption (nullOnlyOption);
    // Leaves the run with the null cases alone: neither the framework's common tests nor the
    // processor suites are queued.
    if (nullOnly)
        return;

    PluginTest::CommonTestServices services;
    // Without this line the framework would not be handed the product's lanes; the factory lets
    // its running-statistics test drive them through LaneBank.
    services.makeExtremumBank = &makeExtremumBank;
    PluginTest::queueCommonTests (runner, services);
    queueProcessorTests (runner);

    startHarnessTests (runner);
    startLookaheadBudgetTests (runner);
    startLookaheadBudgetMsTests (runner);
    startLookaheadBudgetBeatsTests (runner);
    startLoudnessTimelineTests (runner);
    startBlocksizeTests (runner);
    startBlocksizeMsTests (runner);
    startBlocksizeBeatsTests (runner);
    startContourFrequencyResponseTests (runner);
    startRampProcessorTests (runner);
    startLatencyTests (runner);
    startDiscontinuityTests (runner);
    startAudioProcessorStateTests (runner);
}

// Queues the extended groups only. The null cases are left to the caller, and the standard groups
// such as latency or discontinuity are not repeated, so covering everything takes both runs. The
// grid goes to the starters that have something to thin out; the others queue the same cases for
// either grid.
void LoudnessTest::queueExtendedTests (PluginTests* runner, LoudnessTestGrid grid)
{
    startEburTests (runner);
    startLoudnessMeterTests (runner);
    startCompressionCurveTests (runner);
    startAtmosTests (runner);
    startAttackInstantTests (runner, grid);
    startAttackMsTests (runner, grid);
    startAttackBeatsTests (runner);
    startAttackLookaheadTests (runner);
    startReleaseInstantTests (runner, grid);
    startReleaseMsTests (runner, grid);
    startReleaseBeatsTests (runner);
    startReleaseLookaheadTests (runner);
    startLookaheadTests (runner, grid);
    startDistributionLoudnessTests (runner, grid);
    startFastAnalyzeTests (runner);
    startPassthroughTests (runner, grid);
    startStreamContextTests (runner);
    startSoftLimiting (runner, grid);
    startFileCheckTests (runner);
    startOptimizationTests (runner, grid);
    startOptimizationStressTests (runner, grid);
    startTruePeakLimitingTests (runner);
    // Not built: "Rate test" (the rate mode and the attack and release rates act on the leveler's gain
    // only, and the group checks that a fixed rate of 0 dB/s holds it), "Leveler gate ballistics" and
    // "Guard mode" (the leveler's gate and the guard are compiled off) and "Equalizer contour" (no
    // equaliser in the audio road). The groups above leave out, each where its checks are made, what
    // only a leveler, a limiter or a stage reading the distribution caches could pass: this engine's
    // gain is the contour's, set by the Marivane settings.
}

// Only the exact value "full" selects the full grid; any other value falls back to the reduced
// one. The result matters only in the extended run.
LoudnessTestGrid LoudnessTest::getRequestedGrid()
{
    return getCliOptionValue (getProcessCliArguments(), extendedOption) == "full" ? LoudnessTestGrid::full
                                                                                  : LoudnessTestGrid::reduced;
}

void LoudnessTest::queueAllTests (PluginTests* runner)
{
    // Static, so the command line is searched on the first call and later calls in the process
    // take the same branch.
    static const bool extended = hasCommandLineOption (extendedOption);
    if (! extended)
    {
        queueTests (runner);
        return;
    }
    // queueExtendedTests does not add the null cases itself, so they are queued here, first as in
    // the standard run.
    startNullTests (runner);
    queueExtendedTests (runner, getRequestedGrid());
}

//==============================================================================
// Starters of the standard run.

void LoudnessTest::startNullTests (PluginTests* runner)
{
    queueCase (runner, LOUDNESS_TEST_NULL, "Null", [] (LoudnessTest& test) { test.runNullTest(); });
}

void LoudnessTest::startHarnessTests (PluginTests* runner)
{
    // Shares its test identifier with the null case but is a separate starter, called after the
    // null-only check, so the null-only run leaves it out.
    queueCase (runner, LOUDNESS_TEST_NULL, "Harness", [] (LoudnessTest& test) { test.runHarnessTest(); });
}

void LoudnessTest::startLookaheadBudgetTests (PluginTests* runner)
{
    // The look-ahead budget has three cases, base, ms and beats, each with its own identifier and
    // body; the block size groups further down follow the same pattern.
    queueCase (runner, LOUDNESS_TEST_LOOKAHEAD_BUDGET, "LookaheadBudget-base", [] (LoudnessTest& test) {
        test.runLookaheadBudgetTest();
    });
}

void LoudnessTest::startLookaheadBudgetMsTests (PluginTests* runner)
{
    queueCase (runner, LOUDNESS_TEST_LOOKAHEAD_BUDGET_MS, "LookaheadBudget-ms", [] (LoudnessTest& test) {
        test.runLookaheadBudgetMsTest();
    });
}

void LoudnessTest::startLookaheadBudgetBeatsTests (PluginTests* runner)
{
    queueCase (runner,
               LOUDNESS_TEST_LOOKAHEAD_BUDGET_BEATS,
               "LookaheadBudget-beats",
               [] (LoudnessTest& test) { test.runLookaheadBudgetBeatsTest(); });
}

void LoudnessTest::startLoudnessTimelineTests (PluginTests* runner)
{
    queueCase (runner, LOUDNESS_TEST_LOUDNESS_TIMELINE, "LoudnessTimeline", [] (LoudnessTest& test) {
        test.runLoudnessTimelineTest();
    });
}

void LoudnessTest::startBlocksizeTests (PluginTests* runner)
{
    queueCase (runner, LOUDNESS_TEST_BLOCKSIZE, "Blocksize-base", [] (LoudnessTest& test) {
        test.runBlocksizeTest();
    });
}

void LoudnessTest::startBlocksizeMsTests (PluginTests* runner)
{
    queueCase (runner, LOUDNESS_TEST_BLOCKSIZE_MS, "Blocksize-ms", [] (LoudnessTest& test) {
        test.runBlocksizeMsTest();
    });
}

void LoudnessTest::startBlocksizeBeatsTests (PluginTests* runner)
{
    queueCase (runner, LOUDNESS_TEST_BLOCKSIZE_BEATS, "Blocksize-beats", [] (LoudnessTest& test) {
        test.runBlocksizeBeatsTest();
    });
}

void LoudnessTest::startContourFrequencyResponseTests (PluginTests* runner)
{
    // Two cases under one identifier: the first runs the initialisation check of the response, the
    // second the check of the gain on audio.
    queueCase (runner,
               LOUDNESS_TEST_CONTOUR_FREQUENCY_RESPONSE,
               "Initial stereo response",
               [] (LoudnessTest& test) { test.runContourFrequencyResponseInitializationTest(); });
    queueCase (runner, LOUDNESS_TEST_CONTOUR_FREQUENCY_RESPONSE, "Gain on audio", [] (LoudnessTest& test) {
        test.runContourAudioGainTest();
    });
}

void LoudnessTest::startRampProcessorTests (PluginTests* runner)
{
    // The ramp test divides by the block size: 1/32 and 1/16384 are exact in float, 1/44 is not,
    // so both exact and rounded slopes are covered. The size is captured by copy because the loop
    // variable is gone once the starter returns.
    for (const int blockSize : { 44, 32, 16384 })
        queueCase (runner,
                   LOUDNESS_TEST_RAMP_PROCESSOR,
                   caseName ("RampProcessorTest (blockSize: ", blockSize),
                   [blockSize] (LoudnessTest& test) { test.runRampProcessorTest (blockSize); });
}

void LoudnessTest::startLatencyTests (PluginTests* runner)
{
    queueCase (runner, LOUDNESS_TEST_LATENCY, "Latency", [] (LoudnessTest& test) { test.runLatencyTest(); });
    // Filed under the latency identifier although it has a body of its own.
    queueCase (runner,
               LOUDNESS_TEST_LATENCY,
               "Playback stream length follows the latency",
               [] (LoudnessTest& test) { test.runPlaybackStreamLengthTest(); });
}

void LoudnessTest::startDiscontinuityTests (PluginTests* runner)
{
    queueCase (runner, LOUDNESS_TEST_DISCONTINUITY, "Discontinuity", [] (LoudnessTest& test) {
        test.runDiscontinuityTest();
    });
}

//==============================================================================
// Starters of the extended run.

void LoudnessTest::startEburTests (PluginTests* runner)
{
    queueCase (runner, LOUDNESS_TEST_EBUR128_LIBRARY, "Ebur128Test", [] (LoudnessTest& test) {
        test.runEburTest();
    });
}

void LoudnessTest::startLoudnessMeterTests (PluginTests* runner)
{
    queueCase (runner, LOUDNESS_TEST_LOUDNESS_METER, "LoudnessChannelLayoutTest", [] (LoudnessTest& test) {
        test.runLoudnessChannelLayoutTest();
    });
    queueCase (runner, LOUDNESS_TEST_LOUDNESS_METER, "LoudnessMeterTest", [] (LoudnessTest& test) {
        test.runLoudnessMeterTest();
    });
    queueCase (runner, LOUDNESS_TEST_LOUDNESS_METER, "MeterPeakRatioTest", [] (LoudnessTest& test) {
        test.runMeterPeakRatioTest();
    });
}

void LoudnessTest::startCompressionCurveTests (PluginTests* runner)
{
    // Walks the shared type list, the same one the timeline test uses, so a type added to that
    // list gets a case here without a change to this loop.
    for (const int type : loudnessTypeOrder)
        queueCase (runner,
                   LOUDNESS_TEST_COMPRESSION_CURVE,
                   caseName ("Compression-curve (loudnessTypeActive: ", type),
                   [type] (LoudnessTest& test) { test.runCompressionCurveTest (type); });
}

void LoudnessTest::startAtmosTests (PluginTests* runner)
{
    // Counts through the type values from 0 up to and including LOUDNESS_TYPE_PEAK_LINKED, unlike
    // the compression curve cases, which follow loudnessTypeOrder. A type numbered above that last
    // one would get no case here, nor in the attack and release groups below.
    for (int type = 0; type <= LOUDNESS_TYPE_PEAK_LINKED; ++type)
        queueCase (runner,
                   LOUDNESS_TEST_ATMOS,
                   caseName ("Atmos (loudnessTypeActive: ", type),
                   [type] (LoudnessTest& test) { test.runAtmosTest (type); });
}

void LoudnessTest::startAttackInstantTests (PluginTests* runner, LoudnessTestGrid grid)
{
    // One case per type whatever the grid: it is passed into the body, so a reduced run shows the
    // same case names. The release group calls the same body with 0.8 in place of 2.0.
    for (int type = 0; type <= LOUDNESS_TYPE_PEAK_LINKED; ++type)
        queueCase (runner,
                   LOUDNESS_TEST_ATTACK_INSTANT,
                   caseName ("Attack-instant (loudnessTypeActive: ", type),
                   [type, grid] (LoudnessTest& test) { test.runBallisticsTest (type, true, 2.0f, grid); });
}

void LoudnessTest::startReleaseInstantTests (PluginTests* runner, LoudnessTestGrid grid)
{
    // Mirrors the attack group type by type; the identifier, the name and the value 0.8 are what
    // set it apart.
    for (int type = 0; type <= LOUDNESS_TYPE_PEAK_LINKED; ++type)
        queueCase (runner,
                   LOUDNESS_TEST_RELEASE_INSTANT,
                   caseName ("Release-instant (loudnessTypeActive: ", type),
                   [type, grid] (LoudnessTest& test) { test.runBallisticsTest (type, true, 0.8f, grid); });
}

void LoudnessTest::startAttackMsTests (PluginTests* runner, LoudnessTestGrid grid)
{
    // Here too the grid does not change the number of cases, only what the body is told.
    for (int type = 0; type <= LOUDNESS_TYPE_PEAK_LINKED; ++type)
        queueCase (runner,
                   LOUDNESS_TEST_ATTACK_MS,
                   caseName ("Attack-ms (loudnessTypeActive: ", type),
                   [type, grid] (LoudnessTest& test) { test.runAttackMsTest (type, grid); });
}

void LoudnessTest::startReleaseMsTests (PluginTests* runner, LoudnessTestGrid grid)
{
    for (int type = 0; type <= LOUDNESS_TYPE_PEAK_LINKED; ++type)
        queueCase (runner,
                   LOUDNESS_TEST_RELEASE_MS,
                   caseName ("Release-ms (loudnessTypeActive: ", type),
                   [type, grid] (LoudnessTest& test) { test.runReleaseMsTest (type, grid); });
}

void LoudnessTest::startAttackBeatsTests (PluginTests* runner)
{
    // A single case without type or grid, unlike the instant and ms groups; the release version is
    // built alike.
    queueCase (runner, LOUDNESS_TEST_ATTACK_BEATS, "Attack-beats", [] (LoudnessTest& test) {
        test.runAttackBeatsTest();
    });
}

void LoudnessTest::startAttackLookaheadTests (PluginTests* runner)
{
    queueCase (runner, LOUDNESS_TEST_ATTACK_LOOKAHEAD, "Attack-lookahead", [] (LoudnessTest& test) {
        test.runAttackLookaheadTest();
    });
}

void LoudnessTest::startReleaseBeatsTests (PluginTests* runner)
{
    queueCase (runner, LOUDNESS_TEST_RELEASE_BEATS, "Release-beats", [] (LoudnessTest& test) {
        test.runReleaseBeatsTest();
    });
}

void LoudnessTest::startReleaseLookaheadTests (PluginTests* runner)
{
    queueCase (runner, LOUDNESS_TEST_RELEASE_LOOKAHEAD, "Release-lookahead", [] (LoudnessTest& test) {
        test.runReleaseLookaheadTest();
    });
}

void LoudnessTest::startLookaheadTests (PluginTests* runner, LoudnessTestGrid grid)
{
    // The reduced grid keeps every mode, trigger and sign at the shortest and longest window.
    for (const int blocks : { 3, 5, 7 })
    {
        // Drops the middle window only. Each window has 9 modes * 3 triggers * 2 signs = 54 cases,
        // so the full grid queues 162 and the reduced one 108.
        if (! isFullGrid (grid) && blocks == 5)
            continue;
        // The bound is written out and inclusive: a further mode needs it raised, and each value
        // must be one getLookaheadModeText can name.
        for (int mode = 0; mode <= 8; ++mode)
            for (const int trigger : { -1, 0, 1 })
                for (const bool negative : { false, true })
                {
                    std::ostringstream name;
                    name.imbue (std::locale::classic());
                    // All four loop values go into the name, so no two combinations share one. The
                    // sign is spelled out because a stream prints a bool as 1 or 0 by default.
                    name << "Lookahead (lookaheadBlocks: " << blocks
                         << ", Lookahead-mode: " << getLookaheadModeText (mode) << ", trigger: " << trigger
                         << ", negativeLookahead: " << (negative ? "true" : "false") << ")";
                    queueCase (runner,
                               LOUDNESS_TEST_LOOKAHEAD,
                               name.str(),
                               [blocks, mode, trigger, negative] (LoudnessTest& test) {
                                   test.runLookaheadTest (blocks, mode, trigger, negative);
                               });
                }
    }
}

void LoudnessTest::startDistributionLoudnessTests (PluginTests* runner, LoudnessTestGrid grid)
{
    // Four distribution types with two targets each give eight cases on the full grid and four on
    // the reduced one.
    for (int type = 0; type <= 3; ++type)
        for (const float loudness : { -20.0f, -28.0f })
        {
            // The reduced grid takes one target loudness per distribution type.
            if (! isFullGrid (grid) && loudness != (type % 2 == 0 ? -20.0f : -28.0f))
                continue;
            std::ostringstream name;
            name.imbue (std::locale::classic());
            // Default float formatting prints the target without decimals, so the name ends in
            // "-20)" or "-28)".
            name << "Distribution-Loudness (distributionType: " << getDistributionTypeText (type)
                 << ", distributionLoudness : " << loudness << ")";
            queueCase (
                runner,
                LOUDNESS_TEST_DISTRIBUTION_LOUDNESS,
                name.str(),
                [type, loudness] (LoudnessTest& test) { test.runDistributionLoudnessTest (type, loudness); });
        }
}

void LoudnessTest::startFastAnalyzeTests (PluginTests* runner)
{
    queueCase (runner, LOUDNESS_TEST_FAST_ANALYZE, "fastAnalyzeTest", [] (LoudnessTest& test) {
        test.runFastAnalyzeTest();
    });
}

void LoudnessTest::startPassthroughTests (PluginTests* runner, LoudnessTestGrid grid)
{
    // Of the four pairs of block size and threshold, the reduced grid skips 16384 with 40, which
    // leaves three for each loudness type.
    for (const float blockSize : { 32.0f, 16384.0f })
        for (const float threshold : { 40.0f, -160.0f })
        {
            std::vector<float> ratios { 1.0f };
            if (threshold == 0.0f)
                ratios.insert (ratios.end(), { 2.0f, 0.5f });
            for (const float ratio : ratios)
                for (const int type : loudnessTypeOrder)
                {
                    // The reduced grid runs the short blocks with both thresholds and the long ones
                    // with one: every block size, threshold and type is still covered.
                    if (! isFullGrid (grid) && blockSize > 32.0f && threshold > 0.0f)
                        continue;
                    std::ostringstream name;
                    name.imbue (std::locale::classic());
                    // Fixed notation with two digits applies to the floats alone: 32 appears as
                    // "32.00" and 40 as "40.00", while the loudness type, an int, stays plain.
                    // Changing the precision renames these cases.
                    name << std::fixed << std::setprecision (2) << "Pass-through (blockSize: " << blockSize
                         << ", threshold: " << threshold << ", ratio: " << ratio << ", loudnessType: " << type
                         << ")";
                    queueCase (runner,
                               LOUDNESS_TEST_PASSTHROUGH,
                               name.str(),
                               [type, blockSize, threshold, ratio] (LoudnessTest& test) {
                                   test.runPassthroughTest (type, blockSize, threshold, ratio);
                               });
                }
        }
}

// Called from the extended list only. These cases appear under the group name streamGroup, which
// is why they go to the runner directly and not through queueCase.
void LoudnessTest::startStreamContextTests (PluginTests* runner)
{
    runner->queueTest (streamGroup, "Stream contexts", [] {
        // Built inside the callable, so the fixture exists only while its case runs and no stream
        // state passes from one case to another. The startup bypass cases do the same.
        LoudnessTest test (LOUDNESS_TEST_NULL);
        test.runStreamContextTest();
    });
    // Four cases. With bypass the body allows an error of at most 1.0e-6; without it the error
    // must exceed 0.001, which proves that the signal would change if nothing bypassed it. The
    // delayed variants put one second of silence before the tone.
    for (const bool bypass : { true, false })
        for (const bool delayed : { false, true })
        {
            std::ostringstream name;
            name.imbue (std::locale::classic());
            name << "Startup bypass (bypass: " << (bypass ? "true" : "false")
                 << ", delayed: " << (delayed ? "true" : "false") << ")";
            runner->queueTest (streamGroup, name.str(), [bypass, delayed] {
                LoudnessTest test (LOUDNESS_TEST_NULL);
                test.runStartupBypassTest (bypass, delayed);
            });
        }
}

void LoudnessTest::startSoftLimiting (PluginTests* runner, LoudnessTestGrid grid)
{
    // Two ballistics types with five attack times give ten cases on the full grid. The reduced
    // grid keeps type 3 and so queues five.
    for (const int ballisticsType : { 3, 2 })
        for (const float attackMs : { 0.0f, 1.0f, 10.0f, 100.0f, 1000.0f })
        {
            // The reduced grid takes one ballistics type: what these cases check does not depend on it.
            if (! isFullGrid (grid) && ballisticsType != 3)
                continue;
            std::ostringstream name;
            name.imbue (std::locale::classic());
            // No fixed notation here, so whole attack times print without decimals, as in
            // "attackMs: 1000".
            name << "Soft Limiting (ballisticsType: " << getBallisticsTypeText (ballisticsType)
                 << ", attackMs: " << attackMs << ")";
            // Both values are captured by copy, as the callable cannot rely on loop variables that
            // end with this function.
            queueCase (runner,
                       LOUDNESS_TEST_SOFT_LIMITING,
                       name.str(),
                       [ballisticsType, attackMs] (LoudnessTest& test) {
                           test.runSoftLimitingTest (ballisticsType, attackMs);
                       });
        }
}

#pragma once

/** The framework's own test suites, queued on a PluginTests runner.

    queueCommonTests queues them in a fixed order (the group of all but the first is "ZEM Common"):

      1 "SQLite test" :: "SQLite"                         (run at once on the queuing thread, not filtered)
      2 "Common parameter reset exclusions"
      3 "Common registered parameter reset coverage"
      4 "Common audio processor state"
      5 "Common running statistics"
      6 "Common plugin window pool"
      7 "Common ramp crossfade"
      8 "Common update feed parsing"
      9 "Common settings file sync"
     10 "Common editor instances across threads"

    Each body builds everything it checks itself and shares nothing with other tests, so the pool may
    run them at the same time. Bodies pass by returning and fail by throwing std::runtime_error with
    a fixed failure text (PluginTest::require), or with the runner's detailed text
    (PluginTests::expect) where noted. Bodies that build processors run on the message thread
    (JUCE's processor state and its timers belong there); the others run on a pool worker.

    Some implementations the suites test live above the framework (the sliding extremum lanes of the
    meters); the product hands them in through CommonTestServices. The processor bodies take the
    processor to test, so the product runs them on its own processor too. */

#include "framework/PluginTests/PluginTests.h"

#include <functional>
#include <memory>

class PluginAudioProcessor;

namespace PluginTest
{
/** A bank of count-timed sliding extremum lanes under test (running maxima or minima). */
class ExtremumBank
{
public:
    virtual ~ExtremumBank() = default;
    /** numLanes empty lanes of the given capacity with the given window. */
    virtual void reset (int capacity, int window, int numLanes) = 0;
    /** Changes every lane's window, keeping the entries of the last `window` pushes. */
    virtual void setWindow (int window) = 0;
    /** Empties every lane (no entries, step counters back to 0); the window stays. */
    virtual void clear() = 0;
    virtual void push (int lane, float value) = 0;
    /** The oldest entry of a lane's deque (its extremum); -inf (maxima) or +inf (minima) when empty. */
    virtual float getOldest (int lane) const = 0;
    /** The newest entry of a lane's deque; the same empty value when empty. */
    virtual float getNewest (int lane) const = 0;
};

/** What the framework's suites need from the layers above the framework. */
struct CommonTestServices
{
    /** A fresh bank of running maxima (true) or minima (false); without it "Common running
        statistics" fails with "expected a sliding extremum implementation". */
    std::function<std::unique_ptr<ExtremumBank> (bool maximum)> makeExtremumBank;
};

/** Builds the processor a processor test checks. */
using ProcessorFactory = std::function<std::unique_ptr<PluginAudioProcessor>()>;

/** The framework's own processor. */
std::unique_ptr<PluginAudioProcessor> makeFrameworkProcessor();

//==============================================================================
// Suite list and queue functions. [queuing thread]

/** Queues the ten framework tests in the order above. */
void queueCommonTests (PluginTests* runner, const CommonTestServices& services);

void queueSQLiteTests (PluginTests* runner);
void queueParameterTests (PluginTests* runner);
void queueAudioProcessorStateTests (PluginTests* runner);
void queueDSPTests (PluginTests* runner, const CommonTestServices& services);
void queueUpdateTests (PluginTests* runner);
void queueGlobalsTests (PluginTests* runner);
void queueEditorTests (PluginTests* runner);

//==============================================================================
// Test bodies. [the thread that runs the test; processor bodies: message]

void runSQLiteTest();
void runParameterResetExclusionTest();
/** Checks the processor's registered parameters against its store (ranges, clamping, reset). */
void runParameterResetCoverageTest (const ProcessorFactory& makeProcessor);
/** Checks that the processor's host parameters survive its state in memory and in a state file.
    Parameters the processor marks output-only are written by the processor itself and never
    restored from a state: they are neither probed nor compared. */
void runAudioProcessorStateTest (const ProcessorFactory& makeProcessor);
void runRunningStatisticsTest (const CommonTestServices& services);
void runWindowPoolTest();
void runCrossfadeTest();
void runUpdateFeedTest();
/** Checks through PluginTests::expect. */
void runGlobalsStorageTest();
/** Checks through PluginTests::expect. */
void runEditorInstancesTest();
} // namespace PluginTest

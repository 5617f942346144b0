// The engine object: construction, destruction, state setters, suspension, parameter resets and the
// listener broadcasts.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace MARIVANE_UNITY_ID
{

// Reads a freshly built engine before any stream is prepared, then makes one parameter change to
// show that its own listening already works.
TEST (LoudnessEngineObject, ConstructionLeavesDefaultsAndAnEmptyStream)
{
    Loudness engine;
    // The unit setting is compared with the parameter table and follows a changed default, while
    // the 30 ms below is a literal that must be edited by hand.
    EXPECT_EQ (engine.getParams().getInt (PARAM_INT_BLOCK_SIZE_UNITS),
               PluginParams::getIntDefault (PARAM_INT_BLOCK_SIZE_UNITS));
    EXPECT_EQ (engine.getFloat (PARAM_FLOAT_BLOCK_SIZE_MS), 30.0f);
    EXPECT_EQ (engine.getPlaybackState(), PLUGIN_PLAYBACK_INITIAL);
    EXPECT_EQ (engine.getOptimizationState(), LOUDNESS_OPTIMIZATION_STATE_NONE);
    EXPECT_EQ (engine.getMainStream().state.configurationCounter, 1u);
    EXPECT_EQ (engine.getNumInputChannels(), 0);
    EXPECT_EQ (engine.getLatencySamples(), 0);
    EXPECT_FALSE (engine.isPublicationWanted()) << "nothing reads what a new engine publishes";
    EXPECT_FALSE (engine.areCurvesWanted());
    EXPECT_FALSE (engine.isReconfiguring());
    EXPECT_EQ (engine.getSuspendCount(), 0);
    // The loop runs to numPublicationValues, so this table needs exactly one entry for each
    // published value. Equal infinities compare equal, so EXPECT_EQ also works for the -INFINITY
    // entries.
    const float initial[] = { 0.0f, 0.2f, -INFINITY, -INFINITY, 0.0f, 0.0f, -INFINITY, -INFINITY };
    for (int i = 0; i < Loudness::numPublicationValues; ++i)
        EXPECT_EQ (engine.getPublicationValue (i), initial[i]) << i;
    EXPECT_FALSE (engine.referenceDistribution.hasDistribution[0]);

    // The engine listens to its own store: a legacy parameter reaches its twin.
    setFloatParam (engine, PARAM_FLOAT_LOOKAHEAD_MS, 12.5f);
    EXPECT_EQ (engine.getFloat (PARAM_FLOAT_LOOKAHEAD_MS_V2), 12.5f);
}

TEST (LoudnessEngineObject, StateSettersNotifyOnlyRealTransitions)
{
    Loudness engine;
    RecordingListener listener;
    {
        // The inner scope destroys the registration before the listener and the engine it refers
        // to.
        const ScopedEngineListener registration (engine, listener);
        engine.setPlaybackState (1);
        engine.setPlaybackState (1);
        engine.setPlaybackState (3);
        engine.setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_ANALYZING);
        engine.setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_ANALYZING);
    }
    // Each pair is the old and the new state: 0 to 1, nothing for the repeated 1, then 1 to 3.
    EXPECT_EQ (listener.playbackChanges, (std::vector<std::pair<int, int>> { { 0, 1 }, { 1, 3 } }));
    EXPECT_EQ (listener.optimizationChanges, (std::vector<std::pair<int, int>> { { 0, 2 } }));
    // State 3 satisfies both predicates at once: an offline run also counts as running.
    EXPECT_TRUE (engine.isRunning());
    EXPECT_TRUE (engine.isOffline());
}

// Resetting walks down through ANALYZED to NONE, and listeners hear each step. From OPTIMIZED, for
// example, they hear 5 to 3 and then 3 to 0, not a single 5 to 0.
TEST (LoudnessEngineObject, OptimisationTransitions)
{
    struct Case
    {
        int from;
        std::vector<std::pair<int, int>> heard;
        const char* label;
    };
    const Case cases[] = {
        { LOUDNESS_OPTIMIZATION_STATE_NONE, {}, "none stays" },
        { LOUDNESS_OPTIMIZATION_STATE_ANALYZING, { { 2, 3 }, { 3, 0 } }, "analysing: analysed, then none" },
        { LOUDNESS_OPTIMIZATION_STATE_ANALYZED, { { 3, 0 } }, "analysed: none" },
        { LOUDNESS_OPTIMIZATION_STATE_OPTIMIZING,
          { { 4, 3 }, { 3, 0 } },
          "optimising: waits, analysed, none" },
        { LOUDNESS_OPTIMIZATION_STATE_OPTIMIZED, { { 5, 3 }, { 3, 0 } }, "optimised: analysed, none" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        Loudness engine;
        // The starting state is set before the listener is registered, so that this transition is
        // not among the recorded ones.
        engine.setOptimizationState (c.from);
        RecordingListener listener;
        const ScopedEngineListener registration (engine, listener);
        engine.resetOptimization();
        EXPECT_EQ (listener.optimizationChanges, c.heard);
        EXPECT_EQ (engine.getOptimizationState(), LOUDNESS_OPTIMIZATION_STATE_NONE);
    }

    Loudness engine;
    engine.setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_OPTIMIZED);
    // Finishing stops at ANALYZED, one step short of what a reset does.
    engine.finishOptimization();
    EXPECT_EQ (engine.getOptimizationState(), LOUDNESS_OPTIMIZATION_STATE_ANALYZED);
    // Waiting without a running optimisation (no future) does not hang.
    engine.setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_OPTIMIZING);
    // The wait also moves the state on from OPTIMIZING, so no call to finishOptimization is needed
    // here.
    engine.waitForOptimization();
    EXPECT_EQ (engine.getOptimizationState(), LOUDNESS_OPTIMIZATION_STATE_ANALYZED);
}

TEST (LoudnessEngineObject, DestructionWaitsForARunningOptimisation)
{
    // These three are declared outside the engine's scope because the thread still uses them while
    // the engine is being destroyed.
    std::promise<bool> done;
    std::atomic<bool> finished { false };
    std::thread optimiser;
    {
        Loudness engine;
        // The future is handed over before the state becomes OPTIMIZING, so the engine does not
        // claim a running optimisation without something to wait on.
        engine.setOptimizationFuture (done.get_future().share());
        engine.setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_OPTIMIZING);
        optimiser = std::thread ([&] {
            // The delay lets the engine's destructor start first. A destructor that did not wait
            // would reach the check below with finished still false.
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            // Set before the promise is fulfilled, so whoever is released by the future already
            // sees true.
            finished = true;
            done.set_value (true);
        });
    }
    EXPECT_TRUE (finished.load());
    optimiser.join();
}

TEST (LoudnessEngineObject, SuspensionNests)
{
    Loudness engine;
    engine.suspendProcessing();
    engine.suspendProcessing();
    engine.resumeProcessing();
    EXPECT_EQ (engine.getSuspendCount(), 1);
    engine.resumeProcessing();
    // One resume more than there were suspensions: the count goes 2, 1, 0 and stays at 0 instead
    // of turning negative.
    engine.resumeProcessing();
    EXPECT_EQ (engine.getSuspendCount(), 0);
}

namespace
{
// Returning true keeps a parameter out of the reset. Kind and index must both match, so a
// parameter of another kind with the same number is still reset.
bool keepRangeAuto (int kind, int index)
{
    return kind == PARAM_RESET_KIND_BOOL && index == PARAM_BOOL_RANGE_AUTO;
}
} // namespace

TEST (LoudnessEngineObject, ParameterResetBroadcastsAndFilters)
{
    Loudness engine;
    RecordingListener listener;
    const ScopedEngineListener registration (engine, listener);

    setFloatParam (engine, PARAM_FLOAT_DRY_WET, 40.0f);
    engine.manualVisualRange = true;
    engine.setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_ANALYZED);
    // Drops the events of the setup above, so that front() and back() below belong to the reset
    // alone.
    listener.clear();
    engine.resetParameters (true, false, false, keepRangeAuto);
    // The two broadcasts bracket the whole reset, with the fall from ANALYZED to NONE between
    // them.
    EXPECT_EQ (listener.events.front(), "beforeParametersReset");
    EXPECT_EQ (listener.events.back(), "afterParametersReset");
    EXPECT_EQ (listener.count ("optimizationStateChanged"), 1); // analysed -> none
    EXPECT_EQ (engine.getFloat (PARAM_FLOAT_DRY_WET), 100.0f);
    EXPECT_TRUE (engine.manualVisualRange) << "the filter keeps bool 5";
    EXPECT_EQ (engine.getSuspendCount(), 0);

    // Without a filter the same call clears manualVisualRange, which shows that the filter alone
    // preserved it above.
    engine.resetParameters (true, false, false);
    EXPECT_FALSE (engine.manualVisualRange);
    // The store's own reset runs the same way.
    listener.clear();
    engine.resetParams (true, true, false);
    EXPECT_EQ (listener.count ("beforeParametersReset"), 1);
    EXPECT_EQ (listener.count ("afterParametersReset"), 1);

    listener.clear();
    engine.broadcastParametersChanged();
    // Inverting the current value guarantees a real change whatever the default is. It is heard as
    // settingsChanged, without a second parametersChanged.
    setBoolParam (engine, PARAM_BOOL_PREFER_DARK, ! engine.getBool (PARAM_BOOL_PREFER_DARK));
    EXPECT_EQ (listener.events, (std::vector<std::string> { "parametersChanged", "settingsChanged" }));
}
} // namespace MARIVANE_UNITY_ID

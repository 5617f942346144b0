// The host parameter bridge: the deferred-latency rule (and that a refused change is neither in effect
// nor saved), host values rounded as the parameters round them, which changes refresh editors, the
// look-ahead host range that follows the budget on the message thread only (and a state loaded on
// another thread keeps the look-ahead its own budget allows, told to the host once the load has ended),
// and the bulk copy to the host, plain and silent.

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace
{
/** The parameter's value in the saved state. */
double savedValue (LoudnessAudioProcessor& processor, const char* id)
{
    juce::MemoryBlock data;
    processor.getStateInformation (data);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize());
    return xml != nullptr ? xml->getDoubleAttribute (id, -1.0e9) : -1.0e9;
}
/** Runs the message thread's work until the look-ahead's host range ends at `end` (at most 5 s). */
/** The state of a project saved with a look-ahead budget of 100 ms and a look-ahead of 30 ms. */
juce::MemoryBlock stateWithLongLookahead()
{
    LoudnessAudioProcessor source;
    prepareProcessor (source);
    source.getParams().setFloat (PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, false, nullptr, 100.0f);
    source.getParams().setFloat (PARAM_FLOAT_LOOKAHEAD_MS_V2, false, nullptr, 30.0f);
    EXPECT_EQ (savedValue (source, "lookaheadMsV2"), 30.0);
    juce::MemoryBlock state;
    source.getStateInformation (state);
    return state;
}

bool pumpUntilLookaheadRangeEnds (LoudnessAudioProcessor& processor, float end)
{
    auto* lookahead = processor.getFloatParameter (PARAM_FLOAT_LOOKAHEAD_MS_V2);
    for (int waited = 0; waited < 5000; waited += 10)
    {
        processor.runMessageThreadWork();
        if (lookahead->getRangeEnd() == end)
            return true;
        pumpMessages (10);
    }
    return false;
}
} // namespace

TEST (LoudnessHostBridge, DeferredLatencyHostChangesAreRefusedUnlessTheTreeAppliesThem)
{
    LoudnessAudioProcessor processor;
    prepareProcessor (processor);
    auto& store = processor.getParams();
    const int latency = processor.getLatencySamples();

    struct Case
    {
        const char* id;
        juce::AudioProcessorParameter* parameter;
        double inEffect;
    };
    const Case cases[] = {
        { "blockSizeMs",
          processor.getFloatParameter (PARAM_FLOAT_BLOCK_SIZE_MS),
          store.getFloat (PARAM_FLOAT_BLOCK_SIZE_MS) },
        { "lookaheadBudgetMs",
          processor.getFloatParameter (PARAM_FLOAT_LOOKAHEAD_BUDGET_MS),
          store.getFloat (PARAM_FLOAT_LOOKAHEAD_BUDGET_MS) },
        { "blockSizeUnits",
          processor.getIntParameter (PARAM_INT_BLOCK_SIZE_UNITS),
          (double) store.getInt (PARAM_INT_BLOCK_SIZE_UNITS) },
        { "delayCompensation",
          processor.getBoolParameter (PARAM_BOOL_DELAY_COMPENSATION),
          store.getBool (PARAM_BOOL_DELAY_COMPENSATION) ? 1.0 : 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const float inEffect = c.parameter->getValue();
        const float other = inEffect > 0.5f ? 0.1f : 0.9f;
        HostNotifications notifications (processor, c.parameter->getParameterIndex());

        // Automation on the audio thread, and a host edit on the message thread: both refused.
        std::thread audio ([&] { c.parameter->setValueNotifyingHost (other); });
        audio.join();
        EXPECT_EQ (c.parameter->getValue(), inEffect) << "set back to what is in effect";
        setHostValue (c.parameter, other);
        EXPECT_EQ (c.parameter->getValue(), inEffect);
        EXPECT_EQ (processor.getLatencySamples(), latency);
        EXPECT_EQ (savedValue (processor, c.id), c.inEffect) << "what is saved is what is in effect";
        EXPECT_FALSE (processor.getUndoManager().canUndo());

        // The host hears the value in effect again once the message thread has run.
        processor.runMessageThreadWork();
        pumpMessages();
        ASSERT_FALSE (notifications.values.empty());
        EXPECT_EQ (notifications.values.back(), inEffect);
    }

    // The same change applied from the state tree goes through.
    EXPECT_TRUE (processor.applyPropertyToParameter ("blockSizeMs", 20.0));
    EXPECT_EQ (store.getFloat (PARAM_FLOAT_BLOCK_SIZE_MS), 20.0f);
    EXPECT_NE (processor.getLatencySamples(), latency);

    // An editor change of a deferred setting becomes an undo step; undo and redo apply through the tree.
    store.setFloat (PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, false, nullptr, 120.0f);
    ASSERT_TRUE (processor.getUndoManager().canUndo());
    ASSERT_TRUE (processor.undo());
    EXPECT_EQ (store.getFloat (PARAM_FLOAT_LOOKAHEAD_BUDGET_MS), 0.0f);
    ASSERT_TRUE (processor.redo());
    EXPECT_EQ (store.getFloat (PARAM_FLOAT_LOOKAHEAD_BUDGET_MS), 120.0f);

    // Other parameters follow host changes on any thread.
    auto* dryWet = processor.getFloatParameter (PARAM_FLOAT_DRY_WET);
    std::thread audio ([&] { dryWet->setValueNotifyingHost (0.25f); });
    audio.join();
    EXPECT_EQ (store.getFloat (PARAM_FLOAT_DRY_WET), 25.0f);
}

TEST (LoudnessHostBridge, SavedStateTakesTheStoreNotAHostParameterThatDisagrees)
{
    LoudnessAudioProcessor processor;
    auto& store = processor.getParams();
    {
        // The host parameter moves without the store following.
        const PluginAudioParameterState::ScopedParameterPush push (&processor);
        *processor.getFloatParameter (PARAM_FLOAT_DRY_WET) = 12.5f;
    }
    EXPECT_EQ (savedValue (processor, "dryWet"), store.getFloat (PARAM_FLOAT_DRY_WET));
}

TEST (LoudnessHostBridge, HostValuesRoundAsTheirParametersDo)
{
    LoudnessAudioProcessor processor;
    auto& store = processor.getParams();
    auto* type = processor.getIntParameter (PARAM_INT_LOUDNESS_TYPE_V2); // 0 .. 11
    const float steps = 11.0f;
    struct Case
    {
        float value;
        int expected;
    };
    for (const auto& c : { Case { 2.5f, 2 }, Case { 3.5f, 4 }, Case { 2.4f, 2 }, Case { 7.6f, 8 } })
    {
        SCOPED_TRACE (c.value);
        setHostValue (type, c.value / steps);
        EXPECT_EQ (store.getInt (PARAM_INT_LOUDNESS_TYPE_V2), c.expected);
    }
    auto* adaptive = processor.getBoolParameter (PARAM_BOOL_ADAPTIVE_SPL);
    setHostValue (adaptive, 0.49f);
    EXPECT_FALSE (store.getBool (PARAM_BOOL_ADAPTIVE_SPL));
    setHostValue (adaptive, 0.5f);
    EXPECT_TRUE (store.getBool (PARAM_BOOL_ADAPTIVE_SPL));
}

TEST (LoudnessHostBridge, EditorsRefreshForHostChangesButNotForOutputsOrSilentChanges)
{
    LoudnessAudioProcessor processor;
    auto& engine = processor.getEngine();
    RecordingListener listener;
    const ScopedEngineListener registration (engine, listener);

    struct Case
    {
        const char* label;
        std::function<void()> change;
        int refreshes;
    };
    const Case cases[] = {
        { "an editor change of dryWet",
          [&] { engine.setFloat (PARAM_FLOAT_DRY_WET, false, nullptr, 40.0f); },
          1 },
        { "a host change of dryWet",
          [&] { setHostValue (processor.getFloatParameter (PARAM_FLOAT_DRY_WET), 0.7f); },
          1 },
        { "a silent change", [&] { engine.setFloat (PARAM_FLOAT_DRY_WET, true, nullptr, 20.0f); }, 0 },
        { "the gain reduction",
          [&] { engine.setFloat (PARAM_FLOAT_GAIN_REDUCTION, false, nullptr, -3.0f); },
          0 },
        { "the gain change write",
          [&] { engine.setFloat (PARAM_FLOAT_GAIN_CHANGE_WRITE, false, nullptr, 2.0f); },
          0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        listener.clear();
        c.change();
        EXPECT_EQ (listener.count ("parametersChanged"), c.refreshes);
    }
}

TEST (LoudnessHostBridge, LookaheadHostRangeEndsAtTheBudget)
{
    LoudnessAudioProcessor processor;
    prepareProcessor (processor);
    auto& store = processor.getParams();
    auto* lookahead = processor.getFloatParameter (PARAM_FLOAT_LOOKAHEAD_MS_V2);
    auto* legacy = processor.getFloatParameter (PARAM_FLOAT_LOOKAHEAD_MS);
    const auto setBudgetMs = [&] (float ms) {
        store.setFloat (PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, false, nullptr, ms);
    };
    const auto expectEnd = [&] (float end) {
        EXPECT_FLOAT_EQ (lookahead->getRangeEnd(), end);
        EXPECT_FLOAT_EQ (legacy->getRangeEnd(), end);
        EXPECT_FLOAT_EQ (lookahead->getNormalisableRange().end, end);
        float min = -1.0f, max = -1.0f, interval = -1.0f;
        ASSERT_TRUE (store.getFloatRange (PARAM_FLOAT_LOOKAHEAD_MS_V2, min, max, interval));
        EXPECT_EQ (min, 0.0f);
        EXPECT_FLOAT_EQ (max, end);
    };

    // The default budget of 0 leaves one step, never a range of zero length.
    expectEnd (0.01f);

    setBudgetMs (1000.0f);
    expectEnd (1000.0f);
    store.setFloat (PARAM_FLOAT_LOOKAHEAD_MS_V2, false, nullptr, 150.0f);
    pumpMessages();

    // A narrower budget keeps a look-ahead inside it; the host hears its new position once.
    {
        HostNotifications notifications (processor, lookahead->getParameterIndex());
        setBudgetMs (200.0f);
        expectEnd (200.0f);
        EXPECT_EQ (store.getFloat (PARAM_FLOAT_LOOKAHEAD_MS_V2), 150.0f);
        EXPECT_EQ (lookahead->get(), 150.0f);
        EXPECT_TRUE (notifications.values.empty()) << "the new position goes out asynchronously";
        pumpMessages();
        ASSERT_EQ (notifications.values.size(), 1u);
        EXPECT_FLOAT_EQ (notifications.values[0], 0.75f);
        EXPECT_EQ (lookahead->getText (1.0f, 16), "200.00");
    }

    // One above it is lowered in the store and the host.
    setBudgetMs (100.0f);
    expectEnd (100.0f);
    EXPECT_EQ (store.getFloat (PARAM_FLOAT_LOOKAHEAD_MS_V2), 100.0f);
    EXPECT_EQ (lookahead->get(), 100.0f);

    // A budget in beats without a known tempo counts 468.75 ms per beat.
    store.setFloat (PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_NUM, false, nullptr, 1.0f);
    store.setFloat (PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_DEN, false, nullptr, 1.0f);
    store.setInt (PARAM_INT_LOOKAHEAD_BUDGET_UNITS, LOUDNESS_TIME_UNIT_BEATS, false, nullptr);
    expectEnd (468.75f);

    // In samples: 4800 at 48 kHz is 100 ms.
    store.setFloat (PARAM_FLOAT_LOOKAHEAD_BUDGET, false, nullptr, 4800.0f);
    store.setInt (PARAM_INT_LOOKAHEAD_BUDGET_UNITS, LOUDNESS_TIME_UNIT_SAMPLES, false, nullptr);
    expectEnd (100.0f);
}

TEST (LoudnessHostBridge, LookaheadHostRangeChangesOnlyOnTheMessageThread)
{
    LoudnessAudioProcessor processor;
    prepareProcessor (processor);
    auto& store = processor.getParams();
    auto* lookahead = processor.getFloatParameter (PARAM_FLOAT_LOOKAHEAD_MS_V2);
    store.setFloat (PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, false, nullptr, 500.0f);
    ASSERT_FLOAT_EQ (lookahead->getRangeEnd(), 500.0f);

    // A budget changed on another thread (a host's state thread, a worker) waits for the message thread.
    std::thread other ([&] { store.setFloat (PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, false, nullptr, 300.0f); });
    other.join();
    EXPECT_FLOAT_EQ (lookahead->getRangeEnd(), 500.0f);
    processor.runMessageThreadWork();
    EXPECT_FLOAT_EQ (lookahead->getRangeEnd(), 300.0f);
}

TEST (LoudnessHostBridge, StateLoadedOnAnotherThreadKeepsTheLookaheadItsBudgetAllows)
{
    // A project saved with a budget of 100 ms and a look-ahead of 30 ms, reopened by a host that loads
    // states on a thread of its own into an instance whose range still ends at the default budget.
    const auto state = stateWithLongLookahead();

    LoudnessAudioProcessor processor;
    prepareProcessor (processor);
    auto* lookahead = processor.getFloatParameter (PARAM_FLOAT_LOOKAHEAD_MS_V2);
    ASSERT_FLOAT_EQ (lookahead->getRangeEnd(), 0.01f);
    std::thread host ([&] { processor.setStateInformation (state.getData(), (int) state.getSize()); });
    host.join();

    // In effect and saved at once; the host's range and value follow on the message thread.
    EXPECT_EQ (processor.getParams().getFloat (PARAM_FLOAT_LOOKAHEAD_MS_V2), 30.0f);
    EXPECT_EQ (savedValue (processor, "lookaheadMsV2"), 30.0);
    EXPECT_FLOAT_EQ (lookahead->getRangeEnd(), 0.01f) << "the host range moves on the message thread only";
    EXPECT_TRUE (pumpUntilLookaheadRangeEnds (processor, 100.0f));
    EXPECT_EQ (lookahead->get(), 30.0f);
    EXPECT_EQ (processor.getParams().getFloat (PARAM_FLOAT_LOOKAHEAD_MS_V2), 30.0f);
}

TEST (LoudnessHostBridge, NothingReachesTheHostWhileAStateLoadRuns)
{
    // A VST3 host's wrapper drops every parameter notification made while it loads a state, on any
    // thread: a new look-ahead range told to the host meanwhile would never reach it (the next round
    // finds the range already moved). The load is held open right after its stream was rebuilt (where
    // the budget's new range is marked for the message thread), and the message thread's work runs then.
    const auto state = stateWithLongLookahead();

    LoudnessAudioProcessor processor;
    prepareProcessor (processor);
    auto* lookahead = processor.getFloatParameter (PARAM_FLOAT_LOOKAHEAD_MS_V2);
    ASSERT_FLOAT_EQ (lookahead->getRangeEnd(), 0.01f);

    struct HoldAfterRebuild final : LoudnessListener
    {
        void streamPrepared (int, int, bool, double) override
        {
            if (std::this_thread::get_id() != hostThread || held.exchange (true))
                return;
            rebuilt.set_value();
            release.get_future().wait();
        }
        std::thread::id hostThread; ///< written and read on the host thread only
        std::atomic<bool> held { false };
        std::promise<void> rebuilt, release;
    } hold;
    processor.getEngine().getListeners().add (&hold);

    std::thread host ([&] {
        hold.hostThread = std::this_thread::get_id();
        processor.setStateInformation (state.getData(), (int) state.getSize());
    });
    const bool reached =
        hold.rebuilt.get_future().wait_for (std::chrono::seconds (30)) == std::future_status::ready;
    EXPECT_TRUE (reached) << "the load rebuilt its stream";
    if (reached)
    {
        processor.runMessageThreadWork();
        pumpMessages();
        EXPECT_FLOAT_EQ (lookahead->getRangeEnd(), 0.01f) << "the new range waits for the load to end";
    }
    hold.release.set_value();
    host.join();
    processor.getEngine().getListeners().remove (&hold);

    // Once the load has ended, the host hears the range and the value.
    EXPECT_TRUE (pumpUntilLookaheadRangeEnds (processor, 100.0f));
    EXPECT_EQ (lookahead->get(), 30.0f);
}

TEST (LoudnessHostBridge, SyncLeavesHostParametersThatTheTreeHoldsAtTheStoreValue)
{
    LoudnessAudioProcessor processor;
    auto& store = processor.getParams();
    auto* dryWet = processor.getFloatParameter (PARAM_FLOAT_DRY_WET);
    const auto desynchronise = [&] {
        const PluginAudioParameterState::ScopedParameterPush push (&processor);
        *dryWet = 12.5f;
    };

    desynchronise();
    juce::ValueTree same ("ZEMMarivane");
    same.setProperty ("dryWet", (double) store.getFloat (PARAM_FLOAT_DRY_WET), nullptr);
    processor.syncHostParameters (same);
    EXPECT_EQ (dryWet->get(), 12.5f) << "the tree holds the store's value: untouched";

    juce::ValueTree different ("ZEMMarivane");
    different.setProperty ("dryWet", 5.0, nullptr);
    processor.syncHostParameters (different);
    EXPECT_EQ (dryWet->get(), store.getFloat (PARAM_FLOAT_DRY_WET));

    desynchronise();
    processor.syncHostParameters ({});
    EXPECT_EQ (dryWet->get(), store.getFloat (PARAM_FLOAT_DRY_WET)) << "no tree: every parameter";
}

namespace
{
/** A processor that counts the host changes its parameter state forwards to it. */
class HostChangeCountingProcessor : public LoudnessAudioProcessor
{
public:
    void hostParameterChanged (int hostIndex, float newNormalisedValue) override
    {
        ++hostChanges;
        LoudnessAudioProcessor::hostParameterChanged (hostIndex, newNormalisedValue);
    }

    std::atomic<int> hostChanges { 0 };
};
} // namespace

TEST (LoudnessHostBridge, SilentSyncPublishesWhatDiffersFromThePreviousStateWithoutEchoOrRecord)
{
    // Three store changes made silently after the host's last state: the float's and the bool's host
    // parameters still hold the previous values (the host is stale), the int's holds the new value
    // (pushed silently, while the host did not listen). A fourth parameter stays as it was.
    struct Case
    {
        const char* id;
        juce::AudioProcessorParameter* parameter;
        std::function<void()> changeStore;
        bool staleHost;
    };
    for (const bool silent : { true, false })
    {
        SCOPED_TRACE (silent ? "syncHostParametersSilently" : "syncHostParameters");
        HostChangeCountingProcessor processor;
        auto& store = processor.getParams();
        const auto previous = LoudnessStateSerialization (store, &processor)
                                  .createParameterState (LoudnessStateSerialization::ValueSource::store);
        const Case cases[] = {
            { "outputGainV2",
              processor.getFloatParameter (PARAM_FLOAT_OUTPUT_GAIN_V2),
              [&] { store.setFloat (PARAM_FLOAT_OUTPUT_GAIN_V2, true, nullptr, -7.5f); },
              true },
            { "ballisticsType",
              processor.getIntParameter (PARAM_INT_BALLISTICS_TYPE),
              [&] {
                  store.setInt (PARAM_INT_BALLISTICS_TYPE,
                                store.getInt (PARAM_INT_BALLISTICS_TYPE) == 1 ? 2 : 1,
                                true,
                                nullptr);
              },
              false },
            { "adaptiveSPL",
              processor.getBoolParameter (PARAM_BOOL_ADAPTIVE_SPL),
              [&] {
                  store.setBool (
                      PARAM_BOOL_ADAPTIVE_SPL, ! store.getBool (PARAM_BOOL_ADAPTIVE_SPL), true, nullptr);
              },
              true },
        };
        auto* untouched = processor.getFloatParameter (PARAM_FLOAT_DRY_WET);
        ASSERT_NE (untouched, nullptr);
        std::vector<float> hostBefore;
        for (const auto& c : cases)
        {
            ASSERT_NE (c.parameter, nullptr) << c.id;
            hostBefore.push_back (c.parameter->getValue());
            c.changeStore();
            ASSERT_NE (c.parameter->getValue(), hostBefore.back())
                << c.id << ": the store's change was pushed";
            if (c.staleHost)
            {
                const PluginAudioParameterState::ScopedParameterPush push (&processor);
                c.parameter->setValueNotifyingHost (hostBefore.back());
            }
        }
        const auto treeBefore = processor.getStateTree().createCopy();
        ASSERT_FALSE (processor.getUndoManager().canUndo());

        std::vector<std::unique_ptr<HostNotifications>> heard;
        for (const auto& c : cases)
            heard.push_back (
                std::make_unique<HostNotifications> (processor, c.parameter->getParameterIndex()));
        HostNotifications untouchedHeard (processor, untouched->getParameterIndex());
        if (silent)
            processor.syncHostParametersSilently (previous);
        else
            processor.syncHostParameters (previous);

        for (std::size_t i = 0; i < std::size (cases); ++i)
        {
            const auto& c = cases[i];
            SCOPED_TRACE (c.id);
            const float published = c.parameter->getValue();
            EXPECT_NE (published, hostBefore[i]) << "the host parameter holds the store's value";
            EXPECT_EQ (heard[i]->values, std::vector<float> { published }) << "told once";
            const juce::Identifier id (c.id);
            // A silent publication stays out of the tree and its undo history; a plain one is recorded.
            EXPECT_EQ (processor.getStateTree()[id] == treeBefore[id], silent);
        }
        EXPECT_TRUE (untouchedHeard.values.empty()) << "a parameter at its previous value is not published";
        EXPECT_EQ (processor.getUndoManager().canUndo(), ! silent);
        EXPECT_EQ (processor.hostChanges.load(), 0) << "no publication comes back as a host change";
        EXPECT_EQ (store.getFloat (PARAM_FLOAT_OUTPUT_GAIN_V2), -7.5f);

        // The counter does count: a host's own change arrives.
        setHostValue (untouched, untouched->getValue() > 0.5f ? 0.25f : 0.75f);
        EXPECT_EQ (processor.hostChanges.load(), 1);
    }
}
} // namespace MARIVANE_UNITY_ID

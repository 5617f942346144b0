// Keeping store, host parameters and state tree in step: no echoes, message-thread changes recorded
// and merged into undo steps, other threads and silent changes kept out of the history, undo and redo
// reaching all three places, and host values that are not finite or out of range rejected.

#include "framework/plugin/PluginAudioProcessor.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <bit>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

namespace MARIVANE_UNITY_ID
{

namespace
{
// The clock is handed over as a plain function pointer and cannot carry state, so the time lives
// at namespace scope. SetUp sets it back for each test.
juce::uint32 fakeNowMs = 1;
juce::uint32 fakeClock()
{
    return fakeNowMs;
}

/** Counts host notifications per JUCE parameter index. */
struct HostNotifications : juce::AudioProcessorListener
{
    // Reading an index that was never notified adds it with a count of 0, so tests can compare
    // without looking it up first.
    std::map<int, int> counts;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        ++counts[index];
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};

/** Counts store notifications per float index. */
struct StoreNotifications : PluginParamsListener
{
    std::map<int, int> floats;
    std::map<int, int> silentFloats;
    // A silent change is counted in both maps, so floats holds the total.
    void floatChanged (int index, bool silent, float, float) override
    {
        ++floats[index];
        if (silent)
            ++silentFloats[index];
    }
};

/** A product that marks "dryWet" as output-only. */
struct OutputOnlyProcessor : PluginAudioProcessor
{
    // Leaves the other parameters of the product as normal, recorded ones.
    bool isOutputOnlyParameter (int kind, int index) const override
    {
        return kind == kindFloat && index == PARAM_FLOAT_DRY_WET;
    }
    /** What a host thread saving or loading a state holds. */
    std::recursive_mutex& stateTreeMutex() { return treeMutex; }
};

// Connects one processor to a counting listener on the host side and one on the store side. Time
// stands still unless a test moves fakeNowMs, so the grouping of undo steps does not depend on how
// fast the machine runs.
class SyncUndo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fakeNowMs = 1000;
        processor.setUndoClock (&fakeClock);
        processor.addListener (&host);
        store().addListener (&storeEvents);
    }

    // The listeners are declared after the processor and so destroyed before it. They must be
    // removed here, or the processor would be left with dangling pointers.
    void TearDown() override
    {
        store().removeListener (&storeEvents);
        processor.removeListener (&host);
    }

    PluginParams& store() { return processor.getParams(); }
    // Turns a store index into JUCE's parameter index, which is what HostNotifications counts by.
    int hostIndex (int floatIndex) { return processor.getFloatParameter (floatIndex)->getParameterIndex(); }
    /** Normalised value of a bool host parameter, as the host reads it. */
    float hostValue (int boolIndex)
    {
        // AudioParameterBool hides getValue, so the call goes through the base class.
        return static_cast<juce::AudioProcessorParameter*> (processor.getBoolParameter (boolIndex))
            ->getValue();
    }
    // The undo manager lists one description per transaction that can be undone, so the size of
    // the list is the number of steps.
    int undoSteps() { return processor.getUndoManager().getUndoDescriptions().size(); }
    float treeValue (const char* id)
    {
        // Narrowed to float so that it can be compared exactly with the value in the store.
        return static_cast<float> (processor.getStateTree().getProperty (id));
    }

    // Compares exactly, without a tolerance. The three places must hold the same float after
    // snapping, not just close ones.
    void expectEverywhere (int floatIndex, float value)
    {
        EXPECT_EQ (store().getFloat (floatIndex), value);
        EXPECT_EQ (processor.getFloatParameter (floatIndex)->get(), value);
        EXPECT_EQ (treeValue (PluginParams::getFloatId (floatIndex)), value);
    }

    OutputOnlyProcessor processor;
    HostNotifications host;
    StoreNotifications storeEvents;
};
} // namespace

TEST_F (SyncUndo, StoreChangeReachesHostOnceWithoutEcho)
{
    // setFloat takes the silent flag second and the value last, while setBool and setInt take the
    // value second and the flag third.
    store().setFloat (PARAM_FLOAT_ATTACK_MS, false, nullptr, 250.0f);
    EXPECT_EQ (processor.getFloatParameter (PARAM_FLOAT_ATTACK_MS)->get(), 250.0f);
    EXPECT_EQ (host.counts[hostIndex (PARAM_FLOAT_ATTACK_MS)], 1);
    EXPECT_EQ (storeEvents.floats[PARAM_FLOAT_ATTACK_MS], 1) << "the host callback must not write back";

    // The store value is snapped to the host step on its way to the host and back.
    store().setFloat (PARAM_FLOAT_ATTACK_MS, false, nullptr, 123.456f);
    // With a step of 0.01, 123.456 is 12345.6 steps, which rounds to 12346 and gives 123.46.
    EXPECT_EQ (processor.getFloatParameter (PARAM_FLOAT_ATTACK_MS)->get(), 123.46f);
}

TEST_F (SyncUndo, HostChangeReachesStoreOnce)
{
    auto* parameter = processor.getFloatParameter (PARAM_FLOAT_RELEASE_MS);
    // The host speaks in proportions from 0 to 1, so the value in ms is converted first.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (777.0f));
    // The store must match exactly what the parameter ended up with. The 777 itself may shift
    // slightly on its way through the proportion, hence the tolerance on the next line.
    EXPECT_EQ (store().getFloat (PARAM_FLOAT_RELEASE_MS), parameter->get());
    EXPECT_NEAR (parameter->get(), 777.0f, 0.005f);
    EXPECT_EQ (storeEvents.floats[PARAM_FLOAT_RELEASE_MS], 1);
    EXPECT_EQ (host.counts[hostIndex (PARAM_FLOAT_RELEASE_MS)], 1)
        << "the store's push back must not notify again";

    auto* mode = processor.getIntParameter (PARAM_INT_LOUDNESS_TYPE_V2);
    mode->setValueNotifyingHost (mode->convertTo0to1 (4.0f));
    EXPECT_EQ (store().getInt (PARAM_INT_LOUDNESS_TYPE_V2), 4);

    auto* bypass = processor.getBoolParameter (PARAM_BOOL_BYPASS);
    bypass->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (store().getBool (PARAM_BOOL_BYPASS));
}

TEST_F (SyncUndo, HostValuesNotFiniteOrOutOfRangeAreRejectedOrClamped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The values before the bad input. A rejected value must leave the store and the host
    // parameter at these.
    const float attack = store().getFloat (PARAM_FLOAT_ATTACK_MS);
    const int loudnessType = store().getInt (PARAM_INT_LOUDNESS_TYPE_V2);
    const bool bypass = store().getBool (PARAM_BOOL_BYPASS);

    // A NaN with payload bits: JUCE's int rounding reads its low bits as a huge integer.
    const float payloadNan = std::bit_cast<float> (0x7fc00001u);

    // Comparisons with a NaN are false, so a plain clamp would let it pass. The infinities are
    // rejected as well and do not end up at the ends of the range.
    for (const float bad :
         { nan, payloadNan, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (bad);
        processor.getFloatParameter (PARAM_FLOAT_ATTACK_MS)->setValueNotifyingHost (bad);
        processor.getIntParameter (PARAM_INT_LOUDNESS_TYPE_V2)->setValueNotifyingHost (bad);
        processor.getBoolParameter (PARAM_BOOL_BYPASS)->setValueNotifyingHost (bad);

        EXPECT_EQ (store().getFloat (PARAM_FLOAT_ATTACK_MS), attack);
        EXPECT_EQ (processor.getFloatParameter (PARAM_FLOAT_ATTACK_MS)->get(), attack)
            << "host parameter set back";
        EXPECT_EQ (store().getInt (PARAM_INT_LOUDNESS_TYPE_V2), loudnessType);
        EXPECT_EQ (processor.getIntParameter (PARAM_INT_LOUDNESS_TYPE_V2)->get(), loudnessType);
        EXPECT_EQ (store().getBool (PARAM_BOOL_BYPASS), bypass);
        EXPECT_EQ (hostValue (PARAM_BOOL_BYPASS), bypass ? 1.0f : 0.0f) << "host parameter set back";
    }

    // Bool values outside 0 .. 1 (or between) are read as off or on and leave exactly 0 or 1 behind.
    struct BoolCase
    {
        float hostValue;
        bool stored;
    };
    auto* bypassParameter = processor.getBoolParameter (PARAM_BOOL_BYPASS);
    // The cases run in order on one parameter. The closing NaN leaves the value alone, so it reads
    // as off because 0.2 switched it off just before.
    for (const auto& c : { BoolCase { 2.0f, true },
                           BoolCase { 3.0f, true },
                           BoolCase { -1.0f, false },
                           BoolCase { 0.7f, true },
                           BoolCase { 0.2f, false },
                           BoolCase { nan, false } })
    {
        SCOPED_TRACE (c.hostValue);
        bypassParameter->setValueNotifyingHost (c.hostValue);
        EXPECT_EQ (store().getBool (PARAM_BOOL_BYPASS), c.stored);
        EXPECT_EQ (hostValue (PARAM_BOOL_BYPASS), c.stored ? 1.0f : 0.0f);
    }

    // A proportion of 5 is finite and is clamped to 1, the top of the range at 3000. Below, -2 is
    // clamped to 0, the lowest value.
    processor.getFloatParameter (PARAM_FLOAT_ATTACK_MS)->setValueNotifyingHost (5.0f);
    EXPECT_EQ (store().getFloat (PARAM_FLOAT_ATTACK_MS), 3000.0f);
    processor.getIntParameter (PARAM_INT_LOUDNESS_TYPE_V2)->setValueNotifyingHost (-2.0f);
    EXPECT_EQ (store().getInt (PARAM_INT_LOUDNESS_TYPE_V2), 0);

    // A store push that is not finite never reaches the host.
    EXPECT_FALSE (processor.setFloatParameter (PARAM_FLOAT_ATTACK_MS, false, nan));
    EXPECT_FALSE (processor.setFloatParameter (PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, false, 1.0f))
        << "not registered";
    EXPECT_FALSE (processor.setIntParameter (-1, 0, false));
    // The refused calls above left the earlier value in place.
    EXPECT_EQ (processor.getFloatParameter (PARAM_FLOAT_ATTACK_MS)->get(), 3000.0f);
}

// Changes 100 ms apart join one step, and a pause of 600 ms starts another. The limit lies
// somewhere between the two.
TEST_F (SyncUndo, ChangesCloseTogetherMergeIntoOneUndoStep)
{
    const float original = store().getFloat (PARAM_FLOAT_ATTACK_MS);

    // A drag: changes 100 ms apart.
    for (const float value : { 100.0f, 110.0f, 120.0f })
    {
        // The changes happen at 1000, 1100 and 1200, and the clock stands at 1300 after the loop.
        store().setFloat (PARAM_FLOAT_ATTACK_MS, false, nullptr, value);
        fakeNowMs += 100;
    }
    EXPECT_EQ (undoSteps(), 1);
    // The step is named after the parameter that was changed.
    EXPECT_EQ (processor.getUndoManager().getUndoDescription(), "Attack (ms)");
    expectEverywhere (PARAM_FLOAT_ATTACK_MS, 120.0f);

    // A second drag 600 ms after the last change.
    fakeNowMs += 500;
    // The clock now reads 1800, which is 600 ms after the change at 1200.
    store().setFloat (PARAM_FLOAT_ATTACK_MS, false, nullptr, 130.0f);
    EXPECT_EQ (undoSteps(), 2);

    const int hostBefore = host.counts[hostIndex (PARAM_FLOAT_ATTACK_MS)];
    ASSERT_TRUE (processor.undo());
    expectEverywhere (PARAM_FLOAT_ATTACK_MS, 120.0f);
    EXPECT_GT (host.counts[hostIndex (PARAM_FLOAT_ATTACK_MS)], hostBefore) << "the host hears the undo";
    // Undo writes to the store like any other change. Recording that write would add a step and
    // destroy the redo history.
    EXPECT_EQ (undoSteps(), 1) << "an undo is not recorded as a new step";

    ASSERT_TRUE (processor.undo());
    // The first step goes straight from 120 back to the value before the drag, without stopping at
    // 110 or 100.
    expectEverywhere (PARAM_FLOAT_ATTACK_MS, original);
    EXPECT_FALSE (processor.undo());

    ASSERT_TRUE (processor.redo());
    expectEverywhere (PARAM_FLOAT_ATTACK_MS, 120.0f);
    ASSERT_TRUE (processor.redo());
    expectEverywhere (PARAM_FLOAT_ATTACK_MS, 130.0f);
    EXPECT_FALSE (processor.redo());
}

// Changes at 1000, 1010 and 1020 merge although they touch different parameters of different
// kinds, so one undo takes all three back.
TEST_F (SyncUndo, SeveralParametersSetTogetherAreOneStep)
{
    store().setFloat (PARAM_FLOAT_ATTACK_MS, false, nullptr, 50.0f);
    fakeNowMs += 10;
    store().setFloat (PARAM_FLOAT_RELEASE_MS, false, nullptr, 60.0f);
    fakeNowMs += 10;
    store().setBool (PARAM_BOOL_BYPASS, true, false, nullptr);
    EXPECT_EQ (undoSteps(), 1);

    ASSERT_TRUE (processor.undo());
    EXPECT_NE (store().getFloat (PARAM_FLOAT_ATTACK_MS), 50.0f);
    EXPECT_NE (store().getFloat (PARAM_FLOAT_RELEASE_MS), 60.0f);
    EXPECT_FALSE (store().getBool (PARAM_BOOL_BYPASS));
}

// Each kind of change reaches the store, and those also read back from the host parameter arrive
// there, while the number of undo steps stays at 0.
TEST_F (SyncUndo, SilentMeterOutputOnlyAndOtherThreadChangesStayOutOfTheHistory)
{
    // Kept to show below that the silent change to 333 has not reached the tree either.
    const float treeAttack = treeValue ("attackMs");

    store().setFloat (PARAM_FLOAT_ATTACK_MS, true, nullptr, 333.0f);
    EXPECT_EQ (processor.getFloatParameter (PARAM_FLOAT_ATTACK_MS)->get(), 333.0f)
        << "silent changes reach the host";
    EXPECT_EQ (undoSteps(), 0);

    store().setFloat (PARAM_FLOAT_GAIN_REDUCTION, false, nullptr, -3.0f);
    EXPECT_EQ (processor.getFloatParameter (PARAM_FLOAT_GAIN_REDUCTION)->get(), -3.0f);
    EXPECT_EQ (undoSteps(), 0) << "meters are never recorded";

    store().setFloat (PARAM_FLOAT_DRY_WET, false, nullptr, 40.0f);
    EXPECT_EQ (undoSteps(), 0) << "output-only parameters are never recorded";
    // Returns true because the id is known, even though the value is not used. An unknown id
    // returns false.
    EXPECT_TRUE (processor.applyPropertyToParameter ("dryWet", 90.0));
    EXPECT_EQ (store().getFloat (PARAM_FLOAT_DRY_WET), 40.0f) << "and never applied from the tree";

    // Host automation on another thread (the audio thread in a host).
    auto* release = processor.getFloatParameter (PARAM_FLOAT_RELEASE_MS);
    // Worked out before the thread starts, so the thread makes nothing but the host call.
    const float proportion = release->convertTo0to1 (900.0f);
    std::thread automation ([release, proportion] { release->setValueNotifyingHost (proportion); });
    automation.join();
    EXPECT_NEAR (store().getFloat (PARAM_FLOAT_RELEASE_MS), 900.0f, 0.01f);
    EXPECT_EQ (undoSteps(), 0);
    EXPECT_NE (treeValue ("releaseMs"), store().getFloat (PARAM_FLOAT_RELEASE_MS))
        << "the tree waits for a flush";
    EXPECT_EQ (treeValue ("attackMs"), treeAttack);

    // Copies the current values into the tree, both the automated release and the silent attack.
    processor.flushParametersToState();
    EXPECT_EQ (treeValue ("releaseMs"), store().getFloat (PARAM_FLOAT_RELEASE_MS));
    EXPECT_EQ (treeValue ("attackMs"), 333.0f);
}

TEST_F (SyncUndo, AChangeWhileAnotherThreadHoldsTheTreeIsRecordedAfterwards)
{
    // A host thread saving or loading holds the tree and may wait for a parameter's listener lock,
    // which JUCE holds around the callback that records: the callback must not wait for the tree.
    std::mutex gate;
    // The gate guards the two flags and carries the handshake: the thread reports that it holds
    // the tree, and the test later tells it to let go.
    std::condition_variable changed;
    bool held = false, release = false;
    std::thread hostThread ([&] {
        const std::lock_guard tree (processor.stateTreeMutex());
        std::unique_lock lock (gate);
        held = true;
        changed.notify_all();
        // Waiting gives up the gate but not the tree, which stays locked until the lambda returns.
        changed.wait (lock, [&] { return release; });
    });
    {
        std::unique_lock lock (gate);
        // Without this wait the change below could come before the thread has the lock and be
        // recorded straight away.
        changed.wait (lock, [&] { return held; });
    }

    const float before = treeValue ("attackMs");
    // The thread lets go only after this call returns, so waiting for the tree in here would hang
    // the test.
    store().setFloat (PARAM_FLOAT_ATTACK_MS, false, nullptr, 250.0f);
    EXPECT_EQ (processor.getFloatParameter (PARAM_FLOAT_ATTACK_MS)->get(), 250.0f);
    EXPECT_EQ (treeValue ("attackMs"), before) << "not recorded while the tree is held";

    {
        const std::lock_guard lock (gate);
        release = true;
    }
    changed.notify_all();
    hostThread.join();
    // The postponed recording needs the message loop to run. The loop pumps up to 50 times 5 ms
    // and stops as soon as the value arrives.
    for (int i = 0; i < 50 && treeValue ("attackMs") != 250.0f; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    expectEverywhere (PARAM_FLOAT_ATTACK_MS, 250.0f);
    EXPECT_EQ (undoSteps(), 1);
    // The late step must still know the value from before the change, or undo would have nothing
    // to return to.
    ASSERT_TRUE (processor.undo());
    expectEverywhere (PARAM_FLOAT_ATTACK_MS, before);
}

TEST_F (SyncUndo, TreePropertiesApplyToParameters)
{
    EXPECT_TRUE (processor.applyPropertyToParameter ("attackMs", 123.456));
    EXPECT_EQ (store().getFloat (PARAM_FLOAT_ATTACK_MS), 123.46f);
    EXPECT_EQ (processor.getFloatParameter (PARAM_FLOAT_ATTACK_MS)->get(), 123.46f);
    EXPECT_EQ (undoSteps(), 0) << "applying a state value is not a user edit";

    // 99 is clamped to the highest value, 11.
    EXPECT_TRUE (processor.applyPropertyToParameter ("loudnessTypeV2", 99));
    EXPECT_EQ (store().getInt (PARAM_INT_LOUDNESS_TYPE_V2), 11);
    // Values may arrive as text, as they do when a tree is read from XML.
    EXPECT_TRUE (processor.applyPropertyToParameter ("bypass", "1"));
    EXPECT_TRUE (store().getBool (PARAM_BOOL_BYPASS));
    EXPECT_TRUE (processor.applyPropertyToParameter ("attackMs", {}));
    EXPECT_EQ (store().getFloat (PARAM_FLOAT_ATTACK_MS), 123.46f) << "void keeps the current value";
    EXPECT_FALSE (processor.applyPropertyToParameter ("noSuchParameter", 1.0));

    // Numbers beyond the float range end at the nearer end of the host range, never at an infinity.
    EXPECT_TRUE (processor.applyPropertyToParameter ("attackMs", 1.0e300));
    EXPECT_EQ (store().getFloat (PARAM_FLOAT_ATTACK_MS), 3000.0f);
    EXPECT_TRUE (processor.applyPropertyToParameter ("attackMs", "-1e300"));
    EXPECT_EQ (store().getFloat (PARAM_FLOAT_ATTACK_MS), 0.0f);
}

TEST_F (SyncUndo, LoadingAStateClearsTheUndoHistory)
{
    store().setFloat (PARAM_FLOAT_ATTACK_MS, false, nullptr, 100.0f);
    ASSERT_EQ (undoSteps(), 1);

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    // Loads the state just saved, so the value stays at 100 and the cleared history is the visible
    // effect.
    ASSERT_TRUE (processor.loadState (state.getData(), static_cast<int> (state.getSize())));
    EXPECT_EQ (undoSteps(), 0);
    EXPECT_FALSE (processor.undo());

    // After a load, the first change starts a new step and can be undone back to the loaded value.
    store().setFloat (PARAM_FLOAT_ATTACK_MS, false, nullptr, 200.0f);
    // The clock has not moved since the first change. The load has to end that step, or the two
    // changes would be close enough to merge.
    EXPECT_EQ (undoSteps(), 1);
    ASSERT_TRUE (processor.undo());
    expectEverywhere (PARAM_FLOAT_ATTACK_MS, 100.0f);
}

// Runs the paths an audio thread takes in both directions and expects no heap allocation on them.
TEST_F (SyncUndo, AutomationOffTheMessageThreadAllocatesNothing)
{
    MARIVANE_SKIP_WITHOUT_ALLOCATION_COUNTER();
    auto* attack = processor.getFloatParameter (PARAM_FLOAT_ATTACK_MS);
    auto* type = processor.getIntParameter (PARAM_INT_LOUDNESS_TYPE_V2);
    auto* bypass = processor.getBoolParameter (PARAM_BOOL_BYPASS);

    // The fixture's own counting listeners allocate; only the processor's road is measured.
    store().removeListener (&storeEvents);
    processor.removeListener (&host);

    // The audio thread of a host: host automation in, engine changes (store setters) out.
    std::size_t allocations = 1;
    // The count starts at 1, so a 0 at the end can only have been written by the thread.
    std::thread audio ([&] {
        // Created inside the thread, after std::thread has made its own allocations.
        allocation_counter::ScopedCount counter;
        for (int i = 0; i < 8; ++i)
        {
            // Runs from 0 to 0.875, so it stays inside the host range.
            const float p = static_cast<float> (i) / 8.0f;
            attack->setValueNotifyingHost (p);
            type->setValueNotifyingHost (p);
            bypass->setValueNotifyingHost (i % 2 == 0 ? 1.0f : 0.0f);
            // 2.0 is out of range, so setting the host parameter back to 1 is measured too.
            bypass->setValueNotifyingHost (2.0f);
            store().setFloat (PARAM_FLOAT_RELEASE_MS, false, nullptr, 10.0f * static_cast<float> (i + 1));
            store().setInt (PARAM_INT_FFT_WINDOW_SIZE, i, false, nullptr);
        }
        allocations = counter.allocations();
    });
    audio.join();

    EXPECT_EQ (allocations, 0u);
    // The last pass has i at 7, which gives 10 times 8 for the release and 7 for the window size.
    EXPECT_EQ (store().getFloat (PARAM_FLOAT_RELEASE_MS), 80.0f);
    EXPECT_EQ (processor.getIntParameter (PARAM_INT_FFT_WINDOW_SIZE)->get(), 7);
    EXPECT_EQ (undoSteps(), 0);
}
} // namespace MARIVANE_UNITY_ID

// The parameter relay: changes made on any thread reach relay listeners on the message thread only,
// once per delivery, with the store's value and the silent flag of the coalesced changes.

#include "framework/core/params/PluginParamsRelay.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <thread>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace
{
struct Delivery
{
    char kind; // 'f', 'i', 'b' or 'a'
    int index;
    float value;
    bool silent;
};

/** Records every delivery and counts any that arrives off the message thread. */
struct RecordingRelayListener : PluginParamsRelayListener
{
    void relayedFloatChanged (int index, float value, bool silent) override
    {
        note ({ 'f', index, value, silent });
    }
    void relayedIntChanged (int index, int value, bool silent) override
    {
        note ({ 'i', index, static_cast<float> (value), silent });
    }
    void relayedBoolChanged (int index, bool value, bool silent) override
    {
        note ({ 'b', index, value ? 1.0f : 0.0f, silent });
    }
    void relayedAllChanged() override { note ({ 'a', -1, 0.0f, false }); }

    void note (const Delivery& delivery)
    {
        if (! juce::MessageManager::existsAndIsCurrentThread())
            ++offMessageThread;
        deliveries.push_back (delivery);
    }

    std::vector<Delivery> deliveries;
    std::atomic<int> offMessageThread { 0 };
};

/** Runs the message loop until `done` or the time runs out. */
template <typename Done>
bool dispatchUntil (Done&& done, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (! done() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return done();
}

constexpr int floatIndex = PARAM_FLOAT_BLOCK_SIZE;
} // namespace

TEST (ParamsRelay, AudioThreadChangesReachListenersOnTheMessageThreadOnly)
{
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
    PluginParams store;
    store.resetParams (true, true, true);
    PluginParamsRelay relay (store);
    RecordingRelayListener listener;
    relay.addListener (&listener);

    // Many changes of one float on another thread (as host automation on the audio thread): none is
    // delivered there, and the message thread hears the index with the last value.
    std::thread audio ([&store] {
        for (int i = 1; i <= 1000; ++i)
            store.storeFloat (floatIndex, false, static_cast<float> (i));
        store.storeInt (PARAM_INT_BLOCK_SIZE_UNITS, 2, true);
    });
    audio.join();
    EXPECT_TRUE (listener.deliveries.empty()) << "nothing is delivered before the message loop runs";

    ASSERT_TRUE (dispatchUntil ([&] { return listener.deliveries.size() >= 2; }));
    EXPECT_EQ (listener.offMessageThread.load(), 0);
    ASSERT_EQ (listener.deliveries.size(), 2u) << "coalesced: each changed index once";
    EXPECT_EQ (listener.deliveries[0].kind, 'f');
    EXPECT_EQ (listener.deliveries[0].index, floatIndex);
    EXPECT_EQ (listener.deliveries[0].value, 1000.0f);
    EXPECT_FALSE (listener.deliveries[0].silent);
    EXPECT_EQ (listener.deliveries[1].kind, 'i');
    EXPECT_EQ (listener.deliveries[1].value, 2.0f);
    EXPECT_TRUE (listener.deliveries[1].silent) << "every coalesced change was silent";

    relay.removeListener (&listener);
}

TEST (ParamsRelay, DeliveryOrderSilenceRemovalAndLifetime)
{
    PluginParams store;
    store.resetParams (true, true, true);
    RecordingRelayListener listener;
    {
        PluginParamsRelay relay (store);
        relay.addListener (&listener);
        relay.addListener (&listener); // registered once only

        // A silent and a loud change of one index read as loud; a change back to the old value is
        // still delivered (with the current value); allChanged comes after the indices.
        store.setBool (PARAM_BOOL_PREFER_DARK, ! store.getBool (PARAM_BOOL_PREFER_DARK), true, nullptr);
        store.setBool (PARAM_BOOL_PREFER_DARK, ! store.getBool (PARAM_BOOL_PREFER_DARK), false, nullptr);
        store.notifyAllChanged();
        EXPECT_TRUE (listener.deliveries.empty()) << "message-thread changes are relayed later too";
        relay.deliverPendingChanges();
        ASSERT_EQ (listener.deliveries.size(), 2u);
        EXPECT_EQ (listener.deliveries[0].kind, 'b');
        EXPECT_EQ (listener.deliveries[0].value, store.getBool (PARAM_BOOL_PREFER_DARK) ? 1.0f : 0.0f);
        EXPECT_FALSE (listener.deliveries[0].silent);
        EXPECT_EQ (listener.deliveries[1].kind, 'a');

        relay.deliverPendingChanges();
        EXPECT_EQ (listener.deliveries.size(), 2u) << "nothing pending, nothing delivered";

        relay.removeListener (&listener);
        store.storeFloat (floatIndex, false, 12345.0f);
        relay.deliverPendingChanges();
        EXPECT_EQ (listener.deliveries.size(), 2u) << "a removed listener hears nothing";

        relay.addListener (&listener);
        store.storeFloat (floatIndex, false, 23456.0f);
    }
    // The relay is gone with a change pending: nothing arrives, and the store no longer calls it.
    store.storeFloat (floatIndex, false, 34567.0f);
    dispatchUntil ([] { return false; }, 50);
    EXPECT_EQ (listener.deliveries.size(), 2u);
    EXPECT_EQ (listener.offMessageThread.load(), 0);
}

TEST (ParamsRelay, EveryIndexOfEveryKindIsRelayed)
{
    // The bitsets cover every row: the last index of each kind (the word boundaries) arrives too.
    PluginParams store;
    PluginParamsRelay relay (store);
    RecordingRelayListener listener;
    relay.addListener (&listener);
    for (int i = 0; i < PluginParams::numFloats; ++i)
        store.storeFloat (i, false, store.getFloat (i) + 1.0f);
    for (int i = 0; i < PluginParams::numInts; ++i)
        store.storeInt (i, store.getInt (i) + 1, false);
    for (int i = 0; i < PluginParams::numBools; ++i)
        store.storeBool (i, ! store.getBool (i), false);
    relay.deliverPendingChanges();
    std::vector<int> counts (3, 0);
    for (const auto& d : listener.deliveries)
        ++counts[d.kind == 'f' ? 0 : (d.kind == 'i' ? 1 : 2)];
    EXPECT_EQ (counts[0], PluginParams::numFloats);
    EXPECT_EQ (counts[1], PluginParams::numInts);
    EXPECT_EQ (counts[2], PluginParams::numBools);
    relay.removeListener (&listener);
}

namespace
{
/** A listener written for the store, registered on a relay unchanged. */
struct StoreShapedListener : PluginParamsListener
{
    void floatChanged (int index, bool silent, float oldValue, float newValue) override
    {
        note ('f', index, oldValue, newValue, silent);
    }
    void intChanged (int index, int oldValue, int newValue, bool silent) override
    {
        note ('i', index, (float) oldValue, (float) newValue, silent);
    }
    void boolChanged (int index, bool oldValue, bool newValue, bool silent) override
    {
        note ('b', index, oldValue ? 1.0f : 0.0f, newValue ? 1.0f : 0.0f, silent);
    }
    void allChanged() override { note ('a', -1, 0.0f, 0.0f, false); }

    struct Change
    {
        char kind;
        int index;
        float oldValue, newValue;
        bool silent;
    };
    void note (char kind, int index, float oldValue, float newValue, bool silent)
    {
        if (! juce::MessageManager::existsAndIsCurrentThread())
            ++offMessageThread;
        changes.push_back ({ kind, index, oldValue, newValue, silent });
    }
    std::vector<Change> changes;
    int offMessageThread = 0;
};
} // namespace

TEST (ParamsRelay, StoreShapedListenersHearOldAndNewValuesOnTheMessageThread)
{
    PluginParams store;
    store.resetParams (true, true, true);
    PluginMessagePump pump;
    PluginParamsRelay relay (store, pump);
    StoreShapedListener listener;
    RecordingRelayListener relayListener;
    relay.addListener (&listener);
    relay.addListener (&listener); // once only
    relay.addListener (&relayListener);
    EXPECT_EQ (relay.getNumListeners(), 2);
    EXPECT_EQ (store.getNumListeners(), 1) << "only the relay stands in the store's list";
    EXPECT_EQ (store.countListener (relay.asStoreListener()), 1);

    const float before = store.getFloat (floatIndex);
    const int intBefore = store.getInt (PARAM_INT_BLOCK_SIZE_UNITS);
    std::thread audio ([&] {
        store.storeFloat (floatIndex, false, before + 1.0f);
        store.storeFloat (floatIndex, true, before + 2.0f);
        // Changed and changed back between two deliveries: nothing to tell a store-shaped listener.
        store.storeInt (PARAM_INT_BLOCK_SIZE_UNITS, intBefore + 1, false);
        store.storeInt (PARAM_INT_BLOCK_SIZE_UNITS, intBefore, false);
    });
    audio.join();
    EXPECT_TRUE (listener.changes.empty());
    pump.deliverNow();
    ASSERT_EQ (listener.changes.size(), 1u);
    EXPECT_EQ (listener.changes[0].kind, 'f');
    EXPECT_EQ (listener.changes[0].oldValue, before) << "the value delivered last";
    EXPECT_EQ (listener.changes[0].newValue, before + 2.0f);
    EXPECT_FALSE (listener.changes[0].silent) << "one of the coalesced changes was loud";
    EXPECT_EQ (relayListener.deliveries.size(), 2u) << "relay listeners hear the int that changed back";

    // The next change starts from the value delivered; allChanged arrives as allChanged.
    store.storeFloat (floatIndex, true, before + 3.0f);
    store.notifyAllChanged();
    relay.deliverPendingChanges();
    ASSERT_EQ (listener.changes.size(), 3u);
    EXPECT_EQ (listener.changes[1].oldValue, before + 2.0f);
    EXPECT_TRUE (listener.changes[1].silent);
    EXPECT_EQ (listener.changes[2].kind, 'a');
    EXPECT_EQ (listener.offMessageThread, 0);

    relay.removeListener (&listener);
    store.storeFloat (floatIndex, false, before);
    relay.deliverPendingChanges();
    EXPECT_EQ (listener.changes.size(), 3u);
    relay.removeListener (&relayListener);
    EXPECT_EQ (relay.getNumListeners(), 0);
}
} // namespace MARIVANE_UNITY_ID

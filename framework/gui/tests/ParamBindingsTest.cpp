// The binding layer: a relay registration that lasts as long as its connection, the one road a
// parameter change takes to the controls bound to it (marks, one coalesced flush, enable rules read by
// parameter), how each kind of control writes its parameter (store, host, staged), and the coalesced
// calls the editor's requests are made of.

#include "framework/core/params/PluginParamIds.h"
#include "framework/core/params/PluginParams.h"
#include "framework/core/params/PluginParamsRelay.h"
#include "framework/gui/params/PluginCoalescedCall.h"
#include "framework/gui/params/PluginParamBindings.h"
#include "framework/gui/params/PluginParamsRelayConnection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace
{
// Runs the message loop on the calling thread so that calls posted to it get their turn. It goes
// on for the whole time given, so every pump adds its 30 milliseconds to the test.
void pump (int milliseconds = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Only float changes are counted; the other callbacks keep their inherited versions.
struct Counting : PluginParamsRelayListener
{
    void relayedFloatChanged (int, float, bool) override { ++floats; }
    int floats = 0;
};

/** A store, its relay and a binding set on it, with three controls. */
struct Fixture
{
    Fixture()
    {
        store.resetParams (true, true, true);
        // The item ids run from 1 to 4, since a ComboBox keeps id 0 for "nothing selected".
        box.addItemList ({ "zero", "one", "two", "three" }, 1);
    }
    // The order of these three is fixed: the relay is built from the store and the binding set
    // from the relay, and members are initialised in the order they are declared.
    PluginParams store;
    PluginParamsRelay relay { store };
    PluginParamBindings set { relay };
    juce::Slider slider;
    juce::ComboBox box;
    juce::ToggleButton toggle;
};

constexpr int someFloat = PARAM_FLOAT_DRY_WET;
constexpr int otherFloat = PARAM_FLOAT_BPM;
constexpr int someInt = PARAM_INT_RATE_MODE;
constexpr int someBool = PARAM_BOOL_SHOW_STATS;
} // namespace

TEST (ParamBindings, ARelayConnectionRegistersForItsLifeOnlyAndMovesWithItsOwner)
{
    PluginParams store;
    PluginParamsRelay relay (store);
    Counting listener;
    {
        PluginParamsRelayConnection connection (relay, listener);
        EXPECT_TRUE (connection.isConnected());
        EXPECT_EQ (relay.getNumListeners(), 1);

        PluginParamsRelayConnection moved (std::move (connection));
        // Reading the moved-from connection is intended here: a move has to leave it disconnected,
        // so that its destructor does not remove the registration now held by the other object.
        EXPECT_FALSE (connection.isConnected());
        EXPECT_EQ (relay.getNumListeners(), 1) << "a move registers nothing more";
        store.setFloat (someFloat, false, nullptr, 10.0f);
        relay.deliverPendingChanges();
        EXPECT_EQ (listener.floats, 1);

        // Starts out connected to nothing and takes over the registration through move assignment,
        // the second way a connection can change its owner.
        PluginParamsRelayConnection assigned;
        assigned = std::move (moved);
        EXPECT_EQ (relay.getNumListeners(), 1);
        assigned.disconnect();
        assigned.disconnect();
        EXPECT_EQ (relay.getNumListeners(), 0) << "disconnecting twice removes once";
        store.setFloat (someFloat, false, nullptr, 20.0f);
        relay.deliverPendingChanges();
        EXPECT_EQ (listener.floats, 1) << "a disconnected listener hears nothing";

        PluginParamsRelayConnection again (relay, listener);
        PluginParamsRelayConnection other (relay, listener);
        EXPECT_EQ (relay.getNumListeners(), 1) << "the relay keeps a listener once";
    }
    EXPECT_EQ (relay.getNumListeners(), 0) << "gone with the last connection";
}

TEST (ParamBindings, DeliveriesMarkTheirParametersAndAskForOneFlush)
{
    Fixture f;
    using Write = PluginParamBinding::Write;
    // With Write::none the bindings only show values, so nothing the controls do can add changes
    // of its own to the counts below.
    f.set.add (std::make_unique<PluginFloatBinding> (f.store, someFloat, f.slider, Write::none));
    f.set.add (std::make_unique<PluginBoolBinding> (f.store, someBool, f.toggle, Write::none));
    std::vector<PluginParamRef> applied;
    std::vector<PluginParamRef> delivered;
    int flushes = 0;
    f.set.onDelivered = [&] (PluginParamRef ref) { delivered.push_back (ref); };
    // The set reports which parameter is due, and this callback brings the value to the controls
    // by asking for the bindings of that parameter.
    f.set.onApply = [&] (PluginParamRef ref) {
        applied.push_back (ref);
        for (auto* b : f.set.find (ref))
            b->showValue (f.store);
    };
    f.set.onFlushed = [&] (const PluginParamBindings::Marks&) { ++flushes; };
    // Lets a flush that is still outstanding from the setup run first; clearing the counters
    // afterwards makes them count the burst alone.
    pump();
    applied.clear();
    delivered.clear();
    flushes = 0;
    const double shownBefore = f.slider.getValue();

    // A burst from another thread (the audio thread in a host): every change marks, one flush applies.
    std::thread audio ([&] {
        for (int i = 0; i < 10; ++i)
            f.store.setFloat (someFloat, false, nullptr, (float) i);
        f.store.setBool (someBool, ! f.store.getBool (someBool), false, nullptr);
        f.store.setFloat (otherFloat, false, nullptr, 77.0f);
    });
    audio.join();
    // Delivery is called by hand on this thread after the join, so the marks can be checked before
    // the message loop has had a chance to run the flush.
    f.relay.deliverPendingChanges();
    EXPECT_TRUE (f.set.isMarked (floatParam (someFloat)));
    EXPECT_TRUE (f.set.isMarked (boolParam (someBool)));
    EXPECT_EQ (delivered.size(), 3u) << "one delivery per changed parameter";
    EXPECT_TRUE (f.set.isFlushPending());
    EXPECT_EQ (f.slider.getValue(), shownBefore) << "nothing applied before the flush";
    pump();
    EXPECT_EQ (flushes, 1);
    ASSERT_EQ (applied.size(), 3u);
    EXPECT_EQ (applied[0], floatParam (someFloat)) << "floats first, by index";
    EXPECT_EQ (applied[1], floatParam (otherFloat));
    EXPECT_EQ (applied[2], boolParam (someBool));
    // Of the values 0 to 9 written in the burst only the last one is left to show.
    EXPECT_EQ (f.slider.getValue(), 9.0);
    EXPECT_EQ (f.toggle.getToggleState(), f.store.getBool (someBool));
    EXPECT_FALSE (f.set.isMarked (floatParam (someFloat)));

    // A quiet parameter is marked but asks for nothing: the next flush asked for applies it.
    f.set.setQuiet (floatParam (someFloat), true);
    f.store.setFloat (someFloat, false, nullptr, 5.0f);
    f.relay.deliverPendingChanges();
    EXPECT_TRUE (f.set.isMarked (floatParam (someFloat)));
    EXPECT_FALSE (f.set.isFlushPending());
    // A change to a parameter that is not quiet asks for the flush, and this flush then takes the
    // quiet one's mark along.
    f.store.setBool (someBool, ! f.store.getBool (someBool), false, nullptr);
    f.relay.deliverPendingChanges();
    pump();
    EXPECT_EQ (f.slider.getValue(), 5.0) << "applied with the next flush";

    // Marks made while a flush runs wait for the next one.
    f.set.onApply = [&] (PluginParamRef ref) {
        applied.push_back (ref);
        if (ref == boolParam (someBool))
            f.store.setFloat (otherFloat, false, nullptr, 1.0f);
    };
    applied.clear();
    f.store.setBool (someBool, ! f.store.getBool (someBool), false, nullptr);
    f.relay.deliverPendingChanges();
    // flush returns the marks it took, and otherFloat is not among them although it was written
    // during the call. Its mark shows after the next delivery.
    const auto taken = f.set.flush();
    EXPECT_TRUE (taken.test (boolParam (someBool)));
    EXPECT_FALSE (taken.test (floatParam (otherFloat)));
    f.relay.deliverPendingChanges();
    EXPECT_TRUE (f.set.isMarked (floatParam (otherFloat)));
}

TEST (ParamBindings, EnableRulesFollowTheParameterTheyRead)
{
    Fixture f;
    using Write = PluginParamBinding::Write;
    // The set owns the binding; the reference that add returns serves to give it a rule
    // afterwards.
    auto& bySwitch =
        f.set.add (std::make_unique<PluginFloatBinding> (f.store, someFloat, f.slider, Write::none));
    auto& byMode = f.set.add (std::make_unique<PluginBoolBinding> (f.store, someBool, f.toggle, Write::none));
    bySwitch.setEnableRule (whenOn (PARAM_BOOL_SHOW_PEAK_METER));
    // Enabled for every mode but 2.
    byMode.setEnableRule (whenNot (someInt, 2));
    f.store.setBool (PARAM_BOOL_SHOW_PEAK_METER, false, false, nullptr);
    f.store.setInt (someInt, 2, false, nullptr);
    // Runs the rules directly, without a delivery or a flush, to give both controls a known
    // starting state.
    f.set.applyEnableRules();
    EXPECT_FALSE (f.slider.isEnabled());
    EXPECT_FALSE (f.toggle.isEnabled());

    struct Case
    {
        const char* label;
        std::function<void()> change;
        bool sliderEnabled, toggleEnabled;
    };
    // The cases build on each other, each starting from the state the one before left. After
    // "switch on" the mode is still 2, so the toggle stays disabled; after "mode 2" the switch is
    // still on, so the slider stays enabled.
    const Case cases[] = {
        { "switch on",
          [&] { f.store.setBool (PARAM_BOOL_SHOW_PEAK_METER, true, false, nullptr); },
          true,
          false },
        { "mode 1", [&] { f.store.setInt (someInt, 1, false, nullptr); }, true, true },
        { "mode 2", [&] { f.store.setInt (someInt, 2, false, nullptr); }, true, false },
        { "switch off",
          [&] { f.store.setBool (PARAM_BOOL_SHOW_PEAK_METER, false, false, nullptr); },
          false,
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        c.change();
        f.relay.deliverPendingChanges();
        f.set.flush();
        EXPECT_EQ (f.slider.isEnabled(), c.sliderEnabled);
        EXPECT_EQ (f.toggle.isEnabled(), c.toggleEnabled);
    }

    // A rule runs when the parameter it reads is applied, not when its control's own value changes.
    f.slider.setEnabled (true);
    f.store.setFloat (someFloat, false, nullptr, 3.0f);
    f.relay.deliverPendingChanges();
    f.set.flush();
    EXPECT_TRUE (f.slider.isEnabled());
    f.set.applyAll();
    EXPECT_FALSE (f.slider.isEnabled()) << "applying every parameter runs every rule";
}

TEST (ParamBindings, ControlsWriteByTheirWriteMode)
{
    Fixture f;
    using Write = PluginParamBinding::Write;
    auto& slider =
        f.set.add (std::make_unique<PluginFloatBinding> (f.store, someFloat, f.slider, Write::store, 0.001f));
    auto& box = f.set.add (std::make_unique<PluginIntBinding> (
        f.store,
        someInt,
        f.box,
        Write::store,
        [] (int value) { return value + 2; }, // items stand for values -1 to 2
        [] (int itemId) { return itemId - 2; }));
    auto& toggle =
        f.set.add (std::make_unique<PluginBoolBinding> (f.store, someBool, f.toggle, Write::store));
    int stagedEdits = 0;
    f.set.onStagedEdit = [&] { ++stagedEdits; };

    // Store: a user change reaches the store; showing the parameter writes nothing back.
    f.slider.setRange (0.0, 100.0, 0.0);
    f.slider.setValue (42.0, juce::sendNotificationSync);
    EXPECT_EQ (f.store.getFloat (someFloat), 42.0f);
    // Item 3 stands for 3 - 2 = 1.
    f.box.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (f.store.getInt (someInt), 1);
    // Id 0 would translate to -2, a value no item stands for, so the binding has to stop before
    // the translation.
    f.box.setSelectedId (0, juce::sendNotificationSync);
    EXPECT_EQ (f.store.getInt (someInt), 1) << "nothing selected writes nothing";
    // The opposite of the current state, because a button that is set to the state it already has
    // sends no notification.
    const bool on = ! f.store.getBool (someBool);
    f.toggle.setToggleState (on, juce::sendNotificationSync);
    EXPECT_EQ (f.store.getBool (someBool), on);
    f.store.setInt (someInt, -1, false, nullptr);
    box.showValue (f.store);
    EXPECT_EQ (f.box.getSelectedId(), 1);
    EXPECT_EQ (f.store.getInt (someInt), -1);

    // Host and none: the control's change writes nothing through the binding.
    slider.setWrite (Write::host);
    toggle.setWrite (Write::none);
    f.slider.setValue (7.0, juce::sendNotificationSync);
    f.toggle.setToggleState (! on, juce::sendNotificationSync);
    EXPECT_EQ (f.store.getFloat (someFloat), 42.0f);
    EXPECT_EQ (f.store.getBool (someBool), on);

    // Staged: an edit is held and announced; Apply writes it, Discard sets the control back.
    slider.setWrite (Write::staged);
    box.setWrite (Write::staged);
    // The slider still shows 7 from the step above while the store holds 42. Without showing the
    // stored value first, the staged comparison would report a difference at once.
    slider.showValue (f.store);
    box.showValue (f.store);
    EXPECT_FALSE (f.set.anyStagedDiffers());
    // Off by 0.0005, which is under the tolerance of 0.001 given when the binding was added. The
    // edit is announced all the same: the announcement follows the user's action, the comparison
    // the value.
    f.slider.setValue (42.0005, juce::sendNotificationSync);
    EXPECT_EQ (stagedEdits, 1);
    EXPECT_FALSE (f.set.anyStagedDiffers()) << "within the tolerance";
    f.slider.setValue (50.0, juce::sendNotificationSync);
    EXPECT_TRUE (f.set.anyStagedDiffers());
    EXPECT_EQ (f.store.getFloat (someFloat), 42.0f) << "held, not written";
    f.set.showStaged();
    EXPECT_EQ (f.slider.getValue(), 42.0);
    EXPECT_EQ (stagedEdits, 2) << "setting the controls back announces nothing";
    f.slider.setValue (60.0, juce::sendNotificationSync);
    // Item 4 stands for 4 - 2 = 2, so both staged controls have something for writeStaged to
    // write.
    f.box.setSelectedId (4, juce::sendNotificationSync);
    f.set.writeStaged();
    EXPECT_EQ (f.store.getFloat (someFloat), 60.0f);
    EXPECT_EQ (f.store.getInt (someInt), 2);
    EXPECT_FALSE (f.set.anyStagedDiffers());
    // A test of the form |a - b| > tolerance is false for a NaN, so the comparison has to treat
    // this value separately to report it.
    f.slider.setValue (std::nan (""), juce::dontSendNotification);
    EXPECT_TRUE (f.set.anyStagedDiffers()) << "a value that is not a number differs";

    // A replaced control takes its bindings along.
    f.set.removeBindingsOf (f.slider);
    EXPECT_TRUE (f.set.find (floatParam (someFloat)).empty());
    EXPECT_EQ (f.set.find (intParam (someInt)).size(), 1u);
}

TEST (ParamBindings, ACoalescedCallRunsOnceForABurstAndNeverAfterItsOwner)
{
    // Declared outside the block, so the counter captured by reference outlives the call object
    // and can still be checked after it.
    int runs = 0;
    {
        PluginCoalescedCall call ([&runs] { ++runs; });
        for (int i = 0; i < 5; ++i)
            call.request();
        EXPECT_TRUE (call.isPending());
        // The count covers the requests, not the runs, so a burst stays visible even though it is
        // answered once.
        EXPECT_EQ (call.getNumRequests(), 5);
        pump();
        EXPECT_EQ (runs, 1);
        call.request();
        // Runs the function at once and withdraws the request above, so the pump that follows has
        // nothing left to run.
        call.run();
        EXPECT_EQ (runs, 2);
        pump();
        EXPECT_EQ (runs, 2) << "running it now dropped the pending run";
        call.request();
    }
    // Gives a message that may still be queued the chance to arrive after its owner is gone, which
    // is when a wrong run would show.
    pump();
    EXPECT_EQ (runs, 2) << "a call still pending when its owner went never runs";
}
} // namespace MARIVANE_UNITY_ID

#pragma once

/** The one way parameter changes reach message-thread code (editor, presets, undo, settings views).

    A parameter store tells its own listeners on the thread that made the change, which may be the
    audio thread. Only real-time-safe listeners (the processor's host-parameter push, the engine)
    register on the store directly. Everything that may touch the GUI, allocate or lock registers on
    a relay instead:

        store --(any thread)--> relay: marks the index in an atomic bitset, triggers an AsyncUpdater
        relay --(message thread, later)--> relay listeners: each changed index once, with its value

    Marking is one or two atomic ORs per change; the first mark after a delivery also triggers JUCE's
    AsyncUpdater, which posts one message (JUCE holds its message-queue lock only to append it) and
    nothing more while that message is pending. So the store may change on the audio thread. Changes made
   between two deliveries coalesce: a listener hears the index once with the store's value at delivery time.
   `silent` is true only when every coalesced change of that index was silent. An allChanged notification of
   the store reaches the relay listeners as allChanged, after the individual indices pending with it.

    Relay listeners are called on the message thread only, never from inside a store notification.
    The echo protocol between the store, the host parameters and the state tree is described in
    framework/plugin/PluginAudioParameterState.h.
*/

#include "framework/core/params/PluginParams.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>

/** Receives a relay's deliveries on the message thread. All notifications have empty defaults. */
class PluginParamsRelayListener
{
public:
    virtual ~PluginParamsRelayListener() = default;

    /** Float `index` changed; `value` is its current value. [message] */
    virtual void relayedFloatChanged (int index, float value, bool silent)
    {
        juce::ignoreUnused (index, value, silent);
    }
    /** Int `index` changed. [message] */
    virtual void relayedIntChanged (int index, int value, bool silent)
    {
        juce::ignoreUnused (index, value, silent);
    }
    /** Bool `index` changed. [message] */
    virtual void relayedBoolChanged (int index, bool value, bool silent)
    {
        juce::ignoreUnused (index, value, silent);
    }
    /** Everything may have changed. [message] */
    virtual void relayedAllChanged() {}
};

class PluginParamsRelay : private PluginParamsListener, private juce::AsyncUpdater
{
public:
    /** Registers on `store` at once. [message] */
    explicit PluginParamsRelay (PluginParams& store);
    /** Unregisters from the store and drops pending deliveries. [message] */
    ~PluginParamsRelay() override;

    PluginParamsRelay (const PluginParamsRelay&) = delete;
    PluginParamsRelay& operator= (const PluginParamsRelay&) = delete;

    /** Appends a listener (a pointer already registered is not added again). [message] */
    void addListener (PluginParamsRelayListener* listener);
    /** Removes the listener; safe from inside a delivery. [message] */
    void removeListener (PluginParamsRelayListener* listener);

    /** Delivers pending changes now instead of at the next message-loop turn. [message] */
    void deliverPendingChanges();

    /** The store the relay listens to. [any] */
    PluginParams& getStore() noexcept { return store; }

private:
    /** One bit per index of one kind: "changed" and "changed loudly" (not silent). */
    template <int numIndices>
    struct Marks
    {
        static constexpr int numWords = (numIndices + 63) / 64;
        std::array<std::atomic<std::uint64_t>, numWords> changed {};
        std::array<std::atomic<std::uint64_t>, numWords> loud {};

        void mark (int index, bool silent) noexcept;
        template <typename Deliver>
        void drain (Deliver&& deliver);
    };

    void floatChanged (int index, bool silent, float oldValue, float newValue) override;
    void intChanged (int index, int oldValue, int newValue, bool silent) override;
    void boolChanged (int index, bool oldValue, bool newValue, bool silent) override;
    void allChanged() override;
    void handleAsyncUpdate() override;

    PluginParams& store;
    Marks<PluginParams::numFloats> floatMarks;
    Marks<PluginParams::numInts> intMarks;
    Marks<PluginParams::numBools> boolMarks;
    std::atomic<bool> allPending { false };
    juce::ListenerList<PluginParamsRelayListener> listeners;
};

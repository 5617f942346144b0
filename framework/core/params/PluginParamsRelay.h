#pragma once

/** The one way parameter changes reach message-thread code (editor, presets, undo, settings views).

    A parameter store tells its own listeners on the thread that made the change, which may be the
    audio thread. Only real-time-safe listeners (the processor's host-parameter push, the engine)
    register on the store directly. Everything that may touch the GUI, allocate or lock registers on
    a relay instead:

        store --(any thread)--> relay: marks the index in its mailbox (one or two atomic ORs)
        pump  --(message thread, next tick or turn)--> relay listeners: each changed index once

    The relay is a client of a message pump (PluginMessagePump: the processor's, or one of its own for a
    relay built without one). Marking never posts a message and never takes a lock, so the store may
    change on the audio thread; a change made on the message thread also asks the pump for the next
    loop turn, so the editor's own edits come back without waiting for a tick. Changes made between two
    deliveries coalesce: a listener hears the index once with the store's value at delivery time.
    `silent` is true only when every coalesced change of that index was silent. An allChanged
    notification of the store reaches the relay listeners as allChanged, after the individual indices
    pending with it.

    Two listener shapes are served, both on the message thread only and never from inside a store
    notification:
    - PluginParamsRelayListener: every marked index with its current value (also when it changed back);
    - PluginParamsListener, the store's own interface, so that a class written for the store registers
      here unchanged: floatChanged, intChanged and boolChanged with the value the relay delivered last
      as the old value and the current one as the new value, only when the two differ; allChanged as is.
    The echo protocol between the store, the host parameters and the state tree is described in
    framework/plugin/PluginAudioParameterState.h.
*/

#include "framework/core/messages/PluginMailbox.h"
#include "framework/core/messages/PluginMessagePump.h"
#include "framework/core/params/PluginParams.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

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

class PluginParamsRelay : private PluginParamsListener, private PluginMessagePump::Client
{
public:
    /** Registers on `store` at once and delivers through `pump` (which outlives the relay). [message] */
    PluginParamsRelay (PluginParams& store, PluginMessagePump& pump);
    /** The same with a pump of its own, started here (code without a processor, tests). [message] */
    explicit PluginParamsRelay (PluginParams& store);
    /** Unregisters from the store and the pump; pending deliveries are dropped. [message] */
    ~PluginParamsRelay() override;

    PluginParamsRelay (const PluginParamsRelay&) = delete;
    PluginParamsRelay& operator= (const PluginParamsRelay&) = delete;

    /** Appends a listener (a pointer already registered is not added again). [message] */
    void addListener (PluginParamsRelayListener* listener);
    /** Removes the listener; safe from inside a delivery. [message] */
    void removeListener (PluginParamsRelayListener* listener);

    /** Appends a listener of the store's shape (see the file comment; not added twice). [message] */
    void addListener (PluginParamsListener* listener);
    /** Removes it; safe from inside a delivery. [message] */
    void removeListener (PluginParamsListener* listener);

    /** Listeners of both shapes. [message] */
    [[nodiscard]] int getNumListeners() const noexcept { return listeners.size() + storeListeners.size(); }

    /** Delivers pending changes now instead of at the next tick or loop turn. [message] */
    void deliverPendingChanges();

    /** True while changes wait for delivery. [any] */
    [[nodiscard]] bool hasPendingChanges() const noexcept { return hasMail(); }

    /** The relay as it stands in the store's listener list (listener-count checks). [any] */
    const PluginParamsListener* asStoreListener() const noexcept { return this; }

    /** The store the relay listens to. [any] */
    PluginParams& getStore() noexcept { return store; }

private:
    static constexpr int numRows = PluginParams::numFloats + PluginParams::numInts + PluginParams::numBools;
    /** Rows are numbered floats first, then ints, then bools; the bit after the last row is "all". */
    static constexpr int firstInt = PluginParams::numFloats;
    static constexpr int firstBool = firstInt + PluginParams::numInts;
    static constexpr int allChangedBit = numRows;

    void mark (int row, bool silent) noexcept;
    void floatChanged (int index, bool silent, float oldValue, float newValue) override;
    void intChanged (int index, int oldValue, int newValue, bool silent) override;
    void boolChanged (int index, bool oldValue, bool newValue, bool silent) override;
    void allChanged() override;
    bool hasMail() const noexcept override { return changed.hasMail(); }
    bool marksRingTheDoorbell() const noexcept override { return true; }
    void deliverMail() override;
    void deliverRow (int row, bool silent);

    PluginParams& store;
    std::unique_ptr<PluginMessagePump> ownPump;
    PluginMessagePump& pump;
    /** "Changed" per row (and the all-changed bit), and "changed loudly" (not silent) per row. */
    PluginMailbox<numRows + 1> changed;
    PluginMailbox<numRows> loud;
    /** What the store-shaped listeners were told last (old values of the next delivery). [message] */
    PluginParameterState delivered;
    juce::ListenerList<PluginParamsRelayListener> listeners;
    juce::ListenerList<PluginParamsListener> storeListeners;
};

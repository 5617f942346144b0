#pragma once

/** The way engine notifications reach message-thread code (the editor and everything in it).

    The engine tells its listeners on the thread of the change: the audio thread for the playback
    state, optimiser workers for the optimisation state, the message thread or a worker otherwise
    (LoudnessListener.h). Only the processor and relays register on the engine itself. A class that
    may touch the GUI registers here instead, through the engine's own listener interface, unchanged:

        engine --(any thread)--> relay: marks the event in its mailbox, keeps its values in atomics
        pump   --(message thread, next tick or turn)--> relay listeners: each marked event once

    Marking is an atomic OR and a few atomic stores: no lock, no allocation, no posted message (the
    processor's message pump finds the marks at its next tick; a notification made on the message
    thread asks it for the next loop turn). Events of one kind coalesce between two deliveries, and
    their values are read at delivery:
    - a reset: beforeParametersReset then afterParametersReset, back to back once the reset is done,
      with the flags of every coalesced reset combined;
    - channelSetChanged with the engine's channel set at delivery;
    - latencyChanged with the engine's latency at delivery;
    - parametersChanged, settingsChanged;
    - streamPrepared with the arguments of the last notification;
    - optimizationStateChanged and playbackStateChanged from the state the relay's listeners heard
      last to the engine's state at delivery, only when the two differ.
    Each listener hears the kinds marked since the last delivery in that order, one listener after
    the other.

    Threads: construction, destruction, listener registration and delivery on the message thread; the
    engine calls the relay on any thread. The engine and the pump outlive the relay.
*/

#include "framework/core/messages/PluginMailbox.h"
#include "framework/core/messages/PluginMessagePump.h"
#include "loudness/engine/LoudnessListener.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <vector>

class Loudness;

class LoudnessEngineEventRelay : private LoudnessListener, private PluginMessagePump::Client
{
public:
    /** Registers on the engine's listeners and on the pump at once. [message] */
    LoudnessEngineEventRelay (Loudness& engine, PluginMessagePump& pump);
    /** Leaves the engine and the pump; pending events are dropped. [message] */
    ~LoudnessEngineEventRelay() override;

    LoudnessEngineEventRelay (const LoudnessEngineEventRelay&) = delete;
    LoudnessEngineEventRelay& operator= (const LoudnessEngineEventRelay&) = delete;

    /** Appends a listener (not added twice; null ignored). [message] */
    void addListener (LoudnessListener* listener);
    /** Removes it; safe from inside a delivery. [message] */
    void removeListener (LoudnessListener* listener);
    /** Registered listeners. [message] */
    [[nodiscard]] int getNumListeners() const noexcept;

    /** The relay as it stands in the engine's listener list (listener-count checks). [any] */
    const LoudnessListener* asEngineListener() const noexcept { return this; }

    /** Delivers pending events now instead of at the next tick or loop turn. [message] */
    void deliverPendingEvents();
    /** True while events wait for delivery. [any] */
    [[nodiscard]] bool hasPendingEvents() const noexcept { return events.hasMail(); }

private:
    enum Event : int
    {
        EVENT_RESET = 0,
        EVENT_CHANNEL_SET,
        EVENT_LATENCY,
        EVENT_PARAMETERS,
        EVENT_SETTINGS,
        EVENT_STREAM_PREPARED,
        EVENT_OPTIMISATION,
        EVENT_PLAYBACK,
        numEvents
    };
    enum ResetFlag : int
    {
        RESET_ALL = 1,
        RESET_BLOCK_SIZE = 2,
        RESET_LOUD = 4 ///< any coalesced reset was not silent
    };

    void beforeParametersReset (bool all, bool blockSize, bool silent) override;
    void afterParametersReset (bool all, bool blockSize, bool silent) override;
    void channelSetChanged (std::optional<juce::AudioChannelSet> channelSet) override;
    void latencyChanged (int latencySamples) override;
    void parametersChanged() override;
    void settingsChanged() override;
    void
    streamPrepared (int numInputChannels, int numOutputChannels, bool forced, double sampleRate) override;
    void optimizationStateChanged (int oldState, int newState) override;
    void playbackStateChanged (int oldState, int newState) override;

    void mark (Event event) noexcept;
    [[nodiscard]] bool hasMail() const noexcept override { return events.hasMail(); }
    [[nodiscard]] bool marksRingTheDoorbell() const noexcept override { return true; }
    void deliverMail() override;

    Loudness& engine;
    PluginMessagePump& pump;
    PluginMailbox<numEvents> events;
    // The values that travel with the marks (written before marking).
    std::atomic<int> resetFlags { 0 };
    std::atomic<int> preparedInputs { 0 }, preparedOutputs { 0 };
    std::atomic<bool> preparedForced { false };
    std::atomic<double> preparedRate { 0.0 };
    // What the listeners heard last. [message]
    int deliveredOptimisationState;
    int deliveredPlaybackState;
    /** Registered listeners; an entry removed during a delivery is cleared and dropped afterwards, so
        the delivery's index stays valid. [message] */
    std::vector<LoudnessListener*> listeners;
    bool delivering = false;
};

/*
 * Collects engine callbacks that may arrive on any thread and replays them to its own listeners
 * from the pump's delivery. Each callback that carries news stores its values if it has some, then
 * goes through mark(), which sets a mailbox bit and wakes the pump. deliverMail() later takes all
 * the bits at once, gathers the matching values and walks the listener list. The list, the last
 * delivered states and the delivering flag belong to the message thread and have no lock, so only
 * the mailbox and the atomics may be touched from the callbacks.
 */
#include "loudness/engine/LoudnessEngineEventRelay.h"

#include "loudness/engine/Loudness.h"

#include <algorithm>

LoudnessEngineEventRelay::LoudnessEngineEventRelay (Loudness& engineToRelay, PluginMessagePump& pumpToUse)
    : engine (engineToRelay),
      pump (pumpToUse),
      deliveredOptimisationState (engineToRelay.getOptimizationState()),
      deliveredPlaybackState (engineToRelay.getPlaybackState())
{
    // The pump comes first: once the engine can call in, a mark already has a registered client to
    // be collected from.
    pump.addClient (this);
    engine.getListeners().add (this);
}

LoudnessEngineEventRelay::~LoudnessEngineEventRelay()
{
    // Reverse of construction: the source of new marks is detached before the client that delivers
    // them.
    engine.getListeners().remove (this);
    pump.removeClient (this);
}

void LoudnessEngineEventRelay::addListener (LoudnessListener* listener)
{
    if (listener != nullptr && std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void LoudnessEngineEventRelay::removeListener (LoudnessListener* listener)
{
    if (listener == nullptr)
        return;
    // Erasing during a delivery would shift later entries down and skip one: with A, B, C, if A
    // removes itself at index 0, B moves to 0 while the loop goes on to 1.
    if (delivering)
        std::replace (listeners.begin(), listeners.end(), listener, static_cast<LoudnessListener*> (nullptr));
    else
        listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

int LoudnessEngineEventRelay::getNumListeners() const noexcept
{
    // Cleared slots can exist until a running delivery ends, so counting non-null entries gives
    // the right number even right after a removal.
    return (int) std::count_if (
        listeners.begin(), listeners.end(), [] (const auto* l) { return l != nullptr; });
}

void LoudnessEngineEventRelay::deliverPendingEvents()
{
    // Called from inside a delivery this changes nothing: deliverMail() returns before taking the
    // marks, which stay for later.
    if (events.hasMail())
        deliverMail();
}

//==============================================================================
void LoudnessEngineEventRelay::mark (Event event) noexcept
{
    // The mark is set before the wake, so a pump that reacts at once finds the mail.
    events.mark (event);
    pump.wake();
}

void LoudnessEngineEventRelay::beforeParametersReset (bool, bool, bool)
{
    // Heard once the reset is done (afterParametersReset).
}

void LoudnessEngineEventRelay::afterParametersReset (bool all, bool blockSize, bool silent)
{
    // Bits accumulate until delivery. A silent reset of all gives 1, a loud block size reset gives
    // 6; together they are 7, heard as all, blockSize and not silent. The loud bit is inverted so
    // that one loud reset outweighs the silent ones.
    resetFlags.fetch_or ((all ? RESET_ALL : 0) | (blockSize ? RESET_BLOCK_SIZE : 0) |
                             (silent ? 0 : RESET_LOUD),
                         std::memory_order_relaxed);
    mark (EVENT_RESET);
}

void LoudnessEngineEventRelay::channelSetChanged (std::optional<juce::AudioChannelSet>)
{
    mark (EVENT_CHANNEL_SET);
}

void LoudnessEngineEventRelay::latencyChanged (int)
{
    mark (EVENT_LATENCY);
}

void LoudnessEngineEventRelay::parametersChanged()
{
    mark (EVENT_PARAMETERS);
}

void LoudnessEngineEventRelay::settingsChanged()
{
    mark (EVENT_SETTINGS);
}

void LoudnessEngineEventRelay::streamPrepared (int numInputChannels,
                                               int numOutputChannels,
                                               bool forced,
                                               double sampleRate)
{
    // Stored before the mark: the other way round, a delivery could take the mark and still read
    // the previous arguments.
    preparedInputs.store (numInputChannels, std::memory_order_relaxed);
    preparedOutputs.store (numOutputChannels, std::memory_order_relaxed);
    preparedForced.store (forced, std::memory_order_relaxed);
    preparedRate.store (sampleRate, std::memory_order_relaxed);
    mark (EVENT_STREAM_PREPARED);
}

void LoudnessEngineEventRelay::optimizationStateChanged (int, int)
{
    // The arguments are dropped because delivery compares the engine's state with the one
    // delivered last.
    mark (EVENT_OPTIMISATION);
}

void LoudnessEngineEventRelay::playbackStateChanged (int, int)
{
    mark (EVENT_PLAYBACK);
}

//==============================================================================
void LoudnessEngineEventRelay::deliverMail()
{
    // A delivery asked for from inside one waits for the next round.
    if (delivering)
        return;
    // The values are read once; then each listener hears the marked kinds in their order.
    const auto taken = events.take();
    // Without the reset mark the flags stay untouched, so flags stored just ahead of their mark
    // wait for the delivery that takes it.
    const int flags = taken.test (EVENT_RESET) ? resetFlags.exchange (0, std::memory_order_relaxed) : 0;
    const bool all = (flags & RESET_ALL) != 0;
    const bool blockSize = (flags & RESET_BLOCK_SIZE) != 0;
    const bool silent = (flags & RESET_LOUD) == 0;
    std::optional<juce::AudioChannelSet> set;
    if (taken.test (EVENT_CHANNEL_SET))
        set = engine.getChannelSet();
    const int latency = engine.getLatencySamples();
    const int inputs = preparedInputs.load (std::memory_order_relaxed);
    const int outputs = preparedOutputs.load (std::memory_order_relaxed);
    const bool forced = preparedForced.load (std::memory_order_relaxed);
    const double rate = preparedRate.load (std::memory_order_relaxed);
    // A state is compared only when marked: one read earlier could take in a change whose mark has
    // not arrived yet, and that change would then never be heard.
    const int oldOptimisation = deliveredOptimisationState;
    if (taken.test (EVENT_OPTIMISATION))
        deliveredOptimisationState = engine.getOptimizationState();
    const int optimisation = deliveredOptimisationState;
    // A state that went from 1 to 2 and back to 1 between deliveries is marked but equal here, so
    // nobody is called.
    const bool optimisationChanged = oldOptimisation != optimisation;
    const int oldPlayback = deliveredPlaybackState;
    if (taken.test (EVENT_PLAYBACK))
        deliveredPlaybackState = engine.getPlaybackState();
    const int playback = deliveredPlaybackState;
    const bool playbackChanged = oldPlayback != playback;

    const auto notify = [&] (LoudnessListener& l) {
        if (taken.test (EVENT_RESET))
        {
            l.beforeParametersReset (all, blockSize, silent);
            l.afterParametersReset (all, blockSize, silent);
        }
        if (taken.test (EVENT_CHANNEL_SET))
            l.channelSetChanged (set);
        if (taken.test (EVENT_LATENCY))
            l.latencyChanged (latency);
        if (taken.test (EVENT_PARAMETERS))
            l.parametersChanged();
        if (taken.test (EVENT_SETTINGS))
            l.settingsChanged();
        if (taken.test (EVENT_STREAM_PREPARED))
            l.streamPrepared (inputs, outputs, forced, rate);
        if (optimisationChanged)
            l.optimizationStateChanged (oldOptimisation, optimisation);
        if (playbackChanged)
            l.playbackStateChanged (oldPlayback, playback);
    };
    // Listeners added meanwhile are heard from (appended); removed ones are skipped, then dropped.
    const juce::ScopedValueSetter<bool> inDelivery (delivering, true);
    // The size and the slot are read afresh on each pass, as a listener may append entries, which
    // can move the vector's storage, or clear slots.
    for (std::size_t i = 0; i < listeners.size(); ++i)
        if (auto* listener = listeners[i])
            notify (*listener);
    listeners.erase (std::remove (listeners.begin(), listeners.end(), nullptr), listeners.end());
}

// The processor's side of the host parameter bridge: host changes into the engine's store (with the
// deferred-latency rule), store changes out to the host, the look-ahead host range and the
// re-notification of host values that changed without the host being told.
//
// Work that must run on the message thread (moving the look-ahead range, telling the host a value it
// did not hear) is requested from any thread as a mark in the host bridge's mailbox, which the
// processor's message pump delivers: at its next tick, or at the next loop turn when the request was
// made on the message thread. A request from the audio thread is one atomic OR: no lock, no allocation,
// no posted message.

#include "loudness/processor/LoudnessAudioProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float millisecondsPerSecond = 1000.0f;

/** The floats whose host range ends at the look-ahead budget. */
constexpr int lookaheadFloats[] = { PARAM_FLOAT_LOOKAHEAD_MS, PARAM_FLOAT_LOOKAHEAD_MS_V2 };

bool isBudgetFloat (int index) noexcept
{
    return (index >= PARAM_FLOAT_LOOKAHEAD_BUDGET && index <= PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_DEN) ||
           (index >= PARAM_FLOAT_ATTACK_BUDGET && index <= PARAM_FLOAT_ATTACK_BUDGET_BEATS_DEN);
}
} // namespace

//==============================================================================
bool LoudnessAudioProcessor::isOutputOnlyParameter (int kind, int index) const
{
    return kind == kindFloat &&
           (index == PARAM_FLOAT_GAIN_REDUCTION || index == PARAM_FLOAT_GAIN_CHANGE_WRITE);
}

bool LoudnessAudioProcessor::refusesHostChange (int hostIndex) const noexcept
{
    // Values applied from the state tree (a state load, undo, redo) always go through.
    if (isApplyingStateOnThisThread())
        return false;
    if (const int i = getFloatIndexForHostIndex (hostIndex); i >= 0)
        return engine.isDeferredLatencyFloat (i);
    if (const int i = getIntIndexForHostIndex (hostIndex); i >= 0)
        return engine.isDeferredLatencyInt (i);
    if (const int i = getBoolIndexForHostIndex (hostIndex); i >= 0)
        return engine.isDeferredLatencyBool (i);
    return false;
}

void LoudnessAudioProcessor::restoreRefusedParameter (int hostIndex) noexcept
{
    // The host parameter goes back to what is in effect, silently (it stays out of the tree and undo).
    if (const int i = getFloatIndexForHostIndex (hostIndex); i >= 0)
        (void) setFloatParameter (i, true, engine.getFloat (i));
    else if (const int j = getIntIndexForHostIndex (hostIndex); j >= 0)
        (void) setIntParameter (j, engine.getInt (j), true);
    else if (const int k = getBoolIndexForHostIndex (hostIndex); k >= 0)
        (void) setBoolParameter (k, engine.getBool (k), true);
}

void LoudnessAudioProcessor::hostParameterChanged (int hostIndex, float newNormalisedValue)
{
    if (hostIndex < 0)
        return;
    // Settings that shape the latency change only where the user sees the consequence (the editor's
    // Apply, presets, states, undo and redo), never through automation: a refused change is set back,
    // and the host hears the value in effect again from the message thread (inside this callback
    // JUCE's wrapper would not pass it on).
    if (refusesHostChange (hostIndex))
    {
        restoreRefusedParameter (hostIndex);
        requestMessageThreadWork (HOST_BRIDGE_RENOTIFY_DEFERRED);
        return;
    }
    PluginAudioProcessor::hostParameterChanged (hostIndex, newNormalisedValue);
}

void LoudnessAudioProcessor::hostParameterApplied (int hostIndex, float)
{
    const int floatIndex = getFloatIndexForHostIndex (hostIndex);
    const bool outputOnly = floatIndex >= 0 && isOutputOnlyParameter (kindFloat, floatIndex);
    const auto* parameter = juce::isPositiveAndBelow (hostIndex, getParameters().size())
                                ? getParameters().getUnchecked (hostIndex)
                                : nullptr;
    const bool meter = parameter != nullptr && isMeterCategory (parameter->getCategory());
    if (isSkippingStateOnThisThread() || meter || outputOnly)
        return;
    engine.broadcastParametersChanged();
}

//==============================================================================
void LoudnessAudioProcessor::floatChanged (int index, bool silent, float oldValue, float newValue)
{
    PluginAudioProcessor::floatChanged (index, silent, oldValue, newValue);
    if (getFloatParameter (index) != nullptr && isBudgetFloat (index))
        updateLookaheadBounds();
}

void LoudnessAudioProcessor::intChanged (int index, int oldValue, int newValue, bool silent)
{
    PluginAudioProcessor::intChanged (index, oldValue, newValue, silent);
    if (getIntParameter (index) != nullptr &&
        (index == PARAM_INT_LOOKAHEAD_BUDGET_UNITS || index == PARAM_INT_ATTACK_BUDGET_UNITS))
        updateLookaheadBounds();
}

void LoudnessAudioProcessor::boolChanged (int index, bool oldValue, bool newValue, bool silent)
{
    PluginAudioProcessor::boolChanged (index, oldValue, newValue, silent);
    if (getBoolParameter (index) != nullptr && index == PARAM_BOOL_MINI_MODE)
        editors.post (LoudnessEditorSet::COMMAND_MINI_MODE_CHANGED);
}

//==============================================================================
void LoudnessAudioProcessor::updateLookaheadBounds()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        if (applyLookaheadBounds())
            requestMessageThreadWork (HOST_BRIDGE_RENOTIFY_LOOKAHEAD);
        return;
    }
    requestMessageThreadWork (HOST_BRIDGE_BOUNDS);
}

float LoudnessAudioProcessor::lookaheadRangeEnd (float interval)
{
    const float budgetMs = static_cast<float> (std::max (0, engine.getLookaheadBudget())) /
                           engine.getSampleRate() * millisecondsPerSecond;
    // Never a range of zero length: a budget of 0 still leaves one step.
    return std::max (interval, budgetMs);
}

bool LoudnessAudioProcessor::limitStoreLookaheadToBudget()
{
    bool moved = false;
    for (const int index : lookaheadFloats)
    {
        const auto* parameter = getFloatParameter (index);
        if (parameter == nullptr)
            continue;
        const float interval = parameter->getInterval();
        const float end = lookaheadRangeEnd (interval);
        float min = 0.0f, max = 0.0f, oldInterval = 0.0f;
        if (! std::isfinite (end) || (engine.getFloatRange (index, min, max, oldInterval) && max == end))
            continue;
        engine.setFloatRange (index, parameter->getRangeStart(), end, interval);
        moved = true;
    }
    return moved;
}

bool LoudnessAudioProcessor::applyLookaheadBounds()
{
    bool renotify = false;
    for (const int index : lookaheadFloats)
    {
        auto* parameter = getFloatParameter (index);
        if (parameter == nullptr)
            continue;
        const float interval = parameter->getInterval();
        const float end = lookaheadRangeEnd (interval);
        if (! std::isfinite (end))
            continue;
        const float oldValue = parameter->get();
        const float oldPosition = parameter->getValue();
        parameter->setRangeEnd (end);
        engine.setFloatRange (index, parameter->getRangeStart(), end, interval);
        // The store limits its value to the new range; a change reaches the host through the listeners.
        engine.setFloat (index, false, nullptr, engine.getFloat (index));
        // A value the store took while this range was narrower (a state loaded on another thread) was
        // limited here only: the host parameter takes the store's value now.
        if (parameter->get() != engine.getFloat (index) &&
            setFloatParameter (index, true, engine.getFloat (index)))
            renotify = true;
        // A value that stayed sits at another proportion of the range now: the host must hear it.
        if (parameter->get() == oldValue && parameter->getValue() != oldPosition)
            renotify = true;
    }
    return renotify;
}

void LoudnessAudioProcessor::renotifyHostParameters (bool lookahead, bool deferred)
{
    // The values are not set again: only the notification goes out (to the wrapper, hence the host),
    // silently, so nothing is stored or recorded on the way.
    const ScopedStateSkip skip (this, true);
    const ScopedParameterPush push (this);
    const auto renotify = [] (juce::AudioProcessorParameter* parameter) {
        if (parameter != nullptr)
            parameter->sendValueChangedMessageToListeners (parameter->getValue());
    };
    if (lookahead)
        for (const int index : lookaheadFloats)
            renotify (getFloatParameter (index));
    if (deferred)
    {
        // A refused host change is set back on the audio thread from the store value it read; when the
        // editor changed that value in between, the host parameter holds the older one. Each is set to
        // the value in effect here first (nothing happens when they agree), then the host hears it.
        const auto& store = engine;
        for (int i = 0; i < PluginParams::numFloats; ++i)
            if (store.isDeferredLatencyFloat (i))
            {
                (void) setFloatParameter (i, true, store.getFloat (i));
                renotify (getFloatParameter (i));
            }
        for (int i = 0; i < PluginParams::numInts; ++i)
            if (store.isDeferredLatencyInt (i))
            {
                (void) setIntParameter (i, store.getInt (i), true);
                renotify (getIntParameter (i));
            }
        for (int i = 0; i < PluginParams::numBools; ++i)
            if (store.isDeferredLatencyBool (i))
            {
                (void) setBoolParameter (i, store.getBool (i), true);
                renotify (getBoolParameter (i));
            }
    }
}

void LoudnessAudioProcessor::requestMessageThreadWork (HostBridgeWork work) noexcept
{
    hostBridgeWork.mark (work);
    getMessagePump().wake();
}

bool LoudnessAudioProcessor::isHostStateLoadSettling() const noexcept
{
    if (stateLoadsRunning.load (std::memory_order_acquire) > 0)
        return true;
    const double ended = stateLoadEndedMs.load (std::memory_order_acquire);
    return ended > 0.0 && juce::Time::getMillisecondCounterHiRes() - ended < hostStateSettleMs;
}

void LoudnessAudioProcessor::runHostBridgeWork()
{
    // Told to the host while it loads a state, a range or value would be dropped by the wrapper and
    // never told again (the next round finds the range already moved): the work waits, and the marks
    // keep the pump ticking until the load has settled.
    if (isHostStateLoadSettling())
        return;
    const auto work = hostBridgeWork.take();
    if (! work.any())
        return;
    bool renotifyLookahead = work.test (HOST_BRIDGE_RENOTIFY_LOOKAHEAD);
    if (work.test (HOST_BRIDGE_BOUNDS))
        renotifyLookahead = applyLookaheadBounds() || renotifyLookahead;
    renotifyHostParameters (renotifyLookahead, work.test (HOST_BRIDGE_RENOTIFY_DEFERRED));
}

//==============================================================================
void LoudnessAudioProcessor::syncHostParameters (const juce::ValueTree& tree)
{
    copyStoreToHost (tree, false);
}

void LoudnessAudioProcessor::syncHostParametersSilently (const juce::ValueTree& tree)
{
    // Both markers name this parameter state on this thread for the whole copy: the parameter listener
    // neither feeds the pushes back into the store nor records them into the tree. Another thread's
    // changes meanwhile are told to the host and recorded as usual (the markers are thread-local).
    const ScopedStateSkip skip (this, true);
    const ScopedParameterPush push (this);
    copyStoreToHost (tree, true);
}

void LoudnessAudioProcessor::copyStoreToHost (const juce::ValueTree& tree, bool silent)
{
    auto& store = getParams();
    // A property that matches the store leaves its parameter alone.
    auto differs = [&tree] (const char* id, double value) {
        if (! tree.isValid())
            return true;
        const auto property = LoudnessStateSerialization::readNumber (tree, juce::Identifier (id));
        return property.has_value() && *property != value;
    };
    // A parameter that differs from the previous state the tree holds is published: pushed, and the host
    // is told even when its parameter holds the store's value already (a silent change pushed earlier,
    // while the host was not listening for it), since the tree is what the host knew.
    const auto publish = [this, &tree] (juce::AudioProcessorParameter* parameter, const auto& push) {
        const float before = parameter->getValue();
        push();
        if (! tree.isValid() || parameter->getValue() != before)
            return;
        const ScopedParameterPush marker (this);
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
    };

    for (const bool latencyPass : { true, false })
    {
        for (int i = 0; i < PluginParams::numFloats; ++i)
            if (auto* parameter = getFloatParameter (i);
                parameter != nullptr && store.isLatencyFloat (i) == latencyPass &&
                differs (PluginParams::getFloatId (i), store.getFloat (i)))
                publish (parameter, [&] { (void) setFloatParameter (i, silent, store.getFloat (i)); });
        for (int i = 0; i < PluginParams::numInts; ++i)
            if (auto* parameter = getIntParameter (i); parameter != nullptr &&
                                                       store.isLatencyInt (i) == latencyPass &&
                                                       differs (PluginParams::getIntId (i), store.getInt (i)))
                publish (parameter, [&] { (void) setIntParameter (i, store.getInt (i), silent); });
        for (int i = 0; i < PluginParams::numBools; ++i)
            if (auto* parameter = getBoolParameter (i);
                parameter != nullptr && store.isLatencyBool (i) == latencyPass &&
                differs (PluginParams::getBoolId (i), store.getBool (i) ? 1.0 : 0.0))
                publish (parameter, [&] { (void) setBoolParameter (i, store.getBool (i), silent); });
    }
}

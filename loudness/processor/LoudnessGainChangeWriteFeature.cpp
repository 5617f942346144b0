#include "loudness/processor/LoudnessGainChangeWriteFeature.h"

#include <cmath>

LoudnessGainChangeWriteFeature::LoudnessGainChangeWriteFeature (PluginAudioParameterState& parametersToUse,
                                                                PluginParams& storeToUse,
                                                                bool nativeWrite)
    : parameters (parametersToUse),
      store (storeToUse),
      native (nativeWrite)
{}

LoudnessGainChangeWriteFeature::~LoudnessGainChangeWriteFeature()
{
    stopTimer();
}

PluginAudioParameterFloat* LoudnessGainChangeWriteFeature::gainParameter() const noexcept
{
    return parameters.getFloatParameter (PARAM_FLOAT_GAIN_CHANGE_WRITE);
}

bool LoudnessGainChangeWriteFeature::hasModeParameter() const noexcept
{
    return parameters.getIntParameter (PARAM_INT_GAIN_CHANGE_WRITE_MODE) != nullptr;
}

float LoudnessGainChangeWriteFeature::snap (float valueDb) const noexcept
{
    if (const auto* parameter = gainParameter())
        return parameter->snapToLegalValue (valueDb);
    return valueDb;
}

void LoudnessGainChangeWriteFeature::setGainParameter (float valueDb) noexcept
{
    const float value = snap (valueDb);
    pushGainParameter (value);
    store.setFloat (PARAM_FLOAT_GAIN_CHANGE_WRITE, true, nullptr, value);
}

void LoudnessGainChangeWriteFeature::pushGainParameter (float valueDb) noexcept
{
    // The push marker keeps the parameter's change from returning to the store on this thread.
    [[maybe_unused]] const bool pushed =
        parameters.setFloatParameter (PARAM_FLOAT_GAIN_CHANGE_WRITE, true, snap (valueDb));
}

void LoudnessGainChangeWriteFeature::mirrorIntoStore() noexcept
{
    if (const auto* parameter = gainParameter())
        if (const float value = parameter->get(); store.getFloat (PARAM_FLOAT_GAIN_CHANGE_WRITE) != value)
            store.setFloat (PARAM_FLOAT_GAIN_CHANGE_WRITE, true, nullptr, value);
}

namespace
{
// The audio thread clears these values on every block while nothing is written: a store only where
// the value differs spares a locked instruction per value and block (the outcome is the same).
template <typename T>
void settle (std::atomic<T>& value, T wanted) noexcept
{
    if (value.load (std::memory_order_relaxed) != wanted)
        value = wanted;
}
} // namespace

void LoudnessGainChangeWriteFeature::resetFromAudio() noexcept
{
    settle (nativeValue, 0.0f);
    settle (nativeValid, false);
    clearSentAndPending();
    // A parameter at 0 already (a legal value, which snapping keeps) needs no push: the push would
    // snap 0 twice to find nothing to change, on every block while nothing is written.
    if (const auto* parameter = gainParameter(); parameter != nullptr && parameter->get() == 0.0f)
        return;
    pushGainParameter (0.0f);
}

void LoudnessGainChangeWriteFeature::clearSentAndPending() noexcept
{
    settle (sentValue, 0.0f);
    settle (sentValid, false);
    settle (pendingValue, 0.0f);
    settle (pendingActive, false);
}

void LoudnessGainChangeWriteFeature::reset() noexcept
{
    nativeValue = 0.0f;
    nativeValid = false;
    clearSentAndPending();
    setGainParameter (0.0f);
}

void LoudnessGainChangeWriteFeature::restart()
{
    reset();
    if (gainParameter() != nullptr)
        startTimer (timerIntervalMs);
}

bool LoudnessGainChangeWriteFeature::hasWork() const noexcept
{
    const auto* parameter = gainParameter();
    if (parameter == nullptr)
        return false;
    if (gestureOpen.load())
        return true;
    if (hasModeParameter())
        if (const int mode = store.getInt (PARAM_INT_GAIN_CHANGE_WRITE_MODE);
            mode == MODE_NATIVE || mode == MODE_COMPATIBILITY)
            return true;
    const float stored = store.getFloat (PARAM_FLOAT_GAIN_CHANGE_WRITE);
    return std::abs (stored) >= resendThresholdDb || parameter->get() != stored;
}

void LoudnessGainChangeWriteFeature::wake()
{
    if (! isTimerRunning() && hasWork())
        startTimer (timerIntervalMs);
}

void LoudnessGainChangeWriteFeature::shutdown()
{
    stopTimer();
    stop (true);
    reset();
}

//==============================================================================
void LoudnessGainChangeWriteFeature::publish (int sampleOffset, bool active, float valueDb) noexcept
{
    // The wrapper places an audio-thread change at the block's start whatever the offset.
    juce::ignoreUnused (sampleOffset);
    if (gainParameter() == nullptr)
        return;
    if (! hasModeParameter())
    {
        pendingActive = false;
        resetFromAudio();
        return;
    }

    const int mode = store.getInt (PARAM_INT_GAIN_CHANGE_WRITE_MODE);
    if (mode == MODE_NATIVE && native)
    {
        pendingActive = false;
        writeNative (active, valueDb);
        return;
    }
    if (mode == MODE_NATIVE || mode == MODE_COMPATIBILITY)
    {
        nativeValue = 0.0f;
        nativeValid = false;
        pendingValue = active ? snap (valueDb) : 0.0f;
        pendingActive = active;
        return;
    }
    pendingActive = false;
    resetFromAudio();
}

void LoudnessGainChangeWriteFeature::writeNative (bool active, float valueDb) noexcept
{
    if (! active)
    {
        resetFromAudio();
        return;
    }
    const float value = snap (valueDb);
    if (nativeValid && std::abs (value - nativeValue.load()) < resendThresholdDb)
        return;
    // On the audio thread JUCE's VST3 wrapper turns the notification into the block's outgoing change.
    pushGainParameter (value);
    nativeValue = value;
    nativeValid = true;
}

//==============================================================================
void LoudnessGainChangeWriteFeature::timerCallback()
{
    tick();
    // Nothing left to send, end or mirror: the timer rests until wake finds work again.
    if (! hasWork())
        stopTimer();
}

void LoudnessGainChangeWriteFeature::tick()
{
    auto* parameter = gainParameter();
    if (parameter == nullptr)
        return;
    // The audio thread sets only the parameter; the store's copy follows here.
    mirrorIntoStore();
    if (! hasModeParameter())
    {
        stop (true);
        return;
    }

    const int mode = store.getInt (PARAM_INT_GAIN_CHANGE_WRITE_MODE);
    if (mode == MODE_NATIVE && native)
    {
        stop (false); // the audio thread writes; only a gesture of an earlier mode is ended
        return;
    }
    if ((mode != MODE_NATIVE && mode != MODE_COMPATIBILITY) || ! pendingActive)
    {
        stop (true);
        return;
    }

    const float value = pendingValue;
    if (! gestureOpen)
    {
        parameter->beginChangeGesture();
        gestureOpen = true;
    }
    if (sentValid && std::abs (value - sentValue.load()) < resendThresholdDb)
        return;
    setGainParameter (value);
    sentValid = true;
    sentValue = value;
}

void LoudnessGainChangeWriteFeature::stop (bool returnToZero) noexcept
{
    if (gestureOpen.exchange (false))
        if (auto* parameter = gainParameter())
            parameter->endChangeGesture();
    clearSentAndPending();
    if (returnToZero && std::abs (store.getFloat (PARAM_FLOAT_GAIN_CHANGE_WRITE)) >= resendThresholdDb)
        setGainParameter (0.0f);
}

#pragma once

#include "framework/core/PluginStateMachine.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** What a completed fade-out leads to. */
enum class PluginFadeOutEnd
{
    FADE_OUT_END_IDLE,   ///< the state goes idle and later blocks pass unchanged (the caller stops playing)
    FADE_OUT_END_FADE_IN ///< fade straight back in (a jump: out, reposition, in)
};

/** The linear 150 ms fade in and out used when playback starts, stops or jumps.

    fadeIn/fadeOut start a fade or reverse a running one at the gain it has reached, so the gain never jumps;
    process applies the ramp to each block. The state machine (idle, fading in, fading out) tells listeners
    about every change. No lock of its own: fadeIn, fadeOut and process are called from one thread, or
    under the caller's lock; setState takes the machine's mutex (held only to notify listeners). */
class PluginAudioFileFilterState : public StateMachine<AudioFadeState>
{
public:
    /** 150 ms: long enough to avoid clicks, short enough to feel immediate. */
    static constexpr double fadeSeconds = 0.15;

    virtual ~PluginAudioFileFilterState() = default;

    /** The integer part of 0.15 x sampleRate (7200 at 48 kHz), 0 for a rate that is not positive. [any] */
    static int getFadeLength (double sampleRate) noexcept;

    /** Starts a fade-in (idle), reverses a fade-out at its current gain, or does nothing (fading in). [audio]
     */
    void fadeIn (double sampleRate);

    /** Starts a fade-out (idle), reverses a fade-in at its current gain, or does nothing (fading out).
     * [audio] */
    void fadeOut (double sampleRate);

    /** Applies the running fade to the block: a ramp over the first samples, silence after a completed
        fade-out; when the fade completes, goes idle or (after a fade-out with FADE_OUT_END_FADE_IN) starts
        fading in. Idle leaves the block untouched. [audio] */
    void process (juce::AudioBuffer<float>& buffer, int fadeLengthSamples, PluginFadeOutEnd afterFadeOut);

    /** Samples of the current fade already applied. */
    int fadePosition = 0;
};

/** The playback state of the product's audio-file player. */
class PluginAudioFilePlaybackState : public PluginAudioFileFilterState
{
};

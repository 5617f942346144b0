#pragma once

/** Gain-change write: the engine's signed gain change of every block as host automation.

    The output-only float parameter "gainChangeWrite" (-35 to 35 dB, step 0.01; a host parameter only
    inside a plug-in host) carries the gain change so that a host recording automation in write or touch
    mode captures the gain curve. Int parameter "gainChangeWriteMode" selects how:
    - 0 "Gain Write: Disabled": nothing is written; the parameter returns to 0.
    - 1 "Gain Write: Native": under the VST3 wrapper the audio thread sets the parameter with host
      notification inside the block. JUCE 7's VST3 wrapper collects such audio-thread changes and hands
      them to the host as the block's outgoing parameter changes at sample offset 0 (it has no way to
      place a point at another offset), so each block's value lands at the block's start. Under any
      other wrapper mode 1 behaves as 2.
    - 2 "Gain Write: Compatibility": the audio thread only publishes the value; a 60 Hz message-thread
      timer sends it to the host with the usual change notification inside a change gesture.
    The timer runs only while it has something to do: in modes 1 and 2, and while a gesture is open or
    the parameter (or the store's copy of it) has not yet returned to 0. In mode 0 it stops itself at its
    first idle tick, so a processor at the defaults wakes the message thread for none of it; the
    processor's message pump calls wake on each round, which starts it again once the mode asks for it.
    Values are snapped to the parameter's range and step (40 dB is written as 35, 1.234 as 1.23) and
    sent again only when they moved by 0.001 dB or more. While the transport stops (or the mode goes to
    0) an open gesture is ended and the parameter returns to 0.

    Threads: publish on the audio thread; timerCallback, restart, shutdown on the message thread; reset
    also after a state load or an A/B recall (message thread, or the host's state thread). Every field is
    an atomic, so the audio thread and the timer may meet at any point; the timer may see a value and a
    flag from two different blocks, which the next tick corrects. The audio thread sets only the host
    parameter (with its push marker, so the change does not return to the store there): a store change
    would wake the store's message-thread relay, which posts a message (an allocation and a lock) on the
    audio thread. The store's "gainChangeWrite" follows the parameter on the next timer tick.
*/

#include "framework/core/params/PluginParams.h"
#include "framework/plugin/PluginAudioParameterState.h"

#include <juce_events/juce_events.h>

#include <atomic>

class LoudnessGainChangeWriteFeature : private juce::Timer
{
public:
    /** Modes of "gainChangeWriteMode". */
    enum Mode : int
    {
        MODE_DISABLED = 0,
        MODE_NATIVE = 1,
        MODE_COMPATIBILITY = 2
    };

    /** 60 Hz in whole milliseconds. */
    static constexpr int timerIntervalMs = 1000 / 60;
    /** Changes smaller than this (dB) are not sent again. */
    static constexpr float resendThresholdDb = 0.001f;

    /** `parameters` and `store` outlive the feature; `nativeWrite` is true under the VST3 wrapper.
        The timer stays stopped until restart. [message] */
    LoudnessGainChangeWriteFeature (PluginAudioParameterState& parameters,
                                    PluginParams& store,
                                    bool nativeWrite);
    ~LoudnessGainChangeWriteFeature() override;

    LoudnessGainChangeWriteFeature (const LoudnessGainChangeWriteFeature&) = delete;
    LoudnessGainChangeWriteFeature& operator= (const LoudnessGainChangeWriteFeature&) = delete;

    /** Once per processed block: the index of the block's last sample, whether the host transport runs
        with a position, and the engine's gain change in dB. Allocates nothing. [audio] */
    void publish (int sampleOffset, bool active, float valueDb) noexcept;

    /** Native, pending and sent values cleared (an open gesture stays), then the parameter to 0. */
    void reset() noexcept;
    /** reset, then the timer starts when "gainChangeWrite" is a host parameter. [message] */
    void restart();
    /** Starts the timer when it is stopped and has work (see the class comment); a few atomic loads
        otherwise. [message] */
    void wake();
    /** True when wake would start the timer. [message] */
    [[nodiscard]] bool needsWake() const noexcept { return ! isTimerRunning() && hasWork(); }
    /** Stops the timer, ends a write in progress with the parameter at 0, then reset. [message] */
    void shutdown();

    /** The parameter's legal value: snapped to its step and limited to its range. [any] */
    [[nodiscard]] float snap (float valueDb) const noexcept;

    /** The timer's work, after which an idle timer stops (public so that tests can run a tick).
        [message] */
    void timerCallback() override;

    /** True while the timer's change gesture is open. [any] */
    [[nodiscard]] bool isGestureOpen() const noexcept { return gestureOpen.load(); }
    /** True while the timer runs. [any] */
    [[nodiscard]] bool isRunning() const noexcept { return isTimerRunning(); }

private:
    /** One tick's sending, ending and mirroring. [message] */
    void tick();
    PluginAudioParameterFloat* gainParameter() const noexcept;
    bool hasModeParameter() const noexcept;
    /** The parameter and the store's "gainChangeWrite" to `valueDb`, kept out of the state and undo;
        the host is told when the value changed. [message] */
    void setGainParameter (float valueDb) noexcept;
    /** The parameter alone to `valueDb` (snapped), the host told when it changed. [audio] */
    void pushGainParameter (float valueDb) noexcept;
    /** The store's "gainChangeWrite" to the parameter's value when they differ. [message] */
    void mirrorIntoStore() noexcept;
    /** reset's audio-thread form: native, pending and sent values cleared, the parameter to 0. [audio] */
    void resetFromAudio() noexcept;
    void writeNative (bool active, float valueDb) noexcept;
    /** Ends the gesture and clears the sent and pending values; with `returnToZero` a parameter that is
        not already (within 0.001 dB) at 0 returns to 0. */
    void stop (bool returnToZero) noexcept;
    void clearSentAndPending() noexcept;
    /** True while a tick has work: mode 1 or 2, an open gesture, or a parameter or store value that has
        not returned to 0 or is not yet mirrored. [message] */
    bool hasWork() const noexcept;

    PluginAudioParameterState& parameters;
    PluginParams& store;
    const bool native;

    std::atomic<float> nativeValue { 0.0f };
    std::atomic<bool> nativeValid { false };
    std::atomic<float> pendingValue { 0.0f };
    std::atomic<bool> pendingActive { false };
    std::atomic<float> sentValue { 0.0f };
    std::atomic<bool> sentValid { false };
    std::atomic<bool> gestureOpen { false };
};

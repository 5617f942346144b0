#pragma once

/** The narrow meter beside the visualisation: the output peak as a column of LEDs over 40 dB, a red clip
    bar while the held peak is above 0 dBFS, a ceiling line, and along the right edge a strip for the
    gain change (yellow) and for the built-in limiter's gain reduction (orange).

    Feed: producers (the visualisation's 60 Hz timer on the message thread, its raster pass on the OpenGL
    thread) write a pending block of five values under the meter mutex and mark it dirty; update (message
    thread) takes the pending block when dirty and repaints only when a value moved by 0.01 dB or more
    (NaN counts as moved). paint reads only the displayed block, which only update writes.

    The limiter's gain reduction is always 0 while this product builds without the limiter stage: the
    tooltip then leaves out the orange segment's line, which would promise something never drawn.

    Clicking the meter asks its reset hook (the visualisation's: clear the engine's peak hold). */

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <limits>
#include <mutex>

class PluginLookAndFeelManager;

class PeakGRMeter : public juce::Component, public juce::SettableTooltipClient
{
public:
    /** The five values, in dB. */
    struct MeterValues
    {
        static constexpr float none = -std::numeric_limits<float>::infinity();
        float peak = none;             ///< output peak over the channels
        float clipHold = none;         ///< held output peak; kept only above 0 dB
        float ceiling = none;          ///< limiter ceiling line (none: no line)
        float gainDelta = 0.0f;        ///< total gain change, negative when reducing
        float limiterReduction = 0.0f; ///< gain reduction of the built-in limiter, positive dB
    };

    /** Whether the built-in limiter stage exists in this build (it does not: its reduction is always 0). */
    static constexpr bool limiterBuilt = false;
    /** Values closer than this count as unchanged (no repaint). */
    static constexpr float changeThresholdDb = 0.01f;
    /** The scale the LEDs span. */
    static constexpr float scaleDb = 40.0f;

    /** `manager` gives the theme colours (null: fixed fall-backs); it outlives the meter. [message] */
    explicit PeakGRMeter (PluginLookAndFeelManager* manager = nullptr);
    ~PeakGRMeter() override;

    /** The tooltip lines joined with "\n" (no trailing newline); the limiter's line only with the limiter.
        [any] */
    [[nodiscard]] static juce::String getTooltipText();
    /** Sets that text on any tooltip client. [message] */
    static void applyTooltip (juce::SettableTooltipClient& client);

    /** Stores `values` as the pending block and marks it dirty (the clip hold becomes "none" unless above
        0 dB). Never blocks for long: the mutex is held to copy five floats. [message/render] */
    void setPending (const MeterValues& values);
    /** Takes the pending block when dirty; true (and a repaint) when it differs from the displayed block.
        [message] */
    bool update();
    /** True when `values` differ from the displayed block by `changeThresholdDb` or more in any field.
        [message] */
    [[nodiscard]] bool differsFromDisplayed (const MeterValues& values) const noexcept;
    /** The displayed block. [message] */
    [[nodiscard]] const MeterValues& getDisplayed() const noexcept { return displayed; }
    /** A copy of the pending block. [any] */
    [[nodiscard]] MeterValues getPending() const;

    /** LEDs of a meter `height` pixels high: (height - 12) / 4, truncated; 0 when height - 12 <= 3. */
    [[nodiscard]] static int getNumLeds (int height) noexcept;
    /** How many LEDs a peak lights (from the bottom): those whose level is at or below `peakDb`. */
    [[nodiscard]] static int getNumLitLeds (int height, float peakDb) noexcept;

    /** Called by mouseDown (any button, anywhere on the meter): the owner clears the engine's peak hold;
        the meter then drops the hold it shows and repaints. [message] */
    std::function<void()> onResetPeakHold;

    void paint (juce::Graphics& g) override;
    void resized() override {}
    void mouseDown (const juce::MouseEvent&) override;

private:
    static bool differs (const MeterValues& a, const MeterValues& b) noexcept;

    PluginLookAndFeelManager* const manager;
    mutable std::mutex meterMutex;
    MeterValues pending; ///< meterMutex
    bool dirty = false;  ///< meterMutex
    MeterValues displayed;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PeakGRMeter)
};

#pragma once

/** The peak meter's door to the engine: what the meter shows (the output peak, the output peak hold and
    the gain change, values the audio thread publishes as atomics) and the one thing the meter writes,
    the reset of the output peak hold behind its click.

    The visualisation's 60 Hz timer reads it on the message thread, between frames and whether or not
    frames are drawn, so it reads the published atomics directly rather than the frame the renderer's
    model collects.

    Lifetime: borrows the engine, which outlives it (the editor owns one). Threads: [message]; read also
    [any]. */

class Loudness;

class LoudnessMeterFeed
{
public:
    /** A feed of `engine`, which outlives it. [message] */
    explicit LoudnessMeterFeed (Loudness& engine) noexcept : engine (engine) {}

    /** The published values, in dB (negative infinity: nothing measured). */
    struct Values
    {
        float outputPeakDb = 0.0f;     ///< the newest output hop peak over the channels
        float outputPeakHoldDb = 0.0f; ///< the largest output hop peak over the history
        float gainReductionDb = 0.0f;  ///< the contour filter's gain of the last processed hop
    };

    /** The values as the engine published them last (no lock). [any] */
    [[nodiscard]] Values read() const noexcept;

    /** Empties the engine's output peak-hold windows, in one hold of the engine mutex over the per-channel
        running maxima of the history (a few values per channel), so the next published hold starts from
        the new signal. Returns the hold the engine publishes right after (it publishes anew only with the
        next processed hop). [message] */
    float resetOutputPeakHold();

private:
    Loudness& engine;
};

#pragma once

/** The contour-filter interface and the state every contour filter shares.

    Data flow: the engine owns one filter per stream context, sets itself as the owner (the filter's
    window onto the engine, LoudnessContourOwner), calls `prepare` for the stream's channels, channel
    set and rate, and reads the latency. Per hop and channel it calls `processChannel` (filtered
    output) followed by `pushInput` (the latency-aligned dry path), or, when bypassed, `processChannel`
    without an output followed by `pushInput` with a delayed output. After each filtered channel it
    reads `getMeanGain`. The editor reads the response curves (`takeCurveChanged`, `getCurve`,
    `copyCurve`) while processing is held back by the engine.

    This base keeps the channel layout, block size, latency, rate, one magnitude-response curve per
    channel and the dry path (one sample FIFO per precision, primed with `latency` zeros). Its own
    processing is a plain pass-through (input divided by the divisor). `LoudnessContourFIR` is the
    equal-loudness FIR filter the engine uses.

    Threads: prepare/release on the preparing thread (message/worker), never concurrently with
    processing; processing and pushInput on the audio thread, allocation-, lock- and exception-free,
    any call size (0, 1, odd, longer than the block size, changing). No locks: the owner serialises. */

#include "loudness/contour/LoudnessContourOwner.h"
#include "loudness/contour/LoudnessSampleFifo.h"
#include "loudness/measurement/LoudnessInterfaces.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <optional>
#include <utility>
#include <vector>

class LoudnessContour : public LoudnessInterfaces<false, false, false, false>
{
public:
    LoudnessContour() = default;
    ~LoudnessContour() override;
    LoudnessContour (const LoudnessContour&) = delete;
    LoudnessContour& operator= (const LoudnessContour&) = delete;

    /** The engine whose parameters, adaptive SPL and block token the filter reads (not owned). Set it
        before prepare. [message] */
    void setOwner (LoudnessContourOwner* newOwner) noexcept { owner = newOwner; }
    LoudnessContourOwner* getOwner() const noexcept { return owner; }

    //==============================================================================
    // Virtual operations.

    /** The mean applied level offset in dB (the engine publishes it as `gainReduction`). [audio] */
    virtual float getMeanGain() { return 0.0f; }
    /** The range of the gain a curve can show: (-displayGainRangeDb, +displayGainRangeDb). [any] */
    virtual std::pair<float, float> getGainRange (int channel);
    /** The gain a curve display shows either side of 0 dB. */
    static constexpr float displayGainRangeDb = 30.0f;
    /** Returns and clears the channel's "curve recomputed" flag; false for an invalid channel. [render] */
    virtual bool takeCurveChanged (int channel);

    /** Filters `frames` samples of one channel; inputs are divided by `divisor`; `out` may be null.
        The base writes in / divisor. [audio] */
    virtual void processChannel (int channel, const float* in, float* out, int frames, double divisor);
    virtual void processChannel (int channel, const float* in, double* out, int frames, double divisor);
    virtual void processChannel (int channel, const double* in, float* out, int frames, double divisor);
    virtual void processChannel (int channel, const double* in, double* out, int frames, double divisor);

    /** The host's bypass: takes `frames` samples of a channel in as processChannel would, without
        producing the filtered output (the dry path, pushInput, gives the delayed input). Filters
        that can skip their work while bypassed do so and catch up when processing resumes, with
        the same output as if they had processed all along; the base calls processChannel without
        an output. [audio] */
    virtual void skipChannel (int channel, const float* in, int frames);
    virtual void skipChannel (int channel, const double* in, int frames);

    /** Interleaved forms (frame f, channel c at f x channels + c). The base divides every sample;
        the FIR filter leaves `out` unchanged. [audio] */
    virtual void processInterleaved (const float* in, float* out, int frames, double divisor);
    virtual void processInterleaved (const float* in, double* out, int frames, double divisor);
    virtual void processInterleaved (const double* in, float* out, int frames, double divisor);
    virtual void processInterleaved (const double* in, double* out, int frames, double divisor);

    /** Prepares the filter proper; sets latency and responseSize. False on failure. [message/worker] */
    [[nodiscard]] virtual bool prepareFilters() { return true; }
    /** After preparation. [message/worker] */
    virtual void onPrepared() {}
    /** Recomputes every channel's curve. [message/render] */
    virtual void recomputeCurves() {}
    /** The channel's curve (responseSize linear magnitudes); `kind` is ignored. [render] */
    virtual const float* getCurve (int channel, int kind);
    /** Frees what prepareFilters made. [message/worker] */
    virtual void release() {}

    //==============================================================================
    /** Prepares for `numChannels` channels (the set, when given, marks LFE channels) at `rate`; with
        `withCurves` one response curve per channel. Releases everything first. False when the filter
        could not be prepared: it is then left released (pass-through, latency 0), and nothing
        escapes into the caller. [message/worker] */
    [[nodiscard]] bool prepare (int numChannels,
                                const std::optional<juce::AudioChannelSet>& channelSet,
                                bool withCurves,
                                float rate);

    /** The dry path: appends `frames` samples (zeros when `in` is null) to the channel's lane and
        drops as many from its front. [audio] */
    void pushInput (int channel, const float* in, int frames) noexcept;
    /** The same, writing the dropped samples (the input delayed by the latency) to `delayed`. [audio] */
    void pushInput (int channel, const float* in, float* delayed, int frames) noexcept;
    /** The double lanes; `delayed` may be null. [audio] */
    void pushInput (int channel, const double* in, double* delayed, int frames) noexcept;

    /** Copies responseSize values of getCurve into `destination`; nothing when there are none. [render] */
    void copyCurve (int channel, float* destination, int kind);
    /** Copies values [first, first + count) of getCurve, clipped to responseSize, into `destination`.
        [render] */
    void copyCurve (int channel, float* destination, int kind, int first, int count);

    int getLatency() const noexcept { return latency; }
    int getNumChannels() const noexcept { return channels; }
    int getResponseSize() const noexcept { return responseSize; }
    int getBlockSize() const noexcept { return blockSize; }
    double getSampleRate() const noexcept { return sampleRate; }
    bool isPrepared() const noexcept { return prepared; }
    bool hasCurves() const noexcept { return curvesEnabled; }

    /** Whether the response curves of a filter prepared with curves follow its kernels. Off (no
        editor shows them), a kernel change only marks the channel's curve stale; switched on again,
        each stale curve is brought up to date with the channel's next processed block. On after
        preparation. [any] */
    void setCurvesActive (bool active) noexcept { curvesActive.store (active, std::memory_order_relaxed); }
    bool areCurvesActive() const noexcept { return curvesActive.load (std::memory_order_relaxed); }

protected:
    /** The block size as processing uses it: at least 1. */
    int getChunkSize() const noexcept { return blockSize > 0 ? blockSize : 1; }
    /** True when the channel set marks `channel` as LFE. */
    bool isLfeChannel (int channel) const noexcept;

    LoudnessContourOwner* owner = nullptr;
    int channels = 0;
    int blockSize = 0;
    int latency = 0;
    int responseSize = 0;
    double sampleRate = 0.0;
    bool curvesEnabled = false;
    std::atomic<bool> curvesActive { true };
    std::vector<std::vector<float>> curves;
    std::optional<juce::AudioChannelSet> channelSet;
    LoudnessSampleFifo<float> dryFloat;
    LoudnessSampleFifo<double> dryDouble;

private:
    template <typename In, typename Out>
    void passThrough (const In* in, Out* out, int count, double divisor) noexcept;
    template <typename Sample>
    void pushDry (LoudnessSampleFifo<Sample>& fifo,
                  int channel,
                  const Sample* in,
                  Sample* delayed,
                  int frames) noexcept;

    bool prepared = false;
};

#pragma once

/** One stream of blocks the engine processes: its layout, latency parts, counters, FIFOs, meter,
    look-ahead ring, contour filter and the delay lines that keep the dry signal aligned.

    The engine owns the main stream context, processed for the host under the engine mutex (which is
    that context's mutex); another owner (the audio-file playback) holds a secondary context with a
    mutex of its own that follows the main one. The engine prepares and rebuilds a state aside, on
    the preparing thread, and swaps it in whole under the context's lock (a move of pointers and
    vectors), so the audio thread never waits for kernel loading or allocation; the replaced state
    is destroyed after the lock is released.

    Threads: the context's mutex (the engine mutex for the main context) guards the state; the block
    processing holds it for a whole block.
*/

#include "loudness/contour/LoudnessContourFIR.h"
#include "loudness/contour/LoudnessSampleFifo.h"
#include "loudness/engine/LoudnessLookahead.h"
#include "loudness/measurement/LoudnessLockOrder.h"
#include "loudness/measurement/LoudnessMeter.h"
#include "loudness/measurement/LoudnessTimeline.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

/** A stream's look-ahead state: its ring of hop measurements and where the block processing reads
    and writes it. */
struct LoudnessLookaheadState
{
    /** One row per hop, the engine timeline's row layout; used as ringRows rows, circularly. */
    LoudnessTimeline ring;
    /** 2 x getLookaheadBlockCount + 1 when the stream was last reset: the hops a backward window reads
        before the hop being output, that hop, and the hops measured ahead of it. */
    int ringRows = 1;
    /** Ring row receiving the newest detector hop's measurements. */
    std::int32_t writeRow = 0;
    /** Ring row of the hop whose audio is produced next. */
    std::int32_t outputRow = 0;
    /** Output hops since the last reset. */
    std::int64_t hopsWritten = 0;
    /** Engine-timeline block read instead of the ring when 0 or more (the block processing keeps -1). */
    std::int32_t timelinePosition = -1;
    /** Arguments of the last request. */
    int loudnessType = 0, channel = 0, blockCount = 0;
    /** Scratch of the exact evaluation; reserved for ringRows values. */
    std::vector<float> sortedWindow;
    /** Engine-timeline block of the hop recorded in each ring row (-1: none), so that the output hop
        of a row writes its Target and Output values beside the Source value of the same audio. Sized
        with the ring. */
    std::vector<int> rowBlocks;
    /** The rows written last, for the incremental windows. */
    LoudnessRingWriteLog writeLog;
    /** The incremental windows: one per ring channel, then one for the linked entry. These are the
        stream's per-channel caches. */
    std::vector<LoudnessLookaheadWindow> windows;
};

/** Everything one stream of blocks needs (see the file comment). Movable; the owning pointers and
    vectors move without copying, which is how a state built aside is swapped in. */
struct LoudnessStreamState
{
    LoudnessStreamState();
    ~LoudnessStreamState();
    LoudnessStreamState (LoudnessStreamState&&) noexcept;
    LoudnessStreamState& operator= (LoudnessStreamState&&) noexcept;
    LoudnessStreamState (const LoudnessStreamState&) = delete;
    LoudnessStreamState& operator= (const LoudnessStreamState&) = delete;

    /** Copied from Loudness::streamFlagOnReset whenever the stream is reset. */
    bool resetFlag = false;
    /** Channels of the main and detector input, and of the output. */
    int inputChannels = 0;
    int outputChannels = 0;
    /** Samples the input FIFO must hold before a hop of output is produced (0 without budgets). */
    int lookaheadLatency = 0;
    /** Zeros primed into every output FIFO channel: the latency of the hop-based processing. */
    int hopAlignedDelay = 0;
    /** Latency of the contour filter, read after its preparation. */
    int contourLatency = 0;
    /** The hop the FIFOs, meter and ring were built for (samples, at least 32). */
    int hop = 0;
    /** Unread samples of input FIFO channel 0 after the last block's pushes. */
    int blockCounter = 0;
    LoudnessLookaheadState lookahead;
    /** Detector samples processed in hops. */
    std::int64_t processedSampleCount = 0;
    /** The engine settings counter this stream's meter last applied (0: apply at the next block). */
    std::uint64_t settingsCounterApplied = 0;
    /** Incremented whenever the stream is prepared or rebuilt; a secondary stream whose counter
        differs from the main one's is rebuilt before its next block. */
    std::uint64_t configurationCounter = 0;
    /** Copied from the main stream; Loudness::bumpChangeCounter increments the main stream's. */
    std::array<std::uint64_t, 4> changeCounters {};
    /** min(counter + hop, max(0, look-ahead latency - hop)), advanced per hop. */
    int secondBlockCounter = 0;

    LoudnessSampleFifo<float> inputFifo, detectorFifo, outputFifo;
    LoudnessSampleFifo<double> inputFifoDouble, detectorFifoDouble, outputFifoDouble;

    /** Measures the detector hops; its readings fill the ring. */
    std::unique_ptr<LoudnessMeter> meter;
    std::unique_ptr<LoudnessContourFIR> contourFilter;
    /** Delay the dry signal of "Delta" and of the dry/wet mix by the contour latency. */
    std::unique_ptr<juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None>> dryDelay;
    std::unique_ptr<juce::dsp::DelayLine<double, juce::dsp::DelayLineInterpolationTypes::None>>
        dryDelayDouble;

    // Scratch of the block processing, sized with the stream: channel pointers for the meter and
    // the output delivery, and a silent hop for a channel the input FIFO cannot fill.
    std::vector<const float*> channelPointers;
    std::vector<const double*> channelPointersDouble;
    std::vector<float> silence;
    std::vector<double> silenceDouble;
    /** Per output channel, the level change of the last output hop in dB: the one the engine aims at
        (Target) and the one its output got (Output); sized with the stream. */
    std::vector<float> wantedLevelChange, outputLevelChange;
};

/** The buffers of one precision of a stream: the block processing is written once over the sample
    type and reaches its FIFOs, delay line, scratch and filter entry points through this. */
template <typename Sample>
struct LoudnessStreamBuffers;

template <>
struct LoudnessStreamBuffers<float>
{
    static LoudnessSampleFifo<float>& input (LoudnessStreamState& s) noexcept { return s.inputFifo; }
    static LoudnessSampleFifo<float>& detector (LoudnessStreamState& s) noexcept { return s.detectorFifo; }
    static LoudnessSampleFifo<float>& output (LoudnessStreamState& s) noexcept { return s.outputFifo; }
    static auto* dryDelay (LoudnessStreamState& s) noexcept { return s.dryDelay.get(); }
    static std::vector<const float*>& pointers (LoudnessStreamState& s) noexcept { return s.channelPointers; }
    static const float* silence (LoudnessStreamState& s) noexcept { return s.silence.data(); }
};

template <>
struct LoudnessStreamBuffers<double>
{
    static LoudnessSampleFifo<double>& input (LoudnessStreamState& s) noexcept { return s.inputFifoDouble; }
    static LoudnessSampleFifo<double>& detector (LoudnessStreamState& s) noexcept
    {
        return s.detectorFifoDouble;
    }
    static LoudnessSampleFifo<double>& output (LoudnessStreamState& s) noexcept { return s.outputFifoDouble; }
    static auto* dryDelay (LoudnessStreamState& s) noexcept { return s.dryDelayDouble.get(); }
    static std::vector<const double*>& pointers (LoudnessStreamState& s) noexcept
    {
        return s.channelPointersDouble;
    }
    static const double* silence (LoudnessStreamState& s) noexcept { return s.silenceDouble.data(); }
};

/** A stream of blocks: a mutex followed by its state. The main context's own mutex stays unused;
    the engine mutex stands for it. */
struct LoudnessStreamContext
{
    LoudnessStreamMutex mutex;
    LoudnessStreamState state;
};

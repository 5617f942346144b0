// The audio road: one host block on one stream context.
//
//   processBlock: reconfiguring? pass through -> lock engine (and stream) -> meter settings ->
//   per chunk of at most the prepared block size: queue input and detector with the input gain ->
//   lock optimisation, publication -> hops (discontinuity, meter, ring row, output hop) -> delivery.
//
// The output hop and the delivery are in LoudnessOutputStage.cpp. Both precisions run the same
// template; they share meters, ring, history, counters and locks.

#include "framework/core/PluginLevelConversions.h"
#include "loudness/engine/Loudness.h"
#include "loudness/engine/LoudnessEngineInternals.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace
{
} // namespace

//==============================================================================
template <typename Sample>
void Loudness::copyThrough (int inputs,
                            int outputs,
                            const juce::AudioBuffer<Sample>& input,
                            juce::AudioBuffer<Sample>& output) noexcept
{
    const int n = std::min (input.getNumSamples(), output.getNumSamples());
    const int copies = std::min ({ inputs, outputs, input.getNumChannels(), output.getNumChannels() });
    if (&input != &output)
        for (int c = 0; c < copies; ++c)
            output.copyFrom (c, 0, input, c, 0, n);
    if (! output.hasBeenCleared())
        for (int c = std::max (inputs, 0); c < std::min (outputs, output.getNumChannels()); ++c)
            output.clear (c, 0, output.getNumSamples());
}

template <typename Sample>
bool Loudness::passThroughImpl (int inputs,
                                int outputs,
                                const juce::AudioBuffer<Sample>& input,
                                juce::AudioBuffer<Sample>& output) const noexcept
{
    if (! reconfiguring.load (std::memory_order_acquire))
        return false;
    copyThrough (inputs, outputs, input, output);
    return true;
}

bool Loudness::passThroughWhileReconfiguring (int inputs,
                                              int outputs,
                                              const juce::AudioBuffer<float>& input,
                                              juce::AudioBuffer<float>& output) const noexcept
{
    return passThroughImpl (inputs, outputs, input, output);
}

bool Loudness::passThroughWhileReconfiguring (int inputs,
                                              int outputs,
                                              const juce::AudioBuffer<double>& input,
                                              juce::AudioBuffer<double>& output) const noexcept
{
    return passThroughImpl (inputs, outputs, input, output);
}

//==============================================================================
bool Loudness::syncStreamSettings (LoudnessStreamState& state) noexcept
{
    if (&state == &mainStream.state)
        return true;
    const auto& main = mainStream.state;
    if (state.configurationCounter != main.configurationCounter)
        return false;
    if (state.changeCounters != main.changeCounters)
        state.changeCounters = main.changeCounters;
    return true;
}

void Loudness::syncSecondaryBeforeBlock (LoudnessStreamContext& context)
{
    bool differs = false;
    {
        const std::lock_guard lock (context.mutex);
        differs = context.state.configurationCounter != mainConfiguration.load (std::memory_order_acquire);
    }
    if (differs)
        (void) rebuildStreamContext (context);
}

void Loudness::syncStreamSettingsLocked (LoudnessStreamContext& context)
{
    if (&context == &mainStream)
        return;
    syncSecondaryBeforeBlock (context);
    const std::lock_guard engineLock (engineMutex);
    const std::lock_guard streamLock (context.mutex);
    (void) syncStreamSettings (context.state);
}

//==============================================================================
int Loudness::timelineBlockFor (const BlockSettings& settings, int hop, std::int64_t position) noexcept
{
    // A hop with a host position lands on the block of that position (a loop or a jump rewrites the
    // blocks it plays again); one without is appended. In real time the audio road never resizes the
    // timeline: it records into the room made ahead of it (filled and resident already) and
    // asks the message thread (runPendingWork) for more once a quarter of the room is left. A hop past
    // the room (the message thread fell behind, or a jump beyond the room) is left out and counted, and
    // the room it needs is asked for; past maxRecordedTimelineEntries recording stops. Offline (a bounce,
    // with no deadline and a message thread that may be busy or absent) a hop past the room grows it
    // here instead, so an offline run records every hop.
    const std::int64_t block = position >= 0 ? (position + hop / 2) / hop : timeline.getBlockCount();
    const std::int64_t stride = timeline.getStride();
    const std::int64_t needed = (block + 1) * stride;
    auto room = (std::int64_t) timeline.getRoomEntries();
    if (settings.offline && needed > room && block < LoudnessTimeline::maxEntries &&
        needed < maxRecordedTimelineEntries)
    {
        timeline.reserveBlocks (
            (int) std::min ((block + 1) + (block + 1) / 2, maxRecordedTimelineEntries / stride));
        room = (std::int64_t) timeline.getRoomEntries();
    }
    if (block < LoudnessTimeline::maxEntries && needed * 4 > room * 3 && needed < maxRecordedTimelineEntries)
    {
        auto current = timelineBlocksWanted.load (std::memory_order_relaxed);
        while (current < block + 1 &&
               ! timelineBlocksWanted.compare_exchange_weak (current, block + 1, std::memory_order_relaxed))
        {}
        pendingWork.mark (PENDING_TIMELINE);
    }
    if (block >= LoudnessTimeline::maxEntries || needed > room ||
        timeline.atWithinRoom (block * stride) == nullptr)
    {
        timelineHopsLeftOut.fetch_add (1, std::memory_order_relaxed);
        return -1;
    }
    return (int) block;
}

void Loudness::recordRingRow (LoudnessStreamState& state, bool measure, int timelineBlock) noexcept
{
    auto& lookahead = state.lookahead;
    auto& ring = lookahead.ring;
    const auto* meter = state.meter.get();
    const int row = lookahead.writeRow;
    const int channels = ring.getNumChannels();
    const auto store = [&] (int type, int channel) {
        float value =
            measure && meter != nullptr ? meter->getMeasurement (channel, type, false) : negativeInfinity;
        if (std::isnan (value))
            value = negativeInfinity;
        if (auto* entry = ring.at (row, type, channel))
            entry->values[0] = value;
        if (timelineBlock >= 0)
            if (auto* entry = timeline.getMeasurement (timelineBlock, type, channel))
                entry->values[MEASUREMENT_TYPE_SOURCE] = value;
    };
    for (const int type : loudnessTypeAutoOrder)
    {
        if (isUnlinkedLoudnessType (type))
            for (int c = 0; c < channels; ++c)
                store (type, c);
        else
            store (type, 0);
    }
    if (row >= 0 && (std::size_t) row < lookahead.rowBlocks.size())
        lookahead.rowBlocks[(std::size_t) row] = timelineBlock;
    lookahead.writeLog.note (row);
}

template <typename Sample>
void Loudness::processChunk (LoudnessStreamState& state,
                             const BlockSettings& settings,
                             const juce::AudioBuffer<Sample>& input,
                             const juce::AudioBuffer<Sample>& detector,
                             juce::AudioBuffer<Sample>& output,
                             int offset,
                             int length,
                             std::int64_t hostPosition,
                             bool& discarded) noexcept
{
    using Buffers = LoudnessStreamBuffers<Sample>;
    auto& inputFifo = Buffers::input (state);
    auto& detectorFifo = Buffers::detector (state);
    const int ins = settings.inputs;
    const int h = settings.hop;
    const auto position = hostPosition < 0 ? hostPosition : hostPosition + offset;
    const auto gain = (Sample) settings.inputGain;
    const bool isMain = &state == &mainStream.state;

    // A channel the buffer lacks, or a detector shorter than the block, is measured as silence.
    const bool detectorCovers = detector.getNumSamples() >= offset + length;
    for (int c = 0; c < ins; ++c)
    {
        const Sample* in = c < input.getNumChannels() ? input.getReadPointer (c, offset) : nullptr;
        const Sample* det =
            c < detector.getNumChannels() && detectorCovers ? detector.getReadPointer (c, offset) : nullptr;
        (void) inputFifo.push (c, in, position, length, gain);
        (void) detectorFifo.push (c, det, position, length, gain);
    }
    state.blockCounter = ins > 0 ? inputFifo.available (0) : 0;

    const std::lock_guard optimisationLock (optimisationMutex);
    const std::lock_guard publicationLock (publicationMutex);
    history.setPublishing (settings.publish);

    auto& lookahead = state.lookahead;
    const int lastRow = lookahead.ringRows - 1;
    auto& pointers = Buffers::pointers (state);
    while (ins > 0 && detectorFifo.getNumChannels() > 0 && detectorFifo.available (0) >= h)
    {
        // A hop that does not continue the previous one (a transport jump, or a hop across two
        // runs) makes the queued spectra stale: drop them, once per block.
        bool discontinuity = false;
        for (int c = 0; c < ins; ++c)
        {
            auto& channel = detectorFifo.getChannel (c);
            if (channel.runIndex >= channel.runs.size())
                continue;
            const auto& run = channel.runs[(std::size_t) channel.runIndex];
            if (run.position != channel.expectedPosition || h > run.count)
                discontinuity = true;
            channel.expectedPosition = run.position == -1 ? -1 : run.position + h;
        }
        if (discontinuity && ! discarded)
        {
            discarded = true;
            history.discardSpectraIfPublishing();
        }

        // The main stream records every hop in the engine's timeline, at its host position.
        const int timelineBlock =
            isMain ? timelineBlockFor (settings, h, detectorFifo.oldestPosition (0)) : -1;
        if (settings.measure && state.meter != nullptr)
        {
            for (int c = 0; c < ins; ++c)
                pointers[(std::size_t) c] = detectorFifo.readPointer (c, h);
            state.meter->process (pointers.data(), ins, h);
        }
        for (int c = 0; c < ins; ++c)
            detectorFifo.consume (c, h);

        state.secondBlockCounter =
            std::min (state.secondBlockCounter + h, std::max (0, state.lookaheadLatency - h));
        recordRingRow (state, settings.measure, timelineBlock);

        const int needed = state.lookaheadLatency > 0 ? state.lookaheadLatency : inputFifo.getHop();
        if (inputFifo.available (0) >= needed)
            outputHop<Sample> (state, settings);

        lookahead.writeRow = lookahead.writeRow >= lastRow ? 0 : lookahead.writeRow + 1;
        state.processedSampleCount += h;
        if (settings.advanceClock && h > 0)
            advanceProcessedSamples (h);
    }

    deliverBlock (state, settings, output, offset, length);
    history.setPublishing (true);
}

template <typename Sample>
void Loudness::processBlockImpl (LoudnessStreamContext& context,
                                 bool publish,
                                 int inputs,
                                 int outputs,
                                 const juce::AudioBuffer<Sample>& input,
                                 const juce::AudioBuffer<Sample>& detector,
                                 juce::AudioBuffer<Sample>& output,
                                 std::int64_t hostPosition,
                                 bool passThrough) noexcept
{
    const bool isMain = &context == &mainStream;
    if (isMain)
        audioThread.store (std::this_thread::get_id(), std::memory_order_relaxed);
    if (passThroughImpl (inputs, outputs, input, output))
        return;
    try
    {
        if (! isMain)
            syncSecondaryBeforeBlock (context);
        std::unique_lock engineLock (engineMutex);
        std::unique_lock streamLock (context.mutex, std::defer_lock);
        if (! isMain)
            streamLock.lock();
        auto& state = context.state;
        // A rebuild started after the flag was read, or a secondary stream still to be rebuilt:
        // this block passes through.
        if (reconfiguring.load (std::memory_order_acquire) || ! syncStreamSettings (state))
        {
            copyThrough (inputs, outputs, input, output);
            return;
        }
        blockToken.fetch_add (1, std::memory_order_relaxed);

        BlockSettings settings;
        // Spectra and peaks are written only while something reads them; the history's windows
        // follow the demand on the message thread.
        const bool wanted = isPublicationWanted();
        settings.publish = publish && wanted;
        settings.advanceClock = publish;
        if (isMain && history.windowsDiffer (wanted))
            pendingWork.mark (PENDING_PUBLICATION);
        settings.offline = isOffline();
        settings.inputs = std::clamp (inputs, 0, state.inputChannels);
        settings.outputs = std::clamp (outputs, 0, state.outputChannels);
        settings.hop = std::max (1, state.hop);
        settings.loudnessType = std::clamp (getLoudnessType(), 0, numLoudnessTypes - 1);
        settings.outputType = getInt (PARAM_INT_OUTPUT_TYPE);
        settings.passThrough = passThrough || settings.outputType == 1 || isBypass();
        settings.measure = isAdaptiveSPL();
        settings.inputGain = levelToGain (false, getFloat (PARAM_FLOAT_INPUT_GAIN_V2));
        settings.wet = getFloat (PARAM_FLOAT_DRY_WET) * 0.01f;
        settings.calibration = isPlayCalibrationSignal();
        settings.lookaheadMode = getLookaheadMode();
        // Whole hops of the look-ahead, never beyond the stream's look-ahead latency.
        settings.blockCount = (int) std::trunc ((float) std::min (state.lookaheadLatency, getLookahead()) /
                                                (float) settings.hop);

        // The filter's response curves are editor data: kept up to date only while a reader wants them.
        if (auto* filter = state.contourFilter.get())
            filter->setCurvesActive (areCurvesWanted());
        if (auto* meter = state.meter.get())
        {
            meter->setLoudnessType (settings.loudnessType, 0);
            const auto counter = settingsCounter.load (std::memory_order_acquire);
            if (counter != state.settingsCounterApplied)
            {
                state.settingsCounterApplied = counter;
                configureMeter (*meter, 1.0f);
                // A window that is not whole blocks of the meter's sums reads interpolated until the
                // message thread has prepared a meter for it.
                if (isMain && ! meter->readsExactly())
                    pendingWork.mark (PENDING_METER);
            }
        }

        // Blocks longer than the host announced are processed in chunks of that length, so the
        // FIFOs never outgrow what was reserved.
        const int maxChunk = std::max (1, getMaximumBlockSize());
        bool discarded = false;
        forEachPreparedChunk (input.getNumSamples(), maxChunk, [&] (int offset, int length) {
            processChunk (state, settings, input, detector, output, offset, length, hostPosition, discarded);
        });
        if (input.getNumSamples() == 0)
            processChunk (state, settings, input, detector, output, 0, 0, hostPosition, discarded);
    }
    catch (const std::exception&)
    {
        // A lock that failed: nothing was processed; the host hears the input.
        copyThrough (inputs, outputs, input, output);
    }
}

//==============================================================================
void Loudness::processBlock (LoudnessStreamContext& context,
                             bool publish,
                             int inputs,
                             int outputs,
                             const juce::AudioBuffer<float>& input,
                             const juce::AudioBuffer<float>& detector,
                             juce::AudioBuffer<float>& output,
                             std::int64_t hostPosition,
                             bool passThrough) noexcept
{
    processBlockImpl (context, publish, inputs, outputs, input, detector, output, hostPosition, passThrough);
}

void Loudness::processBlock (LoudnessStreamContext& context,
                             bool publish,
                             int inputs,
                             int outputs,
                             const juce::AudioBuffer<double>& input,
                             const juce::AudioBuffer<double>& detector,
                             juce::AudioBuffer<double>& output,
                             std::int64_t hostPosition,
                             bool passThrough) noexcept
{
    processBlockImpl (context, publish, inputs, outputs, input, detector, output, hostPosition, passThrough);
}

void Loudness::process (int inputs,
                        int outputs,
                        const juce::AudioBuffer<float>& input,
                        const juce::AudioBuffer<float>& detector,
                        juce::AudioBuffer<float>& output,
                        std::int64_t hostPosition,
                        bool passThrough) noexcept
{
    processBlockImpl (mainStream, true, inputs, outputs, input, detector, output, hostPosition, passThrough);
}

void Loudness::process (int inputs,
                        int outputs,
                        const juce::AudioBuffer<double>& input,
                        const juce::AudioBuffer<double>& detector,
                        juce::AudioBuffer<double>& output,
                        std::int64_t hostPosition,
                        bool passThrough) noexcept
{
    processBlockImpl (mainStream, true, inputs, outputs, input, detector, output, hostPosition, passThrough);
}

void Loudness::process (int inputs,
                        int outputs,
                        juce::AudioBuffer<float>& buffer,
                        std::int64_t hostPosition,
                        bool passThrough) noexcept
{
    processBlockImpl (mainStream, true, inputs, outputs, buffer, buffer, buffer, hostPosition, passThrough);
}

void Loudness::process (int inputs,
                        int outputs,
                        juce::AudioBuffer<double>& buffer,
                        std::int64_t hostPosition,
                        bool passThrough) noexcept
{
    processBlockImpl (mainStream, true, inputs, outputs, buffer, buffer, buffer, hostPosition, passThrough);
}

// The output stage: one hop of queued input becomes one hop of output per channel, and at the end of
// each block the output FIFO hands the host one block with the stream's latency.
//
// Per channel and hop: pass-through (the filter keeps its history without convolving, the dry path
// delivers the input delayed by the contour latency) or processing (look-ahead loudness of the selected type,
// the contour filter, its gain reduction, then "Delta" or the dry/wet mix against the dry delay line); the
// hop's input and output go into the Source and Output window pools and its peak into the output peak lanes.
// The filter's dry FIFO advances on every hop, processed or not, so switching between pass-through and
// processing never shifts the audio.

#include "framework/core/PluginLevelConversions.h"
#include "loudness/engine/Loudness.h"
#include "loudness/engine/LoudnessEngineInternals.h"
#include "loudness/engine/LoudnessHopPeak.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

// The dry path of the contour filter in each precision: appended and consumed (advance), or also
// copied out delayed by the filter's latency (delay).
void advanceDry (LoudnessContour& filter, int channel, const float* in, int count) noexcept
{
    filter.pushInput (channel, in, count);
}

void advanceDry (LoudnessContour& filter, int channel, const double* in, int count) noexcept
{
    filter.pushInput (channel, in, nullptr, count);
}

void delayDry (LoudnessContour& filter, int channel, const float* in, float* out, int count) noexcept
{
    filter.pushInput (channel, in, out, count);
}

void delayDry (LoudnessContour& filter, int channel, const double* in, double* out, int count) noexcept
{
    filter.pushInput (channel, in, out, count);
}

void writeWindowPool (PluginWindowPool* pool, int channel, const float* samples, int count) noexcept
{
    if (pool != nullptr && channel < pool->getNumChannels())
        pool->write (channel, samples, count);
}

void writeWindowPool (PluginWindowPool* pool, int channel, const double* samples, int count) noexcept
{
    // The pool's conversion buffer holds a hop since its preparation: this does not allocate.
    if (pool != nullptr && channel < pool->getNumChannels() && count <= pool->getBlockSize())
        pool->writeDoubles (channel, samples, count);
}
} // namespace

template <typename Sample>
void Loudness::outputStageHop (LoudnessStreamState& state, int c, const BlockSettings& settings) noexcept
{
    using Buffers = LoudnessStreamBuffers<Sample>;
    const int h = settings.hop;
    const Sample* source = Buffers::input (state).readPointer (c, h);
    if (source == nullptr)
        source = Buffers::silence (state);
    Sample* out = Buffers::output (state).reserveWrite (c, h);
    auto* filter = state.contourFilter.get();

    if (filter == nullptr)
        std::copy (source, source + h, out);
    else if (settings.passThrough)
    {
        // Bypassed: the filter only keeps its history (no convolution), the dry path delivers the
        // input delayed by the latency.
        filter->skipChannel (c, source, h);
        delayDry (*filter, c, source, out, h);
    }
    else
    {
        auto& lookahead = state.lookahead;
        const int ringChannels = std::max (1, lookahead.ring.getNumChannels());
        const int lookaheadChannel = isUnlinkedLoudnessType (settings.loudnessType) ? c % ringChannels : 0;
        const auto loudness =
            getLookaheadLoudness (lookahead, settings.loudnessType, lookaheadChannel, settings.blockCount);
        setPublicationValue (PUBLICATION_LOOKAHEAD_LOUDNESS, loudness.primary);

        filter->processChannel (c, source, out, h, 1.0);
        advanceDry (*filter, c, source, h);
        setPublicationValue (PUBLICATION_GAIN_REDUCTION, filter->getMeanGain());

        auto* dry = Buffers::dryDelay (state);
        const float wet = settings.wet;
        if (dry != nullptr && settings.outputType == 2)
        {
            for (int i = 0; i < h; ++i)
            {
                dry->pushSample (c, source[i]);
                out[i] -= dry->popSample (c);
            }
        }
        else if (dry != nullptr && settings.outputType == 0 && wet != 1.0f && ! settings.calibration &&
                 std::abs (wet - 1.0f) >= dryWetTolerance && h > 0)
        {
            const auto w = (Sample) wet;
            for (int i = 0; i < h; ++i)
            {
                dry->pushSample (c, source[i]);
                out[i] = ((Sample) 1 - w) * dry->popSample (c) + w * out[i];
            }
        }
    }
    if ((std::size_t) c < state.wantedLevelChange.size())
    {
        const auto change = hopLevelChange (
            filter, c, settings.passThrough, settings.outputType, settings.wet, settings.calibration);
        state.wantedLevelChange[(std::size_t) c] = change.wanted;
        state.outputLevelChange[(std::size_t) c] = change.delivered;
    }

    if (settings.publish)
    {
        writeWindowPool (history.getWindowPool (MEASUREMENT_TYPE_SOURCE), c, source, h);
        writeWindowPool (history.getWindowPool (MEASUREMENT_TYPE_OUTPUT), c, out, h);
    }

    float peak = h > 0 ? loudnessHopPeak (out, h) : negativeInfinity;
    auto& lanes = history.getHistoryMaximum();
    if (settings.publish && (std::size_t) c < lanes.getNumLanes())
        lanes.push ((std::size_t) c, gainToLevel (false, peak));
}

Loudness::HopLevelChange Loudness::hopLevelChange (const LoudnessContourFIR* filter,
                                                   int channel,
                                                   bool passThrough,
                                                   int outputType,
                                                   float wet,
                                                   bool calibration) noexcept
{
    // The broadband gain the filter moves toward, and the change of the delivered signal: the gain
    // the filter applied, mixed with the dry signal as the output type and dry/wet say (the
    // contour's spectral shape aside). Passed through, the input is delivered as it is; the
    // calibration signal replaces the programme, so its output says nothing of the source.
    HopLevelChange change;
    if (filter == nullptr)
        return change;
    change.wanted = filter->getWantedGain (channel);
    if (passThrough)
        return change;
    const float applied = filter->getAppliedGain (channel);
    if (outputType == 2)
        change.delivered = gainToLevel (false, std::abs (levelToGain (false, applied) - 1.0f));
    else if (outputType == 0 && wet != 1.0f && ! calibration && std::abs (wet - 1.0f) >= dryWetTolerance)
        change.delivered = gainToLevel (false, (1.0f - wet) + wet * levelToGain (false, applied));
    else
        change.delivered = applied;
    if (calibration)
        change.delivered = negativeInfinity;
    return change;
}

void Loudness::writeLevelChange (LoudnessTimeline::Measurement& entry, const HopLevelChange& change) noexcept
{
    const float source = entry.values[MEASUREMENT_TYPE_SOURCE];
    entry.values[MEASUREMENT_TYPE_TARGET] = source + change.wanted;
    entry.values[MEASUREMENT_TYPE_OUTPUT] = source + change.delivered;
}

void Loudness::recordLevelChanges (LoudnessStreamState& state, int processed) noexcept
{
    // The row being output holds the measurements of this hop's audio: its timeline block gets, beside
    // each Source value, the loudness the engine aims at (Target) and the loudness of its output
    // (Output), both the Source value plus the hop's level change. A linked entry takes the mean
    // change of the processed channels; channels that were measured but not output keep theirs.
    const auto& lookahead = state.lookahead;
    const auto row = (std::size_t) lookahead.outputRow;
    const int block = row < lookahead.rowBlocks.size() ? lookahead.rowBlocks[row] : -1;
    const int channels = std::min (processed, (int) state.wantedLevelChange.size());
    if (block < 0 || channels <= 0)
        return;
    HopLevelChange mean;
    for (int c = 0; c < channels; ++c)
    {
        mean.wanted += state.wantedLevelChange[(std::size_t) c];
        mean.delivered += state.outputLevelChange[(std::size_t) c];
    }
    mean.wanted /= (float) channels;
    mean.delivered /= (float) channels;
    for (const int type : loudnessTypeAutoOrder)
    {
        if (isUnlinkedLoudnessType (type))
        {
            for (int c = 0; c < channels; ++c)
                if (auto* entry = timeline.getMeasurement (block, type, c))
                    writeLevelChange (*entry,
                                      { state.wantedLevelChange[(std::size_t) c],
                                        state.outputLevelChange[(std::size_t) c] });
        }
        else if (auto* entry = timeline.getMeasurement (block, type, 0))
            writeLevelChange (*entry, mean);
    }
}

template <typename Sample>
void Loudness::outputHop (LoudnessStreamState& state, const BlockSettings& settings) noexcept
{
    using Buffers = LoudnessStreamBuffers<Sample>;
    auto& inputFifo = Buffers::input (state);
    const int h = settings.hop;
    for (int c = 0; c < settings.inputs; ++c)
    {
        auto& channel = inputFifo.getChannel (c);
        if (channel.runIndex < channel.runs.size())
        {
            const auto position = channel.runs[(std::size_t) channel.runIndex].position;
            channel.expectedPosition = position == -1 ? -1 : position + h;
        }
    }
    auto& lookahead = state.lookahead;
    lookahead.timelinePosition = -1;

    const int processed = std::min (settings.inputs, settings.outputs);
    for (int c = 0; c < processed; ++c)
        outputStageHop<Sample> (state, c, settings);
    for (int c = 0; c < settings.inputs; ++c)
        inputFifo.popHop (c);
    if (&state == &mainStream.state)
        recordLevelChanges (state, processed);

    // Spectrum jobs only while publishing: a window taken now is returned by the job that uses it,
    // or by the queue when the job is dropped. In real time the window only notes which samples it
    // stands for and the job copies them out of the pool's history when it runs, so this thread never
    // copies a whole window (65,536 samples per channel and type at the largest FFT). Offline, where
    // this thread may run any distance ahead of the job's reader, the window takes its copy now and
    // every spectrum is kept.
    if (settings.publish)
    {
        const auto take = [offline = settings.offline] (PluginWindowPool& pool, int channel) {
            return offline ? pool.acquireWindow (channel, true) : pool.acquireDeferredWindow (channel);
        };
        auto* sourcePool = history.getWindowPool (MEASUREMENT_TYPE_SOURCE);
        auto* outputPool = history.getWindowPool (MEASUREMENT_TYPE_OUTPUT);
        for (int c = 0; c < settings.inputs; ++c)
        {
            if (c < sourcePool->getNumChannels())
                history.queueSpectrum (c, MEASUREMENT_TYPE_SOURCE, take (*sourcePool, c), settings.offline);
            if (c < outputPool->getNumChannels())
                history.queueSpectrum (c, MEASUREMENT_TYPE_OUTPUT, take (*outputPool, c), settings.offline);
        }
    }

    lookahead.outputRow = lookahead.outputRow >= lookahead.ringRows - 1 ? 0 : lookahead.outputRow + 1;
    ++lookahead.hopsWritten;
    if (settings.publish)
        history.advanceJobClocks();
}

template <typename Sample>
void Loudness::deliverBlock (LoudnessStreamState& state,
                             const BlockSettings& settings,
                             juce::AudioBuffer<Sample>& output,
                             int offset,
                             int length) noexcept
{
    using Buffers = LoudnessStreamBuffers<Sample>;
    auto& fifo = Buffers::output (state);
    const int n = std::min (settings.inputs, settings.outputs);
    // An output buffer shorter than the input block gets what fits.
    const int writable = std::clamp (output.getNumSamples() - offset, 0, length);
    const int available = fifo.getNumChannels() > 0 ? fifo.available (0) : 0;
    if (fifo.getNumChannels() > 0 && available >= (length > 0 ? length : fifo.getHop()))
    {
        auto& pointers = Buffers::pointers (state);
        for (int c = 0; c < n; ++c)
            pointers[(std::size_t) c] = fifo.readPointer (c, length);
        for (int c = 0; c < n && c < output.getNumChannels(); ++c)
        {
            if (pointers[(std::size_t) c] != nullptr)
                output.copyFrom (c, offset, pointers[(std::size_t) c], writable);
            else if (! output.hasBeenCleared())
                output.clear (c, offset, writable);
        }
        float current = negativeInfinity, hold = negativeInfinity;
        const auto& lanes = history.getHistoryMaximum();
        for (int c = 0; c < n; ++c)
        {
            if (pointers[(std::size_t) c] == nullptr)
                continue;
            fifo.consume (c, length);
            const auto& lane = lanes.getLane ((std::size_t) c);
            if (lane.getNumEntries() > 0)
            {
                current = std::max (current, lane.getNewest());
                hold = std::max (hold, lane.getCurrent());
            }
        }
        if (settings.publish)
        {
            setPublicationValue (PUBLICATION_OUTPUT_PEAK, current);
            setPublicationValue (PUBLICATION_OUTPUT_PEAK_HOLD, hold);
        }
        return;
    }
    if (! output.hasBeenCleared())
        for (int c = 0; c < output.getNumChannels(); ++c)
            output.clear (c, offset, writable);
    if (settings.publish)
    {
        setPublicationValue (PUBLICATION_OUTPUT_PEAK, negativeInfinity);
        setPublicationValue (PUBLICATION_OUTPUT_PEAK_HOLD, negativeInfinity);
    }
}

template void Loudness::outputHop<float> (LoudnessStreamState&, const BlockSettings&) noexcept;
template void Loudness::outputHop<double> (LoudnessStreamState&, const BlockSettings&) noexcept;
template void Loudness::deliverBlock<float> (
    LoudnessStreamState&, const BlockSettings&, juce::AudioBuffer<float>&, int, int) noexcept;
template void Loudness::deliverBlock<double> (
    LoudnessStreamState&, const BlockSettings&, juce::AudioBuffer<double>&, int, int) noexcept;

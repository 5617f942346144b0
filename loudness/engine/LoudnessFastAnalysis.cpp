// Fast analysis: a whole buffer in memory (an audio file) analysed on the worker pool.
//
//   fastAnalyze: ANALYZING -> tasks on the pool (the timeline measurement per loudness type, then one
//   task per 30-second segment of spectra) while the calling thread polls every 10 ms, adding finished
//   segments into the history in programme order -> the measured timeline published under the
//   optimisation and publication mutexes -> ANALYZED (or NONE when it did not complete).
//
// A segment re-primes its window history with a pre-roll before its first block, so segments are
// independent; each sums its own spectra, and the sums enter the history in segment order, so the
// result does not depend on how many workers ran or in which order they finished. The timeline is
// measured block by block, exactly as the block processing measures the same input, by one task per
// loudness type (with its linked twin), each with a meter of its own, into a private timeline that
// replaces the engine's at the end.

#include "framework/core/PluginLevelConversions.h"
#include "loudness/contour/LoudnessTaskPool.h"
#include "loudness/engine/Loudness.h"
#include "loudness/measurement/LoudnessSpectrumQueue.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace
{
/** Seconds of audio in one work item: even short files give several, long ones keep every worker busy. */
constexpr double segmentSeconds = 30.0;
/** "fftWindowSize" index k gives 128 x 2^k samples for k in 0..9; anything else 2048. */
constexpr int smallestFftSize = 128;
constexpr int largestFftSizeIndex = 9;
constexpr int fallbackFftSize = 2048;

std::int64_t roundUp (std::int64_t value, std::int64_t multiple) noexcept
{
    return multiple > 0 ? (value + multiple - 1) / multiple * multiple : value;
}
} // namespace

struct Loudness::FastAnalysis
{
    /** The summed spectra of one segment, per channel, and how many frames they hold. */
    struct Segment
    {
        std::vector<float> sums;
        float frames = 0.0f;
    };

    /** What one worker keeps between its segments. */
    struct Worker
    {
        PluginFFT fft;
        PluginWindowPool windows;
        bool prepared = false;
        bool usable = false;
    };

    explicit FastAnalysis (const juce::AudioBuffer<float>& bufferToAnalyse) : buffer (bufferToAnalyse) {}

    /** The buffer channel feeding an engine channel: its own, the mono channel for the second channel
        of a mono buffer, or none (silence). */
    const float* source (int channel) const noexcept
    {
        const int available = buffer.getNumChannels();
        if (channel < available)
            return buffer.getReadPointer (channel);
        if (available == 1 && channel == 1)
            return buffer.getReadPointer (0);
        return nullptr;
    }

    bool keepGoing (const Loudness& engine) const noexcept
    {
        return ! stop.load() && engine.getOptimizationState() == LOUDNESS_OPTIMIZATION_STATE_ANALYZING;
    }

    const juce::AudioBuffer<float>& buffer;
    int channels = 0;
    int hop = 1;
    std::int64_t length = 0;
    std::int64_t total = 0;
    int blocks = 0;
    int fftSize = fallbackFftSize;
    int windowType = 0;
    double kaiserBeta = 0.0;
    int bins = 0;
    std::int64_t preroll = 0;
    std::int64_t segmentLength = 1;
    int numSegments = 0;
    /** The types each timeline task measures: a type with its linked twin, or the selected type. */
    std::vector<std::vector<int>> timelineGroups;
    float inputGain = 1.0f;

    std::atomic<bool> stop { false };
    std::atomic<std::int64_t> processed { 0 };
    std::int64_t queued = 0;

    std::mutex segmentsMutex;
    std::vector<std::unique_ptr<Segment>> finished; ///< segmentsMutex
    int nextCommit = 0;                             ///< the caller's thread only
    std::vector<std::unique_ptr<Worker>> workers;

    LoudnessTimeline measured; ///< each task writes the entries of its own types only
    std::atomic<int> groupsMeasured { 0 };
};

int Loudness::getAlignedSampleCount (float seconds)
{
    const std::int64_t hop = getBlockSize();
    const double samples = std::trunc ((double) hop + (double) getSampleRate() * (double) seconds);
    if (! (samples > 0.0))
        return 0;
    return (int) std::min<std::int64_t> (roundUp ((std::int64_t) std::min (samples, 1.0e12), hop),
                                         std::numeric_limits<int>::max() / hop * hop);
}

bool Loudness::fastAnalyze (const juce::AudioBuffer<float>& buffer,
                            const Progress& progress,
                            const LoudnessFastAnalysisOptions& options)
{
    setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_ANALYZING);
    bool completed = false;
    try
    {
        completed = runFastAnalysis (buffer, progress, options);
    }
    catch (const std::exception&)
    {
        completed = false; // memory ran out while setting up: nothing was published
    }
    // A cancelled analysis is never shown as analysed. Another thread that moved the state on
    // meanwhile (a reset) keeps its state.
    (void) changeOptimizationState (LOUDNESS_OPTIMIZATION_STATE_ANALYZING,
                                    completed ? LOUDNESS_OPTIMIZATION_STATE_ANALYZED
                                              : LOUDNESS_OPTIMIZATION_STATE_NONE);
    return completed;
}

bool Loudness::runFastAnalysis (const juce::AudioBuffer<float>& buffer,
                                const Progress& progress,
                                const LoudnessFastAnalysisOptions& options)
{
    FastAnalysis analysis (buffer);
    analysis.channels = getNumInputChannels();
    analysis.hop = std::max (1, getBlockSize());
    const double rate = getSampleRate();
    if (analysis.channels <= 0 || preparedRate.load (std::memory_order_acquire) <= 0.0 || ! (rate > 0.0))
        return false;

    const auto hop = (std::int64_t) analysis.hop;
    analysis.length = buffer.getNumSamples();
    analysis.total = roundUp (analysis.length, hop);
    analysis.blocks = (int) (analysis.total / hop);
    const int sizeIndex = getInt (PARAM_INT_FFT_WINDOW_SIZE);
    analysis.fftSize =
        sizeIndex >= 0 && sizeIndex <= largestFftSizeIndex ? smallestFftSize << sizeIndex : fallbackFftSize;
    analysis.windowType = getInt (PARAM_INT_FFT_WINDOW_TYPE);
    analysis.kaiserBeta = getFloat (PARAM_FLOAT_KAISER_BETA);
    analysis.bins = analysis.fftSize / 2 + 1;
    analysis.preroll = getAlignedSampleCount ((float) analysis.fftSize / (float) rate);
    analysis.segmentLength = std::max (hop, roundUp ((std::int64_t) (rate * segmentSeconds), hop));
    analysis.numSegments =
        options.spectra ? (int) ((analysis.total + analysis.segmentLength - 1) / analysis.segmentLength) : 0;
    if (options.timeline)
    {
        // The types are measured independently of each other (a meter measures only what it is asked
        // for), so each type and its linked twin can have a task and a meter of its own.
        if (isAnalyzeAll())
            analysis.timelineGroups = { { LOUDNESS_TYPE_TRUE_PEAK, LOUDNESS_TYPE_TRUE_PEAK_LINKED },
                                        { LOUDNESS_TYPE_INTEGRATED, LOUDNESS_TYPE_INTEGRATED_LINKED },
                                        { LOUDNESS_TYPE_SHORT_TERM, LOUDNESS_TYPE_SHORT_TERM_LINKED },
                                        { LOUDNESS_TYPE_MOMENTARY, LOUDNESS_TYPE_MOMENTARY_LINKED },
                                        { LOUDNESS_TYPE_RMS, LOUDNESS_TYPE_RMS_LINKED },
                                        { LOUDNESS_TYPE_PEAK, LOUDNESS_TYPE_PEAK_LINKED } };
        else
            analysis.timelineGroups = { { std::clamp (getLoudnessType(), 0, numLoudnessTypes - 1) } };
        // Room for the blocks the audio road adds while the analysed programme plays (its latency).
        const auto reserved = std::min<std::int64_t> (
            (analysis.total + std::max (0, getProcessingLatency())) / hop + 1, LoudnessTimeline::maxEntries);
        auto& measured = analysis.measured;
        if (! measured.initialize (analysis.channels, 0))
            return false;
        measured.reserveBlocks ((int) reserved);
        if (analysis.blocks > 0 &&
            measured.atIndex ((std::int64_t) analysis.blocks * measured.getStride() - 1) == nullptr)
            return false;
    }
    const auto numGroups = (std::int64_t) analysis.timelineGroups.size();
    analysis.inputGain = levelToGain (false, getFloat (PARAM_FLOAT_INPUT_GAIN_V2));
    analysis.queued = (options.spectra ? analysis.total : 0) + numGroups * analysis.total;
    analysis.finished.resize ((std::size_t) analysis.numSegments);

    LoudnessTaskPool pool (options.maxWorkers);
    pool.setThreadStartFailsForTesting (options.threadStartFailsForTesting);
    for (int w = 0; w < pool.getNumWorkers(); ++w)
        analysis.workers.push_back (std::make_unique<FastAnalysis::Worker>());

    // The timeline tasks, the longest, start first; the segments follow in programme order.
    const int firstSegment = (int) numGroups;
    const auto task = [&] (int index, int worker) {
        return index < firstSegment ? measureTimeline (analysis, index)
                                    : analyzeSegment (analysis, index - firstSegment, worker);
    };
    const auto poll = [&] {
        commitSegments (analysis);
        if (! analysis.keepGoing (*this))
            return false;
        const float done =
            analysis.queued > 0
                ? (float) std::min (1.0, (double) analysis.processed / (double) analysis.queued)
                : 1.0f;
        if (progress && ! progress (done))
        {
            analysis.stop = true;
            return false;
        }
        return true;
    };
    const auto outcome = pool.runPolled (firstSegment + analysis.numSegments, task, poll);
    analysis.stop = outcome != LoudnessTaskPool::Outcome::completed;
    commitSegments (analysis);
    if (analysis.stop || ! analysis.keepGoing (*this) || analysis.nextCommit != analysis.numSegments)
        return false;
    return numGroups == 0 || (analysis.groupsMeasured == firstSegment && publishTimeline (analysis));
}

bool Loudness::analyzeSegment (FastAnalysis& analysis, int segment, int worker)
{
    const juce::ScopedNoDenormals noDenormals;
    auto& scratch = *analysis.workers[(std::size_t) worker];
    const int channels = analysis.channels;
    if (! scratch.prepared)
    {
        scratch.prepared = true;
        scratch.usable = scratch.fft.prepare (analysis.fftSize, analysis.windowType, analysis.kaiserBeta) &&
                         scratch.fft.getNumBins() == analysis.bins;
        scratch.windows.prepare (analysis.fftSize, analysis.hop, 1, channels);
        for (int c = 0; c < channels; ++c)
            scratch.usable = scratch.usable && scratch.windows.getBuffer (c).hasStorage();
    }
    if (! scratch.usable)
        return false;

    auto result = std::make_unique<FastAnalysis::Segment>();
    result->sums.assign ((std::size_t) channels * (std::size_t) analysis.bins, 0.0f);
    const std::int64_t hop = analysis.hop;
    const std::int64_t start = segment * analysis.segmentLength;
    const std::int64_t end = std::min (start + analysis.segmentLength, analysis.total);

    // The pre-roll fills each channel's window history, so the first block of the segment is analysed
    // as it would be in one pass over the whole buffer.
    scratch.windows.reset();
    for (std::int64_t position = std::max<std::int64_t> (start - analysis.preroll, 0); position < end;
         position += hop)
    {
        if (! analysis.keepGoing (*this))
            return true; // abandoned: the segment is never added
        // A block running past the end of the buffer is analysed as silence.
        const bool inside = position + hop <= analysis.length;
        for (int c = 0; c < channels; ++c)
        {
            const float* source = inside ? analysis.source (c) : nullptr;
            scratch.windows.write (c, source != nullptr ? source + position : nullptr, (int) hop);
        }
        if (position < start)
            continue;
        for (int c = 0; c < channels; ++c)
        {
            float* window = scratch.windows.acquireWindow (c, true);
            if (window == nullptr)
                continue;
            computeMagnitudeSpectrum (scratch.fft, window, window);
            scratch.fft.accumulateBins (result->sums.data() + (std::size_t) c * (std::size_t) analysis.bins,
                                        window);
            scratch.windows.releaseWindow (c, window);
        }
        result->frames += 1.0f;
        analysis.processed += hop;
    }

    const std::lock_guard lock (analysis.segmentsMutex);
    analysis.finished[(std::size_t) segment] = std::move (result);
    return true;
}

void Loudness::commitSegments (FastAnalysis& analysis)
{
    std::vector<std::unique_ptr<FastAnalysis::Segment>> ready;
    {
        const std::lock_guard lock (analysis.segmentsMutex);
        while (analysis.nextCommit < analysis.numSegments &&
               analysis.finished[(std::size_t) analysis.nextCommit] != nullptr)
            ready.push_back (std::move (analysis.finished[(std::size_t) analysis.nextCommit++]));
    }
    // After a reset the history no longer belongs to this analysis.
    if (ready.empty() || getOptimizationState() != LOUDNESS_OPTIMIZATION_STATE_ANALYZING)
        return;
    const std::lock_guard engineLock (engineMutex);
    const std::lock_guard publicationLock (publicationMutex);
    const int channels = std::min (analysis.channels, history.getNumChannels());
    for (const auto& segment : ready)
        for (int c = 0; c < channels; ++c)
            history.accumulateDirectSum (c,
                                         MEASUREMENT_TYPE_SOURCE,
                                         segment->sums.data() + (std::size_t) c * (std::size_t) analysis.bins,
                                         analysis.bins,
                                         segment->frames);
}

void Loudness::recordLevelChanges (LoudnessTimeline& measured,
                                   const std::vector<HopLevelChange>& changes,
                                   int blocks) noexcept
{
    const int channels = std::min ((int) changes.size(), measured.getNumChannels());
    if (channels <= 0)
        return;
    HopLevelChange mean;
    for (int c = 0; c < channels; ++c)
    {
        mean.wanted += changes[(std::size_t) c].wanted;
        mean.delivered += changes[(std::size_t) c].delivered;
    }
    mean.wanted /= (float) channels;
    mean.delivered /= (float) channels;
    for (const int type : loudnessTypeAutoOrder)
        for (int c = 0; c < (isUnlinkedLoudnessType (type) ? channels : 1); ++c)
        {
            const auto& change = isUnlinkedLoudnessType (type) ? changes[(std::size_t) c] : mean;
            for (int block = 0; block < blocks; ++block)
                if (auto* entry = measured.getMeasurement (block, type, c))
                    writeLevelChange (*entry, change);
        }
}

bool Loudness::measureTimeline (FastAnalysis& analysis, int group)
{
    const juce::ScopedNoDenormals noDenormals;
    const int channels = analysis.channels;
    const int hop = analysis.hop;
    const auto& types = analysis.timelineGroups[(std::size_t) group];

    // A meter made and configured as the stream's own is at the start of a run, measuring the group's
    // types alone.
    std::unique_ptr<LoudnessMeter> meter;
    {
        const std::lock_guard lock (reconfigurationMutex); // the channel set the meter follows
        meter = makeMeter (channels, hop);
    }
    if (isAdaptiveStartup())
        meter->setChannelFlags (true);
    meter->setLoudnessType (types.front(), 0);
    for (std::size_t t = 1; t < types.size(); ++t)
        meter->addLoudnessType (types[t]);
    configureMeter (*meter, 1.0f);

    std::vector<float> scratch ((std::size_t) channels * (std::size_t) hop, 0.0f);
    std::vector<const float*> pointers ((std::size_t) channels, nullptr);
    const float gain = analysis.inputGain;
    auto& measured = analysis.measured;
    for (int block = 0; block < analysis.blocks; ++block)
    {
        if (! analysis.keepGoing (*this))
            return true;
        const std::int64_t position = (std::int64_t) block * hop;
        const int available = (int) std::clamp<std::int64_t> (analysis.length - position, 0, hop);
        for (int c = 0; c < channels; ++c)
        {
            const float* source = analysis.source (c);
            float* own = scratch.data() + (std::size_t) c * (std::size_t) hop;
            if (source != nullptr && available == hop && gain == 1.0f)
            {
                pointers[(std::size_t) c] = source + position;
                continue;
            }
            // The input gain as the block processing queues it; silence past the end of the buffer.
            std::fill (own, own + hop, 0.0f);
            if (source != nullptr)
                for (int i = 0; i < available; ++i)
                    own[i] = gain == 1.0f ? source[position + i] : source[position + i] * gain;
            pointers[(std::size_t) c] = own;
        }
        meter->process (pointers.data(), channels, hop);
        for (const int type : types)
        {
            for (int c = 0; c < measured.getChannelCount (type); ++c)
            {
                float value = meter->getMeasurement (c, type, false);
                if (std::isnan (value))
                    value = negativeInfinity;
                if (auto* entry = measured.getMeasurement (block, type, c))
                    entry->values[MEASUREMENT_TYPE_SOURCE] = value;
            }
        }
        analysis.processed += hop;
    }
    ++analysis.groupsMeasured;
    return true;
}

bool Loudness::publishTimeline (FastAnalysis& analysis)
{
    auto& measured = analysis.measured;
    const int blocks = measured.getBlockCount();
    const bool everyType = isAnalyzeAll();
    const int selected = std::clamp (getLoudnessType(), 0, numLoudnessTypes - 1);

    // Target and Output as the block processing records them: each Source value plus the level
    // change the main stream's contour gives a hop now (its settings do not move during an analysis).
    std::vector<HopLevelChange> changes ((std::size_t) analysis.channels);
    {
        const std::lock_guard lock (engineMutex);
        const auto& state = mainStream.state;
        const bool passThrough = getInt (PARAM_INT_OUTPUT_TYPE) == 1 || isBypass();
        for (int c = 0; c < analysis.channels; ++c)
            if (c < std::min (state.inputChannels, state.outputChannels))
                changes[(std::size_t) c] = hopLevelChange (state.contourFilter.get(),
                                                           c,
                                                           passThrough,
                                                           getInt (PARAM_INT_OUTPUT_TYPE),
                                                           getFloat (PARAM_FLOAT_DRY_WET) * 0.01f,
                                                           isPlayCalibrationSignal());
    }
    recordLevelChanges (measured, changes, blocks);
    bool copies = ! everyType;
    {
        const std::lock_guard lock (optimisationMutex);
        copies = copies || timeline.getBlockCount() > blocks;
    }
    // Entries are copied into the live timeline: its room is made first, outside the locks.
    if (copies && ! reserveTimelineBlocks (blocks))
        return false;
    {
        const std::lock_guard optimisationLock (optimisationMutex);
        const std::lock_guard publicationLock (publicationMutex);
        // A stream rebuilt meanwhile has a timeline of another shape: the measurement does not fit it.
        if (getOptimizationState() != LOUDNESS_OPTIMIZATION_STATE_ANALYZING ||
            timeline.getStride() != measured.getStride() ||
            timeline.getNumChannels() != measured.getNumChannels())
            return false;
        if (everyType && timeline.getBlockCount() <= blocks)
        {
            timeline.swap (measured); // the replaced storage is freed with the analysis
            return true;
        }
        if (blocks > 0 && timeline.atIndex ((std::int64_t) blocks * timeline.getStride() - 1) == nullptr)
            return false;
        for (const int type : loudnessTypeAutoOrder)
        {
            if (! everyType && type != selected)
                continue;
            for (int c = 0; c < measured.getChannelCount (type); ++c)
                for (int block = 0; block < blocks; ++block)
                    *timeline.getMeasurement (block, type, c) = *measured.getMeasurement (block, type, c);
        }
    }
    return true;
}

// Stream preparation, reconfiguration and latency; the meter preparation and the stream reset.
//
// Every rebuild runs under the reconfiguration mutex and follows one pattern: raise the reconfiguring
// flag (blocks now pass through without a lock), wait once for a block that is inside the engine
// mutex, build the new state aside (contour kernels, delay lines, FIFOs, meter, ring, the records'
// timeline and history), then swap it in under the engine mutex and lower the flag. The replaced
// state is destroyed after the lock is released, so neither loading nor freeing happens while the
// audio thread could wait.

#include "framework/core/PluginThemeTarget.h"
#include "loudness/engine/Loudness.h"
#include "loudness/engine/LoudnessEngineInternals.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace
{
/** ceil (a / b) for a >= 0, b > 0, in 64 bits. */
std::int64_t ceilDiv (std::int64_t a, std::int64_t b) noexcept
{
    return (a + b - 1) / b;
}

bool isValidRate (double rate) noexcept
{
    return std::isfinite (rate) && rate > 0.0;
}
} // namespace

//==============================================================================
Loudness::StreamShape Loudness::shapeFor (int inputs, int outputs, double rate)
{
    StreamShape shape;
    shape.inputs = inputs;
    shape.outputs = outputs;
    shape.rate = rate;
    shape.hop = getBlockSize();
    const std::int64_t m = shape.hop;
    const std::int64_t budget =
        (std::int64_t) std::max (0, getLookaheadBudget()) + std::max (0, getAttackBudget());
    const std::int64_t latency = budget == 0 ? 0 : m * ceilDiv (budget + m, m);
    constexpr std::int64_t largest = std::numeric_limits<int>::max() / 4;
    shape.lookaheadLatency = (int) std::min (latency, largest);
    shape.hopAlignedDelay = budget > 0 ? shape.lookaheadLatency : shape.hop;
    shape.ringRows = (int) std::min<std::int64_t> (2 * (budget == 0 ? 0 : ceilDiv (budget, m)) + 1, largest);
    return shape;
}

int Loudness::getLookaheadBlockCount()
{
    const std::int64_t m = getBlockSize();
    const std::int64_t budget =
        (std::int64_t) std::max (0, getLookaheadBudget()) + std::max (0, getAttackBudget());
    return budget == 0
               ? 0
               : (int) std::min<std::int64_t> (ceilDiv (budget, m), std::numeric_limits<int>::max() / 4);
}

std::pair<int, float> Loudness::getLookaheadBlocks()
{
    const float x = (float) std::min (getLookaheadLatency(), getLookahead()) / (float) getBlockSize();
    return { (int) std::trunc (x), x };
}

std::pair<int, int> Loudness::getBudgetBlocks()
{
    const int m = getBlockSize();
    const std::int64_t budget =
        (std::int64_t) std::max (0, getLookaheadBudget()) + std::max (0, getAttackBudget());
    if (budget == 0)
        return { 0, 0 };
    return { (int) std::min<std::int64_t> (ceilDiv (budget, m), std::numeric_limits<int>::max()),
             (int) ((budget - 1) % m) };
}

int Loudness::getHopCount (float lengthSamples)
{
    const float hops = lengthSamples / (float) getBlockSize();
    if (! std::isfinite (hops))
        return 1;
    return std::max (1,
                     (int) std::clamp (std::trunc (hops), 1.0f, (float) std::numeric_limits<int>::max() / 2));
}

int Loudness::getLookaheadBlocksWithoutBudget()
{
    const double rate = getSampleRate();
    const int m = getBlockSize();
    if (getLookaheadBudget() >= 1 || getInt (PARAM_INT_LOOKAHEAD_MODE_V2) == LOUDNESS_LOOKAHEAD_OFF ||
        rate <= 0.0 || m <= 0)
        return 0;
    const double samples =
        std::ceil (rate / 1000.0 * std::max (0.0f, getFloat (PARAM_FLOAT_LOOKAHEAD_MS_V2)));
    if (! std::isfinite (samples))
        return 0;
    return std::max (0, (int) std::min (samples, (double) std::numeric_limits<int>::max()) / m);
}

int Loudness::samplesToBlocks (std::int64_t samples)
{
    if (samples == -1)
        return 0;
    return (int) std::lround ((double) samples / (double) getBlockSize());
}

//==============================================================================
bool Loudness::prepareMeter (LoudnessMeter& meter, int channels, int loudnessType, int hop)
{
    // The meter is fed whole hops and reads its windows after each: it keeps block sums that
    // divide the hop and the windows instead of every sample.
    LoudnessMeterSpec spec;
    spec.numChannels = channels;
    spec.loudnessType = loudnessType;
    spec.maximumBlockSize = hop;
    spec.feedBlockSize = hop;
    spec.gainCorrection = isEnableGainCorrection();
    spec.layout = channelSet;
    spec.sampleRate = (double) getSampleRate();
    spec.windowsMs = { getRmsWindowMs(), getMomentaryWindowMs(), getShortTermWindowMs() };
    const bool ok = meter.prepare (spec);
    // The peak lanes get their full capacity now: later window changes applied between blocks then
    // never allocate (the lanes only grow).
    meter.setRmsWindowMs (LoudnessMeter::maxWindowMs);
    configureMeter (meter, 1.0f);
    return ok;
}

void Loudness::configureMeter (LoudnessMeter& meter, float timeScale) noexcept
{
    meter.setMode (getInt (PARAM_INT_IIR_CONTOUR_TYPE_V2));
    meter.setRmsWindowMs (getRmsWindowMs() * timeScale);
    meter.setMomentaryWindowMs (getMomentaryWindowMs() * timeScale);
    meter.setShortTermWindowMs (getShortTermWindowMs() * timeScale);
    meter.setAdaptiveType (getInt (PARAM_INT_ADAPTIVE_TYPE));
    meter.setAdaptiveEdges (getBool (PARAM_BOOL_ADAPTIVE_EDGES));
    meter.setAdaptiveThreshold (getFloat (PARAM_FLOAT_ADAPTIVE_THRESHOLD));
}

void Loudness::warmUpMeter (LoudnessMeter& meter, int channels, int hop)
{
    // One silent hop touches the meter's states the way the first block would, here on the preparing
    // thread; the reset forgets it. The states' rings and windows (megabytes, allocated as untouched
    // zero pages) are mapped here too: otherwise the audio thread would take their page faults hop
    // by hop over the first seconds.
    const std::vector<float> silence ((std::size_t) hop, 0.0f);
    const std::vector<const float*> pointers ((std::size_t) channels, silence.data());
    meter.process (pointers.data(), channels, hop);
    meter.reset();
    meter.touchMemory();
}

void Loudness::warmUpStreamState (LoudnessStreamState& state) noexcept
{
    // The FIFOs' reserved storage is touched once, so the first blocks take no page faults.
    const auto touch = [] (auto& fifo) {
        for (int c = 0; c < fifo.getNumChannels(); ++c)
        {
            auto& samples = fifo.getChannel (c).samples;
            const auto size = samples.size();
            samples.resize (samples.capacity());
            samples.resize (size);
        }
    };
    touch (state.inputFifo);
    touch (state.detectorFifo);
    touch (state.outputFifo);
    touch (state.inputFifoDouble);
    touch (state.detectorFifoDouble);
    touch (state.outputFifoDouble);
    // A silent hop through the contour filter leaves it as it was (its history is silence anyway)
    // but has its buffers and kernels touched.
    if (auto* filter = state.contourFilter.get(); filter != nullptr && ! state.silence.empty())
        for (int c = 0; c < state.inputChannels; ++c)
            filter->processChannel (
                c, state.silence.data(), static_cast<float*> (nullptr), (int) state.silence.size(), 1.0);
}

bool Loudness::resetStream (LoudnessStreamState& state, std::unique_ptr<LoudnessMeter> meter)
{
    try
    {
        const int channels = state.inputChannels;
        const int type = getLoudnessType();
        state.settingsCounterApplied = 0;
        if (meter != nullptr)
            state.meter = std::move (meter);
        else
        {
            if (state.meter == nullptr)
                state.meter = std::make_unique<LoudnessMeter>();
            (void) prepareMeter (*state.meter, channels, type, std::max (state.hop, 1));
            warmUpMeter (*state.meter, channels, std::max (state.hop, 1));
        }
        if (isAdaptiveStartup())
            state.meter->setChannelFlags (true);
        state.resetFlag = streamFlagOnReset();
        resizeChannelCaches (channels);

        // The ring's rows follow the stream's own look-ahead latency, so a parameter change still
        // waiting for its rebuild cannot make them disagree. The detector runs n = L / hop - 1 hops
        // ahead of the hop being output: a forward window reads that hop and the n after it, a
        // backward one that hop and the n before it, so the ring holds 2 n + 1 rows (with n rows only,
        // the rows of the hops before would already hold the newest ones).
        auto& lookahead = state.lookahead;
        if (state.hop > 0)
            lookahead.ringRows =
                state.lookaheadLatency > 0 ? std::max (1, 2 * (state.lookaheadLatency / state.hop) - 1) : 1;
        else
            lookahead.ringRows = std::max (1, getLookaheadWindowBlocks());
        if (! lookahead.ring.initialize (channels, 0))
            return false;
        lookahead.ring.reserveBlocks (lookahead.ringRows);
        lookahead.rowBlocks.assign ((std::size_t) lookahead.ringRows, -1);
        lookahead.sortedWindow.clear();
        lookahead.sortedWindow.reserve ((std::size_t) lookahead.ringRows);
        lookahead.windows.assign ((std::size_t) channels + 1, {});
        for (auto& window : lookahead.windows)
            window.reserve (lookahead.ringRows);
        lookahead.writeLog = {};
        lookahead.timelinePosition = -1;
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

//==============================================================================
bool Loudness::prepareStream (LoudnessStreamState& state, int channels, double rate)
{
    // The calibration signals are engine-wide: rebuildMain builds them aside and installs them in
    // its swap.
    if (state.contourFilter == nullptr)
        state.contourFilter = std::make_unique<LoudnessContourFIR>();
    state.contourFilter->setOwner (this);
    // A filter that cannot be prepared is left released: it passes the audio through with latency 0.
    (void) state.contourFilter->prepare (channels, channelSet, true, (float) rate);
    if (channels > 0)
    {
        const int latency = state.contourFilter->getLatency();
        const juce::dsp::ProcessSpec spec { rate,
                                            (juce::uint32) std::max (1, getBlockSize()),
                                            (juce::uint32) channels };
        using FloatLine = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None>;
        using DoubleLine = juce::dsp::DelayLine<double, juce::dsp::DelayLineInterpolationTypes::None>;
        auto line = std::make_unique<FloatLine> (latency);
        line->prepare (spec);
        line->setDelay ((float) latency);
        line->reset();
        auto lineDouble = std::make_unique<DoubleLine> (latency);
        lineDouble->prepare (spec);
        lineDouble->setDelay ((double) latency);
        lineDouble->reset();
        state.dryDelay = std::move (line);
        state.dryDelayDouble = std::move (lineDouble);
    }
    return true;
}

bool Loudness::resizeStreamFifos (LoudnessStreamState& state, int hop)
{
    if (hop <= 0)
        hop = state.inputFifo.getHop();
    hop = std::max (hop, 1);
    state.hop = hop;
    const int e = std::max (1, getMaximumBlockSize() > 0 ? getMaximumBlockSize() : hop);
    const int l = state.lookaheadLatency;
    const int d = state.hopAlignedDelay;
    // The FIFO compacts once its read point passes half its storage: twice the most it ever holds
    // keeps every push within the reserve.
    const int inputReserve = 2 * (e + std::max (hop, l));
    const int detectorReserve = 2 * (hop + e);
    const int outputReserve = 2 * (hop + d + e);
    state.inputFifo.configure (state.inputChannels, hop, inputReserve);
    state.detectorFifo.configure (state.inputChannels, hop, detectorReserve);
    state.outputFifo.configure (state.outputChannels, hop, outputReserve);
    state.inputFifoDouble.configure (state.inputChannels, hop, inputReserve);
    state.detectorFifoDouble.configure (state.inputChannels, hop, detectorReserve);
    state.outputFifoDouble.configure (state.outputChannels, hop, outputReserve);
    state.lookahead.writeRow = 0;
    state.lookahead.outputRow = 0;
    state.lookahead.hopsWritten = 0;
    // The output starts with the hop-aligned delay in zeros without a host position.
    for (int c = 0; c < state.outputChannels; ++c)
    {
        (void) state.outputFifo.reserveWrite (c, d);
        (void) state.outputFifoDouble.reserveWrite (c, d);
    }
    return true;
}

Loudness::StreamShape Loudness::shapeOf (const LoudnessStreamState& state) noexcept
{
    StreamShape shape;
    shape.inputs = state.inputChannels;
    shape.outputs = state.outputChannels;
    shape.hop = state.hop;
    shape.lookaheadLatency = state.lookaheadLatency;
    shape.hopAlignedDelay = state.hopAlignedDelay;
    shape.ringRows = state.lookahead.ringRows;
    return shape;
}

void Loudness::applyShape (const StreamShape& shape, LoudnessStreamState& state) noexcept
{
    state.inputChannels = shape.inputs;
    state.outputChannels = shape.outputs;
    state.hop = shape.hop;
    state.lookaheadLatency = shape.lookaheadLatency;
    state.hopAlignedDelay = shape.hopAlignedDelay;
}

std::unique_ptr<LoudnessMeter> Loudness::makeMeter (int channels, int hop)
{
    auto meter = std::make_unique<LoudnessMeter>();
    (void) prepareMeter (*meter, channels, getLoudnessType(), std::max (hop, 1));
    warmUpMeter (*meter, channels, std::max (hop, 1));
    return meter;
}

bool Loudness::buildStreamState (LoudnessStreamState& state, const StreamShape& shape, bool withFilter)
{
    // The filter is prepared and warmed up as a stream of its own (see warmingUp), on every way out.
    struct WarmUpScope
    {
        const bool previous = warmingUp;
        WarmUpScope() noexcept { warmingUp = true; }
        ~WarmUpScope() { warmingUp = previous; }
        WarmUpScope (const WarmUpScope&) = delete;
        WarmUpScope& operator= (const WarmUpScope&) = delete;
    } scope;
    try
    {
        applyShape (shape, state);
        state.blockCounter = 0;
        state.secondBlockCounter = 0;
        if (withFilter && ! prepareStream (state, shape.inputs, shape.rate))
            return false;
        state.contourLatency = state.contourFilter != nullptr ? state.contourFilter->getLatency() : 0;
        if (! resizeStreamFifos (state, shape.hop) || ! resetStream (state))
            return false;
        const auto channels = (std::size_t) std::max (shape.inputs, shape.outputs);
        state.channelPointers.assign (channels, nullptr);
        state.channelPointersDouble.assign (channels, nullptr);
        state.silence.assign ((std::size_t) shape.hop, 0.0f);
        state.silenceDouble.assign ((std::size_t) shape.hop, 0.0);
        state.wantedLevelChange.assign (channels, 0.0f);
        state.outputLevelChange.assign (channels, 0.0f);
        warmUpStreamState (state);
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

void Loudness::carryCounters (const LoudnessStreamState& from, LoudnessStreamState& to) noexcept
{
    to.processedSampleCount = from.processedSampleCount;
    to.changeCounters = from.changeCounters;
    to.configurationCounter = from.configurationCounter + 1;
}

void Loudness::enterReconfiguration()
{
    jassert (LoudnessLockOrder::isHeld (LoudnessLockRank::LOUDNESS_LOCK_RECONFIGURATION));
    reconfiguring.store (true, std::memory_order_release);
    // A block that read the flag before it rose may still be inside (or waiting for) the engine
    // mutex: once this lock is had, every later block sees the flag and passes through.
    const std::lock_guard lock (engineMutex);
}

void Loudness::leaveReconfiguration() noexcept
{
    reconfiguring.store (false, std::memory_order_release);
}

void Loudness::updateReportedLatency() noexcept
{
    const auto& state = mainStream.state;
    const int processing = state.contourLatency + state.hopAlignedDelay;
    mainProcessingLatency.store (processing, std::memory_order_relaxed);
    mainLookaheadLatency.store (state.lookaheadLatency, std::memory_order_relaxed);
    mainInputs.store (state.inputChannels, std::memory_order_relaxed);
    mainOutputs.store (state.outputChannels, std::memory_order_relaxed);
    reportedLatency.store (isDelayCompensation() ? processing : 0, std::memory_order_release);
}

bool Loudness::rebuildMain (int inputs, int outputs, double rate, bool keepSameShapeTimeline)
{
    enterReconfiguration();
    waitForOptimization();
    const auto shape = shapeFor (inputs, outputs, rate);

    auto staged = std::make_unique<LoudnessStreamState>();
    bool ok = buildStreamState (*staged, shape, true);
    history.setWindowsWanted (isPublicationWanted());
    auto records = ok ? stageRecords (inputs) : nullptr;
    // The calibration signals (megabytes at the stream rate) exist only while they play.
    auto signals = isPlayCalibrationSignal()
                       ? LoudnessAdaptiveSPLFeature::createCalibrationSignals (inputs, rate)
                       : nullptr;
    ok = ok && records != nullptr;
    if (ok)
    {
        const std::lock_guard lock (engineMutex);
        signals = adaptiveSPL.installCalibrationSignals (std::move (signals));
        // A programme analysed into the timeline stays valid while the stream measures the same
        // channels in the same hops at the same rate.
        const auto& current = mainStream.state;
        records->keepTimeline = keepSameShapeTimeline && current.inputChannels == staged->inputChannels &&
                                current.hop == staged->hop && mainStreamRate == rate;
        mainStreamRate = rate;
        carryCounters (mainStream.state, *staged);
        std::swap (mainStream.state, *staged);
        mainConfiguration.store (mainStream.state.configurationCounter, std::memory_order_release);
        commitRecords (*records);
        updateReportedLatency();
        leaveReconfiguration();
        rebuildCount.fetch_add (1, std::memory_order_relaxed);
    }
    else
        leaveReconfiguration();

    callThemeTarget ([this] (PluginThemeTarget& target) { target.setColoursFromParameters (*this); });
    // `staged` now holds the replaced state, `records` the replaced storage and `signals` the replaced
    // calibration signals: all are freed here, outside every lock.
    return ok;
}

//==============================================================================
void Loudness::provideCalibrationSignals()
{
    const std::lock_guard reconfigurationLock (reconfigurationMutex);
    const double rate = preparedRate.load (std::memory_order_acquire);
    if (! (rate > 0.0))
        return;
    const bool playing = isPlayCalibrationSignal();
    if (playing == (adaptiveSPL.getCalibrationSignals() != nullptr))
        return;
    auto signals =
        playing ? LoudnessAdaptiveSPLFeature::createCalibrationSignals (mainStream.state.inputChannels, rate)
                : nullptr;
    {
        const std::lock_guard lock (engineMutex);
        signals = adaptiveSPL.installCalibrationSignals (std::move (signals));
    }
    // The replaced signals are freed here, outside the engine mutex.
}

bool Loudness::reconfigureStream (int inputs, int outputs, bool force, double sampleRate)
{
    if (! isValidRate (sampleRate) || ! isSupportedChannelCount (inputs) ||
        ! isSupportedChannelCount (outputs))
        return false;

    bool rebuilt = false;
    bool ok = true;
    {
        const std::lock_guard lock (reconfigurationMutex);
        const auto& state = mainStream.state;
        const float notedRate = getSampleRate();
        const float newRate = std::max ((float) sampleRate, 1.0f);
        bool needed =
            force || newRate != notedRate || inputs != state.inputChannels || outputs != state.outputChannels;
        if (! needed)
        {
            const auto shape = shapeFor (inputs, outputs, sampleRate);
            needed = shape.hop != state.hop || shape.lookaheadLatency != state.lookaheadLatency;
        }
        if (needed)
        {
            setSampleRate (newRate);
            ok = rebuildMain (inputs, outputs, newRate);
            if (ok)
            {
                rebuilt = true;
                preparedRate.store (newRate, std::memory_order_release);
            }
            else
                setSampleRate (notedRate);
        }
        (void) updateInteractionClock (LOUDNESS_INTERACTION_FLOAT, -1);
        updateReportedLatency();
    }
    if (rebuilt)
    {
        const int latency = getLatencySamples();
        listeners.call ([latency] (LoudnessListener& l) { l.latencyChanged (latency); });
    }
    if (ok)
        listeners.call ([&] (LoudnessListener& l) { l.streamPrepared (inputs, outputs, force, sampleRate); });
    return ok;
}

bool Loudness::setStreamLayout (int inputs, int outputs, bool force, double sampleRate)
{
    setBpm (getHostBpm());
    return reconfigureStream (inputs, outputs, force, sampleRate);
}

bool Loudness::prepareToPlay (int maxBlock, int inputs, int outputs, double sampleRate)
{
    if (maxBlock < 1 || ! isValidRate (sampleRate) || ! isSupportedChannelCount (inputs) ||
        ! isSupportedChannelCount (outputs))
        return false;
    const int previousBlock = maximumBlockSize.exchange (maxBlock);
    waitForOptimization();
    setBpm (getHostBpm());
    // Always rebuilt: the FIFOs' reserves follow the host's maximum block size.
    bool rebuilt = false;
    {
        const std::lock_guard lock (reconfigurationMutex);
        const float notedRate = getSampleRate();
        setSampleRate ((float) sampleRate);
        rebuilt = rebuildMain (inputs, outputs, sampleRate);
        if (rebuilt)
            preparedRate.store (sampleRate, std::memory_order_release);
        else
        {
            setSampleRate (notedRate);
            maximumBlockSize.store (previousBlock);
        }
        (void) updateInteractionClock (LOUDNESS_INTERACTION_FLOAT, -1);
        updateReportedLatency();
    }
    if (! rebuilt)
        return false;
    const int latency = getLatencySamples();
    listeners.call ([latency] (LoudnessListener& l) { l.latencyChanged (latency); });
    listeners.call ([&] (LoudnessListener& l) { l.streamPrepared (inputs, outputs, false, sampleRate); });
    return true;
}

void Loudness::reconfigureMainStream (bool force)
{
    if (preparedRate.load (std::memory_order_acquire) <= 0.0)
        return;
    setBpm (getHostBpm());
    (void) reconfigureStream (getNumInputChannels(), getNumOutputChannels(), force, getSampleRate());
}

bool Loudness::rebuildMainStream (bool keepSameShapeTimeline)
{
    const std::lock_guard lock (reconfigurationMutex);
    const int inputs = getNumInputChannels();
    const double rate = preparedRate.load (std::memory_order_acquire);
    if (inputs <= 0 || rate <= 0.0)
        return false;
    const bool ok = rebuildMain (inputs, getNumOutputChannels(), getSampleRate(), keepSameShapeTimeline);
    updateReportedLatency();
    return ok;
}

void Loudness::setChannelSet (const std::optional<juce::AudioChannelSet>& newSet)
{
    {
        const std::lock_guard lock (reconfigurationMutex);
        channelSet = newSet;
    }
    (void) rebuildMainStream (true);
    listeners.call ([&] (LoudnessListener& l) { l.channelSetChanged (newSet); });
}

std::optional<juce::AudioChannelSet> Loudness::getChannelSet()
{
    const std::lock_guard lock (reconfigurationMutex);
    return channelSet;
}

juce::String Loudness::getChannelName (int index)
{
    const auto set = getChannelSet();
    if (! set.has_value() || index < 0 || index >= set->size())
        return {};
    const auto type = set->getTypeOfChannel (index);
    if (type == juce::AudioChannelSet::unknown)
        return {};
    return juce::AudioChannelSet::getChannelTypeName (type);
}

//==============================================================================
bool Loudness::rebuildStreamContext (LoudnessStreamContext& context)
{
    if (&context == &mainStream)
        return rebuildMainStream();
    const std::lock_guard reconfigure (reconfigurationMutex);
    auto staged = std::make_unique<LoudnessStreamState>();
    StreamShape shape;
    std::uint64_t configuration = 0;
    std::array<std::uint64_t, 4> changes {};
    {
        const std::lock_guard lock (engineMutex);
        const auto& main = mainStream.state;
        shape = shapeOf (main);
        configuration = main.configurationCounter;
        changes = main.changeCounters;
    }
    shape.rate = getSampleRate();
    if (! buildStreamState (*staged, shape, true))
        return false;
    staged->configurationCounter = configuration;
    staged->changeCounters = changes;
    {
        const std::lock_guard engineLock (engineMutex);
        const std::lock_guard streamLock (context.mutex);
        staged->processedSampleCount = context.state.processedSampleCount;
        std::swap (context.state, *staged);
    }
    return true;
}

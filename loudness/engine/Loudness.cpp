#include "loudness/engine/Loudness.h"

#include "framework/core/PluginLevelConversions.h"
#include "framework/core/PluginThemeTarget.h"
#include "loudness/contour/LoudnessContourType.h"

#include <cmath>
#include <limits>
#include <mutex>

namespace
{

/** The publication values at construction. */
constexpr std::array<float, Loudness::numPublicationValues> initialPublication {
    0.0f, 0.2f, negativeInfinity, negativeInfinity, 0.0f, 0.0f, negativeInfinity, negativeInfinity
};

/** The suspend counter's guard of resetParameters: lowers it on every way out. */
struct ResumeOnExit
{
    Loudness& engine;
    ~ResumeOnExit() { engine.resumeProcessing(); }
};
} // namespace

thread_local bool Loudness::warmingUp = false;

Loudness::Loudness() : Loudness (PluginGlobals::getSettingsStore()) {}

Loudness::Loudness (PluginGlobals::SettingsStore& settingsStore)
    : LoudnessGlobals (this, this, settingsStore),
      LoudnessEngineRecords (static_cast<LoudnessParams&> (*this))
{
    for (std::size_t i = 0; i < publication.size(); ++i)
        publication[i].store (initialPublication[i], std::memory_order_relaxed);

    // No listener is registered yet: nobody hears the defaults being written.
    PluginParams::resetParams (true, true, true, nullptr);
    {
        const std::lock_guard lock (engineMutex);
        ++mainStream.state.configurationCounter;
        mainConfiguration.store (mainStream.state.configurationCounter, std::memory_order_release);
    }
    syncSettings (syncStartup);
    addListener (static_cast<PluginParamsListener*> (this));
}

Loudness::~Loudness()
{
    // The run reads this engine until it ends, whatever state another thread left behind.
    waitForOptimizerRun();
    waitForOptimization();
    setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_ANALYZED);
    removeListener (static_cast<PluginParamsListener*> (this));
    syncIfChanged();
}

//==============================================================================
void Loudness::resetParams (bool all, bool blockSize, bool silent)
{
    resetParameters (all, blockSize, silent, nullptr);
}

void Loudness::resetParameters (bool all, bool blockSize, bool silent, PluginParamResetFilter filter)
{
    suspendProcessing();
    const ResumeOnExit resume { *this };
    listeners.call ([&] (LoudnessListener& l) { l.beforeParametersReset (all, blockSize, silent); });
    resetOptimization();
    PluginParams::resetParams (all, blockSize, silent, filter);
    if (all)
    {
        (void) updateInteractionClock (LOUDNESS_INTERACTION_FLOAT, -1);
        if (filter == nullptr || ! filter (PARAM_RESET_KIND_BOOL, PARAM_BOOL_RANGE_AUTO))
            manualVisualRange = false;
    }
    listeners.call ([&] (LoudnessListener& l) { l.afterParametersReset (all, blockSize, silent); });
}

void Loudness::resetOptimization()
{
    clearAnalysisDistribution();
    const int state = getOptimizationState();
    if (state > LOUDNESS_OPTIMIZATION_STATE_OPTIMIZING)
        finishOptimization();
    else if (state == LOUDNESS_OPTIMIZATION_STATE_OPTIMIZING)
        waitForOptimization();
    else if (state == LOUDNESS_OPTIMIZATION_STATE_ANALYZING)
        setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_ANALYZED);
    if (getOptimizationState() <= LOUDNESS_OPTIMIZATION_STATE_ANALYZING)
        return;

    // The editor reads under the publication mutex: it never sees a half-cleared timeline. An empty
    // timeline with fresh room is made aside and swapped in, so the audio road goes on recording
    // without waiting for the old entries to be cleared; the old storage is freed outside the locks.
    int channels = 0;
    {
        const std::lock_guard optimisationLock (optimisationMutex);
        channels = timeline.getNumChannels();
    }
    LoudnessTimeline fresh;
    fresh.reset (channels);
    int old = LOUDNESS_OPTIMIZATION_STATE_NONE;
    {
        const std::lock_guard optimisationLock (optimisationMutex);
        const std::lock_guard publicationLock (publicationMutex);
        if (timeline.getNumChannels() == fresh.getNumChannels())
            timeline.swap (fresh);
        else
            timeline.reset (timeline.getNumChannels());
        old = getOptimizationState();
        LoudnessEngineRecords::setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_NONE);
    }
    if (old != LOUDNESS_OPTIMIZATION_STATE_NONE)
        listeners.call ([old] (LoudnessListener& l) {
            l.optimizationStateChanged (old, LOUDNESS_OPTIMIZATION_STATE_NONE);
        });
}

void Loudness::waitForOptimizerRun()
{
    std::shared_future<bool> future;
    {
        const std::lock_guard lock (optimisationMutex);
        future = optimizationFuture;
    }
    // The run takes the optimisation mutex to publish: wait without holding it.
    if (future.valid())
        future.wait();
}

void Loudness::waitForOptimization()
{
    if (getOptimizationState() != LOUDNESS_OPTIMIZATION_STATE_OPTIMIZING)
        return;
    waitForOptimizerRun();
    // A run that published, or one still marked running (no future: nothing left to wait for), ends
    // ANALYZED; a run that published nothing has put back the state it started from.
    if (! changeOptimizationState (LOUDNESS_OPTIMIZATION_STATE_OPTIMIZING,
                                   LOUDNESS_OPTIMIZATION_STATE_ANALYZED))
        (void) changeOptimizationState (LOUDNESS_OPTIMIZATION_STATE_OPTIMIZED,
                                        LOUDNESS_OPTIMIZATION_STATE_ANALYZED);
}

void Loudness::finishOptimization()
{
    waitForOptimization();
    setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_ANALYZED);
}

void Loudness::setOptimizationFuture (std::shared_future<bool> future)
{
    const std::lock_guard lock (optimisationMutex);
    optimizationFuture = std::move (future);
}

void Loudness::setPlaybackState (int newState)
{
    const int old = getPlaybackState();
    exchangePlaybackState (newState);
    if (getPlaybackState() == old)
        return;
    listeners.call ([&] (LoudnessListener& l) { l.playbackStateChanged (old, newState); });
}

void Loudness::setOptimizationState (int newState)
{
    const int old = getOptimizationState();
    LoudnessEngineRecords::setOptimizationState (newState);
    if (getOptimizationState() == old)
        return;
    listeners.call ([&] (LoudnessListener& l) { l.optimizationStateChanged (old, newState); });
}

bool Loudness::changeOptimizationState (int from, int to)
{
    if (from == to || ! compareAndSetOptimizationState (from, to))
        return false;
    listeners.call ([from, to] (LoudnessListener& l) { l.optimizationStateChanged (from, to); });
    return true;
}

bool Loudness::canUpdateDistributionCache() const
{
    return ! presetForcesRanges.load (std::memory_order_relaxed) &&
           ! getUserSettings().getValues().loadPresetRanges;
}

//==============================================================================
void Loudness::suspendProcessing()
{
    if (suspendCount.fetch_add (1, std::memory_order_acq_rel) == 0)
    {
        // Twice: a block that was waiting for the mutex when the counter rose has run too.
        for (int i = 0; i < 2; ++i)
        {
            const std::lock_guard lock (engineMutex);
        }
    }
}

void Loudness::resumeProcessing() noexcept
{
    int current = suspendCount.load (std::memory_order_acquire);
    while (current > 0 &&
           ! suspendCount.compare_exchange_weak (current, current - 1, std::memory_order_acq_rel))
    {}
}

void Loudness::notifyListeners (void (LoudnessListener::*notification)())
{
    listeners.call ([notification] (LoudnessListener& l) { (l.*notification)(); });
}

void Loudness::broadcastParametersChanged()
{
    notifyListeners (&LoudnessListener::parametersChanged);
}

void Loudness::broadcastSettingsChanged()
{
    notifyListeners (&LoudnessListener::settingsChanged);
}

//==============================================================================
float Loudness::getCalibrationLoudness() noexcept
{
    return adaptiveSPL.getCalibrationLoudness();
}

float Loudness::getSPLOffset (float calibrationLoudness) noexcept
{
    // A filter being prepared aside must not start from the level of whatever stream ran last: its
    // output would then depend on other streams and on the order they were processed in.
    if (warmingUp)
        return adaptiveSPL.getSPLOffset (calibrationLoudness, negativeInfinity);
    return adaptiveSPL.getSPLOffset (calibrationLoudness);
}

bool Loudness::renderCalibrationSignal (int channel, float* output, int frames) noexcept
{
    // A filter warmed up aside must not move the play positions the audio thread renders from.
    return ! warmingUp && adaptiveSPL.renderCalibrationSignal (channel, output, frames);
}

bool Loudness::renderCalibrationSignal (int channel, double* output, int frames) noexcept
{
    return ! warmingUp && adaptiveSPL.renderCalibrationSignal (channel, output, frames);
}

void Loudness::loadSettings (juce::PropertySet& settings)
{
    LoudnessGlobals::loadSettings (settings);
    adaptiveSPL.setCalibrationDocument (getDocument (calibrationDocument).value);
}

//==============================================================================
float Loudness::getPublicationValue (int index) const noexcept
{
    if (index < 0 || index >= numPublicationValues)
        return 0.0f;
    return publication[(std::size_t) index].load (std::memory_order_relaxed);
}

void Loudness::setPublicationValue (int index, float value) noexcept
{
    publication[(std::size_t) index].store (value, std::memory_order_relaxed);
    // A gain reduction the parameter does not show yet asks the message pump to carry it over (the
    // mark wakes a sleeping pump; while the pump ticks it costs an atomic OR).
    if (index == PUBLICATION_GAIN_REDUCTION && hasUnpublishedGainReduction())
        pendingWork.mark (PENDING_GAIN_REDUCTION);
}

bool Loudness::hasUnpublishedGainReduction() const noexcept
{
    // As the store would keep it: a value it refuses (not finite) or clamps never counts as waiting.
    const float published = getGainReductionDb();
    return std::isfinite (published) &&
           clampFloat (PARAM_FLOAT_GAIN_REDUCTION, published) != getFloat (PARAM_FLOAT_GAIN_REDUCTION);
}

float Loudness::getDisplayedGainReduction()
{
    return isVibeCheck() ? getFloat (PARAM_FLOAT_GAIN_REDUCTION)
                         : getPublicationValue (PUBLICATION_DISPLAY_GAIN);
}

void Loudness::publishGainReduction()
{
    setFloat (PARAM_FLOAT_GAIN_REDUCTION, false, nullptr, getGainReductionDb());
}

void Loudness::waitForPublication()
{
    const std::lock_guard lock (publicationMutex);
}

void Loudness::setThemeTarget (PluginThemeTarget* target) noexcept
{
    // A caller counts itself in before it reads the target, and this stores before it reads the count
    // (both sequentially consistent): a caller that may still hold the previous target is counted here.
    themeTarget.store (target);
    while (themeCallers.load() != 0)
        std::this_thread::yield();
}

void Loudness::waitForRunningBlock()
{
    const std::lock_guard lock (engineMutex);
}

void Loudness::bumpChangeCounter (int which, bool flag)
{
    const std::lock_guard lock (engineMutex);
    auto& counters = mainStream.state.changeCounters;
    if (which == 0)
        ++counters[0];
    else if (which == 3)
        ++counters[3];
    else
    {
        ++counters[1];
        if (flag)
            ++counters[2];
    }
}

//==============================================================================
int Loudness::getChannelCount (int loudnessType) const noexcept
{
    return isLinkedLoudnessType (loudnessType) ? 1 : getNumInputChannels();
}

int Loudness::getSrcChannelCount (int loudnessType) const noexcept
{
    return isLinkedLoudnessType (loudnessType) ? 1 : getNumOutputChannels();
}

int Loudness::getProcessingLatency() const noexcept
{
    return mainProcessingLatency.load (std::memory_order_relaxed);
}

int Loudness::getLookaheadLatency() const noexcept
{
    return mainLookaheadLatency.load (std::memory_order_relaxed);
}

bool Loudness::isChannelUsed (int channel) const noexcept
{
    const auto* meter = mainStream.state.meter.get();
    return meter != nullptr && meter->channelIsUsed (channel);
}

int Loudness::getSPLContourType() const noexcept
{
    return splContourToLoudnessContourType (getInt (PARAM_INT_SPL_CONTOUR_TYPE));
}

bool Loudness::needsStatistics() const noexcept
{
    return getBool (PARAM_BOOL_SHOW_STATS) || getInt (PARAM_INT_METER_TYPE_V2) == METER_TYPE_INTEGRATED;
}

bool Loudness::needsDeltaField() const noexcept
{
    return getBool (PARAM_BOOL_DELTA_FIELD) || getBool (PARAM_BOOL_VIBE_CHECK);
}

bool Loudness::needsBreathResidual() const noexcept
{
    return getBool (PARAM_BOOL_BREATH) || getBool (PARAM_BOOL_VIBE_CHECK);
}

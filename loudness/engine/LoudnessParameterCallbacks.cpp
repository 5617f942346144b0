// The engine's parameter callbacks: what a change of its own store sets off.
//
// A change marked silent does nothing. Otherwise theme colours go to the look-and-feel manager,
// equaliser touches to the interaction clock, meter settings raise the settings counter (the stream
// applies them at its next block), legacy parameters are carried over to their current twins (a
// normal setter call, so the twin's listeners hear it in turn), distribution edits go into the
// distribution caches, and timing, history, FFT and statistics parameters start the rebuilds they
// need. A rebuild runs on the thread of the change under the reconfiguration mutex (see
// LoudnessStreamPreparation.cpp), unless that thread is the audio thread running in real time (host
// automation): then it waits for runPendingWork on the message thread.

#include "framework/core/PluginThemeTarget.h"
#include "framework/core/dsp/PluginAlignedMemory.h"
#include "loudness/engine/Loudness.h"

#include <algorithm>
#include <mutex>

namespace
{
constexpr bool inRange (int index, int first, int last) noexcept
{
    return index >= first && index <= last;
}

// The percentages a legacy ratio is carried into have no host range of their own: 0 to 100 % of
// the look-ahead, unless the store holds an override for them.
constexpr float percentMin = 0.0f;
constexpr float percentMax = 100.0f;
// Legacy ratios are fractions (0.5 means 50 %); a stored value above 1 is already a percentage
// (their table default is 100).
constexpr float largestRatio = 1.0f;
constexpr float ratioToPercent = 100.0f;

/** "timingMode" onto "timingModeV3": 0 or 4 give 1, 1 or 5 give 2, 2 or 6 give 3, 3 or 7 give 4,
    anything else 1. */
int timingModeV3Of (int timingMode) noexcept
{
    return timingMode >= 0 && timingMode <= 7 ? timingMode % 4 + 1 : 1;
}
} // namespace

void Loudness::forwardPercent (int targetIndex, float ratio)
{
    const float percent = std::abs (ratio) <= largestRatio ? ratio * ratioToPercent : ratio;
    float lowest = percentMin, highest = percentMax, interval = 0.0f;
    (void) getFloatRange (targetIndex, lowest, highest, interval);
    setFloat (targetIndex, false, nullptr, std::clamp (percent, lowest, highest));
}

void Loudness::editDistribution (int index, float)
{
    applyDistributionParameter (index);
}

//==============================================================================
bool Loudness::isAudioThread() const noexcept
{
    return audioThread.load (std::memory_order_relaxed) == std::this_thread::get_id();
}

bool Loudness::deferred (PendingWork work) noexcept
{
    // Host automation reaches the store on the audio thread, just before the block: loading
    // kernels or building histories there would stall it. The work waits for the message thread.
    // Offline (and before the first block is placed on a timeline) the thread may take its time.
    const int playback = getPlaybackState();
    if (! isAudioThread() ||
        (playback != PLUGIN_PLAYBACK_NOT_RUNNING && playback != PLUGIN_PLAYBACK_REAL_TIME))
        return false;
    pendingWork.mark (work);
    return true;
}

void Loudness::requestReconfiguration (bool force)
{
    if (! deferred (force ? PENDING_RECONFIGURE_FORCED : PENDING_RECONFIGURE))
        reconfigureMainStream (force);
}

void Loudness::requestHistory (bool full)
{
    if (! deferred (full ? PENDING_HISTORY_FULL : PENDING_HISTORY))
        (void) configureHistory (full, full);
}

void Loudness::requestTypeStatistics()
{
    if (! deferred (PENDING_TYPE_STATISTICS))
        resetTypeStatistics();
}

void Loudness::runPendingWork()
{
    const auto work = pendingWork.take();
    if (work.test (PENDING_RECONFIGURE) || work.test (PENDING_RECONFIGURE_FORCED))
        reconfigureMainStream (work.test (PENDING_RECONFIGURE_FORCED));
    if (work.test (PENDING_HISTORY_FULL))
        (void) configureHistory (true, true);
    else if (work.test (PENDING_HISTORY))
        (void) configureHistory (false, false);
    if (work.test (PENDING_TYPE_STATISTICS))
        resetTypeStatistics();
    if (work.test (PENDING_TIMELINE))
        growRecordingTimeline();
    if (work.test (PENDING_CONTOUR_SPECTRA))
        provideContourSpectra();
    if (work.test (PENDING_CALIBRATION_SIGNALS))
        provideCalibrationSignals();
    if (work.test (PENDING_METER))
        rebuildMainMeter();
    if (work.test (PENDING_PUBLICATION))
        updatePublicationStorage();
    publishGainReduction();
}

void Loudness::updatePublicationStorage()
{
    const std::lock_guard lock (reconfigurationMutex);
    const bool wanted = isPublicationWanted();
    history.setWindowsWanted (wanted);
    bool rebuild = false;
    {
        const std::lock_guard engineLock (engineMutex);
        rebuild = history.windowsDiffer (wanted);
    }
    // Nothing accumulated while no one read, so the rebuild loses nothing a reader saw.
    if (rebuild)
        (void) rebuildHistory (true, true);
}

void Loudness::requestContourSpectra() noexcept
{
    pendingWork.mark (PENDING_CONTOUR_SPECTRA);
}

void Loudness::provideContourSpectra()
{
    LoudnessContourFIR* filter = nullptr;
    std::shared_ptr<const LoudnessContourKernelSet> kernels;
    int partitionSize = 0;
    int types[2] = { splContourToLoudnessContourType (getInt (PARAM_INT_SPL_CONTOUR_TYPE)), 0 };
    {
        const std::lock_guard lock (engineMutex);
        filter = mainStream.state.contourFilter.get();
        if (filter == nullptr)
            return;
        types[1] = filter->takeWantedSpectraType();
        for (auto& type : types)
            if (filter->hasSpectra (type))
                type = 0;
        kernels = filter->shareKernelSet();
        partitionSize = filter->getPartitionSize();
    }
    if (kernels == nullptr || (types[0] == 0 && types[1] == 0))
        return;
    // Built (or found) outside the engine mutex: the audio thread meanwhile transforms its kernels.
    std::shared_ptr<const LoudnessKernelSpectra> made[2];
    for (int i = 0; i < 2; ++i)
        if (types[i] != 0 && (i == 0 || types[1] != types[0]))
            made[i] = kernels->acquireSpectra (partitionSize, types[i]);
    const std::lock_guard lock (engineMutex);
    // A stream rebuilt meanwhile has another filter, which made its own spectra when it was prepared.
    if (mainStream.state.contourFilter.get() != filter || filter->getKernelSet() != kernels.get())
        return;
    for (auto& spectra : made)
        filter->adoptSpectra (std::move (spectra));
}

void Loudness::growRecordingTimeline()
{
    const auto wanted = timelineBlocksWanted.exchange (0, std::memory_order_relaxed);
    if (wanted > 0)
        growRecordingTimelineTo (wanted);
}

void Loudness::growRecordingTimelineTo (std::int64_t wanted)
{
    std::int64_t stride = 1, roomBlocks = 0;
    {
        const std::lock_guard lock (optimisationMutex);
        stride = std::max (1, timeline.getStride());
        roomBlocks = (std::int64_t) timeline.getRoomEntries() / stride;
    }
    // The room asked for may exist by now.
    if (wanted * 4 <= roomBlocks * 3)
        return;
    // Half as much again: the copies under the locks stay rare, and the room (filled, so resident)
    // past the recorded blocks stays within half of them. The audio road asks again at three quarters.
    const auto limit = maxRecordedTimelineEntries / stride;
    const auto blocks = std::min (std::max (roomBlocks + roomBlocks / 2, wanted + wanted / 2), limit);
    if (blocks > roomBlocks)
        (void) reserveTimelineBlocks ((int) blocks);
}

//==============================================================================
void Loudness::floatChanged (int index, bool silent, float, float newValue)
{
    if (silent)
        return;
    callThemeTarget ([&] (PluginThemeTarget& target) { target.floatParameterChanged (*this, index); });
    if (isInteractionFloat (index))
        (void) updateInteractionClock (LOUDNESS_INTERACTION_FLOAT, index);
    if (index == PARAM_FLOAT_ADAPTIVE_THRESHOLD ||
        inRange (index, PARAM_FLOAT_RMS_WINDOW_MS, PARAM_FLOAT_SHORT_TERM_WINDOW_MS) ||
        inRange (index, PARAM_FLOAT_DETECTOR_EQ_LOW_PASS_FREQ, PARAM_FLOAT_DETECTOR_EQ_MIX) ||
        index == PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB)
        settingsCounter.fetch_add (1, std::memory_order_acq_rel);

    if (inRange (index, PARAM_FLOAT_BLOCK_SIZE, PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_DEN) ||
        inRange (index, PARAM_FLOAT_ATTACK_BUDGET, PARAM_FLOAT_ATTACK_BUDGET_BEATS_DEN))
    {
        requestReconfiguration (false);
        return;
    }
    if (inRange (index, PARAM_FLOAT_HISTORY_LENGTH, PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN))
    {
        requestHistory (false);
        return;
    }
    if (inRange (index, PARAM_FLOAT_DISTRIBUTION_MIN, PARAM_FLOAT_DISTRIBUTION_RANGE))
    {
        editDistribution (index, newValue);
        return;
    }
    switch (index)
    {
        case PARAM_FLOAT_ATTACK_LOOKAHEAD_RATIO:
            forwardPercent (PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT, newValue);
            break;
        case PARAM_FLOAT_RELEASE_LOOKAHEAD_RATIO:
            forwardPercent (PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT, newValue);
            break;
        case PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_RATIO:
            forwardPercent (PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT, newValue);
            break;
        case PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_RATIO:
            forwardPercent (PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT, newValue);
            break;
        case PARAM_FLOAT_LOOKAHEAD_MS:
            setFloat (PARAM_FLOAT_LOOKAHEAD_MS_V2, false, nullptr, newValue);
            break;
        case PARAM_FLOAT_INPUT_GAIN:
            setFloat (PARAM_FLOAT_INPUT_GAIN_V2, false, nullptr, newValue);
            break;
        case PARAM_FLOAT_OUTPUT_GAIN:
            setFloat (PARAM_FLOAT_OUTPUT_GAIN_V2, false, nullptr, newValue);
            break;
        case PARAM_FLOAT_MARIVANE:
        case PARAM_FLOAT_MARIVANE_V2:
            setFloat (PARAM_FLOAT_MARIVANE_V3, false, nullptr, newValue);
            break;
        case PARAM_FLOAT_MAX_RANGE_POSITIVE:
            setFloat (PARAM_FLOAT_MARIVANE_MAX, false, nullptr, newValue);
            break;
        case PARAM_FLOAT_MAX_RANGE_NEGATIVE:
            setFloat (PARAM_FLOAT_MARIVANE_MIN, false, nullptr, newValue);
            break;
        case PARAM_FLOAT_TARGET_LOUDNESS:
            setFloat (PARAM_FLOAT_TARGET_LOUDNESS_V2, false, nullptr, newValue);
            break;
        case PARAM_FLOAT_KAISER_BETA:
            requestHistory (true);
            break;
        case PARAM_FLOAT_CALIBRATION_OFFSET:
            adaptiveSPL.applyCalibrationOffset();
            break;
        default:
            break;
    }
}

void Loudness::intChanged (int index, int, int newValue, bool silent)
{
    if (silent)
        return;
    if (isInteractionInt (index))
        (void) updateInteractionClock (LOUDNESS_INTERACTION_INT, index);
    if (index == PARAM_INT_METER_TYPE || index == PARAM_INT_METER_TYPE_V2 ||
        index == PARAM_INT_ADAPTIVE_TYPE ||
        inRange (index, PARAM_INT_LOUDNESS_CONTOUR_TYPE, PARAM_INT_SPL_CONTOUR_TYPE) ||
        inRange (index, PARAM_INT_DETECTOR_EQ_LOW_PASS_SLOPE, PARAM_INT_DETECTOR_EQ_HIGH_PASS_SLOPE) ||
        index == PARAM_INT_GUARD_MODE || index == PARAM_INT_COMPENSATION_MODE ||
        index == PARAM_INT_OPTIMIZER_COMPENSATION_MODE)
        settingsCounter.fetch_add (1, std::memory_order_acq_rel);

    switch (index)
    {
        case PARAM_INT_BLOCK_SIZE_UNITS:
        case PARAM_INT_LOOKAHEAD_BUDGET_UNITS:
        case PARAM_INT_ATTACK_BUDGET_UNITS:
            requestReconfiguration (false);
            break;
        case PARAM_INT_HISTORY_LENGTH_UNITS:
            setInt (PARAM_INT_HISTORY_LENGTH_UNITS_V2,
                    newValue == 1 ? 1 : (newValue == 2 ? 3 : 0),
                    false,
                    nullptr);
            break;
        case PARAM_INT_HISTORY_LENGTH_UNITS_V2:
            requestHistory (false);
            break;
        case PARAM_INT_LOOKAHEAD_MODE:
            setInt (PARAM_INT_LOOKAHEAD_MODE_V2, newValue, false, nullptr);
            break;
        case PARAM_INT_LOUDNESS_TYPE:
            setInt (PARAM_INT_LOUDNESS_TYPE_V2, newValue, false, nullptr);
            break;
        case PARAM_INT_LOUDNESS_TYPE_V2:
            requestTypeStatistics();
            break;
        case PARAM_INT_METER_TYPE:
            setInt (PARAM_INT_METER_TYPE_V2, newValue, false, nullptr);
            break;
        case PARAM_INT_LOW_LEVEL_TYPE:
        case PARAM_INT_LOW_LEVEL_TYPE_V2:
            setInt (PARAM_INT_LOW_LEVEL_TYPE_V3, newValue == 1 ? 2 : (newValue == 2 ? 3 : 0), false, nullptr);
            break;
        case PARAM_INT_FFT_WINDOW_SIZE:
        case PARAM_INT_FFT_WINDOW_TYPE:
            requestHistory (true);
            break;
        case PARAM_INT_IIR_CONTOUR_TYPE:
            setInt (PARAM_INT_IIR_CONTOUR_TYPE_V2, newValue > 0 ? newValue + 1 : newValue, false, nullptr);
            break;
        case PARAM_INT_PHASE_MODE:
            requestReconfiguration (true);
            break;
        case PARAM_INT_SPL_CONTOUR_TYPE:
            if (! deferred (PENDING_CONTOUR_SPECTRA))
                provideContourSpectra();
            break;
        case PARAM_INT_CALIBRATION_SIGNAL_TYPE:
            setInt (PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2, newValue, false, nullptr);
            break;
        case PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2:
            adaptiveSPL.applyCalibrationOffset();
            break;
        case PARAM_INT_MARIVANE_MODE:
            setInt (PARAM_INT_MARIVANE_MODE_V2, newValue, false, nullptr);
            break;
        case PARAM_INT_SIDECHAIN_MODE:
            setInt (PARAM_INT_SIDECHAIN_MODE_V2, newValue, false, nullptr);
            break;
        case PARAM_INT_TIMING_MODE:
            setInt (PARAM_INT_TIMING_MODE_V3, timingModeV3Of (newValue), false, nullptr);
            setBool (PARAM_BOOL_TIMING_LOW_LATENCY, newValue >= 4 && newValue <= 7, false, nullptr);
            break;
        case PARAM_INT_TIMING_MODE_V2:
            setInt (
                PARAM_INT_TIMING_MODE_V3, newValue >= 1 && newValue <= 3 ? newValue + 1 : 1, false, nullptr);
            break;
        case PARAM_INT_TIMING_MODE_V3:
            requestReconfiguration (false);
            requestTypeStatistics();
            break;
        case PARAM_INT_FFT_SCALE_TYPE:
            setInt (PARAM_INT_FFT_SCALE_TYPE_V2, newValue, false, nullptr);
            break;
        default:
            break;
    }
}

void Loudness::boolChanged (int index, bool, bool newValue, bool silent)
{
    if (silent)
        return;
    callThemeTarget ([&] (PluginThemeTarget& target) { target.boolParameterChanged (index, newValue); });
    if (isInteractionBool (index))
    {
        (void) updateInteractionClock (LOUDNESS_INTERACTION_BOOL, index);
        if (index > PARAM_BOOL_DETECTOR_EQ_HIGH_PASS_ENABLED)
            return;
        settingsCounter.fetch_add (1, std::memory_order_acq_rel);
    }
    if (index == PARAM_BOOL_ADAPTIVE_EDGES || index == PARAM_BOOL_COMPENSATION_LEARN)
        settingsCounter.fetch_add (1, std::memory_order_acq_rel);

    switch (index)
    {
        case PARAM_BOOL_DELAY_COMPENSATION:
        case PARAM_BOOL_ENABLE_GAIN_CORRECTION:
            requestReconfiguration (true);
            break;
        case PARAM_BOOL_TIMING_LOW_LATENCY:
            requestReconfiguration (false);
            break;
        case PARAM_BOOL_CHANNEL_LINK:
            requestTypeStatistics();
            break;
        case PARAM_BOOL_HISTOGRAM_HOLD:
            requestHistory (true);
            break;
        case PARAM_BOOL_PREFER_DARK:
            broadcastSettingsChanged();
            break;
        case PARAM_BOOL_SNAPSHOT_ENABLE_SRC:
        case PARAM_BOOL_SNAPSHOT_ENABLE_TRG:
        case PARAM_BOOL_SNAPSHOT_ENABLE_OUT:
        {
            // On: every channel of the type takes the next spectrum the store receives for it (the
            // editor's model feeds the spectra it copies). Off: the type's snapshot goes.
            const int type = index == PARAM_BOOL_SNAPSHOT_ENABLE_SRC   ? MEASUREMENT_TYPE_SOURCE
                             : index == PARAM_BOOL_SNAPSHOT_ENABLE_TRG ? MEASUREMENT_TYPE_TARGET
                                                                       : MEASUREMENT_TYPE_OUTPUT;
            const std::lock_guard lock (snapshotMutex);
            if (newValue)
                snapshots.requestCapture (type, -1);
            else
                snapshots.clearHeld (type);
            break;
        }
        case PARAM_BOOL_PLAY_CALIBRATION_SIGNAL:
            if (! deferred (PENDING_CALIBRATION_SIGNALS))
                provideCalibrationSignals();
            break;
        case PARAM_BOOL_APPLY_GAIN:
            setInt (PARAM_INT_MARIVANE_MODE_V2, newValue ? 0 : 2, false, nullptr);
            break;
        default:
            break;
    }
}

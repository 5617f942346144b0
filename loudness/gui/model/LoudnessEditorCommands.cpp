/*
 * Passes the editor's commands and reads to the engine, and adds its own locking only where it
 * works on the history directly. Those accesses go through underEngineMutex, which runs a callable
 * under the engine mutex and records how long it was held. The spectrum peak reset is built from
 * many such short holds, so the audio thread can take the mutex between them. The remaining
 * methods forward to engine calls or combine their results.
 */
#include "loudness/gui/model/LoudnessEditorCommands.h"

#include "framework/core/params/PluginParamTexts.h"
#include "framework/core/settings/PluginGlobals.h"
#include "loudness/engine/Loudness.h"

#include <algorithm>
#include <chrono>
#include <mutex>

template <typename Fn>
void LoudnessEditorCommands::underEngineMutex (Fn&& fn)
{
    using Clock = std::chrono::steady_clock;
    const std::lock_guard lock (engine.engineMutex);
    // The clock starts once the lock is held, so time spent waiting for the mutex does not count
    // as a hold.
    const auto start = Clock::now();
    fn();
    const auto held = std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now() - start).count();
    holds.fetch_add (1, std::memory_order_relaxed);
    auto longest = longestHoldNs.load (std::memory_order_relaxed);
    // A failed exchange reloads longest with the stored value, so the loop ends when this hold is
    // stored or another thread has stored one at least as long.
    while (held > longest && ! longestHoldNs.compare_exchange_weak (longest, held, std::memory_order_relaxed))
    {}
}

void LoudnessEditorCommands::resetStatistics() noexcept
{
    longestHoldNs.store (0, std::memory_order_relaxed);
    holds.store (0, std::memory_order_relaxed);
}

//==============================================================================
void LoudnessEditorCommands::resetMeters()
{
    // This call does not go through underEngineMutex, so the hold statistics cover only the peak
    // runs that follow it.
    engine.resetMeters();
    resetSpectrumPeaks();
}

void LoudnessEditorCommands::resetSpectrumPeaks()
{
    // The lanes: every measurement's, then the auxiliary Output lanes.
    struct LaneKey
    {
        int type;
        bool aux;
    };
    constexpr LaneKey laneKeys[] = { { MEASUREMENT_TYPE_SOURCE, false },
                                     { MEASUREMENT_TYPE_NORMAL, false },
                                     { MEASUREMENT_TYPE_TARGET, false },
                                     { MEASUREMENT_TYPE_OUTPUT, false },
                                     { MEASUREMENT_TYPE_OUTPUT, true } };
    auto& history = engine.history;
    int channels = 0;
    underEngineMutex ([&] { channels = history.getNumChannels(); });
    for (const auto& key : laneKeys)
        for (int channel = 0; channel < channels; ++channel)
        {
            // The lane's length is read again under each hold: a reconfiguration between two runs
            // leaves the later runs to the lane as it is then (resetPeakRange keeps inside it).
            int length = 0;
            underEngineMutex ([&] {
                // Reading the length and resetting the first run share one hold, so a lane of up
                // to peakRunValues values costs a single lock.
                length = history.getPeakLength (channel, key.type, key.aux);
                history.resetPeakRange (channel, key.type, key.aux, 0, std::min (length, peakRunValues));
            });
            // A lane of 20,000 values is reset from 0 in the hold above, then from 8192 and 16384
            // here. The last run asks for 8192 values though 3616 remain, and relies on
            // resetPeakRange to stop at the lane's end.
            for (int first = peakRunValues; first < length; first += peakRunValues)
                underEngineMutex (
                    [&] { history.resetPeakRange (channel, key.type, key.aux, first, peakRunValues); });
        }
}

void LoudnessEditorCommands::resetPeakMeterHold()
{
    underEngineMutex ([this] { engine.history.getHistoryMaximum().clear(); });
}

void LoudnessEditorCommands::resetOptimization()
{
    engine.resetOptimization();
}

//==============================================================================
void LoudnessEditorCommands::copySnapshot (int fromType, int toType)
{
    engine.copySnapshot (fromType, toType);
}

void LoudnessEditorCommands::importSnapshot (int measurementType, juce::Component* parent)
{
    engine.importSnapshot (measurementType, parent);
}

void LoudnessEditorCommands::exportSnapshot (int measurementType, juce::Component* parent)
{
    engine.exportSnapshot (measurementType, parent);
}

//==============================================================================
int LoudnessEditorCommands::getOptimizationState() const noexcept
{
    return engine.getOptimizationState();
}

int LoudnessEditorCommands::getLookaheadBudget() const
{
    return engine.getLookaheadBudget();
}

int LoudnessEditorCommands::getNumChannels() const noexcept
{
    return std::min (engine.getNumInputChannels(), engine.getNumOutputChannels());
}

juce::StringArray LoudnessEditorCommands::getChannelNames() const
{
    juce::StringArray names;
    const int n = getNumChannels();
    const auto layout = engine.getChannelSet();
    for (int i = 0; i < n; ++i)
    {
        // The number stands when there is no layout or the layout has fewer channels than the
        // stream, so the list has one entry per channel either way.
        juce::String text (i + 1);
        if (layout.has_value() && i < layout->size())
            text = juce::AudioChannelSet::getChannelTypeName (layout->getTypeOfChannel (i));
        names.add (text);
    }
    return names;
}

bool LoudnessEditorCommands::isManualVisualRange() const noexcept
{
    return engine.manualVisualRange;
}

void LoudnessEditorCommands::pushSettings()
{
    engine.syncSettings (PluginGlobals::syncPushChanges);
}

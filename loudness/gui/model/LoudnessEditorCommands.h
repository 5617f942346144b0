#pragma once

/** The editor's one door to the engine for what its controls do and read on the message thread.

    Writes: the meter reset (the integrated reset), the spectrum peak reset, the peak meter's hold reset,
    the snapshot copies, imports and exports, the optimisation reset, the settings file push. Reads: the
    optimisation state, the look-ahead budget, the main stream's channel count and channel names, the
    manual visual range. Pages, the surface and the widgets call these; they include no engine header and
    take no engine lock (the layering check keeps it so).

    Every engine lock is taken here and held briefly. The spectrum peak reset runs in runs of at most
    peakRunValues values of one lane, each under a hold of the engine mutex of its own (the shape is read
    under a first hold): the audio thread, which takes the same mutex for each block, never waits for
    more than one run, however many channels and lanes the history has. A peak reset by runs comes to
    what one reset of every lane does: each run marks its lane's peak as no longer held, so a hold made
    between runs is made again after the last one. How long the holds last is counted as the renderer's
    model counts its own (getLongestHoldNs); a benchmark prints it (bench_render).

    Threads: [message] throughout (the peak resets also from a worker); the statistics [any]. The engine
    outlives the commands (the editor's content root owns them). */

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

class Loudness;

namespace juce
{
class Component;
}

class LoudnessEditorCommands
{
public:
    /** Values of one lane reset under one hold of the engine mutex (32 KB of floats). */
    static constexpr int peakRunValues = 8192;

    explicit LoudnessEditorCommands (Loudness& engine) noexcept : engine (engine) {}

    LoudnessEditorCommands (const LoudnessEditorCommands&) = delete;
    LoudnessEditorCommands& operator= (const LoudnessEditorCommands&) = delete;

    //==============================================================================
    // Resets. [message]

    /** The meters start again (the engine's meter reset), then the spectrum peaks: the integrated reset
        button. */
    void resetMeters();
    /** Every held spectrum peak (every lane of every measurement, the auxiliary Output lanes too) to
        negative infinity, in runs (see the class comment). */
    void resetSpectrumPeaks();
    /** The peak meter's hold: the history's running maximum starts again. */
    void resetPeakMeterHold();
    /** The optimisation (analysis) result is dropped and the analysis starts again. */
    void resetOptimization();

    //==============================================================================
    // Snapshots of the measurement types (0 source, 2 target, 3 output). [message]

    void copySnapshot (int fromType, int toType);
    /** Asks for a file asynchronously (the engine's chooser, parented to `parent` when given). */
    void importSnapshot (int measurementType, juce::Component* parent);
    void exportSnapshot (int measurementType, juce::Component* parent);

    //==============================================================================
    // Reads. [message]

    /** The optimisation state (0 idle ... 3 and above: an analysis result is kept or being made). */
    [[nodiscard]] int getOptimizationState() const noexcept;
    /** The look-ahead budget in samples (0: no look-ahead). */
    [[nodiscard]] int getLookaheadBudget() const;
    /** The smaller of the main stream's input and output channel counts. */
    [[nodiscard]] int getNumChannels() const noexcept;
    /** One name per channel of the main stream (getNumChannels of them): the channel type's name in the
        engine's channel layout when it has that channel ("Left", "Right" ...), else its number from 1. */
    [[nodiscard]] juce::StringArray getChannelNames() const;
    /** The visual range is set by hand (the globals' "manualVisualRange"). */
    [[nodiscard]] bool isManualVisualRange() const noexcept;
    /** Writes this process's settings to the settings file (keeping its values). */
    void pushSettings();

    //==============================================================================
    // What the holds cost. [any]

    /** The longest hold of the engine mutex the commands took since the last reset, in nanoseconds. */
    [[nodiscard]] std::int64_t getLongestHoldNs() const noexcept
    {
        return longestHoldNs.load (std::memory_order_relaxed);
    }
    /** Holds taken since the last reset. */
    [[nodiscard]] std::uint64_t getNumHolds() const noexcept
    {
        return holds.load (std::memory_order_relaxed);
    }
    void resetStatistics() noexcept;

private:
    template <typename Fn>
    void underEngineMutex (Fn&& fn);

    Loudness& engine;
    std::atomic<std::int64_t> longestHoldNs { 0 };
    std::atomic<std::uint64_t> holds { 0 };
};

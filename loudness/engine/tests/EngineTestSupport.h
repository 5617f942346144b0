#pragma once

// Helpers of the engine tests: a listener that records what it hears, parameter shortcuts, signals,
// and a driver that runs a signal through an engine in blocks of any size and collects the output.

#include "loudness/contour/LoudnessContourKernels.h"
#include "loudness/engine/Loudness.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

/** Keeps the contour kernels of the common rates loaded for the whole test run: every engine of the
    run shares them instead of loading its own (loading takes tens of milliseconds). */
inline void keepContourKernels()
{
    static const auto kept = [] {
        std::vector<std::shared_ptr<const LoudnessContourKernelSet>> sets;
        for (const double rate : { 44100.0, 48000.0 })
            for (const int phase :
                 { LoudnessContourKernelSet::phaseMinimum, LoudnessContourKernelSet::phaseLinear })
                sets.push_back (LoudnessContourKernelSet::acquire (rate, phase));
        return sets;
    }();
    (void) kept;
}

/** Records every notification, with its arguments, in order. */
struct RecordingListener : LoudnessListener
{
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<int> latencies;
    std::vector<std::pair<int, int>> playbackChanges, optimizationChanges;
    std::vector<std::optional<juce::AudioChannelSet>> channelSets;

    void add (const std::string& event)
    {
        const std::lock_guard lock (mutex);
        events.push_back (event);
    }
    int count (const std::string& event)
    {
        const std::lock_guard lock (mutex);
        return (int) std::count (events.begin(), events.end(), event);
    }
    void clear()
    {
        const std::lock_guard lock (mutex);
        events.clear();
        latencies.clear();
        playbackChanges.clear();
        optimizationChanges.clear();
        channelSets.clear();
    }

    void beforeParametersReset (bool, bool, bool) override { add ("beforeParametersReset"); }
    void afterParametersReset (bool, bool, bool) override { add ("afterParametersReset"); }
    void channelSetChanged (std::optional<juce::AudioChannelSet> set) override
    {
        add ("channelSetChanged");
        const std::lock_guard lock (mutex);
        channelSets.push_back (set);
    }
    void latencyChanged (int samples) override
    {
        add ("latencyChanged");
        const std::lock_guard lock (mutex);
        latencies.push_back (samples);
    }
    void parametersChanged() override { add ("parametersChanged"); }
    void settingsChanged() override { add ("settingsChanged"); }
    void streamPrepared (int, int, bool, double) override { add ("streamPrepared"); }
    void optimizationStateChanged (int oldState, int newState) override
    {
        add ("optimizationStateChanged");
        const std::lock_guard lock (mutex);
        optimizationChanges.emplace_back (oldState, newState);
    }
    void playbackStateChanged (int oldState, int newState) override
    {
        add ("playbackStateChanged");
        const std::lock_guard lock (mutex);
        playbackChanges.emplace_back (oldState, newState);
    }
};

/** Registers a listener with an engine for the listener's life. */
struct ScopedEngineListener
{
    Loudness& engine;
    LoudnessListener& listener;
    ScopedEngineListener (Loudness& e, LoudnessListener& l) : engine (e), listener (l)
    {
        engine.getListeners().add (&listener);
    }
    ~ScopedEngineListener() { engine.getListeners().remove (&listener); }
};

inline void setFloatParam (Loudness& engine, int index, float value)
{
    engine.setFloat (index, false, nullptr, value);
}
inline void setIntParam (Loudness& engine, int index, int value)
{
    engine.setInt (index, value, false, nullptr);
}
inline void setBoolParam (Loudness& engine, int index, bool value)
{
    engine.setBool (index, value, false, nullptr);
}

/** The hop in samples (unit "Samples"). */
inline void setHopSamples (Loudness& engine, int samples)
{
    setIntParam (engine, PARAM_INT_BLOCK_SIZE_UNITS, LOUDNESS_TIME_UNIT_SAMPLES);
    setFloatParam (engine, PARAM_FLOAT_BLOCK_SIZE, (float) samples);
}

/** The source and target ranges of the LUFS types. */
inline void
setLufsRanges (Loudness& engine, float sourceMin, float sourceMax, float targetMin, float targetMax)
{
    setFloatParam (engine, PARAM_FLOAT_SOURCE_MIN_LUFS, sourceMin);
    setFloatParam (engine, PARAM_FLOAT_SOURCE_MAX_LUFS, sourceMax);
    setFloatParam (engine, PARAM_FLOAT_TARGET_MIN_LUFS, targetMin);
    setFloatParam (engine, PARAM_FLOAT_TARGET_MAX_LUFS, targetMax);
}

/** The look-ahead budget in samples (unit "Samples"). */
inline void setLookaheadBudgetSamples (Loudness& engine, int samples)
{
    setIntParam (engine, PARAM_INT_LOOKAHEAD_BUDGET_UNITS, LOUDNESS_TIME_UNIT_SAMPLES);
    setFloatParam (engine, PARAM_FLOAT_LOOKAHEAD_BUDGET, (float) samples);
}

/** Contour settings move at once (no attack or release ramps, no dither). */
inline void setImmediateRamps (Loudness& engine)
{
    setIntParam (engine, PARAM_INT_ATTACK_UNITS, LOUDNESS_TIME_UNIT_SAMPLES);
    setIntParam (engine, PARAM_INT_RELEASE_UNITS, LOUDNESS_TIME_UNIT_SAMPLES);
    setFloatParam (engine, PARAM_FLOAT_ATTACK, 0.0f);
    setFloatParam (engine, PARAM_FLOAT_RELEASE, 0.0f);
    setIntParam (engine, PARAM_INT_BALLISTICS_TYPE, 1);
}

/** A sine of `amplitude` (peak) on every channel. */
inline juce::AudioBuffer<float>
makeSine (int channels, int length, double frequency, double rate, double amplitude)
{
    juce::AudioBuffer<float> buffer (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (
                c, i, (float) (amplitude * std::sin (2.0 * std::numbers::pi * frequency * i / rate + c)));
    return buffer;
}

/** Deterministic white noise in -amplitude .. amplitude, different per channel. */
inline juce::AudioBuffer<float>
makeNoise (int channels, int length, float amplitude = 0.5f, std::uint32_t seed = 12345)
{
    juce::AudioBuffer<float> buffer (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            buffer.setSample (c, i, amplitude * (float) ((seed >> 8) * (2.0 / 16777216.0) - 1.0));
        }
    return buffer;
}

/** Runs `input` through the engine's main stream in blocks whose lengths `nextBlock` gives (called
    with the block index), in place, host positions counting from `firstPosition` (-1: none). Returns
    the output, `outputs` channels of the input's length. */
template <typename Sample = float>
juce::AudioBuffer<Sample> runBlocks (Loudness& engine,
                                     const juce::AudioBuffer<float>& input,
                                     int outputs,
                                     const std::function<int (int)>& nextBlock,
                                     std::int64_t firstPosition = -1)
{
    const int channels = std::max (input.getNumChannels(), outputs);
    const int length = input.getNumSamples();
    juce::AudioBuffer<Sample> result (outputs, length);
    result.clear();
    juce::AudioBuffer<Sample> block (channels, std::max (1, engine.getMaximumBlockSize()));
    int done = 0;
    for (int index = 0; done < length; ++index)
    {
        const int n = std::min (std::max (0, nextBlock (index)), length - done);
        block.setSize (channels, n, false, false, true);
        block.clear();
        for (int c = 0; c < input.getNumChannels(); ++c)
            for (int i = 0; i < n; ++i)
                block.setSample (c, i, (Sample) input.getSample (c, done + i));
        const auto position = firstPosition < 0 ? -1 : firstPosition + done;
        engine.process (input.getNumChannels(), outputs, block, position, false);
        for (int c = 0; c < outputs; ++c)
            for (int i = 0; i < n; ++i)
                result.setSample (c, done + i, block.getSample (c, i));
        done += n;
    }
    return result;
}

/** Largest |a - b| over the channels and samples both have, from `start`. */
template <typename A, typename B>
double maxDifference (const juce::AudioBuffer<A>& a, const juce::AudioBuffer<B>& b, int start = 0)
{
    double worst = 0.0;
    const int channels = std::min (a.getNumChannels(), b.getNumChannels());
    const int length = std::min (a.getNumSamples(), b.getNumSamples());
    for (int c = 0; c < channels; ++c)
        for (int i = start; i < length; ++i)
            worst = std::max (worst, std::abs ((double) a.getSample (c, i) - (double) b.getSample (c, i)));
    return worst;
}

#pragma once

/** The engine's notification interface.

    The engine owns one LoudnessListenerList of these; the processor, the engine-event relay and tests
    register with it. Message-thread code (the editor, its pages and the visualisation) implements the
    same interface but registers on the relay (LoudnessEngineEventRelay), which delivers on the message
    thread. Every notification arrives on the thread of the change
    (audio thread for the playback state, optimiser threads for the optimisation state, the parameter,
    file, progress or message thread otherwise), under the list's read lock: a listener only records
    the event or posts it to the message thread, and never registers or unregisters a listener of the
    same list from inside a notification. Every notification is empty by default.
*/

#include "loudness/engine/LoudnessListenerList.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

class LoudnessListener
{
public:
    virtual ~LoudnessListener() = default;

    /** Processing is suspended and the parameter store is about to be reset with these flags (the
        arguments of PluginParams::resetParams). No block is processed until afterParametersReset. */
    virtual void beforeParametersReset (bool all, bool blockSize, bool silent)
    {
        juce::ignoreUnused (all, blockSize, silent);
    }

    /** The store was reset with the same flags; processing resumes after this notification. */
    virtual void afterParametersReset (bool all, bool blockSize, bool silent)
    {
        juce::ignoreUnused (all, blockSize, silent);
    }

    /** The analysis channel set was stored and the main stream rebuilt; every listener gets its own
        copy, which may be empty (no channel set). */
    virtual void channelSetChanged (std::optional<juce::AudioChannelSet> channelSet)
    {
        juce::ignoreUnused (channelSet);
    }

    /** The latency to report to the host changed (samples); sent before streamPrepared. */
    virtual void latencyChanged (int latencySamples) { juce::ignoreUnused (latencySamples); }

    /** Parameter values were applied (host values, editor changes, a restored state, a preparation). */
    virtual void parametersChanged() {}

    /** Something editors must take in beyond single parameter values changed. */
    virtual void settingsChanged() {}

    /** A stream reconfiguration request ended (whether or not anything was rebuilt), with its
        arguments. */
    virtual void streamPrepared (int numInputChannels, int numOutputChannels, bool forced, double sampleRate)
    {
        juce::ignoreUnused (numInputChannels, numOutputChannels, forced, sampleRate);
    }

    /** The optimisation state changed (LoudnessOptimizationState values); only on a real change. */
    virtual void optimizationStateChanged (int oldState, int newState)
    {
        juce::ignoreUnused (oldState, newState);
    }

    /** The playback state changed (1 no running host position, 2 real time, 3 offline); only on a real
        change, from the audio thread during block processing. */
    virtual void playbackStateChanged (int oldState, int newState)
    {
        juce::ignoreUnused (oldState, newState);
    }
};

/** The engine's list of LoudnessListener. */
using LoudnessListeners = LoudnessListenerList<LoudnessListener>;

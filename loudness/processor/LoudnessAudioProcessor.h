#pragma once

/** The product's audio processor.

    Built on the framework's processor base: buses "Input" and "Output" and, inside a plug-in host, a
    "Sidechain" input; the state tree is typed with the processor identifier, which is the root tag of
    the saved host state. Until the loudness engine joins, audio passes through unchanged.

    Threads: construction, state and program calls on the message thread; processBlock on the audio
    thread (allocates nothing, takes no lock).
*/

#include "framework/plugin/PluginAudioProcessor.h"

class LoudnessAudioProcessor : public PluginAudioProcessor
{
public:
    /** Processor identifier of the product; the root tag of its host state. */
    static constexpr const char* processorIdentifier = "ZEMMarivane";

    /** Builds the processor with the plug-in's bus layout (a sidechain only inside a host) and registers
        the host parameters (127 in a host, 124 in the standalone). [message] */
    explicit LoudnessAudioProcessor (const juce::String& processorId = processorIdentifier);
    ~LoudnessAudioProcessor() override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    /** Main input and output must match and be enabled; the sidechain may take any layout. [message] */
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** True for the output-only floats "gainReduction" and "gainChangeWrite": the engine writes them,
        so they never enter the undo history and a saved state never sets them. Kind numbering
        kindInt 0, kindFloat 1, kindBool 2. [any] */
    bool isOutputOnlyParameter (int kind, int index) const override;

    /** Passes the main input to the main output. [audio] */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

private:
    template <typename Sample>
    void passThrough (juce::AudioBuffer<Sample>& buffer) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessAudioProcessor)
};

#include "loudness/processor/LoudnessAudioProcessor.h"

LoudnessAudioProcessor::LoudnessAudioProcessor (const juce::String& processorId)
    : PluginAudioProcessor (
          createBusesProperties (false, ! PluginParams::isRunningStandalone()),
          juce::Identifier (processorId.isNotEmpty() ? processorId : juce::String (processorIdentifier)))
{
    attachParameterStore (getParams());
}

LoudnessAudioProcessor::~LoudnessAudioProcessor()
{
    detachParameterStore();
}

void LoudnessAudioProcessor::prepareToPlay (double sampleRate, int)
{
    getParams().setSampleRate (static_cast<float> (sampleRate));
}

void LoudnessAudioProcessor::releaseResources() {}

bool LoudnessAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& output = layouts.getMainOutputChannelSet();
    return ! output.isDisabled() && layouts.getMainInputChannelSet() == output;
}

bool LoudnessAudioProcessor::isOutputOnlyParameter (int kind, int index) const
{
    return kind == kindFloat &&
           (index == PARAM_FLOAT_GAIN_REDUCTION || index == PARAM_FLOAT_GAIN_CHANGE_WRITE);
}

template <typename Sample>
void LoudnessAudioProcessor::passThrough (juce::AudioBuffer<Sample>& buffer) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    // The main input already sits in the output channels; outputs without an input are cleared.
    const int numMainInputs = getMainBusNumInputChannels();
    const int numOutputs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
    for (int channel = numMainInputs; channel < numOutputs; ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

void LoudnessAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    passThrough (buffer);
}

void LoudnessAudioProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    passThrough (buffer);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LoudnessAudioProcessor();
}

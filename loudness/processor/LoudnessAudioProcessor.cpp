#include "loudness/processor/LoudnessAudioProcessor.h"

LoudnessAudioProcessor::LoudnessAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false))
{
}

void LoudnessAudioProcessor::prepareToPlay (double, int) {}

bool LoudnessAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == layouts.getMainOutputChannelSet()
           && ! layouts.getMainOutputChannelSet().isDisabled();
}

void LoudnessAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LoudnessAudioProcessor();
}

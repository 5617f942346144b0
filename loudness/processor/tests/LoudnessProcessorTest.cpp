// The product's processor as a plug-in: buses with sidechain, 127 host parameters, its state root
// tag, broken states, and pass-through processing for any block size without allocating.

#include "loudness/processor/LoudnessAudioProcessor.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
template <typename Sample>
void fillNoise (juce::AudioBuffer<Sample>& buffer, juce::Random& random)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, static_cast<Sample> (random.nextFloat() * 2.0f - 1.0f));
}

juce::MemoryBlock binaryXml (const juce::XmlElement& xml)
{
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (xml, data);
    return data;
}

/** Processes blocks of the given sizes and checks that the main input comes out unchanged. */
template <typename Sample>
void expectPassThrough (LoudnessAudioProcessor& processor, const std::vector<int>& sizes, int maxBlock)
{
    const int numChannels =
        std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    const int numOutputs = processor.getMainBusNumOutputChannels();
    juce::Random random (11);
    juce::AudioBuffer<Sample> buffer (numChannels, maxBlock);
    juce::AudioBuffer<Sample> input (numChannels, maxBlock);
    juce::MidiBuffer midi;

    for (const int size : sizes)
    {
        SCOPED_TRACE (size);
        buffer.setSize (numChannels, size, false, false, true);
        fillNoise (buffer, random);
        input.makeCopyOf (buffer, true);

        {
            allocation_counter::ScopedCount allocations;
            processor.processBlock (buffer, midi);
            EXPECT_EQ (allocations.allocations(), 0u) << "the block path must not allocate";
        }

        for (int c = 0; c < numOutputs; ++c)
            for (int i = 0; i < size; ++i)
                ASSERT_EQ (buffer.getSample (c, i), input.getSample (c, i))
                    << "channel " << c << " sample " << i;
    }
}
} // namespace

TEST (LoudnessProcessor, PluginBusesAndHostParameters)
{
    ASSERT_FALSE (PluginParams::isRunningStandalone());
    LoudnessAudioProcessor processor;

    ASSERT_EQ (processor.getBusCount (true), 2);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_TRUE (processor.getBus (true, 1)->isEnabledByDefault());
    EXPECT_EQ (processor.getBus (true, 1)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");

    EXPECT_EQ (processor.getParameters().size(), 127);
    EXPECT_EQ (processor.getStateTree().getType().toString(), "ZEMMarivane");
    EXPECT_EQ (processor.getName(), "ZEMMarivane");
    EXPECT_EQ (processor.getBypassParameter(), processor.getBoolParameter (PARAM_BOOL_BYPASS));

    struct LayoutCase
    {
        juce::AudioChannelSet input;
        juce::AudioChannelSet output;
        bool supported;
        const char* label;
    };
    const LayoutCase layouts[] = {
        { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), true, "stereo" },
        { juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), true, "mono" },
        { juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1(), true, "5.1" },
        { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), false, "stereo to mono" },
        { juce::AudioChannelSet::disabled(), juce::AudioChannelSet::disabled(), false, "disabled" },
    };
    for (const auto& c : layouts)
    {
        SCOPED_TRACE (c.label);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.supported);
    }
}

TEST (LoudnessProcessor, PassesAudioThroughForAnyBlockSize)
{
    MARIVANE_SKIP_WITHOUT_ALLOCATION_COUNTER();
    const std::vector<int> sizes { 0, 1, 2, 3, 31, 64, 127, 512, 1000, 4096, 17, 4095, 1 };
    constexpr int maxBlock = 4096;

    {
        // The counter itself sees allocations on this thread.
        allocation_counter::ScopedCount allocations;
        juce::String text ("a text long enough to need the heap for sure");
        text << juce::String (allocations.allocations());
        EXPECT_GT (allocations.allocations(), 0u);
    }

    LoudnessAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, maxBlock);
    processor.prepareToPlay (48000.0, maxBlock);
    expectPassThrough<float> (processor, sizes, maxBlock);

    processor.setProcessingPrecision (juce::AudioProcessor::doublePrecision);
    expectPassThrough<double> (processor, sizes, maxBlock);
    processor.releaseResources();
}

TEST (LoudnessProcessor, StateRoundTripAndForeignStates)
{
    LoudnessAudioProcessor source;
    source.getParams().setFloat (PARAM_FLOAT_TARGET_SPL, false, nullptr, 77.77f);
    juce::MemoryBlock state;
    source.getStateInformation (state);

    LoudnessAudioProcessor restored;
    restored.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_EQ (restored.getParams().getFloat (PARAM_FLOAT_TARGET_SPL), 77.77f);

    // A processor with another identifier writes another root tag, which this product ignores.
    LoudnessAudioProcessor other ("OtherProduct");
    other.getParams().setFloat (PARAM_FLOAT_TARGET_SPL, false, nullptr, 50.0f);
    juce::MemoryBlock otherState;
    other.getStateInformation (otherState);
    restored.setStateInformation (otherState.getData(), static_cast<int> (otherState.getSize()));
    EXPECT_EQ (restored.getParams().getFloat (PARAM_FLOAT_TARGET_SPL), 77.77f);

    juce::XmlElement hostile ("ZEMMarivane");
    hostile.setAttribute ("targetSPL", "nan");
    hostile.setAttribute ("referenceSPL", "1e9");
    hostile.setAttribute ("unknownThing", "1");
    const auto hostileState = binaryXml (hostile);
    juce::MemoryBlock truncated (state.getData(), state.getSize() / 3);
    juce::MemoryBlock garbage (3000);
    juce::Random (5).fillBitsRandomly (garbage.getData(), garbage.getSize());

    for (const juce::MemoryBlock* data :
         std::initializer_list<const juce::MemoryBlock*> { &hostileState, &truncated, &garbage })
        restored.setStateInformation (data->getData(), static_cast<int> (data->getSize()));

    EXPECT_EQ (restored.getParams().getFloat (PARAM_FLOAT_TARGET_SPL), 77.77f);
    EXPECT_EQ (restored.getParams().getFloat (PARAM_FLOAT_REFERENCE_SPL), 120.0f)
        << "clamped to the host range";
}

TEST (LoudnessProcessor, OutputOnlyParametersStayOutOfStatesAndUndo)
{
    LoudnessAudioProcessor processor;
    auto& store = processor.getParams();
    const float meter = store.getFloat (PARAM_FLOAT_GAIN_REDUCTION);
    const float gainChange = store.getFloat (PARAM_FLOAT_GAIN_CHANGE_WRITE);

    struct Case
    {
        int kind, index;
        bool outputOnly;
    };
    for (const auto& c :
         { Case { PluginAudioParameterState::kindFloat, PARAM_FLOAT_GAIN_REDUCTION, true },
           Case { PluginAudioParameterState::kindFloat, PARAM_FLOAT_GAIN_CHANGE_WRITE, true },
           Case { PluginAudioParameterState::kindFloat, PARAM_FLOAT_DRY_WET, false },
           Case { PluginAudioParameterState::kindInt, PARAM_FLOAT_GAIN_REDUCTION, false },
           Case { PluginAudioParameterState::kindBool, PARAM_FLOAT_GAIN_CHANGE_WRITE, false } })
        EXPECT_EQ (processor.isOutputOnlyParameter (c.kind, c.index), c.outputOnly)
            << c.kind << "/" << c.index;

    // A project state cannot set the engine's outputs; the other values in it still load.
    juce::XmlElement xml ("ZEMMarivane");
    xml.setAttribute ("gainReduction", -12.0);
    xml.setAttribute ("gainChangeWrite", 7.5);
    xml.setAttribute ("dryWet", 40.0);
    const auto state = binaryXml (xml);
    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_EQ (store.getFloat (PARAM_FLOAT_GAIN_REDUCTION), meter);
    EXPECT_EQ (store.getFloat (PARAM_FLOAT_GAIN_CHANGE_WRITE), gainChange);
    EXPECT_EQ (store.getFloat (PARAM_FLOAT_DRY_WET), 40.0f);

    // The engine's writes reach the host but never become undo steps.
    store.setFloat (PARAM_FLOAT_GAIN_CHANGE_WRITE, false, nullptr, -4.0f);
    EXPECT_EQ (processor.getFloatParameter (PARAM_FLOAT_GAIN_CHANGE_WRITE)->get(), -4.0f);
    EXPECT_EQ (processor.getUndoManager().getNumActionsInCurrentTransaction(), 0);
    EXPECT_FALSE (processor.getUndoManager().canUndo());
}

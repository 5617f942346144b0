#pragma once

// The headless VST3 host of the module tests: the fixture that loads the built bundle through JUCE's
// VST3 hosting, as a DAW would, and helpers over host parameters, host states and the product state
// inside them.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>

namespace vst3_host
{
constexpr double defaultRate = 48000.0;
constexpr int maxBlockSize = 4096;

inline juce::File bundlePath()
{
    // The module binary sits in <bundle>/Contents/<arch>-linux/.
    return juce::File (MARIVANE_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

class Vst3Host : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        format = std::make_unique<juce::VST3PluginFormat>();
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, bundlePath().getFullPathName());
        ASSERT_EQ (found.size(), 1) << "no plug-in found in " << bundlePath().getFullPathName();
        description = *found[0];
    }

    static void TearDownTestSuite() { format = nullptr; }

    static std::unique_ptr<juce::AudioPluginInstance> createInstance (double rate = defaultRate,
                                                                      int block = 512)
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription (description, rate, block, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    static inline std::unique_ptr<juce::VST3PluginFormat> format;
    static inline juce::PluginDescription description;
};

/** The host-visible identifier of a parameter: JUCE's VST3 wrapper hashes the string identifier
    (top bit cleared for hosts that reject negative identifiers). */
inline juce::String hostParameterId (const char* identifier)
{
    const auto hash = static_cast<juce::uint32> (juce::String (identifier).hashCode()) & 0x7fffffffu;
    return juce::String (hash);
}

/** Noise in [-1, 1] from a fixed seed. */
inline void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
}

inline juce::MemoryBlock hostStateWithComponentData (const juce::MemoryBlock& componentData)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (componentData.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (state, result);
    return result;
}

inline juce::MemoryBlock componentDataOf (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock data;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(),
                                                           static_cast<int> (hostState.getSize())))
        if (auto* component = xml->getChildByName ("IComponent"))
            data.fromBase64Encoding (component->getAllSubText());
    return data;
}

/** The product's own state at the start of a component stream: JUCE's binary XML form (magic, text
    length, text, terminating zero), after which the VST3 wrapper appends its private data. */
inline std::unique_ptr<juce::XmlElement> productStateOf (const juce::MemoryBlock& component)
{
    constexpr juce::uint32 binaryXmlMagic = 0x21324356;
    const auto* bytes = static_cast<const char*> (component.getData());
    if (component.getSize() <= 9 || juce::ByteOrder::littleEndianInt (bytes) != binaryXmlMagic)
        return {};
    const auto length = static_cast<size_t> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (8 + length + 1 > component.getSize() || bytes[8 + length] != 0)
        return {};
    return juce::parseXML (juce::String::fromUTF8 (bytes + 8, static_cast<int> (length)));
}

inline juce::MemoryBlock hostStateOfProductState (const juce::XmlElement& product)
{
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (product, data);
    return hostStateWithComponentData (data);
}

inline juce::MemoryBlock stateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    return state;
}

inline juce::AudioProcessorParameter* parameterById (juce::AudioPluginInstance& instance,
                                                     const char* identifier)
{
    for (auto* parameter : instance.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (hosted->getParameterID() == hostParameterId (identifier))
                return parameter;
    ADD_FAILURE() << "no host parameter " << identifier;
    return nullptr;
}

/** A parameter's value in its own units: a float as the plug-in prints it, an int or a switch as its
    step (every int parameter of the product starts at 0; their texts are choice names). */
inline double valueOf (juce::AudioPluginInstance& instance, const char* identifier)
{
    auto* parameter = parameterById (instance, identifier);
    if (parameter == nullptr)
        return -1.0e9;
    if (parameter->isDiscrete() && parameter->getNumSteps() > 1)
        return std::round (parameter->getValue() * (float) (parameter->getNumSteps() - 1));
    return parameter->getText (parameter->getValue(), 64).getDoubleValue();
}

inline void expectAllParametersInRange (juce::AudioPluginInstance& instance)
{
    for (auto* parameter : instance.getParameters())
    {
        const float value = parameter->getValue();
        EXPECT_TRUE (std::isfinite (value) && value >= 0.0f && value <= 1.0f)
            << parameter->getName (64) << " = " << value;
    }
}
} // namespace vst3_host

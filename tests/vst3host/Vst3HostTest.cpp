// Loads the built VST3 bundle through JUCE's VST3 hosting, as a DAW would, and checks what a host
// sees: factory information, buses, the host parameters, pass-through processing at several rates
// and block sizes, state round trips and broken states.

#include "tests/support/NestedStateFixture.h"
#include "tests/vst3host/ExpectedHostParameters.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
using expected_host_parameters::ExpectedKind;
using expected_host_parameters::rows;

constexpr double defaultRate = 48000.0;
constexpr int maxBlockSize = 4096;

juce::File bundlePath()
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

    static std::unique_ptr<juce::VST3PluginFormat> format;
    static juce::PluginDescription description;
};

std::unique_ptr<juce::VST3PluginFormat> Vst3Host::format;
juce::PluginDescription Vst3Host::description;

/** The host-visible identifier of a parameter: JUCE's VST3 wrapper hashes the string identifier
    (top bit cleared for hosts that reject negative identifiers). */
juce::String hostParameterId (const char* identifier)
{
    const auto hash = static_cast<juce::uint32> (juce::String (identifier).hashCode()) & 0x7fffffffu;
    return juce::String (hash);
}

/** Noise in [-1, 1] from a fixed seed. */
void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
}

juce::MemoryBlock hostStateWithComponentData (const juce::MemoryBlock& componentData)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (componentData.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (state, result);
    return result;
}

juce::MemoryBlock componentDataOf (const juce::MemoryBlock& hostState)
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
std::unique_ptr<juce::XmlElement> productStateOf (const juce::MemoryBlock& component)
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

juce::MemoryBlock hostStateOfProductState (const juce::XmlElement& product)
{
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (product, data);
    return hostStateWithComponentData (data);
}

juce::MemoryBlock stateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    return state;
}

juce::AudioProcessorParameter* parameterById (juce::AudioPluginInstance& instance, const char* identifier)
{
    for (auto* parameter : instance.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (hosted->getParameterID() == hostParameterId (identifier))
                return parameter;
    ADD_FAILURE() << "no host parameter " << identifier;
    return nullptr;
}

/** A parameter's value in its own units, as the plug-in prints it. */
double valueOf (juce::AudioPluginInstance& instance, const char* identifier)
{
    auto* parameter = parameterById (instance, identifier);
    return parameter != nullptr ? parameter->getText (parameter->getValue(), 64).getDoubleValue() : -1.0e9;
}

void expectAllParametersInRange (juce::AudioPluginInstance& instance)
{
    for (auto* parameter : instance.getParameters())
    {
        const float value = parameter->getValue();
        EXPECT_TRUE (std::isfinite (value) && value >= 0.0f && value <= 1.0f)
            << parameter->getName (64) << " = " << value;
    }
}
} // namespace

TEST_F (Vst3Host, FactoryDescribesTheEffect)
{
    EXPECT_EQ (description.manufacturerName, "ZEM Software");
    EXPECT_EQ (description.name, "ZEM Marivane");
    EXPECT_TRUE (description.category.contains ("Fx|EQ|Mastering")) << description.category;
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.pluginFormatName, "VST3");
}

TEST_F (Vst3Host, BusesAreInputOutputAndSidechain)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    ASSERT_EQ (instance->getBusCount (true), 2);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (instance->getBus (true, 1)->getName(), "Sidechain");
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (instance->getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
}

TEST_F (Vst3Host, ExposesExactlyTheHostParametersInOrder)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    const auto& parameters = instance->getParameters();
    ASSERT_EQ (parameters.size(), static_cast<int> (rows.size()));

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        auto* parameter = parameters[static_cast<int> (i)];
        SCOPED_TRACE (juce::String (static_cast<int> (i)) + " " + row.id);

        auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), hostParameterId (row.id));
        EXPECT_EQ (parameter->getName (1024), juce::String (row.name));

        // Meters are read-only and never automatable for the host.
        const bool meter = juce::String (row.id) == "gainReduction";
        EXPECT_EQ (parameter->isAutomatable(), row.automatable && ! meter);

        switch (row.kind)
        {
            case ExpectedKind::Int:
                EXPECT_EQ (parameter->getText (0.0f, 64).getIntValue(), static_cast<int> (row.min));
                EXPECT_EQ (parameter->getText (1.0f, 64).getIntValue(), static_cast<int> (row.max));
                break;
            case ExpectedKind::Bool:
                EXPECT_EQ (parameter->getNumSteps(), 2);
                break;
            case ExpectedKind::Float:
            {
                const double tolerance = std::max (row.interval, 1.0e-3);
                EXPECT_NEAR (parameter->getText (0.0f, 64).getDoubleValue(), row.min, tolerance);
                EXPECT_NEAR (parameter->getText (1.0f, 64).getDoubleValue(), row.max, tolerance);
                break;
            }
        }
    }

    EXPECT_EQ (parameters.getFirst()->getName (64), "Blocksize Units");
    EXPECT_EQ (parameters.getLast()->getName (64), "Gain Change Write Mode");
    EXPECT_EQ (instance->getBypassParameter(), parameters[121]) << "the plug-in's own bypass, no extra one";
}

TEST_F (Vst3Host, SkewedRangesPutTheirCentreInTheMiddle)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    struct Case
    {
        int hostIndex;
        float proportion;
        double expected;
        const char* label;
    };
    const Case cases[] = {
        { 69, 0.5f, 400.0, "attackMs centre" },
        { 70, 0.5f, 400.0, "releaseMs centre" },
        { 84, 0.5f, 0.0, "inputGainV2 centre" },
        { 84, 0.75f, 6.0, "inputGainV2 symmetric skew" },
        { 74, 0.25f, -12.0, "marivaneV3 symmetric skew" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_NEAR (instance->getParameters()[c.hostIndex]->getText (c.proportion, 64).getDoubleValue(),
                     c.expected,
                     0.02);
    }
}

TEST_F (Vst3Host, PassesAudioThroughAtAnyRateAndBlockSize)
{
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    const int fixedSizes[] = { 1, 2, 3, 17, 64, 127, 512, 1023, 4096 };

    for (const double rate : rates)
    {
        SCOPED_TRACE (rate);
        auto instance = createInstance (rate, maxBlockSize);
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (rate, maxBlockSize);

        const int numChannels =
            std::max (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
        const int numOutputs = instance->getMainBusNumOutputChannels();
        ASSERT_EQ (numOutputs, 2);

        juce::Random random (42);
        std::vector<int> sizes (std::begin (fixedSizes), std::end (fixedSizes));
        for (int i = 0; i < 40; ++i)
            sizes.push_back (1 + random.nextInt (maxBlockSize)); // sizes change inside one run

        juce::MidiBuffer midi;
        for (const int size : sizes)
        {
            SCOPED_TRACE (size);
            juce::AudioBuffer<float> buffer (numChannels, size);
            fillNoise (buffer, random);
            juce::AudioBuffer<float> input (buffer);

            instance->processBlock (buffer, midi);

            for (int c = 0; c < numOutputs; ++c)
                for (int s = 0; s < size; ++s)
                {
                    const float out = buffer.getSample (c, s);
                    ASSERT_TRUE (std::isfinite (out));
                    ASSERT_EQ (out, input.getSample (c, s)) << "channel " << c << " sample " << s;
                }
        }
        instance->releaseResources();
    }
}

TEST_F (Vst3Host, StateRestoresIntoASecondInstance)
{
    auto first = createInstance();
    auto second = createInstance();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    // Move every writable parameter away from its default, as a user or automation would.
    for (auto* parameter : first->getParameters())
    {
        if (parameter->getName (64) == "Gain reduction")
            continue;
        const bool isSwitch = parameter->getNumSteps() == 2;
        const bool high = parameter->getDefaultValue() > 0.5f;
        parameter->setValueNotifyingHost (isSwitch ? (high ? 0.0f : 1.0f) : (high ? 0.1f : 0.9f));
    }

    juce::AudioBuffer<float> buffer (4, 64);
    juce::MidiBuffer midi;
    first->prepareToPlay (defaultRate, 64);
    buffer.clear();
    first->processBlock (buffer, midi);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);
    second->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    // The host caches what it sent (0.9 for a three-step int); reloading the state into the first
    // instance makes the host read back what the plug-in really holds, as for the second.
    first->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    const auto& a = first->getParameters();
    const auto& b = second->getParameters();
    ASSERT_EQ (a.size(), b.size());
    int differing = 0;
    for (int i = 0; i < a.size(); ++i)
    {
        // The engine's output-only values (the meter and the gain-change write) are never restored.
        const auto name = a[i]->getName (64);
        if (name == "Gain reduction" || name == "Gain change write")
        {
            EXPECT_FLOAT_EQ (b[i]->getValue(), b[i]->getDefaultValue()) << name;
            continue;
        }
        EXPECT_FLOAT_EQ (b[i]->getValue(), a[i]->getValue()) << a[i]->getName (64);
        differing += b[i]->getValue() != b[i]->getDefaultValue() ? 1 : 0;
    }
    EXPECT_GT (differing, 100) << "the round trip must carry real changes";
}

TEST_F (Vst3Host, BrokenStatesNeverCrashOrLeaveParametersOutOfRange)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    juce::MemoryBlock good;
    instance->getStateInformation (good);
    const auto component = componentDataOf (good);
    ASSERT_GT (component.getSize(), 16u);

    juce::Random random (99);
    std::vector<std::pair<juce::String, juce::MemoryBlock>> states;
    states.emplace_back ("empty host state", juce::MemoryBlock());
    states.emplace_back ("empty component", hostStateWithComponentData ({}));
    for (const size_t length : { size_t { 1 },
                                 size_t { 4 },
                                 size_t { 8 },
                                 size_t { 9 },
                                 size_t { 40 },
                                 component.getSize() / 2,
                                 component.getSize() - 1 })
        states.emplace_back ("truncated to " + juce::String (static_cast<int> (length)),
                             hostStateWithComponentData (juce::MemoryBlock (component.getData(), length)));
    for (int i = 0; i < 8; ++i)
    {
        juce::MemoryBlock garbage (static_cast<size_t> (1 + random.nextInt (4000)));
        random.fillBitsRandomly (garbage.getData(), garbage.getSize());
        states.emplace_back ("garbage component " + juce::String (i), hostStateWithComponentData (garbage));
        states.emplace_back ("garbage host state " + juce::String (i), garbage);
    }
    {
        // Our own binary XML with the right root tag but hostile values.
        juce::XmlElement xml ("ZEMMarivane");
        xml.setAttribute ("attackMs", "nan");
        xml.setAttribute ("blockSize", "-1e30");
        xml.setAttribute ("inputGainV2", "abc");
        xml.setAttribute ("channelIndex", "1e12");
        xml.setAttribute ("noSuchParameter", "5");
        xml.setAttribute ("editorWidth", "-5");
        juce::MemoryBlock data;
        juce::AudioProcessor::copyXmlToBinary (xml, data);
        states.emplace_back ("hostile values", hostStateWithComponentData (data));
    }
    {
        // Our binary XML nested far deeper than any state we write (JUCE's recursive parser would
        // overflow the stack): refused before it is parsed.
        constexpr int depth = 300000;
        const auto data = test_fixtures::makeNestedBinaryXmlState (depth);
        states.emplace_back ("deeply nested", hostStateWithComponentData (data));
    }

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (4, 256);
    instance->prepareToPlay (defaultRate, 256);
    for (const auto& [label, data] : states)
    {
        SCOPED_TRACE (label);
        instance->setStateInformation (data.getData(), static_cast<int> (data.getSize()));
        expectAllParametersInRange (*instance);
        buffer.clear();
        instance->processBlock (buffer, midi);
    }

    // The hostile state clamped what it could read and ignored what it could not.
    const auto& parameters = instance->getParameters();
    EXPECT_FLOAT_EQ (parameters[57]->getValue(), 0.0f) << "blockSize clamped to its minimum";
    EXPECT_EQ (parameters[20]->getText (parameters[20]->getValue(), 64).getIntValue(), 127) << "channelIndex";
}

TEST_F (Vst3Host, ProductStateRoundTripsThroughTheModule)
{
    auto first = createInstance();
    auto second = createInstance();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    parameterById (*first, "dryWet")->setValueNotifyingHost (0.25f);
    parameterById (*first, "marivaneModeV2")->setValueNotifyingHost (1.0f);

    // What the module writes: the product's tree without the engine's outputs, with the parameters the
    // host does not see, the preset hints and the A/B slots.
    const auto saved = productStateOf (componentDataOf (stateOf (*first)));
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getTagName(), "ZEMMarivane");
    for (const char* absent : { "gainReduction", "gainChangeWrite" })
        EXPECT_FALSE (saved->hasAttribute (absent)) << absent;
    for (const char* present : { "dryWet",
                                 "enableGainCorrection",
                                 "dynamicsType",
                                 "lookaheadBudgetUnits",
                                 "timingModeV3",
                                 "attackBudgetMs",
                                 "presetMatchHint",
                                 "editorWidth" })
        EXPECT_TRUE (saved->hasAttribute (present)) << present;
    const auto* slots = saved->getChildByName ("ABSlotsStringIDs");
    ASSERT_NE (slots, nullptr);
    EXPECT_EQ (slots->getNumChildElements(), 3);

    // Values no host parameter carries go in and come out of a second instance unchanged.
    juce::XmlElement edited (*saved);
    const std::pair<const char*, const char*> edits[] = {
        { "dynamicsType", "3" },         { "lookaheadBudgetUnits", "0" }, { "lookaheadBudget", "1000" },
        { "enableGainCorrection", "0" }, { "timingModeV3", "3" },         { "attackBudgetMs", "42.5" },
        { "lowLevelTypeV3", "2" },       { "lookaheadModeV2", "4" },      { "presetMatchHint", "Club -9" },
    };
    for (const auto& [name, value] : edits)
        edited.setAttribute (name, value);
    const auto editedState = hostStateOfProductState (edited);
    second->setStateInformation (editedState.getData(), static_cast<int> (editedState.getSize()));
    EXPECT_FLOAT_EQ (parameterById (*second, "dryWet")->getValue(),
                     parameterById (*first, "dryWet")->getValue());
    EXPECT_EQ (valueOf (*second, "marivaneModeV2"), 3.0);
    EXPECT_EQ (valueOf (*second, "lookaheadBudget"), 1000.0);

    const auto reloaded = productStateOf (componentDataOf (stateOf (*second)));
    ASSERT_NE (reloaded, nullptr);
    for (const auto& [name, value] : edits)
        EXPECT_EQ (reloaded->getStringAttribute (name).getDoubleValue(),
                   juce::String (value).getDoubleValue())
            << name;
    EXPECT_EQ (reloaded->getStringAttribute ("presetMatchHint"), "Club -9");

    // A state of an older version: its keys carry over to the parameters that replaced them.
    juce::XmlElement older ("ZEMMarivane");
    older.setAttribute ("bucketCount", 36);
    older.setAttribute ("applyGain", 0);
    older.setAttribute ("IIRContourType", 3);
    older.setAttribute ("historyLengthUnits", 2);
    const auto olderState = hostStateOfProductState (older);
    auto third = createInstance();
    ASSERT_NE (third, nullptr);
    third->setStateInformation (olderState.getData(), static_cast<int> (olderState.getSize()));
    EXPECT_NEAR (valueOf (*third, "bucketSize"), 25.0, 1.0e-6);
    EXPECT_EQ (valueOf (*third, "marivaneModeV2"), 2.0);
    EXPECT_EQ (valueOf (*third, "IIRContourTypeV2"), 4.0);
    EXPECT_EQ (valueOf (*third, "historyLengthUnitsV2"), 3.0);
    EXPECT_EQ (valueOf (*third, "ballisticsType"), 3.0);
    EXPECT_NEAR (valueOf (*third, "momentaryWindowMs"), 400.0, 1.0e-6);

    // Our own form with a text length that does not match is refused whole.
    juce::XmlElement changing ("ZEMMarivane");
    changing.setAttribute ("marivaneModeV2", 0);
    juce::MemoryBlock lying;
    juce::AudioProcessor::copyXmlToBinary (changing, lying);
    static_cast<juce::uint32*> (lying.getData())[1] += 1;
    const auto lyingState = hostStateWithComponentData (lying);
    second->setStateInformation (lyingState.getData(), static_cast<int> (lyingState.getSize()));
    EXPECT_EQ (valueOf (*second, "marivaneModeV2"), 3.0);
}

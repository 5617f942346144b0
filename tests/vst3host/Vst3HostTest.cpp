// Loads the built VST3 bundle through JUCE's VST3 hosting, as a DAW would, and checks what a host
// sees: factory information, buses, the host parameters, state round trips and broken states. The
// processing (reported latency against an impulse's delay, the contour lift of a quiet programme,
// automation at any block size, the same output from a restored state) is in Vst3HostProcessingTest.cpp.

#include "tests/support/NestedStateFixture.h"
#include "tests/vst3host/ExpectedHostParameters.h"
#include "tests/vst3host/Vst3HostSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using expected_host_parameters::ExpectedKind;
using expected_host_parameters::rows;
using namespace vst3_host;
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
    // The product's parameters, then the wrapper's program-change parameter over the preset list.
    ASSERT_EQ (parameters.size(), static_cast<int> (rows.size()) + 1);
    EXPECT_EQ (parameters.getLast()->getName (64), "Program");
    EXPECT_EQ (parameters.getLast()->getNumSteps(), instance->getNumPrograms());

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
                // A list for the host: one step per value (the texts: ChoicesStepsAndUnitsReachTheHost).
                EXPECT_EQ (parameter->getNumSteps(), static_cast<int> (row.max - row.min) + 1);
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
    EXPECT_EQ (parameters[(int) rows.size() - 1]->getName (64), "Gain Change Write Mode");
    EXPECT_EQ (instance->getBypassParameter(), parameters[121]) << "the plug-in's own bypass, no extra one";
}

// What a DAW's parameter list shows: the int parameters as lists of named steps (no slider over bare
// indices), their names typed back giving the same value, and every float with its unit beside it.
TEST_F (Vst3Host, ChoicesStepsAndUnitsReachTheHost)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    const auto& parameters = instance->getParameters();
    ASSERT_GT (parameters.size(), static_cast<int> (rows.size()));

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        auto* parameter = parameters[static_cast<int> (i)];
        SCOPED_TRACE (row.id);
        EXPECT_EQ (parameter->getLabel(), juce::String (expected_host_parameters::unitOf (row.id)));
        if (row.kind == ExpectedKind::Float)
        {
            EXPECT_FALSE (parameter->isDiscrete());
            // The value's text is the number alone; the unit is the label. A typed unit is ignored.
            const auto text = parameter->getText (parameter->getValue(), 64);
            EXPECT_NEAR (parameter->getValueForText (text + " " + parameter->getLabel()),
                         parameter->getValue(),
                         1.0e-4);
            continue;
        }
        EXPECT_TRUE (parameter->isDiscrete());
        if (row.kind != ExpectedKind::Int)
            continue;
        // Every value's text, typed back, gives that value.
        const int steps = static_cast<int> (row.max - row.min) + 1;
        ASSERT_EQ (parameter->getNumSteps(), steps);
        for (int v = 0; v < steps; ++v)
        {
            const float proportion = static_cast<float> (v) / static_cast<float> (steps - 1);
            const auto text = parameter->getText (proportion, 128);
            EXPECT_TRUE (text.isNotEmpty());
            EXPECT_NEAR (parameter->getValueForText (text), proportion, 1.0e-6) << text;
        }
    }

    // The names themselves, as a user reads them in the host.
    for (const auto& expected : expected_host_parameters::choices)
    {
        SCOPED_TRACE (expected.id);
        auto* parameter = parameterById (*instance, expected.id);
        ASSERT_NE (parameter, nullptr);
        const int steps = parameter->getNumSteps();
        int count = 0;
        for (const char* name : expected.names)
        {
            if (name == nullptr)
                break;
            EXPECT_EQ (
                parameter->getText (static_cast<float> (count++) / static_cast<float> (steps - 1), 128),
                juce::String::fromUTF8 (name));
        }
        EXPECT_EQ (steps, count);
    }
    for (const char* id : expected_host_parameters::numericInts)
    {
        auto* parameter = parameterById (*instance, id);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getText (1.0f, 64), juce::String (parameter->getNumSteps() - 1)) << id;
    }

    // Set through its text, a choice reaches the product: its state holds the value the name stands for.
    auto* windowSize = parameterById (*instance, "fftWindowSize");
    ASSERT_NE (windowSize, nullptr);
    windowSize->setValueNotifyingHost (windowSize->getValueForText ("8192"));
    EXPECT_EQ (windowSize->getCurrentValueAsText(), "8192");
    const auto saved = productStateOf (componentDataOf (stateOf (*instance)));
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getIntAttribute ("fftWindowSize", -1), 6);
}

namespace
{
/** Voluntary context switches (times it went to sleep and woke) of each thread of this process. */
std::map<int, long> wakeUpsByThread()
{
    std::map<int, long> result;
    for (const auto& entry :
         juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        juce::StringArray lines;
        lines.addLines (entry.getChildFile ("status").loadFileAsString());
        for (const auto& line : lines)
            if (line.startsWith ("voluntary_ctxt_switches:"))
                result[entry.getFileName().getIntValue()] =
                    line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    }
    return result;
}
} // namespace

// A host process with an instance and no editor: the threads the module starts sleep until they have
// work. JUCE's own loop for the plug-in's message thread looks for events every millisecond (a thousand
// wake-ups a second, several points of a core in every host process); the module makes that thread wait
// for its events instead, and with nothing to do its message pump sleeps too (its 30 ms ticks woke the
// message thread some 35 times a second and JUCE's timer thread some 170, because the file player every
// instance carries kept the pump busy), and no instance keeps a timer of its own (JUCE's value-tree state
// ticked two times a second per instance). What is left: JUCE's timer thread, which looks at its timers
// at least ten times a second whatever runs, and the wait's once-a-second bound.
TEST_F (Vst3Host, AnIdleInstanceWithoutAnEditorLetsItsThreadsSleep)
{
    // This host's own timer thread runs before the module is loaded, so that it is not taken for one of
    // the module's (JUCE's hosting side ticks a 60 Hz parameter dispatcher per instance on it).
    juce::Timer::callAfterDelay (1, [] {});
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    const auto before = wakeUpsByThread();
    // Several instances: whatever each one keeps ticking adds up on the module's shared threads.
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    for (int i = 0; i < 8; ++i)
    {
        instances.push_back (createInstance());
        ASSERT_NE (instances.back(), nullptr);
        instances.back()->prepareToPlay (defaultRate, 512);
    }
    // What preparing started settles (kernels load on their own threads, the first pump rounds run).
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);

    // On a loaded machine the kernels can take longer than that to load, and the pump rightly ticks
    // while they do: the module is idle once one whole window of two seconds finds every thread of it
    // asleep. A thread that keeps ticking fails every window.
    std::vector<std::string> faults;
    int moduleThreads = 0;
    for (int window = 0; window < 4; ++window)
    {
        const auto start = wakeUpsByThread();
        const double startMs = juce::Time::getMillisecondCounterHiRes();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2000);
        const auto end = wakeUpsByThread();
        const double seconds = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;

        faults.clear();
        moduleThreads = 0;
        for (const auto& [tid, wakeUps] : end)
        {
            if (before.count (tid) != 0 || start.count (tid) == 0)
                continue; // a thread of the host (this test), or one that came and went meanwhile
            ++moduleThreads;
            const double perSecond = (double) (wakeUps - start.at (tid)) / seconds;
            // A pump ticking every 30 ms made 35 to 280 a second; polling every millisecond 600 to 800.
            if (perSecond >= 30.0)
                faults.push_back ("thread " + std::to_string (tid) + " (" +
                                  juce::File ("/proc/self/task/" + juce::String (tid) + "/comm")
                                      .loadFileAsString()
                                      .trim()
                                      .toStdString() +
                                  ") of the module wakes " + std::to_string (perSecond) +
                                  " times a second in window " + std::to_string (window));
        }
        if (faults.empty())
            break;
    }
    EXPECT_GT (moduleThreads, 0) << "the module started no thread to watch";
    for (const auto& fault : faults)
        ADD_FAILURE() << fault;
    for (auto& instance : instances)
        instance->releaseResources();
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

TEST_F (Vst3Host, StateRestoresIntoASecondInstance)
{
    auto first = createInstance();
    auto second = createInstance();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    // Move every writable parameter away from its default, as a user or automation would.
    for (auto* parameter : first->getParameters())
    {
        // A program change loads a preset over everything: it is not one of the values moved here.
        if (parameter->getName (64) == "Gain reduction" || parameter->getName (64) == "Program")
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
    // A loaded state's look-ahead budget moves the look-ahead's host range on the message thread (a
    // stream rebuilt on a worker asks for it there): let that thread run until the values settle. On
    // a loaded machine the rebuild can take seconds; the bound only keeps a real fault from hanging.
    const auto settled = [&] {
        for (int i = 0; i < a.size(); ++i)
            if (a[i]->getName (64) != "Program" && b[i]->getValue() != a[i]->getValue())
                return false;
        return true;
    };
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 30000.0;
    while (! settled() && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    int differing = 0;
    for (int i = 0; i < a.size(); ++i)
    {
        // The engine's output-only values (the meter and the gain-change write) are never restored.
        const auto name = a[i]->getName (64);
        // The program is the host's view of the preset list, not part of the saved state.
        if (name == "Program")
            continue;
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

namespace
{
using Attributes = std::vector<std::pair<const char*, const char*>>;

/** Loads a product state holding only `attributes`, as a host hands back a stored project. */
void loadProductState (juce::AudioPluginInstance& instance, const Attributes& attributes)
{
    juce::XmlElement xml ("ZEMMarivane");
    for (const auto& [name, value] : attributes)
        xml.setAttribute (name, value);
    const auto state = hostStateOfProductState (xml);
    instance.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
}

/** The host's row of the parameter with this identifier, or null when the host does not see it. */
const expected_host_parameters::Row* hostRowOf (const std::string& identifier)
{
    for (const auto& row : rows)
        if (identifier == row.id)
            return &row;
    return nullptr;
}
} // namespace

TEST_F (Vst3Host, EveryMigrationAndDefaultRowLoadsThroughTheModule)
{
    // Each row: the target is first set to a sentinel by a state of our own (with any value the row
    // needs beside it), then a small state written
    // the way an older version did is loaded. What the module then saves (and, for a target the host
    // sees, the host parameter) holds the expected value; a target the host does not see keeps the
    // sentinel, and so does one whose newer key the older state already carries.
    struct Row
    {
        const char* label;
        std::string target;
        const char* sentinel;
        Attributes older;
        double expected;
        Attributes context = {}; ///< loaded with the sentinel
    };
    const Row migrationRows[] = {
        { "loudnessType", "loudnessTypeV2", "0", { { "loudnessType", "3" } }, 3 },
        { "loudnessType beside loudnessTypeV2",
          "loudnessTypeV2",
          "0",
          { { "loudnessType", "3" }, { "loudnessTypeV2", "7" } },
          7 },
        { "meterType", "meterTypeV2", "2", { { "meterType", "4" } }, 2 },
        { "lookaheadMode", "lookaheadModeV2", "2", { { "lookaheadMode", "5" } }, 2 },
        { "timingMode", "timingModeV3", "4", { { "timingMode", "5" } }, 4 },
        { "timingModeV2", "timingModeV3", "4", { { "timingModeV2", "2" } }, 4 },
        { "timingMode to timingLowLatency", "timingLowLatency", "0", { { "timingMode", "5" } }, 0 },
        { "lowLevelTypeV2", "lowLevelTypeV3", "1", { { "lowLevelTypeV2", "1" } }, 1 },
        { "sidechainMode", "sidechainModeV2", "2", { { "sidechainMode", "1" } }, 2 },
        { "historyLengthUnits 2", "historyLengthUnitsV2", "0", { { "historyLengthUnits", "2" } }, 3 },
        { "historyLengthUnits 1", "historyLengthUnitsV2", "0", { { "historyLengthUnits", "1" } }, 1 },
        { "historyLengthUnits 0", "historyLengthUnitsV2", "2", { { "historyLengthUnits", "0" } }, 0 },
        { "fftScaleType", "fftScaleTypeV2", "0", { { "fftScaleType", "2" } }, 2 },
        { "applyGain off", "marivaneModeV2", "1", { { "applyGain", "0" } }, 2 },
        { "applyGain on", "marivaneModeV2", "1", { { "applyGain", "1" } }, 0 },
        { "applyGain beside marivaneMode",
          "marivaneModeV2",
          "3",
          { { "applyGain", "0" }, { "marivaneMode", "1" } },
          1 },
        { "marivaneMode", "marivaneModeV2", "3", { { "marivaneMode", "1" } }, 1 },
        { "IIRContourType 0", "IIRContourTypeV2", "2", { { "IIRContourType", "0" } }, 0 },
        { "IIRContourType 3", "IIRContourTypeV2", "0", { { "IIRContourType", "3" } }, 4 },
        { "bucketCount", "bucketSize", "10", { { "bucketCount", "36" } }, 25 },
        { "bucketCount beside bucketSize",
          "bucketSize",
          "10",
          { { "bucketCount", "36" }, { "bucketSize", "12" } },
          12 },
        { "targetLoudness", "targetLoudnessV2", "-9", { { "targetLoudness", "-20" } }, -9 },
        // The look-ahead's host range ends at the budget: one that leaves room for the value.
        { "lookaheadMs",
          "lookaheadMsV2",
          "3",
          { { "lookaheadMs", "12.5" } },
          12.5,
          { { "lookaheadBudgetMs", "100" } } },
        { "attackLookaheadRatio", "attackLookaheadPercent", "20", { { "attackLookaheadRatio", "0.5" } }, 20 },
        { "releaseLookaheadRatio",
          "releaseLookaheadPercent",
          "20",
          { { "releaseLookaheadRatio", "0.5" } },
          20 },
        { "attackHoldLookaheadRatio",
          "attackHoldLookaheadPercent",
          "20",
          { { "attackHoldLookaheadRatio", "0.5" } },
          20 },
        { "releaseHoldLookaheadRatio",
          "releaseHoldLookaheadPercent",
          "20",
          { { "releaseHoldLookaheadRatio", "0.5" } },
          20 },
    };
    std::vector<Row> rowsToCheck (std::begin (migrationRows), std::end (migrationRows));
    const std::vector<Row> defaultRows = {
        { "ballisticsType", "ballisticsType", "0", {}, 3 },
        { "ballisticsType present", "ballisticsType", "0", { { "ballisticsType", "1" } }, 1 },
        { "rmsWindowMs", "rmsWindowMs", "50", {}, 300 },
        { "momentaryWindowMs", "momentaryWindowMs", "50", {}, 400 },
        { "shortTermWindowMs", "shortTermWindowMs", "1000", {}, 3000 },
        { "limiterThreshold", "limiterThreshold", "-7", {}, -7 },
        { "thresholdLink", "thresholdLink", "0", {}, 0 },
        { "targetSPL", "targetSPL", "70", { { "referenceSPL", "90" }, { "marivaneV3", "5" } }, 85 },
        { "targetSPL present",
          "targetSPL",
          "70",
          { { "referenceSPL", "90" }, { "marivaneV3", "5" }, { "targetSPL", "60" } },
          60 },
        { "showCompanion", "showCompanion", "1", {}, 1 },
    };
    rowsToCheck.insert (rowsToCheck.end(), defaultRows.begin(), defaultRows.end());
    for (const char* type : { "Integrated", "ShortTerm", "Momentary", "RMS", "Peak", "TruePeak" })
    {
        rowsToCheck.push_back (
            { "per-type limiter threshold", std::string ("limiterThreshold") + type, "-5", {}, -5 });
        rowsToCheck.push_back (
            { "per-type threshold link", std::string ("thresholdLink") + type, "0", {}, 0 });
    }

    // Each row starts from the fresh instance's own state, so no row sees what an earlier one left.
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    const auto freshState = stateOf (*instance);
    for (const auto& row : rowsToCheck)
    {
        SCOPED_TRACE (juce::String (row.label) + " -> " + row.target);
        const char* target = row.target.c_str();
        instance->setStateInformation (freshState.getData(), static_cast<int> (freshState.getSize()));
        auto withSentinel = row.context;
        withSentinel.emplace_back (target, row.sentinel);
        loadProductState (*instance, withSentinel);
        auto saved = productStateOf (componentDataOf (stateOf (*instance)));
        ASSERT_NE (saved, nullptr);
        ASSERT_EQ (saved->getDoubleAttribute (target, -1.0e9), juce::String (row.sentinel).getDoubleValue())
            << "the sentinel did not load";

        loadProductState (*instance, row.older);
        saved = productStateOf (componentDataOf (stateOf (*instance)));
        ASSERT_NE (saved, nullptr);
        EXPECT_NEAR (saved->getDoubleAttribute (target, -1.0e9), row.expected, 1.0e-4);
        const auto* hostRow = hostRowOf (row.target);
        if (hostRow != nullptr && hostRow->kind != ExpectedKind::Bool)
        {
            // What the module moves on its message thread (the look-ahead's host range) arrives there.
            for (int round = 0; round < 50 && std::abs (valueOf (*instance, target) - row.expected) > 0.06;
                 ++round)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            EXPECT_NEAR (valueOf (*instance, target), row.expected, 0.06) << "as the host sees it";
        }
    }
}

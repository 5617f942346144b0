// The product's processor as a plug-in: buses and the bus rule, what construction leaves behind,
// preparation and latency, its state root tag, broken states, the engine's outputs kept out of states,
// and no exception leaving a host-facing call.

#include "ProcessorTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace MARIVANE_UNITY_ID
{

namespace
{
// Packs XML with JUCE's own helper into the binary form that the tests pass to
// setStateInformation. This lets them build states by hand, with attributes and values that
// getStateInformation would not write.
juce::MemoryBlock binaryXml (const juce::XmlElement& xml)
{
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (xml, data);
    return data;
}

/** How many times a listener stands in the engine's listener list. */
int registrations (Loudness& engine, const LoudnessListener* listener)
{
    // Counts by having the list call every listener and comparing addresses. A listener held twice
    // is called twice and gives 2; one that is not in the list gives 0.
    int count = 0;
    engine.getListeners().call ([&] (LoudnessListener& l) { count += &l == listener ? 1 : 0; });
    return count;
}
} // namespace

TEST (LoudnessProcessor, PluginBusesAndTheBusRule)
{
    // The buses expected below are those of the plug-in, so the test stops at once if the process
    // counts as standalone.
    ASSERT_FALSE (PluginParams::isRunningStandalone());
    LoudnessAudioProcessor processor;

    // Asserted rather than expected because getBus returns a null pointer for an index without a
    // bus, and the lines below dereference its result.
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
    // Compares pointers: the host has to be given the very parameter object that the processor
    // registers, not a second one of the same meaning.
    EXPECT_EQ (processor.getBypassParameter(), processor.getBoolParameter (PARAM_BOOL_BYPASS));

    struct LayoutCase
    {
        juce::AudioChannelSet input;
        juce::AudioChannelSet output;
        juce::AudioChannelSet sidechain;
        bool supported;
        const char* label;
    };
    using Set = juce::AudioChannelSet;
    // The rows mark out the rule: the main input and output must be the same set, enabled, and
    // have at most 64 channels, with 64 and 65 on either side of the limit. The supported rows
    // vary the sidechain between stereo, none, mono and 5.1, which makes no difference.
    const LayoutCase layouts[] = {
        { Set::stereo(), Set::stereo(), Set::stereo(), true, "stereo, stereo sidechain" },
        { Set::stereo(), Set::stereo(), Set::disabled(), true, "stereo, no sidechain" },
        { Set::stereo(), Set::stereo(), Set::mono(), true, "stereo, mono sidechain" },
        { Set::stereo(), Set::stereo(), Set::create5point1(), true, "stereo, 5.1 sidechain" },
        { Set::mono(), Set::mono(), Set::stereo(), true, "mono" },
        { Set::create5point1(), Set::create5point1(), Set::stereo(), true, "5.1" },
        { Set::create7point1point4(), Set::create7point1point4(), Set::stereo(), true, "7.1.4" },
        { Set::discreteChannels (64), Set::discreteChannels (64), Set::stereo(), true, "64 channels" },
        { Set::discreteChannels (65), Set::discreteChannels (65), Set::stereo(), false, "65 channels" },
        { Set::discreteChannels (256), Set::discreteChannels (256), Set::stereo(), false, "256 channels" },
        { Set::mono(), Set::stereo(), Set::stereo(), false, "mono in, stereo out" },
        { Set::stereo(), Set::mono(), Set::stereo(), false, "stereo in, mono out" },
        { Set::disabled(), Set::disabled(), Set::stereo(), false, "both main buses disabled" },
    };
    for (const auto& c : layouts)
    {
        SCOPED_TRACE (c.label);
        juce::AudioProcessor::BusesLayout layout;
        // The order of adding decides the bus index: the main input has to come first and the
        // sidechain second, as in the processor's own buses.
        layout.inputBuses.add (c.input);
        layout.inputBuses.add (c.sidechain);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.supported);
    }
}

TEST (LoudnessProcessor, ConstructionLeavesEngineSlotsTreeAndTimersReady)
{
    LoudnessAudioProcessor processor;
    auto& engine = processor.getEngine();

    // The engine is the framework's store and hears the processor's notifications once.
    EXPECT_EQ (&processor.getParams(), static_cast<LoudnessParams*> (&engine));
    // A second registration would deliver each engine notification to the processor twice.
    EXPECT_EQ (registrations (engine, &processor), 1);
    EXPECT_EQ (processor.interfaces.engine, &engine);
    EXPECT_EQ (processor.interfaces.processor, &processor);
    EXPECT_EQ (static_cast<LoudnessGlobals&> (engine).interfaces.processor, &processor);
    EXPECT_FALSE (engine.isPublicationWanted()) << "no editor reads what the engine publishes";

    // The defaults fill all three A/B slots, A active.
    EXPECT_EQ (processor.getActiveState(), LoudnessABSlots::SLOT_A);
    // Covers the inactive slots too, so that switching to one before anything was stored in it
    // finds a complete state. One float and one int stand for the rest of the record.
    for (int slot = 0; slot < LoudnessABSlots::numSlots; ++slot)
    {
        const auto& record = processor.getABSlots().getSlot (slot);
        EXPECT_TRUE (record.hasState) << slot;
        EXPECT_EQ (record.floats[PARAM_FLOAT_DRY_WET], PluginParams::getFloatDefault (PARAM_FLOAT_DRY_WET));
        EXPECT_EQ (record.ints[PARAM_INT_LOUDNESS_TYPE_V2],
                   PluginParams::getIntDefault (PARAM_INT_LOUDNESS_TYPE_V2));
    }

    // The tree holds the stored parameters and nothing can be undone; the gain-change write runs.
    EXPECT_TRUE (processor.getStateTree().hasProperty ("dryWet"));
    // The meter is an engine output and has to stay out of the tree, while an ordinary parameter
    // such as dryWet is in it.
    EXPECT_FALSE (processor.getStateTree().hasProperty ("gainReduction"));
    EXPECT_FALSE (processor.getUndoManager().canUndo());
    EXPECT_TRUE (processor.getGainChangeWrite().isRunning());
    EXPECT_EQ (processor.getFloatParameter (PARAM_FLOAT_GAIN_CHANGE_WRITE)->get(), 0.0f);

    // Another identifier types the tree; the name stays the product's.
    LoudnessAudioProcessor other ("OtherProduct");
    // This type is also the root tag of saved states, by which the round-trip test tells one
    // product's state from another's.
    EXPECT_EQ (other.getStateTree().getType().toString(), "OtherProduct");
    EXPECT_EQ (other.getName(), "ZEMMarivane");
}

TEST (LoudnessProcessor, PreparationReportsTheEngineLatencyToTheHost)
{
    LoudnessAudioProcessor processor;
    auto& engine = processor.getEngine();
    EXPECT_EQ (processor.getLatencySamples(), 0) << "nothing prepared yet";

    struct Case
    {
        double rate;
        int block;
    };
    // The same processor is prepared three times without being released, so each preparation has
    // to replace the rate, block size and latency of the one before. The last case leaves it at
    // 96000 Hz, which the checks after the loop depend on.
    for (const auto& c : { Case { 44100.0, 512 }, Case { 48000.0, 256 }, Case { 96000.0, 2048 } })
    {
        SCOPED_TRACE (c.rate);
        prepareProcessor (processor, c.rate, c.block);
        EXPECT_EQ (engine.getNumInputChannels(), 2);
        EXPECT_EQ (engine.getNumOutputChannels(), 2);
        EXPECT_EQ (engine.getMaximumBlockSize(), c.block);
        EXPECT_EQ (engine.getSampleRate(), (float) c.rate);
        EXPECT_GT (engine.getLatencySamples(), 0);
        EXPECT_EQ (processor.getLatencySamples(), engine.getLatencySamples());
        EXPECT_EQ (engine.getChannelSet(), std::optional (juce::AudioChannelSet::stereo()));
    }

    // A latency change the engine makes later (here: a larger look-ahead budget) reaches the host.
    const int before = processor.getLatencySamples();
    // 100 ms at 96000 Hz is 9600 samples. The change goes to the engine without another
    // prepareToPlay, so the host's figure can only follow through the engine's notification.
    engine.setFloat (PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, false, nullptr, 100.0f);
    EXPECT_EQ (processor.getLatencySamples(), engine.getLatencySamples());
    EXPECT_GT (processor.getLatencySamples(), before);

    // A preparation the engine refuses changes nothing.
    processor.prepareToPlay (0.0, 512);
    // A sample rate of 0 is refused, and the engine still reports the 96000 Hz of the last
    // accepted preparation.
    EXPECT_EQ (engine.getSampleRate(), 96000.0f);
    processor.releaseResources();
    EXPECT_EQ (engine.getNumInputChannels(), 2) << "the engine keeps its configuration";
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
    // Differs from the 77.77 already restored, so loading the foreign state by mistake would show
    // up as 50.
    other.getParams().setFloat (PARAM_FLOAT_TARGET_SPL, false, nullptr, 50.0f);
    juce::MemoryBlock otherState;
    other.getStateInformation (otherState);
    restored.setStateInformation (otherState.getData(), static_cast<int> (otherState.getSize()));
    EXPECT_EQ (restored.getParams().getFloat (PARAM_FLOAT_TARGET_SPL), 77.77f);

    // Carries the right root tag, so loading gets as far as the single values. The "nan" must
    // leave the target at 77.77, 1e9 is limited to 120, and the unknown attribute is passed over.
    juce::XmlElement hostile ("ZEMMarivane");
    hostile.setAttribute ("targetSPL", "nan");
    hostile.setAttribute ("referenceSPL", "1e9");
    hostile.setAttribute ("unknownThing", "1");
    const auto hostileState = binaryXml (hostile);
    // The first third of a valid state: its beginning is intact but the content ends early.
    juce::MemoryBlock truncated (state.getData(), state.getSize() / 3);
    juce::MemoryBlock garbage (3000);
    // A fixed seed keeps the 3000 random bytes the same in each run.
    juce::Random (5).fillBitsRandomly (garbage.getData(), garbage.getSize());

    // The hand-built state goes first, so the two unreadable blocks after it must leave both the
    // 77.77 and the limited 120 in place.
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
    // Both outputs are remembered before the load, so the test can ask for "unchanged" without
    // assuming what the engine starts with.
    const float meter = store.getFloat (PARAM_FLOAT_GAIN_REDUCTION);
    const float gainChange = store.getFloat (PARAM_FLOAT_GAIN_CHANGE_WRITE);

    struct Case
    {
        int kind, index;
        bool outputOnly;
    };
    // The last two rows pair a float's index with another kind. Each kind is numbered separately,
    // so the index alone must not decide whether a parameter is an output.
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
    // The state mixes two outputs with an ordinary parameter. That dryWet arrives as 40 proves
    // that the state was loaded and the outputs were skipped one by one, rather than the whole
    // state being turned down.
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
    // Looks at the open transaction as well as at canUndo, so an action recorded but not yet
    // closed off would also be noticed.
    EXPECT_EQ (processor.getUndoManager().getNumActionsInCurrentTransaction(), 0);
    EXPECT_FALSE (processor.getUndoManager().canUndo());
}

TEST (LoudnessProcessor, NoExceptionLeavesAHostCallWhenMemoryRunsOut)
{
    // Allocation failures can only be produced where the counter is built in; elsewhere the test
    // is skipped.
    MARIVANE_SKIP_WITHOUT_ALLOCATION_COUNTER();
    LoudnessAudioProcessor processor;
    prepareProcessor (processor);
    // A marker that has to survive all the failed calls; it is compared again at the end.
    processor.getParams().setFloat (PARAM_FLOAT_DRY_WET, false, nullptr, 63.0f);
    juce::MemoryBlock good;
    processor.getStateInformation (good);
    ASSERT_GT (good.getSize(), 0u);

    // Every host call again with the n-th allocation failing, for n growing until one completes
    // without a failure (every n up to 16, then ever wider steps): nothing may escape, and the
    // processor must stay usable.
    struct Call
    {
        const char* label;
        // The function objects are built before any failure is armed, so their own allocations are
        // not among those made to fail.
        std::function<void()> run;
    };
    const Call calls[] = {
        { "getStateInformation",
          [&] {
              // Created inside the call, so that growing the block is also one of the allocations
              // that can fail.
              juce::MemoryBlock data;
              processor.getStateInformation (data);
          } },
        { "setStateInformation",
          [&] { processor.setStateInformation (good.getData(), (int) good.getSize()); } },
        { "prepareToPlay", [&] { processor.prepareToPlay (44100.0, 256); } },
    };
    for (const auto& call : calls)
    {
        SCOPED_TRACE (call.label);
        // The step grows with the count: from 0 to 16 it is 1, at 16 it becomes 2 and leads to 18,
        // and at 160 it is 11. Early allocations are thus tried one by one, while a call with
        // thousands of them still ends in reasonable time.
        for (std::size_t allowed = 0;; allowed += 1 + allowed / 16)
        {
            bool failed = false;
            {
                // The failure is armed only within this inner block. hasFailed is read before the
                // block ends, and the checks that follow can allocate normally again.
                allocation_counter::ScopedFailure failure (allowed);
                EXPECT_NO_THROW (call.run());
                failed = failure.hasFailed();
            }
            // No failure means that the call needed no more than the allowed allocations, so
            // larger counts would only repeat this run.
            if (! failed)
                break;
            // Keeps the loop from running for ever if a call fails at every count.
            ASSERT_LT (allowed, 100000u) << "the call never completed";
        }
    }

    // Still usable: a state saves and loads, blocks process.
    juce::MemoryBlock again;
    processor.getStateInformation (again);
    ASSERT_GT (again.getSize(), 0u);
    processor.setStateInformation (again.getData(), (int) again.getSize());
    EXPECT_EQ (processor.getParams().getFloat (PARAM_FLOAT_DRY_WET), 63.0f);
    // 256 samples fit the last preparation: the final round of prepareToPlay ran without a failure
    // at 44100 Hz with blocks of 256.
    juce::AudioBuffer<float> buffer (blockChannels (processor), 256);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}
} // namespace MARIVANE_UNITY_ID

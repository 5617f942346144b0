// The framework's processor base: buses, neutral answers, editor size and host state handling
// (including foreign, broken and hostile states), play-head reading and the small index helpers.

#include "framework/core/PluginStateValues.h"
#include "framework/plugin/PluginAudioProcessor.h"
#include "tests/support/NestedStateFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace MARIVANE_UNITY_ID
{

namespace
{
// Saves through the call a host would make, so the tests see exactly the bytes a session would
// store. The result is JUCE's binary XML: a 4-byte marker, a 4-byte text length, the XML text and
// one terminating zero.
juce::MemoryBlock stateOf (PluginAudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

// Packs hand-built XML into that same binary form, so a test can load attributes and root tags
// that the processor itself would not write. The header and terminating zero are correct here;
// tests that need a defect damage the returned block afterwards.
juce::MemoryBlock binaryXml (const juce::XmlElement& xml)
{
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (xml, data);
    return data;
}

// The host interface takes the size as an int, hence the cast. An empty block arrives as size 0,
// which the processor has to treat as no state.
void loadState (PluginAudioProcessor& processor, const juce::MemoryBlock& state)
{
    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
}

// Verifies the invariant that must hold after every load, good or bad: each value lies inside its
// parameter's range, and the parameter store agrees with the object the host sees. Indices without
// a host parameter return null and are skipped, so they are not checked at all.
void expectEveryParameterInRange (PluginAudioProcessor& processor)
{
    for (int i = 0; i < PluginParams::numFloats; ++i)
        if (auto* parameter = processor.getFloatParameter (i))
        {
            const auto& range = parameter->getNormalisableRange();
            const float value = processor.getParams().getFloat (i);
            EXPECT_TRUE (std::isfinite (value) && value >= range.start && value <= range.end)
                << PluginParams::getFloatId (i) << " = " << value;
            // Exact comparison is intended: the store and the host parameter must hold the same
            // float, not two separately rounded ones.
            EXPECT_EQ (value, parameter->get()) << PluginParams::getFloatId (i);
        }
    for (int i = 0; i < PluginParams::numInts; ++i)
        if (auto* parameter = processor.getIntParameter (i))
        {
            const int value = processor.getParams().getInt (i);
            EXPECT_GE (value, parameter->getRange().getStart()) << PluginParams::getIntId (i);
            EXPECT_LE (value, parameter->getRange().getEnd()) << PluginParams::getIntId (i);
            EXPECT_EQ (value, parameter->get()) << PluginParams::getIntId (i);
        }
}

// A play head whose answer the test sets directly. Left untouched, the Optional is empty, which is
// how a host reports that it has no position to give.
struct FixedPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> position;
    juce::Optional<PositionInfo> getPosition() const override { return position; }
};
} // namespace

TEST (ProcessorBase, NeutralAnswersAndBuses)
{
    PluginAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "ZEMMarivane");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    // The processor has one program, so 5 is out of range; the name must still come back instead
    // of depending on the index.
    EXPECT_EQ (processor.getProgramName (5), "Default");
    EXPECT_FALSE (processor.hasEditor());
    EXPECT_EQ (processor.createEditor(), nullptr);
    EXPECT_TRUE (processor.supportsDoublePrecisionProcessing());
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.editorWidth, 1024);
    EXPECT_EQ (processor.editorHeight, 576);

    // These two stop the test on failure because the next lines dereference the buses at index 0.
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");

    // The bypass the host sees is the registered "bypass" parameter, so no wrapper adds its own.
    auto* bypass = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getBypassParameter());
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->paramID, "bypass");
}

TEST (ProcessorBase, BusLayoutsFromTheirSwitches)
{
    // One row per combination of the two switches. The first two rows show that outputOnly wins:
    // with it set, asking for a sidechain still gives no inputs at all.
    struct Case
    {
        bool outputOnly;
        bool withSidechain;
        juce::StringArray inputs;
        juce::StringArray outputs;
    };
    const Case cases[] = {
        { true, true, {}, { "Output" } },
        { true, false, {}, { "Output" } },
        { false, false, { "Input" }, { "Output" } },
        { false, true, { "Input", "Sidechain" }, { "Output" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (static_cast<int> (c.outputOnly)) + "/" +
                      juce::String (static_cast<int> (c.withSidechain)));
        const auto buses = PluginAudioProcessor::createBusesProperties (c.outputOnly, c.withSidechain);
        // Sizes are asserted first, so the loop and the index 0 below compare entries that exist
        // on both sides.
        ASSERT_EQ (buses.inputLayouts.size(), c.inputs.size());
        ASSERT_EQ (buses.outputLayouts.size(), c.outputs.size());
        for (int i = 0; i < c.inputs.size(); ++i)
        {
            EXPECT_EQ (buses.inputLayouts[i].busName, c.inputs[i]);
            EXPECT_EQ (buses.inputLayouts[i].defaultLayout, juce::AudioChannelSet::stereo());
            // The sidechain is held to the same rule as the main input: stereo, and active from
            // the start.
            EXPECT_TRUE (buses.inputLayouts[i].isActivatedByDefault);
        }
        EXPECT_EQ (buses.outputLayouts[0].busName, c.outputs[0]);
    }
}

// Saves one processor and loads the result into a second, untouched one, so nothing can pass
// merely because the value was still in memory. The editor size differs from the 1024 by 576
// default for the same reason.
TEST (ProcessorBase, StateRoundTripCarriesParametersAndEditorSize)
{
    PluginAudioProcessor source;
    source.getParams().setFloat (PARAM_FLOAT_ATTACK_MS, false, nullptr, 123.45f);
    source.getParams().setInt (PARAM_INT_LOUDNESS_TYPE_V2, 7, false, nullptr);
    source.getParams().setBool (PARAM_BOOL_BYPASS, true, false, nullptr);
    source.editorWidth = 800;
    source.editorHeight = 600;

    const auto state = stateOf (source);
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "ZEMMarivane");
    // The two extra attributes are editorWidth and editorHeight, which makes 129. Adding or
    // removing a host parameter changes the count, so the 127 has to move with it.
    EXPECT_EQ (xml->getNumAttributes(), 127 + 2) << "one attribute per host parameter plus the editor size";

    PluginAudioProcessor restored;
    loadState (restored, state);
    EXPECT_EQ (restored.getParams().getFloat (PARAM_FLOAT_ATTACK_MS), 123.45f);
    EXPECT_EQ (restored.getParams().getInt (PARAM_INT_LOUDNESS_TYPE_V2), 7);
    EXPECT_TRUE (restored.getParams().getBool (PARAM_BOOL_BYPASS));
    // The store was checked above; this reads the host's parameter object, which the load must
    // update as well.
    EXPECT_EQ (restored.getFloatParameter (PARAM_FLOAT_ATTACK_MS)->get(), 123.45f);
    EXPECT_EQ (restored.editorWidth, 800);
    EXPECT_EQ (restored.editorHeight, 600);
    EXPECT_FALSE (restored.getUndoManager().canUndo()) << "loading a state starts a fresh undo history";
}

TEST (ProcessorBase, EditorSizeFromStateIsBounded)
{
    struct Case
    {
        const char* width; // nullptr: attribute missing
        const char* height;
        int expectedWidth;
        int expectedHeight;
        const char* label;
    };
    // Width and height are judged separately, as the last row shows: 1e300 is a number and is
    // clamped to the maximum width, while nan is not and leaves the height at 576. Zero and
    // negative numbers count as no size and are ignored, whereas small positive ones such as 10
    // are raised to the minimum. Trailing text spoils a number, so "12px" is not read as 12.
    const Case cases[] = {
        { nullptr, nullptr, 1024, 576, "missing keeps the size" },
        { "0", "0", 1024, 576, "zero keeps the size" },
        { "-5", "-600", 1024, 576, "negative keeps the size" },
        { "abc", "12px", 1024, 576, "not a number keeps the size" },
        { "1280", "720", 1280, 720, "plain values" },
        { "100000",
          "2147483647",
          PluginEditorState::maxEditorWidth,
          PluginEditorState::maxEditorHeight,
          "huge" },
        { "10", "1", PluginEditorState::minEditorWidth, PluginEditorState::minEditorHeight, "tiny" },
        { "1e300", "nan", PluginEditorState::maxEditorWidth, 576, "exponent and nan" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        juce::XmlElement xml ("ZEMMarivane");
        if (c.width != nullptr)
            xml.setAttribute ("editorWidth", c.width);
        if (c.height != nullptr)
            xml.setAttribute ("editorHeight", c.height);

        // A new processor for each row, so that "keeps the size" means the 1024 by 576 default and
        // not whatever the previous row left behind.
        PluginAudioProcessor processor;
        loadState (processor, binaryXml (xml));
        EXPECT_EQ (processor.editorWidth, c.expectedWidth);
        EXPECT_EQ (processor.editorHeight, c.expectedHeight);
    }
}

// One processor receives all the unusable states in turn, and none may leave a trace. The release
// of 250 and the width of 900 are set beforehand, so a state that is wrongly accepted shows up as
// 10 or 640, the numbers used in the foreign XML.
TEST (ProcessorBase, ForeignAndBrokenStatesChangeNothing)
{
    PluginAudioProcessor processor;
    processor.getParams().setFloat (PARAM_FLOAT_RELEASE_MS, false, nullptr, 250.0f);
    processor.editorWidth = 900;
    const auto before = processor.getParams().getState();

    juce::XmlElement foreign ("OtherPlugin");
    foreign.setAttribute ("releaseMs", 10.0);
    foreign.setAttribute ("editorWidth", 640);

    const auto good = stateOf (processor);
    // The fixed seed makes the random bytes identical on every run, so a failure can be repeated.
    juce::Random random (3);
    std::vector<std::pair<const char*, juce::MemoryBlock>> states;
    states.emplace_back ("another root tag", binaryXml (foreign));
    states.emplace_back ("empty", juce::MemoryBlock());
    // Eight bytes are exactly the marker and the length field, with no text after them.
    states.emplace_back ("header only", juce::MemoryBlock (good.getData(), 8));
    states.emplace_back ("truncated in the middle", juce::MemoryBlock (good.getData(), good.getSize() / 2));
    // The byte that goes missing is the terminating zero; the XML text itself is still complete.
    states.emplace_back ("one byte short", juce::MemoryBlock (good.getData(), good.getSize() - 1));
    juce::MemoryBlock garbage (5000);
    random.fillBitsRandomly (garbage.getData(), garbage.getSize());
    states.emplace_back ("random bytes", garbage);
    juce::MemoryBlock lyingHeader (good);
    // Element 1 of the block seen as 32-bit words is bytes 4 to 7, the text length. The marker in
    // element 0 stays valid, so the length has to be compared with the real block size.
    static_cast<juce::uint32*> (lyingHeader.getData())[1] = 0x7fffffff; // claims a huge text length
    states.emplace_back ("header claims more than there is", lyingHeader);

    // Readable states that would change the release, each with one defect of form.
    juce::XmlElement changing ("ZEMMarivane");
    // A release of 10 instead of 250 makes acceptance visible: if one of the states below got
    // through, the check in the loop would read 10.
    changing.setAttribute ("releaseMs", 10.0);
    juce::MemoryBlock longer = binaryXml (changing);
    // With the length one too high, the terminating zero is counted as part of the text and
    // nothing is left to end it.
    static_cast<juce::uint32*> (longer.getData())[1] += 1;
    states.emplace_back ("text length one more than the text", longer);
    juce::MemoryBlock padded = binaryXml (changing);
    // The explicit count of 3 matters, because the literal starts with a zero and would have
    // length 0 as a C string.
    padded.append ("\0\0\0", 3);
    states.emplace_back ("bytes after the terminating zero", padded);
    // Copies the readable XML and adds one attribute. JUCE decodes attributes whose names start
    // with "base64:" into binary data and takes the number before the dot as the size, here -1.
    juce::XmlElement withBinary (changing);
    withBinary.setAttribute ("base64:x", "-1.AAAA"); // JUCE would allocate SIZE_MAX bytes
    states.emplace_back ("binary data declaring a negative size", binaryXml (withBinary));
    // Assembled by hand because XmlElement writes only complete tags. The header is truthful: the
    // text is 27 characters, and 4 + 4 + 27 + 1 gives a block of 36 bytes. That leaves the
    // unfinished start tag as the sole defect.
    const std::string cutOff = "<ZEMMarivane releaseMs=\"10\"";
    const auto cutOffLength = static_cast<juce::uint32> (cutOff.size());
    juce::MemoryBlock cut;
    cut.append (&PluginStateValues::binaryXmlMagic, 4);
    cut.append (&cutOffLength, 4);
    // The extra byte is the string's own terminating zero, which the length field does not count.
    cut.append (cutOff.c_str(), cutOff.size() + 1);
    states.emplace_back ("root cut off inside its start tag", cut);

    for (const auto& [label, data] : states)
    {
        SCOPED_TRACE (label);
        loadState (processor, data);
        EXPECT_EQ (processor.getParams().getFloat (PARAM_FLOAT_RELEASE_MS), 250.0f);
        EXPECT_EQ (processor.editorWidth, 900);
        expectEveryParameterInRange (processor);
    }
    // A null pointer with a non-zero size must be rejected before a byte is read, so the size
    // alone cannot be relied on.
    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (processor.getParams().getFloat (PARAM_FLOAT_RELEASE_MS), 250.0f);
    juce::ignoreUnused (before);
}

// Calls the depth check directly on text, without a processor. The check has to recognise enough
// XML syntax to tell real tags from look-alikes, since a miscount would either refuse good states
// or let deep ones reach the recursive parser.
TEST (ProcessorBase, XmlNestingIsMeasuredBeforeParsing)
{
    struct Case
    {
        const char* xml;
        int maxDepth;
        bool within;
        const char* label;
    };
    // Depth counts open elements at the deepest point, and reaching maxDepth is allowed. In the
    // "mixed" text, a, c and d are open together, so it needs 3 and fails against 2. Siblings
    // close before the next one opens, so three in a row still have depth 1. Three unclosed tags
    // reach depth 3 without a single end tag and are refused at 2.
    const Case cases[] = {
        { "", 1, true, "empty" },
        { "<a/>", 1, true, "one empty element" },
        { "<a><b/></a>", 1, false, "two levels against one" },
        { "<a><b/></a>", 2, true, "two levels against two" },
        { "<a></a><a></a><a/>", 1, true, "siblings do not nest" },
        { "<a x=\"1>2\" y='/>'><b/></a>", 2, true, "quoted > and /> inside attribute values" },
        { "<?xml version=\"1.0\"?><!DOCTYPE a><a><!-- <b><c><d> --><![CDATA[<e><f>]]></a>",
          1,
          true,
          "declarations, comments and CDATA hold no elements" },
        { "<a><a><a>", 2, false, "unclosed tags count as nesting" },
        { "<a><b></b><c><d/></c></a>", 3, true, "mixed" },
        { "<a><b></b><c><d/></c></a>", 2, false, "mixed, one too deep" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Other limits keep their defaults, so only the nesting depth can decide these rows.
        PluginStateValues::XmlLimits limits;
        limits.maxDepth = c.maxDepth;
        EXPECT_EQ (PluginStateValues::isXmlWithin (c.xml, std::strlen (c.xml), limits), c.within);
    }
}

TEST (ProcessorBase, DeeplyNestedStatesAreRefusedWithoutParsing)
{
    // The depth passed here does not include the root, which adds one level. That is why
    // maxStateNestingDepth itself is already refused below and one less is the deepest state that
    // loads.
    const auto nestedState = [] (int depth) {
        return test_fixtures::makeNestedBinaryXmlState (depth, "releaseMs=\"333\"");
    };

    PluginAudioProcessor processor;
    const float release = processor.getParams().getFloat (PARAM_FLOAT_RELEASE_MS);

    // Deep enough to overflow the stack in JUCE's recursive parser (it did at 100000 levels).
    for (const int depth : { 1000000, PluginAudioParameterState::maxStateNestingDepth })
    {
        SCOPED_TRACE (depth);
        loadState (processor, nestedState (depth));
        EXPECT_EQ (processor.getParams().getFloat (PARAM_FLOAT_RELEASE_MS), release);
    }

    // The root plus children up to the limit still load.
    loadState (processor, nestedState (PluginAudioParameterState::maxStateNestingDepth - 1));
    // The accepted state is the counterpart to the refusals: it proves that the fixture's
    // attribute is really read, so the unchanged release above is due to the depth.
    EXPECT_EQ (processor.getParams().getFloat (PARAM_FLOAT_RELEASE_MS), 333.0f);
}

// Loads one well-formed state whose values are mostly unusable. Values that are not numbers leave
// the parameter as it was, while numbers out of range are brought to the nearest permitted value,
// and one bad attribute must not stop the others from loading.
TEST (ProcessorBase, HostileStateValuesAreClampedOrIgnored)
{
    PluginAudioProcessor processor;
    const float attackBefore = processor.getParams().getFloat (PARAM_FLOAT_ATTACK_MS);
    const float gainBefore = processor.getParams().getFloat (PARAM_FLOAT_INPUT_GAIN_V2);

    juce::XmlElement xml ("ZEMMarivane");
    xml.setAttribute ("attackMs", "nan");
    xml.setAttribute ("inputGainV2", "abc");
    xml.setAttribute ("blockSize", "-1e30");
    // No particular result is expected for infinity; the range check at the end requires only that
    // the release is finite and within bounds.
    xml.setAttribute ("releaseMs", "inf");
    xml.setAttribute ("historyLength", "1000.4");
    // Far beyond what an int can hold, so the value has to be limited before it is converted. The
    // expected result is the top channel index, 127.
    xml.setAttribute ("channelIndex", "1e12");
    xml.setAttribute ("loudnessTypeV2", "-3");
    xml.setAttribute ("bypass", "true");
    xml.setAttribute ("noSuchParameter", "5");
    loadState (processor, binaryXml (xml));

    const auto& store = processor.getParams();
    EXPECT_EQ (store.getFloat (PARAM_FLOAT_ATTACK_MS), attackBefore) << "NaN ignored";
    EXPECT_EQ (store.getFloat (PARAM_FLOAT_INPUT_GAIN_V2), gainBefore) << "text ignored";
    EXPECT_EQ (store.getFloat (PARAM_FLOAT_BLOCK_SIZE), 32.0f) << "clamped to the host minimum";
    EXPECT_EQ (store.getFloat (PARAM_FLOAT_HISTORY_LENGTH), 1000.0f) << "snapped to its step";
    EXPECT_EQ (store.getInt (PARAM_INT_CHANNEL_INDEX), 127);
    EXPECT_EQ (store.getInt (PARAM_INT_LOUDNESS_TYPE_V2), 0);
    EXPECT_TRUE (store.getBool (PARAM_BOOL_BYPASS));
    EXPECT_EQ (processor.getStateTree().getProperty ("noSuchParameter").toString(), "5")
        << "unknown properties stay in the tree";
    expectEveryParameterInRange (processor);
}

// Reads the play head in four situations: none, one without a position, one with tempo only and
// one with time only. Each field that the host leaves out must be reported as absent,
// independently of the others.
TEST (ProcessorBase, PlayHeadRecord)
{
    const auto none = PluginPlayHeadState::read (nullptr);
    EXPECT_FALSE (none.isPlaying);
    EXPECT_FALSE (none.hasTimeInSamples);
    EXPECT_FALSE (none.tempoBpm.has_value());
    EXPECT_EQ (none.timeInSamples, 0);

    FixedPlayHead head;
    const auto noPosition = PluginPlayHeadState::read (&head);
    EXPECT_FALSE (noPosition.isPlaying);
    EXPECT_FALSE (noPosition.tempoBpm.has_value());

    juce::AudioPlayHead::PositionInfo tempoOnly;
    tempoOnly.setBpm (133.0);
    tempoOnly.setIsPlaying (true);
    head.position = tempoOnly;
    const auto withTempo = PluginPlayHeadState::read (&head);
    EXPECT_TRUE (withTempo.isPlaying);
    ASSERT_TRUE (withTempo.tempoBpm.has_value());
    EXPECT_EQ (*withTempo.tempoBpm, 133.0);
    EXPECT_FALSE (withTempo.hasTimeInSamples);

    // A new PositionInfo without a tempo. The 133 read a moment ago must not reappear, so each
    // read has to start from an empty record.
    juce::AudioPlayHead::PositionInfo full;
    full.setTimeInSamples (48000);
    head.position = full;
    const auto withTime = PluginPlayHeadState::read (&head);
    EXPECT_TRUE (withTime.hasTimeInSamples);
    EXPECT_EQ (withTime.timeInSamples, 48000);
    EXPECT_FALSE (withTime.tempoBpm.has_value());
}

TEST (ProcessorBase, IndexHelpers)
{
    struct BandCase
    {
        int band;
        int first;
        int expected;
    };
    // Valid bands run from 0 to 7 and are added to the first index: 167 + 3 = 170 and 74 + 7 = 81.
    // Bands outside that span, 8 and -1, fall back to the first index, so the result never points
    // into a neighbouring group.
    for (const auto& c : { BandCase { 3, 167, 170 },
                           BandCase { 0, 167, 167 },
                           BandCase { 7, 74, 81 },
                           BandCase { 8, 167, 167 },
                           BandCase { -1, 167, 167 } })
        EXPECT_EQ (bandParameterIndex (c.band, c.first), c.expected) << c.band << " from " << c.first;

    // Runs one step past both ends, so -1 and numFloats must answer false. The five listed numbers
    // are positions in the float parameter list; inserting a parameter ahead of them shifts them.
    for (int i = -1; i <= PluginParams::numFloats; ++i)
    {
        const bool expected = i == 85 || i == 86 || i == 97 || i == 151 || i == 153;
        EXPECT_EQ (isThresholdParameter (i), expected) << i;
    }
}
} // namespace MARIVANE_UNITY_ID

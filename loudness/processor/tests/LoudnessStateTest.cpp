// The product's saved state: what it carries, round trips into a fresh processor, one small state per
// key migration and per default for older states, preset hints and older user-setting keys, snapshots,
// and states that are refused whole.

#include "framework/core/PluginStateValues.h"
#include "loudness/engine/LoudnessEngineRecords.h"
#include "loudness/engine/LoudnessUserSettings.h"
#include "loudness/measurement/LoudnessParams.h"
#include "loudness/processor/LoudnessAudioProcessor.h"
#include "tests/support/NestedStateFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace
{
using Attributes = std::vector<std::pair<const char*, const char*>>;

// Uses JUCE's own writer, so the header, the length and the terminating zero are those a host
// would hand back for an element JUCE can write.
juce::MemoryBlock binaryXml (const juce::XmlElement& xml)
{
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (xml, data);
    return data;
}

/** A small state of this product written the way older versions did: the root and its attributes. */
juce::MemoryBlock fixtureState (const Attributes& attributes)
{
    juce::XmlElement xml (LoudnessAudioProcessor::processorIdentifier);
    for (const auto& [name, value] : attributes)
        xml.setAttribute (name, value);
    // The root carries the product's tag name, so a test state is judged by its attributes and is
    // not turned away as foreign.
    return binaryXml (xml);
}

/** JUCE's binary XML form around any text, so that texts JUCE would never write can be given. */
juce::MemoryBlock binaryOfText (const std::string& text)
{
    // Counts the bytes of the text alone, without the terminating zero. A reader finds the end of
    // the data at length plus 9: four bytes of magic number, four of length and one zero.
    const auto length = static_cast<juce::uint32> (text.size());
    juce::MemoryBlock data;
    data.append (&PluginStateValues::binaryXmlMagic, sizeof (juce::uint32));
    data.append (&length, sizeof (length));
    data.append (text.data(), text.size());
    // Appends the zero byte of the empty literal as the terminator. It is not part of the length
    // written above.
    data.append ("", 1);
    return data;
}

// Goes through the entry point a host calls. That call returns nothing, so whether a state was
// taken has to be read from the processor afterwards.
void load (LoudnessAudioProcessor& processor, const juce::MemoryBlock& data)
{
    processor.setStateInformation (data.getData(), static_cast<int> (data.getSize()));
}

// The counterpart of load, through the host's entry point as well. The result can be given to load
// unchanged.
juce::MemoryBlock save (LoudnessAudioProcessor& processor)
{
    juce::MemoryBlock data;
    processor.getStateInformation (data);
    return data;
}

// Floats, ints and bools are numbered separately, so an index names a parameter only together with
// its kind.
enum class Kind
{
    Float,
    Int,
    Bool
};

// Brings the three kinds to one type so that a table can hold them side by side. Floats and ints
// convert to double without loss, which lets the tests compare exactly; a bool reads as 1 or 0.
double valueOf (const PluginParams& store, Kind kind, int index)
{
    switch (kind)
    {
        case Kind::Float:
            return store.getFloat (index);
        case Kind::Int:
            return store.getInt (index);
        case Kind::Bool:
            return store.getBool (index) ? 1.0 : 0.0;
    }
    // Reached only by a value that is none of the enumerators; the switch returns for all three of
    // them.
    return 0.0;
}

// The inverse of valueOf. Ints lose their fraction, and a bool is on above 0.5, so the 0 and 1 of
// the tables map cleanly.
void setValue (PluginParams& store, Kind kind, int index, double value)
{
    switch (kind)
    {
        case Kind::Float:
            store.setFloat (index, false, nullptr, static_cast<float> (value));
            break;
        case Kind::Int:
            store.setInt (index, static_cast<int> (value), false, nullptr);
            break;
        case Kind::Bool:
            store.setBool (index, value > 0.5, false, nullptr);
            break;
    }
}

/** The parameters the state carries but the host does not see; the ones named in the task first. */
struct StoredExtra
{
    Kind kind;
    int index;
    // Chosen to be exact as a float, so that it can be compared for equality after a round trip.
    double value;
};
// Host parameters are set through the host in the round trip. These have to be written to the
// store directly, since no host parameter exists for them.
const StoredExtra namedExtras[] = {
    { Kind::Int, PARAM_INT_LOOKAHEAD_BUDGET_UNITS, LOUDNESS_TIME_UNIT_SAMPLES },
    { Kind::Int, PARAM_INT_ATTACK_BUDGET_UNITS, LOUDNESS_TIME_UNIT_BEATS },
    { Kind::Float, PARAM_FLOAT_ATTACK_BUDGET, 1500.0 },
    { Kind::Float, PARAM_FLOAT_ATTACK_BUDGET_MS, 42.5 },
    { Kind::Float, PARAM_FLOAT_ATTACK_BUDGET_BEATS_NUM, 3.0 },
    { Kind::Float, PARAM_FLOAT_ATTACK_BUDGET_BEATS_DEN, 8.0 },
    { Kind::Int, PARAM_INT_LOOKAHEAD_MODE_V2, 4 },
    { Kind::Int, PARAM_INT_DYNAMICS_TYPE, 3 },
    { Kind::Int, PARAM_INT_LOW_LEVEL_TYPE_V3, 2 },
    { Kind::Int, PARAM_INT_TIMING_MODE_V3, 3 },
    { Kind::Bool, PARAM_BOOL_ENABLE_GAIN_CORRECTION, 0.0 },
};

/** One row of a migration or default table: the target starts at `sentinel`, a small state written
    the way an older version did is loaded, and the target must then hold `expected`. */
struct RowCase
{
    const char* label;
    // Empty means a root without attributes, that is, a state saved before the parameter existed.
    Attributes attributes;
    Kind kind;
    int index;
    // Where it differs from `expected`, the load must have written the target; where both are
    // equal, the load must have left it alone. It has to be a value the store accepts as it is.
    double sentinel;
    double expected;
};

// Each row gets its own processor, so no row can see what an earlier one loaded.
void expectRowCase (const RowCase& c)
{
    SCOPED_TRACE (juce::String (c.label) + " (index " + juce::String (c.index) + ")");
    LoudnessAudioProcessor processor;
    setValue (processor.getParams(), c.kind, c.index, c.sentinel);
    // Makes sure that the sentinel really is in the store. If it had been changed on the way in,
    // the outcome after the load would prove nothing.
    ASSERT_EQ (valueOf (processor.getParams(), c.kind, c.index), c.sentinel);
    load (processor, fixtureState (c.attributes));
    // The small tolerance covers values that are computed from an older key rather than copied.
    EXPECT_NEAR (valueOf (processor.getParams(), c.kind, c.index), c.expected, 1.0e-4);
}

/** Everything a load could change, to prove that a refused one changed nothing. */
struct ProcessorSnapshot
{
    // Reads everything straight from the processor without changing it, so it can be taken again
    // at any time for a comparison.
    explicit ProcessorSnapshot (LoudnessAudioProcessor& p)
        : values (p.getParams().getState()),
          tree (p.getStateTree().createXml()->toString()),
          width (p.editorWidth),
          height (p.editorHeight),
          activeSlot (p.getActiveState()),
          slotA (p.getABSlots().getSlot (LoudnessABSlots::SLOT_A)),
          hint (p.getPresetHints().currentName),
          canUndo (p.getUndoManager().canUndo())
    {}

    // Takes a second snapshot and compares it member by member, which names the part that changed
    // instead of reporting one overall mismatch.
    void expectSameAs (LoudnessAudioProcessor& p) const
    {
        const ProcessorSnapshot now (p);
        EXPECT_EQ (now.values.floats, values.floats);
        EXPECT_EQ (now.values.ints, values.ints);
        EXPECT_EQ (now.values.bools, values.bools);
        EXPECT_EQ (now.tree, tree);
        EXPECT_EQ (now.width, width);
        EXPECT_EQ (now.height, height);
        EXPECT_EQ (now.activeSlot, activeSlot);
        EXPECT_EQ (now.slotA.floats, slotA.floats);
        EXPECT_EQ (now.slotA.ints, slotA.ints);
        EXPECT_EQ (now.hint, hint);
        EXPECT_EQ (now.canUndo, canUndo) << "a load clears the undo history";
    }

    PluginParameterState values;
    // Kept as text because copying a juce::ValueTree only shares its data. A copy would follow
    // later changes and compare equal to itself.
    juce::String tree;
    int width, height, activeSlot;
    // Loading a state can replace the A/B slots too, so one that is not merely the current values
    // is kept here.
    LoudnessABSlots::SlotRecord slotA;
    juce::String hint;
    // Worth checking since a load that succeeds clears the history; losing the undo step would
    // reveal a partial load.
    bool canUndo;
};

/** The engine's records composed as the engine composes them. */
struct Records : LoudnessParams, LoudnessEngineRecords
{
    // The order of the bases matters. LoudnessEngineRecords takes a reference to the parameters,
    // so LoudnessParams has to be constructed before it.
    Records() : LoudnessEngineRecords (static_cast<LoudnessParams&> (*this))
    {
        resetParams (true, true, true);
    }
};

/** Restores the process-wide user settings a test changes. */
struct UserSettingsGuard
{
    // Copies the values at construction. It therefore has to be created before the test makes its
    // first change.
    UserSettingsGuard() : saved (LoudnessUserSettings::getInstance().getValues()) {}
    // Runs on an early return from a failed assertion as well, so one failing test does not leave
    // its settings to the next.
    ~UserSettingsGuard()
    {
        LoudnessUserSettings::getInstance().update ([this] (LoudnessUserSettings::Values& v) { v = saved; });
    }
    LoudnessUserSettings::Values saved;
};
} // namespace

//==============================================================================
TEST (LoudnessState, CarriesEveryUserSettableParameterButNeverTheOutputs)
{
    // Sorts the stored parameters into those the host sees and the rest. The fixed totals make a
    // parameter added, dropped or registered without a decision about the saved state show up
    // here.
    int registered = 0, extras = 0;
    for (int i = 0; i < PluginParams::numFloats; ++i)
        if (LoudnessStateSerialization::isStoredFloat (i))
            ++(PluginAudioParameterState::isFloatRegistered (i) ? registered : extras);
    for (int i = 0; i < PluginParams::numInts; ++i)
        if (LoudnessStateSerialization::isStoredInt (i))
            ++(PluginAudioParameterState::isIntRegistered (i) ? registered : extras);
    for (int i = 0; i < PluginParams::numBools; ++i)
        if (LoudnessStateSerialization::isStoredBool (i))
            ++(PluginAudioParameterState::isBoolRegistered (i) ? registered : extras);
    // The two left out are values the engine writes, not settings, so they have no place in a
    // saved state.
    EXPECT_EQ (registered, 125) << "127 host parameters without gainReduction and gainChangeWrite";
    // 369 rows minus the 127 host parameters and the 13 superseded rows the host does not see (12
    // legacy twins and the bucket count).
    EXPECT_EQ (extras, 369 - 127 - 13);

    LoudnessAudioProcessor processor;
    const auto state = save (processor);
    // Eight header bytes and the terminating zero make nine, so a larger size means there is text
    // in between. The offsets below rely on it.
    ASSERT_GT (state.getSize(), 9u);
    const auto* bytes = static_cast<const char*> (state.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), PluginStateValues::binaryXmlMagic);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), state.getSize() - 9) << "text length";
    EXPECT_EQ (bytes[state.getSize() - 1], 0) << "terminating zero";

    // The text starts right after the magic number and the length, four bytes each.
    const auto xml = juce::parseXML (juce::String::fromUTF8 (bytes + 8));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "ZEMMarivane");
    // 125 plus 229 plus 4, which is 358. Checking the exact number also catches attributes that
    // nobody listed by name.
    EXPECT_EQ (xml->getNumAttributes(), registered + extras + 4) << "parameters, editor size, preset hints";
    for (const char* present : { "editorWidth",
                                 "editorHeight",
                                 "presetMatchHint",
                                 "loadedPresetForcesLoadPresetRanges",
                                 "enableGainCorrection",
                                 "lookaheadBudgetUnits",
                                 "dynamicsType",
                                 "loudnessType" })
        EXPECT_TRUE (xml->hasAttribute (present)) << present;
    // The engine's outputs and some superseded keys. The older keys are still read where a
    // migration exists, but writing them again would leave two keys for one setting.
    for (const char* absent : { "gainReduction",
                                "gainChangeWrite",
                                "meterType",
                                "timingMode",
                                "lowLevelType",
                                "gainCorrection",
                                "targetLoudness" })
        EXPECT_FALSE (xml->hasAttribute (absent)) << absent;
    // The A/B slots are the single child here; the snapshots would be a second one.
    ASSERT_EQ (xml->getNumChildElements(), 1) << "no snapshots without an engine";
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "ABSlotsStringIDs");
}

// The host parameter and the store can hold different values for a moment. This test creates such
// a difference on purpose and checks that the requested source decides which one is written.
TEST (LoudnessState, WritesHostValuesOrStoreValues)
{
    LoudnessAudioProcessor processor;
    auto& store = processor.getParams();
    const float storeDryWet = store.getFloat (PARAM_FLOAT_DRY_WET);
    {
        // The host parameter moves without the store following (as a deferred host change would).
        const PluginAudioParameterState::ScopedParameterPush push (&processor);
        *processor.getFloatParameter (PARAM_FLOAT_DRY_WET) = 12.5f;
        *processor.getIntParameter (PARAM_INT_OUTPUT_TYPE) = 2;
    }
    // Confirms that the two sides really differ. Without that, both sources would give the same
    // tree and the checks below would be empty.
    ASSERT_EQ (store.getFloat (PARAM_FLOAT_DRY_WET), storeDryWet);

    const LoudnessStateSerialization serializer (store, &processor);
    using Source = LoudnessStateSerialization::ValueSource;
    // Both trees come from the same serializer, so the source is passed with each call and is not
    // a lasting setting of the object.
    const auto fromHost = serializer.createParameterState (Source::hostParameters);
    const auto fromStore = serializer.createParameterState (Source::store);
    EXPECT_EQ (fromHost.getType().toString(), "LoudnessParameterState");
    EXPECT_EQ (static_cast<double> (fromHost["dryWet"]), 12.5);
    EXPECT_EQ (static_cast<int> (fromHost["outputType"]), 2);
    EXPECT_EQ (static_cast<double> (fromStore["dryWet"]), storeDryWet);
    EXPECT_EQ (static_cast<int> (fromStore["outputType"]), store.getInt (PARAM_INT_OUTPUT_TYPE));

    // Without a processor every value comes from the store.
    const LoudnessStateSerialization storeOnly (store, nullptr);
    EXPECT_EQ (static_cast<double> (storeOnly.createParameterState (Source::hostParameters)["dryWet"]),
               storeDryWet);
}

// Moves the stored parameters away from their defaults, saves, loads into a new processor and
// compares. A value that failed to travel would show up as the default of the new processor.
TEST (LoudnessState, RoundTripIntoAFreshProcessorReproducesEverything)
{
    LoudnessAudioProcessor source;
    auto& store = source.getParams();
    source.switchSlot (LoudnessABSlots::SLOT_C); // slot A keeps the defaults, C takes what follows

    // Every host parameter away from its default, as automation or a generic editor would.
    for (auto* parameter : source.getParameters())
    {
        // A switch has just two ends, so it goes to the other one. Everything else goes to 0.2 or
        // 0.8 of the normalized range, whichever lies on the far side: a default of 0.75 becomes
        // 0.2, and one of 0.3 becomes 0.8.
        const bool isSwitch = parameter->getNumSteps() == 2;
        const bool high = parameter->getDefaultValue() > 0.5f;
        parameter->setValueNotifyingHost (isSwitch ? (high ? 0.0f : 1.0f) : (high ? 0.2f : 0.8f));
    }
    // Every other stored parameter too: the named ones to meaningful values, the rest to any other.
    for (int i = 0; i < PluginParams::numFloats; ++i)
        if (LoudnessStateSerialization::isStoredFloat (i) &&
            ! PluginAudioParameterState::isFloatRegistered (i))
            store.setFloat (i, false, nullptr, store.getFloat (i) + 1.25f);
    // One choice further, wrapping at the end: with four choices, 3 becomes 0. The lower bound of
    // 2 keeps the modulus from being 0 or 1, where the division would be undefined or the result
    // stuck at 0.
    for (int i = 0; i < PluginParams::numInts; ++i)
        if (LoudnessStateSerialization::isStoredInt (i) && ! PluginAudioParameterState::isIntRegistered (i))
            store.setInt (i, (store.getInt (i) + 1) % std::max (2, getIntChoiceCount (i)), false, nullptr);
    for (int i = 0; i < PluginParams::numBools; ++i)
        if (! PluginAudioParameterState::isBoolRegistered (i))
            store.setBool (i, ! store.getBool (i), false, nullptr);
    // Comes after the general loops on purpose, because those have already moved the same
    // parameters and would overwrite the chosen values.
    for (const auto& extra : namedExtras)
        setValue (store, extra.kind, extra.index, extra.value);
    // An output of the engine, set so that there is something to leave behind. The loaded side
    // must show 0 instead of 7.
    store.setFloat (PARAM_FLOAT_GAIN_CHANGE_WRITE, true, nullptr, 7.0f);

    source.editorWidth = 1280;
    source.editorHeight = 720;
    source.getPresets().restoreHints ({ "Mastering -14", true });
    // The last change before the save, made while slot C is active. The slot's record can only
    // contain 33 if saving captures the current values first.
    store.setFloat (PARAM_FLOAT_DRY_WET, false, nullptr, 33.0f);

    const auto state = save (source);
    LoudnessAudioProcessor restored;
    load (restored, state);
    const auto& loaded = restored.getParams();

    // Counts the comparisons, so that a loop skipping everything can't pass unnoticed. The
    // expected sum is 354.
    int compared = 0;
    for (int i = 0; i < PluginParams::numFloats; ++i)
        if (LoudnessStateSerialization::isStoredFloat (i))
        {
            EXPECT_EQ (loaded.getFloat (i), store.getFloat (i)) << PluginParams::getFloatId (i);
            ++compared;
        }
    for (int i = 0; i < PluginParams::numInts; ++i)
        if (LoudnessStateSerialization::isStoredInt (i))
        {
            EXPECT_EQ (loaded.getInt (i), store.getInt (i)) << PluginParams::getIntId (i);
            ++compared;
        }
    for (int i = 0; i < PluginParams::numBools; ++i)
    {
        EXPECT_EQ (loaded.getBool (i), store.getBool (i)) << PluginParams::getBoolId (i);
        ++compared;
    }
    EXPECT_EQ (compared, 125 + 369 - 127 - 13);
    for (const auto& extra : namedExtras)
        EXPECT_EQ (valueOf (loaded, extra.kind, extra.index), extra.value) << extra.index;

    // The host sees what the store holds; the engine's outputs start at 0 and stay out of the tree.
    for (int i = 0; i < PluginParams::numFloats; ++i)
    {
        // Null for a float the host does not see, so those are passed over here.
        if (auto* parameter = restored.getFloatParameter (i))
        {
            EXPECT_EQ (parameter->get(), loaded.getFloat (i)) << PluginParams::getFloatId (i);
        }
    }
    EXPECT_EQ (loaded.getFloat (PARAM_FLOAT_GAIN_CHANGE_WRITE), 0.0f);
    EXPECT_EQ (loaded.getFloat (PARAM_FLOAT_GAIN_REDUCTION), 0.0f);
    EXPECT_FALSE (restored.getStateTree().hasProperty ("gainChangeWrite"));
    EXPECT_FALSE (restored.getStateTree().hasProperty ("gainReduction"));
    // Loading is not an editing step, so there must be nothing to undo back to.
    EXPECT_FALSE (restored.getUndoManager().canUndo());

    EXPECT_EQ (restored.editorWidth, 1280);
    EXPECT_EQ (restored.editorHeight, 720);
    EXPECT_EQ (restored.getPresetHints().currentName, "Mastering -14");
    EXPECT_TRUE (restored.getPresetHints().loadedPresetForcesLoadPresetRanges);
    // The active slot travels too; a new processor that ignored it would not be expected to stand
    // on C.
    EXPECT_EQ (restored.getActiveState(), LoudnessABSlots::SLOT_C);
    for (int slot = 0; slot < LoudnessABSlots::numSlots; ++slot)
    {
        SCOPED_TRACE (slot);
        const auto& a = source.getABSlots().getSlot (slot);
        const auto& b = restored.getABSlots().getSlot (slot);
        // Slots that were never switched to must count as filled as well, or switching to one
        // after a load would have nothing to recall.
        EXPECT_TRUE (b.hasState);
        EXPECT_EQ (b.floats, a.floats);
        EXPECT_EQ (b.ints, a.ints);
        EXPECT_EQ (b.bools, a.bools);
    }
    EXPECT_EQ (restored.getABSlots().getSlot (LoudnessABSlots::SLOT_C).floats[PARAM_FLOAT_DRY_WET], 33.0f)
        << "the active slot is captured at the save";

    // Saving the restored processor gives the same state again.
    EXPECT_EQ (save (restored), state);
}

// Covers parameters that have no default rule of their own: a missing key means the current value
// stays. The new processor still has its defaults, so a second untouched one supplies the expected
// values.
TEST (LoudnessState, OlderStatesWithoutTheOtherParametersKeepTheirValues)
{
    LoudnessAudioProcessor fresh;
    LoudnessAudioProcessor processor;
    load (processor, fixtureState ({ { "dryWet", "40" } }));
    EXPECT_EQ (processor.getParams().getFloat (PARAM_FLOAT_DRY_WET), 40.0f);
    for (const auto& extra : namedExtras)
        EXPECT_EQ (valueOf (processor.getParams(), extra.kind, extra.index),
                   valueOf (fresh.getParams(), extra.kind, extra.index))
            << extra.index;
}

TEST (LoudnessState, GainCorrectionSurvivesAndReadsTheOlderKey)
{
    struct Case
    {
        Attributes attributes;
        // The value held before the load. It matters in the rows where no readable key is present,
        // because then it has to come through unchanged.
        bool before;
        bool expected;
        const char* label;
    };
    // The rows give the order of precedence: the parameter's own key, then the older one, then the
    // current value. Text that is no number counts as an absent key, so "bogus" leaves the value
    // on.
    const Case cases[] = {
        { {}, false, false, "neither key keeps the value (off)" },
        { {}, true, true, "neither key keeps the value (on)" },
        { { { "gainCorrection", "0" } }, true, false, "older key off" },
        { { { "gainCorrection", "1" } }, false, true, "older key on" },
        { { { "enableGainCorrection", "0" } }, true, false, "own key off" },
        { { { "gainCorrection", "0" }, { "enableGainCorrection", "1" } }, false, true, "own key wins" },
        { { { "gainCorrection", "bogus" } }, true, true, "unreadable older key is ignored" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        LoudnessAudioProcessor processor;
        processor.getParams().setBool (PARAM_BOOL_ENABLE_GAIN_CORRECTION, c.before, false, nullptr);
        load (processor, fixtureState (c.attributes));
        EXPECT_EQ (processor.getParams().getBool (PARAM_BOOL_ENABLE_GAIN_CORRECTION), c.expected);
    }

    // And through a save of our own, both ways.
    for (const bool value : { false, true })
    {
        LoudnessAudioProcessor source, restored;
        source.getParams().setBool (PARAM_BOOL_ENABLE_GAIN_CORRECTION, value, false, nullptr);
        // Starts as the opposite of the saved value, so the check can only pass if the load wrote
        // the parameter.
        restored.getParams().setBool (PARAM_BOOL_ENABLE_GAIN_CORRECTION, ! value, false, nullptr);
        load (restored, save (source));
        EXPECT_EQ (restored.getParams().getBool (PARAM_BOOL_ENABLE_GAIN_CORRECTION), value);
    }
}

//==============================================================================
TEST (LoudnessState, EveryMigrationRowLoadsItsValue)
{
    // Rows whose target the host does not see never change it: the sentinel stays.
    const RowCase cases[] = {
        { "loudnessType", { { "loudnessType", "3" } }, Kind::Int, PARAM_INT_LOUDNESS_TYPE_V2, 0, 3 },
        { "loudnessType with loudnessTypeV2",
          { { "loudnessType", "3" }, { "loudnessTypeV2", "7" } },
          Kind::Int,
          PARAM_INT_LOUDNESS_TYPE_V2,
          0,
          7 },
        { "meterType (not a host parameter)",
          { { "meterType", "4" } },
          Kind::Int,
          PARAM_INT_METER_TYPE_V2,
          2,
          2 },
        { "lookaheadMode (not a host parameter)",
          { { "lookaheadMode", "5" } },
          Kind::Int,
          PARAM_INT_LOOKAHEAD_MODE_V2,
          2,
          2 },
        { "timingMode (not a host parameter)",
          { { "timingMode", "5" } },
          Kind::Int,
          PARAM_INT_TIMING_MODE_V3,
          4,
          4 },
        { "timingModeV2 (not a host parameter)",
          { { "timingModeV2", "2" } },
          Kind::Int,
          PARAM_INT_TIMING_MODE_V3,
          4,
          4 },
        { "timingMode to timingLowLatency (runs with timingModeV3)",
          { { "timingMode", "5" } },
          Kind::Bool,
          PARAM_BOOL_TIMING_LOW_LATENCY,
          0,
          0 },
        { "lowLevelTypeV2 (not a host parameter)",
          { { "lowLevelTypeV2", "1" } },
          Kind::Int,
          PARAM_INT_LOW_LEVEL_TYPE_V3,
          1,
          1 },
        { "sidechainMode (not a host parameter)",
          { { "sidechainMode", "1" } },
          Kind::Int,
          PARAM_INT_SIDECHAIN_MODE_V2,
          2,
          2 },
        { "historyLengthUnits 2",
          { { "historyLengthUnits", "2" } },
          Kind::Int,
          PARAM_INT_HISTORY_LENGTH_UNITS_V2,
          0,
          3 },
        { "historyLengthUnits 1",
          { { "historyLengthUnits", "1" } },
          Kind::Int,
          PARAM_INT_HISTORY_LENGTH_UNITS_V2,
          0,
          1 },
        { "historyLengthUnits 0",
          { { "historyLengthUnits", "0" } },
          Kind::Int,
          PARAM_INT_HISTORY_LENGTH_UNITS_V2,
          2,
          0 },
        { "fftScaleType", { { "fftScaleType", "2" } }, Kind::Int, PARAM_INT_FFT_SCALE_TYPE_V2, 0, 2 },
        { "applyGain false", { { "applyGain", "0" } }, Kind::Int, PARAM_INT_MARIVANE_MODE_V2, 1, 2 },
        { "applyGain true", { { "applyGain", "1" } }, Kind::Int, PARAM_INT_MARIVANE_MODE_V2, 1, 0 },
        { "applyGain with marivaneMode",
          { { "applyGain", "0" }, { "marivaneMode", "1" } },
          Kind::Int,
          PARAM_INT_MARIVANE_MODE_V2,
          3,
          1 },
        { "marivaneMode", { { "marivaneMode", "1" } }, Kind::Int, PARAM_INT_MARIVANE_MODE_V2, 3, 1 },
        { "IIRContourType 0", { { "IIRContourType", "0" } }, Kind::Int, PARAM_INT_IIR_CONTOUR_TYPE_V2, 2, 0 },
        { "IIRContourType 3", { { "IIRContourType", "3" } }, Kind::Int, PARAM_INT_IIR_CONTOUR_TYPE_V2, 0, 4 },
        { "bucketCount", { { "bucketCount", "36" } }, Kind::Float, PARAM_FLOAT_BUCKET_SIZE, 10, 25 },
        { "bucketCount with bucketSize",
          { { "bucketCount", "36" }, { "bucketSize", "12" } },
          Kind::Float,
          PARAM_FLOAT_BUCKET_SIZE,
          10,
          12 },
        { "targetLoudness (not a host parameter)",
          { { "targetLoudness", "-20" } },
          Kind::Float,
          PARAM_FLOAT_TARGET_LOUDNESS_V2,
          -9,
          -9 },
        { "lookaheadMs", { { "lookaheadMs", "12.5" } }, Kind::Float, PARAM_FLOAT_LOOKAHEAD_MS_V2, 3, 12.5 },
        { "attackLookaheadRatio (not a host parameter)",
          { { "attackLookaheadRatio", "0.5" } },
          Kind::Float,
          PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT,
          20,
          20 },
        { "releaseLookaheadRatio (not a host parameter)",
          { { "releaseLookaheadRatio", "0.5" } },
          Kind::Float,
          PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT,
          20,
          20 },
        { "attackHoldLookaheadRatio (not a host parameter)",
          { { "attackHoldLookaheadRatio", "0.5" } },
          Kind::Float,
          PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT,
          20,
          20 },
        { "releaseHoldLookaheadRatio (not a host parameter)",
          { { "releaseHoldLookaheadRatio", "0.5" } },
          Kind::Float,
          PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT,
          20,
          20 },
    };
    // Some older values map to a different number: "applyGain" 0 becomes 2 and 1 becomes 0,
    // "historyLengthUnits" 2 becomes 3, "IIRContourType" 3 becomes 4, and a "bucketCount" of 36
    // becomes a bucket size of 25. Where a state holds both keys, the newer one wins: "bucketSize"
    // 12 is kept despite the count beside it. The sentinel 1 in the two plain "applyGain" rows is
    // neither of the possible results, so both must be real writes.
    for (const auto& c : cases)
        expectRowCase (c);
}

// In contrast to parameters that simply keep their value, a few get a fixed or computed value when
// the key is missing. The rows with the key present show that the default never replaces a stored
// value.
TEST (LoudnessState, EveryDefaultRowFillsWhatOlderStatesLack)
{
    // A vector and not an array, because the rows for the separate algorithms are added below. The
    // computed rows follow referenceSPL minus marivaneV3: 90 minus 5 is 85, and 80 minus -6 is 86.
    // A stored "targetSPL" of 60 wins over that calculation.
    std::vector<RowCase> cases = {
        { "ballisticsType", {}, Kind::Int, PARAM_INT_BALLISTICS_TYPE, 0, 3 },
        { "ballisticsType present",
          { { "ballisticsType", "1" } },
          Kind::Int,
          PARAM_INT_BALLISTICS_TYPE,
          0,
          1 },
        { "rmsWindowMs", {}, Kind::Float, PARAM_FLOAT_RMS_WINDOW_MS, 50, 300 },
        { "momentaryWindowMs", {}, Kind::Float, PARAM_FLOAT_MOMENTARY_WINDOW_MS, 50, 400 },
        { "shortTermWindowMs", {}, Kind::Float, PARAM_FLOAT_SHORT_TERM_WINDOW_MS, 1000, 3000 },
        { "momentaryWindowMs present",
          { { "momentaryWindowMs", "100" } },
          Kind::Float,
          PARAM_FLOAT_MOMENTARY_WINDOW_MS,
          50,
          100 },
        { "limiterThreshold (not a host parameter)", {}, Kind::Float, PARAM_FLOAT_LIMITER_THRESHOLD, -7, -7 },
        { "thresholdLink (runs with limiterThreshold)", {}, Kind::Bool, PARAM_BOOL_THRESHOLD_LINK, 0, 0 },
        { "targetSPL from referenceSPL and marivaneV3",
          { { "referenceSPL", "90" }, { "marivaneV3", "5" } },
          Kind::Float,
          PARAM_FLOAT_TARGET_SPL,
          70,
          85 },
        { "targetSPL with a negative gain",
          { { "referenceSPL", "80" }, { "marivaneV3", "-6" } },
          Kind::Float,
          PARAM_FLOAT_TARGET_SPL,
          70,
          86 },
        { "targetSPL present",
          { { "referenceSPL", "90" }, { "marivaneV3", "5" }, { "targetSPL", "60" } },
          Kind::Float,
          PARAM_FLOAT_TARGET_SPL,
          70,
          60 },
        { "showCompanion (not a host parameter)", {}, Kind::Bool, PARAM_BOOL_SHOW_COMPANION, 1, 1 },
    };
    // Each algorithm has a limiter threshold and a link flag of its own, found through an index
    // function. The host sees none of these thresholds, so their rows expect the sentinel back.
    for (const int algorithm : { LOUDNESS_ALGORITHM_INTEGRATED,
                                 LOUDNESS_ALGORITHM_SHORT_TERM,
                                 LOUDNESS_ALGORITHM_MOMENTARY,
                                 LOUDNESS_ALGORITHM_RMS,
                                 LOUDNESS_ALGORITHM_PEAK,
                                 LOUDNESS_ALGORITHM_TRUE_PEAK })
    {
        cases.push_back ({ "per-type limiter threshold (not a host parameter)",
                           {},
                           Kind::Float,
                           LoudnessParams::limiterThresholdIndex (algorithm),
                           -5,
                           -5 });
        cases.push_back ({ "per-type threshold link (runs with the threshold)",
                           {},
                           Kind::Bool,
                           LoudnessParams::thresholdLinkIndex (algorithm),
                           0,
                           0 });
    }
    for (const auto& c : cases)
        expectRowCase (c);
    // Checks the formula on its own, apart from any loading: 83 minus 3 is 80.
    EXPECT_EQ (LoudnessStateSerialization::targetSplForGain (83.0f, 3.0f), 80.0f)
        << "targetSPL = referenceSPL - marivaneV3";
}

// All the attributes are loaded as one state, which also shows that an unusable value costs only
// its own parameter and does not stop the others from loading.
TEST (LoudnessState, UntrustedValuesKeepOrLimit)
{
    LoudnessAudioProcessor processor;
    auto& store = processor.getParams();
    // A start away from the last choice, so that the limit applied to 1e12 is visible as a change.
    store.setInt (PARAM_INT_DYNAMICS_TYPE, 1, false, nullptr);
    // Remembered before the load, because the checks for "nan" and "abc" expect exactly this value
    // again.
    const float targetSpl = store.getFloat (PARAM_FLOAT_TARGET_SPL);
    const float attackBudget = store.getFloat (PARAM_FLOAT_ATTACK_BUDGET_MS);

    load (processor,
          fixtureState ({ { "targetSPL", "nan" },
                          { "referenceSPL", "1e9" },
                          { "attackBudgetMs", "abc" },
                          { "dynamicsType", "1e12" },
                          { "lookaheadModeV2", "-4" },
                          { "bypass", "true" },
                          { "miniMode", "2.5" },
                          { "unknownThing", "1" } }));
    EXPECT_EQ (store.getFloat (PARAM_FLOAT_TARGET_SPL), targetSpl) << "NaN keeps the value";
    EXPECT_EQ (store.getFloat (PARAM_FLOAT_REFERENCE_SPL), 120.0f) << "limited to the host range";
    EXPECT_EQ (store.getFloat (PARAM_FLOAT_ATTACK_BUDGET_MS), attackBudget) << "text keeps the value";
    EXPECT_EQ (store.getInt (PARAM_INT_DYNAMICS_TYPE), getIntChoiceCount (PARAM_INT_DYNAMICS_TYPE) - 1)
        << "an int without a host range stays within its choices";
    // The lower end is limited as well: -4 becomes the first choice.
    EXPECT_EQ (store.getInt (PARAM_INT_LOOKAHEAD_MODE_V2), 0);
    // A switch accepts the word "true", and 2.5 in the next line counts as on just like 1 does.
    EXPECT_TRUE (store.getBool (PARAM_BOOL_BYPASS));
    EXPECT_TRUE (store.getBool (PARAM_BOOL_MINI_MODE));
    EXPECT_FALSE (processor.getStateTree().hasProperty ("gainReduction"));
}

//==============================================================================
TEST (LoudnessState, PresetHintsAndOlderUserSettingKeys)
{
    // The two settings belong to the whole process and not to a processor. Declared first, the
    // guard is destroyed last, after the processors of this test are gone.
    const UserSettingsGuard guard;
    auto& settings = LoudnessUserSettings::getInstance();
    // Both settings go in with one update, so no state in between is ever stored.
    auto setBoth = [&settings] (bool visuals, bool ranges) {
        settings.update ([=] (LoudnessUserSettings::Values& v) {
            v.loadPresetVisuals = visuals;
            v.loadPresetRanges = ranges;
        });
    };

    struct Case
    {
        const char* label;
        Attributes attributes;
        // The columns before and after show the one-way effect of the older keys. A key that
        // changes nothing has the same value in both.
        bool visualsBefore, rangesBefore, visualsAfter, rangesAfter;
    };
    // Only "loadPresetVisuals" at 0 and "loadPresetRanges" at 1 have an effect. The opposite
    // values leave the user's setting alone, even where the setting disagrees with them.
    const Case cases[] = {
        { "no keys", {}, true, false, true, false },
        { "visuals off", { { "loadPresetVisuals", "0" } }, true, true, false, true },
        { "visuals on changes nothing", { { "loadPresetVisuals", "1" } }, false, true, false, true },
        { "ranges on", { { "loadPresetRanges", "1" } }, true, false, true, true },
        { "ranges off changes nothing", { { "loadPresetRanges", "0" } }, true, true, true, true },
        { "both", { { "loadPresetVisuals", "0" }, { "loadPresetRanges", "1" } }, true, false, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // The processor reads the user settings from the settings file when it is built.
        LoudnessAudioProcessor processor;
        // Has to follow the construction above, which would otherwise replace these values with
        // those from the file.
        setBoth (c.visualsBefore, c.rangesBefore);
        // Leftovers from an earlier preset. A state without hints must clear them, or the wrong
        // preset would still be named after the load.
        processor.getPresets().restoreHints ({ "stale", true });
        load (processor, fixtureState (c.attributes));
        EXPECT_EQ (settings.getValues().loadPresetVisuals, c.visualsAfter);
        EXPECT_EQ (settings.getValues().loadPresetRanges, c.rangesAfter);
        // The keys act on the user settings and are then dropped. Left in the tree, they would go
        // into the next save and act again on every load.
        EXPECT_FALSE (processor.getStateTree().hasProperty ("loadPresetVisuals"));
        EXPECT_FALSE (processor.getStateTree().hasProperty ("loadPresetRanges"));
        EXPECT_EQ (processor.getPresetHints().currentName, "") << "missing hints read as empty";
        EXPECT_FALSE (processor.getPresetHints().loadedPresetForcesLoadPresetRanges);
    }

    LoudnessAudioProcessor processor;
    load (processor,
          fixtureState (
              { { "presetMatchHint", "Broadcast -23" }, { "loadedPresetForcesLoadPresetRanges", "1" } }));
    EXPECT_EQ (processor.getPresetHints().currentName, "Broadcast -23");
    EXPECT_TRUE (processor.getPresetHints().loadedPresetForcesLoadPresetRanges);
}

// Works on records without a running engine. The data goes from the records into a tree, through
// the binary form and the parser, and into a second set of records.
TEST (LoudnessState, SnapshotsTravelWithTheState)
{
    Records source;
    // Room for two channels. Only channel 1 is filled below, so a mistake in the channel order
    // would be noticed.
    source.resizeSnapshots (2);
    const std::vector<float> spectrum { 1.0f, 2.0f, 3.0f, 4.0f };
    {
        // The snapshots are shared data, and access to them happens under this mutex. The block
        // ends before writeSnapshots is called with the same records.
        const std::lock_guard lock (source.snapshotMutex);
        source.snapshots.setSnapshot (MEASUREMENT_TYPE_TARGET, 1, 4, spectrum.data(), true, 0.5f);
    }

    juce::ValueTree tree ("ZEMMarivane");
    tree.appendChild (juce::ValueTree ("Snapshots"), nullptr); // a stale child is replaced
    // A single child afterwards means that the stale one was replaced and not joined by a second.
    LoudnessStateSerialization::writeSnapshots (tree, source);
    ASSERT_EQ (tree.getNumChildren(), 1);
    EXPECT_TRUE (tree.getChild (0).hasType ("Snapshots"));

    // Through the stored form, screened and parsed like a host state.
    juce::MemoryBlock data;
    LoudnessStateSerialization::writeBinary (tree, data);
    LoudnessAudioProcessor processor;
    // The screening and its limits are those for a state coming from a host, so the spectrum data
    // has to pass the same bounds.
    const auto parsed = processor.parseState (
        data.getData(), (int) data.getSize(), LoudnessStateSerialization::getStateLimits());
    ASSERT_TRUE (parsed.has_value());

    // No room for channels is made here, so the two spectra found below must come from what was
    // read.
    Records restored;
    LoudnessStateSerialization::readSnapshots (*parsed, restored);
    {
        const std::lock_guard lock (restored.snapshotMutex);
        const auto& held = restored.snapshots.getData (MEASUREMENT_TYPE_TARGET).held;
        // These three are asserted because the next comparison reads four floats through the
        // pointer of channel 1.
        ASSERT_EQ (held.binCount, 4);
        ASSERT_EQ (held.spectra.size(), 2u);
        ASSERT_NE (held.spectra[1], nullptr);
        EXPECT_EQ (std::vector<float> (held.spectra[1], held.spectra[1] + 4), spectrum);
        // The 0.5 given to setSnapshot comes back as the accumulated value of the same channel.
        EXPECT_EQ (held.accum[1], 0.5f);
    }

    // A tree without the child leaves the snapshots; records holding none remove the child.
    LoudnessStateSerialization::readSnapshots (juce::ValueTree ("ZEMMarivane"), restored);
    // Restored still holds what it read before, so its state has as many children as that of the
    // source.
    EXPECT_EQ (restored.getSnapshotsState().getNumChildren(), source.getSnapshotsState().getNumChildren());
    Records empty;
    LoudnessStateSerialization::writeSnapshots (tree, empty);
    EXPECT_EQ (tree.getNumChildren(), 0);

    // Without an engine, the processor saves a loaded "Snapshots" child again unchanged.
    juce::XmlElement withSnapshots ("ZEMMarivane");
    // The element takes ownership of its children, so the pointer has to be released from its
    // unique_ptr.
    withSnapshots.addChildElement (parsed->getChild (0).createXml().release());
    load (processor, binaryXml (withSnapshots));
    const auto saved = save (processor);
    const auto again = processor.parseState (
        saved.getData(), (int) saved.getSize(), LoudnessStateSerialization::getStateLimits());
    ASSERT_TRUE (again.has_value());
    EXPECT_TRUE (again->getChildWithName ("Snapshots").isEquivalentTo (parsed->getChild (0)));
}

//==============================================================================
TEST (LoudnessState, BrokenOrForeignStatesAreRefusedWhole)
{
    LoudnessAudioProcessor processor;
    auto& store = processor.getParams();
    // The store and the tree disagree, and the engine's output is set: a re-applied tree would
    // overwrite the first, a load of any kind would zero the second.
    store.setFloat (PARAM_FLOAT_DRY_WET, true, nullptr, 61.0f);
    // Zeroed by any load that goes through, which makes it the most sensitive sign of one that was
    // only meant to be refused.
    store.setFloat (PARAM_FLOAT_GAIN_CHANGE_WRITE, true, nullptr, 5.0f);
    // Set through the host, since this is what leaves an undo step; a later load that clears the
    // history can then be noticed.
    processor.getFloatParameter (PARAM_FLOAT_RELEASE_MS)->setValueNotifyingHost (0.3f); // one undo step
    processor.editorWidth = 900;
    processor.getPresets().restoreHints ({ "kept", false });
    ASSERT_TRUE (processor.getUndoManager().canUndo());
    // Taken once all the marks above are in place. Every refused state is compared with this one
    // snapshot, so changes would also add up and show.
    const ProcessorSnapshot before (processor);

    // A valid state whose two values both differ from the current ones. The broken variants are
    // built from it, so each is wrong in one respect.
    const auto good = fixtureState ({ { "dryWet", "40" }, { "editorWidth", "640" } });
    // Rewrites the two header words of a copy and leaves the text as it is. A delta of 0 changes
    // the magic number alone, and a delta of 1 claims one byte more than is there.
    auto withHeader = [&good] (juce::uint32 magic, juce::int64 lengthDelta) {
        juce::MemoryBlock data (good);
        auto* words = static_cast<juce::uint32*> (data.getData());
        words[0] = magic;
        words[1] = static_cast<juce::uint32> (words[1] + lengthDelta);
        return data;
    };
    // Stops before the closing bracket. By itself it is the text that does not parse; the other
    // rows finish it with whatever they want to test.
    const std::string body = "<ZEMMarivane dryWet=\"40\" editorWidth=\"640\"";
    juce::MemoryBlock noTerminator (good);
    // Overwrites the terminator with a space and keeps the size, so the length in the header still
    // fits.
    static_cast<char*> (noTerminator.getData())[good.getSize() - 1] = ' ';
    juce::MemoryBlock trailing (good);
    trailing.append ("xx", 2);
    juce::XmlElement foreign ("OtherProduct");
    foreign.setAttribute ("dryWet", 40);
    juce::MemoryBlock garbage (3000);
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    juce::Random (5).fillBitsRandomly (garbage.getData(), garbage.getSize());

    // For a base64 attribute the number before the dot declares the size of the decoded data, and
    // JUCE allocates that much before it reads the characters. The rows with a negative size, with
    // 2 GB and with 262145 therefore have to be refused from the text alone, before a tree is
    // built from it.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> states = {
        { "another root", binaryXml (foreign) },
        { "root differing in case", binaryOfText ("<zemmarivane dryWet=\"40\"/>") },
        { "wrong magic", withHeader (0x21324357, 0) },
        { "length one longer", withHeader (PluginStateValues::binaryXmlMagic, 1) },
        { "length one shorter", withHeader (PluginStateValues::binaryXmlMagic, -1) },
        { "length far beyond the data", withHeader (PluginStateValues::binaryXmlMagic, 0x7fff0000) },
        { "no terminating zero", noTerminator },
        { "bytes after the terminating zero", trailing },
        { "truncated", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "header only", juce::MemoryBlock (good.getData(), 8) },
        { "empty", juce::MemoryBlock() },
        { "random bytes", garbage },
        { "XML that does not parse", binaryOfText (body) },
        { "zero byte inside the text", binaryOfText (body + std::string (1, '\0') + "/>") },
        { "invalid UTF-8", binaryOfText (body + " presetMatchHint=\"\xff\xfe\"/>") },
        { "binary data declaring a negative size",
          binaryOfText (
              body +
              "><Snapshots><Target base64:channel_0_spectrum=\"-1.AAAA\"/></Snapshots></ZEMMarivane>") },
        { "binary data declaring 2 GB",
          binaryOfText (body +
                        "><Snapshots><Target base64:channel_0_spectrum=\"2000000000.AAAA\"/></Snapshots>"
                        "</ZEMMarivane>") },
        { "binary data above the largest spectrum", binaryOfText (body + " base64:x=\"262145.AAAA\"/>") },
        { "nested far too deep", test_fixtures::makeNestedBinaryXmlState (100000, "dryWet=\"40\"") },
    };
    // All states go to the same processor without a reset in between, because none of them may
    // leave a trace.
    for (const auto& [label, data] : states)
    {
        SCOPED_TRACE (label);
        load (processor, data);
        before.expectSameAs (processor);
        EXPECT_EQ (store.getFloat (PARAM_FLOAT_GAIN_CHANGE_WRITE), 5.0f);
    }
    // A null pointer with a positive size and a valid pointer with a negative size must both be
    // ignored without reading any data.
    processor.setStateInformation (nullptr, 100);
    processor.setStateInformation (good.getData(), -5);
    before.expectSameAs (processor);

    // The same data in the right form loads: the refusals above were about the form alone.
    for (const auto& [label, data] : std::vector<std::pair<const char*, juce::MemoryBlock>> {
             { "good", good },
             { "text", binaryOfText (body + "/>") },
             { "binary data within bounds", binaryOfText (body + " base64:x=\"3.AAAA\"/>") },
             { "nested within bounds", test_fixtures::makeNestedBinaryXmlState (20, "dryWet=\"40\"") } })
    {
        SCOPED_TRACE (label);
        // Back to a value other than the 40 in the data, since the state before it has already
        // been loaded.
        store.setFloat (PARAM_FLOAT_DRY_WET, true, nullptr, 61.0f);
        load (processor, data);
        EXPECT_EQ (store.getFloat (PARAM_FLOAT_DRY_WET), 40.0f);
    }
}

//==============================================================================
// A host state is bounded as a whole and screened in one pass before it is parsed; what the product does
// not read is never kept, so it is never saved back. Every load answers: the bound on each wait only
// tells a hang from an answer (speed is measured by hand and in the fuzz runs, not here).
TEST (LoudnessState, HostileStatesAreBoundedAndWhatTheProductDoesNotKnowIsNeverSavedBack)
{
    // Static, so the lambda below can use it without capturing it.
    static constexpr auto hangBound = std::chrono::minutes (2);
    LoudnessAudioProcessor processor;
    auto& store = processor.getParams();
    // Combines the load with the check of its duration, so the callers only have to look at the
    // values. It does not say whether the state was accepted.
    const auto loadAnswers = [&processor] (const juce::MemoryBlock& data) {
        const auto started = std::chrono::steady_clock::now();
        load (processor, data);
        return std::chrono::steady_clock::now() - started < hangBound;
    };
    // A root with `count` attributes named `prefix` + n, each holding `value`, and dryWet="40".
    const auto manyAttributes = [] (int count, const std::string& prefix, const std::string& value) {
        // Every such state also carries a valid dryWet of 40. If it were taken in part, the store
        // would show 40 in place of 61.
        std::string text = "<ZEMMarivane dryWet=\"40\"";
        for (int i = 0; i < count; ++i)
            text += " " + prefix + std::to_string (i) + "=\"" + value + "\"";
        return binaryOfText (text + "/>");
    };

    // Refused whole: the current values stay.
    struct Refused
    {
        const char* label;
        juce::MemoryBlock data;
    };
    // 64 times 1,048,576 characters, or 67,108,864. It is built once and used for both a known and
    // an unknown name, as a known name must not excuse the size.
    const std::string huge (64 << 20, 'x');
    // Apart from the last row the XML is well formed, so it is the amount that leads to the
    // refusal: too many attributes, too long a value or too many elements.
    const Refused refused[] = {
        { "100,000 unknown attributes (1.5 MB)", manyAttributes (100000, "u", "1") },
        { "one 64 MiB value under an unknown name",
          binaryOfText ("<ZEMMarivane dryWet=\"40\" u=\"" + huge + "\"/>") },
        { "one 64 MiB value under a known name",
          binaryOfText ("<ZEMMarivane dryWet=\"40\" presetMatchHint=\"" + huge + "\"/>") },
        { "a thousand elements",
          binaryOfText ("<ZEMMarivane dryWet=\"40\">" +
                        [] {
                            std::string children;
                            for (int i = 0; i < 1000; ++i)
                                children += "<c/>";
                            return children;
                        }() +
                        "</ZEMMarivane>") },
        { "an attribute without quotes", binaryOfText ("<ZEMMarivane dryWet=40/>") },
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.label);
        // Set again for each state, so that one wrongly accepted state does not make the following
        // ones fail too.
        store.setFloat (PARAM_FLOAT_DRY_WET, true, nullptr, 61.0f);
        EXPECT_TRUE (loadAnswers (c.data));
        EXPECT_EQ (store.getFloat (PARAM_FLOAT_DRY_WET), 61.0f);
    }
    // Larger than any state the product writes: refused before anything is read.
    {
        // One byte above the limit, filled with zeros. The limit itself is still allowed, as the
        // size check on the large save further down shows.
        juce::MemoryBlock oversized ((size_t) LoudnessStateSerialization::maxStateBytes + 1, true);
        store.setFloat (PARAM_FLOAT_DRY_WET, true, nullptr, 61.0f);
        EXPECT_TRUE (loadAnswers (oversized));
        EXPECT_EQ (store.getFloat (PARAM_FLOAT_DRY_WET), 61.0f);
    }

    // Within the bounds: loaded, and the next save carries nothing the product does not read.
    const juce::MemoryBlock plain = save (processor);
    // Around 220 KB in total: 4000 unknown attributes of about 31 characters, 40,000 base64
    // characters and 60,000 characters under a foreign name. The blob is consistent in itself,
    // since 40,000 characters of 6 bits are the 30,000 bytes it declares, so it is not refused as
    // malformed.
    const auto bloated = [&] {
        std::string text = "<ZEMMarivane dryWet=\"40\" editorWidth=\"640\" presetMatchHint=\"kept\"";
        for (int i = 0; i < 4000; ++i)
            text += " unknown" + std::to_string (i) + "=\"" + std::string (16, 'z') + "\"";
        text += " base64:blob=\"30000." + std::string (40000, 'A') + "\" foreign=\"" +
                std::string (60000, 'y') + "\">";
        // Unknown content below the root as well: a foreign child with one of its own, and on the
        // next line a child the product knows with an attribute it does not.
        text += "<Foreign a=\"1\"><Deeper b=\"2\"/></Foreign>";
        text += "<ABSlotsStringIDs activeSlot=\"0\" stray=\"1\"/>";
        return binaryOfText (text + "</ZEMMarivane>");
    }();
    EXPECT_TRUE (loadAnswers (bloated));
    // The known values beside the ballast have to arrive. Otherwise a refused state would also
    // pass the checks for absent names below.
    EXPECT_EQ (store.getFloat (PARAM_FLOAT_DRY_WET), 40.0f);
    EXPECT_EQ (processor.editorWidth, 640);
    const auto saved = save (processor);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    // The first and the last of the 4000, so a filter that stops partway is caught.
    EXPECT_FALSE (xml->hasAttribute ("unknown0"));
    EXPECT_FALSE (xml->hasAttribute ("unknown3999"));
    EXPECT_FALSE (xml->hasAttribute ("foreign"));
    EXPECT_FALSE (xml->hasAttribute ("base64:blob"));
    EXPECT_EQ (xml->getChildByName ("Foreign"), nullptr);
    if (const auto* slots = xml->getChildByName ("ABSlotsStringIDs"))
    {
        EXPECT_FALSE (slots->hasAttribute ("stray"));
    }
    EXPECT_EQ (xml->getStringAttribute ("presetMatchHint"), "kept");
    // The saved state is the size of one the product writes by itself, not the loaded one's.
    EXPECT_LT (saved.getSize(), plain.getSize() + 1024) << saved.getSize() << " against " << plain.getSize();

    // Held spectra of many wide channels would make a state no load takes: the save leaves them out, and
    // every setting still travels.
    {
        auto& engine = processor.getEngine();
        // With every measurement type filled at the largest bin count, this is meant to exceed the
        // size a load accepts.
        constexpr int channels = 16;
        engine.resizeSnapshots (channels);
        const std::vector<float> spectrum (LoudnessSnapshots::maxBinCount, 0.5f);
        {
            // Held for the whole filling and released at the end of this block, before the
            // processor is asked to save.
            const std::lock_guard lock (engine.snapshotMutex);
            for (int type = 0; type < numMeasurementTypes; ++type)
                for (int channel = 0; channel < channels; ++channel)
                    engine.snapshots.setSnapshot (
                        type, channel, LoudnessSnapshots::maxBinCount, spectrum.data(), true, 1.0f);
        }
        // A setting with a recognizable value, to show that leaving out the spectra does not cost
        // the rest of the state.
        store.setFloat (PARAM_FLOAT_RELEASE_MS, false, nullptr, 222.0f);
        const auto large = save (processor);
        // The same limit a load applies, so the product never writes a state that it would refuse
        // itself.
        EXPECT_LE ((juce::int64) large.getSize(), LoudnessStateSerialization::maxStateBytes);
        const auto withoutSnapshots =
            juce::AudioProcessor::getXmlFromBinary (large.getData(), (int) large.getSize());
        ASSERT_NE (withoutSnapshots, nullptr);
        EXPECT_EQ (withoutSnapshots->getChildByName ("Snapshots"), nullptr);
        // Moved away from the saved 222, so the value found after the load can only come from the
        // state.
        store.setFloat (PARAM_FLOAT_RELEASE_MS, false, nullptr, 100.0f);
        EXPECT_TRUE (loadAnswers (large));
        EXPECT_EQ (store.getFloat (PARAM_FLOAT_RELEASE_MS), 222.0f);
        // Removes the held spectra again, so the closing round trip below runs without them.
        engine.resizeSnapshots (0);
    }

    // Every attribute a real state holds is read as before: a saved state loads back to the same values.
    store.setFloat (PARAM_FLOAT_RELEASE_MS, false, nullptr, 321.0f);
    const auto real = save (processor);
    store.setFloat (PARAM_FLOAT_RELEASE_MS, false, nullptr, 100.0f);
    EXPECT_TRUE (loadAnswers (real));
    EXPECT_EQ (store.getFloat (PARAM_FLOAT_RELEASE_MS), 321.0f);
    // Compares the bytes and not just a few values: loading a state and saving it again must
    // reproduce it exactly.
    EXPECT_EQ (save (processor), real);
}
} // namespace MARIVANE_UNITY_ID

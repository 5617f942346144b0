// A/B slots: what a slot holds, switching, copying, recalling, and the tree form read back from
// hand-written and damaged trees.

#include "loudness/processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

#include <limits>

namespace MARIVANE_UNITY_ID
{

namespace
{
// The tests compare three places a value can be: the parameter store, a slot's record and the tree
// form. Some go through the processor, whose own slots act on its store, and others use a
// free-standing LoudnessABSlots fed from hand-built trees. A value set in the store reaches a
// record only by a capture, and a record reaches the store only by a recall, so the order of set,
// switch and copy decides what each check sees. Trees carry the slots as the numbers 0, 1 and 2
// for A, B and C.
constexpr int slotA = LoudnessABSlots::SLOT_A;
constexpr int slotB = LoudnessABSlots::SLOT_B;
constexpr int slotC = LoudnessABSlots::SLOT_C;

float dryWet (LoudnessAudioProcessor& p)
{
    return p.getParams().getFloat (PARAM_FLOAT_DRY_WET);
}

// Changes the current value only; the active slot's record keeps its old value until a switch or
// copy captures it.
void setDryWet (LoudnessAudioProcessor& p, float value)
{
    p.getParams().setFloat (PARAM_FLOAT_DRY_WET, false, nullptr, value);
}

juce::ValueTree slotsTree (int activeSlot)
{
    juce::ValueTree slots ("ABSlotsStringIDs");
    slots.setProperty ("activeSlot", activeSlot, nullptr);
    return slots;
}

// Takes both values as var so that a test can store text such as "x" or "true" where a number or
// bool belongs.
juce::ValueTree slotChild (const juce::var& slot, const juce::var& hasState)
{
    juce::ValueTree child ("ABSlot");
    child.setProperty ("slot", slot, nullptr);
    child.setProperty ("hasState", hasState, nullptr);
    return child;
}
} // namespace

TEST (LoudnessABSlots, HoldTheHostParametersWithoutTheOutputs)
{
    LoudnessAudioProcessor processor;
    const auto& slots = processor.getABSlots();
    EXPECT_EQ (processor.getActiveState(), slotA);
    // A precondition for the zero expected in the slot record below: because the store's value is
    // not 0, a 0 in the record shows that this parameter was not captured, not that a zero was
    // copied.
    ASSERT_NE (processor.getParams().getInt (PARAM_INT_LOOKAHEAD_BUDGET_UNITS), 0);

    int captured = 0;
    for (int i = 0; i < PluginParams::numFloats; ++i)
        captured += LoudnessABSlots::isCapturedFloat (i, processor) ? 1 : 0;
    for (int i = 0; i < PluginParams::numInts; ++i)
        captured += LoudnessABSlots::isCapturedInt (i, processor) ? 1 : 0;
    for (int i = 0; i < PluginParams::numBools; ++i)
        captured += LoudnessABSlots::isCapturedBool (i, processor) ? 1 : 0;
    EXPECT_EQ (captured, 125);
    EXPECT_FALSE (LoudnessABSlots::isCapturedFloat (PARAM_FLOAT_GAIN_REDUCTION, processor));
    EXPECT_FALSE (LoudnessABSlots::isCapturedFloat (PARAM_FLOAT_GAIN_CHANGE_WRITE, processor));
    EXPECT_FALSE (LoudnessABSlots::isCapturedInt (PARAM_INT_DYNAMICS_TYPE, processor))
        << "not a host parameter";

    // Right after construction every slot holds the defaults.
    for (int slot = 0; slot < LoudnessABSlots::numSlots; ++slot)
    {
        SCOPED_TRACE (slot);
        EXPECT_TRUE (slots.getSlot (slot).hasState);
        EXPECT_EQ (slots.getSlot (slot).floats[PARAM_FLOAT_DRY_WET], dryWet (processor));
        EXPECT_EQ (slots.getSlot (slot).ints[PARAM_INT_LOOKAHEAD_BUDGET_UNITS], 0)
            << "other parameters stay 0";
    }

    // The tree form: prefixed identifiers, never the outputs.
    juce::ValueTree tree ("ZEMMarivane");
    // The processor hands out its slots as const, so the writing is done on a copy.
    auto copy = slots;
    copy.writeState (tree, processor.getParams(), processor);
    const auto written = tree.getChildWithName ("ABSlotsStringIDs");
    ASSERT_TRUE (written.isValid());
    EXPECT_EQ (static_cast<int> (written["activeSlot"]), slotA);
    ASSERT_EQ (written.getNumChildren(), 3);
    const auto first = written.getChild (0);
    EXPECT_TRUE (first.hasType ("ABSlot"));
    // The two extra properties are "slot" and "hasState"; the rest is one property per captured
    // parameter, so this number must change together with the count checked above.
    EXPECT_EQ (first.getNumProperties(), 2 + 125);
    // The prefixes f_, i_ and b_ tell the float, int and bool parameters apart.
    EXPECT_TRUE (first.hasProperty ("f_lookaheadMsV2"));
    EXPECT_TRUE (first.hasProperty ("i_loudnessTypeV2"));
    EXPECT_TRUE (first.hasProperty ("b_bypass"));
    EXPECT_FALSE (first.hasProperty ("f_gainReduction"));
    EXPECT_FALSE (first.hasProperty ("f_gainChangeWrite"));
    EXPECT_FALSE (first.hasProperty ("i_dynamicsType"));
}

TEST (LoudnessABSlots, SwitchingCapturesTheSlotLeftAndRecallsTheOther)
{
    LoudnessAudioProcessor processor;
    auto& store = processor.getParams();
    // Set while A is active, so the 20 enters A's record only when the switch below leaves A.
    setDryWet (processor, 20.0f);
    processor.switchSlot (slotB); // B holds the defaults
    EXPECT_EQ (processor.getActiveState(), slotB);
    EXPECT_EQ (dryWet (processor), 100.0f);
    EXPECT_EQ (processor.getFloatParameter (PARAM_FLOAT_DRY_WET)->get(), 100.0f) << "the host follows";

    setDryWet (processor, 70.0f);
    // The gain change is not captured, so the 0 expected after the switch cannot come from a
    // record; the recall itself has to reset it.
    store.setFloat (PARAM_FLOAT_GAIN_CHANGE_WRITE, true, nullptr, 4.0f);
    processor.switchSlot (slotA);
    EXPECT_EQ (dryWet (processor), 20.0f) << "A as it was left";
    EXPECT_EQ (store.getFloat (PARAM_FLOAT_GAIN_CHANGE_WRITE), 0.0f) << "a recall resets the gain change";
    processor.switchSlot (slotB);
    EXPECT_EQ (dryWet (processor), 70.0f) << "B as it was left";

    // Switching to the active slot does nothing.
    setDryWet (processor, 71.0f);
    processor.switchSlot (slotB);
    EXPECT_EQ (dryWet (processor), 71.0f);

    // An empty slot keeps the current parameters and is filled when it is left.
    juce::ValueTree tree ("ZEMMarivane");
    auto empty = slotsTree (slotA);
    empty.appendChild (slotChild (0, false), nullptr);
    tree.appendChild (empty, nullptr);
    LoudnessABSlots slots;
    slots.readState (tree, processor);
    // False means that nothing was recalled, yet the switch takes place: A is captured with 71 and
    // C becomes active. The later steps rely on this, since leaving C stores the 5 in it.
    EXPECT_FALSE (slots.switchTo (slotC, store, processor));
    EXPECT_EQ (dryWet (processor), 71.0f);
    EXPECT_TRUE (slots.getSlot (slotA).hasState) << "captured when left";
    setDryWet (processor, 5.0f);
    EXPECT_TRUE (slots.switchTo (slotA, store, processor));
    EXPECT_EQ (dryWet (processor), 71.0f);
    EXPECT_TRUE (slots.switchTo (slotC, store, processor));
    EXPECT_EQ (dryWet (processor), 5.0f);
    // Here false means a refused slot number, and the active slot stays C.
    EXPECT_FALSE (slots.switchTo (7, store, processor));
    EXPECT_EQ (slots.getActiveSlot(), slotC);
}

TEST (LoudnessABSlots, CopyAndRecall)
{
    LoudnessAudioProcessor processor;
    auto& store = processor.getParams();
    setDryWet (processor, 30.0f);
    // The 30 was never captured by a switch, so B can receive it only if the copy captures the
    // active slot first.
    processor.copySlot(); // A (active, captured now) over B
    EXPECT_EQ (processor.getABSlots().getSlot (slotB).floats[PARAM_FLOAT_DRY_WET], 30.0f);
    EXPECT_EQ (processor.getABSlots().getSlot (slotC).floats[PARAM_FLOAT_DRY_WET], 100.0f);

    processor.switchSlot (slotB);
    setDryWet (processor, 45.0f);
    processor.copySlot(); // B over A
    EXPECT_EQ (processor.getABSlots().getSlot (slotA).floats[PARAM_FLOAT_DRY_WET], 45.0f);

    processor.switchSlot (slotC);
    // A value that neither A nor B holds, so a copy made from C would show in the checks below.
    setDryWet (processor, 12.0f);
    processor.copySlot(); // nothing with C active
    EXPECT_EQ (processor.getABSlots().getSlot (slotA).floats[PARAM_FLOAT_DRY_WET], 45.0f);
    EXPECT_EQ (processor.getABSlots().getSlot (slotB).floats[PARAM_FLOAT_DRY_WET], 45.0f);

    store.setFloat (PARAM_FLOAT_GAIN_CHANGE_WRITE, true, nullptr, -3.0f);
    EXPECT_TRUE (processor.recallSlot (slotA));
    EXPECT_EQ (dryWet (processor), 45.0f);
    EXPECT_EQ (store.getFloat (PARAM_FLOAT_GAIN_CHANGE_WRITE), 0.0f);
    EXPECT_EQ (processor.getActiveState(), slotC) << "a recall alone does not switch";
    EXPECT_FALSE (processor.recallSlot (-1));
    EXPECT_FALSE (processor.recallSlot (3));
}

TEST (LoudnessABSlots, ReadsHandWrittenAndDamagedTrees)
{
    LoudnessAudioProcessor processor;
    auto& store = processor.getParams();
    const auto before = store.getState();

    // No slots child: nothing changes.
    LoudnessABSlots slots;
    // Fills every slot first, so that hasState still being true after the read shows the records
    // were left alone.
    slots.captureAll (store, processor);
    slots.readState (juce::ValueTree ("ZEMMarivane"), processor);
    EXPECT_TRUE (slots.getSlot (slotC).hasState);

    // Only empty slots: all empty, the store untouched.
    juce::ValueTree onlyEmpty ("ZEMMarivane");
    auto emptySlots = slotsTree (1);
    for (int slot = 0; slot < 3; ++slot)
        emptySlots.appendChild (slotChild (slot, false), nullptr);
    onlyEmpty.appendChild (emptySlots, nullptr);
    slots.readState (onlyEmpty, processor);
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_FALSE (slots.getSlot (slot).hasState) << slot;
    EXPECT_EQ (slots.getActiveSlot(), slotB);
    EXPECT_FALSE (slots.recall (slotB, store, processor));
    EXPECT_EQ (store.getState().floats, before.floats);

    // Slot numbers out of range are ignored, an active slot out of range reads as A, a later child
    // replaces an earlier one with the same slot, absent or unreadable values read as 0, values are
    // limited to what their kind holds.
    struct Case
    {
        // A var, because a damaged tree may hold text here; "2" is still read as the number 2,
        // which selects C.
        juce::var activeSlot;
        int expectedActive;
    };
    for (const auto& c :
         { Case { 5, slotA }, Case { -1, slotA }, Case { "abc", slotA }, Case { "2", slotC } })
    {
        juce::ValueTree tree ("ZEMMarivane");
        juce::ValueTree slotsChild ("ABSlotsStringIDs");
        slotsChild.setProperty ("activeSlot", c.activeSlot, nullptr);
        auto outOfRange = slotChild (3, true);
        outOfRange.setProperty ("f_dryWet", 1.0, nullptr);
        slotsChild.appendChild (outOfRange, nullptr);
        // An unreadable slot number drops the child instead of reading as 0, which would have
        // filled slot A.
        slotsChild.appendChild (slotChild ("x", true), nullptr);
        auto earlier = slotChild (1, true);
        earlier.setProperty ("f_dryWet", 11.0, nullptr);
        slotsChild.appendChild (earlier, nullptr);
        auto later = slotChild (1, "true");
        later.setProperty ("f_dryWet", "22.5", nullptr);
        later.setProperty ("f_marivaneV3", "nan", nullptr);
        // Truncated toward zero, so 7.9 gives 7 and not 8.
        later.setProperty ("i_loudnessTypeV2", "7.9", nullptr);
        later.setProperty ("f_referenceSPL", 1.0e300, nullptr);
        later.setProperty ("b_bypass", "true", nullptr);
        later.setProperty ("f_gainChangeWrite", 9.0, nullptr);
        slotsChild.appendChild (later, nullptr);
        tree.appendChild (slotsChild, nullptr);

        LoudnessABSlots read;
        // Starts from filled records, so the empty A and C and the 0 for the absent target SPL
        // show that a read replaces what was there, including slots the tree does not mention.
        read.captureAll (store, processor);
        read.readState (tree, processor);
        EXPECT_EQ (read.getActiveSlot(), c.expectedActive);
        EXPECT_FALSE (read.getSlot (slotA).hasState);
        EXPECT_FALSE (read.getSlot (slotC).hasState);
        const auto& record = read.getSlot (slotB);
        ASSERT_TRUE (record.hasState);
        EXPECT_EQ (record.floats[PARAM_FLOAT_DRY_WET], 22.5f);
        EXPECT_EQ (record.floats[PARAM_FLOAT_MARIVANE_V3], 0.0f);
        EXPECT_EQ (record.ints[PARAM_INT_LOUDNESS_TYPE_V2], 7);
        EXPECT_EQ (record.floats[PARAM_FLOAT_REFERENCE_SPL], std::numeric_limits<float>::max());
        EXPECT_TRUE (record.bools[PARAM_BOOL_BYPASS]);
        EXPECT_EQ (record.floats[PARAM_FLOAT_GAIN_CHANGE_WRITE], 0.0f) << "never read";
        EXPECT_EQ (record.floats[PARAM_FLOAT_TARGET_SPL], 0.0f) << "absent";

        // Recalling it: every value limited by the store.
        ASSERT_TRUE (read.recall (slotB, store, processor));
        EXPECT_EQ (dryWet (processor), 22.5f);
        // The record keeps the largest float that 1.0e300 was limited to; the store's range brings
        // it to 120 only on recall. In the same way the absent target SPL, 0 in the record,
        // becomes 20.
        EXPECT_EQ (store.getFloat (PARAM_FLOAT_REFERENCE_SPL), 120.0f);
        EXPECT_EQ (store.getFloat (PARAM_FLOAT_TARGET_SPL), 20.0f);
        EXPECT_EQ (store.getFloat (PARAM_FLOAT_GAIN_CHANGE_WRITE), 0.0f);
    }
}
} // namespace MARIVANE_UNITY_ID

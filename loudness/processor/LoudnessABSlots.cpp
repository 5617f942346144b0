/*
 * Keeps three snapshots of the parameters and moves values between the parameter store, the
 * snapshots and the saved state tree. A single walk, forEachCaptured, selects the parameters for
 * capture, recall, writing and reading, so all four work on the same set. While the user edits,
 * the active slot's record lags behind the store, which is why switchTo, copyActiveToOther and
 * writeState capture it first. Loading fills the records and the active number but leaves the
 * store alone; the processor reads the live parameters separately. No lock is taken here, so
 * callers must keep calls from overlapping.
 */
#include "loudness/processor/LoudnessABSlots.h"

#include "loudness/processor/LoudnessState.h"

namespace
{
// These names are the saved format: readState looks them up literally, so after a rename, states
// saved earlier would no longer be found.
const juce::Identifier slotsType ("ABSlotsStringIDs");
const juce::Identifier slotType ("ABSlot");
const juce::Identifier activeSlotId ("activeSlot");
const juce::Identifier slotId ("slot");
const juce::Identifier hasStateId ("hasState");

// The kind prefix keeps the three kinds apart in one property list: a float and an int sharing an
// identifier would otherwise overwrite each other.
juce::Identifier floatKey (int index)
{
    return juce::Identifier (juce::String ("f_") + PluginParams::getFloatId (index));
}

juce::Identifier intKey (int index)
{
    return juce::Identifier (juce::String ("i_") + PluginParams::getIntId (index));
}

juce::Identifier boolKey (int index)
{
    return juce::Identifier (juce::String ("b_") + PluginParams::getBoolId (index));
}

/** Calls `f (kind, index)` for every captured parameter: floats, ints, bools, each by index. */
template <typename Fn>
void forEachCaptured (const PluginAudioParameterState& hostParameters, Fn&& f)
{
    for (int i = 0; i < PluginParams::numFloats; ++i)
        if (LoudnessABSlots::isCapturedFloat (i, hostParameters))
            f (PluginAudioParameterState::kindFloat, i);
    for (int i = 0; i < PluginParams::numInts; ++i)
        if (LoudnessABSlots::isCapturedInt (i, hostParameters))
            f (PluginAudioParameterState::kindInt, i);
    for (int i = 0; i < PluginParams::numBools; ++i)
        if (LoudnessABSlots::isCapturedBool (i, hostParameters))
            f (PluginAudioParameterState::kindBool, i);
}
} // namespace

//==============================================================================
bool LoudnessABSlots::isCapturedFloat (int index, const PluginAudioParameterState& hostParameters)
{
    // The index tests keep both outputs out even when the host has them registered, so a recall
    // cannot write old output values over current ones.
    return index != PARAM_FLOAT_GAIN_REDUCTION && index != PARAM_FLOAT_GAIN_CHANGE_WRITE &&
           hostParameters.getFloatParameter (index) != nullptr;
}

bool LoudnessABSlots::isCapturedInt (int index, const PluginAudioParameterState& hostParameters)
{
    return hostParameters.getIntParameter (index) != nullptr;
}

bool LoudnessABSlots::isCapturedBool (int index, const PluginAudioParameterState& hostParameters)
{
    return hostParameters.getBoolParameter (index) != nullptr;
}

const LoudnessABSlots::SlotRecord& LoudnessABSlots::getSlot (int slot) const noexcept
{
    // The fallback keeps the array access in bounds, but a caller cannot tell a wrong number from
    // a real request for slot A.
    return slots[static_cast<size_t> (isValidSlot (slot) ? slot : SLOT_A)];
}

//==============================================================================
void LoudnessABSlots::capture (int slot,
                               const PluginParams& store,
                               const PluginAudioParameterState& hostParameters)
{
    if (! isValidSlot (slot))
        return;
    auto& record = slots[static_cast<size_t> (slot)];
    // Starting from a blank record leaves no values of an earlier capture in entries that the walk
    // below skips.
    record = SlotRecord {};
    record.hasState = true;
    // The walk passes just three kinds, so the last branch can take bools without a test.
    forEachCaptured (hostParameters, [&] (int kind, int i) {
        const auto index = static_cast<size_t> (i);
        if (kind == PluginAudioParameterState::kindFloat)
            record.floats[index] = store.getFloat (i);
        else if (kind == PluginAudioParameterState::kindInt)
            record.ints[index] = store.getInt (i);
        else
            record.bools[index] = store.getBool (i);
    });
}

bool LoudnessABSlots::recall (int slot,
                              PluginParams& store,
                              const PluginAudioParameterState& hostParameters) const
{
    // The range test has to come first, since it guards the array index in the second half.
    if (! isValidSlot (slot) || ! slots[static_cast<size_t> (slot)].hasState)
        return false;
    const auto& record = slots[static_cast<size_t> (slot)];
    forEachCaptured (hostParameters, [&] (int kind, int i) {
        const auto index = static_cast<size_t> (i);
        // Mind the argument order: setFloat takes the value last, setInt and setBool take it
        // second.
        if (kind == PluginAudioParameterState::kindFloat)
            store.setFloat (i, false, nullptr, record.floats[index]);
        else if (kind == PluginAudioParameterState::kindInt)
            store.setInt (i, record.ints[index], false, nullptr);
        else
            store.setBool (i, record.bools[index], false, nullptr);
    });
    return true;
}

bool LoudnessABSlots::switchTo (int slot,
                                PluginParams& store,
                                const PluginAudioParameterState& hostParameters)
{
    if (! isValidSlot (slot) || slot == activeSlot)
        return false;
    // Capture must precede recall, which overwrites the store and with it any unsaved edits of the
    // slot being left. With A active and B filled, switchTo (1) stores the live values in A, loads
    // B and returns true. Going on to an empty C stores B and returns false with the parameters
    // unchanged; C is filled by the next capture.
    capture (activeSlot, store, hostParameters);
    const bool recalled = recall (slot, store, hostParameters);
    // Set after the recall, so a store listener that asks for the active slot during the recall
    // still gets the old one.
    activeSlot = slot;
    return recalled;
}

void LoudnessABSlots::copyActiveToOther (const PluginParams& store,
                                         const PluginAudioParameterState& hostParameters)
{
    if (activeSlot != SLOT_A && activeSlot != SLOT_B)
        return;
    // Edits made since the last capture exist only in the store; without this the other slot would
    // receive outdated values.
    capture (activeSlot, store, hostParameters);
    // The whole record is copied, hasState included, so an empty target becomes a filled slot.
    slots[static_cast<size_t> (activeSlot == SLOT_A ? SLOT_B : SLOT_A)] =
        slots[static_cast<size_t> (activeSlot)];
}

void LoudnessABSlots::captureAll (const PluginParams& store, const PluginAudioParameterState& hostParameters)
{
    activeSlot = SLOT_A;
    for (int slot = 0; slot < numSlots; ++slot)
        capture (slot, store, hostParameters);
}

//==============================================================================
void LoudnessABSlots::writeState (juce::ValueTree& tree,
                                  const PluginParams& store,
                                  const PluginAudioParameterState& hostParameters)
{
    // Brings the active record up to date, so the active slot is always written as filled.
    capture (activeSlot, store, hostParameters);

    const auto old = tree.getChildWithName (slotsType);
    // The new child is appended at the end and getChildWithName returns the first match, so an old
    // child left here would be the one loaded next time.
    if (old.isValid())
        tree.removeChild (old, nullptr);

    juce::ValueTree slotsTree (slotsType);
    slotsTree.setProperty (activeSlotId, activeSlot, nullptr);
    for (int slot = 0; slot < numSlots; ++slot)
    {
        const auto& record = slots[static_cast<size_t> (slot)];
        juce::ValueTree slotTree (slotType);
        slotTree.setProperty (slotId, slot, nullptr);
        slotTree.setProperty (hasStateId, record.hasState, nullptr);
        if (record.hasState)
            writeSlotParameters (record, slotTree, hostParameters);
        slotsTree.appendChild (slotTree, nullptr);
    }
    tree.appendChild (slotsTree, nullptr);
}

void LoudnessABSlots::readState (const juce::ValueTree& tree, const PluginAudioParameterState& hostParameters)
{
    const auto slotsTree = tree.getChildWithName (slotsType);
    if (! slotsTree.isValid())
        return;

    // Clearing the flag is enough to block a recall; the old values stay in the arrays until a
    // filled child replaces the record.
    for (auto& record : slots)
        record.hasState = false;

    const auto active = LoudnessStateSerialization::readNumber (slotsTree, activeSlotId);
    // Slot A is set first as the fallback: a stored 2 selects C, while a stored 3 or a missing
    // number leaves A.
    activeSlot = SLOT_A;
    if (active.has_value() && isValidSlot (LoudnessStateSerialization::toInt (*active)))
        activeSlot = LoudnessStateSerialization::toInt (*active);

    for (const auto& child : slotsTree)
    {
        const auto number = LoudnessStateSerialization::readNumber (child, slotId);
        // A missing number becomes -1, which fails the range test, so the child is skipped. Slots
        // are matched by this number, not by child order.
        const int slot = number.has_value() ? LoudnessStateSerialization::toInt (*number) : -1;
        if (! isValidSlot (slot))
            continue;
        const auto hasState = LoudnessStateSerialization::readNumber (child, hasStateId);
        if (! hasState.has_value() || *hasState <= 0.5)
            continue;

        auto& record = slots[static_cast<size_t> (slot)];
        // Keys missing from the child must read as 0 rather than keep values from before the load,
        // hence the blank record.
        record = SlotRecord {};
        record.hasState = true;
        readSlotParameters (child, record, hostParameters);
    }
}

void LoudnessABSlots::writeSlotParameters (const SlotRecord& record,
                                           juce::ValueTree& tree,
                                           const PluginAudioParameterState& hostParameters)
{
    forEachCaptured (hostParameters, [&] (int kind, int i) {
        const auto index = static_cast<size_t> (i);
        // Widening float to double is exact, so no precision is lost here.
        if (kind == PluginAudioParameterState::kindFloat)
            tree.setProperty (floatKey (i), static_cast<double> (record.floats[index]), nullptr);
        else if (kind == PluginAudioParameterState::kindInt)
            tree.setProperty (intKey (i), record.ints[index], nullptr);
        else
            tree.setProperty (boolKey (i), record.bools[index], nullptr);
    });
}

void LoudnessABSlots::readSlotParameters (const juce::ValueTree& tree,
                                          SlotRecord& record,
                                          const PluginAudioParameterState& hostParameters)
{
    // Only parameters registered now are looked up, and a missing key leaves its entry untouched,
    // so the caller has to pass a blank record. Values are not range-checked here. Bools are read
    // as numbers split at 0.5: 1 gives true, 0 gives false.
    forEachCaptured (hostParameters, [&] (int kind, int i) {
        const auto index = static_cast<size_t> (i);
        if (kind == PluginAudioParameterState::kindFloat)
        {
            if (const auto value = LoudnessStateSerialization::readNumber (tree, floatKey (i)))
                record.floats[index] = LoudnessStateSerialization::toFloat (*value);
        }
        else if (kind == PluginAudioParameterState::kindInt)
        {
            if (const auto value = LoudnessStateSerialization::readNumber (tree, intKey (i)))
                record.ints[index] = LoudnessStateSerialization::toInt (*value);
        }
        else if (const auto value = LoudnessStateSerialization::readNumber (tree, boolKey (i)))
            record.bools[index] = *value > 0.5;
    });
}

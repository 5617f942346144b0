#pragma once

/** Three complete parameter settings kept side by side for comparison (the editor's A/B buttons).

    A slot holds the values of every host-registered parameter (the JUCE parameter of that kind and
    index exists in the processor's parameter state) except the output-only "gainReduction" and
    "gainChangeWrite"; entries of other parameters stay 0. Switching captures the current parameters
    into the slot being left and recalls the chosen one. The slots travel with the host state as the
    child "ABSlotsStringIDs" of the state tree: property "activeSlot", and one child "ABSlot" per slot
    with "slot", "hasState" and, for a filled slot, one property per captured parameter named "f_",
    "i_" or "b_" followed by the parameter's identifier.

    Threads: [message] for everything (editor buttons, state save and load under the processor's state
    mutex, the after-reset capture). Recalling writes through the store's setters, which notify the
    store's listeners on the calling thread.
*/

#include "framework/core/params/PluginParams.h"
#include "framework/plugin/PluginAudioParameterState.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <cstdint>

class LoudnessABSlots
{
public:
    enum Slot : int
    {
        SLOT_A = 0,
        SLOT_B = 1,
        SLOT_C = 2
    };
    static constexpr int numSlots = 3;

    /** One captured setting, indexed like the parameters. */
    struct SlotRecord
    {
        std::array<float, PluginParams::numFloats> floats {};
        std::array<std::int32_t, PluginParams::numInts> ints {};
        std::array<bool, PluginParams::numBools> bools {};
        bool hasState = false;
    };

    /** All slots empty, slot A active. */
    LoudnessABSlots() = default;

    /** True for the parameters a slot holds: registered in `hostParameters`, not output-only. */
    [[nodiscard]] static bool isCapturedFloat (int index, const PluginAudioParameterState& hostParameters);
    [[nodiscard]] static bool isCapturedInt (int index, const PluginAudioParameterState& hostParameters);
    [[nodiscard]] static bool isCapturedBool (int index, const PluginAudioParameterState& hostParameters);

    //==============================================================================
    /** Clears the slot, marks it filled and copies the store's value of every captured parameter into
        it. A slot outside 0..2 is ignored. */
    void capture (int slot, const PluginParams& store, const PluginAudioParameterState& hostParameters);

    /** A filled slot writes every captured parameter back into the store (not silent: the host and the
        editor follow through the store's listeners; the store limits each value) and returns true; an
        empty slot, or one outside 0..2, changes nothing and returns false. */
    [[nodiscard]] bool
    recall (int slot, PluginParams& store, const PluginAudioParameterState& hostParameters) const;

    /** Switches to `slot` when it differs from the active one: captures the active slot, recalls `slot`
        and makes it active whether or not it held a setting (an empty slot keeps the current
        parameters). True when a setting was recalled. */
    [[nodiscard]] bool
    switchTo (int slot, PluginParams& store, const PluginAudioParameterState& hostParameters);

    /** Copies between the first two slots: the active one (A or B) is captured and copied over the
        other. With slot C active nothing happens. */
    void copyActiveToOther (const PluginParams& store, const PluginAudioParameterState& hostParameters);

    /** After a reset of the parameters: slot A becomes active and all three slots hold the current
        values. */
    void captureAll (const PluginParams& store, const PluginAudioParameterState& hostParameters);

    //==============================================================================
    /** Captures the active slot, then replaces the tree's "ABSlotsStringIDs" child by the slots,
        appended at the end (no undo). */
    void writeState (juce::ValueTree& tree,
                     const PluginParams& store,
                     const PluginAudioParameterState& hostParameters);

    /** Reads "ABSlotsStringIDs" back; without that child nothing changes. Every slot is emptied first;
        an "activeSlot" outside 0..2 reads as 0; children with a "slot" outside 0..2 are ignored; a later
        child with the same slot replaces an earlier one. Unreadable values read as absent (0). */
    void readState (const juce::ValueTree& tree, const PluginAudioParameterState& hostParameters);

    /** The prefixed properties of one slot record. */
    static void writeSlotParameters (const SlotRecord& record,
                                     juce::ValueTree& tree,
                                     const PluginAudioParameterState& hostParameters);
    static void readSlotParameters (const juce::ValueTree& tree,
                                    SlotRecord& record,
                                    const PluginAudioParameterState& hostParameters);

    //==============================================================================
    [[nodiscard]] int getActiveSlot() const noexcept { return activeSlot; }
    /** The record of a slot (outside 0..2: slot A). */
    [[nodiscard]] const SlotRecord& getSlot (int slot) const noexcept;

private:
    [[nodiscard]] static bool isValidSlot (int slot) noexcept { return slot >= 0 && slot < numSlots; }

    std::array<SlotRecord, numSlots> slots {};
    int activeSlot = SLOT_A;
};

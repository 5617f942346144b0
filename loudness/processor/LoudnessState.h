#pragma once

/** The product's saved host state: which parameters it carries, how they are written into the state
    tree and read back into the parameter store, and how keys of older versions carry over.

    Stored form: the XML text of the state tree in JUCE's binary XML form (a little-endian 32-bit magic
    number, a little-endian 32-bit text length, the UTF-8 text and a terminating zero). The tree's type
    is the processor identifier ("ZEMMarivane"); its properties are
    - one per stored parameter, named by the parameter's identifier: every host-registered parameter
      except the output-only "gainReduction" and "gainChangeWrite", and every other parameter a user
      can set (the rows that are neither host-registered, nor superseded by a newer row, nor
      output-only), so that a project reopens with every setting it was saved with;
    - "editorWidth" and "editorHeight" (PluginEditorState);
    - "presetMatchHint" and "loadedPresetForcesLoadPresetRanges" (LoudnessPresetHints);
    and its children are "Snapshots" (the engine's held spectra, when any) and "ABSlotsStringIDs"
    (LoudnessABSlots). Keys of older versions ("gainCorrection", "loadPresetVisuals",
    "loadPresetRanges" and the old keys of the migration table in LoudnessState.cpp) are read, never
    written.

    States are untrusted: a state larger than maxStateBytes, or whose XML leaves getStateLimits (nesting,
    elements, attributes, attribute sizes, declared binary sizes), is refused whole in one pass over its
    text before JUCE parses it (PluginAudioParameterState::parseState); what is left of a loaded tree is
    only what the product reads (keepKnownKeys), so a damaged or foreign state's extra data is never
    saved back. Unreadable values keep the current value, readable ones are limited by the store's
    ranges (and ints without a host range to their choice list).

    Sign convention between a target SPL and the loudness-compensated gain: targetSPL = referenceSPL -
    marivaneV3 (targetSplForGain). Every conversion between the two, here and in presets, uses it.

    Threads: [message]. The serializer touches the store through its setters, whose listeners run on
    the calling thread; it takes no lock of its own (the processor holds its state mutex around a save
    or a load).
*/

#include "framework/core/params/PluginParams.h"
#include "framework/plugin/PluginAudioParameterState.h"
#include "loudness/measurement/LoudnessSnapshots.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

class LoudnessEngineRecords;
class LoudnessUserSettings;

/** What the presets instance contributes to the saved state: the name of the preset last loaded or
    matched, and whether that preset forced its ranges. */
struct LoudnessPresetHints
{
    juce::String currentName;
    bool loadedPresetForcesLoadPresetRanges = false;
};

class LoudnessStateSerialization
{
public:
    /** Where writeParameters takes the values of host-registered parameters from. */
    enum class ValueSource
    {
        store,         ///< the parameter store
        hostParameters ///< the registered JUCE parameters (the store when there are none)
    };

    /** Largest binary attribute a host state may declare: the largest spectrum of a snapshot. */
    static constexpr juce::int64 maxStateBinaryBytes = LoudnessSnapshots::maxSpectrumBytes;
    /** Largest host state read or written. A state without snapshots takes about 16 KB, one with the
        held spectra of a stereo programme at the largest FFT size about 3 MB; a larger state would take
        a host more than about half a second to load (bench_hoststate), so a save that would exceed this
        leaves the snapshots out (getStateInformation) and a load refuses it whole. */
    static constexpr juce::int64 maxStateBytes = 8 * 1024 * 1024;

    /** The XML limits of a host state: a real one has about ten elements and at most about 1,200
        attributes (the parameters, two A/B slots and four measurement types of 64 channels' snapshots),
        nests three levels, and no plain value longer than a preset name. [any] */
    [[nodiscard]] static PluginStateValues::XmlLimits getStateLimits() noexcept;

    /** Keeps of a loaded tree only what the product reads: every parameter identifier, the keys of older
        versions the migrations read, the editor size and preset hints, and the "Snapshots" and
        "ABSlotsStringIDs" children (both written anew by every save). Linear in the tree's size. [any] */
    [[nodiscard]] static juce::ValueTree keepKnownKeys (const juce::ValueTree& tree);

    /** A serializer over `store`. `hostParameters` is the processor's parameter state (null for a store
        without a processor, such as a file-analysis engine). Both outlive the serializer. */
    LoudnessStateSerialization (PluginParams& store, const PluginAudioParameterState* hostParameters);

    //==============================================================================
    /** True for the parameters the state carries (see the file comment). [any] */
    [[nodiscard]] static bool isStoredFloat (int index);
    [[nodiscard]] static bool isStoredInt (int index);
    [[nodiscard]] static bool isStoredBool (int index);

    /** The target SPL that a loudness-compensated gain stands for: referenceSPL - marivaneV3. [any] */
    [[nodiscard]] static float targetSplForGain (float referenceSpl, float marivaneGainDb) noexcept;
    /** The loudness-compensated gain that a target SPL stands for: the inverse of targetSplForGain
        (referenceSPL - targetSPL). [any] */
    [[nodiscard]] static float gainForTargetSpl (float referenceSpl, float targetSpl) noexcept;

    /** An int value read from outside (a state, a preset) limited as the store will keep it: to the
        parameter's range, or to its choice list when it has no range, so that crafted data cannot
        select a mode that does not exist. [any] */
    [[nodiscard]] static int limitIntValue (const PluginParams& store, int index, int value) noexcept;

    /** Readers of untrusted state values. readNumber: a finite number (from a number, a numeric text or
        the texts "true" and "false"), or nothing. toInt: truncated toward zero, limited to the int range.
        toFloat: limited to the finite float range. [any] */
    [[nodiscard]] static std::optional<double> readNumber (const juce::var& value);
    /** readNumber of a property; nothing when the tree lacks it. [any] */
    [[nodiscard]] static std::optional<double> readNumber (const juce::ValueTree& tree,
                                                           const juce::Identifier& key);
    [[nodiscard]] static int toInt (double value) noexcept;
    [[nodiscard]] static float toFloat (double value) noexcept;

    //==============================================================================
    /** Writes every stored parameter into `tree` as a property named by its identifier: floats as
        doubles, ints as ints, bools as bools. Host-registered values come from the JUCE parameters for
        ValueSource::hostParameters (ints rounded to the nearest, ties to even; bools at least 0.5), the
        others from the store. "gainReduction" and "gainChangeWrite" are removed from the tree. Properties
        are set without telling `listenerToExclude` (may be null) and through `undoManager` (may be
        null). [message] */
    void writeParameters (juce::ValueTree& tree,
                          ValueSource source,
                          juce::ValueTree::Listener* listenerToExclude,
                          juce::UndoManager* undoManager) const;

    /** Applies a loaded tree to the store, every write carrying `silent`: first the latency-shaping
        parameters, then the others; then the key migrations and the defaults for keys older states lack.
        A missing or unreadable property keeps the store's value; "gainReduction" and "gainChangeWrite"
        are set to 0. [message] */
    void readParameters (const juce::ValueTree& tree, bool silent) const;

    /** A new tree of type "LoudnessParameterState" filled by writeParameters. [message] */
    [[nodiscard]] juce::ValueTree createParameterState (ValueSource source) const;

    //==============================================================================
    /** Sets "presetMatchHint" and "loadedPresetForcesLoadPresetRanges", without telling
        `listenerToExclude` (may be null), without undo. [message] */
    static void writePresetHints (juce::ValueTree& tree,
                                  const LoudnessPresetHints& hints,
                                  juce::ValueTree::Listener* listenerToExclude);

    /** Reads the preset hints, then the keys older versions wrote: "gainCorrection" sets
        "enableGainCorrection" (a state that also holds "enableGainCorrection" overrides it in
        readParameters); "loadPresetVisuals" false switches that user setting off and "loadPresetRanges"
        true switches that one on; both keys are then removed from the tree (no undo). [message] */
    void
    readPresetHints (juce::ValueTree& tree, LoudnessPresetHints& hints, LoudnessUserSettings& settings) const;

    //==============================================================================
    /** Replaces the tree's "Snapshots" child by the records' snapshots (appended at the end), or removes
        it when no snapshot is held. Takes the records' snapshot mutex. [message] */
    static void writeSnapshots (juce::ValueTree& tree, LoudnessEngineRecords& records);

    /** Restores the records' snapshots from the tree's "Snapshots" child; without one, or when the
        records refuse it, the snapshots stay as they are. Takes the snapshot mutex. [message] */
    static void readSnapshots (const juce::ValueTree& tree, LoudnessEngineRecords& records);

    /** The tree in the stored form (a copy of it turned into XML). [message] */
    static void writeBinary (const juce::ValueTree& tree, juce::MemoryBlock& destination);

private:
    [[nodiscard]] bool hasHostParameters() const noexcept { return hostParameters != nullptr; }
    void readPass (const juce::ValueTree& tree, bool silent, bool latencyPass) const;
    void applyMigrations (const juce::ValueTree& tree, bool silent) const;
    void applyDefaults (const juce::ValueTree& tree, bool silent) const;

    PluginParams& store;
    const PluginAudioParameterState* hostParameters;
};

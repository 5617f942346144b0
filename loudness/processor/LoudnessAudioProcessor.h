#pragma once

/** The product's audio processor.

    Built on the framework's processor base: buses "Input" and "Output" and, inside a plug-in host, a
    "Sidechain" input; the state tree is typed with the processor identifier, which is the root tag of
    the saved host state. Until the loudness engine joins, audio passes through unchanged.

    The host state is the product's saved state (LoudnessState.h) with the A/B slots
    (LoudnessABSlots.h); saving and loading are serialised by the state mutex.

    Until the engine joins, the processor keeps the parameter store (a LoudnessParams) and the product
    globals itself, with the presets and themes objects on them (LoudnessPresets.h). Construction reads
    the settings file first, then resets the store to its defaults, registers the host parameters,
    captures the defaults into the A/B slots and loads the user's default preset, all before any host
    state; the engine that takes this place must keep that order (settings, defaults and slots, default
    preset, then the state tree).

    Threads: construction, state, A/B and program calls on the message thread (hosts may save and load
    the state on another thread; the state mutex keeps those calls apart); processBlock on the audio
    thread (allocates nothing, takes no lock).
*/

#include "framework/plugin/PluginAudioProcessor.h"
#include "loudness/engine/LoudnessGlobals.h"
#include "loudness/measurement/LoudnessParams.h"
#include "loudness/processor/LoudnessABSlots.h"
#include "loudness/processor/LoudnessPresetTarget.h"
#include "loudness/processor/LoudnessPresets.h"
#include "loudness/processor/LoudnessState.h"

#include <memory>
#include <mutex>

class LoudnessAudioProcessor : public PluginAudioProcessor
{
public:
    /** Processor identifier of the product; the root tag of its host state. */
    static constexpr const char* processorIdentifier = "ZEMMarivane";

    /** Builds the processor with the plug-in's bus layout (a sidechain only inside a host), reads the
        settings file, registers the host parameters (127 in a host, 124 in the standalone) and loads the
        user's default preset. `settingsStore` is the settings file to use (null: the process-wide one;
        tests give a store of their own, which outlives the processor). [message] */
    explicit LoudnessAudioProcessor (const juce::String& processorId = processorIdentifier,
                                     PluginGlobals::SettingsStore* settingsStore = nullptr);
    /** Writes the settings back when they changed. */
    ~LoudnessAudioProcessor() override;

    /** The product's parameter store. [any] */
    LoudnessParams& getParams() override { return parameterStore; }
    const LoudnessParams& getParams() const override { return parameterStore; }

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    /** Main input and output must match and be enabled; the sidechain may take any layout. [message] */
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** True for the output-only floats "gainReduction" and "gainChangeWrite": the engine writes them,
        so they never enter the undo history and a saved state never sets them. Kind numbering
        kindInt 0, kindFloat 1, kindBool 2. [any] */
    bool isOutputOnlyParameter (int kind, int index) const override;

    /** The saved state: every stored parameter (LoudnessStateSerialization), the editor size, the A/B
        slots and the preset hints, in JUCE's binary XML form. [message] */
    void getStateInformation (juce::MemoryBlock& destData) override;
    /** Loads a saved state, carrying keys of older versions over. Data that is not exactly the stored
        form of a tree of this processor's type (another root, a broken header, a length that does not
        match, XML that does not parse, binary data larger than any snapshot) is refused whole: nothing
        changes and the current state is not applied again. [message] */
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Writes every stored parameter into the state tree from the host parameters, through the
        state's undo manager when `withUndo`. [message] */
    void writeParametersToState (bool withUndo);

    /** Copies store values into the registered JUCE parameters (with host notification), the
        latency-shaping ones first: all of them for an invalid `tree`, otherwise those whose property in
        `tree` differs from the store. [message] */
    void syncHostParameters (const juce::ValueTree& tree);

    //==============================================================================
    // A/B slots. [message]

    /** Recalls a slot (LoudnessABSlots::recall); when it held a setting the gain-change value returns to
        0. False for an empty slot. */
    bool recallSlot (int slot);
    /** The editor's A/B buttons: the current setting goes into the active slot and `slot` is recalled
        and becomes active (LoudnessABSlots::switchTo). */
    void switchSlot (int slot);
    /** The editor's copy button: the active slot (A or B) is copied over the other. */
    void copySlot();
    /** The active slot index (LoudnessABSlots::SLOT_A to SLOT_C). */
    int getActiveState() const noexcept { return abSlots.getActiveSlot(); }
    const LoudnessABSlots& getABSlots() const noexcept { return abSlots; }

    //==============================================================================
    // Presets and themes. [message]

    /** The product globals: the preset and range lists and the settings file. */
    LoudnessGlobals& getGlobals() noexcept { return *globals; }
    /** What presets, themes and range presets write through. */
    LoudnessPresetTarget& getPresetTarget() noexcept { return presetTarget; }
    LoudnessPresets& getPresets() noexcept { return presets; }
    LoudnessPresets& getThemes() noexcept { return themes; }
    /** The preset hints the state carries: the presets object keeps them current. */
    const LoudnessPresetHints& getPresetHints() const noexcept { return presets.getHints(); }

    /** Passes the main input to the main output. [audio] */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

private:
    template <typename Sample>
    void passThrough (juce::AudioBuffer<Sample>& buffer) noexcept;

    [[nodiscard]] LoudnessStateSerialization stateSerializer() { return { getParams(), this }; }
    /** The gain-change value returns to 0 (after a state load or a slot recall). */
    void resetGainChange();

    /** Serialises saving and loading the state and the A/B operations; recursive, so that the audio-file
        operations that will share it may nest. */
    std::recursive_mutex stateMutex;
    LoudnessABSlots abSlots;

    LoudnessParams parameterStore;
    std::unique_ptr<LoudnessGlobals> globals;
    LoudnessStorePresetTarget presetTarget;
    LoudnessPresets presets;
    LoudnessPresets themes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessAudioProcessor)
};

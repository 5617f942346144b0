#pragma once

/** What the control surface and its pages ask of the processor they edit.

    The surface and the pages include no processor or engine header: they reach the processor through
    this interface, and the engine through the model's commands (getCommands). The editor's content root
    gives the surface an implementation over the processor (loudness/gui/content/LoudnessProcessorHost).

    - The processor as the framework sees it (getPluginProcessor): the parameter store and its relay,
      the host parameters, the programs, the wrapper type.
    - The engine's notices on the message thread (getEngineEventRelay).
    - The preset and theme lists and the range and SPL presets of the processor's store.
    - The processor itself, only named (getProcessor, getInterfaceManager): for the windows and helpers
      the pages open on it (preset manager and browser, file actions, update checker), whose own files
      include what they use.

    Threads: [message] throughout. */

#include <juce_core/juce_core.h>

class LoudnessAudioProcessor;
class LoudnessEditorCommands;
class LoudnessEngineEventRelay;
class LoudnessInterfaceManager;
class PluginAudioProcessor;

class LoudnessSurfaceHost
{
public:
    virtual ~LoudnessSurfaceHost() = default;

    /** The processor's framework side: parameters, relay, host parameters, programs. */
    [[nodiscard]] virtual PluginAudioProcessor& getPluginProcessor() noexcept = 0;
    /** The processor, for the windows that take it. */
    [[nodiscard]] virtual LoudnessAudioProcessor& getProcessor() noexcept = 0;
    /** The processor's interface hub, for the parts that register on it (the update checker). */
    [[nodiscard]] virtual LoudnessInterfaceManager& getInterfaceManager() noexcept = 0;
    /** The engine's notices, delivered on the message thread. */
    [[nodiscard]] virtual LoudnessEngineEventRelay& getEngineEventRelay() noexcept = 0;
    /** The engine's door for the controls. */
    [[nodiscard]] virtual LoudnessEditorCommands& getCommands() noexcept = 0;

    //==============================================================================
    // Presets and themes: the shared "presets" and "themes" lists.

    /** A copy of the shared list (`themes`: the themes). */
    [[nodiscard]] virtual juce::var getPresetList (bool themes) = 0;
    /** The 1-based id of the entry that matches the current parameters, or 0. */
    [[nodiscard]] virtual int findMatchingPreset (bool themes) = 0;
    /** Loads a theme entry (its filters applied); false when it was refused. */
    virtual bool loadTheme (const juce::var& theme) = 0;

    //==============================================================================
    // Range and SPL presets (kinds 0 source, 1 target, 2 visual, 3 reference SPL, 4 target SPL).

    [[nodiscard]] virtual int getRangePresetCount (int kind) = 0;
    /** The entry at 0-based `index`, void outside the list. */
    [[nodiscard]] virtual juce::var getRangePreset (int kind, int index) = 0;
    /** Writes an entry into the parameters; false when it was refused. */
    virtual bool applyRangePreset (const juce::var& entry, int kind) = 0;
    /** The 1-based id of the entry that matches the current parameters, or 0. */
    [[nodiscard]] virtual int findMatchingRangePreset (int kind) = 0;

    //==============================================================================
    /** Opens the loaded audio files again (their analysis starts afresh); false when nothing is open. */
    virtual bool reloadAudioFile() = 0;
};

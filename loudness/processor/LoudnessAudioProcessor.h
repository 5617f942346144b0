#pragma once

/** The product's audio processor: what the host (or the standalone's plug-in holder) constructs and
    drives.

    Ownership: the processor owns, for its whole life, the framework base (buses "Input", "Output" and,
    inside a host, "Sidechain"; the host parameters and their undoable state tree), one loudness engine
    built in place (Loudness: the parameter store, the product globals and all DSP), the presets and
    themes objects on the engine, the A/B slots, the gain-change write feature, the set of open
    editors and, once one is attached (LoudnessFilePlayback, from the layer above), the audio-file
    player. While a file is loading or loaded the engine runs at the file's rate and channels and every
    block is the file's playback (LoudnessFilePlayback.h).

    Construction, in order: the base with an empty tree; the engine (defaults, settings file); the
    interface hub's pointers (engine, this processor; the audio file and editor null), which registers
    the processor as an engine listener; the state tree typed with the identifier; the host parameters
    (the processor then listens to the engine's store); a reset of every parameter, after which the
    defaults fill all three A/B slots; the user's default preset; the tree filled with every stored
    parameter, with no undo history; the gain-change write restarted (its 60 Hz timer runs when
    "gainChangeWrite" is a host parameter); the message pump started.
    Destruction: the gain-change write shut down and the message pump stopped (holding the
    message-manager lock when not on the message thread, so no callback is running), the audio file
    closed, the look-and-feel manager released (after the running block ended, and before the parameter
    relay it listens on goes: LoudnessLookAndFeelSlot), the listeners removed from the engine, then
    the members in reverse order.

    Message-thread work: everything the audio thread (or a worker) leaves to the message thread is a
    mark in a mailbox (framework/core/messages/PluginMailbox.h), and the framework base's one message
    pump delivers it: the parameter relay, the engine-event relay, the tree records deferred by a locked
    tree, and this processor's own round (runMessageThreadWork: the engine's pending work and its gain
    reduction, the editor commands, the audio file's requests, the host bridge's requests). The audio
    thread only marks: it never takes a lock, allocates or posts a message to hand work over.

    The audio road: processBlock and processBlockBypassed (float and double) run processBlockImpl: no
    denormals, the offline flag, the play head (tempo, position, playback state 1 no running position, 2
    real time, 3 offline), the main buses and the sidechain as detector when "sidechain" is on, the
    engine's block processing and the gain-change write. It allocates nothing and throws nothing; the
    processor takes no lock there, but the engine's block processing holds the engine mutex (with the
    optimisation and publication mutexes inside it) for the whole block (Loudness.h).

    The host bridge (LoudnessHostBridge.cpp): host changes reach the engine's store except those of
    deferred-latency parameters (block size, look-ahead budget, their units, delay compensation), which
    change only through the editor, presets, state loads and undo or redo; a refused host change is set
    back in the host parameter, so the state saved (always from the store) is what is in effect. Store
    changes reach the host parameters. The host range of "lookaheadMs" and "lookaheadMsV2" ends at the
    look-ahead budget; it changes only on the message thread (requests from other threads are marks the
    message pump delivers), and host parameters read their range end atomically, so no other thread ever
    reads it while it changes.

    Threads: construction, destruction, state, A/B, preset and editor calls on the message thread (hosts
    may save, load and prepare on another thread: the state mutex and the prepare mutex keep those calls
    apart); blocks on the audio thread; engine notifications on the thread of the change. No exception
    leaves a host-facing call: each is guarded and falls back to doing nothing.
*/

#include "framework/core/messages/PluginMailbox.h"
#include "framework/core/messages/PluginMessagePump.h"
#include "framework/plugin/PluginAudioProcessor.h"
#include "loudness/engine/Loudness.h"
#include "loudness/engine/LoudnessEngineEventRelay.h"
#include "loudness/processor/LoudnessABSlots.h"
#include "loudness/processor/LoudnessEditorSet.h"
#include "loudness/processor/LoudnessFilePlayback.h"
#include "loudness/processor/LoudnessGainChangeWriteFeature.h"
#include "loudness/processor/LoudnessInterfaceManager.h"
#include "loudness/processor/LoudnessLookAndFeelSlot.h"
#include "loudness/processor/LoudnessPresetTarget.h"
#include "loudness/processor/LoudnessPresets.h"
#include "loudness/processor/LoudnessState.h"

#include <cstdint>
#include <mutex>

class LoudnessAudioProcessor : public PluginAudioProcessor,
                               public LoudnessInterfaceManager,
                               public LoudnessListener,
                               private PluginMessagePump::Client
{
public:
    /** Processor identifier of the product; the root tag of its host state. */
    static constexpr const char* processorIdentifier = "ZEMMarivane";
    /** Period of the message pump's ticks: marks made off the message thread (the audio thread's
        above all) are delivered within it, and the gain reduction reaches its parameter at this rate. */
    static constexpr int messageThreadWorkIntervalMs = PluginMessagePump::defaultIntervalMs;
    /** The sidechain view holds its channel pointers inside the buffer object up to this count (JUCE
        allocates for more); a sidechain with more channels is read up to it. */
    static constexpr int maxSidechainChannels = 31;

    /** Builds the processor (see the class comment). `processorId` types the state tree (empty: the
        product's); `settingsStore` is the settings file to use (null: the process-wide one; tests give a
        store of their own, which outlives the processor). [message] */
    explicit LoudnessAudioProcessor (const juce::String& processorId = processorIdentifier,
                                     PluginGlobals::SettingsStore* settingsStore = nullptr);
    ~LoudnessAudioProcessor() override;

    /** The engine's store serves every framework operation. [any] */
    LoudnessParams& getParams() override { return engine; }
    const LoudnessParams& getParams() const override { return engine; }
    /** The engine. [any] */
    Loudness& getEngine() noexcept { return engine; }
    /** Where message-thread code (the editor and everything in it) listens to the engine's
        notifications, delivered on the message thread. [message] */
    LoudnessEngineEventRelay& getEngineEventRelay() noexcept { return engineEvents; }

    //==============================================================================
    // Lifecycle. [message, or the host's preparing thread]

    /** Prepares the engine for the main buses at this rate and maximum block size. The engine's latency
        reaches the host through latencyChanged. */
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    /** The engine keeps its configuration. */
    void releaseResources() override;
    /** Prepares the engine for the current bus layout (unless an audio file drives it), stores the
        channel set and tells the engine's listeners parametersChanged then settingsChanged. */
    void prepareEngine (int blockSize, double sampleRate);
    /** True when the main input and output layouts are equal and have 1 .. Loudness::maxChannels
        channels; the sidechain may have any layout. [any] */
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    // Block entry. [audio]

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

    /** One block: `position` is the block's first sample on a timeline the caller gives (-1: none; a
        playing host's position wins), `bypassed` asks the engine for the dry signal, `offline` marks
        processing that need not keep real time (export). Allocates nothing; the engine's block
        processing holds the engine's mutexes for the block (see the class comment). */
    template <typename Sample>
    void processBlockImpl (juce::AudioBuffer<Sample>& buffer,
                           std::int64_t position,
                           bool bypassed,
                           bool offline) noexcept;

    //==============================================================================
    // Audio file (Part of the processor's interface that forwards to the attached player).

    /** Takes the audio-file player; once, right after construction, before any block. [message] */
    void setFilePlayback (std::unique_ptr<LoudnessFilePlayback> player);
    /** The attached player (null when none). [any] */
    LoudnessFilePlayback* getFilePlayback() noexcept { return filePlayback.get(); }

    /** Resets the meters, loads and analyses the first path under the state mutex (the paths become the
        input list); a load that did not reach the loaded state is closed again (closeLoadedFile), one that
        did tells the engine's listeners settingsChanged. False without a player or when the load failed.
        [message] */
    bool loadFiles (const juce::StringArray& paths);
    /** Loads the files of the last successful loadFiles again (their analysis starts afresh with the
        current settings); nothing when no file is open. False when nothing was reloaded. [message] */
    bool reloadAudioFile();
    /** Closes a loaded file under the state mutex (restoring the view parameters), resets the meters and
        tells the listeners settingsChanged; nothing when no file is open. [message] */
    void closeLoadedFile();
    /** loadFiles with one path, then the optimiser over it under the state mutex; its result. [message] */
    bool loadAndOptimizeFile (const juce::String& path);
    /** The interactive export of the loaded file to `path`; its result. [message] */
    bool exportFile (const juce::String& path);

    //==============================================================================
    // Programs: the shared preset list. [message]

    /** Entries of the "presets" list, factory and user together. */
    int getNumPrograms() override;
    /** The entry that matched the parameters at the last preset match (0 when none). */
    int getCurrentProgram() override;
    /** Loads entry `index` (with its theme when "loadPresetVisuals" is on), matches the list again and
        tells the listeners settingsChanged; an index outside the list changes nothing. */
    void setCurrentProgram (int index) override;
    /** The entry's "name"; empty outside the list. */
    const juce::String getProgramName (int index) override;
    /** Renames entry `index` in the shared list (every later reader sees it); nothing outside the list. */
    void changeProgramName (int index, const juce::String& newName) override;

    //==============================================================================
    // Editors. [message]

    /** Builds an editor for a processor; the GUI layer, which this layer cannot include, provides it. */
    using EditorFactory = juce::AudioProcessorEditor* (*) (LoudnessAudioProcessor& processor);
    /** Sets the editor factory (once, right after construction; null: no editor). [message] */
    void setEditorFactory (EditorFactory factory) noexcept { editorFactory = factory; }
    /** The factory's editor (null without a factory); an editor created here joins the editor set. */
    juce::AudioProcessorEditor* createEditor() override;
    /** True when an editor factory is set. */
    bool hasEditor() const override { return editorFactory != nullptr; }
    /** An editor joins the set until it is deleted: it receives command messages, and the engine
        computes its contour curves while any editor is open. */
    void addEditor (juce::AudioProcessorEditor* editor);
    /** An editor handling command message 0 or 1 takes back what is pending (LoudnessEditorSet). */
    LoudnessEditorSet::RefreshRequest takeEditorRefreshRequest (juce::Component* editor);
    [[nodiscard]] int getNumEditors() const noexcept { return editors.size(); }

    /** This processor's round of the message pump: the engine's pending work (and the gain reduction
        into its parameter), the editor commands, the audio file's requests, the host bridge's
        requests (look-ahead range, host values to set back). Tests call it directly. [message] */
    void runMessageThreadWork();

    //==============================================================================
    // Look-and-feel manager: owned for the engine's lifetime (LoudnessLookAndFeelSlot.h). [message]

    /** Takes the look-and-feel manager once, right after construction: `owner` is the object through
        its theme-target interface (which the GUI framework's manager implements), `manager` the same
        object as the GUI framework's class, which this layer only names. The engine forwards theme
        parameter changes to it and hands it to interface observers until the processor destroys the
        engine. A second call replaces the first manager (see LoudnessLookAndFeelSlot::adopt). */
    void adoptLookAndFeelManager (std::unique_ptr<PluginThemeTarget> owner,
                                  PluginLookAndFeelManager* manager);
    /** The manager the editors borrow; null before adoptLookAndFeelManager. */
    PluginLookAndFeelManager* getLookAndFeelManager() const noexcept { return lookAndFeel.getManager(); }

    //==============================================================================
    // Host parameter bridge (LoudnessHostBridge.cpp).

    /** A host change: stored into the engine unless it is a deferred-latency parameter and no state tree
        is being applied; a refused change is set back in the host parameter. [any] */
    void hostParameterChanged (int hostIndex, float newNormalisedValue) override;
    /** After every host change: the engine's listeners hear parametersChanged, except for silent changes,
        meters and the output-only parameters. [any] */
    void hostParameterApplied (int hostIndex, float newNormalisedValue) override;
    /** True for the output-only floats "gainReduction" and "gainChangeWrite". Kinds: kindInt 0,
        kindFloat 1, kindBool 2. [any] */
    bool isOutputOnlyParameter (int kind, int index) const override;

    /** Store changes go to the host parameters; the look-ahead budget keeps the look-ahead host range
        and "miniMode" tells the editors. [thread of the change] */
    void floatChanged (int index, bool silent, float oldValue, float newValue) override;
    void intChanged (int index, int oldValue, int newValue, bool silent) override;
    void boolChanged (int index, bool oldValue, bool newValue, bool silent) override;

    /** The host range of "lookaheadMs" and "lookaheadMsV2" becomes [0, look-ahead budget in ms] (never
        shorter than one step); values above it are lowered in the store and the host. Runs at once on the
        message thread; other threads mark it for the message pump. [any] */
    void updateLookaheadBounds();

    /** Copies store values into the registered host parameters (with host notification), the
        latency-shaping ones first, each pass floats, ints, bools in index order: all of them for an
        invalid `tree` (those the host holds at the store's value already are left alone), otherwise
        those whose property in `tree` (the previous state) differs from the store, which the host is
        told of even when its parameter holds the value already. [message] */
    void syncHostParameters (const juce::ValueTree& tree);
    /** syncHostParameters inside a silent push on the calling thread (both of this parameter state's
        markers set for the copy, then restored): the pushes are not fed back into the store, stay out
        of the state tree and its undo history, and the engine's listeners do not hear parametersChanged
        for them. Changes other threads make meanwhile are handled as usual. Holds no processor or
        engine lock while the host parameters notify. [message, or any thread a host publishes on] */
    void syncHostParametersSilently (const juce::ValueTree& tree);

    //==============================================================================
    // Saved state (LoudnessState.h). [message]

    /** Every stored parameter as it is in effect (the store), the editor size, the engine's snapshots,
        the A/B slots and the preset hints, in JUCE's binary XML form. */
    void getStateInformation (juce::MemoryBlock& destData) override;
    /** Loads a saved state, carrying keys of older versions over; the engine's stream is reconfigured
        for it. Data that is not exactly the stored form of a tree of this processor's type is refused
        whole: nothing changes and the current state is not applied again. */
    void setStateInformation (const void* data, int sizeInBytes) override;
    /** Writes every stored parameter from the store into the state tree, through the state's undo
        manager when `withUndo`. */
    void writeParametersToState (bool withUndo);

    //==============================================================================
    // A/B slots. [message]

    /** Recalls a slot (LoudnessABSlots::recall); when it held a setting the gain-change value returns to
        0. False for an empty slot. */
    bool recallSlot (int slot);
    /** The editor's A/B buttons: the current setting goes into the active slot and `slot` is recalled
        and becomes active. */
    void switchSlot (int slot);
    /** The editor's copy button: the active slot (A or B) is copied over the other. */
    void copySlot();
    /** The active slot index (LoudnessABSlots::SLOT_A to SLOT_C). */
    int getActiveState() const noexcept { return abSlots.getActiveSlot(); }
    const LoudnessABSlots& getABSlots() const noexcept { return abSlots; }

    //==============================================================================
    // Presets and themes. [message]

    LoudnessGlobals& getGlobals() noexcept { return engine; }
    LoudnessPresetTarget& getPresetTarget() noexcept { return presetTarget; }
    LoudnessPresets& getPresets() noexcept { return presets; }
    LoudnessPresets& getThemes() noexcept { return themes; }
    const LoudnessPresetHints& getPresetHints() const noexcept { return presets.getHints(); }

    /** The gain-change write feature. */
    LoudnessGainChangeWriteFeature& getGainChangeWrite() noexcept { return gainChangeWrite; }

    //==============================================================================
    // Interface hub: the processor registers its engine listener while the hub names an engine. [message]
    void interfacesChanging() override;
    void interfacesChanged() override;
    void observerRemoved (LoudnessInterfaceObserver* observer) override;

    //==============================================================================
    // Engine notifications. [thread of the change]

    /** The audio file closes first (under the state mutex). */
    void beforeParametersReset (bool all, bool blockSize, bool silent) override;
    /** Slot A becomes active, all three slots take the reset values, editors hear command 3. */
    void afterParametersReset (bool all, bool blockSize, bool silent) override;
    /** The main input bus (or the output bus without one) takes the set. */
    void channelSetChanged (std::optional<juce::AudioChannelSet> channelSet) override;
    /** The latency goes to the host (JUCE tells it only on a real change). */
    void latencyChanged (int latencySamples) override;
    /** Editors refresh (coalesced). */
    void parametersChanged() override;
    void settingsChanged() override;
    /** After every stream reconfiguration: the look-ahead host range follows the budget. */
    void
    streamPrepared (int numInputChannels, int numOutputChannels, bool forced, double sampleRate) override;

private:
    /** The host bridge's requests to the message thread (marks of hostBridgeWork). */
    enum HostBridgeWork : int
    {
        HOST_BRIDGE_BOUNDS = 0,         ///< move the look-ahead host range to the budget
        HOST_BRIDGE_RENOTIFY_LOOKAHEAD, ///< tell the host the look-ahead values again
        HOST_BRIDGE_RENOTIFY_DEFERRED,  ///< set back and re-notify the deferred-latency parameters
        numHostBridgeWork
    };

    /** Runs a host-facing call, swallowing any exception: the host is never unwound. False when one
        was caught. */
    template <typename Call>
    static bool guarded (Call&& call) noexcept
    {
        try
        {
            call();
            return true;
        }
        catch (...)
        {
            return false;
        }
    }

    // Host bridge (LoudnessHostBridge.cpp).
    bool refusesHostChange (int hostIndex) const noexcept;
    void restoreRefusedParameter (int hostIndex) noexcept;
    float lookaheadRangeEnd (float interval);
    /** The store's range of the look-ahead floats (not the host's) follows the budget the store holds;
        true when it moved. Any thread: the store's bounds are atomic. */
    bool limitStoreLookaheadToBudget();
    bool applyLookaheadBounds();
    void renotifyHostParameters (bool lookahead, bool deferred);
    /** The bulk copy of syncHostParameters; every push carries `silent`. */
    void copyStoreToHost (const juce::ValueTree& tree, bool silent);
    /** Marks host-bridge work for the message pump (and wakes it on the message thread). [any] */
    void requestMessageThreadWork (HostBridgeWork work) noexcept;
    /** Runs the marked host-bridge work, unless a state load is running or has just ended: then the
        marks stay for a later round. [message] */
    void runHostBridgeWork();
    /** True while a host's state load runs on any thread, and for hostStateSettleMs after the last one
        ended. JUCE's VST3 wrapper drops every parameter notification made while it loads a state
        (on any thread), so a new range or value told to the host from the message thread meanwhile
        would never reach it. [any] */
    [[nodiscard]] bool isHostStateLoadSettling() const noexcept;
    /** Pump client: mail while the engine, the editors' requests, the host bridge, the file player or
        the gain-change write have work, or the gain reduction has not reached its parameter. */
    [[nodiscard]] bool hasMail() const noexcept override;
    void deliverMail() override { runMessageThreadWork(); }
    /** Every source of its mail is a mailbox or follows a store change (whose relay's mark rings); the
        file player's restart that waits for a retry keeps the round busy, so the pump does not sleep
        on it. */
    [[nodiscard]] bool marksRingTheDoorbell() const noexcept override { return true; }

    [[nodiscard]] LoudnessStateSerialization stateSerializer() { return { getParams(), this }; }
    /** Stops the message pump and the gain-change timer so that no callback runs afterwards. */
    void stopCallbacks();

    /** Open editors and their command messages; its mutex is innermost. */
    EditorFactory editorFactory = nullptr;
    LoudnessEditorSet editors;
    /** The engine, built after every base and destroyed before them. */
    Loudness engine;
    /** The look-and-feel manager: destroyed just before the engine, once no block runs. */
    LoudnessLookAndFeelSlot lookAndFeel { engine };
    /** Engine notifications for message-thread code, through the base's message pump. */
    LoudnessEngineEventRelay engineEvents { engine, getMessagePump() };
    /** Serialises saving and loading the state and the A/B operations (the audio-file operations will
        share it); recursive, so that they may nest. */
    std::recursive_mutex stateMutex;
    /** Serialises prepareToPlay, the engine preparation and releaseResources. */
    std::recursive_mutex prepareMutex;
    LoudnessABSlots abSlots;

    /** Host-bridge work requested from any thread (the audio thread included): marks only. */
    PluginMailbox<numHostBridgeWork> hostBridgeWork;
    /** setStateInformation calls running now, and when the last one ended (milliseconds of
        juce::Time::getMillisecondCounterHiRes): see isHostStateLoadSettling. */
    std::atomic<int> stateLoadsRunning { 0 };
    std::atomic<double> stateLoadEndedMs { 0.0 };
    /** How long host-bridge work waits after a state load ended: the wrapper clears its own loading
        flag just after the load returns, and two of the pump's ticks leave it ample time. */
    static constexpr double hostStateSettleMs = 2.0 * PluginMessagePump::defaultIntervalMs;

    LoudnessEnginePresetTarget presetTarget { engine };
    LoudnessPresets presets { PRESET_TYPE_PRESETS, presetTarget };
    LoudnessPresets themes { PRESET_TYPE_THEMES, presetTarget };

    LoudnessGainChangeWriteFeature gainChangeWrite;
    /** The audio-file player; destroyed before the engine it drives. */
    std::unique_ptr<LoudnessFilePlayback> filePlayback;
    /** The paths of the last successful loadFiles (reloadAudioFile). [message] */
    juce::StringArray loadedPaths;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessAudioProcessor)
};

#pragma once

/** The host view of a parameter store and its undoable state tree.

    Every host parameter has three places where its value lives: the parameter store (read and
    written by the engine and the editor), the JUCE parameter (read, automated and displayed by the
    host) and the state tree (one property per identifier; carries the undo history and becomes the
    saved host state). This class creates the JUCE parameters from the fixed host list, keeps the maps
    between JUCE parameter indices and store indices, and keeps the three places in step:

    Echo protocol (the one description of it; the processor and the relay refer here). A value
    changes in one place and reaches the other two exactly once, never coming back to where it
    started:

    1. Store -> host. The store tells its listeners on the changing thread; the processor is one
       (PluginAudioProcessor::floatChanged ...) and calls setFloatParameter / setIntParameter /
       setBoolParameter, which snap the value to the host range and assign it to the JUCE parameter
       inside a ScopedParameterPush. JUCE then calls parameterValueChanged on the same thread; the
       push marker names this state, so hostParameterChanged is not called and the value does not
       return to the store. `silent` store changes are pushed inside a ScopedStateSkip as well.
    2. Host -> store. A host change (automation, a generic editor) arrives in parameterValueChanged
       without a push marker: hostParameterChanged stores the JUCE parameter's value into the store
       (silent when this thread's state-skip marker names this state). The store then tells the
       processor, which pushes the value back as in 1; the JUCE parameter already holds it, so JUCE
       reports no further change (and the push marker would stop one anyway).
    3. Message thread -> tree. parameterValueChanged on the message thread, for a parameter that is
       not output-only and not a meter, outside state skips, serialisation, state loading and undo or
       redo, records the value into the tree with the undo manager, excluding this listener (so the
       tree does not call back), merged into one undo step while no pause exceeds undoMergeWindowMs.
       Changes on other threads reach the tree only at its next flush (flushParametersToState).
    4. Tree -> host. Undo and redo change tree properties; valueTreePropertyChanged applies them to
       the JUCE parameters (applyPropertyToParameter), which continues as in 2 (host -> store) while
       the undo manager reports isPerformingUndoRedo, so nothing is recorded again. State loading
       (loadState) applies every property the same way with applyingState set.
    5. Store -> message-thread code. The editor, presets and other message-thread listeners never
       listen to the store: they listen to a PluginParamsRelay (PluginAudioProcessor::getParamsRelay),
       which marks each change in an atomic bitset and delivers it later on the message thread. Every
       change of 1 to 4 reaches the store once, and so reaches relay listeners once per delivery.

    The markers are thread-local, so a push on the message thread never hides a host change made at
    the same time on the audio thread.
*/

#include "framework/core/PluginStateValues.h"
#include "framework/core/messages/PluginMailbox.h"
#include "framework/core/messages/PluginMessagePump.h"
#include "framework/core/params/PluginParams.h"
#include "framework/plugin/PluginAudioParameterFloat.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

/** Normalised default of a host parameter, read through the base class (JUCE's parameter classes keep
    their override private). [any] */
inline float pluginDefaultProportion (const juce::AudioProcessorParameter& parameter)
{
    return parameter.getDefaultValue();
}

class PluginAudioParameterState : public juce::AudioProcessorParameter::Listener,
                                  public juce::ValueTree::Listener
{
public:
    /** Kind codes of isOutputOnlyParameter (the numbering of the store's reset filter). */
    static constexpr int kindInt = PARAM_RESET_KIND_INT;
    static constexpr int kindFloat = PARAM_RESET_KIND_FLOAT;
    static constexpr int kindBool = PARAM_RESET_KIND_BOOL;

    /** Changes no further apart than this become one undo step. */
    static constexpr juce::uint32 undoMergeWindowMs = 500;
    /** Undo manager capacity: units kept, and transactions kept at least. */
    static constexpr int undoMaxUnits = 30000;
    static constexpr int undoMinTransactions = 30;
    /** Longest undo-step name (the parameter name that opened it). */
    static constexpr int undoNameMaxLength = 64;
    /** Deepest element nesting a loaded state may have. The states written here are a few levels
        deep; the bound keeps JUCE's recursive XML parsing far from any host thread's stack limit. */
    static constexpr int maxStateNestingDepth = 64;

    /** Which store parameters the host sees: one bit per store index. */
    struct RegisteredParameters
    {
        std::vector<bool> registeredFloats;
        std::vector<bool> registeredInts;
        std::vector<bool> registeredBools;
    };

    /** Sets the push marker of this thread for the scope (nests). While it names a state, that state
        does not forward host callbacks into the store. [any] */
    class ScopedParameterPush
    {
    public:
        explicit ScopedParameterPush (const PluginAudioParameterState* state) noexcept;
        ~ScopedParameterPush();
        ScopedParameterPush (const ScopedParameterPush&) = delete;
        ScopedParameterPush& operator= (const ScopedParameterPush&) = delete;

    private:
        const PluginAudioParameterState* previous;
    };

    /** Sets the state-skip marker of this thread for the scope (nests): changes of that state stay out
        of the state tree and reach the store as silent. Inactive scopes clear the marker. [any] */
    class ScopedStateSkip
    {
    public:
        ScopedStateSkip (const PluginAudioParameterState* state, bool active) noexcept;
        ~ScopedStateSkip();
        ScopedStateSkip (const ScopedStateSkip&) = delete;
        ScopedStateSkip& operator= (const ScopedStateSkip&) = delete;

    private:
        const PluginAudioParameterState* previous;
    };

    /** Creates no parameters yet (see registerParameters). [message] */
    PluginAudioParameterState (juce::AudioProcessor& processor, int numFloats, int numInts, int numBools);
    /** Stops listening to the parameters and the tree; the parameters stay with the processor. [message] */
    ~PluginAudioParameterState() override;

    //==============================================================================
    /** JUCE's notification of a parameter change (host or push). Forwards host changes to
        hostParameterChanged and records message-thread changes into the tree. [any] */
    void parameterValueChanged (int hostIndex, float newNormalisedValue) override;
    /** Nothing. [any] */
    void parameterGestureChanged (int hostIndex, bool starting) override;
    /** A host-side change that should reach the store; nothing here. [any] */
    virtual void hostParameterChanged (int hostIndex, float newNormalisedValue);
    /** Called after every host-side change; nothing here. [any] */
    virtual void hostParameterApplied (int hostIndex, float newNormalisedValue);
    /** True for a parameter that the tree and undo leave out; false here. Kind: kindInt, kindFloat or
        kindBool. [any] */
    virtual bool isOutputOnlyParameter (int kind, int index) const;
    /** Applies tree properties changed by an undo or redo to the parameters. [message] */
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    /** A replaced tree starts a new undo step at the next change. [message] */
    void valueTreeRedirected (juce::ValueTree& tree) override;

    //==============================================================================
    /** Creates and adds the host parameters from the current values of `store`, installs their host
        ranges as the store's range overrides and leaves every registered value in the tree. Call once,
        from the processor's constructor. [message] */
    void registerParameters (PluginParams& store);

    /** Installs the host ranges of the modes (ints, bools) and of the latency-shaping floats as range
        overrides of `store` without creating parameters. [message] */
    static void applyModeAndLatencyRanges (PluginParams& store);

    /** The process-wide record of registered indices; reflects the plug-in or standalone decision of
        its first use. [any] */
    static const RegisteredParameters& getRegisteredParameters();
    /** The bit of the record; false for a negative or too large index. [any] */
    static bool isFloatRegistered (int index);
    static bool isIntRegistered (int index);
    static bool isBoolRegistered (int index);

    /** Default of a registered parameter in parameter units; `fallback` when not registered. [any] */
    float getFloatDefault (int index, float fallback) const;
    int getIntDefault (int index, int fallback) const;
    bool getBoolDefault (int index, bool fallback) const;

    /** True for the six meter categories (inputMeter to otherMeter). [any] */
    static bool isMeterCategory (juce::AudioProcessorParameter::Category category) noexcept;

    /** The registered JUCE parameter of a store index, or nullptr. [any] */
    PluginAudioParameterFloat* getFloatParameter (int index) const noexcept;
    juce::AudioParameterInt* getIntParameter (int index) const noexcept;
    juce::AudioParameterBool* getBoolParameter (int index) const noexcept;

    /** Store index of a JUCE parameter index, or -1 when it is no parameter of that kind. [any] */
    int getFloatIndexForHostIndex (int hostIndex) const noexcept;
    int getIntIndexForHostIndex (int hostIndex) const noexcept;
    int getBoolIndexForHostIndex (int hostIndex) const noexcept;

    //==============================================================================
    /** Pushes a store value to the registered JUCE parameter (snapped and limited to its range) without
        echo; `silent` keeps it out of the undo history. False when the index is not registered or the
        value is not finite. [any] */
    bool setFloatParameter (int index, bool silent, float value);
    bool setIntParameter (int index, int value, bool silent);
    bool setBoolParameter (int index, bool value, bool silent);

    /** The state tree becomes a new, empty tree of `type` (the root tag of the saved state). The undo
        history is kept. [message] */
    void replaceState (const juce::Identifier& type);
    /** Writes every registered parameter's current value into the tree, without undo. [message] */
    void flushParametersToState();
    /** Flushes and writes the tree as JUCE binary XML; writes nothing when no XML results. [message] */
    void saveState (juce::MemoryBlock& destination);
    /** Reads binary XML whose root tag equals the tree type: the tree is replaced (undo history
        cleared) and every property applied to its parameter. Anything parseState refuses (the
        framework's own states hold no binary data) changes nothing and returns false. [message] */
    bool loadState (const void* data, int sizeInBytes);

    /** The tree of a host state in JUCE's binary XML form (PluginStateValues::readBinaryXml), when it
        is exactly that form, stays inside `limits` and its root tag equals the tree type; nothing
        otherwise. Touches no state. [message] */
    [[nodiscard]] std::optional<juce::ValueTree>
    parseState (const void* data, int sizeInBytes, const PluginStateValues::XmlLimits& limits) const;

    /** The limits of the framework's own states (loadState): parameters only, no binary data, nesting
        within maxStateNestingDepth. [any] */
    [[nodiscard]] static PluginStateValues::XmlLimits getStateLimits() noexcept;

    /** The state tree becomes `tree` (listeners stay attached) and the undo history is cleared; no
        parameter is touched. [message] */
    void replaceStateTree (const juce::ValueTree& tree);

    /** One step of the undo history; false when there is nothing to undo or redo. [message] */
    bool undo();
    bool redo();

    /** Sets the parameter with this identifier from a tree value (void: its current value), snapped
        and limited to its range; non-finite values change nothing. False when no parameter has the
        identifier. [message] */
    bool applyPropertyToParameter (const juce::String& identifier, const juce::var& value);

    /** Opens a new undo step named `name` unless the last recorded change is within the merge
        window. [message] */
    void beginUndoTransaction (const juce::String& name);

    /** The state tree. [message] */
    juce::ValueTree& getStateTree() noexcept { return valueTreeState.state; }
    /** The undo manager of the tree. [message] */
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }

    /** Replaces the millisecond clock of the undo merging (tests drive time with it). [message] */
    void setUndoClock (juce::uint32 (*clock)()) noexcept { undoClock = clock; }

protected:
    /** The pump that records changes deferred by a locked tree (the processor's, which outlives this
        registration); null unregisters. [message] */
    void setMessagePump (PluginMessagePump* pump);

    juce::AudioProcessor& processor;
    std::vector<PluginAudioParameterFloat*> floatParameters;
    std::vector<juce::AudioParameterInt*> intParameters;
    std::vector<juce::AudioParameterBool*> boolParameters;
    std::vector<int> floatIndexByHostIndex;
    std::vector<int> intIndexByHostIndex;
    std::vector<int> boolIndexByHostIndex;
    juce::UndoManager undoManager { undoMaxUnits, undoMinTransactions };
    /** The state tree, and its replacement with the undo history cleared: what JUCE's value-tree state
        held here (it creates none of these parameters), without that class's timer, which looked for
        parameter values to copy two to ten times a second in every instance for as long as it lived. */
    struct StateTree
    {
        explicit StateTree (juce::UndoManager& undo) : undoManager (undo) {}
        void replaceState (const juce::ValueTree& newState)
        {
            state = newState;
            undoManager.clearUndoHistory();
        }
        juce::ValueTree state;
        juce::UndoManager& undoManager;
    };
    StateTree valueTreeState { undoManager };
    /** Guards the state tree and its undo history: the message thread records into them while a host
        may save or load on another thread. Taken by everything here that changes or writes the tree,
        and by a product's state calls; never on the audio thread. */
    std::recursive_mutex treeMutex;
    /** Set while the state is saved or loaded, and while a tree value is applied (any thread: hosts
        save and load off the message thread, which reads both). */
    std::atomic<bool> serializing { false };
    std::atomic<bool> applyingState { false };
    juce::uint32 lastTransactionMs = 0;

    /** Sets one of the flags above for a scope and restores its previous value. */
    class ScopedFlag
    {
    public:
        explicit ScopedFlag (std::atomic<bool>& flagToSet) noexcept
            : flag (flagToSet),
              previous (flagToSet.exchange (true))
        {}
        ~ScopedFlag() { flag.store (previous); }
        ScopedFlag (const ScopedFlag&) = delete;
        ScopedFlag& operator= (const ScopedFlag&) = delete;

    private:
        std::atomic<bool>& flag;
        const bool previous;
    };

    /** True when this thread's push marker names this state. [any] */
    bool isPushingOnThisThread() const noexcept;
    /** True when this thread's state-skip marker names this state. [any] */
    bool isSkippingStateOnThisThread() const noexcept;
    /** True while this thread applies a state-tree value to a parameter (a state load, an undo or a
        redo: applyPropertyToParameter), so that the host callback it causes is known to come from the
        tree. [any] */
    bool isApplyingStateOnThisThread() const noexcept;

private:
    static void mapHostIndex (std::vector<int>& map, int hostIndex, int storeIndex);
    static int lookUp (const std::vector<int>& map, int hostIndex) noexcept;
    void recordIntoTree (juce::AudioProcessorParameter& parameter, int hostIndex);
    bool performUndoOrRedo (bool isUndo);

    /** Records the message-thread changes that found the tree locked by another thread (a host saving
        or loading a state). That thread may be waiting for the parameter's listener lock, which JUCE
        holds around the callback that records, so the callback never waits for the tree: it marks the
        parameter's host index, and the processor's message pump records it at a later turn. */
    class DeferredRecords final : public PluginMessagePump::Client
    {
    public:
        explicit DeferredRecords (PluginAudioParameterState& ownerToUse) : owner (ownerToUse) {}
        /** The pump that delivers the records (the processor's; null: none yet, marks wait). [message] */
        void setPump (PluginMessagePump* pumpToUse) noexcept { pump = pumpToUse; }
        /** Marks the parameter; a later turn of the pump records it. Inside a delivery the next tick
            does (a tree held for long is not polled in a busy loop). [message] */
        void add (int hostIndex) noexcept;
        [[nodiscard]] bool hasMail() const noexcept override { return marks.hasMail(); }
        [[nodiscard]] bool marksRingTheDoorbell() const noexcept override { return true; }
        void deliverMail() override;

    private:
        static constexpr int maxHostParameters =
            PluginParams::numFloats + PluginParams::numInts + PluginParams::numBools;
        PluginAudioParameterState& owner;
        PluginMessagePump* pump = nullptr;
        PluginMailbox<maxHostParameters> marks;
        bool delivering = false;
    };
    DeferredRecords deferredRecords { *this };
    PluginMessagePump* deferredPump = nullptr;

    juce::uint32 (*undoClock)() = &juce::Time::getMillisecondCounter;

    JUCE_DECLARE_NON_COPYABLE (PluginAudioParameterState)
};

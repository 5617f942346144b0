#pragma once

/** The framework's audio-processor base, from which a product's processor derives.

    It supplies the bus layout (main input and output, plus a "Sidechain" input when asked), the
    editor size that travels with the host state, the host parameters and their undoable state tree
    (PluginAudioParameterState), a parameter store of its own reached through getParams, the host
    state as binary XML of the state tree, a play-head reader and neutral answers for everything a
    product overrides (no processing, no editor, one program "Default").

    Ownership: the processor owns its store for its whole life and listens to it; the JUCE parameter
    objects belong to the juce::AudioProcessor base. A product that keeps its parameters in another
    store overrides both getParams forms, registers from that store (attachParameterStore) and detaches
    it in its destructor before the store dies.

    Threads: host state calls come on the thread the host chooses (normally the message thread); the
    store-listener overrides run on whichever thread changes the store; the host-parameter override
    on whichever thread the host changes a parameter. Echoes are stopped by thread-local markers (the
    whole protocol is described in PluginAudioParameterState.h). Message-thread code (editor, presets,
    undo views) listens to getParamsRelay(), never to the store itself.

    The message pump (getMessagePump) is the processor's one way of handing work to the message thread:
    the relay, the tree records deferred by a locked tree and whatever a product registers are its
    clients. A product starts it at the end of its constructor (startMessagePump); the destructor
    stops it first.
*/

#include "framework/core/params/PluginParams.h"
#include "framework/core/params/PluginParamsRelay.h"
#include "framework/plugin/PluginAudioParameterState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

/** Names under which the framework's processor appears. */
struct PluginIdentity
{
    /** Display name of the plug-in. */
    static constexpr const char* pluginName = "ZEM Marivane";
    /** Short name: processor name, state root tag and traits file prefix. */
    static constexpr const char* pluginShortName = "ZEMMarivane";
};

//==============================================================================
/** The editor size that travels with the host state. */
struct PluginEditorState
{
    static constexpr int defaultEditorWidth = 1024;
    static constexpr int defaultEditorHeight = 576;
    /** Sizes read from a state are limited to this range: a corrupt project must not ask the editor
        for a negative or enormous window (8K UHD is the upper bound). */
    static constexpr int minEditorWidth = 320;
    static constexpr int minEditorHeight = 180;
    static constexpr int maxEditorWidth = 7680;
    static constexpr int maxEditorHeight = 4320;

    int editorWidth = defaultEditorWidth;
    int editorHeight = defaultEditorHeight;

    /** Sets "editorWidth" and "editorHeight" on the tree without telling `listenerToExclude` and
        without undo. [message] */
    void storeEditorSize (juce::ValueTree& tree, juce::ValueTree::Listener* listenerToExclude) const;

    /** Reads "editorWidth" and "editorHeight". A missing, non-numeric, zero or negative value keeps
        that dimension; other values are limited to the min/max range above. [message] */
    void loadEditorSize (const juce::ValueTree& tree);
};

//==============================================================================
/** What the host play head reports for one block. */
struct PluginPlayHeadState
{
    bool hasTimeInSamples = false;
    bool isPlaying = false;
    std::optional<double> tempoBpm;
    juce::int64 timeInSamples = 0;

    /** Reads the play head (may be null); without one, or when the host gives no position, the
        record stays empty. Allocates nothing. [audio] */
    static PluginPlayHeadState read (juce::AudioPlayHead* playHead);
};

//==============================================================================
/** True for the threshold float parameters (thresholdLUFS, thresholdDBFS, adaptiveThreshold,
    lowLevelThreshold, sidechainThreshold). [any] */
bool isThresholdParameter (int floatIndex) noexcept;

/** Index of band `band` (0..7) in a run of eight consecutive EQ band parameters starting at
    `firstIndex`; `firstIndex` for any other band (negative counts as out of range). [any] */
int bandParameterIndex (int band, int firstIndex) noexcept;

//==============================================================================
class PluginAudioProcessor : public juce::AudioProcessor,
                             public PluginEditorState,
                             public PluginAudioParameterState,
                             public PluginParamsListener
{
public:
    /** The framework's own processor: input "Input" and output "Output", its own store reset to the
        defaults and registered as host parameters (127 in a host, 124 in the standalone). [message] */
    PluginAudioProcessor();
    ~PluginAudioProcessor() override;

    /** Bus layouts: outputOnly gives only "Output"; otherwise "Input" and "Output", plus a second input
        "Sidechain" when withSidechain. Every bus is stereo and active. [any] */
    static BusesProperties createBusesProperties (bool outputOnly, bool withSidechain);

    //==============================================================================
    // juce::AudioProcessor overrides: processing on the audio thread, everything else on the message
    // thread (state calls on the thread the host chooses).

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    bool supportsDoublePrecisionProcessing() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    /** Editor size and every registered parameter into the tree, written as binary XML. [message] */
    void getStateInformation (juce::MemoryBlock& destData) override;
    /** Accepts only binary XML with this processor's root tag; anything else changes nothing. The
        editor size is then re-read from the tree. [message] */
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    /** The registered "bypass" parameter, so that hosts and wrappers add no bypass of their own. [any] */
    juce::AudioProcessorParameter* getBypassParameter() const override;

    /** The store that host parameters follow; products that keep it elsewhere override both. [any] */
    virtual PluginParams& getParams();
    virtual const PluginParams& getParams() const;

    /** The relay of the attached store: where editor, presets and other message-thread code listen
        for parameter changes (delivered on the message thread). Exists from attachParameterStore
        until detachParameterStore. [message] */
    PluginParamsRelay& getParamsRelay() noexcept
    {
        jassert (paramsRelay != nullptr);
        return *paramsRelay;
    }

    /** The processor's message pump (see the class comment). [message; wake: any] */
    PluginMessagePump& getMessagePump() noexcept { return messagePump; }

    //==============================================================================
    /** Pushes a store change to the registered host parameter. [any] */
    void floatChanged (int index, bool silent, float oldValue, float newValue) override;
    void intChanged (int index, int oldValue, int newValue, bool silent) override;
    void boolChanged (int index, bool oldValue, bool newValue, bool silent) override;

    /** Stores a host-side change into getParams(). Non-finite host values are rejected: the host
        parameter is set back to the store's value. A bool host value that is not exactly 0 or 1 is
        stored by its reading (at least 0.5) and the host parameter set to exactly 0 or 1. [any] */
    void hostParameterChanged (int hostIndex, float newNormalisedValue) override;

    //==============================================================================
    /** True when running inside the VST or VST3 wrapper. [any] */
    bool isVstWrapper() const noexcept;

    /** Writes the parameter-traits JSON of this processor (see the static form). [message] */
    [[nodiscard]] bool dumpParamTraits (const juce::String& path);

    /** Writes one JSON file describing every store parameter and what the host sees of it. An empty
        path writes "ZEMMarivane-param-traits.json" into the working directory; a path starting with
        "/" or "~" is absolute, any other is relative to the working directory; missing parent folders
        are created. Logs one line on success or failure; false on failure. [message] */
    [[nodiscard]] static bool
    dumpParamTraits (PluginAudioProcessor& processor, const PluginParams& store, const juce::String& path);

protected:
    /** For products: builds the base with `buses` and an empty state tree typed `stateType`, without
        registering parameters (call attachParameterStore). [message] */
    PluginAudioProcessor (const BusesProperties& buses, const juce::Identifier& stateType);

    /** Resets `store` to its defaults, registers the host parameters from it, starts listening to it
        and creates its relay. Call once. [message] */
    void attachParameterStore (PluginParams& store);
    /** Stops listening to the attached store and destroys its relay; a product calls it before its
        store is destroyed. [message] */
    void detachParameterStore();
    /** Starts the message pump's ticks, once the product is fully built. [message] */
    void startMessagePump() { messagePump.start(); }
    /** Stops the pump: no delivery runs once it returns (see PluginMessagePump::stop). [any, not audio] */
    void stopMessagePump() { messagePump.stop(); }

    PluginParams params;

private:
    PluginParams* attachedStore = nullptr;
    /** Declared before the relay: every client leaves it before it is destroyed. */
    PluginMessagePump messagePump;
    std::unique_ptr<PluginParamsRelay> paramsRelay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginAudioProcessor)
};

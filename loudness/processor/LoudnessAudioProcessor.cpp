// The processor's construction and destruction, preparation, bus rule, editors, engine notifications,
// saved state and A/B slots. The block entry is in LoudnessAudioProcessorBlock.cpp, the host parameter
// bridge in LoudnessHostBridge.cpp.

#include "loudness/processor/LoudnessAudioProcessor.h"

#include "loudness/engine/LoudnessUserSettings.h"

namespace
{
juce::Identifier stateTypeFor (const juce::String& processorId)
{
    return juce::Identifier (
        processorId.isNotEmpty() ? processorId : juce::String (LoudnessAudioProcessor::processorIdentifier));
}

/** The channel set the engine analyses: the main input's layout when it has channels, otherwise the main
    output's (a disabled set without either bus). */
juce::AudioChannelSet mainChannelSet (const juce::AudioProcessor& processor)
{
    if (processor.getBusCount (true) > 0)
        if (const auto set = processor.getChannelLayoutOfBus (true, 0); set.size() > 0)
            return set;
    if (processor.getBusCount (false) > 0)
        return processor.getChannelLayoutOfBus (false, 0);
    return juce::AudioChannelSet::disabled();
}
} // namespace

LoudnessAudioProcessor::LoudnessAudioProcessor (const juce::String& processorId,
                                                PluginGlobals::SettingsStore* settingsStore)
    : PluginAudioProcessor (createBusesProperties (false, ! PluginParams::isRunningStandalone()),
                            stateTypeFor (processorId)),
      engine (settingsStore != nullptr ? *settingsStore : PluginGlobals::getSettingsStore()),
      gainChangeWrite (*this, engine, wrapperType == wrapperType_VST3)
{
    // The hub names the engine and this processor (the audio file joins later): the processor now
    // hears the engine's notifications.
    setInterfaces (&engine, this, nullptr, nullptr);
    static_cast<LoudnessGlobals&> (engine).interfaces.processor = this;
    editors.setOpenFlag (&engine.editorOpen);

    // The host parameters from the engine's store (the processor then listens to the store), then every
    // parameter at its default: the reset fills all three A/B slots. The user's default preset goes on
    // top; one that a load refuses leaves the defaults in place.
    attachParameterStore (engine);
    engine.resetParameters (true, true, true);
    [[maybe_unused]] const auto defaultPresetLoaded = presets.loadDefaultPreset();
    engine.editorOpen.store (false);

    // The tree holds every stored parameter from the start, and nothing of the construction can be
    // undone.
    writeParametersToState (false);
    getUndoManager().clearUndoHistory();

    gainChangeWrite.restart();
    messageThreadTimer.startTimer (messageThreadWorkIntervalMs);
}

LoudnessAudioProcessor::~LoudnessAudioProcessor()
{
    // Audio file: closed here under the state mutex.
    stopCallbacks();
    guarded ([this] {
        setInterfaces (nullptr, nullptr, nullptr, nullptr);
        detachParameterStore();
    });
}

void LoudnessAudioProcessor::stopCallbacks()
{
    const auto stop = [this] {
        messageThreadTimer.stopTimer();
        gainChangeWrite.shutdown();
        cancelPendingUpdate();
    };
    // A timer or the asynchronous update may be running on the message thread right now; with the
    // message-manager lock none is, and none starts before the lock is released.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager != nullptr && ! messageManager->isThisTheMessageThread())
    {
        const juce::MessageManagerLock lock;
        guarded (stop);
    }
    else
    {
        guarded (stop);
    }
}

//==============================================================================
void LoudnessAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    guarded ([&] {
        const std::lock_guard lock (prepareMutex);
        prepareEngine (maximumExpectedSamplesPerBlock, sampleRate);
    });
}

void LoudnessAudioProcessor::releaseResources() {}

void LoudnessAudioProcessor::prepareEngine (int blockSize, double sampleRate)
{
    const std::lock_guard lock (prepareMutex);
    // Audio file: while a file is loading or loaded, the engine keeps the configuration its player gave.

    // The channel set goes first: before the first preparation storing it costs nothing, and a set that
    // did not change is not stored again (each store rebuilds the stream).
    const auto set = mainChannelSet (*this);
    if (engine.getChannelSet() != std::optional<juce::AudioChannelSet> (set))
        engine.setChannelSet (set);

    const int inputs = getBusCount (true) > 0 ? getChannelCountOfBus (true, 0) : 0;
    const int outputs = getBusCount (false) > 0 ? getChannelCountOfBus (false, 0) : 0;
    if (! engine.prepareToPlay (blockSize, inputs, outputs, sampleRate))
        return;
    engine.broadcastParametersChanged();
    engine.broadcastSettingsChanged();
}

bool LoudnessAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& output = layouts.getMainOutputChannelSet();
    return output.size() > 0 && layouts.getMainInputChannelSet() == output;
}

//==============================================================================
juce::AudioProcessorEditor* LoudnessAudioProcessor::createEditor()
{
    auto* editor = PluginAudioProcessor::createEditor();
    addEditor (editor);
    return editor;
}

void LoudnessAudioProcessor::addEditor (juce::AudioProcessorEditor* editor)
{
    editors.add (editor);
}

LoudnessEditorSet::RefreshRequest LoudnessAudioProcessor::takeEditorRefreshRequest (juce::Component* editor)
{
    return editors.takeRefreshRequest (editor);
}

void LoudnessAudioProcessor::runMessageThreadWork()
{
    guarded ([this] { engine.runPendingWork(); });
    guarded ([this] { editors.deliverPending(); });
    if (messageThreadWorkRequested.exchange (false, std::memory_order_acq_rel))
        handleAsyncUpdate();
}

//==============================================================================
void LoudnessAudioProcessor::interfacesChanging()
{
    if (interfaces.engine != nullptr)
        interfaces.engine->getListeners().remove (this);
}

void LoudnessAudioProcessor::interfacesChanged()
{
    if (interfaces.engine != nullptr)
        interfaces.engine->getListeners().add (this);
    LoudnessInterfaceManager::interfacesChanged();
}

void LoudnessAudioProcessor::observerRemoved (LoudnessInterfaceObserver*)
{
    interfacesChanging();
}

//==============================================================================
void LoudnessAudioProcessor::beforeParametersReset (bool, bool, bool)
{
    // Audio file: a loaded file is closed here (resetting the engine) before the parameters change.
}

void LoudnessAudioProcessor::afterParametersReset (bool, bool, bool)
{
    abSlots.captureAll (getParams(), *this);
    editors.post (LoudnessEditorSet::COMMAND_AB_SLOTS_CHANGED);
}

void LoudnessAudioProcessor::channelSetChanged (std::optional<juce::AudioChannelSet> channelSet)
{
    if (! channelSet.has_value())
        return;
    // JUCE leaves the buses alone when the layout is already this one.
    if (getBusCount (true) > 0)
        setChannelLayoutOfBus (true, 0, *channelSet);
    else if (getBusCount (false) > 0)
        setChannelLayoutOfBus (false, 0, *channelSet);
    // Audio file: the playback source is rebuilt for the set here.
}

void LoudnessAudioProcessor::latencyChanged (int latencySamples)
{
    setLatencySamples (latencySamples);
}

void LoudnessAudioProcessor::parametersChanged()
{
    editors.requestRefresh();
}

void LoudnessAudioProcessor::settingsChanged()
{
    editors.requestSettingsRefresh();
}

void LoudnessAudioProcessor::streamPrepared (int, int, bool, double)
{
    updateLookaheadBounds();
}

//==============================================================================
void LoudnessAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const bool saved = guarded ([&] {
        const std::scoped_lock lock (stateMutex, treeMutex);
        const ScopedFlag serializingState (serializing);
        auto& tree = getStateTree();

        stateSerializer().writeParameters (
            tree, LoudnessStateSerialization::ValueSource::store, this, nullptr);
        storeEditorSize (tree, this);
        LoudnessStateSerialization::writeSnapshots (tree, engine);
        abSlots.writeState (tree, getParams(), *this);
        LoudnessStateSerialization::writePresetHints (tree, presets.getHints(), this);
        LoudnessStateSerialization::writeBinary (tree, destData);
    });
    // A save that failed half way gives the host nothing rather than a broken state.
    if (! saved)
        destData.reset();
}

void LoudnessAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    guarded ([&] {
        const std::scoped_lock lock (stateMutex, treeMutex);
        const ScopedFlag serializingState (serializing);

        const auto loaded = parseState (data, sizeInBytes, LoudnessStateSerialization::maxStateBinaryBytes);
        if (! loaded.has_value())
            return;
        replaceStateTree (*loaded);
        auto& tree = getStateTree();

        const auto serializer = stateSerializer();
        abSlots.readState (tree, *this);
        auto hints = presets.getHints();
        serializer.readPresetHints (tree, hints, LoudnessUserSettings::getInstance());
        presets.restoreHints (hints);
        serializer.readParameters (tree, true);
        // A prepared processor limited the look-ahead values to the range of the budget in effect before
        // this state's. The store's range follows the state's budget now, and the values are read again;
        // the host's range follows on the message thread. (Before preparation no range is set yet.)
        if (getSampleRate() > 0.0 && limitStoreLookaheadToBudget())
            serializer.readParameters (tree, true);
        syncHostParameters ({});
        loadEditorSize (tree);
        engine.broadcastParametersChanged();
        // The values were stored silently: the stream is rebuilt for them here, at the current rate (a
        // host may restore a state before it prepares; the preparation then builds the stream).
        if (const double rate = getSampleRate(); rate > 0.0)
            (void) engine.setStreamLayout (
                engine.getNumInputChannels(), engine.getNumOutputChannels(), true, rate);
        LoudnessStateSerialization::readSnapshots (tree, engine);

        // The tree now holds the migrated and limited values the store has.
        serializer.writeParameters (tree, LoudnessStateSerialization::ValueSource::store, this, nullptr);
        gainChangeWrite.reset();
        getUndoManager().clearUndoHistory();
    });
}

void LoudnessAudioProcessor::writeParametersToState (bool withUndo)
{
    const std::lock_guard lock (treeMutex);
    stateSerializer().writeParameters (getStateTree(),
                                       LoudnessStateSerialization::ValueSource::store,
                                       this,
                                       withUndo ? &getUndoManager() : nullptr);
}

//==============================================================================
bool LoudnessAudioProcessor::recallSlot (int slot)
{
    const std::lock_guard<std::recursive_mutex> lock (stateMutex);
    if (! abSlots.recall (slot, getParams(), *this))
        return false;
    gainChangeWrite.reset();
    return true;
}

void LoudnessAudioProcessor::switchSlot (int slot)
{
    const std::lock_guard<std::recursive_mutex> lock (stateMutex);
    if (abSlots.switchTo (slot, getParams(), *this))
        gainChangeWrite.reset();
}

void LoudnessAudioProcessor::copySlot()
{
    const std::lock_guard<std::recursive_mutex> lock (stateMutex);
    abSlots.copyActiveToOther (getParams(), *this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LoudnessAudioProcessor();
}

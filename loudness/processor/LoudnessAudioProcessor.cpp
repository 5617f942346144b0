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

    // The host parameters from the engine's store (the processor then listens to the store), then every
    // parameter at its default: the reset fills all three A/B slots. The user's default preset goes on
    // top; one that a load refuses leaves the defaults in place.
    attachParameterStore (engine);
    engine.resetParameters (true, true, true);
    [[maybe_unused]] const auto defaultPresetLoaded = presets.loadDefaultPreset();

    // The tree holds every stored parameter from the start, and nothing of the construction can be
    // undone.
    writeParametersToState (false);
    getUndoManager().clearUndoHistory();

    gainChangeWrite.restart();
    getMessagePump().addClient (this);
    startMessagePump();
}

LoudnessAudioProcessor::~LoudnessAudioProcessor()
{
    stopCallbacks();
    guarded ([this] {
        const std::lock_guard lock (stateMutex);
        if (filePlayback != nullptr)
            filePlayback->closeFile (true);
    });
    filePlayback.reset();
    // The look-and-feel manager listens on the parameter relay (the editor's install attaches it) and
    // leaves it when it goes: it goes before detaching the store destroys the relay.
    guarded ([this] { lookAndFeel.adopt (nullptr, nullptr); });
    guarded ([this] {
        setInterfaces (nullptr, nullptr, nullptr, nullptr);
        detachParameterStore();
    });
}

void LoudnessAudioProcessor::stopCallbacks()
{
    // A tick or a turn of the pump, or the gain-change timer, may be running on the message thread right
    // now; with the message-manager lock none is, and none starts before the lock is released.
    guarded ([this] { stopMessagePump(); });
    guarded ([this] { getMessagePump().removeClient (this); });
    const auto stop = [this] { gainChangeWrite.shutdown(); };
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
    // While a file is loading or loaded, the engine keeps the configuration its player gave; the
    // playback source follows the new rate and block size.
    if (filePlayback != nullptr && filePlayback->isFileOpen())
    {
        filePlayback->outputChanged (engine.getChannelSet());
        return;
    }

    // The channel set goes first: before the first preparation storing it costs nothing, and a set that
    // did not change is not stored again (each store rebuilds the stream).
    const auto set = mainChannelSet (*this);
    if (engine.getChannelSet() != std::optional<juce::AudioChannelSet> (set))
        engine.setChannelSet (set);

    const int inputs = getBusCount (true) > 0 ? getChannelCountOfBus (true, 0) : 0;
    const int outputs = getBusCount (false) > 0 ? getChannelCountOfBus (false, 0) : 0;
    engine.setDoublePrecision (isUsingDoublePrecision());
    if (! engine.prepareToPlay (blockSize, inputs, outputs, sampleRate))
        return;
    engine.broadcastParametersChanged();
    engine.broadcastSettingsChanged();
}

bool LoudnessAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Equal main buses of at least one channel and no more than the engine measures.
    const auto& output = layouts.getMainOutputChannelSet();
    return output.size() > 0 && output.size() <= Loudness::maxChannels &&
           layouts.getMainInputChannelSet() == output;
}

//==============================================================================
juce::AudioProcessorEditor* LoudnessAudioProcessor::createEditor()
{
    auto* editor = editorFactory != nullptr ? editorFactory (*this) : PluginAudioProcessor::createEditor();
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

bool LoudnessAudioProcessor::hasMail() const noexcept
{
    return (filePlayback != nullptr && filePlayback->hasPendingWork()) || engine.hasPendingWork() ||
           engine.hasUnpublishedGainReduction() || editors.hasPending() || hostBridgeWork.hasMail() ||
           gainChangeWrite.needsWake();
}

void LoudnessAudioProcessor::runMessageThreadWork()
{
    guarded ([this] { engine.runPendingWork(); });
    guarded ([this] { editors.deliverPending(); });
    if (filePlayback != nullptr)
        guarded ([this] { filePlayback->runPendingWork(); });
    guarded ([this] { runHostBridgeWork(); });
    // The gain-change timer rests while it has nothing to do; a mode that asks for it (set by the host,
    // a preset or a state on any thread) starts it here, within one round.
    guarded ([this] { gainChangeWrite.wake(); });
}

void LoudnessAudioProcessor::adoptLookAndFeelManager (std::unique_ptr<PluginThemeTarget> owner,
                                                      PluginLookAndFeelManager* manager)
{
    lookAndFeel.adopt (std::move (owner), manager);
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
    const std::lock_guard lock (stateMutex);
    if (filePlayback != nullptr)
        filePlayback->closeFile (true);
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
    if (filePlayback != nullptr)
        filePlayback->outputChanged (channelSet);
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
        // Held spectra of many wide channels can make a state no load would take: without them it
        // always fits, and every setting is kept.
        if ((juce::int64) destData.getSize() > LoudnessStateSerialization::maxStateBytes)
        {
            if (const auto held = tree.getChildWithName ("Snapshots"); held.isValid())
                tree.removeChild (held, nullptr);
            LoudnessStateSerialization::writeBinary (tree, destData);
        }
    });
    // A save that failed half way gives the host nothing rather than a broken state.
    if (! saved)
        destData.reset();
}

void LoudnessAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The host-bridge work this load marks (new look-ahead ranges above all) is told to the host once
    // the load has settled (isHostStateLoadSettling).
    struct LoadRunning
    {
        explicit LoadRunning (LoudnessAudioProcessor& p) : processor (p)
        {
            processor.stateLoadsRunning.fetch_add (1, std::memory_order_acq_rel);
        }
        ~LoadRunning()
        {
            processor.stateLoadEndedMs.store (juce::Time::getMillisecondCounterHiRes(),
                                              std::memory_order_release);
            processor.stateLoadsRunning.fetch_sub (1, std::memory_order_acq_rel);
        }
        LoudnessAudioProcessor& processor;
    } const loadRunning (*this);
    guarded ([&] {
        const std::scoped_lock lock (stateMutex, treeMutex);
        const ScopedFlag serializingState (serializing);

        // The state is untrusted: bounded as a whole and screened in one pass before it is parsed, and
        // only what the product reads is kept (nothing unknown is ever saved back).
        if (sizeInBytes > LoudnessStateSerialization::maxStateBytes)
            return;
        const auto loaded = parseState (data, sizeInBytes, LoudnessStateSerialization::getStateLimits());
        if (! loaded.has_value())
            return;
        replaceStateTree (LoudnessStateSerialization::keepKnownKeys (*loaded));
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

//==============================================================================
void LoudnessAudioProcessor::setFilePlayback (std::unique_ptr<LoudnessFilePlayback> player)
{
    filePlayback = std::move (player);
}

bool LoudnessAudioProcessor::loadFiles (const juce::StringArray& paths)
{
    if (filePlayback == nullptr)
        return false;
    engine.resetMeters();
    {
        const std::lock_guard lock (stateMutex);
        if (! filePlayback->loadFiles (paths))
        {
            // A load left below the loaded state (failed, cancelled) is closed with the meters reset.
            if (filePlayback->isFileOpen())
                closeLoadedFile();
            return false;
        }
    }
    loadedPaths = paths;
    engine.broadcastSettingsChanged();
    return true;
}

bool LoudnessAudioProcessor::reloadAudioFile()
{
    if (filePlayback == nullptr || ! filePlayback->isFileOpen() || loadedPaths.isEmpty())
        return false;
    const auto paths = loadedPaths;
    return loadFiles (paths);
}

void LoudnessAudioProcessor::closeLoadedFile()
{
    if (filePlayback == nullptr || ! filePlayback->isFileOpen())
        return;
    {
        const std::lock_guard lock (stateMutex);
        filePlayback->closeFile (true);
    }
    engine.resetMeters();
    engine.broadcastSettingsChanged();
}

bool LoudnessAudioProcessor::loadAndOptimizeFile (const juce::String& path)
{
    if (! loadFiles (juce::StringArray { path }))
        return false;
    const std::lock_guard lock (stateMutex);
    return filePlayback->optimize();
}

bool LoudnessAudioProcessor::exportFile (const juce::String& path)
{
    return filePlayback != nullptr && filePlayback->exportFile (path, true);
}

//==============================================================================
int LoudnessAudioProcessor::getNumPrograms()
{
    const auto list = LoudnessPresets::getSharedList (PRESET_TYPE_PRESETS);
    return list.isArray() ? list.size() : 0;
}

int LoudnessAudioProcessor::getCurrentProgram()
{
    return presets.getCurrentIndex();
}

void LoudnessAudioProcessor::setCurrentProgram (int index)
{
    guarded ([&] {
        const auto list = LoudnessPresets::getSharedList (PRESET_TYPE_PRESETS);
        if (! list.isArray() || index < 0 || index >= list.size())
            return;
        (void) loadPresetWithTheme (presets, list[index], themes);
        presets.findMatchingPreset();
        engine.broadcastSettingsChanged();
    });
}

const juce::String LoudnessAudioProcessor::getProgramName (int index)
{
    const auto list = LoudnessPresets::getSharedList (PRESET_TYPE_PRESETS);
    if (! list.isArray() || index < 0 || index >= list.size())
        return {};
    const auto name = list[index].getProperty ("name", {});
    return name.isVoid() ? juce::String() : name.toString();
}

void LoudnessAudioProcessor::changeProgramName (int index, const juce::String& newName)
{
    guarded ([&] {
        LoudnessPresets::editSharedList (PRESET_TYPE_PRESETS, [&] (juce::Array<juce::var>& entries) {
            if (index < 0 || index >= entries.size())
                return false;
            auto* object = entries.getReference (index).getDynamicObject();
            if (object == nullptr)
                return false;
            // The entry is copied so that readers holding the old list keep the old name.
            auto copy = juce::var (object->clone().get());
            copy.getDynamicObject()->setProperty ("name", newName);
            entries.set (index, copy);
            return true;
        });
    });
}

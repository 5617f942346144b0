#include "loudness/processor/LoudnessAudioProcessor.h"

#include "loudness/engine/LoudnessUserSettings.h"

namespace
{
std::unique_ptr<LoudnessGlobals> createGlobals (LoudnessParams& store,
                                                PluginGlobals::SettingsStore* settingsStore)
{
    if (settingsStore != nullptr)
        return std::make_unique<LoudnessGlobals> (nullptr, &store, *settingsStore);
    return std::make_unique<LoudnessGlobals> (nullptr, &store);
}
} // namespace

LoudnessAudioProcessor::LoudnessAudioProcessor (const juce::String& processorId,
                                                PluginGlobals::SettingsStore* settingsStore)
    : PluginAudioProcessor (
          createBusesProperties (false, ! PluginParams::isRunningStandalone()),
          juce::Identifier (processorId.isNotEmpty() ? processorId : juce::String (processorIdentifier))),
      globals (createGlobals (parameterStore, settingsStore)),
      presetTarget (parameterStore, *globals),
      presets (PRESET_TYPE_PRESETS, presetTarget),
      themes (PRESET_TYPE_THEMES, presetTarget)
{
    // The preset lists, the user's default preset and the user settings come from the settings file.
    globals->syncSettings (PluginGlobals::syncStartup);
    attachParameterStore (parameterStore);
    // The defaults fill all three A/B slots (as after any reset of all parameters), then the user's
    // default preset goes on top; one that a load refuses leaves the defaults in place.
    abSlots.captureAll (getParams(), *this);
    [[maybe_unused]] const auto defaultPresetLoaded = presets.loadDefaultPreset();

    // The tree holds every stored parameter from the start, and nothing of the construction can be
    // undone.
    writeParametersToState (false);
    getUndoManager().clearUndoHistory();
}

LoudnessAudioProcessor::~LoudnessAudioProcessor()
{
    detachParameterStore();
    globals->syncIfChanged();
}

void LoudnessAudioProcessor::prepareToPlay (double sampleRate, int)
{
    getParams().setSampleRate (static_cast<float> (sampleRate));
}

void LoudnessAudioProcessor::releaseResources() {}

bool LoudnessAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& output = layouts.getMainOutputChannelSet();
    return ! output.isDisabled() && layouts.getMainInputChannelSet() == output;
}

bool LoudnessAudioProcessor::isOutputOnlyParameter (int kind, int index) const
{
    return kind == kindFloat &&
           (index == PARAM_FLOAT_GAIN_REDUCTION || index == PARAM_FLOAT_GAIN_CHANGE_WRITE);
}

//==============================================================================
void LoudnessAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const std::lock_guard<std::recursive_mutex> lock (stateMutex);
    const juce::ScopedValueSetter<bool> serializingState (serializing, true);
    auto& tree = getStateTree();

    stateSerializer().writeParameters (
        tree, LoudnessStateSerialization::ValueSource::hostParameters, this, nullptr);
    storeEditorSize (tree, this);
    // The engine's snapshots join here (LoudnessStateSerialization::writeSnapshots) once the processor
    // owns the engine; until then a "Snapshots" child of a loaded state is saved again unchanged.
    abSlots.writeState (tree, getParams(), *this);
    LoudnessStateSerialization::writePresetHints (tree, presets.getHints(), this);
    LoudnessStateSerialization::writeBinary (tree, destData);
}

void LoudnessAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const std::lock_guard<std::recursive_mutex> lock (stateMutex);
    const juce::ScopedValueSetter<bool> serializingState (serializing, true);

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
    syncHostParameters ({});
    loadEditorSize (tree);
    // With the engine, here: its listeners hear parametersChanged, its stream is reconfigured for the
    // current layout (when a sample rate is known) and its snapshots are restored
    // (LoudnessStateSerialization::readSnapshots).

    // The tree now holds the migrated and limited values the store has.
    serializer.writeParameters (tree, LoudnessStateSerialization::ValueSource::hostParameters, this, nullptr);
    resetGainChange();
    getUndoManager().clearUndoHistory();
}

void LoudnessAudioProcessor::writeParametersToState (bool withUndo)
{
    stateSerializer().writeParameters (getStateTree(),
                                       LoudnessStateSerialization::ValueSource::hostParameters,
                                       this,
                                       withUndo ? &getUndoManager() : nullptr);
}

void LoudnessAudioProcessor::syncHostParameters (const juce::ValueTree& tree)
{
    auto& store = getParams();
    // A property that matches the store leaves its parameter alone.
    auto differs = [&tree] (const char* id, double value) {
        if (! tree.isValid())
            return true;
        const auto property = LoudnessStateSerialization::readNumber (tree, juce::Identifier (id));
        return property.has_value() && *property != value;
    };

    for (const bool latencyPass : { true, false })
    {
        for (int i = 0; i < PluginParams::numFloats; ++i)
            if (store.isLatencyFloat (i) == latencyPass && getFloatParameter (i) != nullptr &&
                differs (PluginParams::getFloatId (i), store.getFloat (i)))
                setFloatParameter (i, false, store.getFloat (i));
        for (int i = 0; i < PluginParams::numInts; ++i)
            if (store.isLatencyInt (i) == latencyPass && getIntParameter (i) != nullptr &&
                differs (PluginParams::getIntId (i), store.getInt (i)))
                setIntParameter (i, store.getInt (i), false);
        for (int i = 0; i < PluginParams::numBools; ++i)
            if (store.isLatencyBool (i) == latencyPass && getBoolParameter (i) != nullptr &&
                differs (PluginParams::getBoolId (i), store.getBool (i) ? 1.0 : 0.0))
                setBoolParameter (i, store.getBool (i), false);
    }
}

void LoudnessAudioProcessor::resetGainChange()
{
    // The gain-change write feature will also clear its pending and sent values here.
    setFloatParameter (PARAM_FLOAT_GAIN_CHANGE_WRITE, true, 0.0f);
    getParams().setFloat (PARAM_FLOAT_GAIN_CHANGE_WRITE, true, nullptr, 0.0f);
}

//==============================================================================
bool LoudnessAudioProcessor::recallSlot (int slot)
{
    const std::lock_guard<std::recursive_mutex> lock (stateMutex);
    if (! abSlots.recall (slot, getParams(), *this))
        return false;
    resetGainChange();
    return true;
}

void LoudnessAudioProcessor::switchSlot (int slot)
{
    const std::lock_guard<std::recursive_mutex> lock (stateMutex);
    if (abSlots.switchTo (slot, getParams(), *this))
        resetGainChange();
}

void LoudnessAudioProcessor::copySlot()
{
    const std::lock_guard<std::recursive_mutex> lock (stateMutex);
    abSlots.copyActiveToOther (getParams(), *this);
}

//==============================================================================
template <typename Sample>
void LoudnessAudioProcessor::passThrough (juce::AudioBuffer<Sample>& buffer) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    // The main input already sits in the output channels; outputs without an input are cleared.
    const int numMainInputs = getMainBusNumInputChannels();
    const int numOutputs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
    for (int channel = numMainInputs; channel < numOutputs; ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

void LoudnessAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    passThrough (buffer);
}

void LoudnessAudioProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    passThrough (buffer);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LoudnessAudioProcessor();
}

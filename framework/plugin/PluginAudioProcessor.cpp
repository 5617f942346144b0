/*
 * Joins three holders of the same parameter values: a store, the host's parameter objects and the
 * state tree saved with a session. Store changes arrive through the listener overrides and are
 * pushed to the host parameters, while host changes arrive in hostParameterChanged and are written
 * to the store. Attaching a store must come before the message pump starts, and teardown runs the
 * other way round. The editor size takes a separate path: it is copied into the tree just before
 * saving and read back after loading. Audio callbacks are left empty for derived processors to
 * override.
 */
#include "framework/plugin/PluginAudioProcessor.h"

#include "framework/core/PluginStateValues.h"

#include <cmath>

namespace
{
// Both names end up in saved sessions, so renaming one would make sizes stored earlier unreadable.
const juce::Identifier editorWidthProperty ("editorWidth");
const juce::Identifier editorHeightProperty ("editorHeight");

// Eight bands per EQ parameter run.
constexpr unsigned numEqBands = 8;

// Returns false and leaves `dimension` untouched when the property holds no usable number, so the
// caller's current size survives.
bool readEditorDimension (
    const juce::ValueTree& tree, const juce::Identifier& property, int min, int max, int& dimension)
{
    double number = 0.0;
    if (! PluginStateValues::readFiniteNumber (tree.getProperty (property), number))
        return false;
    // Rounding comes before the sign test: 0.4 becomes 0 and is refused, while 0.6 becomes 1 and
    // is then raised to `min`.
    const double rounded = std::round (number);
    if (rounded <= 0.0)
        return false;
    // The limit is applied while the value is still a double, because casting something like 1e12
    // straight to int would be undefined. With the width range, 100.6 gives 101 and then 320.
    dimension =
        static_cast<int> (juce::jlimit (static_cast<double> (min), static_cast<double> (max), rounded));
    return true;
}
} // namespace

//==============================================================================
void PluginEditorState::storeEditorSize (juce::ValueTree& tree,
                                         juce::ValueTree::Listener* listenerToExclude) const
{
    tree.setPropertyExcludingListener (listenerToExclude, editorWidthProperty, editorWidth, nullptr);
    tree.setPropertyExcludingListener (listenerToExclude, editorHeightProperty, editorHeight, nullptr);
}

void PluginEditorState::loadEditorSize (const juce::ValueTree& tree)
{
    // The results can be ignored because a refused value changes nothing; width and height are
    // judged separately, so one may load while the other stays.
    readEditorDimension (tree, editorWidthProperty, minEditorWidth, maxEditorWidth, editorWidth);
    readEditorDimension (tree, editorHeightProperty, minEditorHeight, maxEditorHeight, editorHeight);
}

//==============================================================================
PluginPlayHeadState PluginPlayHeadState::read (juce::AudioPlayHead* playHead)
{
    PluginPlayHeadState state;
    if (playHead == nullptr)
        return state;

    const auto position = playHead->getPosition();
    if (! position.hasValue())
        return state;

    state.isPlaying = position->getIsPlaying();
    // A host may give a position without a tempo; tempoBpm then stays empty instead of holding a
    // made-up value.
    if (const auto bpm = position->getBpm())
        state.tempoBpm = *bpm;
    if (const auto samples = position->getTimeInSamples())
    {
        // The flag tells a real position of 0 samples from a host that reports no sample time.
        state.hasTimeInSamples = true;
        state.timeInSamples = *samples;
    }
    return state;
}

//==============================================================================
bool isThresholdParameter (int floatIndex) noexcept
{
    switch (floatIndex)
    {
        case PARAM_FLOAT_THRESHOLD_LUFS:
        case PARAM_FLOAT_THRESHOLD_DBFS:
        case PARAM_FLOAT_ADAPTIVE_THRESHOLD:
        case PARAM_FLOAT_LOW_LEVEL_THRESHOLD:
        case PARAM_FLOAT_SIDECHAIN_THRESHOLD:
            return true;
        default:
            return false;
    }
}

int bandParameterIndex (int band, int firstIndex) noexcept
{
    // The cast turns a negative band into a huge unsigned number, so one comparison covers both
    // ends. With firstIndex 20, band 7 gives 27, while bands 8 and -1 give 20.
    return static_cast<unsigned> (band) < numEqBands ? firstIndex + band : firstIndex;
}

//==============================================================================
PluginAudioProcessor::BusesProperties PluginAudioProcessor::createBusesProperties (bool outputOnly,
                                                                                   bool withSidechain)
{
    const auto stereo = juce::AudioChannelSet::stereo();
    // outputOnly wins: withSidechain has no effect when both are true.
    if (outputOnly)
        return BusesProperties().withOutput ("Output", stereo, true);

    auto buses = BusesProperties().withInput ("Input", stereo, true).withOutput ("Output", stereo, true);
    // withInput returns a changed copy, hence the assignment. Adding the sidechain after the main
    // input makes it input bus 1.
    if (withSidechain)
        buses = buses.withInput ("Sidechain", stereo, true);
    return buses;
}

PluginAudioProcessor::PluginAudioProcessor (const BusesProperties& buses, const juce::Identifier& stateType)
    : juce::AudioProcessor (buses),
      PluginAudioParameterState (
          *this, PluginParams::numFloats, PluginParams::numInts, PluginParams::numBools)
{
    replaceState (stateType);
    // The pump is a member and is built after the base classes, so it can only be handed to the
    // parameter state here in the body.
    setMessagePump (&messagePump);
}

PluginAudioProcessor::PluginAudioProcessor()
    : PluginAudioProcessor (createBusesProperties (false, false),
                            juce::Identifier (PluginIdentity::pluginShortName))
{
    // Parameters and relay must exist before the first tick, so the pump starts last.
    attachParameterStore (params);
    startMessagePump();
}

PluginAudioProcessor::~PluginAudioProcessor()
{
    // Stopping first ensures that no delivery is running while the relay is destroyed. The pump
    // pointer is cleared last, because the pump member dies before the parameter-state base that
    // holds the pointer.
    messagePump.stop();
    detachParameterStore();
    setMessagePump (nullptr);
}

void PluginAudioProcessor::attachParameterStore (PluginParams& store)
{
    jassert (attachedStore == nullptr);
    // The reset runs before this object listens, so it does not come back through the change
    // callbacks.
    store.resetParams (true, true, true);
    registerParameters (store);
    store.addListener (this);
    attachedStore = &store;
    paramsRelay = std::make_unique<PluginParamsRelay> (store, messagePump);
}

void PluginAudioProcessor::detachParameterStore()
{
    paramsRelay = nullptr;
    // The null check lets the destructor call this again after a derived class has already
    // detached its own store.
    if (attachedStore != nullptr)
        attachedStore->removeListener (this);
    attachedStore = nullptr;
}

//==============================================================================
const juce::String PluginAudioProcessor::getName() const
{
    return PluginIdentity::pluginShortName;
}

void PluginAudioProcessor::prepareToPlay (double, int) {}

void PluginAudioProcessor::releaseResources() {}

// JUCE passes input and output in the same buffer, so an empty body leaves the incoming audio as
// it is.
void PluginAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}

void PluginAudioProcessor::processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) {}

bool PluginAudioProcessor::supportsDoublePrecisionProcessing() const
{
    return true;
}

double PluginAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool PluginAudioProcessor::acceptsMidi() const
{
    return false;
}

bool PluginAudioProcessor::producesMidi() const
{
    return false;
}

bool PluginAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* PluginAudioProcessor::createEditor()
{
    return nullptr;
}

bool PluginAudioProcessor::hasEditor() const
{
    return false;
}

int PluginAudioProcessor::getNumPrograms()
{
    // JUCE advises reporting at least one program, since some hosts cope badly with zero.
    return 1;
}

int PluginAudioProcessor::getCurrentProgram()
{
    return 0;
}

void PluginAudioProcessor::setCurrentProgram (int) {}

const juce::String PluginAudioProcessor::getProgramName (int)
{
    return "Default";
}

void PluginAudioProcessor::changeProgramName (int, const juce::String&) {}

void PluginAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The size must be in the tree before saveState writes it out. Passing `this` keeps the
    // processor from being notified of its own write.
    storeEditorSize (getStateTree(), this);
    saveState (destData);
}

void PluginAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A foreign or broken state is ignored; the size is then re-read from the unchanged tree.
    [[maybe_unused]] const bool loaded = loadState (data, sizeInBytes);
    loadEditorSize (getStateTree());
}

bool PluginAudioProcessor::isBusesLayoutSupported (const BusesLayout&) const
{
    return true;
}

juce::AudioProcessorParameter* PluginAudioProcessor::getBypassParameter() const
{
    return getBoolParameter (PARAM_BOOL_BYPASS);
}

PluginParams& PluginAudioProcessor::getParams()
{
    return params;
}

const PluginParams& PluginAudioProcessor::getParams() const
{
    return params;
}

bool PluginAudioProcessor::isVstWrapper() const noexcept
{
    return wrapperType == wrapperType_VST || wrapperType == wrapperType_VST3;
}

bool PluginAudioProcessor::dumpParamTraits (const juce::String& path)
{
    // Calls the static three-argument overload, not itself; the virtual getParams makes it
    // describe a derived class's own store.
    return dumpParamTraits (*this, getParams(), path);
}

//==============================================================================
void PluginAudioProcessor::floatChanged (int index, bool silent, float, float newValue)
{
    // `silent` comes second for floats but last for ints and bools. These types convert
    // implicitly, so swapped arguments would still compile.
    setFloatParameter (index, silent, newValue);
}

void PluginAudioProcessor::intChanged (int index, int, int newValue, bool silent)
{
    setIntParameter (index, newValue, silent);
}

void PluginAudioProcessor::boolChanged (int index, bool, bool newValue, bool silent)
{
    setBoolParameter (index, newValue, silent);
}

// Tries the host index as a float, then an int, then a bool parameter; an index that matches none
// is ignored.
void PluginAudioProcessor::hostParameterChanged (int hostIndex, float newNormalisedValue)
{
    if (hostIndex < 0)
        return;

    auto& store = getParams();
    // While this thread is marked as skipping state, the store is written silently.
    const bool silent = isSkippingStateOnThisThread();

    if (const int i = getFloatIndexForHostIndex (hostIndex); i >= 0)
    {
        if (auto* parameter = getFloatParameter (i))
        {
            // The check looks at the raw normalised value, but the store receives
            // parameter->get(), the value in the parameter's own units.
            if (! std::isfinite (newNormalisedValue))
                setFloatParameter (i, true, store.getFloat (i));
            else
                store.storeFloat (i, silent, parameter->get());
        }
    }
    else if (const int j = getIntIndexForHostIndex (hostIndex); j >= 0)
    {
        if (auto* parameter = getIntParameter (j))
        {
            if (! std::isfinite (newNormalisedValue))
                setIntParameter (j, store.getInt (j), true);
            else
                store.storeInt (j, parameter->get(), silent);
        }
    }
    else if (const int k = getBoolIndexForHostIndex (hostIndex); k >= 0)
    {
        if (auto* parameter = getBoolParameter (k))
        {
            // Only the store write depends on this test; the set-back below runs either way. A 0.7
            // is stored as true and the parameter becomes 1, while NaN leaves the store alone and
            // restores its old value.
            if (std::isfinite (newNormalisedValue))
                store.storeBool (k, parameter->get(), silent);
            // A value that is not exactly off or on (NaN, 2.0, -1, 0.7 from a host) stays in the JUCE
            // parameter as sent: set it back to the store's value, exactly 0 or 1.
            setBoolParameter (k, store.getBool (k), true);
        }
    }
}

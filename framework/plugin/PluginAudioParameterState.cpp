/*
 * Creates the JUCE parameters from the host table and carries their values between the parameter
 * store, the host and an undoable property tree. Changes reported by JUCE go through
 * parameterValueChanged, which calls the store hook and, on the message thread, recordIntoTree.
 * Undo, redo and state loading run the other way: applyPropertyToParameter notifies the host, and
 * the resulting callback reaches the store. Three thread-local markers and two atomic flags tell
 * the callback where a change came from, and treeMutex guards the tree. The tree needs a type from
 * replaceState before registerParameters, because an invalid JUCE tree takes no properties.
 */
#include "framework/plugin/PluginAudioParameterState.h"

#include "framework/core/PluginStateValues.h"
#include "framework/core/params/PluginParamTexts.h"
#include "framework/core/params/PluginParams.h"
#include "framework/plugin/PluginAudioParameterInt.h"
#include "framework/plugin/PluginHostFloatRange.h"
#include "framework/plugin/PluginHostParameterTable.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// Holds a pointer, not a bool, so that several plug-in instances on one thread stay apart: a push
// by one leaves the host callbacks of another unaffected. Null outside a push.
thread_local const PluginAudioParameterState* pushMarker = nullptr;
// Read by parameterValueChanged while a silent push is running; null means that changes on this
// thread may enter the tree.
thread_local const PluginAudioParameterState* stateSkipMarker = nullptr;
// Tells which thread is applying a tree value. The member flag applyingState is visible to all
// threads and cannot answer that.
thread_local const PluginAudioParameterState* applyMarker = nullptr;

// Version hint of every host parameter identifier.
constexpr int parameterVersionHint = 1;

// Host parameters flagged as meta (they follow other parameters, hosts should not automate them on
// their own): legacy twins, look-ahead budget views and calibration helpers.
constexpr int metaFloatIndices[] = { 4,   5,   6,   7,   21,  27,  38,  44,  48,  72,  74,
                                     77,  78,  98,  99,  102, 103, 107, 108, 109, 110, 123,
                                     124, 125, 126, 127, 128, 135, 136, 137, 138, 147, 148 };
// These are store indices, not host indices: registerParameters compares them with the index of
// the visited row.
constexpr int metaIntIndices[] = { 1, 2, 7, 14, 18, 19, 27, 28, 38, 42, 43, 44, 48, 65, 66, 67, 69 };
constexpr int metaBoolIndices[] = { PARAM_BOOL_TIMING_LOW_LATENCY, PARAM_BOOL_COMPENSATION_LEARN };

// The list length is deduced from the array, so a list can grow without a count to keep in step.
template <size_t n>
bool contains (const int (&list)[n], int index) noexcept
{
    return std::find (std::begin (list), std::end (list), index) != std::end (list);
}

juce::AudioProcessorParameter::Category floatCategory (int index) noexcept
{
    switch (index)
    {
        case PARAM_FLOAT_INPUT_GAIN_V2:
            return juce::AudioProcessorParameter::inputGain;
        case PARAM_FLOAT_OUTPUT_GAIN_V2:
            return juce::AudioProcessorParameter::outputGain;
        // This category lies within JUCE's meter range, so isMeterCategory keeps its changes out
        // of the undo history. A flush still writes its value into the tree.
        case PARAM_FLOAT_GAIN_REDUCTION:
            return juce::AudioProcessorParameter::compressorLimiterGainReductionMeter;
        default:
            return juce::AudioProcessorParameter::genericParameter;
    }
}

// The bounds are tested before the bit is read, so a negative index or one past the end gives
// false.
bool inRange (const std::vector<bool>& bits, int index) noexcept
{
    return index >= 0 && static_cast<size_t> (index) < bits.size() && bits[static_cast<size_t> (index)];
}

// Null stands both for an index outside the vector and for a slot whose parameter was never
// registered, so one null test covers both. The -1 of a failed host index lookup can be passed
// straight in.
template <typename Parameter>
Parameter* parameterAt (const std::vector<Parameter*>& parameters, int index) noexcept
{
    if (index < 0 || static_cast<size_t> (index) >= parameters.size())
        return nullptr;
    return parameters[static_cast<size_t> (index)];
}

// Pushes and tree values both snap through here, so they land on the same legal value and the
// exact comparisons with get() hold.
float snapAndLimit (const PluginAudioParameterFloat& parameter, float value) noexcept
{
    return parameter.snapToLegalValue (value);
}
} // namespace

//==============================================================================
PluginAudioParameterState::ScopedParameterPush::ScopedParameterPush (
    const PluginAudioParameterState* state) noexcept
    : previous (pushMarker)
{
    pushMarker = state;
}

PluginAudioParameterState::ScopedParameterPush::~ScopedParameterPush()
{
    // Puts back the outer marker instead of null: when a push for state B ends inside one for
    // state A, the thread is still pushing for A.
    pushMarker = previous;
}

PluginAudioParameterState::ScopedStateSkip::ScopedStateSkip (const PluginAudioParameterState* state,
                                                             bool active) noexcept
    : previous (stateSkipMarker)
{
    // An inactive scope writes null, so a normal push nested in a silent one can be recorded again
    // until it ends.
    stateSkipMarker = active ? state : nullptr;
}

PluginAudioParameterState::ScopedStateSkip::~ScopedStateSkip()
{
    stateSkipMarker = previous;
}

bool PluginAudioParameterState::isPushingOnThisThread() const noexcept
{
    return pushMarker == this;
}

bool PluginAudioParameterState::isSkippingStateOnThisThread() const noexcept
{
    return stateSkipMarker == this;
}

bool PluginAudioParameterState::isApplyingStateOnThisThread() const noexcept
{
    return applyMarker == this;
}

//==============================================================================
PluginAudioParameterState::PluginAudioParameterState (juce::AudioProcessor& processorToUse,
                                                      int numFloats,
                                                      int numInts,
                                                      int numBools)
    : processor (processorToUse),
      floatParameters (static_cast<size_t> (std::max (numFloats, 0)), nullptr),
      intParameters (static_cast<size_t> (std::max (numInts, 0)), nullptr),
      boolParameters (static_cast<size_t> (std::max (numBools, 0)), nullptr)
{
    // The three vectors start with null in each slot, a negative count giving an empty one. The
    // listener is attached to a tree that has no type yet; replaceState supplies one later.
    valueTreeState.state.addListener (this);
}

PluginAudioParameterState::~PluginAudioParameterState()
{
    // The parameters belong to the processor and can outlive this object, so their pointers to it
    // must go. The processor has to hold its parameters still; removing a listener that was never
    // added does nothing.
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);

    valueTreeState.state.removeListener (this);
}

//==============================================================================
void PluginAudioParameterState::parameterValueChanged (int hostIndex, float newNormalisedValue)
{
    // The two hooks enclose the recording: hostParameterChanged runs first and is skipped for
    // pushes, hostParameterApplied runs last and is called for pushes too.
    if (! isPushingOnThisThread())
        hostParameterChanged (hostIndex, newNormalisedValue);

    // A parameter sits in one of the three maps, so the lookups stop at the first hit. Kind stays
    // -1 for a processor parameter that registerParameters did not create, and such a change is
    // not recorded.
    int kind = -1;
    int index = getFloatIndexForHostIndex (hostIndex);
    if (index >= 0)
        kind = kindFloat;
    else if ((index = getIntIndexForHostIndex (hostIndex)) >= 0)
        kind = kindInt;
    else if ((index = getBoolIndexForHostIndex (hostIndex)) >= 0)
        kind = kindBool;

    // Only message-thread changes enter the tree; the audio thread never touches it.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    // Kind is tested before isOutputOnlyParameter, so an override is not asked about -1. The flags
    // can be set by another thread that saves or loads; a change left out for that reason enters
    // the tree at a later flush, without an undo step.
    const bool mayRecord = messageManager != nullptr && messageManager->isThisTheMessageThread() &&
                           ! isSkippingStateOnThisThread() && ! serializing && ! applyingState &&
                           ! undoManager.isPerformingUndoRedo() && kind >= 0 &&
                           ! isOutputOnlyParameter (kind, index);

    // JUCE's array returns null for an index outside it, which the test catches.
    if (mayRecord)
        if (auto* parameter = processor.getParameters()[hostIndex])
            if (! isMeterCategory (parameter->getCategory()))
                recordIntoTree (*parameter, hostIndex);

    hostParameterApplied (hostIndex, newNormalisedValue);
}

// Runs inside JUCE's callback and again from the message pump. The value is read from the
// parameter, not handed in, so a late call records what the parameter holds by then.
void PluginAudioParameterState::recordIntoTree (juce::AudioProcessorParameter& parameter, int hostIndex)
{
    // The identifier is the property name in the tree, so a parameter without one has no place to
    // be recorded.
    auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (&parameter);
    if (withId == nullptr || withId->paramID.isEmpty())
        return;

    // Floats are stored as double, ints and bools as they are, the same types that
    // flushParametersToState writes, so a flush does not change a property's type.
    juce::var value;
    if (auto* f = parameterAt (floatParameters, getFloatIndexForHostIndex (hostIndex)))
        value = static_cast<double> (f->get());
    else if (auto* i = parameterAt (intParameters, getIntIndexForHostIndex (hostIndex)))
        value = i->get();
    else if (auto* b = parameterAt (boolParameters, getBoolIndexForHostIndex (hostIndex)))
        value = b->get();
    else
        return;

    // JUCE calls this with the parameter's listener lock held; a host thread saving or loading a
    // state holds the tree and may be waiting for that lock. The change is recorded afterwards then.
    const std::unique_lock lock (treeMutex, std::try_to_lock);
    if (! lock.owns_lock())
    {
        // Only the index is kept; deliverMail comes back here for the value.
        deferredRecords.add (hostIndex);
        return;
    }
    // The step is opened before the property is set, so that the change falls into it. JUCE starts
    // a transaction only when an action arrives, so recording an unchanged value leaves no empty
    // undo step.
    beginUndoTransaction (parameter.getName (undoNameMaxLength));
    valueTreeState.state.setPropertyExcludingListener (this, withId->paramID, value, &undoManager);
}

void PluginAudioParameterState::setMessagePump (PluginMessagePump* pump)
{
    // The old pump lets go of the client before the new one gets it, so the records are registered
    // with one pump at most. Passing null only unregisters, and later marks wait for the next
    // pump.
    if (auto* previous = std::exchange (deferredPump, pump))
        previous->removeClient (&deferredRecords);
    // The client gets its pump pointer before it is registered, so it can already wake the pump
    // when the first turn reaches it.
    deferredRecords.setPump (pump);
    if (pump != nullptr)
        pump->addClient (&deferredRecords);
}

void PluginAudioParameterState::DeferredRecords::add (int hostIndex) noexcept
{
    // The mark is set before the wake, so a turn started by the wake finds it.
    marks.mark (hostIndex);
    if (pump != nullptr && ! delivering)
        pump->wake();
}

void PluginAudioParameterState::DeferredRecords::deliverMail()
{
    const juce::ScopedValueSetter<bool> inDelivery (delivering, true);
    // The parameter's value now is recorded (a state loaded meanwhile has set it, and then the tree
    // already holds it). A tree still locked defers again.
    marks.take().forEach ([this] (int hostIndex) {
        // The filters of parameterValueChanged are not repeated, because the change passed them
        // when it was marked. Null covers an index outside the processor's list.
        if (auto* parameter = owner.processor.getParameters()[hostIndex])
            owner.recordIntoTree (*parameter, hostIndex);
    });
}

void PluginAudioParameterState::parameterGestureChanged (int, bool) {}

void PluginAudioParameterState::hostParameterChanged (int, float) {}

void PluginAudioParameterState::hostParameterApplied (int, float) {}

// An override that returns true keeps a parameter out of undo recording and stops tree values from
// being applied to it. flushParametersToState does not ask, so the value is still written to the
// tree.
bool PluginAudioParameterState::isOutputOnlyParameter (int, int) const
{
    return false;
}

void PluginAudioParameterState::valueTreePropertyChanged (juce::ValueTree& tree,
                                                          const juce::Identifier& property)
{
    // Comparing the trees leaves out property changes in child trees, which also arrive here.
    // Outside an undo or redo the call is ignored, so setting a property directly does not move a
    // parameter.
    if (! serializing && tree == valueTreeState.state && undoManager.isPerformingUndoRedo())
        applyPropertyToParameter (property.toString(), tree.getProperty (property));
}

void PluginAudioParameterState::valueTreeRedirected (juce::ValueTree& tree)
{
    // Zero is the mark for "no recorded change" that beginUndoTransaction tests, so the next
    // change opens a step however little time has passed.
    if (tree == valueTreeState.state)
        lastTransactionMs = 0;
}

//==============================================================================
void PluginAudioParameterState::mapHostIndex (std::vector<int>& map, int hostIndex, int storeIndex)
{
    // JUCE gives -1 to a parameter that has not been added to a processor; it has no slot to fill.
    if (hostIndex < 0)
        return;
    // The map grows to the highest host index of its own kind, with -1 in the gaps. Mapping host
    // index 5 into an empty map makes six entries, of which 0 to 4 stay -1.
    if (map.size() <= static_cast<size_t> (hostIndex))
        map.resize (static_cast<size_t> (hostIndex) + 1, -1);
    map[static_cast<size_t> (hostIndex)] = storeIndex;
}

// An index past the end is normal, since a map ends at the last parameter of its kind; it gives -1
// like a gap does.
int PluginAudioParameterState::lookUp (const std::vector<int>& map, int hostIndex) noexcept
{
    if (hostIndex < 0 || static_cast<size_t> (hostIndex) >= map.size())
        return -1;
    return map[static_cast<size_t> (hostIndex)];
}

int PluginAudioParameterState::getFloatIndexForHostIndex (int hostIndex) const noexcept
{
    return lookUp (floatIndexByHostIndex, hostIndex);
}

int PluginAudioParameterState::getIntIndexForHostIndex (int hostIndex) const noexcept
{
    return lookUp (intIndexByHostIndex, hostIndex);
}

int PluginAudioParameterState::getBoolIndexForHostIndex (int hostIndex) const noexcept
{
    return lookUp (boolIndexByHostIndex, hostIndex);
}

PluginAudioParameterFloat* PluginAudioParameterState::getFloatParameter (int index) const noexcept
{
    return parameterAt (floatParameters, index);
}

juce::AudioParameterInt* PluginAudioParameterState::getIntParameter (int index) const noexcept
{
    return parameterAt (intParameters, index);
}

juce::AudioParameterBool* PluginAudioParameterState::getBoolParameter (int index) const noexcept
{
    return parameterAt (boolParameters, index);
}

//==============================================================================
void PluginAudioParameterState::registerParameters (PluginParams& store)
{
    auto addToProcessor =
        [this] (juce::AudioProcessorParameter* parameter, std::vector<int>& map, int index) {
            // Adding comes first: it hands ownership to the processor and assigns the index that
            // mapHostIndex needs, which is -1 until then.
            processor.addParameter (parameter);
            parameter->addListener (this);
            mapHostIndex (map, parameter->getParameterIndex(), index);
        };

    PluginHostParameterTable::visitRegisteredParameters (
        [&] (int i, float min, float max, float interval, bool automatable, float centre, bool symmetric) {
            // The store gets the ends as the table lists them and an interval of 0 for a zero or
            // negative one. The shape below gets the ends in ascending order, so a reversed row
            // still gives a valid host range.
            store.setFloatRange (i, min, max, interval > 0.0f ? interval : 0.0f);
            const auto shape = PluginHostFloatRange::describe (
                std::min (min, max), std::max (min, max), interval, centre, symmetric);
            // The host default is the store's value, snapped and limited to the host range; the store
            // takes the same value so that store, host and tree agree from the start.
            const float value = shape.snap (store.getFloat (i), shape.end);
            store.storeFloat (i, true, value);
            auto* parameter = new PluginAudioParameterFloat (
                juce::ParameterID { PluginParams::getFloatId (i), parameterVersionHint },
                juce::String::fromUTF8 (PluginParams::getFloatName (i)),
                shape,
                value,
                juce::AudioProcessorParameterWithIDAttributes()
                    .withLabel (PluginHostParameterTable::getFloatUnit (i))
                    .withAutomatable (automatable)
                    .withMeta (contains (metaFloatIndices, i))
                    .withCategory (floatCategory (i)));
            // A borrowed pointer; the processor owns the parameter. The index is not checked here,
            // so the counts given to the constructor must cover each row of the table.
            floatParameters[static_cast<size_t> (i)] = parameter;
            addToProcessor (parameter, floatIndexByHostIndex, i);
        },
        [&] (int i, int min, int max, bool automatable) {
            store.setIntRange (i, min, max);
            // The ends are put in order because jlimit needs the lower one first. With a range of
            // 0 to 7, a stored 9 becomes 7, and the store receives that same value back.
            const int value = juce::jlimit (std::min (min, max), std::max (min, max), store.getInt (i));
            store.storeInt (i, value, true);
            // A row with a choice list shows its names to the host, one per value of the range.
            std::vector<juce::String> names;
            // Name v belongs to value v, so the range must start at 0 and have exactly one text
            // per value: 0 to 7 needs 8. With any other count the list stays empty and the host
            // sees plain numbers.
            if (std::min (min, max) == 0 && getIntChoiceCount (i) == std::max (min, max) + 1)
                for (int v = 0; v <= std::max (min, max); ++v)
                    names.push_back (juce::String::fromUTF8 (getIntChoiceText (i, v)));
            auto* parameter = new PluginAudioParameterInt (
                juce::ParameterID { PluginParams::getIntId (i), parameterVersionHint },
                juce::String::fromUTF8 (PluginParams::getIntName (i)),
                std::min (min, max),
                std::max (min, max),
                value,
                std::move (names),
                juce::AudioParameterIntAttributes()
                    .withAutomatable (automatable)
                    .withMeta (contains (metaIntIndices, i)));
            intParameters[static_cast<size_t> (i)] = parameter;
            addToProcessor (parameter, intIndexByHostIndex, i);
        },
        [&] (int i, bool automatable) {
            // A bool row carries no limits, so the store range is always false to true. The
            // store's present value becomes the host default.
            store.setBoolRange (i, false, true);
            auto* parameter = new juce::AudioParameterBool (
                juce::ParameterID { PluginParams::getBoolId (i), parameterVersionHint },
                juce::String::fromUTF8 (PluginParams::getBoolName (i)),
                store.getBool (i),
                juce::AudioParameterBoolAttributes()
                    .withAutomatable (automatable)
                    .withMeta (contains (metaBoolIndices, i)));
            boolParameters[static_cast<size_t> (i)] = parameter;
            addToProcessor (parameter, boolIndexByHostIndex, i);
        });

    // Every registered value sits in the tree from the start, so that undoing the first change of a
    // parameter has an old value to return to.
    flushParametersToState();
}

void PluginAudioParameterState::applyModeAndLatencyRanges (PluginParams& store)
{
    PluginHostParameterTable::visitRegisteredParameters (
        [&] (int i, float min, float max, float interval, bool, float, bool) {
            // Other floats keep the range the store already has. The range arguments match those
            // in registerParameters and have to change together with them. No value is written
            // here.
            if (store.isLatencyFloat (i))
                store.setFloatRange (i, min, max, interval > 0.0f ? interval : 0.0f);
        },
        [&] (int i, int min, int max, bool) { store.setIntRange (i, min, max); },
        [&] (int i, bool) { store.setBoolRange (i, false, true); });
}

const PluginAudioParameterState::RegisteredParameters& PluginAudioParameterState::getRegisteredParameters()
{
    // Built once, at the first call; C++ makes other threads wait for that initialisation. The
    // vectors are not changed afterwards, so they can be read from several threads at once.
    static const RegisteredParameters record = [] {
        RegisteredParameters r;
        r.registeredFloats.assign (static_cast<size_t> (PluginParams::numFloats), false);
        r.registeredInts.assign (static_cast<size_t> (PluginParams::numInts), false);
        r.registeredBools.assign (static_cast<size_t> (PluginParams::numBools), false);
        PluginHostParameterTable::visitRegisteredParameters (
            [&] (int i, float, float, float, bool, float, bool) {
                r.registeredFloats[static_cast<size_t> (i)] = true;
            },
            [&] (int i, int, int, bool) { r.registeredInts[static_cast<size_t> (i)] = true; },
            [&] (int i, bool) { r.registeredBools[static_cast<size_t> (i)] = true; });
        return r;
    }();
    return record;
}

bool PluginAudioParameterState::isFloatRegistered (int index)
{
    return inRange (getRegisteredParameters().registeredFloats, index);
}

bool PluginAudioParameterState::isIntRegistered (int index)
{
    return inRange (getRegisteredParameters().registeredInts, index);
}

bool PluginAudioParameterState::isBoolRegistered (int index)
{
    return inRange (getRegisteredParameters().registeredBools, index);
}

float PluginAudioParameterState::getFloatDefault (int index, float fallback) const
{
    // The default is the value the parameter was built with: the store's value at registration,
    // snapped to the host range. The parameter's own mapping turns the proportion back into its
    // unit.
    if (auto* parameter = getFloatParameter (index))
        return parameter->fromProportion (pluginDefaultProportion (*parameter));
    return fallback;
}

int PluginAudioParameterState::getIntDefault (int index, int fallback) const
{
    if (auto* parameter = getIntParameter (index))
        return juce::roundToInt (parameter->convertFrom0to1 (pluginDefaultProportion (*parameter)));
    return fallback;
}

bool PluginAudioParameterState::getBoolDefault (int index, bool fallback) const
{
    if (auto* parameter = getBoolParameter (index))
        return pluginDefaultProportion (*parameter) > 0.5f;
    return fallback;
}

bool PluginAudioParameterState::isMeterCategory (juce::AudioProcessorParameter::Category category) noexcept
{
    // JUCE numbers the meter categories consecutively, so two comparisons cover them all; the
    // generic and gain categories lie below.
    return category >= juce::AudioProcessorParameter::inputMeter &&
           category <= juce::AudioProcessorParameter::otherMeter;
}

//==============================================================================
bool PluginAudioParameterState::setFloatParameter (int index, bool silent, float value)
{
    auto* parameter = getFloatParameter (index);
    // NaN and infinities are refused before snapping, so they cannot reach the host or be taken
    // for a legal value.
    if (parameter == nullptr || ! std::isfinite (value))
        return false;

    // The proportion comes from the parameter's own end (never from a range another thread may move).
    const float snapped = snapAndLimit (*parameter, value);
    // Nothing to report counts as success. This also ends the echo of a host change, whose value
    // the parameter already holds.
    if (parameter->get() == snapped)
        return true;
    // Both markers must be set before the notification, because JUCE calls parameterValueChanged
    // from inside it, on this thread.
    ScopedStateSkip skip (this, silent);
    ScopedParameterPush push (this);
    parameter->setValueNotifyingHost (parameter->toProportion (snapped));
    return true;
}

bool PluginAudioParameterState::setIntParameter (int index, int value, bool silent)
{
    auto* parameter = getIntParameter (index);
    if (parameter == nullptr)
        return false;

    // No comparison is needed as in setFloatParameter: JUCE's assignment notifies only when the
    // number differs. With a range of 0 to 7, a pushed 9 arrives as 7.
    ScopedStateSkip skip (this, silent);
    ScopedParameterPush push (this);
    *parameter = juce::jlimit (parameter->getRange().getStart(), parameter->getRange().getEnd(), value);
    return true;
}

bool PluginAudioParameterState::setBoolParameter (int index, bool value, bool silent)
{
    auto* parameter = getBoolParameter (index);
    if (parameter == nullptr)
        return false;

    // JUCE keeps a bool's normalised value exactly as the host sent it (NaN, 2.0 or -1 included) and
    // skips an assignment whose boolean reading is unchanged; pushing writes exactly 0 or 1 instead.
    const float normalised = value ? 1.0f : 0.0f;
    // Read through the base class because JUCE's override is private. If a host sent 2.0, get()
    // already says true, yet 2.0 differs from 1.0, so a push of true still writes 1. NaN equals
    // nothing and is replaced as well.
    if (static_cast<const juce::AudioProcessorParameter&> (*parameter).getValue() == normalised)
        return true;

    ScopedStateSkip skip (this, silent);
    ScopedParameterPush push (this);
    parameter->setValueNotifyingHost (normalised);
    return true;
}

//==============================================================================
void PluginAudioParameterState::replaceState (const juce::Identifier& type)
{
    const std::lock_guard lock (treeMutex);
    auto& state = valueTreeState.state;
    // Detached before the assignment, so that exchanging a valid tree does not call
    // valueTreeRedirected here.
    if (state.isValid())
        state.removeListener (this);
    state = juce::ValueTree (type);
    state.addListener (this);
}

void PluginAudioParameterState::flushParametersToState()
{
    // The mutex is recursive because saveState and loadState call this while they hold it.
    const std::lock_guard lock (treeMutex);
    // While this is set, parameterValueChanged records nothing and valueTreePropertyChanged
    // applies nothing.
    const ScopedFlag flushing (serializing);
    auto& state = valueTreeState.state;

    // Null slots are parameters the host table does not list. The null undo manager makes these
    // writes permanent: they add no undo step.
    for (auto* parameter : floatParameters)
        if (parameter != nullptr)
            state.setPropertyExcludingListener (
                this, parameter->paramID, static_cast<double> (parameter->get()), nullptr);
    for (auto* parameter : intParameters)
        if (parameter != nullptr)
            state.setPropertyExcludingListener (this, parameter->paramID, parameter->get(), nullptr);
    for (auto* parameter : boolParameters)
        if (parameter != nullptr)
            state.setPropertyExcludingListener (this, parameter->paramID, parameter->get(), nullptr);
}

void PluginAudioParameterState::saveState (juce::MemoryBlock& destination)
{
    // Held across the flush and the XML, so no recorded change can slip in between and the saved
    // text matches the flushed values.
    const std::lock_guard lock (treeMutex);
    flushParametersToState();
    if (auto xml = valueTreeState.state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

bool PluginAudioParameterState::loadState (const void* data, int sizeInBytes)
{
    // Parsed completely before anything is replaced, so refused data leaves the tree, the
    // parameters and the undo history as they were.
    const auto newTree = parseState (data, sizeInBytes, getStateLimits());
    if (! newTree.has_value())
        return false;

    const std::lock_guard lock (treeMutex);
    replaceStateTree (*newTree);

    auto& state = valueTreeState.state;
    // A property that names no parameter is passed over and stays in the tree. A parameter the
    // state does not mention keeps its current value; it does not go back to its default.
    for (int i = 0; i < state.getNumProperties(); ++i)
    {
        const auto name = state.getPropertyName (i);
        applyPropertyToParameter (name.toString(), state.getProperty (name));
    }

    // Properties that were missing or unreadable now hold the values the parameters really have.
    flushParametersToState();
    return true;
}

PluginStateValues::XmlLimits PluginAudioParameterState::getStateLimits() noexcept
{
    PluginStateValues::XmlLimits limits;
    limits.maxDepth = maxStateNestingDepth;
    limits.maxBinaryBytes = 0;
    return limits;
}

std::optional<juce::ValueTree> PluginAudioParameterState::parseState (
    const void* data, int sizeInBytes, const PluginStateValues::XmlLimits& limits) const
{
    if (data == nullptr || sizeInBytes <= 0)
        return {};

    const auto xml = PluginStateValues::readBinaryXml (data, static_cast<size_t> (sizeInBytes), limits);
    // The root tag has to match the type given to replaceState, which is how a state saved under a
    // different type is turned away before a tree is built.
    if (xml == nullptr || xml->getTagName() != valueTreeState.state.getType().toString())
        return {};

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return {};
    return tree;
}

void PluginAudioParameterState::replaceStateTree (const juce::ValueTree& tree)
{
    const std::lock_guard lock (treeMutex);
    // The assignment shares the data of `tree`, so a caller that goes on editing it edits the live
    // state. The old history has to go because its actions refer to the tree that was replaced.
    valueTreeState.replaceState (tree);
}

//==============================================================================
bool PluginAudioParameterState::undo()
{
    return performUndoOrRedo (true);
}

bool PluginAudioParameterState::redo()
{
    return performUndoOrRedo (false);
}

bool PluginAudioParameterState::performUndoOrRedo (bool isUndo)
{
    const std::lock_guard lock (treeMutex);
    if (isUndo ? ! undoManager.canUndo() : ! undoManager.canRedo())
        return false;

    // JUCE's redo re-sets each property without telling the listener that recorded it, so the
    // parameters follow the tree by comparing it with its copy from before.
    const auto before = valueTreeState.state.createCopy();
    if (! (isUndo ? undoManager.undo() : undoManager.redo()))
        return false;

    // The next change must open its own step and not join the one just undone or redone, even
    // within the merge window.
    lastTransactionMs = 0;

    auto& state = valueTreeState.state;
    // After an undo the parameters mostly match already, through valueTreePropertyChanged, and are
    // not notified twice. isPerformingUndoRedo is false again by now, so applyingState alone keeps
    // these values from being recorded as new changes, which would discard the redo steps.
    for (int i = 0; i < state.getNumProperties(); ++i)
    {
        const auto name = state.getPropertyName (i);
        if (! before.hasProperty (name) || before.getProperty (name) != state.getProperty (name))
            applyPropertyToParameter (name.toString(), state.getProperty (name));
    }
    return true;
}

bool PluginAudioParameterState::applyPropertyToParameter (const juce::String& identifier,
                                                          const juce::var& value)
{
    juce::AudioProcessorParameter* match = nullptr;
    // Searches the processor's whole list, so a parameter that was added elsewhere is found too;
    // its three store indices are then -1.
    for (auto* parameter : processor.getParameters())
    {
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            if (withId->paramID == identifier)
            {
                match = parameter;
                break;
            }
    }
    if (match == nullptr)
        return false;

    const int hostIndex = match->getParameterIndex();
    const int floatIndex = getFloatIndexForHostIndex (hostIndex);
    const int intIndex = getIntIndexForHostIndex (hostIndex);
    const int boolIndex = getBoolIndexForHostIndex (hostIndex);

    // True means that the identifier is known, even though the value is dropped: saved readings do
    // not overwrite an output.
    if ((floatIndex >= 0 && isOutputOnlyParameter (kindFloat, floatIndex)) ||
        (intIndex >= 0 && isOutputOnlyParameter (kindInt, intIndex)) ||
        (boolIndex >= 0 && isOutputOnlyParameter (kindBool, boolIndex)))
        return true;

    // Set before the host is notified, since the callback runs inside that call and checks it. No
    // push marker is set, so the callback still forwards the value to the store.
    const ScopedFlag applying (applyingState);
    const juce::ScopedValueSetter<const PluginAudioParameterState*> applyingHere (applyMarker, this);

    if (auto* f = dynamic_cast<PluginAudioParameterFloat*> (match))
    {
        // Starts from the current value, which a void property therefore keeps. A value that does
        // not read as a finite number leaves the parameter alone.
        double number = f->get();
        if (! value.isVoid() && ! PluginStateValues::readFiniteNumber (value, number))
            return true;
        // Limit in double first: a number beyond the float range would otherwise turn into an
        // infinity (which snaps to the start) instead of the end of the range.
        number = juce::jlimit (
            static_cast<double> (f->getRangeStart()), static_cast<double> (f->getRangeEnd()), number);
        const float v = snapAndLimit (*f, static_cast<float> (number));
        if (v != f->get())
            f->setValueNotifyingHost (f->toProportion (v));
    }
    else if (auto* i = dynamic_cast<juce::AudioParameterInt*> (match))
    {
        double number = i->get();
        if (! value.isVoid() && ! PluginStateValues::readFiniteNumber (value, number))
            return true;
        const auto& range = i->getRange();
        // Rounded, then limited while still a double, so the cast cannot overflow. With a range of
        // 0 to 7, 6.6 gives 7 and 1e12 gives 7 as well.
        const int v = static_cast<int> (juce::jlimit (static_cast<double> (range.getStart()),
                                                      static_cast<double> (range.getEnd()),
                                                      std::round (number)));
        if (v != i->get())
            i->setValueNotifyingHost (i->convertTo0to1 (static_cast<float> (v)));
    }
    else if (auto* b = dynamic_cast<juce::AudioParameterBool*> (match))
    {
        bool v = b->get();
        if (! value.isVoid() && ! PluginStateValues::readBool (value, v))
            return true;
        // Compares the boolean reading, so a tree value equal to it sends no notification.
        if (v != b->get())
            b->setValueNotifyingHost (v ? 1.0f : 0.0f);
    }
    return true;
}

void PluginAudioParameterState::beginUndoTransaction (const juce::String& name)
{
    if (undoManager.isPerformingUndoRedo())
        return;

    const juce::uint32 now = undoClock();
    // Unsigned subtraction survives the wrap of the 32-bit clock: from 4294967200 to 100 is 196
    // ms, which still merges. The name is not compared, so changes of different parameters within
    // the window share the step of the first.
    if (lastTransactionMs == 0 || now - lastTransactionMs > undoMergeWindowMs)
        undoManager.beginNewTransaction (name);
    // Renewed by each change, so the window measures the pause and not the whole length: a
    // ten-second drag with a change every 100 ms is one step, and a pause of 600 ms starts the
    // next.
    lastTransactionMs = now;
}

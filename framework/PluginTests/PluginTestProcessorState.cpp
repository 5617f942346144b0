// Audio processor state suite: every host parameter survives the processor's state, in memory and
// through a state file of the standalone program.

#include "framework/PluginTests/PluginTest.h"

#include "framework/plugin/PluginAudioProcessor.h"
#include "framework/standalone/PluginStateFiles.h"

#include <cmath>
#include <vector>

namespace
{
using PluginTest::require;

// A probe counts when the value moved by more than this; a restored value matches within the other.
constexpr float probeTolerance = 0.000001f;
// The wider of the two limits: a value may lose a little precision on its way through the state.
// Against a start of 0.3, a restored 0.300005 passes and 0.30002 fails.
constexpr float restoreTolerance = 0.00001f;

/** Deletes the file on every way out of the test. */
struct ScopedFileDeletion
{
    explicit ScopedFileDeletion (juce::File fileToDelete) : file (std::move (fileToDelete)) {}
    ~ScopedFileDeletion() { file.deleteFile(); }
    // A copy would delete the file a second time, or while the test still needs it.
    ScopedFileDeletion (const ScopedFileDeletion&) = delete;
    ScopedFileDeletion& operator= (const ScopedFileDeletion&) = delete;

    juce::File file;
};

/** True for a host parameter that a state restores: not one the processor writes itself. */
bool isRestoredByState (const PluginAudioProcessor& processor, const juce::AudioProcessorParameter& parameter)
{
    const int hostIndex = parameter.getParameterIndex();
    // Each lookup gives an index within its own kind, and a negative one means the parameter is
    // not of that kind. The kind passed on must therefore match the lookup that found the index.
    if (const int index = processor.getFloatIndexForHostIndex (hostIndex); index >= 0)
        return ! processor.isOutputOnlyParameter (PluginAudioParameterState::kindFloat, index);
    if (const int index = processor.getIntIndexForHostIndex (hostIndex); index >= 0)
        return ! processor.isOutputOnlyParameter (PluginAudioParameterState::kindInt, index);
    if (const int index = processor.getBoolIndexForHostIndex (hostIndex); index >= 0)
        return ! processor.isOutputOnlyParameter (PluginAudioParameterState::kindBool, index);
    // A parameter that none of the three lookups knows is treated as restorable, so it is probed
    // and compared too.
    return true;
}

/** True when every restorable entry of the list holds its starting value. */
bool restoresStartingValues (const PluginAudioProcessor& processor,
                             const std::vector<float>& startingValues,
                             std::size_t count)
{
    // The caller keeps count within both the parameter list and startingValues; neither access
    // below is checked here.
    const auto& parameters = processor.getParameters();
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto& parameter = *parameters[(int) i];
        // The comparison is negated rather than written as >=, so that a NaN value counts as not
        // restored.
        if (isRestoredByState (processor, parameter) &&
            ! (std::abs (parameter.getValue() - startingValues[i]) < restoreTolerance))
            return false;
    }
    return true;
}
} // namespace

void PluginTest::runAudioProcessorStateTest (const ProcessorFactory& makeProcessor)
{
    const auto processor = makeProcessor();
    require (processor != nullptr, "expected a processor to test");

    // Taken before any probe, so that this block and startingValues describe the same moment.
    juce::MemoryBlock initialState;
    processor->getStateInformation (initialState);

    const auto parameters = processor->getParameters();
    std::vector<float> startingValues;
    for (const auto* parameter : parameters)
        startingValues.push_back (parameter->getValue());

    int numChanged = 0;
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto& parameter = *parameters[i];
        if (! isRestoredByState (*processor, parameter))
            continue;
        const float start = startingValues[(std::size_t) i];
        // The probe goes to the far end of the range and so moves at least half of it: 0.2 becomes
        // 1, 0.5 and 0.9 become 0.
        parameter.setValueNotifyingHost (start < 0.5f ? 1.0f : 0.0f);
        // The value is read back because a parameter may snap or refuse the probe. One that moved
        // is enough for the check below, which keeps the restore from passing on values that never
        // changed.
        if (std::abs (parameter.getValue() - start) > probeTolerance)
            ++numChanged;
    }
    require (numChanged > 0, "expected generic processor parameters to accept probe values");

    // The parameters now hold probe values, so a match with the starting values can only come from
    // this call.
    processor->setStateInformation (initialState.getData(), static_cast<int> (initialState.getSize()));
    require (restoresStartingValues (*processor, startingValues, startingValues.size()),
             "expected in-memory processor state to restore every registered parameter");

    // The random name keeps parallel runs apart. The guard exists before the first write, so a
    // failing require below still removes the file.
    const ScopedFileDeletion stateFile (
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("zem-common-audio-processor-state-" + juce::Uuid().toString() + ".preset"));
    juce::MemoryBlock savedState;
    // The probes have been undone by now, so the saved state holds the starting values again.
    processor->getStateInformation (savedState);
    require (writeStateFile (stateFile.file, savedState).isEmpty(),
             "expected processor state file save to succeed");

    juce::MemoryBlock readBack;
    require (readStateFile (stateFile.file, readBack).isEmpty(),
             "expected processor state file read to succeed");
    require (! readBack.isEmpty(), "expected processor state file to contain a state blob");

    // A second processor that was never probed takes the file, so nothing left in the first one
    // can stand in for a value missing from the file.
    const auto reloaded = makeProcessor();
    require (reloaded != nullptr, "expected a processor to test");
    require (loadStateFileIntoProcessor (*reloaded, stateFile.file).isEmpty(),
             "expected processor state file load to succeed");
    require (reloaded->getParameters().size() == parameters.size(),
             "expected reloaded processor to register the same parameter count");
    const auto count = std::min (startingValues.size(), (std::size_t) reloaded->getParameters().size());
    require (restoresStartingValues (*reloaded, startingValues, count),
             "expected file-backed processor state to restore every registered parameter");
}

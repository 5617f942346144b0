#include "loudness/gui/editor/LoudnessAudioProcessorEditor.h"

#include "loudness/gui/model/LoudnessEngineModel.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

#include <chrono>

namespace
{
/** The stand-in render thread's frame period (about 60 frames per second). */
constexpr auto framePeriod = std::chrono::milliseconds (16);
} // namespace

LoudnessAudioProcessorEditor::LoudnessAudioProcessorEditor (LoudnessAudioProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit),
      processor (processorToEdit),
      lookAndFeelManager (processorToEdit.getLookAndFeelManager()),
      model (std::make_unique<LoudnessEngineModel> (processorToEdit.getEngine())),
      frame (std::make_unique<LoudnessRenderFrame>())
{
    processor.getParamsRelay().addListener (static_cast<PluginParamsRelayListener*> (this));
    processor.getEngineEventRelay().addListener (this);
    processor.addEditor (this);
    setSize (processor.editorWidth, processor.editorHeight);
}

LoudnessAudioProcessorEditor::~LoudnessAudioProcessorEditor()
{
    stopRendering();
    processor.getEngineEventRelay().removeListener (this);
    processor.getParamsRelay().removeListener (static_cast<PluginParamsRelayListener*> (this));
}

//==============================================================================
void LoudnessAudioProcessorEditor::handleCommandMessage (int commandId)
{
    if (commandId == LoudnessEditorSet::COMMAND_REFRESH ||
        commandId == LoudnessEditorSet::COMMAND_SETTINGS_CHANGED)
        if (processor.takeEditorRefreshRequest (this).any())
            ++refreshes;
}

//==============================================================================
void LoudnessAudioProcessorEditor::renderFrame()
{
    const std::lock_guard lock (renderMutex);
    if (model == nullptr || frame == nullptr)
        return;
    if (LoudnessEngineModel::needsPrepare (*frame) && ! model->prepare (*frame))
        return;
    model->collect (*frame);
    ++framesRendered;
}

void LoudnessAudioProcessorEditor::startRendering()
{
    if (rendering.exchange (true))
        return;
    renderThread = std::thread ([this] {
        juce::Thread::setCurrentThreadName ("Marivane render");
        while (rendering.load())
        {
            renderFrame();
            std::this_thread::sleep_for (framePeriod);
        }
    });
}

void LoudnessAudioProcessorEditor::stopRendering()
{
    rendering.store (false);
    if (renderThread.joinable())
        renderThread.join();
}

//==============================================================================
void LoudnessAudioProcessorEditor::relayedFloatChanged (int, float, bool)
{
    ++relayedParameterChanges;
}

void LoudnessAudioProcessorEditor::relayedIntChanged (int, int, bool)
{
    ++relayedParameterChanges;
}

void LoudnessAudioProcessorEditor::relayedBoolChanged (int, bool, bool)
{
    ++relayedParameterChanges;
}

void LoudnessAudioProcessorEditor::relayedAllChanged()
{
    ++relayedParameterChanges;
}

void LoudnessAudioProcessorEditor::parametersChanged()
{
    ++relayedEngineEvents;
}

void LoudnessAudioProcessorEditor::settingsChanged()
{
    ++relayedEngineEvents;
}

void LoudnessAudioProcessorEditor::latencyChanged (int)
{
    ++relayedEngineEvents;
}

void LoudnessAudioProcessorEditor::playbackStateChanged (int, int)
{
    ++relayedEngineEvents;
}

void LoudnessAudioProcessorEditor::optimizationStateChanged (int, int)
{
    ++relayedEngineEvents;
}

void LoudnessAudioProcessorEditor::afterParametersReset (bool, bool, bool)
{
    ++relayedEngineEvents;
}

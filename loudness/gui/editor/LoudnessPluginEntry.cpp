// The plug-in's entry point (VST3 and standalone): the processor with its audio-file player, its theme
// record and its editor.

#include "loudness/files/player/LoudnessAudioFilePlayer.h"
#include "loudness/gui/editor/LoudnessAudioProcessorEditor.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto processor = std::make_unique<LoudnessAudioProcessor>();
    LoudnessAudioFilePlayer::attach (*processor);
    LoudnessAudioProcessorEditor::install (*processor);
    return processor.release();
}

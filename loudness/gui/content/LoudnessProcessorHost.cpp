/*
 * Answers each request by passing it to the processor, or to the helpers built from that processor
 * in the constructor. The `themes` flag picks which of two preset collections a query uses. The
 * load and apply calls reduce a result object to a bool, so callers learn whether it worked but
 * not why it failed.
 */
#include "loudness/gui/content/LoudnessProcessorHost.h"

#include "loudness/gui/model/LoudnessEditorCommands.h"
#include "loudness/processor/LoudnessAudioProcessor.h"
#include "loudness/processor/LoudnessPresets.h"
#include "loudness/processor/LoudnessRangePresets.h"

LoudnessProcessorHost::LoudnessProcessorHost (LoudnessAudioProcessor& processorToHost)
    : processor (processorToHost),
      commands (std::make_unique<LoudnessEditorCommands> (processorToHost.getEngine())),
      rangePresets (std::make_unique<LoudnessRangePresets> (processorToHost.getPresetTarget()))
{}

// Defaulted here because destroying the two unique_ptr members needs the complete helper types,
// which the includes above provide.
LoudnessProcessorHost::~LoudnessProcessorHost() = default;

PluginAudioProcessor& LoudnessProcessorHost::getPluginProcessor() noexcept
{
    return processor;
}

LoudnessInterfaceManager& LoudnessProcessorHost::getInterfaceManager() noexcept
{
    return processor;
}

LoudnessEngineEventRelay& LoudnessProcessorHost::getEngineEventRelay() noexcept
{
    return processor.getEngineEventRelay();
}

juce::var LoudnessProcessorHost::getPresetList (bool themes)
{
    return LoudnessPresets::getSharedList (themes ? PRESET_TYPE_THEMES : PRESET_TYPE_PRESETS);
}

int LoudnessProcessorHost::findMatchingPreset (bool themes)
{
    // Searches the themes when the flag is true and the presets otherwise; the number found is
    // returned unchanged, so the caller must interpret it.
    return (themes ? processor.getThemes() : processor.getPresets()).findMatchingPreset();
}

bool LoudnessProcessorHost::loadTheme (const juce::var& theme)
{
    return processor.getThemes().loadPreset (theme, true).wasOk();
}

int LoudnessProcessorHost::getRangePresetCount (int kind)
{
    return rangePresets->getRangePresetCount (kind);
}

juce::var LoudnessProcessorHost::getRangePreset (int kind, int index)
{
    return rangePresets->getRangePreset (kind, index);
}

bool LoudnessProcessorHost::applyRangePreset (const juce::var& entry, int kind)
{
    return rangePresets->applyRangePreset (entry, kind).wasOk();
}

int LoudnessProcessorHost::findMatchingRangePreset (int kind)
{
    return rangePresets->findMatchingRangePreset (kind);
}

bool LoudnessProcessorHost::reloadAudioFile()
{
    return processor.reloadAudioFile();
}

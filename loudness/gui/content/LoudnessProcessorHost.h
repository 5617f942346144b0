#pragma once

/** The control surface's host (LoudnessSurfaceHost) over the product's processor: what the editor's
    content root hands the surface it builds. It owns the engine commands (the model's door to the
    engine) and the range presets of the processor's store; everything else it forwards to the
    processor, which outlives it.

    Threads: [message] throughout. */

#include "loudness/gui/surface/LoudnessSurfaceHost.h"

#include <memory>

class LoudnessRangePresets;

class LoudnessProcessorHost final : public LoudnessSurfaceHost
{
public:
    explicit LoudnessProcessorHost (LoudnessAudioProcessor& processor);
    ~LoudnessProcessorHost() override;

    [[nodiscard]] PluginAudioProcessor& getPluginProcessor() noexcept override;
    [[nodiscard]] LoudnessAudioProcessor& getProcessor() noexcept override { return processor; }
    [[nodiscard]] LoudnessInterfaceManager& getInterfaceManager() noexcept override;
    [[nodiscard]] LoudnessEngineEventRelay& getEngineEventRelay() noexcept override;
    [[nodiscard]] LoudnessEditorCommands& getCommands() noexcept override { return *commands; }

    [[nodiscard]] juce::var getPresetList (bool themes) override;
    [[nodiscard]] int findMatchingPreset (bool themes) override;
    bool loadTheme (const juce::var& theme) override;

    [[nodiscard]] int getRangePresetCount (int kind) override;
    [[nodiscard]] juce::var getRangePreset (int kind, int index) override;
    bool applyRangePreset (const juce::var& entry, int kind) override;
    [[nodiscard]] int findMatchingRangePreset (int kind) override;

    bool reloadAudioFile() override;

private:
    LoudnessAudioProcessor& processor;
    std::unique_ptr<LoudnessEditorCommands> commands;
    std::unique_ptr<LoudnessRangePresets> rangePresets;
};

#pragma once

/** Controls several pages share on the control surface: the channel box (one item per channel of the
    engine's main stream) and the three output-type toggles ("Normal", "Bypass", "Delta").

    Threads: [message] throughout. */

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class LoudnessEditorCommands;
class PluginParams;

class LoudnessSurfaceSharedControls
{
public:
    LoudnessSurfaceSharedControls (PluginParams& params,
                                   LoudnessEditorCommands& commands,
                                   juce::Component& surface);
    ~LoudnessSurfaceSharedControls();

    /** The channel box and the toggles, hidden children of the surface, following their parameters. */
    void build();
    /** Hides them (a page shows what it places). */
    void hide();

    /** Refills the channel box: one item per channel of the engine's main stream (the smaller of its
        input and output counts), named by the channel layout or numbered; the stored channel index (the
        last channel when beyond them) selected. Clearing and refilling never writes the parameter. */
    void fillChannelComboBox();
    /** Writes the output type, then the three output-type toggles follow it. */
    void setOutputType (int type);
    /** "Normal", "Bypass" and "Delta" on for 0, 1 and 2, without notification. */
    void syncOutputTypeButtons (int type);

    juce::ComboBox* getChannelIndexComboBox() const noexcept { return channelIndexBox.get(); }
    juce::ToggleButton* getOutputTypeButton (int type) const noexcept
    {
        return outputTypeButtons[static_cast<size_t> (type)].get();
    }

private:
    PluginParams& params;
    LoudnessEditorCommands& commands;
    juce::Component& surface;
    std::unique_ptr<juce::ComboBox> channelIndexBox;
    std::array<std::unique_ptr<juce::ToggleButton>, 3> outputTypeButtons;

    JUCE_DECLARE_NON_COPYABLE (LoudnessSurfaceSharedControls)
};

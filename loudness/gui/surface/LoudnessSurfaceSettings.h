#pragma once

/** The settings page's own controls on the control surface: the bits-per-pixel, interface-scale and
    axis-scale boxes, the velocity toggle, and the Apply and Discard buttons of the staged settings.

    Staging. The block-size and look-ahead-budget settings (the deferred-latency parameters with a host
    parameter) are staged by their bindings: an edit enables Apply and Discard. Apply writes the staged
    values, then reloads a loaded audio file and resets the optimisation, so both run with the new
    settings. Discard sets the controls back. A change of any latency-shaping float, from anywhere,
    discards staged edits.

    Threads: [message] throughout. */

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class LoudnessSurfaceHost;
class PluginLookAndFeelManager;
class PluginParamBindings;
struct PluginParamRef;

class LoudnessSurfaceSettings
{
public:
    using MakeComboBox = std::function<std::unique_ptr<juce::ComboBox> (
        const juce::String& name, const juce::String& nothingSelected, const juce::String& tooltip)>;

    /** `layout` lays the surface out (after a staging check and a bits-per-pixel choice). */
    LoudnessSurfaceSettings (LoudnessSurfaceHost& host,
                             PluginParamBindings& bindings,
                             juce::Component& surface,
                             std::function<void()> layout);
    ~LoudnessSurfaceSettings();

    /** The three boxes, made by `make` (the surface's combo-box maker). */
    void buildBoxes (const MakeComboBox& make);
    /** Apply, Discard and the velocity toggle. */
    void buildButtons();
    /** The theme of slot 1 for the boxes and buttons. */
    void applyLookAndFeel (PluginLookAndFeelManager& manager);
    /** Hides every control a page may place. */
    void hide();

    /** Compares the staged controls with their parameters; Apply and Discard follow the result. */
    void checkStagedSettings();
    /** Writes the staged values, then reloads a loaded audio file and resets the optimisation. */
    void applySettings();
    /** Sets the staged controls back to their parameters; with notification the staging check runs once
        afterwards. */
    void discardSettings (juce::NotificationType notification);
    /** A parameter delivered by the relay: a latency-shaping float discards staged edits. */
    void parameterDelivered (PluginParamRef ref);
    /** Stores the bits-per-pixel choice ("renderBPP": 16, 32 or 8) and lays out. */
    void applyRenderBitsPerPixel();

    juce::TextButton* getApplyButton() const noexcept { return applyButton.get(); }
    juce::TextButton* getDiscardButton() const noexcept { return discardButton.get(); }
    juce::ComboBox* getBitsPerPixelComboBox() const noexcept { return bitsPerPixelBox.get(); }
    juce::ComboBox* getUiScaleComboBox() const noexcept { return uiScaleBox.get(); }
    juce::ComboBox* getAxisScaleComboBox() const noexcept { return axisScaleBox.get(); }
    juce::ToggleButton* getVelocityToggle() const noexcept { return velocityToggle.get(); }

private:
    LoudnessSurfaceHost& host;
    PluginParamBindings& bindings;
    juce::Component& surface;
    std::function<void()> layout;
    std::unique_ptr<juce::ComboBox> bitsPerPixelBox, uiScaleBox, axisScaleBox;
    std::unique_ptr<juce::TextButton> applyButton, discardButton;
    std::unique_ptr<juce::ToggleButton> velocityToggle;

    JUCE_DECLARE_NON_COPYABLE (LoudnessSurfaceSettings)
};

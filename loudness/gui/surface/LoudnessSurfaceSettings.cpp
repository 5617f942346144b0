/*
 * Keeps the settings page's edits staged until they are applied or dropped, and stores the
 * rendering depth the user picks. The bindings know which controls are staged: checkStagedSettings
 * asks them whether any differs from its parameter and enables Apply and Discard to match.
 * Applying writes those values out, discarding shows the parameters' values again, and a delivered
 * latency-shaping float takes the discard path by itself. The controls are made by buildBoxes and
 * buildButtons; the methods that touch them test for null, so they may also run before those two.
 */
#include "loudness/gui/surface/LoudnessSurfaceSettings.h"

#include "framework/core/settings/PluginUiScale.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "framework/gui/params/PluginParamBindings.h"
#include "framework/plugin/PluginAudioProcessor.h"
#include "loudness/gui/model/LoudnessEditorCommands.h"
#include "loudness/gui/model/LoudnessEditorSettings.h"
#include "loudness/gui/surface/LoudnessSurfaceHost.h"

LoudnessSurfaceSettings::LoudnessSurfaceSettings (LoudnessSurfaceHost& hostToUse,
                                                  PluginParamBindings& bindingsToUse,
                                                  juce::Component& surfaceToUse,
                                                  std::function<void()> layoutToUse)
    : host (hostToUse),
      bindings (bindingsToUse),
      surface (surfaceToUse),
      layout (std::move (layoutToUse))
{}

LoudnessSurfaceSettings::~LoudnessSurfaceSettings() = default;

void LoudnessSurfaceSettings::buildBoxes (const MakeComboBox& make)
{
    bitsPerPixelBox = make (
        "Bits per pixel combo box", "Default Quality", "Rendering bits per pixel, saved with user scope");
    bitsPerPixelBox->addItem ("8-Bit Int", 1);
    bitsPerPixelBox->addItem ("16-Bit Float", 2);
    bitsPerPixelBox->addItem ("32-Bit Float", 3);
    bitsPerPixelBox->addSeparator();
    const int bits = LoudnessEditorSettings::getRenderBitsPerPixel();
    // A stored 16 selects index 1 (id 2) and 32 selects index 2 (id 3); any other value shows as
    // 8-bit. The selection is silent, as it only mirrors the setting and must not come back
    // through onChange as a choice.
    bitsPerPixelBox->setSelectedItemIndex (bits == 16 ? 1 : bits == 32 ? 2 : 0, juce::dontSendNotification);
    bitsPerPixelBox->onChange = [this] { applyRenderBitsPerPixel(); };

    uiScaleBox = make ("Scale factor combo box", "UI scale factor ...", "User interface scaling factor");
    PluginUiScale::fillComboBox (*uiScaleBox, "UI Scaling");
    axisScaleBox = make ("Scale factor axis combo box", "Axis scale factor ...", "Axis scaling factor");
    PluginUiScale::fillComboBox (*axisScaleBox, "Axis Scaling");
}

void LoudnessSurfaceSettings::buildButtons()
{
    // The returned pointer owns the button, while the surface only refers to it as a child. The
    // name identifies the component and is separate from the text shown on it, so "Settings apply"
    // reads "Apply" on screen.
    auto makeButton =
        [this] (const juce::String& name, const juce::String& text, const juce::String& tooltip) {
            auto button = std::make_unique<juce::TextButton> (text, tooltip);
            button->setName (name);
            surface.addAndMakeVisible (*button);
            return button;
        };
    applyButton = makeButton ("Settings apply", "Apply", "Apply settings changes");
    discardButton = makeButton ("Settings discard", "Discard", "Discard settings changes");
    applyButton->onClick = [this] { applySettings(); };
    discardButton->onClick = [this] { discardSettings (juce::sendNotificationSync); };
    velocityToggle = std::make_unique<juce::ToggleButton> ("Velocity sensitive knobs");
    velocityToggle->setToggleState (LoudnessEditorSettings::getVelocitySensitiveKnobs(),
                                    juce::dontSendNotification);
    surface.addAndMakeVisible (*velocityToggle);
}

void LoudnessSurfaceSettings::applyLookAndFeel (PluginLookAndFeelManager& manager)
{
    // The casts give the list one element type, which a braced range needs.
    for (juce::Component* c : { (juce::Component*) bitsPerPixelBox.get(),
                                (juce::Component*) applyButton.get(),
                                (juce::Component*) discardButton.get() })
        if (c != nullptr)
            manager.applyLookAndFeel (c, manager.getLookAndFeel (1), 1, 0);
}

void LoudnessSurfaceSettings::hide()
{
    // Both buttons and the toggle are made visible when built, so they stay on screen until this
    // runs.
    for (juce::Component* c : { (juce::Component*) bitsPerPixelBox.get(),
                                (juce::Component*) uiScaleBox.get(),
                                (juce::Component*) axisScaleBox.get(),
                                (juce::Component*) applyButton.get(),
                                (juce::Component*) discardButton.get(),
                                (juce::Component*) velocityToggle.get() })
        if (c != nullptr)
            c->setVisible (false);
}

void LoudnessSurfaceSettings::applyRenderBitsPerPixel()
{
    const int id = bitsPerPixelBox != nullptr ? bitsPerPixelBox->getSelectedId() : 0;
    // The ids are those given in buildBoxes. Id 0, from a missing box or an empty selection, is
    // stored as 8, the same value as id 1.
    const int bits = id == 2 ? 16 : id == 3 ? 32 : 8;
    LoudnessEditorSettings::setRenderBitsPerPixel (bits);
    layout();
}

// The kind is tested first because isLatencyFloat expects the index of a float parameter. Without
// the buttons the delivery is ignored.
void LoudnessSurfaceSettings::parameterDelivered (PluginParamRef ref)
{
    // Staged edits are dropped whenever a latency-shaping setting changes, from any source.
    if (ref.kind == PluginParamKind::floatParam &&
        host.getPluginProcessor().getParams().isLatencyFloat (ref.index) && discardButton != nullptr)
        discardSettings (juce::sendNotificationSync);
}

void LoudnessSurfaceSettings::checkStagedSettings()
{
    if (applyButton == nullptr || discardButton == nullptr)
        return;
    const bool differs = bindings.anyStagedDiffers();
    // Discard's state stands for both buttons, since this class switches them together. JUCE
    // creates buttons enabled, so the first check without a difference turns both off.
    if (differs != discardButton->isEnabled())
    {
        discardButton->setEnabled (differs);
        applyButton->setEnabled (differs);
    }
    // Runs after every check, including one that changed neither button.
    layout();
}

void LoudnessSurfaceSettings::applySettings()
{
    // The staged values first, so the reloaded file and the new optimisation see them.
    bindings.writeStaged();
    host.reloadAudioFile();
    host.getCommands().resetOptimization();
    // The buttons are switched off directly, without a staging check, so this method itself asks
    // for no layout.
    if (discardButton != nullptr)
        discardButton->setEnabled (false);
    if (applyButton != nullptr)
        applyButton->setEnabled (false);
}

void LoudnessSurfaceSettings::discardSettings (juce::NotificationType notification)
{
    // The controls are set silently and checked once at the end (a check per control would lay the
    // surface out once per staged control).
    bindings.showStaged();
    // Anything but dontSendNotification runs the check at once, even an asynchronous type. With
    // dontSendNotification there is neither a check nor a layout, and only the lines below update
    // the buttons.
    if (notification != juce::dontSendNotification)
        checkStagedSettings();
    if (discardButton != nullptr)
        discardButton->setEnabled (false);
    if (applyButton != nullptr)
        applyButton->setEnabled (false);
}

/*
 * Puts four buttons on the surface and turns a click on one into a colour chooser whose edits go
 * straight into the parameters. buildPickers has to run before connectPickers, which uses the
 * buttons unchecked; from then on a click reaches showThemeColourChooser, which opens the chooser
 * at once or after a dialog. The chooser reports to changeListenerCallback, which is given only
 * the sender, so the slot travels as the chooser's name. The slot number ties together the name
 * tables, the buttons, the manager's colours and the parameters.
 */
#include "loudness/gui/surface/LoudnessSurfaceThemeControls.h"

#include "framework/core/params/PluginParams.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "framework/gui/lookandfeel/PluginStyleFlags.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace LoudnessSurfaceThemeControlsDetail
{
// The index is the slot number. changeListenerCallback turns a name back into its index, so the
// names must stay distinct and in the order of the colour parameters.
constexpr const char* slotNames[] = { "source", "normal", "target", "output" };
// For each slot, the button's component name and then its tooltip.
constexpr const char* pickerNames[][2] = { { "m_sourceColorPicker", "Source color picker" },
                                           { "m_normalColorPicker", "Normal color picker" },
                                           { "m_targetColorPicker", "Target color picker" },
                                           { "m_outputColorPicker", "Output color picker" } };
constexpr int chooserWidth = 300, chooserHeight = 400;
} // namespace LoudnessSurfaceThemeControlsDetail

LoudnessSurfaceThemeControls::LoudnessSurfaceThemeControls (PluginParams& paramsToUse,
                                                            juce::Component& surfaceToUse,
                                                            PluginLookAndFeelManager* managerToUse)
    : params (paramsToUse),
      surface (surfaceToUse),
      manager (managerToUse)
{}

LoudnessSurfaceThemeControls::~LoudnessSurfaceThemeControls() = default;

void LoudnessSurfaceThemeControls::buildPickers()
{
    using LoudnessSurfaceThemeControlsDetail::pickerNames;
    for (size_t slot = 0; slot < colourPickers.size(); ++slot)
    {
        // The first argument would also become the button's visible text, so it stays empty and
        // the component name is set separately.
        auto button = std::make_unique<juce::TextButton> (juce::String(), pickerNames[slot][1]);
        button->setName (pickerNames[slot][0]);
        button->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight |
                                   juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
        surface.addAndMakeVisible (*button);
        colourPickers[slot] = std::move (button);
    }
}

void LoudnessSurfaceThemeControls::connectPickers()
{
    // Without a manager the buttons still get their handler and style properties, but no
    // look-and-feel is applied.
    for (int slot = 0; slot < numSlots; ++slot)
    {
        auto* picker = colourPickers[static_cast<size_t> (slot)].get();
        picker->onClick = [this, picker, slot] { showThemeColourChooser (picker, slot); };
        picker->getProperties().set (PluginStyleFlags::themed, true);
        picker->getProperties().set (PluginStyleFlags::colourSlot,
                                     LoudnessSurfaceThemeControlsDetail::slotNames[slot]);
        if (manager != nullptr)
            manager->applyLookAndFeel (picker, manager->getLookAndFeel (slot), slot, 0);
    }
}

void LoudnessSurfaceThemeControls::hide()
{
    // The null check lets a page hide the pickers before buildPickers has run.
    for (auto& picker : colourPickers)
        if (picker != nullptr)
            picker->setVisible (false);
}

void LoudnessSurfaceThemeControls::showThemeColourChooser (juce::Button* picker, int slot)
{
    if (picker == nullptr || slot < 0 || slot >= numSlots)
        return;
    // The dialog's answer comes later from the message loop, when this object or the button may
    // already be deleted. Both are therefore held weakly and tested again before use.
    juce::WeakReference<LoudnessSurfaceThemeControls> safe (this);
    juce::Component::SafePointer<juce::Button> safePicker (picker);
    auto open = [safe, safePicker, slot] {
        if (safe == nullptr || safePicker == nullptr)
            return;
        using namespace LoudnessSurfaceThemeControlsDetail;
        auto selector = std::make_unique<juce::ColourSelector> (
            juce::ColourSelector::showColourAtTop | juce::ColourSelector::editableColour |
                juce::ColourSelector::showSliders | juce::ColourSelector::showColourspace,
            4,
            7);
        selector->setName (slotNames[slot]);
        // The starting colour is set before the listener is added, so that opening a chooser does
        // not by itself write the parameters.
        if (auto* m = safe->manager)
            selector->setCurrentColour (m->getUserColour (slot), juce::sendNotification);
        selector->addChangeListener (safe.get());
        selector->setColour (juce::ColourSelector::backgroundColourId, juce::Colours::transparentBlack);
        selector->setSize (chooserWidth, chooserHeight);
        // The box takes over the selector and deletes it when it closes. With no parent component
        // given, the area it points at is in screen coordinates.
        juce::CallOutBox::launchAsynchronously (std::move (selector), safePicker->getScreenBounds(), nullptr);
    };
    // Outside dark mode there is nothing to ask, so the chooser opens within the click.
    if (! params.getBool (PARAM_BOOL_PREFER_DARK))
    {
        open();
        return;
    }
    auto options =
        juce::MessageBoxOptions()
            .withIconType (juce::MessageBoxIconType::WarningIcon)
            .withTitle ("Dark mode warning")
            .withMessage ("Dark mode must be disabled in order to create custom themes. Press OK to "
                          "disable dark mode (while retaining the current dark colors), or press "
                          "Cancel to keep dark mode enabled.")
            .withButton ("OK")
            .withButton ("Cancel")
            .withAssociatedComponent (&surface);
    // Only result 1, the OK button, goes on; any other answer leaves dark mode and the colours as
    // they were.
    juce::AlertWindow::showAsync (options, [safe, open] (int result) {
        if (safe == nullptr || result != 1)
            return;
        if (auto* m = safe->manager)
        {
            // The four colours now in use are read and stored before dark mode is switched off
            // below, so the dark palette is what the user starts editing from.
            std::array<std::uint32_t, 4> colours {};
            for (int s = 0; s < 4; ++s)
                colours[static_cast<size_t> (s)] = m->getColour (s).getARGB();
            safe->params.setColours (colours, false);
        }
        safe->params.setBool (PARAM_BOOL_PREFER_DARK, false, false, nullptr);
        open();
    });
}

void LoudnessSurfaceThemeControls::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* selector = dynamic_cast<juce::ColourSelector*> (source);
    if (selector == nullptr)
        return;
    const auto& slotNames = LoudnessSurfaceThemeControlsDetail::slotNames;
    // juce::String compares the text here, not the pointer. A selector with some other name
    // matches no slot and is ignored.
    const auto it = std::find_if (std::begin (slotNames), std::end (slotNames), [selector] (const char* n) {
        return selector->getName() == n;
    });
    if (it == std::end (slotNames))
        return;
    const int slot = static_cast<int> (it - std::begin (slotNames));
    const auto colour = selector->getCurrentColour();
    // Each slot has three consecutive parameters, red, green and blue, with components from 0 to
    // 255. Slot 2, for example, writes PARAM_FLOAT_SOURCE_R + 6, + 7 and + 8.
    params.setFloat (PARAM_FLOAT_SOURCE_R + 3 * slot, false, nullptr, colour.getRed());
    params.setFloat (PARAM_FLOAT_SOURCE_R + 3 * slot + 1, false, nullptr, colour.getGreen());
    params.setFloat (PARAM_FLOAT_SOURCE_R + 3 * slot + 2, false, nullptr, colour.getBlue());
}

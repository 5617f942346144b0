// The combo-box and component helpers of the interface scale setting (declared in
// framework/core/settings/PluginUiScale.h); they need the GUI modules, the setting itself does not.

#include "framework/core/settings/PluginUiScale.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

juce::String PluginUiScale::getScaleText (juce::ComboBox& box)
{
    return getScaleTextForItemId (box.getSelectedId());
}

// Item ids start at 1 because a ComboBox reserves 0 for no selection.
void PluginUiScale::fillComboBox (juce::ComboBox& box, const juce::String& suffix)
{
    box.clear (juce::dontSendNotification);
    for (int id = 1; id <= numItems; ++id)
        box.addItem (juce::String (itemBasePercent + itemStepPercent * id) + "% " + suffix, id);
}

void PluginUiScale::bindComboBox (juce::ComboBox& box, std::function<void()> onChanged)
{
    // The box owns this lambda, so the captured reference cannot outlive it. The new scale is
    // stored before onChanged runs, which can therefore read it.
    box.onChange = [&box, onChanged = std::move (onChanged)] {
        setScaleText (getScaleText (box));
        if (onChanged)
            onChanged();
    };
    // Showing the stored scale is not a user change, so nothing is notified or written back. Fill
    // the box first: an id without an item shows no text.
    box.setSelectedId (getItemIdForScale (getCurrentScaleText()), juce::dontSendNotification);
}

void PluginUiScale::applyToComponent (juce::Component& component, int width, int height, float factor)
{
    static constexpr int nudgePixels = 50;

    const auto position = component.getPosition();
    // A zero, negative or non-finite desktop scale breaks every coordinate transform: apply 1 instead.
    juce::Desktop::getInstance().setGlobalScaleFactor (std::isfinite (factor) && factor > 0.0f ? factor
                                                                                               : 1.0f);

    // Setting unchanged bounds would do nothing, so the window really changes size and returns:
    // 400 x 300 at (100, 100) becomes 500 x 400 at (50, 50) and back.
    if (auto* window = component.findParentComponentOfClass<juce::ResizableWindow>())
    {
        const auto previous = window->getBounds();
        window->setBounds (previous.getX() - nudgePixels,
                           previous.getY() - nudgePixels,
                           juce::jmax (0, previous.getWidth() + 2 * nudgePixels),
                           juce::jmax (0, previous.getHeight() + 2 * nudgePixels));
        window->setBounds (previous);
    }

    // Comes last so that a layout triggered by the window's resizing cannot override the requested
    // size.
    component.setBounds (position.getX(), position.getY(), width, height);
}

/*
 * Gives components the theme's font and, by their kind, one of its looks; a null look-and-feel
 * manager leaves the font to GuiComponentManager and the component untouched.
 */
#include "loudness/gui/surface/LoudnessGuiComponentManager.h"

#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"

LoudnessGuiComponentManager::LoudnessGuiComponentManager (PluginLookAndFeelManager* manager)
    : lookAndFeelManager (manager)
{}

LoudnessGuiComponentManager::~LoudnessGuiComponentManager() = default;

juce::Font LoudnessGuiComponentManager::getFont() const
{
    if (lookAndFeelManager == nullptr)
        return GuiComponentManager::getFont();
    return lookAndFeelManager->getFancyFont (fontHeight);
}

void LoudnessGuiComponentManager::styleComponent (juce::Component* component, int kind)
{
    if (component == nullptr || lookAndFeelManager == nullptr)
        return;
    auto apply = [this, component] (int slot) {
        // The slot both picks the look and is passed along with it, so the look and its slot
        // number cannot disagree.
        lookAndFeelManager->applyLookAndFeel (component, lookAndFeelManager->getLookAndFeel (slot), slot, 0);
    };
    switch (kind)
    {
        case styleKindGroup:
        case styleKindTextEditor:
            apply (1);
            return;
        case styleKindHyperlink:
            apply (3);
            return;
        case styleKindListBox:
        {
            const auto output = lookAndFeelManager->getColour (3);
            // JUCE looks for a colour on the component before it asks the look and feel, so these
            // three stand over what the look of slot 3 defines.
            component->setColour (juce::ListBox::outlineColourId, output);
            component->setColour (juce::ListBox::textColourId, output);
            component->setColour (juce::ListBox::backgroundColourId,
                                  lookAndFeelManager->getColour (1).withAlpha (listBoxBackgroundAlpha));
            apply (3);
            return;
        }
        default:
            return;
    }
}

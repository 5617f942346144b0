/*
 * Recolours the whole text when the look-and-feel or a colour changes, provided the resolved text
 * colour differs from the one last applied.
 */
#include "framework/gui/components/PluginPlainTextEditor.h"

PluginPlainTextEditor::PluginPlainTextEditor (const juce::String& componentName)
    : juce::TextEditor (componentName)
{}

void PluginPlainTextEditor::applyTextColour()
{
    const auto colour = findColour (juce::TextEditor::textColourId, false);
    // textColourApplied lets the first call through whatever lastTextColour holds.
    if (textColourApplied && colour == lastTextColour)
        return;
    applyColourToAllText (colour, false);
    lastTextColour = colour;
    textColourApplied = true;
}

void PluginPlainTextEditor::lookAndFeelChanged()
{
    juce::TextEditor::lookAndFeelChanged();
    applyTextColour();
}

void PluginPlainTextEditor::colourChanged()
{
    applyTextColour();
}

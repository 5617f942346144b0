#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The framework's text editor: it keeps all of its text in its current text colour when the theme or
    the colour changes (JUCE's editor keeps each run of text in the colour it was typed in). Threads:
    [message]. */
class PluginPlainTextEditor : public juce::TextEditor
{
public:
    /** A named editor without password character, as its base. */
    explicit PluginPlainTextEditor (const juce::String& componentName = {});

    /** Recolours all existing text with the editor's own TextEditor::textColourId colour (not inherited
        from the parent), without touching the current text colour setting; nothing when that colour was
        already applied. */
    void applyTextColour();

    void lookAndFeelChanged() override;
    void colourChanged() override;

    /** The colour last applied to all text, and whether one was. */
    juce::Colour lastTextColour;
    bool textColourApplied = false;
};

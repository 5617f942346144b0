#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Widths of controls sized to their texts: the text measured in the framework's 13-point font (the
    fancy face, 11 pixels; GuiComponentManager::createFont) plus a fixed allowance for the control's
    frame. A measured width is the width of the bounding box of the text's glyphs laid out in one line,
    whitespace included, rounded up; an empty text measures 0. Threads: [message]. */
namespace PluginTextWidths
{
/** The framework font's height that the measurements use. */
inline constexpr float measureFontHeight = 13.0f;

/** The measured width of `text` in `font`. */
[[nodiscard]] int measureText (const juce::String& text, const juce::Font& font);
} // namespace PluginTextWidths

/** The button's text + 36. */
[[nodiscard]] int measureButtonTextWidth (const juce::Button& button);
/** The label's text (not an open editor's contents) + 10. */
[[nodiscard]] int measureLabelTextWidth (const juce::Label& label);
/** The selected item's text, or the nothing-selected text when none is selected, + 30. */
[[nodiscard]] int measureComboBoxTextWidth (const juce::ComboBox& box);
/** The button's text + 24, in the symbolic font (PluginLookAndFeelManager::createSymbolicFont (13))
    when its property "symbolic" is true, else in the framework font. */
[[nodiscard]] int measureComponentTextWidth (const juce::Button& button);

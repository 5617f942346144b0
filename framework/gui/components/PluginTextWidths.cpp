#include "framework/gui/components/PluginTextWidths.h"

#include "framework/gui/components/GuiComponentManager.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"

#include <cmath>

namespace
{
// Frame allowances, in pixels, around the measured text of each kind of control.
constexpr int buttonAllowance = 36;
constexpr int labelAllowance = 10;
constexpr int comboBoxAllowance = 30;
constexpr int componentAllowance = 24;

juce::Font frameworkFont()
{
    return GuiComponentManager::createFont (PluginTextWidths::measureFontHeight);
}
} // namespace

int PluginTextWidths::measureText (const juce::String& text, const juce::Font& font)
{
    if (text.isEmpty())
        return 0;
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return (int) std::ceil (glyphs.getBoundingBox (0, -1, true).getWidth());
}

int measureButtonTextWidth (const juce::Button& button)
{
    return PluginTextWidths::measureText (button.getButtonText(), frameworkFont()) + buttonAllowance;
}

int measureLabelTextWidth (const juce::Label& label)
{
    return PluginTextWidths::measureText (label.getText (false), frameworkFont()) + labelAllowance;
}

int measureComboBoxTextWidth (const juce::ComboBox& box)
{
    const int selected = box.getSelectedItemIndex();
    const auto text = selected >= 0 ? box.getItemText (selected) : box.getTextWhenNothingSelected();
    return PluginTextWidths::measureText (text, frameworkFont()) + comboBoxAllowance;
}

int measureComponentTextWidth (const juce::Button& button)
{
    const bool symbolic = button.getProperties().getWithDefault ("symbolic", false);
    const auto font = symbolic
                          ? PluginLookAndFeelManager::createSymbolicFont (PluginTextWidths::measureFontHeight)
                          : frameworkFont();
    return PluginTextWidths::measureText (button.getButtonText(), font) + componentAllowance;
}

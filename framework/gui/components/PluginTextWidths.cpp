#include "framework/gui/components/PluginTextWidths.h"

#include "framework/gui/components/GuiComponentManager.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "framework/gui/lookandfeel/PluginStyleFlags.h"

#include <cmath>

namespace
{
// Frame allowances, in pixels, around the measured text of each kind of control.
constexpr int buttonAllowance = 36;
constexpr int labelAllowance = 10;
constexpr int comboBoxAllowance = 30;
constexpr int componentAllowance = 24;

/** The measuring fonts, made once: building a font makes its typeface from the embedded font data,
    which a layout pass measuring every control of a page would otherwise repeat once per control. Deleted
    at shutdown, before JUCE's typeface cache. [message] */
struct MeasureFonts : juce::DeletedAtShutdown
{
    MeasureFonts()
        : regular (GuiComponentManager::createFont (PluginTextWidths::measureFontHeight)),
          symbolic (PluginLookAndFeelManager::createSymbolicFont (PluginTextWidths::measureFontHeight))
    {}
    ~MeasureFonts() override { clearSingletonInstance(); }

    const juce::Font regular, symbolic;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED (MeasureFonts, false)
};
JUCE_IMPLEMENT_SINGLETON (MeasureFonts)

const juce::Font& frameworkFont()
{
    return MeasureFonts::getInstance()->regular;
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
    const bool symbolic = button.getProperties().getWithDefault (PluginStyleFlags::symbolic, false);
    const auto& font = symbolic ? MeasureFonts::getInstance()->symbolic : frameworkFont();
    return PluginTextWidths::measureText (button.getButtonText(), font) + componentAllowance;
}

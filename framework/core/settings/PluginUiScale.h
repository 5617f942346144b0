#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace juce
{
class ComboBox;
class Component;
} // namespace juce

/** The interface scale factor, the framework's one built-in process-wide setting.

    The current scale text ("100%" when the module loads, always a decimal integer followed by "%")
    is shared by every instance in the process and guarded by its own mutex; every function here
    reads or writes that shared text, so they are static. Valid scales run from 70 % to 150 %; any
    other text reads as 100 %. The settings file keeps the text under "scaleFactor". A scale combo
    box has nine items, ids 1 to 9 for 70 % to 150 % in steps of 10 % (id 4 is 100 %).

    The setting itself needs only juce_core. The combo-box and component helpers (getScaleText,
    fillComboBox, bindComboBox, applyToComponent) compile in the framework's GUI area
    (framework/gui/PluginUiScaleControls.cpp): a caller of them links framework_gui, while settings
    users never include or link the GUI modules. */
class PluginUiScale
{
public:
    /** The settings key of the scale text. */
    static constexpr const char* scaleFactorKey = "scaleFactor";
    static constexpr int minimumPercent = 70;
    static constexpr int maximumPercent = 150;
    static constexpr int defaultItemId = 4; // 100 %
    /** Combo items: id n (1 .. numItems) stands for itemBasePercent + itemStepPercent x n per cent. */
    static constexpr int numItems = 9;
    static constexpr int itemBasePercent = 60;
    static constexpr int itemStepPercent = 10;

    /** The factor a scale text stands for: the number before the first "%" (trimmed; text that is
        not a number reads as 0) divided by 100, or 1.0 when it is below 70 or above 150. [any] */
    [[nodiscard]] static float parseScaleFactor (const juce::String& text);

    /** The factor of the current scale text. [any] */
    [[nodiscard]] static float getScaleFactor();

    /** A copy of the current scale text. [any] */
    [[nodiscard]] static juce::String getCurrentScaleText();

    /** Stores the text normalised to the nearest whole per cent followed by "%" ("125 %" becomes
        "125%"); text out of range or not a number is stored as "100%". [any] */
    static void setScaleText (const juce::String& text);

    /** Stores "100%". [any] */
    static void resetScaleFactor();

    /** Stores the set's value of "scaleFactor" ("100%" when it has none). [any] */
    static void loadScaleFactor (juce::PropertySet& properties);

    /** Writes the current scale text into the set under "scaleFactor". [any] */
    static void storeScaleFactor (juce::PropertySet& properties);

    /** The combo item id (1 .. 9) of a scale text; 4 (100 %) for texts out of range or between
        steps ("115%"). [any] */
    [[nodiscard]] static int getItemIdForScale (const juce::String& text);

    /** The scale text of a combo item id: 60 + 10 x id followed by "%" for ids 1 .. 9, else
        "100%". [any] */
    [[nodiscard]] static juce::String getScaleTextForItemId (int itemId);

    /** The scale text of the box's selected item ("100%" when nothing is selected). [message] */
    [[nodiscard]] static juce::String getScaleText (juce::ComboBox& box);

    /** Clears the box without notification and adds the nine items "70% <suffix>" .. "150% <suffix>"
        with ids 1 .. 9. [message] */
    static void fillComboBox (juce::ComboBox& box, const juce::String& suffix);

    /** Installs the box's change handler (replacing any earlier one): each change stores the box's
        scale text and then calls `onChanged` when given. Then selects the current scale without
        notification. Fill the box first. The box must outlive nothing but itself: the handler
        captures it. [message] */
    static void bindComboBox (juce::ComboBox& box, std::function<void()> onChanged);

    /** Sets the desktop's global scale factor, makes the enclosing `juce::ResizableWindow` (if any)
        lay out again by nudging its bounds out by 50 pixels and back, and then gives the component
        the given width and height at its previous position. A factor that is not finite or not
        above 0 applies 1. [message] */
    static void applyToComponent (juce::Component& component, int width, int height, float factor);

private:
    /** The number before the first "%", trimmed; 0 when it is not a number. */
    static double parseScaleNumber (const juce::String& text);
};

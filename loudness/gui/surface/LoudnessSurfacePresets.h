#pragma once

/** The control surface's preset, theme and range-preset selectors, the preset browser and the button
    that opens it, and the choices they stage until the next synchronisation.

    The preset selector's item ids are the shared presets list's indices + 1 (it is hidden: the
    browser's button stands in for it); the theme selector's likewise for the themes; the range boxes'
    for the range and SPL preset lists. A choice in a selector is pending until the surface's next
    synchronisation, which loads it (a preset through the processor's program change, which the host
    is told of); without a choice, each selector follows the entry that matches the parameters. The
    matches are searched only when a value changed, a list was reloaded or a layout pass runs (a search
    validates and compares every entry of its list).

    The browser loads through the preset selector, exactly as a choice there does; when it closes,
    the keyboard focus returns to its button. Up and down keys and the mouse wheel over the button step
    through the presets.

    Threads: [message] throughout. */

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class LoudnessPresetBrowser;
class LoudnessSurfaceHost;
class PluginLookAndFeelManager;

class LoudnessSurfacePresets : private juce::KeyListener
{
public:
    /** Range and SPL preset kinds. */
    enum RangeKind
    {
        RANGE_SOURCE = 0,
        RANGE_TARGET,
        RANGE_VISUAL,
        RANGE_REFERENCE_SPL,
        RANGE_TARGET_SPL,
        numRangeKinds
    };

    /** What the selectors ask of the surface. */
    struct Owner
    {
        /** Runs one synchronisation at once (it loads the pending choices). */
        std::function<void()> synchronise;
        /** Asks for a layout pass. */
        std::function<void()> requestLayout;
    };

    LoudnessSurfacePresets (LoudnessSurfaceHost& host,
                            juce::Component& surface,
                            PluginLookAndFeelManager* manager,
                            Owner owner);
    ~LoudnessSurfacePresets() override;

    using MakeComboBox = std::function<std::unique_ptr<juce::ComboBox> (
        const juce::String& name, const juce::String& nothingSelected, const juce::String& tooltip)>;
    /** The preset, theme and range boxes, made by `make` (the surface's combo-box maker). */
    void buildBoxes (const MakeComboBox& make);
    /** The browser: a hidden child of the surface over its whole area. */
    void createPresetBrowser();
    /** Wires the browser's button and the preset manager's button (both from the surface's named
        store); `openManager` opens the preset manager window. */
    void attachButtons (juce::TextButton* browserButton,
                        juce::TextButton* managerButton,
                        std::function<void()> openManager);
    /** The boxes' change handlers: a choice becomes pending and the surface synchronises. */
    void connectChoices();

    void reloadPresetsCombobox();
    void reloadThemesCombobox();
    void reloadGlobalPresetsComboboxes();
    /** With force, the selected entry is loaded now; else a pending choice is loaded, or the selection
        follows the matching entry. */
    void updatePresets (bool force);
    void updateThemes (bool force);
    void syncRangePresetCombo (int kind);
    void updatePresetBrowserButton();
    /** Selects preset `id` (1-based) as the user's choice and loads it. */
    void selectPreset (int id);
    /** selectPreset for an id the selector holds (the browser's and the preset manager's loads); false,
        choosing nothing, for any other id. */
    bool choosePreset (int id);
    /** Steps the preset selection: -1 previous, +1 next, wrapping. */
    void stepPreset (int delta);
    void placePresetBrowser();

    /** The matches are searched at the next follow() even when no value changed. */
    void markMatchesStale() noexcept { matchStale = true; }
    /** After the controls were synchronised (`valuesChanged`: some parameter was applied): the pending
        choices are loaded and the selectors follow the values. */
    void follow (bool valuesChanged);
    /** A wheel movement over the browser's button steps the presets; false when it was elsewhere. */
    bool handleWheel (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel);
    /** Hides the boxes a page may place. */
    void hide();

    juce::ComboBox* getPresetComboBox() const noexcept { return presetBox.get(); }
    juce::ComboBox* getThemeComboBox() const noexcept { return themeBox.get(); }
    juce::ComboBox* getRangeComboBox (int kind) const noexcept
    {
        return rangeBoxes[static_cast<size_t> (kind)].get();
    }
    juce::TextButton* getPresetBrowserButton() const noexcept { return presetBrowserButton; }
    juce::TextButton* getPresetManagerButton() const noexcept { return presetManagerButton; }
    LoudnessPresetBrowser* getPresetBrowser() const noexcept { return presetBrowser.get(); }

    /** The pending choices: the next synchronisation loads the selected preset or theme. */
    void setPresetPending() noexcept { presetPending = true; }
    void setThemePending() noexcept { themePending = true; }

private:
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    void applyLookAndFeel (juce::Component& c);

    LoudnessSurfaceHost& host;
    juce::Component& surface;
    PluginLookAndFeelManager* const manager;
    Owner owner;

    std::unique_ptr<juce::ComboBox> presetBox, themeBox;
    std::array<std::unique_ptr<juce::ComboBox>, numRangeKinds> rangeBoxes;
    std::unique_ptr<LoudnessPresetBrowser> presetBrowser;
    /** Kept in the surface's named-component store. */
    juce::TextButton* presetBrowserButton = nullptr;
    juce::TextButton* presetManagerButton = nullptr;

    int storedPresetId = 0, storedThemeId = 0;
    std::array<int, numRangeKinds> storedRangeIds {};
    bool presetPending = false, themePending = false;
    std::array<bool, numRangeKinds> rangePending {};
    bool matchStale = true;

    JUCE_DECLARE_NON_COPYABLE (LoudnessSurfacePresets)
};

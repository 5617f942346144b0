#pragma once

#include "framework/gui/components/PluginCatalogBrowser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class LoudnessAudioProcessor;

/** The searchable catalog of the shared presets list: presets by category (user presets first, under
    "User"), names, tags and descriptions; a click loads a preset and closes; previous and next load
    the neighbouring preset and keep the browser open; a third button loads "Full Reset" and closes.
    Two toggles show the user's preset-loading options ("Reset on preset load", "Load preset visuals");
    "Load preset ranges" exists but stays hidden and its option untouched.

    Loading goes through the owner's preset selector (loadThroughSelector) when it has one, so a load
    here is exactly a selection there; alone, through the processor's program interface. Threads: [message].
 */
class LoudnessPresetBrowser : public PluginCatalogBrowser
{
public:
    explicit LoudnessPresetBrowser (LoudnessAudioProcessor& processor);
    ~LoudnessPresetBrowser() override;

    static constexpr int headerAccessoryWidth = 92, optionStripHeight = 26;

    /** One catalog item per entry of the shared presets list, in list order. */
    [[nodiscard]] std::vector<Item> buildCatalogItems() const;
    /** Items again, keeping the selection on the loaded preset (after the list changed). */
    void refreshItems();
    /** Configures and opens the catalog (panel bounds are the owner's, see setPanelBounds). */
    void showBrowser();
    /** The id of the loaded preset (list index + 1) as text; empty when none. */
    [[nodiscard]] juce::String getSelectedPresetId() const;

    /** Loads the preset of a catalog id ("1" is the first list entry); false for an id that is not a
        positive integer within the list. */
    bool loadPresetId (const juce::String& id);
    void loadPrevious();
    void loadNext();
    void loadFullReset();

    juce::TextButton& getPreviousButton() noexcept { return previousButton; }
    juce::TextButton& getNextButton() noexcept { return nextButton; }
    juce::TextButton& getFullResetButton() noexcept { return fullResetButton; }
    juce::ToggleButton& getResetToggle() noexcept { return resetToggle; }
    juce::ToggleButton& getVisualsToggle() noexcept { return visualsToggle; }
    juce::ToggleButton& getRangesToggle() noexcept { return rangesToggle; }

    /** When set, a load goes through it with the preset's id (list index + 1): the owner's preset
        selector, so the load and the host's notice are a selection's; it returns false for an id it
        cannot select. Unset: the processor's program change. */
    std::function<bool (int id)> loadThroughSelector;
    /** Runs after a preset was loaded from the browser (the owner updates its selector). */
    std::function<void()> onPresetLoaded;
    /** Runs when a showing ends (the owner gives the focus back). */
    std::function<void()> onBrowserClosed;

    void resized() override;

private:
    void readOptions();
    void step (int delta);

    LoudnessAudioProcessor& processor;
    juce::TextButton previousButton, nextButton, fullResetButton;
    juce::ToggleButton resetToggle { "Reset on preset load" };
    juce::ToggleButton visualsToggle { "Load preset visuals" };
    juce::ToggleButton rangesToggle { "Load preset ranges" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessPresetBrowser)
};

#pragma once

/** The control surface: the component that fills the editor's content and carries the main tab bar, the
    sub-tab bars, the surface's combo boxes and buttons, one control per parameter
    (LoudnessGuiComponents) and the pages that arrange them (LoudnessGuiTab::Page, registered by main
    tab index).

    Building. The constructor creates the controls; build() (once the surface sits in the editor's
    content) makes the combo boxes, buttons, tab bars and the preset browser, sets every control from
    its parameter through the control rules, binds the controls to their host parameters, fills the
    preset, theme and range boxes and lays the surface out. Apply and Discard end disabled.

    Synchronisation. The surface hears parameter changes on the message thread from the processor's
    parameter relay (the audio thread only marks the relay's atomic bits; nothing here runs there). A
    change marks the parameter's dirty bit and asks the processor for an editor refresh (the gain
    reduction and the gain-change write, which change all the time, only mark theirs); the editor's
    refresh command then runs applyPendingParameterChanges, which copies every marked value into its
    control through the control rules (setFloatControl, setIntControl, setBoolControl): host ranges,
    modes that enable or disable controls, theme colours that rebuild the look-and-feels, and settings
    notices that make the editor lay itself out again. A settings command runs updateLayout.

    Staging. The block-size and look-ahead-budget settings (the deferred-latency parameters with a host
    parameter) are not written by their controls: an edit enables Apply and Discard. Apply writes the
    staged values, then reloads a loaded audio file and resets the optimisation, so both run with the
    new settings. Discard sets the controls back. A change of any latency-shaping float, from anywhere,
    discards staged edits.

    Sub-tab bars. The limiter, gate, leveler and leveler-ballistics bars keep their selections (their
    remembered indices) but no page of this product shows them: they stay hidden with empty bounds, so
    they never cover or take clicks from the main tab bar.

    Threads: [message] throughout. */

#include "framework/core/params/PluginParamIds.h"
#include "framework/core/params/PluginParams.h"
#include "loudness/engine/LoudnessListener.h"
#include "loudness/gui/surface/LoudnessGuiComponents.h"
#include "loudness/gui/surface/LoudnessGuiTab.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>

class LoudnessAudioProcessor;
class LoudnessFileActions;
class LoudnessGuiRanges;
class LoudnessPresetBrowser;
class LoudnessPresetManagerHolder;
class LoudnessRangePresets;

class LoudnessGuiStandard : public LoudnessGuiTab,
                            private PluginParamsListener,
                            private LoudnessListener,
                            private juce::ChangeListener,
                            private juce::KeyListener
{
public:
    /** Which of the five tab bars. */
    enum TabBar
    {
        TABS_MAIN = 0,
        TABS_LIMITER,
        TABS_GATE,
        TABS_LEVELER,
        TABS_LEVELER_BALLISTICS,
        numTabBars
    };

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

    static constexpr int defaultWidth = 800;
    static constexpr int defaultHeight = 420;
    /** The limiter tabs' measurements, in tab order (integrated, short term, momentary, RMS, peak, true
        peak). */
    static constexpr std::array<int, 6> limiterTabMeasurements { 5, 1, 0, 2, 4, 3 };
    /** A staged float differs from its parameter by at least this much. */
    static constexpr float stagingTolerance = 0.001f;

    /** A tab bar of the surface: its selections are remembered by the surface and lay it out again. */
    class SurfaceTabs : public juce::TabbedComponent
    {
    public:
        SurfaceTabs (LoudnessGuiStandard& owner,
                     TabBar which,
                     juce::TabbedButtonBar::Orientation orientation);
        void currentTabChanged (int newCurrentTabIndex, const juce::String& newCurrentTabName) override;

    private:
        LoudnessGuiStandard& owner;
        const TabBar which;
    };

    /** The surface of `processor`, themed by `manager` (null: JUCE's look). [message] */
    LoudnessGuiStandard (LoudnessAudioProcessor& processor, PluginLookAndFeelManager* manager);
    ~LoudnessGuiStandard() override;

    /** Builds everything (see the class comment); a second call rebuilds. [message] */
    void build();
    [[nodiscard]] bool isBuilt() const noexcept { return built; }

    //==============================================================================
    // Synchronisation and layout. [message]

    /** Selects each tab bar's remembered tab, copies every marked parameter into its control through the
        control rules, then follows presets, themes and range presets. Nothing before build(). */
    void applyPendingParameterChanges();
    /** applyPendingParameterChanges, then the page of mini mode, the full-size visualisation or the
        remembered main tab. Nothing before build(). */
    void updateLayout();
    /** 0: apply pending changes; 1: lay out; others nothing. */
    void handleCommandMessage (int commandId) override;
    /** The visualisation fills the surface (the content root hides its title row meanwhile). */
    void setFullSizeVisualization (bool on);
    /** Where mini mode puts the visualisation in `bounds`: no plot, the meter at the right edge. */
    [[nodiscard]] static VisualizationPlacement miniModePlacement (juce::Rectangle<int> bounds);
    /** Where the full-size visualisation goes in `bounds`: all of it, less the meter strip while shown. */
    [[nodiscard]] static VisualizationPlacement fullSizePlacement (juce::Rectangle<int> bounds,
                                                                   bool meterShown);
    [[nodiscard]] bool isFullSizeVisualization() const noexcept { return fullSizeVisualization; }

    /** True while changes of that kind wait for the next synchronisation. */
    [[nodiscard]] bool isFloatDirty (int index) const
    {
        return floatDirty.test (static_cast<size_t> (index));
    }
    [[nodiscard]] bool isIntDirty (int index) const { return intDirty.test (static_cast<size_t> (index)); }
    [[nodiscard]] bool isBoolDirty (int index) const { return boolDirty.test (static_cast<size_t> (index)); }

    //==============================================================================
    // Control rules. [message]

    /** A float's slider: its host parameter's range (a collapsed range disables it), the value, and the
        index's side effects (theme colours, settings notices). */
    void setFloatControl (int index, float value);
    /** An int's combo box: the item of the value, then the rate-mode rule or a settings notice. */
    void setIntControl (int index, int value);
    /** Time and beat controls enabled unless the mode is 2, rate sliders unless it is 0. */
    void rateModeChanged (int mode);
    /** A bool's toggle and its side effects (see the rule table in the .cpp). */
    void setBoolControl (int index, bool value);
    /** The equalizer controls enabled by their band switches. */
    void updateEqualizerControlsEnabled();

    //==============================================================================
    // Settings staging. [message]

    /** Compares the staged controls with their parameters; Apply and Discard follow the result. */
    void checkStagedSettings();
    /** Writes the staged values, then reloads a loaded audio file and resets the optimisation. */
    void applySettings();
    /** Sets the staged controls back to their parameters; with notification the staging check runs once
        afterwards. */
    void discardSettings (juce::NotificationType notification);

    //==============================================================================
    // Presets, themes, range presets. [message]

    void reloadPresetsCombobox();
    void reloadThemesCombobox();
    void reloadGlobalPresetsComboboxes();
    void updatePresets (bool force);
    void updateThemes (bool force);
    void syncRangePresetCombo (int kind);
    void updatePresetBrowserButton();
    /** Selects preset `id` (1-based) as the user's choice and loads it. */
    void selectPreset (int id);
    /** Steps the preset selection: -1 previous, +1 next, wrapping. */
    void stepPreset (int delta);
    void placePresetBrowser();
    /** The colour chooser of theme slot 0 to 3 at `picker` (dark mode asks first, asynchronously). */
    void showThemeColourChooser (juce::Button* picker, int slot);

    /** Opens a new preset manager window (themes: the theme manager), replacing the previous one. */
    void openManagerWindow (bool themes);
    [[nodiscard]] LoudnessPresetManagerHolder* getManagerWindow (bool themes) const noexcept
    {
        return themes ? themeManagerWindow.get() : presetManagerWindow.get();
    }
    /** The file-check window and the audio export, created on first use (null without a look-and-feel
        manager); deleted with the surface. */
    [[nodiscard]] LoudnessFileActions* getFileActions();

    //==============================================================================
    // Controls several pages share. [message]

    /** Refills the channel box: one item per channel of the engine's main stream (the smaller of its
        input and output counts), named by the channel layout or numbered; the stored channel index (the
        last channel when beyond them) selected. Clearing and refilling never writes the parameter. */
    void fillChannelComboBox();
    /** Writes the output type, then the three output-type toggles follow it. */
    void setOutputType (int type);
    /** "Normal", "Bypass" and "Delta" on for 0, 1 and 2, without notification. */
    void syncOutputTypeButtons (int type);
    juce::ComboBox* getChannelIndexComboBox() const noexcept { return channelIndexBox.get(); }
    juce::ToggleButton* getOutputTypeButton (int type) const noexcept
    {
        return outputTypeButtons[static_cast<size_t> (type)].get();
    }

    /** Stores the bits-per-pixel choice ("renderBPP": 16, 32 or 8) and lays out. */
    void applyRenderBitsPerPixel();

    //==============================================================================
    // Parts. [message]

    LoudnessGuiComponents& getControls() noexcept { return controls; }
    juce::TabbedComponent* getTabs (TabBar which) const noexcept
    {
        return tabs[static_cast<size_t> (which)].get();
    }
    int getRememberedTab (TabBar which) const noexcept { return remembered[static_cast<size_t> (which)]; }
    void setRememberedTab (TabBar which, int index) noexcept
    {
        remembered[static_cast<size_t> (which)] = index;
    }
    juce::Component* getMainTabBar() noexcept override { return tabs[TABS_MAIN].get(); }
    juce::TextButton* getApplyButton() const noexcept { return applyButton.get(); }
    juce::TextButton* getDiscardButton() const noexcept { return discardButton.get(); }
    juce::ComboBox* getPresetComboBox() const noexcept { return presetBox.get(); }
    juce::ComboBox* getThemeComboBox() const noexcept { return themeBox.get(); }
    juce::ComboBox* getBitsPerPixelComboBox() const noexcept { return bitsPerPixelBox.get(); }
    juce::ComboBox* getRangeComboBox (int kind) const noexcept
    {
        return rangeBoxes[static_cast<size_t> (kind)].get();
    }
    juce::ComboBox* getUiScaleComboBox() const noexcept { return uiScaleBox.get(); }
    juce::ComboBox* getAxisScaleComboBox() const noexcept { return axisScaleBox.get(); }
    juce::TextButton* getColourPicker (int slot) const noexcept
    {
        return colourPickers[static_cast<size_t> (slot)].get();
    }
    juce::ToggleButton* getVelocityToggle() const noexcept { return velocityToggle.get(); }
    juce::TextButton* getPresetBrowserButton() const noexcept { return presetBrowserButton; }
    juce::TextButton* getPresetManagerButton() const noexcept { return presetManagerButton; }
    LoudnessPresetBrowser* getPresetBrowser() const noexcept { return presetBrowser.get(); }
    /** The two-thumb range sliders (null before build()). */
    LoudnessGuiRanges* getRanges() const noexcept { return ranges.get(); }
    LoudnessAudioProcessor& getProcessor() noexcept { return processor; }

    /** The standalone application's leveler bar leaves out "SIDECHAIN". */
    [[nodiscard]] static juce::StringArray getLevelerTabNames (bool standalone);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

private:
    // Parameter relay (store-shaped listener), on the message thread.
    void floatChanged (int index, bool silent, float oldValue, float newValue) override;
    void intChanged (int index, int oldValue, int newValue, bool silent) override;
    void boolChanged (int index, bool oldValue, bool newValue, bool silent) override;
    void allChanged() override;
    // Engine-event relay, on the message thread.
    void optimizationStateChanged (int oldState, int newState) override;
    // Colour selectors.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    // Keys of the preset-browser button.
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

    void buildComboRows();
    void buildSettingsButtons();
    void createPresetBrowser();
    void buildTabs();
    void buildPresetButtons();
    void buildSharedControls();
    void buildRanges();
    void installStagingHandlers();
    void selectLimiterTabOfEnabledMeasurement();
    /** Tells the engine's listeners that settings changed (the editor lays itself out again). */
    void sendSettingsNotice();
    /** Asks the editor for a refresh (apply pending changes). */
    void requestRefresh();
    void layoutMiniMode();
    /** Hides every control a page may place, so that each pass shows only what its page places. */
    void hidePageComponents();
    std::unique_ptr<juce::ComboBox>
    makeComboBox (const juce::String& name, const juce::String& nothingSelected, const juce::String& tooltip);

    LoudnessAudioProcessor& processor;
    LoudnessGuiComponents controls;
    std::unique_ptr<LoudnessRangePresets> rangePresets;

    bool built = false;
    /** The last pass's page, its layout key and bounds (see LoudnessGuiTab::Page::getLayoutKey). */
    const Page* lastLayoutPage = nullptr;
    std::uint64_t lastLayoutKey = 0;
    juce::Rectangle<int> lastLayoutBounds;
    /** The visualisation's axis-label strips the last pass kept clear of (getAxisLabelMargins). */
    juce::Point<float> lastLayoutAxisMargins;
    bool fullSizeVisualization = false;
    std::array<int, numTabBars> remembered {};
    int storedPresetId = 0, storedThemeId = 0;
    std::array<int, numRangeKinds> storedRangeIds {};
    bool presetPending = false, themePending = false;
    /** The preset, theme and range matches are searched at the next synchronisation even when no value
        changed (a list was reloaded, or a layout pass is running). */
    bool presetMatchStale = true;
    std::array<bool, numRangeKinds> rangePending {};

    /** Changed since the last synchronisation (written and read on the message thread only: the relay
        delivers there). */
    std::bitset<numPluginParamFloats> floatDirty;
    std::bitset<numPluginParamInts> intDirty;
    std::bitset<numPluginParamBools> boolDirty;

    std::array<std::unique_ptr<SurfaceTabs>, numTabBars> tabs;
    std::unique_ptr<juce::ComboBox> presetBox, themeBox, bitsPerPixelBox;
    std::array<std::unique_ptr<juce::ComboBox>, numRangeKinds> rangeBoxes;
    std::unique_ptr<juce::ComboBox> uiScaleBox, axisScaleBox;
    std::unique_ptr<juce::TextButton> applyButton, discardButton;
    std::array<std::unique_ptr<juce::TextButton>, 4> colourPickers;
    std::unique_ptr<juce::ToggleButton> velocityToggle;
    std::unique_ptr<juce::ComboBox> channelIndexBox;
    std::array<std::unique_ptr<juce::ToggleButton>, 3> outputTypeButtons;
    std::unique_ptr<LoudnessPresetBrowser> presetBrowser;
    std::unique_ptr<LoudnessGuiRanges> ranges;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<LoudnessPresetManagerHolder> presetManagerWindow, themeManagerWindow;
    /** Owns the file-check window (opened on demand) and the batch export dialog. */
    std::unique_ptr<LoudnessFileActions> fileActions;
    /** Kept in the named-component store. */
    juce::TextButton* presetBrowserButton = nullptr;
    juce::TextButton* presetManagerButton = nullptr;
    juce::TextButton* expandButton = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessGuiStandard)
};

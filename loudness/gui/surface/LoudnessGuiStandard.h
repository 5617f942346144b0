#pragma once

/** The control surface: the component that fills the editor's content and carries the main tab bar,
    the sub-tab bars, the surface's combo boxes and buttons, one control per parameter
    (LoudnessGuiComponents) and the pages that arrange them (LoudnessGuiTab::Page, registered by main
    tab index). It keeps the tab bars, chooses the page of each layout pass and lays it out; what a
    control does lives with the control.

    Building. The constructor creates the controls on the surface's host (LoudnessSurfaceHost: the
    processor the surface edits, and the model's commands to its engine). build() (once the surface sits
    in the editor's content) makes the combo boxes, buttons, tab bars and the preset browser, lets the
    installer (the content root's: the pages and the control rules) wire the pages, applies every
    parameter to its controls, binds the controls to their host parameters, fills the preset, theme and
    range boxes and lays the surface out. Apply and Discard end disabled.

    Synchronisation. Each control owns its binding (framework/gui/params): the controls' binding set
    hears the processor's parameter relay on the message thread, moves a host-bound control at once and
    marks the parameter; the marks are applied at one coalesced synchronisation
    (applyPendingParameterChanges), where the control rules the installer set (LoudnessControlRules) run
    for each marked parameter and the enable rules of the controls that read it. The gain reduction and
    the gain-change write, which change all the time, are marked without asking for a synchronisation.
    A rule that changes what a page shows asks for a layout pass (requestLayout); both requests are
    local to this editor and coalesce (one pass for any number of requests), never a broadcast through
    the engine. The editor's refresh and settings commands (what the engine itself announces) run the
    same two operations (handleCommandMessage).

    Staging. The block-size and look-ahead-budget settings (the deferred-latency parameters with a host
    parameter) are staged by their bindings: an edit enables Apply and Discard. Apply writes the staged
    values, then reloads a loaded audio file and resets the optimisation, so both run with the new
    settings. Discard sets the controls back. A change of any latency-shaping float, from anywhere,
    discards staged edits.

    Sub-tab bars. The limiter, gate, leveler and leveler-ballistics bars keep their selections (their
    remembered indices) but no page of this product shows them: they stay hidden with empty bounds, so
    they never cover or take clicks from the main tab bar.

    Threads: [message] throughout. */

#include "framework/gui/params/PluginCoalescedCall.h"
#include "loudness/engine/LoudnessListener.h"
#include "loudness/gui/surface/LoudnessGuiComponents.h"
#include "loudness/gui/surface/LoudnessGuiTab.h"
#include "loudness/gui/surface/LoudnessSurfaceHost.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class LoudnessAudioProcessor;
class LoudnessEditorCommands;
class LoudnessFileActions;
class LoudnessGuiRanges;
class LoudnessPresetBrowser;
class LoudnessPresetManagerHolder;
class PluginParams;

class LoudnessGuiStandard : public LoudnessGuiTab,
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

    /** What build() runs once the surface's own parts exist: registers the pages and the control rules
        (the content root's installer). */
    using Installer = std::function<void (LoudnessGuiStandard&)>;

    /** The surface of `host`'s processor, themed by `manager` (null: JUCE's look); `installer` wires the
        pages while the surface builds (none: a surface without pages). [message] */
    LoudnessGuiStandard (std::unique_ptr<LoudnessSurfaceHost> host,
                         PluginLookAndFeelManager* manager,
                         Installer installer = {});
    ~LoudnessGuiStandard() override;

    /** Builds everything (see the class comment); a second call rebuilds. [message] */
    void build();
    [[nodiscard]] bool isBuilt() const noexcept { return built; }

    //==============================================================================
    // Synchronisation and layout. [message]

    /** Selects each tab bar's remembered tab, applies every marked parameter to its controls, then
        follows presets, themes and range presets. Nothing before build(). */
    void applyPendingParameterChanges();
    /** applyPendingParameterChanges, then the page of mini mode, the full-size visualisation or the
        remembered main tab. Nothing before build(). */
    void updateLayout();
    /** 0: apply pending changes; 1: lay out; others nothing. */
    void handleCommandMessage (int commandId) override;
    /** Asks for one synchronisation (applyPendingParameterChanges), coalesced with the others asked for
        before it runs. */
    void requestRefresh();
    /** Asks for one layout pass, coalesced likewise. */
    void requestLayout();
    /** Requests made so far (each counted). */
    [[nodiscard]] int getNumRefreshRequests() const noexcept;
    [[nodiscard]] int getNumLayoutRequests() const noexcept { return layoutCall.getNumRequests(); }
    /** The visualisation fills the surface (the content root hides its title row meanwhile). */
    void setFullSizeVisualization (bool on);
    /** Where mini mode puts the visualisation in `bounds`: no plot, the meter at the right edge. */
    [[nodiscard]] static VisualizationPlacement miniModePlacement (juce::Rectangle<int> bounds);
    /** Where the full-size visualisation goes in `bounds`: all of it, less the meter strip while shown. */
    [[nodiscard]] static VisualizationPlacement fullSizePlacement (juce::Rectangle<int> bounds,
                                                                   bool meterShown);
    [[nodiscard]] bool isFullSizeVisualization() const noexcept { return fullSizeVisualization; }

    /** True while changes of that parameter wait for the next synchronisation. */
    [[nodiscard]] bool isFloatDirty (int index) const;
    [[nodiscard]] bool isIntDirty (int index) const;
    [[nodiscard]] bool isBoolDirty (int index) const;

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
    /** The processor's side the surface and its pages use. */
    [[nodiscard]] LoudnessSurfaceHost& getHost() noexcept { return *host; }
    /** The parameter store. */
    [[nodiscard]] PluginParams& getParams() noexcept;
    /** The engine's door (the model's commands). */
    [[nodiscard]] LoudnessEditorCommands& getCommands() noexcept { return host->getCommands(); }
    /** The processor, named only (the windows the pages open take it). */
    [[nodiscard]] LoudnessAudioProcessor& getProcessor() noexcept { return host->getProcessor(); }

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

    /** The standalone application's leveler bar leaves out "SIDECHAIN". */
    [[nodiscard]] static juce::StringArray getLevelerTabNames (bool standalone);

    //==============================================================================
    // What the installer and the editor connect. [message]

    /** Places mini mode's main control in the area (the pages' row helpers). */
    std::function<void (juce::Rectangle<int> area)> placeMiniModeControl;
    /** Runs the control rule of a parameter at a synchronisation (the control rules). */
    std::function<void (PluginParamRef)> applyControlRule;
    /** After each synchronisation (the content root's title row follows the theme and the modes). */
    std::function<void()> onSynchronised;
    /** Opens the visualizer menu at the mouse (the visualization page; the editor's plot asks). */
    std::function<void()> showVisualizerMenu;
    /** The interface scale setting changed: the editor applies it. */
    std::function<void()> onUiScaleChanged;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

private:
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
    void selectLimiterTabOfEnabledMeasurement();
    /** A parameter delivered by the relay (a latency-shaping float discards staged edits). */
    void parameterDelivered (PluginParamRef ref);
    void layoutMiniMode();
    /** Hides every control a page may place, so that each pass shows only what its page places. */
    void hidePageComponents();
    std::unique_ptr<juce::ComboBox>
    makeComboBox (const juce::String& name, const juce::String& nothingSelected, const juce::String& tooltip);

    std::unique_ptr<LoudnessSurfaceHost> host;
    Installer installer;
    LoudnessGuiComponents controls;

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
    /** The editor-local layout request; last, so it can no longer run once the members go. */
    PluginCoalescedCall layoutCall { [this] { updateLayout(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessGuiStandard)
};

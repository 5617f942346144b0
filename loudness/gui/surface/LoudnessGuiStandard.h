#pragma once

/** The control surface: the component that fills the editor's content. It owns its parts and lays
    them out; what each part does lives with the part:
    - the parameter controls (LoudnessGuiComponents, each with its binding) and the range sliders
      (LoudnessGuiRanges);
    - the tab bars and their remembered tabs (LoudnessSurfaceTabBars);
    - the preset, theme and range-preset selectors with the preset browser and their pending choices
      (LoudnessSurfacePresets);
    - the settings page's boxes and the staging of the latency settings (LoudnessSurfaceSettings);
    - the theme colour pickers (LoudnessSurfaceThemeControls);
    - the channel box and output-type toggles several pages share (LoudnessSurfaceSharedControls);
    - the preset and theme manager windows and the file actions (LoudnessSurfaceWindows);
    and the pages that arrange them (LoudnessGuiTab::Page, registered by main tab index). The surface
    chooses the page of each layout pass (the remembered main tab, mini mode or the full-size
    visualisation) and runs the synchronisations.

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

    Staging (LoudnessSurfaceSettings) and the sub-tab bars (LoudnessSurfaceTabBars) are described with
    their parts.

    Threads: [message] throughout. */

#include "framework/gui/params/PluginCoalescedCall.h"
#include "loudness/engine/LoudnessListener.h"
#include "loudness/gui/surface/LoudnessGuiComponents.h"
#include "loudness/gui/surface/LoudnessGuiTab.h"
#include "loudness/gui/surface/LoudnessSurfaceHost.h"
#include "loudness/gui/surface/LoudnessSurfacePresets.h"
#include "loudness/gui/surface/LoudnessSurfaceSettings.h"
#include "loudness/gui/surface/LoudnessSurfaceSharedControls.h"
#include "loudness/gui/surface/LoudnessSurfaceTabBars.h"
#include "loudness/gui/surface/LoudnessSurfaceThemeControls.h"
#include "loudness/gui/surface/LoudnessSurfaceWindows.h"

#include <cstdint>
#include <functional>
#include <memory>

class LoudnessAudioProcessor;
class LoudnessEditorCommands;
class LoudnessGuiRanges;
class PluginParams;

class LoudnessGuiStandard : public LoudnessGuiTab, private LoudnessListener
{
public:
    /** Which of the five tab bars (LoudnessSurfaceTabBars). */
    using TabBar = LoudnessSurfaceTabBars::TabBar;
    static constexpr TabBar TABS_MAIN = LoudnessSurfaceTabBars::TABS_MAIN;
    static constexpr TabBar TABS_LIMITER = LoudnessSurfaceTabBars::TABS_LIMITER;
    static constexpr TabBar TABS_GATE = LoudnessSurfaceTabBars::TABS_GATE;
    static constexpr TabBar TABS_LEVELER = LoudnessSurfaceTabBars::TABS_LEVELER;
    static constexpr TabBar TABS_LEVELER_BALLISTICS = LoudnessSurfaceTabBars::TABS_LEVELER_BALLISTICS;
    static constexpr int numTabBars = LoudnessSurfaceTabBars::numTabBars;
    /** Range and SPL preset kinds (LoudnessSurfacePresets). */
    using RangeKind = LoudnessSurfacePresets::RangeKind;
    static constexpr RangeKind RANGE_SOURCE = LoudnessSurfacePresets::RANGE_SOURCE;
    static constexpr RangeKind RANGE_TARGET = LoudnessSurfacePresets::RANGE_TARGET;
    static constexpr RangeKind RANGE_VISUAL = LoudnessSurfacePresets::RANGE_VISUAL;
    static constexpr RangeKind RANGE_REFERENCE_SPL = LoudnessSurfacePresets::RANGE_REFERENCE_SPL;
    static constexpr RangeKind RANGE_TARGET_SPL = LoudnessSurfacePresets::RANGE_TARGET_SPL;
    static constexpr int numRangeKinds = LoudnessSurfacePresets::numRangeKinds;

    static constexpr int defaultWidth = 800;
    static constexpr int defaultHeight = 420;
    static constexpr const auto& limiterTabMeasurements = LoudnessSurfaceTabBars::limiterTabMeasurements;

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
    /** The sub-tab bars back to their first selections (limiter "True Peak", gate "comp", the first
        leveler and ballistics tabs), then a layout pass; the main tab stays. */
    void resetSubTabs();
    /** The visualisation fills the surface (the content root hides its title row meanwhile). */
    void setFullSizeVisualization (bool on);
    /** Where mini mode puts the visualisation in `bounds`: no plot, the meter at the right edge. */
    [[nodiscard]] static VisualizationPlacement miniModePlacement (juce::Rectangle<int> bounds);
    /** Where the full-size visualisation goes in `bounds`: all of it, less the meter strip while shown. */
    [[nodiscard]] static VisualizationPlacement fullSizePlacement (juce::Rectangle<int> bounds,
                                                                   bool meterShown);
    [[nodiscard]] bool isFullSizeVisualization() const noexcept { return fullSizeVisualization; }

    //==============================================================================
    // Presets and themes (LoudnessSurfacePresets does the work). [message]

    void reloadPresetsCombobox();
    void reloadThemesCombobox();
    void reloadGlobalPresetsComboboxes();
    void updatePresets (bool force);
    void updateThemes (bool force);
    /** Stores the bits-per-pixel choice (LoudnessSurfaceSettings) and lays out. */
    void applyRenderBitsPerPixel();

    //==============================================================================
    // Parts. [message]

    LoudnessGuiComponents& getControls() noexcept { return controls; }
    /** The two-thumb range sliders (null before build()). */
    LoudnessGuiRanges* getRanges() const noexcept { return ranges.get(); }
    LoudnessSurfaceTabBars& getTabBars() noexcept { return tabBars; }
    LoudnessSurfacePresets& getPresets() noexcept { return *presets; }
    LoudnessSurfaceSettings& getSettings() noexcept { return *settings; }
    LoudnessSurfaceThemeControls& getThemeControls() noexcept { return *themeControls; }
    LoudnessSurfaceSharedControls& getSharedControls() noexcept { return *sharedControls; }
    LoudnessSurfaceWindows& getWindows() noexcept { return *windows; }
    /** The processor's side the surface and its pages use. */
    [[nodiscard]] LoudnessSurfaceHost& getHost() noexcept { return *host; }
    /** The parameter store. */
    [[nodiscard]] PluginParams& getParams() noexcept;
    /** The engine's door (the model's commands). */
    [[nodiscard]] LoudnessEditorCommands& getCommands() noexcept { return host->getCommands(); }

    juce::Component* getMainTabBar() noexcept override { return tabBars.getTabs (TABS_MAIN); }

    /** The standalone application's leveler bar leaves out "SIDECHAIN". */
    [[nodiscard]] static juce::StringArray getLevelerTabNames (bool standalone)
    {
        return LoudnessSurfaceTabBars::getLevelerTabNames (standalone);
    }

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

    void buildComboRows();
    void buildSettingsButtons();
    void createPresetBrowser();
    void buildRanges();
    void layoutMiniMode();
    /** Hides every control a page may place, so that each pass shows only what its page places. */
    void hidePageComponents();
    std::unique_ptr<juce::ComboBox>
    makeComboBox (const juce::String& name, const juce::String& nothingSelected, const juce::String& tooltip);

    std::unique_ptr<LoudnessSurfaceHost> host;
    Installer installer;
    LoudnessGuiComponents controls;
    LoudnessSurfaceTabBars tabBars;
    std::unique_ptr<LoudnessSurfacePresets> presets;
    std::unique_ptr<LoudnessSurfaceSettings> settings;
    std::unique_ptr<LoudnessSurfaceThemeControls> themeControls;
    std::unique_ptr<LoudnessSurfaceSharedControls> sharedControls;
    std::unique_ptr<LoudnessSurfaceWindows> windows;
    std::unique_ptr<LoudnessGuiRanges> ranges;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;

    bool built = false;
    /** The last pass's page, its layout key and bounds (see LoudnessGuiTab::Page::getLayoutKey). */
    const Page* lastLayoutPage = nullptr;
    std::uint64_t lastLayoutKey = 0;
    juce::Rectangle<int> lastLayoutBounds;
    /** The visualisation's axis-label strips the last pass kept clear of (getAxisLabelMargins). */
    juce::Point<float> lastLayoutAxisMargins;
    bool fullSizeVisualization = false;
    /** Mini mode's expand button (in the named-component store). */
    juce::TextButton* expandButton = nullptr;
    /** The editor-local layout request; last, so it can no longer run once the members go. */
    PluginCoalescedCall layoutCall { [this] { updateLayout(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessGuiStandard)
};

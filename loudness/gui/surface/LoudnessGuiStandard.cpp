/*
 * Builds the surface's controls, selectors, settings and windows, keeps them in step with the
 * parameters and lays them out as a tabbed page, mini mode or full-size plot. Construction makes
 * the parts and wires their callbacks, and build() fills them; until it sets the built flag,
 * synchronisation and layout return at once. Parameter changes and engine notices go through the
 * binding set, which calls back into applyPendingParameterChanges to flush the marked parameters
 * and let the selectors follow. updateLayout synchronises first, then either keeps the current
 * page or hides everything and places the active mode's components again. The tab bars' remembered
 * main tab decides which page that is.
 */
#include "loudness/gui/surface/LoudnessGuiStandard.h"

#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "framework/plugin/PluginAudioProcessor.h"
#include "loudness/engine/LoudnessEngineEventRelay.h"
#include "loudness/gui/presets/LoudnessPresetBrowser.h"
#include "loudness/gui/surface/LoudnessSurfaceSettings.h"
#include "loudness/gui/surface/LoudnessSurfaceSharedControls.h"
#include "loudness/gui/surface/LoudnessSurfaceThemeControls.h"
#include "loudness/gui/surface/LoudnessSurfaceWindows.h"
#include "loudness/gui/widgets/LoudnessGuiRanges.h"

namespace LoudnessGuiStandardDetail
{
constexpr int tooltipDelayMs = 1500;
constexpr float miniOutlineCorner = 4.0f;
constexpr float miniOutlineAlpha = 0.18f;
constexpr int expandButtonWidth = 28;
// Measured from the surface's right edge to the button's left edge: 34 minus the button's width of
// 28 leaves 6 pixels free on the right, the same as the gap above it.
constexpr int expandButtonInset = 34;
constexpr int expandButtonTop = 6;
constexpr int miniMarginX = 10;
constexpr int miniMarginY = 8;
constexpr int miniMeterWidth = 22;
// Drop of the meter below the top margin, so it starts at 8 + 30 = 38 pixels from the top of the
// surface.
constexpr int miniMeterTop = 30;
constexpr int fullSizeMeterWidth = 20;
} // namespace LoudnessGuiStandardDetail

//==============================================================================
LoudnessGuiStandard::LoudnessGuiStandard (std::unique_ptr<LoudnessSurfaceHost> hostToUse,
                                          PluginLookAndFeelManager* manager,
                                          Installer installerToUse)
    : LoudnessGuiTab (manager),
      host (std::move (hostToUse)),
      installer (std::move (installerToUse)),
      controls (host->getPluginProcessor(), manager, this),
      tabBars (*this, [this] { updateLayout(); })
{
    // The host must not be null: the initialiser list has already dereferenced it to build the
    // controls.
    setName ("LoudnessGuiStandard");
    // This reaches resized() and so updateLayout() while presets, settings and the other parts are
    // still null. The unset built flag is what makes that early call harmless.
    setSize (defaultWidth, defaultHeight);
    presets = std::make_unique<LoudnessSurfacePresets> (
        *host,
        *this,
        manager,
        LoudnessSurfacePresets::Owner { [this] { applyPendingParameterChanges(); },
                                        [this] { requestLayout(); } });
    settings = std::make_unique<LoudnessSurfaceSettings> (
        *host, controls.getBindings(), *this, [this] { updateLayout(); });
    themeControls = std::make_unique<LoudnessSurfaceThemeControls> (getParams(), *this, manager);
    sharedControls = std::make_unique<LoudnessSurfaceSharedControls> (getParams(), getCommands(), *this);
    windows = std::make_unique<LoudnessSurfaceWindows> (
        host->getProcessor(),
        manager,
        *this,
        LoudnessSurfaceWindows::Owner {
            // Every edit in a manager window: both selectors from the lists as they are now.
            [this] {
                reloadPresetsCombobox();
                reloadThemesCombobox();
            },
            // Save as Default and Factory Reset: the current entry loaded again from the new list.
            [this] (bool themes) {
                if (themes)
                {
                    reloadThemesCombobox();
                    updateThemes (true);
                }
                else
                {
                    reloadPresetsCombobox();
                    updatePresets (true);
                }
            },
            // The preset manager's Load is a choice in the page's selector, as the browser's.
            [this] (int id) { return presets->choosePreset (id); } });

    auto& bindings = controls.getBindings();
    // The steady meters are shown by the next synchronisation something else asks for.
    bindings.setQuiet (floatParam (PARAM_FLOAT_GAIN_REDUCTION), true);
    bindings.setQuiet (floatParam (PARAM_FLOAT_GAIN_CHANGE_WRITE), true);
    // Closes the refresh loop: requestRefresh asks the binding set for a flush, and the binding
    // set answers through this callback with a full synchronisation.
    bindings.onFlushRequested = [this] { applyPendingParameterChanges(); };
    // An installed applyControlRule takes over completely. Without one, each binding found for the
    // parameter just shows the stored value, and a parameter with no binding does nothing.
    bindings.onApply = [this] (PluginParamRef ref) {
        if (applyControlRule)
            applyControlRule (ref);
        else
            for (auto* binding : controls.getBindings().find (ref))
                binding->showValue (getParams());
    };
    controls.onParameterDelivered = [this] (PluginParamRef ref) { settings->parameterDelivered (ref); };
}

LoudnessGuiStandard::~LoudnessGuiStandard()
{
    // The pending layout call and the engine notices are cut off first, so neither can reach the
    // surface while its parts are being destroyed.
    layoutCall.cancel();
    host->getEngineEventRelay().removeListener (this);
    tabBars.clear();
    presets.reset();
    windows.reset();
    tooltipWindow.reset();
}

PluginParams& LoudnessGuiStandard::getParams() noexcept
{
    return host->getPluginProcessor().getParams();
}

//==============================================================================
void LoudnessGuiStandard::build()
{
    // The controls' bindings have listened since construction: marks made before build reach the
    // first synchronisation. The engine's notices from here on.
    host->getEngineEventRelay().removeListener (this);
    // The removal just above keeps a repeated build from leaving the surface registered twice.
    host->getEngineEventRelay().addListener (this);

    buildComboRows();
    buildSettingsButtons();
    createPresetBrowser();
    tabBars.build (getParams(), mainTabBarDepth, getWidth());
    presets->attachButtons (getButton ("Presets ...", "browser"), getButton ("<edit>", "preset"), [this] {
        windows->openManagerWindow (false);
    });
    sharedControls->build();
    buildRanges();
    tabBars.selectLimiterTabOfEnabledMeasurement (getParams());
    if (installer)
        installer (*this);
    // Set only now that the controls, tab bars and ranges exist. From here on synchronisation and
    // layout do real work, and the remaining steps rely on that.
    built = true;

    reloadPresetsCombobox();
    reloadThemesCombobox();
    reloadGlobalPresetsComboboxes();
    presets->connectChoices();

    // Every control from its parameter through the rules.
    controls.getBindings().applyAll();

    themeControls->connectPickers();
    if (lookAndFeelManager != nullptr)
    {
        settings->applyLookAndFeel (*lookAndFeelManager);
        for (auto which : { TABS_MAIN, TABS_LIMITER, TABS_GATE, TABS_LEVELER, TABS_LEVELER_BALLISTICS })
            lookAndFeelManager->applyLookAndFeel (
                tabBars.getTabs (which), lookAndFeelManager->getLookAndFeel (1), 1, 0);
    }
    controls.refreshControls();
    // Connected after applyAll and refreshControls, so filling the controls from their parameters
    // does not run the staged check for each one. The check is made once, explicitly, at the end
    // of the build.
    controls.getBindings().onStagedEdit = [this] { settings->checkStagedSettings(); };

    tooltipWindow = std::make_unique<juce::TooltipWindow> (this, LoudnessGuiStandardDetail::tooltipDelayMs);

    if (lookAndFeelManager != nullptr)
        lookAndFeelManager->applyLookAndFeel (this, lookAndFeelManager->getLookAndFeel (1), 1, 0);
    // The layout pass synchronises before it places anything. The second synchronisation after it
    // picks up parameters marked during the pass itself.
    updateLayout();
    applyPendingParameterChanges();

    settings->checkStagedSettings();
    // Both buttons are disabled after the staged check, so the surface opens with nothing to apply
    // or discard whatever that check has set.
    settings->getApplyButton()->setEnabled (false);
    settings->getDiscardButton()->setEnabled (false);
}

// The caller owns the returned box, while the surface is its parent. Destroying the box takes it
// out of the surface, as for any JUCE component.
std::unique_ptr<juce::ComboBox> LoudnessGuiStandard::makeComboBox (const juce::String& name,
                                                                   const juce::String& nothingSelected,
                                                                   const juce::String& tooltip)
{
    auto box = std::make_unique<juce::ComboBox> (name);
    box->setScrollWheelEnabled (true);
    box->setEditableText (false);
    box->setJustificationType (juce::Justification::centredLeft);
    box->setTextWhenNothingSelected (nothingSelected);
    box->setTextWhenNoChoicesAvailable ("(no choices)");
    box->setTooltip (tooltip);
    addAndMakeVisible (*box);
    return box;
}

void LoudnessGuiStandard::buildComboRows()
{
    // One factory serves both parts, so the preset and settings boxes share the same behaviour and
    // have the surface as parent.
    const auto make = [this] (const juce::String& name,
                              const juce::String& nothing,
                              const juce::String& tooltip) { return makeComboBox (name, nothing, tooltip); };
    presets->buildBoxes (make);
    settings->buildBoxes (make);
}

void LoudnessGuiStandard::buildSettingsButtons()
{
    settings->buildButtons();
    themeControls->buildPickers();
}

void LoudnessGuiStandard::createPresetBrowser()
{
    presets->createPresetBrowser();
    // The browser must exist before this line, as the pointer is used unchecked. A preset loaded
    // there is shown by a direct synchronisation instead of waiting for a requested one.
    presets->getPresetBrowser()->onPresetLoaded = [this] { applyPendingParameterChanges(); };
}

void LoudnessGuiStandard::buildRanges()
{
    // The old range sliders are destroyed before new ones are made, so two sets never sit on the
    // surface together.
    ranges.reset();
    auto& params = getParams();
    auto& plugin = host->getPluginProcessor();
    ranges = std::make_unique<LoudnessGuiRanges> (params, *this);
    ranges->updateSliderRanges ([&params, &plugin] (int index) {
        // The range comes from the first source that has one: the host parameter, then the store,
        // then a fixed fallback.
        if (auto* parameter = plugin.getFloatParameter (index))
        {
            // Only start, end and interval are copied. A skew or custom mapping of the host
            // parameter is left out, so the range slider moves linearly.
            const auto r = parameter->getNormalisableRange();
            return juce::NormalisableRange<float> (r.start, r.end, r.interval);
        }
        float min = 0.0f, max = 0.0f, interval = 0.0f;
        // The store's range counts only if it is not empty: a reported 0 to 0 fails max > min and
        // ends up at the fallback of -160 to 40.
        if (params.getFloatRange (index, min, max, interval) && max > min)
            return juce::NormalisableRange<float> (min, max, interval);
        return juce::NormalisableRange<float> (-160.0f, 40.0f, 0.0f);
    });
    // A slot may have no slider, so each one is tested before use.
    for (int slot = 0; slot < LoudnessGuiRanges::numSlots; ++slot)
        if (auto* slider = ranges->getSlider (slot))
        {
            const auto& s = LoudnessGuiRanges::getSlots()[(size_t) slot];
            // Set without notification, so building the sliders does not write the two parameters
            // back.
            slider->setMinAndMaxValues (params.getFloat (s.minParameter),
                                        params.getFloat (s.maxParameter),
                                        juce::dontSendNotification);
            slider->setVisible (false);
            if (lookAndFeelManager != nullptr)
                lookAndFeelManager->applyLookAndFeel (
                    slider, lookAndFeelManager->getLookAndFeel (s.lookAndFeelSlot), s.lookAndFeelSlot, 0);
        }
    // Attached last, when the sliders already have their ranges and current values.
    ranges->attach();
}

//==============================================================================
// Presets and themes: the selectors' part does the work.

void LoudnessGuiStandard::reloadPresetsCombobox()
{
    presets->reloadPresetsCombobox();
}

void LoudnessGuiStandard::reloadThemesCombobox()
{
    presets->reloadThemesCombobox();
}

void LoudnessGuiStandard::reloadGlobalPresetsComboboxes()
{
    presets->reloadGlobalPresetsComboboxes();
}

void LoudnessGuiStandard::updatePresets (bool force)
{
    presets->updatePresets (force);
}

void LoudnessGuiStandard::updateThemes (bool force)
{
    presets->updateThemes (force);
}

void LoudnessGuiStandard::applyRenderBitsPerPixel()
{
    settings->applyRenderBitsPerPixel();
}

//==============================================================================
// Synchronisation.

void LoudnessGuiStandard::applyPendingParameterChanges()
{
    // Callbacks wired in the constructor can arrive before build() has finished, when there is
    // nothing complete to synchronise.
    if (! built)
        return;
    tabBars.selectRememberedTabs();
    // Every marked parameter through its control rule, then the enable rules that read it.
    const auto applied = controls.getBindings().flush();
    // The preset, theme and range boxes follow the values.
    presets->follow (! applied.none());
    // Called last, so the listener sees controls and selectors that already match the parameters.
    if (onSynchronised)
        onSynchronised();
}

// Both arguments are ignored: whatever the change, the surface only asks for a refresh and reads
// the current state when that runs.
void LoudnessGuiStandard::optimizationStateChanged (int, int)
{
    // What the pages show of the analysis follows at the next synchronisation.
    requestRefresh();
}

void LoudnessGuiStandard::requestRefresh()
{
    controls.getBindings().requestFlush();
}

int LoudnessGuiStandard::getNumRefreshRequests() const noexcept
{
    return controls.getBindings().getNumFlushRequests();
}

void LoudnessGuiStandard::requestLayout()
{
    // Leaves the pass to layoutCall, which the destructor cancels. Code that needs the new layout
    // at once calls updateLayout instead.
    layoutCall.request();
}

void LoudnessGuiStandard::resetSubTabs()
{
    // The tabs are reset before the layout because the pass reads the selection to decide what to
    // place.
    tabBars.resetSubTabs();
    updateLayout();
}

void LoudnessGuiStandard::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // The selectors get the wheel first, and a movement they use is not passed on to the base
    // class.
    if (! presets->handleWheel (event, wheel))
        LoudnessGuiTab::mouseWheelMove (event, wheel);
}

//==============================================================================
void LoudnessGuiStandard::updateLayout()
{
    if (! built)
        return;
    presets->markMatchesStale(); // a layout pass re-checks the preset, theme and range matches
    // Must come before the mode, tab and layout key are read below, otherwise the pass could be
    // decided on outdated values.
    applyPendingParameterChanges();
    // A page whose layout key is unchanged at the same bounds keeps its pass: refreshes and notices
    // that touch nothing it shows cost no relayout and no repaint.
    const bool mini = getParams().getBool (PARAM_BOOL_MINI_MODE);
    // Mini mode and the full-size plot have no page, which gives key 0 and so a complete pass
    // every time. A page can return 0 to get the same.
    auto* page = mini || fullSizeVisualization ? nullptr : getPage (tabBars.getRememberedTab (TABS_MAIN));
    const auto key = page != nullptr ? page->getLayoutKey (*this) : 0;
    // The axis-label strips follow the axis scale setting, the axes shown and the orientation; a page
    // keeps its rows clear of them, so new strips lay it out again at once.
    const auto axisMargins = getAxisLabelMargins ? getAxisLabelMargins() : juce::Point<float>();
    // The key is tested first, which also guarantees a page for the getPageId call at the end.
    // Every condition must hold: with the same page and key, a resize from 800 to 801 pixels wide
    // still lays everything out again.
    if (key != 0 && page == lastLayoutPage && key == lastLayoutKey && getLocalBounds() == lastLayoutBounds &&
        axisMargins == lastLayoutAxisMargins && pageId == page->getPageId())
    {
        // A theme change (dark mode) still reaches the controls; up-to-date ones are left alone.
        if (lookAndFeelManager != nullptr)
            lookAndFeelManager->refreshLookAndFeel (getTopLevelComponent());
        windows->refreshLookAndFeel();
        return;
    }
    // Stored in every mode. Mini mode and the full-size plot store a null page, so returning to a
    // tab never matches and its components, hidden in the meantime, are placed again.
    lastLayoutPage = page;
    lastLayoutKey = key;
    lastLayoutBounds = getLocalBounds();
    lastLayoutAxisMargins = axisMargins;
    for (const auto* name : { "Visualization", "Dynamics", "Contour" })
        if (auto it = groups.find (name); it != groups.end())
            it->second.setVisible (false);

    // Everything is hidden before the active mode shows its own components, so nothing from the
    // previous page or mode stays visible or clickable.
    hidePageComponents();
    if (mini)
    {
        flexBoxPool.rewind();
        pageId = PAGE_MINI_MODE;
        layoutMiniMode();
    }
    else if (! fullSizeVisualization)
    {
        if (expandButton != nullptr)
            expandButton->setVisible (false);
        // When no page is laid out for the remembered tab, the tab bar still gets its strip across
        // the top, so another tab can be chosen, and the visualization gets an empty placement.
        if (! layoutPage (tabBars.getRememberedTab (TABS_MAIN), getLocalBounds()))
        {
            tabBars.getTabs (TABS_MAIN)->setBounds (0, 0, getWidth(), mainTabBarDepth);
            placeVisualization ({});
        }
    }
    else
    {
        placeVisualization (
            fullSizePlacement (getLocalBounds(), getParams().getBool (PARAM_BOOL_SHOW_PEAK_METER)));
    }
    tabBars.getTabs (TABS_MAIN)->setVisible (! mini && ! fullSizeVisualization);
    // An open browser is placed again after the page, because the surface's bounds may have
    // changed.
    if (auto* browser = presets->getPresetBrowser(); browser != nullptr && browser->isVisible())
        presets->placePresetBrowser();
    layoutGroupDividers();
    if (lookAndFeelManager != nullptr)
        lookAndFeelManager->refreshLookAndFeel (getTopLevelComponent());
    windows->refreshLookAndFeel();
}

void LoudnessGuiStandard::hidePageComponents()
{
    // What a page places it shows again (LoudnessGuiTab::rowItem, sliderItem and the group helpers).
    controls.hideAll();
    for (auto& [key, c] : labels)
        c.setVisible (false);
    for (auto& [key, c] : groups)
        c.setVisible (false);
    for (auto& [key, c] : textEditors)
        c.setVisible (false);
    for (auto& [key, c] : textButtons)
        if (c.getParentComponent() == this) // a button lent to the title row is the row's to show
            c.setVisible (false);
    for (auto& [key, c] : hyperlinks)
        c.setVisible (false);
    for (auto& [key, c] : listBoxes)
        c.setVisible (false);
    presets->hide();
    settings->hide();
    themeControls->hide();
    sharedControls->hide();
    // The ranges are null until buildRanges has run, and slots without a slider are skipped.
    if (ranges != nullptr)
        for (int slot = 0; slot < LoudnessGuiRanges::numSlots; ++slot)
            if (auto* slider = ranges->getSlider (slot))
                slider->setVisible (false);
    // Components that belong to the pages themselves are not in the maps above and are hidden
    // through this call.
    hidePageOwnedComponents();
}

void LoudnessGuiStandard::layoutMiniMode()
{
    using namespace LoudnessGuiStandardDetail;
    // Runs on each mini mode pass. The handler is assigned, not added, so repeated passes still
    // leave a single click action.
    expandButton = getIconButton ("Mini mode expand", "<fullscreen>", "");
    expandButton->setTooltip ("switch to full editor");
    expandButton->onClick = [this] { getParams().setBool (PARAM_BOOL_MINI_MODE, false, false, nullptr); };
    expandButton->setBounds (getWidth() - expandButtonInset, expandButtonTop, expandButtonWidth, rowHeight);
    expandButton->setVisible (true);
    // Raised so that the control and meter placed below do not cover it; false leaves the keyboard
    // focus where it is.
    expandButton->toFront (false);

    // The main control inside the outline, left of the peak meter's strip at the right edge.
    int width = std::max (0, getWidth() - 2 * miniMarginX);
    // The subtractions are clamped so that a tiny surface gives zero sizes, not negative ones. A
    // width of 300 gives 280 inside the margins, 258 without the meter and 248 for the control.
    // The control thus ends at x = 258, 10 pixels before the meter at 268.
    const int height = std::max (0, getHeight() - 2 * miniMarginY);
    width -= std::min (width, miniMeterWidth);
    const int controlWidth = width - std::min (width, miniMarginX);
    if (placeMiniModeControl)
        placeMiniModeControl ({ miniMarginX, miniMarginY, controlWidth, height });
    placeVisualization (miniModePlacement (getLocalBounds()));
}

LoudnessGuiTab::VisualizationPlacement LoudnessGuiStandard::miniModePlacement (juce::Rectangle<int> bounds)
{
    using namespace LoudnessGuiStandardDetail;
    // No plot; the peak meter stands at the right edge, below the expand button's row.
    const int width = std::max (0, bounds.getWidth() - 2 * miniMarginX);
    // Uses the same margins as layoutMiniMode, and the two must stay in step or the meter and the
    // control overlap. For 300 by 100 the inner area is 280 by 84, and the meter gets x = 268, y =
    // 38, width 22 and height 54, ending 8 pixels above the bottom.
    const int height = std::max (0, bounds.getHeight() - 2 * miniMarginY);
    const int meterWidth = std::min (width, miniMeterWidth);
    const int drop = std::min (height, miniMeterTop);
    return { {},
             { bounds.getX() + miniMarginX + width - meterWidth,
               bounds.getY() + miniMarginY + drop,
               meterWidth,
               height - drop } };
}

LoudnessGuiTab::VisualizationPlacement LoudnessGuiStandard::fullSizePlacement (juce::Rectangle<int> bounds,
                                                                               bool meterShown)
{
    using namespace LoudnessGuiStandardDetail;
    // The whole surface is the plot; the meter strip (while shown) takes its right edge.
    VisualizationPlacement placement { bounds.toFloat(), {} };
    // removeFromRight also shrinks bounds, which is a copy, so the plot set below gets what is
    // left. At 800 pixels wide the meter takes 20 and the plot 780; without the meter the plot
    // keeps all 800.
    if (meterShown)
        placement.meter = bounds.removeFromRight (std::min (bounds.getWidth(), fullSizeMeterWidth));
    placement.plot = bounds.toFloat();
    return placement;
}

void LoudnessGuiStandard::handleCommandMessage (int commandId)
{
    // Posted command messages offer a second way in: 0 synchronises, 1 lays out, and other ids are
    // ignored.
    if (commandId == 0)
        applyPendingParameterChanges();
    else if (commandId == 1)
        updateLayout();
}

void LoudnessGuiStandard::setFullSizeVisualization (bool on)
{
    // An unchanged setting returns early, since full-size mode has no layout key and would
    // otherwise repeat the whole pass.
    if (on == fullSizeVisualization)
        return;
    fullSizeVisualization = on;
    updateLayout();
}

void LoudnessGuiStandard::resized()
{
    updateLayout();
}

void LoudnessGuiStandard::paint (juce::Graphics& g)
{
    using namespace LoudnessGuiStandardDetail;
    // Only mini mode has a background and outline painted here. In the other modes, or without a
    // look-and-feel manager, nothing is drawn.
    if (! getParams().getBool (PARAM_BOOL_MINI_MODE) || lookAndFeelManager == nullptr)
        return;
    g.fillAll (lookAndFeelManager->getBackgroundColour());
    const auto b = getLocalBounds().toFloat();
    const auto outline = lookAndFeelManager->getColour (3);
    g.setColour (outline.withMultipliedAlpha (miniOutlineAlpha));
    // A 1 pixel line is centred on its path, so the half-pixel inset keeps it inside the surface:
    // at width 300 the path runs from 0.5 to 299.5 and the line covers 0 to 300. The clamps stop
    // the size from going negative on an empty surface.
    g.drawRoundedRectangle (b.getX() + 0.5f,
                            b.getY() + 0.5f,
                            std::max (b.getWidth() - 1.0f, 0.0f),
                            std::max (b.getHeight() - 1.0f, 0.0f),
                            miniOutlineCorner,
                            1.0f);
}

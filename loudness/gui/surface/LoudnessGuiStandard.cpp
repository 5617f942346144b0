#include "loudness/gui/surface/LoudnessGuiStandard.h"

#include "framework/core/params/PluginParamTexts.h"
#include "framework/core/settings/PluginUiScale.h"
#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "framework/gui/lookandfeel/PluginStyleFlags.h"
#include "framework/plugin/PluginAudioProcessor.h"
#include "loudness/engine/LoudnessEngineEventRelay.h"
#include "loudness/gui/dialogs/LoudnessFileActions.h"
#include "loudness/gui/model/LoudnessEditorCommands.h"
#include "loudness/gui/model/LoudnessEditorSettings.h"
#include "loudness/gui/presets/LoudnessPresetBrowser.h"
#include "loudness/gui/presets/LoudnessPresetManager.h"
#include "loudness/gui/widgets/LoudnessGuiRanges.h"

namespace LoudnessGuiStandardDetail
{
constexpr int tooltipDelayMs = 1500;
constexpr int subTabBarDepth = 24;
constexpr int levelerTabBarDepth = 32;
constexpr float miniOutlineCorner = 4.0f;
constexpr float miniOutlineAlpha = 0.18f;
constexpr int expandButtonWidth = 28;
constexpr int expandButtonInset = 34;
constexpr int expandButtonTop = 6;
constexpr int miniMarginX = 10;
constexpr int miniMarginY = 8;
constexpr int miniMeterWidth = 22;
constexpr int miniMeterTop = 30;
constexpr int fullSizeMeterWidth = 20;
} // namespace LoudnessGuiStandardDetail

//==============================================================================
LoudnessGuiStandard::SurfaceTabs::SurfaceTabs (LoudnessGuiStandard& ownerToUse,
                                               TabBar whichBar,
                                               juce::TabbedButtonBar::Orientation orientation)
    : juce::TabbedComponent (orientation),
      owner (ownerToUse),
      which (whichBar)
{
    setColour (juce::TabbedComponent::backgroundColourId, juce::Colours::transparentBlack);
    setOutline (0);
}

void LoudnessGuiStandard::SurfaceTabs::currentTabChanged (int newCurrentTabIndex, const juce::String&)
{
    if (newCurrentTabIndex == -1)
        return;
    owner.setRememberedTab (which, newCurrentTabIndex);
    owner.updateLayout();
}

//==============================================================================
LoudnessGuiStandard::LoudnessGuiStandard (std::unique_ptr<LoudnessSurfaceHost> hostToUse,
                                          PluginLookAndFeelManager* manager,
                                          Installer installerToUse)
    : LoudnessGuiTab (manager),
      host (std::move (hostToUse)),
      installer (std::move (installerToUse)),
      controls (host->getPluginProcessor(), manager, this)
{
    setName ("LoudnessGuiStandard");
    setSize (defaultWidth, defaultHeight);
    auto& bindings = controls.getBindings();
    // The steady meters are shown by the next synchronisation something else asks for.
    bindings.setQuiet (floatParam (PARAM_FLOAT_GAIN_REDUCTION), true);
    bindings.setQuiet (floatParam (PARAM_FLOAT_GAIN_CHANGE_WRITE), true);
    bindings.onFlushRequested = [this] { applyPendingParameterChanges(); };
    bindings.onApply = [this] (PluginParamRef ref) {
        if (applyControlRule)
            applyControlRule (ref);
        else
            for (auto* binding : controls.getBindings().find (ref))
                binding->showValue (getParams());
    };
    controls.onParameterDelivered = [this] (PluginParamRef ref) { parameterDelivered (ref); };
}

LoudnessGuiStandard::~LoudnessGuiStandard()
{
    layoutCall.cancel();
    host->getEngineEventRelay().removeListener (this);
    if (presetBrowserButton != nullptr)
        presetBrowserButton->removeKeyListener (this);
    for (auto& t : tabs)
        if (t != nullptr)
            t->clearTabs();
    for (auto& t : tabs)
        t.reset();
    presetBrowser.reset();
    fileActions.reset();
    themeManagerWindow.reset();
    presetManagerWindow.reset();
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
    host->getEngineEventRelay().addListener (this);

    buildComboRows();
    buildSettingsButtons();
    createPresetBrowser();
    buildTabs();
    buildPresetButtons();
    buildSharedControls();
    buildRanges();
    selectLimiterTabOfEnabledMeasurement();
    if (installer)
        installer (*this);
    built = true;

    reloadPresetsCombobox();
    reloadThemesCombobox();
    reloadGlobalPresetsComboboxes();
    presetBox->onChange = [this] {
        presetPending = true;
        applyPendingParameterChanges();
    };
    themeBox->onChange = [this] {
        themePending = true;
        applyPendingParameterChanges();
    };

    // Every control from its parameter through the rules.
    controls.getBindings().applyAll();

    const char* slotNames[] = { "source", "normal", "target", "output" };
    for (int slot = 0; slot < 4; ++slot)
    {
        auto* picker = colourPickers[static_cast<size_t> (slot)].get();
        picker->onClick = [this, picker, slot] { showThemeColourChooser (picker, slot); };
        picker->getProperties().set (PluginStyleFlags::themed, true);
        picker->getProperties().set (PluginStyleFlags::colourSlot, slotNames[slot]);
    }

    if (lookAndFeelManager != nullptr)
    {
        auto apply = [this] (juce::Component* c, int slot) {
            lookAndFeelManager->applyLookAndFeel (c, lookAndFeelManager->getLookAndFeel (slot), slot, 0);
        };
        apply (presetBox.get(), 1);
        apply (themeBox.get(), 1);
        apply (bitsPerPixelBox.get(), 1);
        for (auto& box : rangeBoxes)
            apply (box.get(), 1);
        apply (applyButton.get(), 1);
        apply (discardButton.get(), 1);
        for (auto& t : tabs)
            apply (t.get(), 1);
        for (int slot = 0; slot < 4; ++slot)
            apply (colourPickers[static_cast<size_t> (slot)].get(), slot);
    }
    controls.refreshControls();
    controls.getBindings().onStagedEdit = [this] { checkStagedSettings(); };

    tooltipWindow = std::make_unique<juce::TooltipWindow> (this, LoudnessGuiStandardDetail::tooltipDelayMs);

    if (lookAndFeelManager != nullptr)
        lookAndFeelManager->applyLookAndFeel (this, lookAndFeelManager->getLookAndFeel (1), 1, 0);
    updateLayout();
    applyPendingParameterChanges();

    checkStagedSettings();
    applyButton->setEnabled (false);
    discardButton->setEnabled (false);
}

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
    presetBox = makeComboBox ("Preset combo box", "Presets ...", "Parameter presets");
    // The preset-browser button stands in for it.
    presetBox->setVisible (false);
    themeBox = makeComboBox (
        "Color scheme combo box", "Color schemes ...", "Theme presets (changes color scheme only)");
    bitsPerPixelBox = makeComboBox (
        "Bits per pixel combo box", "Default Quality", "Rendering bits per pixel, saved with user scope");
    bitsPerPixelBox->addItem ("8-Bit Int", 1);
    bitsPerPixelBox->addItem ("16-Bit Float", 2);
    bitsPerPixelBox->addItem ("32-Bit Float", 3);
    bitsPerPixelBox->addSeparator();
    const int bits = LoudnessEditorSettings::getRenderBitsPerPixel();
    bitsPerPixelBox->setSelectedItemIndex (bits == 16 ? 1 : bits == 32 ? 2 : 0, juce::dontSendNotification);
    bitsPerPixelBox->onChange = [this] { applyRenderBitsPerPixel(); };

    const char* rangeNames[numRangeKinds][2] = { { "Source range combo box", "Source ranges .." },
                                                 { "Target range combo box", "Target ranges .." },
                                                 { "Visual range combo box", "Visual ranges .." },
                                                 { "Reference SPL combo box", "Reference SPL presets .." },
                                                 { "Target SPL combo box", "Target SPL presets .." } };
    for (size_t k = 0; k < rangeBoxes.size(); ++k)
        rangeBoxes[k] = makeComboBox (rangeNames[k][0], rangeNames[k][1], rangeNames[k][1]);

    uiScaleBox =
        makeComboBox ("Scale factor combo box", "UI scale factor ...", "User interface scaling factor");
    PluginUiScale::fillComboBox (*uiScaleBox, "UI Scaling");
    axisScaleBox =
        makeComboBox ("Scale factor axis combo box", "Axis scale factor ...", "Axis scaling factor");
    PluginUiScale::fillComboBox (*axisScaleBox, "Axis Scaling");
}

void LoudnessGuiStandard::buildSettingsButtons()
{
    auto makeButton =
        [this] (const juce::String& name, const juce::String& text, const juce::String& tooltip) {
            auto button = std::make_unique<juce::TextButton> (text, tooltip);
            button->setName (name);
            addAndMakeVisible (*button);
            return button;
        };
    applyButton = makeButton ("Settings apply", "Apply", "Apply settings changes");
    discardButton = makeButton ("Settings discard", "Discard", "Discard settings changes");
    applyButton->onClick = [this] { applySettings(); };
    discardButton->onClick = [this] { discardSettings (juce::sendNotificationSync); };
    const char* pickerNames[][2] = { { "m_sourceColorPicker", "Source color picker" },
                                     { "m_normalColorPicker", "Normal color picker" },
                                     { "m_targetColorPicker", "Target color picker" },
                                     { "m_outputColorPicker", "Output color picker" } };
    for (size_t slot = 0; slot < colourPickers.size(); ++slot)
    {
        colourPickers[slot] = makeButton (pickerNames[slot][0], {}, pickerNames[slot][1]);
        colourPickers[slot]->setConnectedEdges (
            juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight | juce::Button::ConnectedOnTop |
            juce::Button::ConnectedOnBottom);
    }
    velocityToggle = std::make_unique<juce::ToggleButton> ("Velocity sensitive knobs");
    velocityToggle->setToggleState (LoudnessEditorSettings::getVelocitySensitiveKnobs(),
                                    juce::dontSendNotification);
    addAndMakeVisible (*velocityToggle);
}

void LoudnessGuiStandard::createPresetBrowser()
{
    presetBrowser = std::make_unique<LoudnessPresetBrowser> (host->getProcessor());
    presetBrowser->onPresetLoaded = [this] { applyPendingParameterChanges(); };
    addChildComponent (*presetBrowser);
    if (lookAndFeelManager != nullptr)
        lookAndFeelManager->applyLookAndFeel (
            presetBrowser.get(), lookAndFeelManager->getLookAndFeel (1), 1, 0);
}

juce::StringArray LoudnessGuiStandard::getLevelerTabNames (bool standalone)
{
    juce::StringArray names { "TARGET", "ATTACK / RELEASE", "LOOK-AHEAD", "SIDECHAIN", "LOW-LEVEL" };
    if (standalone)
        names.removeString ("SIDECHAIN");
    return names;
}

void LoudnessGuiStandard::buildTabs()
{
    using LoudnessGuiStandardDetail::levelerTabBarDepth;
    using LoudnessGuiStandardDetail::subTabBarDepth;
    for (auto& t : tabs)
        if (t != nullptr)
            t->clearTabs();
    auto make = [this] (TabBar which, juce::TabbedButtonBar::Orientation orientation, int depth) {
        auto& t = tabs[static_cast<size_t> (which)];
        t = std::make_unique<SurfaceTabs> (*this, which, orientation);
        t->setTabBarDepth (depth);
        addAndMakeVisible (*t);
        return t.get();
    };
    auto addTabs = [] (SurfaceTabs* t, const juce::StringArray& names) {
        for (const auto& name : names)
            t->addTab (name, juce::Colours::transparentBlack, nullptr, false);
    };

    auto* main = make (TABS_MAIN, juce::TabbedButtonBar::TabsAtTop, mainTabBarDepth);
    main->setBounds (0, 0, getWidth(), 30);
    addTabs (main, { "Marivane", "Loudness", "Visualization", "Theme", "Settings", "Update", "About" });

    auto* limiter = make (TABS_LIMITER, juce::TabbedButtonBar::TabsAtTop, subTabBarDepth);
    addTabs (limiter, { "Integrated", "Short term", "Momentary", "RMS", "Peak", "True Peak" });
    limiter->setCurrentTabIndex (5, true);

    const auto& params = getParams();
    const int gateAttack = params.getInt (PARAM_INT_GATE_ATTACK_MODE);
    const int gateRelease = params.getInt (PARAM_INT_GATE_RELEASE_MODE);
    const int gateIndex = gateAttack == 0 && gateRelease == 0 ? 1 : 0;
    auto* gate = make (TABS_GATE, juce::TabbedButtonBar::TabsAtLeft, subTabBarDepth);
    addTabs (gate, { "gate", "comp" });
    gate->setCurrentTabIndex (gateIndex, false);

    const int levelerIndex = remembered[TABS_LEVELER];
    auto* leveler = make (TABS_LEVELER, juce::TabbedButtonBar::TabsAtLeft, levelerTabBarDepth);
    addTabs (leveler, getLevelerTabNames (juce::JUCEApplicationBase::isStandaloneApp()));
    const int clampedLeveler = juce::jlimit (0, leveler->getNumTabs() - 1, levelerIndex);
    remembered[TABS_LEVELER] = clampedLeveler;
    leveler->setCurrentTabIndex (clampedLeveler, false);

    const int ballisticsIndex = gateAttack != 0 || gateRelease != 0 ? 1 : 0;
    auto* ballistics = make (TABS_LEVELER_BALLISTICS, juce::TabbedButtonBar::TabsAtTop, subTabBarDepth);
    addTabs (ballistics, { "COMP", "GATE" });
    remembered[TABS_LEVELER_BALLISTICS] = ballisticsIndex;
    ballistics->setCurrentTabIndex (ballisticsIndex, false);

    // No page of this product shows the sub-tab bars: hidden and without bounds, they cannot cover the
    // main tab bar or take its clicks.
    for (auto which : { TABS_LIMITER, TABS_GATE, TABS_LEVELER, TABS_LEVELER_BALLISTICS })
    {
        tabs[static_cast<size_t> (which)]->setBounds ({});
        tabs[static_cast<size_t> (which)]->setVisible (false);
    }
}

void LoudnessGuiStandard::buildPresetButtons()
{
    if (presetBrowserButton != nullptr)
        presetBrowserButton->removeKeyListener (this);
    presetBrowserButton = getButton ("Presets ...", "browser");
    presetBrowserButton->setTooltip ("Open preset browser");
    presetBrowserButton->getProperties().set (PluginStyleFlags::comboBoxLike, true);
    presetBrowserButton->setWantsKeyboardFocus (true);
    presetBrowserButton->setMouseClickGrabsKeyboardFocus (true);
    presetBrowserButton->addKeyListener (this);
    presetBrowserButton->onClick = [this] {
        if (presetBrowser == nullptr)
            return;
        placePresetBrowser();
        presetBrowser->showBrowser();
    };

    presetManagerButton = getButton ("<edit>", "preset");
    presetManagerButton->setTooltip ("Open Preset Manager");
    presetManagerButton->onClick = [this] { openManagerWindow (false); };
}

void LoudnessGuiStandard::openManagerWindow (bool themes)
{
    auto& window = themes ? themeManagerWindow : presetManagerWindow;
    window.reset();
    window = std::make_unique<LoudnessPresetManagerHolder> (
        host->getProcessor(), getPresetType (themes), lookAndFeelManager);
    juce::Component::SafePointer<LoudnessGuiStandard> safe (this);
    auto* opened = window.get();
    window->onCloseRequested = [safe, themes, opened] {
        // Deleted from the message loop, after the close button's handler returned.
        juce::MessageManager::callAsync ([safe, themes, opened] {
            if (safe == nullptr)
                return;
            auto& w = themes ? safe->themeManagerWindow : safe->presetManagerWindow;
            if (w.get() == opened)
                w.reset();
        });
    };
    window->setVisible (true);
}

LoudnessFileActions* LoudnessGuiStandard::getFileActions()
{
    if (fileActions == nullptr && lookAndFeelManager != nullptr)
        fileActions =
            std::make_unique<LoudnessFileActions> (host->getProcessor(), *lookAndFeelManager, *this);
    return fileActions.get();
}

void LoudnessGuiStandard::buildSharedControls()
{
    channelIndexBox = PluginGuiParameterComponents::createDefaultComboBox();
    channelIndexBox->setName ("Channel index combo box");
    channelIndexBox->setTooltip (
        juce::String::fromUTF8 (PluginParams::getIntDescription (PARAM_INT_CHANNEL_INDEX)));
    channelIndexBox->onChange = [this] {
        if (channelIndexBox->getSelectedId() > 0)
            getParams().setInt (
                PARAM_INT_CHANNEL_INDEX, channelIndexBox->getSelectedId() - 1, false, nullptr);
    };
    addChildComponent (*channelIndexBox);
    fillChannelComboBox();

    constexpr int outputTypeRadioGroup = 2;
    for (int type = 0; type < 3; ++type)
    {
        auto& button = outputTypeButtons[static_cast<size_t> (type)];
        button = std::make_unique<juce::ToggleButton> (juce::String::fromUTF8 (getOutputTypeText (type)));
        button->setTooltip (juce::String::fromUTF8 (PluginParams::getIntDescription (PARAM_INT_OUTPUT_TYPE)));
        button->changeWidthToFitText();
        button->setRadioGroupId (outputTypeRadioGroup, juce::dontSendNotification);
        button->onClick = [this, type] {
            if (outputTypeButtons[static_cast<size_t> (type)]->getToggleState())
                setOutputType (type);
        };
        addChildComponent (*button);
    }
    syncOutputTypeButtons (getParams().getInt (PARAM_INT_OUTPUT_TYPE));
}

void LoudnessGuiStandard::buildRanges()
{
    ranges.reset();
    auto& params = getParams();
    auto& plugin = host->getPluginProcessor();
    ranges = std::make_unique<LoudnessGuiRanges> (params, *this);
    ranges->updateSliderRanges ([&params, &plugin] (int index) {
        if (auto* parameter = plugin.getFloatParameter (index))
        {
            const auto r = parameter->getNormalisableRange();
            return juce::NormalisableRange<float> (r.start, r.end, r.interval);
        }
        float min = 0.0f, max = 0.0f, interval = 0.0f;
        if (params.getFloatRange (index, min, max, interval) && max > min)
            return juce::NormalisableRange<float> (min, max, interval);
        return juce::NormalisableRange<float> (-160.0f, 40.0f, 0.0f);
    });
    for (int slot = 0; slot < LoudnessGuiRanges::numSlots; ++slot)
        if (auto* slider = ranges->getSlider (slot))
        {
            const auto& s = LoudnessGuiRanges::getSlots()[(size_t) slot];
            slider->setMinAndMaxValues (params.getFloat (s.minParameter),
                                        params.getFloat (s.maxParameter),
                                        juce::dontSendNotification);
            slider->setVisible (false);
            if (lookAndFeelManager != nullptr)
                lookAndFeelManager->applyLookAndFeel (
                    slider, lookAndFeelManager->getLookAndFeel (s.lookAndFeelSlot), s.lookAndFeelSlot, 0);
        }
    ranges->attach();
}

void LoudnessGuiStandard::fillChannelComboBox()
{
    if (channelIndexBox == nullptr)
        return;
    // Without notification: refilling must not write the channel index.
    channelIndexBox->clear (juce::dontSendNotification);
    const auto names = getCommands().getChannelNames();
    for (int i = 0; i < names.size(); ++i)
        channelIndexBox->addItem (names[i], i + 1);
    if (! names.isEmpty())
        channelIndexBox->setSelectedId (
            std::min (getParams().getInt (PARAM_INT_CHANNEL_INDEX), names.size() - 1) + 1,
            juce::dontSendNotification);
}

void LoudnessGuiStandard::setOutputType (int type)
{
    getParams().setInt (PARAM_INT_OUTPUT_TYPE, type, false, nullptr);
    syncOutputTypeButtons (getParams().getInt (PARAM_INT_OUTPUT_TYPE));
}

void LoudnessGuiStandard::syncOutputTypeButtons (int type)
{
    for (size_t i = 0; i < outputTypeButtons.size(); ++i)
        if (outputTypeButtons[i] == nullptr)
            return;
    for (size_t i = 0; i < outputTypeButtons.size(); ++i)
        outputTypeButtons[i]->setToggleState ((int) i == type, juce::dontSendNotification);
}

void LoudnessGuiStandard::selectLimiterTabOfEnabledMeasurement()
{
    for (size_t i = 0; i < limiterTabMeasurements.size(); ++i)
        if (getParams().getBool (PARAM_BOOL_ENABLE_MOMENTARY + limiterTabMeasurements[i]))
            remembered[TABS_LIMITER] = static_cast<int> (i);
}

void LoudnessGuiStandard::applyRenderBitsPerPixel()
{
    const int id = bitsPerPixelBox != nullptr ? bitsPerPixelBox->getSelectedId() : 0;
    const int bits = id == 2 ? 16 : id == 3 ? 32 : 8;
    LoudnessEditorSettings::setRenderBitsPerPixel (bits);
    updateLayout();
}

//==============================================================================
void LoudnessGuiStandard::updateLayout()
{
    if (! built)
        return;
    presetMatchStale = true; // a layout pass re-checks the preset, theme and range matches
    applyPendingParameterChanges();
    // A page whose layout key is unchanged at the same bounds keeps its pass: refreshes and notices
    // that touch nothing it shows cost no relayout and no repaint.
    const bool mini = getParams().getBool (PARAM_BOOL_MINI_MODE);
    auto* page = mini || fullSizeVisualization ? nullptr : getPage (remembered[TABS_MAIN]);
    const auto key = page != nullptr ? page->getLayoutKey (*this) : 0;
    // The axis-label strips follow the axis scale setting, the axes shown and the orientation; a page
    // keeps its rows clear of them, so new strips lay it out again at once.
    const auto axisMargins = getAxisLabelMargins ? getAxisLabelMargins() : juce::Point<float>();
    if (key != 0 && page == lastLayoutPage && key == lastLayoutKey && getLocalBounds() == lastLayoutBounds &&
        axisMargins == lastLayoutAxisMargins && pageId == page->getPageId())
    {
        // A theme change (dark mode) still reaches the controls; up-to-date ones are left alone.
        if (lookAndFeelManager != nullptr)
            lookAndFeelManager->refreshLookAndFeel (getTopLevelComponent());
        if (fileActions != nullptr)
            fileActions->refreshLookAndFeel();
        return;
    }
    lastLayoutPage = page;
    lastLayoutKey = key;
    lastLayoutBounds = getLocalBounds();
    lastLayoutAxisMargins = axisMargins;
    for (const auto* name : { "Visualization", "Dynamics", "Contour" })
        if (auto it = groups.find (name); it != groups.end())
            it->second.setVisible (false);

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
        if (! layoutPage (remembered[TABS_MAIN], getLocalBounds()))
        {
            tabs[TABS_MAIN]->setBounds (0, 0, getWidth(), mainTabBarDepth);
            placeVisualization ({});
        }
    }
    else
    {
        placeVisualization (
            fullSizePlacement (getLocalBounds(), getParams().getBool (PARAM_BOOL_SHOW_PEAK_METER)));
    }
    tabs[TABS_MAIN]->setVisible (! mini && ! fullSizeVisualization);
    if (presetBrowser != nullptr && presetBrowser->isVisible())
        placePresetBrowser();
    layoutGroupDividers();
    if (lookAndFeelManager != nullptr)
        lookAndFeelManager->refreshLookAndFeel (getTopLevelComponent());
    if (fileActions != nullptr)
        fileActions->refreshLookAndFeel();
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
        c.setVisible (false);
    for (auto& [key, c] : hyperlinks)
        c.setVisible (false);
    for (auto& [key, c] : listBoxes)
        c.setVisible (false);
    for (juce::Component* c : { (juce::Component*) themeBox.get(),
                                (juce::Component*) bitsPerPixelBox.get(),
                                (juce::Component*) uiScaleBox.get(),
                                (juce::Component*) axisScaleBox.get(),
                                (juce::Component*) applyButton.get(),
                                (juce::Component*) discardButton.get(),
                                (juce::Component*) velocityToggle.get() })
        if (c != nullptr)
            c->setVisible (false);
    for (auto& box : rangeBoxes)
        if (box != nullptr)
            box->setVisible (false);
    for (auto& picker : colourPickers)
        if (picker != nullptr)
            picker->setVisible (false);
    for (auto& button : outputTypeButtons)
        if (button != nullptr)
            button->setVisible (false);
    if (channelIndexBox != nullptr)
        channelIndexBox->setVisible (false);
    if (ranges != nullptr)
        for (int slot = 0; slot < LoudnessGuiRanges::numSlots; ++slot)
            if (auto* slider = ranges->getSlider (slot))
                slider->setVisible (false);
    hidePageOwnedComponents();
}

void LoudnessGuiStandard::layoutMiniMode()
{
    using namespace LoudnessGuiStandardDetail;
    expandButton = getIconButton ("Mini mode expand", "<fullscreen>", "");
    expandButton->setTooltip ("switch to full editor");
    expandButton->onClick = [this] { getParams().setBool (PARAM_BOOL_MINI_MODE, false, false, nullptr); };
    expandButton->setBounds (getWidth() - expandButtonInset, expandButtonTop, expandButtonWidth, rowHeight);
    expandButton->setVisible (true);
    expandButton->toFront (false);

    // The main control inside the outline, left of the peak meter's strip at the right edge.
    int width = std::max (0, getWidth() - 2 * miniMarginX);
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
    if (meterShown)
        placement.meter = bounds.removeFromRight (std::min (bounds.getWidth(), fullSizeMeterWidth));
    placement.plot = bounds.toFloat();
    return placement;
}

void LoudnessGuiStandard::handleCommandMessage (int commandId)
{
    if (commandId == 0)
        applyPendingParameterChanges();
    else if (commandId == 1)
        updateLayout();
}

void LoudnessGuiStandard::setFullSizeVisualization (bool on)
{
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
    if (! getParams().getBool (PARAM_BOOL_MINI_MODE) || lookAndFeelManager == nullptr)
        return;
    g.fillAll (lookAndFeelManager->getBackgroundColour());
    const auto b = getLocalBounds().toFloat();
    const auto outline = lookAndFeelManager->getColour (3);
    g.setColour (outline.withMultipliedAlpha (miniOutlineAlpha));
    g.drawRoundedRectangle (b.getX() + 0.5f,
                            b.getY() + 0.5f,
                            std::max (b.getWidth() - 1.0f, 0.0f),
                            std::max (b.getHeight() - 1.0f, 0.0f),
                            miniOutlineCorner,
                            1.0f);
}

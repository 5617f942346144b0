/*
 * Runs the surface's tab bars as plain selectors: their tabs have no content component, and a
 * selection only stores an index and calls onTabChanged. The remembered array is the shared state.
 * SurfaceTabs writes to it when a bar moves, and selectRememberedTabs moves the bars to match it,
 * so other code can change a tab by changing the array first. build must have run before there are
 * bars to select, but the remembered indices can be set and read without them.
 */
#include "loudness/gui/surface/LoudnessSurfaceTabBars.h"

#include "framework/core/params/PluginParams.h"

namespace LoudnessSurfaceTabBarsDetail
{
constexpr int subTabBarDepth = 24;
constexpr int levelerTabBarDepth = 32;
} // namespace LoudnessSurfaceTabBarsDetail

LoudnessSurfaceTabBars::SurfaceTabs::SurfaceTabs (LoudnessSurfaceTabBars& ownerToUse,
                                                  TabBar whichBar,
                                                  juce::TabbedButtonBar::Orientation orientation)
    : juce::TabbedComponent (orientation),
      owner (ownerToUse),
      which (whichBar)
{
    setColour (juce::TabbedComponent::backgroundColourId, juce::Colours::transparentBlack);
    setOutline (0);
}

void LoudnessSurfaceTabBars::SurfaceTabs::currentTabChanged (int newCurrentTabIndex, const juce::String&)
{
    // JUCE reports -1 when a bar is emptied. Returning here keeps the remembered tab and triggers
    // no layout while bars are being cleared or replaced.
    if (newCurrentTabIndex == -1)
        return;
    owner.setRememberedTab (which, newCurrentTabIndex);
    if (owner.onTabChanged)
        owner.onTabChanged();
}

LoudnessSurfaceTabBars::LoudnessSurfaceTabBars (juce::Component& parentToUse, std::function<void()> onChanged)
    : parent (parentToUse),
      onTabChanged (std::move (onChanged))
{}

LoudnessSurfaceTabBars::~LoudnessSurfaceTabBars()
{
    clear();
}

void LoudnessSurfaceTabBars::clear()
{
    for (auto& t : tabs)
        if (t != nullptr)
            t->clearTabs();
    for (auto& t : tabs)
        t.reset();
}

juce::StringArray LoudnessSurfaceTabBars::getLevelerTabNames (bool standalone)
{
    // The order fixes the tab indices. Without "SIDECHAIN", "LOW-LEVEL" moves from index 4 to 3,
    // which is why build clamps the remembered index.
    juce::StringArray names { "TARGET", "ATTACK / RELEASE", "LOOK-AHEAD", "SIDECHAIN", "LOW-LEVEL" };
    if (standalone)
        names.removeString ("SIDECHAIN");
    return names;
}

void LoudnessSurfaceTabBars::build (const PluginParams& params, int mainDepth, int width)
{
    using LoudnessSurfaceTabBarsDetail::levelerTabBarDepth;
    using LoudnessSurfaceTabBarsDetail::subTabBarDepth;
    for (auto& t : tabs)
        if (t != nullptr)
            t->clearTabs();
    auto make = [this] (TabBar which, juce::TabbedButtonBar::Orientation orientation, int depth) {
        auto& t = tabs[static_cast<size_t> (which)];
        t = std::make_unique<SurfaceTabs> (*this, which, orientation);
        t->setTabBarDepth (depth);
        parent.addAndMakeVisible (*t);
        return t.get();
    };
    // JUCE selects the first tab added to an empty bar. That already runs currentTabChanged, which
    // remembers 0 and calls onTabChanged, on a first build while later bars are still null.
    auto addTabs = [] (SurfaceTabs* t, const juce::StringArray& names) {
        for (const auto& name : names)
            t->addTab (name, juce::Colours::transparentBlack, nullptr, false);
    };

    auto* main = make (TABS_MAIN, juce::TabbedButtonBar::TabsAtTop, mainDepth);
    main->setBounds (0, 0, width, 30);
    addTabs (main, { "Marivane", "Loudness", "Visualization", "Theme", "Settings", "Update", "About" });

    auto* limiter = make (TABS_LIMITER, juce::TabbedButtonBar::TabsAtTop, subTabBarDepth);
    addTabs (limiter, { "Integrated", "Short term", "Momentary", "RMS", "Peak", "True Peak" });
    limiter->setCurrentTabIndex (defaultLimiterTab, true);

    const int gateAttack = params.getInt (PARAM_INT_GATE_ATTACK_MODE);
    const int gateRelease = params.getInt (PARAM_INT_GATE_RELEASE_MODE);
    // The two bars list their tabs in opposite order, so this index is the reverse of
    // ballisticsIndex below. With attack mode 0 and release mode 2, gate gets 0 ("gate") and
    // ballistics gets 1 ("GATE"); with both modes 0 they get "comp" and "COMP".
    const int gateIndex = gateAttack == 0 && gateRelease == 0 ? 1 : 0;
    auto* gate = make (TABS_GATE, juce::TabbedButtonBar::TabsAtLeft, subTabBarDepth);
    addTabs (gate, { "gate", "comp" });
    gate->setCurrentTabIndex (gateIndex, false);

    // Read before the bar is filled, because adding the first tab overwrites the remembered index
    // with 0. A remembered 4 in the standalone application, which has four tabs, is then clamped
    // to 3.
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

void LoudnessSurfaceTabBars::selectLimiterTabOfEnabledMeasurement (const PluginParams& params)
{
    // There is no early exit, so the last enabled measurement in tab order wins: with Integrated
    // (tab 0) and Peak (tab 4) enabled, 4 is remembered. With none enabled the old tab stays. The
    // bar itself moves only at selectRememberedTabs.
    for (size_t i = 0; i < limiterTabMeasurements.size(); ++i)
        if (params.getBool (PARAM_BOOL_ENABLE_MOMENTARY + limiterTabMeasurements[i]))
            remembered[TABS_LIMITER] = static_cast<int> (i);
}

void LoudnessSurfaceTabBars::selectRememberedTabs()
{
    // Moving a bar runs currentTabChanged and with it onTabChanged. Bars that already match are
    // skipped, so a repeated call causes no further layouts.
    for (size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i] != nullptr && tabs[i]->getCurrentTabIndex() != remembered[i])
            tabs[i]->setCurrentTabIndex (remembered[i], true);
}

void LoudnessSurfaceTabBars::resetSubTabs()
{
    // All four defaults are stored before any bar moves, since a move can call onTabChanged, which
    // should find the complete new set. The loop skips bars not yet built and indices beyond a
    // bar's tabs.
    remembered[TABS_LIMITER] = defaultLimiterTab;
    remembered[TABS_GATE] = defaultGateTab;
    remembered[TABS_LEVELER] = defaultLevelerTab;
    remembered[TABS_LEVELER_BALLISTICS] = defaultBallisticsTab;
    for (auto which : { TABS_LIMITER, TABS_GATE, TABS_LEVELER, TABS_LEVELER_BALLISTICS })
        if (auto* t = tabs[static_cast<size_t> (which)].get())
            if (remembered[static_cast<size_t> (which)] < t->getNumTabs())
                t->setCurrentTabIndex (remembered[static_cast<size_t> (which)], false);
}

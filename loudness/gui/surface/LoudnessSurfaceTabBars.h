#pragma once

/** The control surface's five tab bars (main, limiter, gate, leveler, leveler ballistics) and the tab
    each of them remembers. A change of tab is remembered and reported (the surface lays itself out);
    the surface selects the remembered tabs again at each synchronisation.

    The sub-tab bars keep their selections, but no page of this product shows them: they stay hidden
    with empty bounds, so they never cover or take clicks from the main tab bar.

    Threads: [message] throughout. */

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class PluginParams;

class LoudnessSurfaceTabBars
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

    /** The limiter tabs' measurements, in tab order (integrated, short term, momentary, RMS, peak, true
        peak). */
    static constexpr std::array<int, 6> limiterTabMeasurements { 5, 1, 0, 2, 4, 3 };
    /** The sub-tab selections a reset of the comparison slots returns to. */
    static constexpr int defaultLimiterTab = 5, defaultGateTab = 1, defaultLevelerTab = 0,
                         defaultBallisticsTab = 0;

    /** A tab bar of the surface: its selections are remembered and reported to the owner. */
    class SurfaceTabs : public juce::TabbedComponent
    {
    public:
        SurfaceTabs (LoudnessSurfaceTabBars& owner,
                     TabBar which,
                     juce::TabbedButtonBar::Orientation orientation);
        void currentTabChanged (int newCurrentTabIndex, const juce::String& newCurrentTabName) override;

    private:
        LoudnessSurfaceTabBars& owner;
        const TabBar which;
    };

    /** Tab bars that become children of `parent`; `onTabChanged` runs after a user's change of tab was
        remembered. */
    LoudnessSurfaceTabBars (juce::Component& parent, std::function<void()> onTabChanged);
    ~LoudnessSurfaceTabBars();

    /** Builds the five bars (replacing earlier ones): the main bar `mainDepth` deep across `width`, the
        gate and ballistics selections from the gate modes in `params`, the leveler's remembered tab
        clamped to its tabs. */
    void build (const PluginParams& params, int mainDepth, int width);
    /** The limiter tab of the last enabled measurement becomes the remembered one. */
    void selectLimiterTabOfEnabledMeasurement (const PluginParams& params);
    /** Each bar shows its remembered tab (with change message when it differs). */
    void selectRememberedTabs();
    /** The sub-tab bars back to their defaults (limiter 5, gate 1, leveler 0, ballistics 0), selected
        without change messages; the main tab stays. */
    void resetSubTabs();
    /** Empties and deletes the bars (the surface's destructor). */
    void clear();

    juce::TabbedComponent* getTabs (TabBar which) const noexcept
    {
        return tabs[static_cast<size_t> (which)].get();
    }
    int getRememberedTab (TabBar which) const noexcept { return remembered[static_cast<size_t> (which)]; }
    void setRememberedTab (TabBar which, int index) noexcept
    {
        remembered[static_cast<size_t> (which)] = index;
    }

    /** The standalone application's leveler bar leaves out "SIDECHAIN". */
    [[nodiscard]] static juce::StringArray getLevelerTabNames (bool standalone);

private:
    juce::Component& parent;
    std::function<void()> onTabChanged;
    std::array<int, numTabBars> remembered {};
    std::array<std::unique_ptr<SurfaceTabs>, numTabBars> tabs;

    JUCE_DECLARE_NON_COPYABLE (LoudnessSurfaceTabBars)
};

#pragma once

/** The base of every control page: the vocabulary pages are laid out with, and the slot a page plugs
    into.

    A layout pass (the surface's updateLayout) rewinds the flex-box pool, runs the layout of one page
    and lets JUCE place the components. A page builds a column with beginPage (the main tab bar on top,
    optionally the top row of the "Presets", "Channel mode" and "Output type" frames), appends its group
    frames, lays the column out in the surface's bounds, then lays each frame's content out in the
    frame's content rectangle (getGroupContentBounds). Every flex box comes from the pool, so a pass
    creates none.

    Pages are objects of their own (Page) registered by main tab index; the surface chooses one per
    pass. Each page sets pageId as it starts.

    Metrics: controls 22 high, row captions 130 wide, trailing buttons 60 wide after a 5-wide spacer,
    margins of 2. Threads: [message] throughout. */

#include "framework/gui/components/GuiFlexBoxPool.h"
#include "loudness/gui/surface/LoudnessGuiComponentManager.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class LoudnessGuiTab : public LoudnessGuiComponentManager
{
public:
    /** One control page: lays out its frames and rows inside the surface. */
    class Page
    {
    public:
        virtual ~Page() = default;
        /** The id this page writes to pageId. */
        [[nodiscard]] virtual int getPageId() const = 0;
        /** Lays the page out in `bounds` (the surface's local bounds). [message] */
        virtual void layout (LoudnessGuiTab& tab, juce::Rectangle<int> bounds) = 0;
        /** Hides the components the page owns itself (every layout pass starts with it). [message] */
        virtual void hideOwnComponents() {}
        /** A digest of everything the page's layout reads (parameters, states); a pass at the same
            bounds with the same key is skipped. 0: never skipped. [message] */
        [[nodiscard]] virtual std::uint64_t getLayoutKey (LoudnessGuiTab& tab) const
        {
            juce::ignoreUnused (tab);
            return 0;
        }
    };

    /** Page ids of the layout passes. */
    enum PageId
    {
        PAGE_MINI_MODE = 0,
        PAGE_PRODUCT = 9,
        PAGE_LOUDNESS = 10,
        PAGE_LIMITER = 11,
        PAGE_VISUALIZATION = 12,
        PAGE_THEME = 13,
        PAGE_SETTINGS = 14,
        PAGE_UPDATE = 15,
        PAGE_ABOUT = 16
    };

    /** Main tab indices; -1 selects the limiter page. */
    static constexpr int numMainTabs = 7;
    static constexpr int limiterTabIndex = -1;

    static constexpr int rowHeight = 22;
    static constexpr int captionWidth = 130;
    static constexpr int trailingButtonWidth = 60;
    static constexpr int spacerWidth = 5;
    static constexpr int mainTabBarDepth = 27;
    static constexpr int pageGap = 8;
    static constexpr int groupMinHeight = 52;

    explicit LoudnessGuiTab (PluginLookAndFeelManager* manager);
    ~LoudnessGuiTab() override;

    //==============================================================================
    // Layout vocabulary. [message]

    /** The page column: the main tab bar (27 high, no margin), a gap of 8 and, with the top row, the row
        of "Presets" (flex 1.5), "Channel mode" and "Output type" (flex 1 each), at least 52 high with
        pageMargin, and another gap of 8. */
    juce::FlexBox& beginPage (bool withTopRow);
    /** The next pooled row holding the named group frame with flex 1. */
    juce::FlexBox& nextWithGroup (const std::string& name);
    /** Appends the named group frame to `row`: at least 52 high, flex `flex`, no margin. */
    void addGroupToRow (juce::FlexBox& row, const std::string& name, float flex);
    /** The content rectangle of the named frame by its kind's insets (see getContentBoundsOf). */
    [[nodiscard]] juce::Rectangle<float> getGroupContentBounds (const std::string& name, int kind);
    /** The content rectangle of a frame with integer bounds `frame`: 8 in from left and right, the
        kind's top inset from the top and its bottom inset from the bottom (negative: below the frame);
        widths and heights never below 0. Kinds: 1 (16, -16), 2 (20, -12), 3 (16, 0), 4 (16, 8), any other
        (16, -8). [any] */
    [[nodiscard]] static juce::Rectangle<float> getContentBoundsOf (juce::Rectangle<int> frame,
                                                                    int kind) noexcept;
    /** The named frame's bounds moved vertically by `offset` (its height kept unless it is lower than the
        offset). */
    [[nodiscard]] juce::Rectangle<float> getGroupHeaderBounds (const std::string& name, float offset);
    /** Makes `column` an empty column holding `row` (22 high, pageMargin); with layoutNow lays it out in
        the kind-0 content rectangle of the named frame at once. */
    void
    buildGroupContent (juce::FlexBox& column, const std::string& name, juce::FlexItem row, bool layoutNow);
    /** Appends a 5 x 22 and a 60 x 22 spacer, so a row lines up with rows that end in a button. */
    void addResetButtonPlaceholder (juce::FlexBox& row);
    /** A row item of height 22 and pageMargin for `component` with a fixed width (0: flex 1); the
        component is shown. */
    [[nodiscard]] juce::FlexItem rowItem (juce::Component& component, float width) const;
    /** A slider row item: height 22, flex 1, sliderMargin; the slider is shown. */
    [[nodiscard]] juce::FlexItem sliderItem (juce::Component& slider) const;

    //==============================================================================
    // Pages. [message]

    /** Registers the page shown for main tab `mainTabIndex` (-1 to 6), replacing an earlier one. */
    void setPage (int mainTabIndex, std::unique_ptr<Page> page);
    /** The page of a main tab index (null: none). */
    [[nodiscard]] Page* getPage (int mainTabIndex) const noexcept;
    /** Runs the page of `mainTabIndex` in `bounds`: false (and pageId unchanged) when none is
        registered. The pool is rewound first. */
    bool layoutPage (int mainTabIndex, juce::Rectangle<int> bounds);

    /** Hides the components every registered page owns itself. */
    void hidePageOwnedComponents();

    /** Lays the visualisation rectangle of the page being built out in its "Visualization" frame (true:
        with the visualizer header row) and returns the plot's area; installed by the visualisation's
        pages. Null: the page helpers' default (the frame's rectangle and the range strip). */
    std::function<juce::Rectangle<int> (bool withHeader)> vizRectBuilder;

    /** The main tab bar the page column starts with (the surface's); null: none. */
    [[nodiscard]] virtual juce::Component* getMainTabBar() noexcept { return nullptr; }

    //==============================================================================
    // Helpers. [message], the static ones [any]

    /** The glyph text of an icon tag ("<sync>" gives U+E627), any other text unchanged. */
    [[nodiscard]] static juce::String getIconText (const juce::String& text);
    /** A preset's "tags" array as trimmed, non-empty texts joined by ", "; empty otherwise. */
    [[nodiscard]] static juce::String getPresetTagsText (const juce::var& preset);
    /** Options of a popup menu: at `target` with its nearest page ancestor (else its parent, else this
        page) as parent component; without a target at the mouse position, parented to this page. */
    [[nodiscard]] juce::PopupMenu::Options makePopupMenuOptions (juce::Component* target);

    GuiFlexBoxPool flexBoxPool;
    const juce::FlexItem::Margin pageMargin { 2, 2, 2, 2 };
    const juce::FlexItem::Margin sliderMargin { 2, 2, 0, 2 };
    const juce::FlexItem::Margin segmentLeftMargin { 2, 0, 0, 2 };
    const juce::FlexItem::Margin segmentMiddleMargin { 2, 3, 0, 0 };
    const juce::FlexItem::Margin segmentRightMargin { 2, 0, 0, 0 };
    /** The page the last layout pass built (PageId). */
    int pageId = PAGE_MINI_MODE;

    /** Where the last layout pass put the visualisation, in surface coordinates: the plot area and the
        peak meter strip beside it (empty: the page shows no visualisation, or no meter). */
    struct VisualizationPlacement
    {
        juce::Rectangle<float> plot;
        juce::Rectangle<int> meter;
    };
    VisualizationPlacement visualizationPlacement;
    /** Told each time a page places the visualisation (the editor moves its plot and meter). */
    std::function<void (const VisualizationPlacement&)> onVisualizationPlaced;
    /** Stores `placement` as the pass's and tells onVisualizationPlaced. [message] */
    void placeVisualization (const VisualizationPlacement& placement);
    /** The visualisation's axis-label strips: x the width of the vertical one, y the height of the
        horizontal one (0 while hidden). None: no strips. */
    std::function<juce::Point<float>()> getAxisLabelMargins;
    /** The newest loudness of each measurement (LoudnessAlgorithmType order) by signal (MeasurementType
        order), in dB; negative infinity where nothing was measured. */
    using LoudnessStatistics = std::array<std::array<float, 4>, 6>;
    /** Fills the newest loudness values from what the editor's frame reader copied (false: none yet).
        Null: no reader, the statistics show the measurements' names only. [message] */
    std::function<bool (LoudnessStatistics&)> readStatistics;

private:
    /** Pages by main tab index + 1 (slot 0: the limiter page). */
    std::array<std::unique_ptr<Page>, numMainTabs + 1> pages;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessGuiTab)
};

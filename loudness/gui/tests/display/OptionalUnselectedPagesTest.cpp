// The pages no main tab of this product selects (dynamics, visualisation only, statistics, spectrum,
// contour), registered here on a free main tab as a configuration that selects them would: which
// controls each places, hides or enables by the parameters, in the plug-in and in the standalone
// application; the tables behind their columns (timing units, ratio texts, range rows, per-type limiter
// rows); that laying them out writes no parameter; and their gallery pictures, light and dark, at the
// minimum editor size and at 150 %.

#include "PagesTestSupport.h"

#include "framework/core/params/PluginParamIds.h"
#include "loudness/engine/tests/TemporarySettings.h"
#include "loudness/gui/optional/LoudnessUnselectedPages.h"
#include "loudness/gui/surface/LoudnessGuiStandard.h"
#include "loudness/gui/widgets/LoudnessGuiRanges.h"
#include "loudness/processor/LoudnessAudioProcessor.h"
#include "tests/support/GallerySheets.h"
#include "tests/support/ThemedGallery.h"

#include <gtest/gtest.h>

#include <limits>

namespace MARIVANE_UNITY_ID
{
namespace
{
using namespace LoudnessUnselectedPages;

using namespace PagesTestSupport;
using SurfaceFixture = SurfaceFixtureIn<ScopedTemporaryHome>;

/** The main tab the tests plug the page into. */
constexpr int testTab = 6;

/** The shared surface, with an unselected page plugged into the test's main tab. */
struct UnselectedFixture : SurfaceFixture
{
    using SurfaceFixture::SurfaceFixture;
    // Passes a newly made page to the test's main tab, selects that tab and lays the surface out.
    // The tests set the parameters of a case first and call this afterwards, and call it again
    // after a change, because visibility and placement are decided while laying out. One fixture
    // can show several pages in turn, each taking the place of the last in the same tab.
    void show (int pageId)
    {
        synchronise();
        // makePage returns null for ids other than 1, 5, 6, 7 and 8, so a caller has to pass one
        // of those.
        surface->setPage (testTab, makePage (*surface, pageId));
        // The tab is selected before updateLayout, so that the layout pass finds testTab as the
        // current main tab.
        surface->getTabBars().setRememberedTab (LoudnessGuiStandard::TABS_MAIN, testTab);
        surface->updateLayout();
    }
};
} // namespace

// Calls the table functions directly, without a fixture or a surface. A failure here therefore
// lies in a table or a text conversion, and not in the placing of controls.
TEST (OptionalUnselectedPages, ColumnTables)
{
    // Timing columns by unit or gate mode.
    const struct
    {
        bool attack, gate;
        // The value of the unit parameter or, where gate is set, of the gate mode parameter. The
        // same number thus means different things: 2 on the attack side gives sliders 19 and 20 as
        // a unit, but 139 and 141 as a gate mode.
        int unit;
        // combo is an index among the int parameters, time and second among the float ones. -1
        // stands for no slider: release unit 7 keeps its combo box, so the user can still choose
        // another unit, but has no time to set.
        int combo, time, second;
        const char* suffix;
        // False in two gate rows: attack mode 0 and release mode 3. Their slider indices and
        // suffix are the same as in the enabled gate rows, so a mode change there alters the state
        // and not the controls.
        bool enabled;
    } timings[] = {
        { true, false, 0, PARAM_INT_ATTACK_UNITS, 17, 42, " smp", true },
        { true, false, 1, PARAM_INT_ATTACK_UNITS, 18, 43, " ms", true },
        { true, false, 2, PARAM_INT_ATTACK_UNITS, 19, 20, "", true },
        { true, false, 3, PARAM_INT_ATTACK_UNITS, 22, 45, "%", true },
        { false, false, 1, PARAM_INT_RELEASE_UNITS, 24, 47, " ms", true },
        { false, false, 3, PARAM_INT_RELEASE_UNITS, 28, 49, "%", true },
        { false, false, 7, PARAM_INT_RELEASE_UNITS, -1, -1, "", true },
        { true, true, 0, PARAM_INT_GATE_ATTACK_MODE, 139, 141, " ms", false },
        { true, true, 2, PARAM_INT_GATE_ATTACK_MODE, 139, 141, " ms", true },
        { false, true, 1, PARAM_INT_GATE_RELEASE_MODE, 140, 142, " ms", true },
        { false, true, 3, PARAM_INT_GATE_RELEASE_MODE, 140, 142, " ms", false },
    };
    for (const auto& c : timings)
    {
        // Names the failing row in the test output, for instance "attack gate 2".
        SCOPED_TRACE (juce::String (c.attack ? "attack " : "release ") + (c.gate ? "gate " : "") +
                      juce::String (c.unit));
        const auto t = getTimingColumn (c.attack, c.gate, c.unit);
        EXPECT_EQ (t.comboBox, c.combo);
        EXPECT_EQ (t.timeSlider, c.time);
        EXPECT_EQ (t.secondSlider, c.second);
        // Compares the characters. EXPECT_EQ on two const char* would compare the pointers.
        EXPECT_STREQ (t.suffix, c.suffix);
        EXPECT_EQ (t.enabled, c.enabled);
    }

    // Ratio column and texts.
    const struct
    {
        // The type is the dynamics type, the other two are float parameter indices. Types 1 and 2
        // share ratio 87, types 3 and 4 share 88, while the maximum range alternates between 103
        // and 102. Types 0, 5 and 6 have neither, marked by -1.
        int type, ratio, maxRange;
    } ratios[] = { { 0, -1, -1 },  { 1, 87, 103 }, { 2, 87, 102 }, { 3, 88, 103 },
                   { 4, 88, 102 }, { 5, -1, -1 },  { 6, -1, -1 } };
    for (const auto& c : ratios)
    {
        EXPECT_EQ (getRatioColumn (c.type).ratioFloat, c.ratio) << c.type;
        EXPECT_EQ (getRatioColumn (c.type).maxRangeFloat, c.maxRange) << c.type;
    }
    EXPECT_EQ (formatRatio (2.5, false), "2.50:1");
    // The flag turns the text round: true puts the 1 first, as for expansion, and both forms carry
    // two decimals.
    EXPECT_EQ (formatRatio (4.0, true), "1:4.00");
    const struct
    {
        const char* text;
        bool expansion;
        // The number on the side that the expansion flag points to: "1:2.25" with true gives 2.25
        // and not 1. A bare "6" is accepted as typed, spaces around the text do no harm, and text
        // without a number gives 0.0, which the caller can tell from a real ratio.
        double value;
    } parses[] = { { "3.5:1", false, 3.5 }, { "1:2.25", true, 2.25 }, { "6", false, 6.0 },
                   { " 1:8 ", true, 8.0 },  { "ratio", false, 0.0 },  { "", true, 0.0 } };
    for (const auto& c : parses)
        EXPECT_DOUBLE_EQ (parseRatio (c.text, c.expansion), c.value) << c.text;

    // Range rows: LUFS pairs with presets, dBFS pairs without; no source row unless dynamicsType is 0.
    const struct
    {
        // True asks for the source row, false for the target row.
        bool source;
        int type, dynamics;
        // Float parameter indices and the slot of the pair. In these rows the slot is 0 for source
        // and 1 for target in LUFS, 2 and 3 for the same in dBFS. All three are -1 when there is
        // no row, as for the source with dynamics type 1.
        int min, max, slot;
        bool presets;
    } ranges[] = {
        { true, 0, 0, 29, 30, 0, true },   { true, 4, 0, 33, 34, 2, false },
        { true, 0, 1, -1, -1, -1, false }, { false, 0, 1, 31, 32, 1, true },
        { false, 3, 0, 35, 36, 3, false },
    };
    for (const auto& c : ranges)
    {
        const auto r = getRangeRow (c.source, c.type, c.dynamics);
        EXPECT_EQ (r.minFloat, c.min) << c.source << c.type << c.dynamics;
        EXPECT_EQ (r.maxFloat, c.max);
        EXPECT_EQ (r.rangeSlot, c.slot);
        EXPECT_EQ (r.withPresets, c.presets);
    }

    // Per-type limiter rows.
    const auto rows = getLimiterRows (5, false, true, 0);
    // This call has the type switched off and linked, the calls below have it on and unlinked. Off
    // gives the alpha of 0.25 against 1.0, and linked is what locks the ceiling. The parameter
    // indices are returned even for a type that is off, since its rows are dimmed and not removed.
    EXPECT_EQ (rows.threshold, 128);
    EXPECT_EQ (rows.ceiling, 134);
    EXPECT_EQ (rows.attack, 122);
    EXPECT_FLOAT_EQ (rows.alpha, 0.25f);
    EXPECT_FALSE (rows.ceilingEnabled);
    EXPECT_FALSE (rows.attackEnabled);
    EXPECT_FLOAT_EQ (getLimiterRows (0, true, false, 64).alpha, 1.0f);
    EXPECT_TRUE (getLimiterRows (0, true, false, 64).attackEnabled);
}

// Runs four parameter sets through one fixture per host kind. Because the surface is reused, a
// case also proves that controls of the case before it are hidden again: the first places sliders
// 18 and 43 for attack unit 1, the second switches to unit 0 and expects 17 and 42 with 18 gone.
TEST (OptionalUnselectedPages, DynamicsPageFollowsItsParametersInPluginAndStandalone)
{
    for (const bool standalone : { false, true })
    {
        SCOPED_TRACE (standalone ? "standalone" : "plug-in");
        UnselectedFixture f (standalone);
        // Type 0 selects the LUFS range pairs, so the rows below look for sliders 29 to 32 and not
        // for the dBFS pairs 33 to 36.
        f.params().setInt (PARAM_INT_LOUDNESS_TYPE_V2, 0, false, nullptr);

        const struct
        {
            // A lowLevel of 3 puts the gate timing where the attack and release timing would be.
            // In the third case attack unit 3 would give sliders 22 and 45, yet these must be
            // hidden and 139 to 142 shown instead.
            int dynamicsType, attackUnits, lowLevel;
            bool dynamicsGroup, sourceRow;
            // Float parameter indices. The lists name the sliders that tell the cases apart and
            // need not be complete; the empty list for type 6 leaves just the hidden ones to
            // check.
            std::vector<int> shownSliders, hiddenSliders;
        } cases[] = {
            { 0, 1, 0, true, true, { 18, 43, 24, 29, 30, 31, 32, 37, 84, 75, 40, 41 }, { 17, 42, 139 } },
            { 1, 0, 0, true, false, { 17, 42, 31, 32 }, { 18, 29, 30 } },
            { 2, 3, 3, true, false, { 139, 141, 140, 142 }, { 22, 45 } },
            { 6, 1, 0, false, false, {}, { 18, 43, 29, 31, 37, 75 } },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.dynamicsType);
            f.params().setInt (PARAM_INT_DYNAMICS_TYPE, c.dynamicsType, false, nullptr);
            f.params().setInt (PARAM_INT_ATTACK_UNITS, c.attackUnits, false, nullptr);
            f.params().setInt (PARAM_INT_LOW_LEVEL_TYPE_V3, c.lowLevel, false, nullptr);
            // The gate timing shows while the gate/comp bar has "gate" selected.
            f.surface->getTabBars().setRememberedTab (LoudnessGuiStandard::TABS_GATE, 0);
            StoreWrites writes;
            // Attached after the parameters of the case are set and detached right after show, so
            // the recorder sees the writes made while laying out and not the test's own.
            f.params().addListener (&writes);
            f.show (PAGE_DYNAMICS);
            f.params().removeListener (&writes);
            EXPECT_TRUE (writes.floats.empty() && writes.ints.empty() && writes.bools.empty())
                << "laying out writes no parameter";
            EXPECT_EQ (f.surface->pageId, PAGE_DYNAMICS);
            EXPECT_TRUE (f.groupShown ("Visualization"));
            EXPECT_TRUE (f.groupShown ("Presets"));
            EXPECT_EQ (f.groupShown ("Dynamics"), c.dynamicsGroup);
            for (const int index : c.shownSliders)
                EXPECT_TRUE (f.placed (f.slider (index))) << "float " << index;
            for (const int index : c.hiddenSliders)
                EXPECT_FALSE (f.slider (index).isVisible()) << "float " << index;
            if (c.dynamicsGroup)
            {
                // With a lowLevel of 3 the gate timing replaces the unit box, so its placement is
                // not demanded there.
                EXPECT_TRUE (f.placed (f.combo (PARAM_INT_ATTACK_UNITS)) || c.lowLevel == 3);
                // The sidechain toggle sits on the title row in the plug-in only.
                EXPECT_EQ (f.placed (f.toggle (PARAM_BOOL_SIDECHAIN)), ! standalone);
            }
            if (c.lowLevel == 3)
            {
                EXPECT_TRUE (f.placed (*f.surface->getTabBars().getTabs (LoudnessGuiStandard::TABS_GATE)));
                EXPECT_FALSE (f.slider (139).isEnabled()) << "gate mode 0 leaves the gate sliders disabled";
            }
        }
    }
}

// Takes one fixture through the statistics, visualisation-only, spectrum and contour pages in
// turn, so a page also has to hide what the page before it placed.
TEST (OptionalUnselectedPages, OtherPagesPlaceTheirGroupsAndOverlay)
{
    UnselectedFixture f;
    for (const int id : { 0, 2, 9, 16 })
        EXPECT_EQ (makePage (*f.surface, id), nullptr) << "only ids 1, 5, 6, 7 and 8: " << id;
    f.params().setBool (PARAM_BOOL_SHOW_STATS, true, false, nullptr);
    f.params().setInt (PARAM_INT_LOUDNESS_TYPE_V2, 0, false, nullptr);
    // With the thresholds shown "Dynamics" is 50 high and holds the target range row.
    f.params().setBool (PARAM_BOOL_SHOW_THRESHOLDS, true, false, nullptr);
    f.show (PAGE_STATISTICS);
    // The frame is 22 high without the thresholds; the further 28 make room for the range row.
    EXPECT_EQ (f.surface->getGroup ("Dynamics", "")->getHeight(), 50);
    EXPECT_EQ (f.surface->pageId, PAGE_STATISTICS);
    auto* overlay = f.surface->getLabel ("", "StatisticsOverlay");
    EXPECT_TRUE (f.placed (*overlay));
    // The first line is a name, which is there whether or not any values follow. No reader is set
    // in this test, so the later lines are not compared.
    EXPECT_EQ (overlay->getText().upToFirstOccurrenceOf ("\n", false, false), "LUFS Momentary");
    EXPECT_FALSE (f.surface->getGroup ("Statistics", "")->isVisible()) << "the frame itself stays hidden";
    EXPECT_TRUE (f.placed (f.slider (PARAM_FLOAT_TARGET_MIN_LUFS)));
    EXPECT_FALSE (f.slider (PARAM_FLOAT_SOURCE_MIN_LUFS).isVisible());
    f.params().setBool (PARAM_BOOL_SHOW_STATS, false, false, nullptr);
    f.show (PAGE_STATISTICS);
    // The pointer from the first lookup is still good here: the surface keeps the label and hides
    // it, it does not delete it.
    EXPECT_FALSE (overlay->isVisible());

    f.show (PAGE_VISUALIZATION_ONLY);
    EXPECT_TRUE (f.groupShown ("Visualization"));
    EXPECT_FALSE (f.surface->getTabBars().getTabs (LoudnessGuiStandard::TABS_GATE)->isVisible())
        << "sub-tab bars stay hidden";
    EXPECT_FALSE (f.groupShown ("Presets")) << "no top row";

    f.show (PAGE_SPECTRUM);
    EXPECT_TRUE (f.groupShown ("Spectrum"));
    EXPECT_TRUE (f.groupShown ("Channel mode"));

    f.show (PAGE_CONTOUR);
    EXPECT_TRUE (f.groupShown ("Contour"));
    EXPECT_TRUE (f.placed (f.slider (PARAM_FLOAT_OUTPUT_GAIN_V2)));
    EXPECT_TRUE (f.placed (f.slider (PARAM_FLOAT_ATTACK_MS)));
    EXPECT_FALSE (f.slider (PARAM_FLOAT_CONTOUR_WEIGHT).isVisible()) << "no weight row on the contour page";
}

// Follows the values from the reader to the label. The surface's readStatistics fills an array
// indexed by algorithm and measurement and returns whether anything was collected;
// refreshStatisticsOverlay turns that into text, and its own result tells whether the overlay is
// showing.
TEST (OptionalUnselectedPages, StatisticsOverlayShowsTheReadersLiveValues)
{
    UnselectedFixture f;
    f.params().setBool (PARAM_BOOL_SHOW_STATS, true, false, nullptr);
    // A reader standing in for the editor's frame copies: nothing collected until `ready`.
    LoudnessGuiTab::LoudnessStatistics values {};
    // Minus infinity marks a level not yet measured and is printed as "-inf". The zeros left by
    // the initialiser would read as real levels of 0.00.
    for (auto& measurement : values)
        measurement.fill (-std::numeric_limits<float>::infinity());
    bool ready = false;
    int reads = 0;
    // Captures by reference, so that later changes to values and ready reach the next refresh
    // without installing the reader again. It is set before show because laying the page out
    // already fills the label.
    f.surface->readStatistics = [&] (LoudnessGuiTab::LoudnessStatistics& out) {
        ++reads;
        out = values;
        return ready;
    };
    f.show (PAGE_STATISTICS);
    auto* overlay = f.surface->getLabel ("", "StatisticsOverlay");
    ASSERT_TRUE (f.placed (*overlay));
    EXPECT_EQ (overlay->getText(), "LUFS Momentary\nLUFS Short-Term\nRMS\nTrue Peak\nPeak\nLUFS Integrated")
        << "nothing collected yet: the names alone";

    // Has three decimals to check the rounding: the overlay must print -23.46.
    values[LOUDNESS_ALGORITHM_MOMENTARY][MEASUREMENT_TYPE_SOURCE] = -23.456f;
    values[LOUDNESS_ALGORITHM_MOMENTARY][MEASUREMENT_TYPE_OUTPUT] = -20.0f;
    values[LOUDNESS_ALGORITHM_MOMENTARY][MEASUREMENT_TYPE_TARGET] = -10.0f; // the target does not show
    values[LOUDNESS_ALGORITHM_PEAK][MEASUREMENT_TYPE_SOURCE] = -6.02f;
    values[LOUDNESS_ALGORITHM_PEAK][MEASUREMENT_TYPE_OUTPUT] = -12.5f;
    values[LOUDNESS_ALGORITHM_TRUE_PEAK][MEASUREMENT_TYPE_SOURCE] = 0.5f;
    values[LOUDNESS_ALGORITHM_INTEGRATED][MEASUREMENT_TYPE_SOURCE] = -14.0f;
    ready = true;
    EXPECT_TRUE (refreshStatisticsOverlay (*f.surface));
    const auto lines = juce::StringArray::fromLines (overlay->getText());
    ASSERT_EQ (lines.size(), 12) << overlay->getText();
    const struct
    {
        int line;
        const char* text;
    } expected[] = {
        { 0, "LUFS Momentary" },
        { 1, "  in -23.46  out -20.00 LUFS" },
        { 3, "  in -inf  out -inf LUFS" },
        { 5, "  in -inf  out -inf dBFS" },
        { 7, "  in 0.50  out -inf dBTP" },
        { 8, "Peak" },
        { 9, "  in -6.02  out -12.50 dBFS" },
        { 11, "  in -14.00  out -inf LUFS" },
    };
    for (const auto& e : expected)
        EXPECT_EQ (lines[e.line], juce::String::fromUTF8 (e.text)) << "line " << e.line;
    // Every line, at its longest (two negative levels of two digits), fits the label's width.
    {
        const auto font = overlay->getFont();
        // The label's borders are taken off first, since text can use just the width between them.
        const auto room =
            (float) overlay->getBorderSize().subtractedFrom (overlay->getLocalBounds()).getWidth();
        const auto longest = juce::String::fromUTF8 ("  in -88.88  out -88.88 LUFS");
        EXPECT_LE (font.getStringWidthFloat (longest), room) << room;
    }

    // A refresh with unchanged values leaves the text alone; new values replace it.
    const auto shown = overlay->getText();
    // The result is true although the text stays the same: it reports that the overlay is there,
    // not that it changed.
    EXPECT_TRUE (refreshStatisticsOverlay (*f.surface));
    EXPECT_EQ (overlay->getText(), shown);
    values[LOUDNESS_ALGORITHM_PEAK][MEASUREMENT_TYPE_SOURCE] = -3.0f;
    EXPECT_TRUE (refreshStatisticsOverlay (*f.surface));
    EXPECT_EQ (juce::StringArray::fromLines (overlay->getText())[9],
               juce::String::fromUTF8 ("  in -3.00  out -12.50 dBFS"));

    // Without the overlay (stats off, or another page) a refresh reads nothing and reports so.
    f.params().setBool (PARAM_BOOL_SHOW_STATS, false, false, nullptr);
    f.show (PAGE_STATISTICS);
    // Taken after show, as laying out may call the reader itself. The count is compared once at
    // the end, so it covers both refreshes and the layout of the dynamics page between them.
    const int readsBefore = reads;
    EXPECT_FALSE (refreshStatisticsOverlay (*f.surface));
    f.params().setBool (PARAM_BOOL_SHOW_STATS, true, false, nullptr);
    f.show (PAGE_DYNAMICS);
    EXPECT_FALSE (refreshStatisticsOverlay (*f.surface));
    EXPECT_EQ (reads, readsBefore);
}

TEST (OptionalUnselectedPages, SpectrumAndContourFramesCarryTheContourButtons)
{
    UnselectedFixture f;
    const struct
    {
        int pageId;
        const char* group;
    } pages[] = { { PAGE_SPECTRUM, "Spectrum" }, { PAGE_CONTOUR, "Contour" } };
    for (const auto& p : pages)
    {
        SCOPED_TRACE (p.group);
        f.show (p.pageId);
        const auto header = f.surface->getGroupHeaderBounds (p.group, -6.0f);
        // Left to right on the frame's title line: the adaptive SPL toggle, the mode, phase and contour
        // boxes, then the contour menu's button 8 in from the frame's right edge.
        juce::Component* row[] = { &f.toggle (PARAM_BOOL_ADAPTIVE_SPL),
                                   &f.combo (PARAM_INT_MARIVANE_MODE_V2),
                                   &f.combo (PARAM_INT_PHASE_MODE),
                                   &f.combo (PARAM_INT_SPL_CONTOUR_TYPE),
                                   f.surface->getButton ("<settings>", "dyn") };
        // Starts at the header's left edge, then moves to the right edge of the control just
        // checked. The comparison below is strict, so there must be at least one pixel between
        // neighbours and before the first control.
        int left = juce::roundToInt (header.getX());
        for (auto* c : row)
        {
            SCOPED_TRACE (c->getName());
            EXPECT_TRUE (f.placed (*c));
            EXPECT_EQ (c->getY(), juce::roundToInt (header.getY()));
            EXPECT_EQ (c->getHeight(), 22);
            EXPECT_GT (c->getX(), left) << "in order, none overlapping the one before";
            left = c->getRight();
        }
        EXPECT_EQ (row[4]->getRight(), juce::roundToInt (header.getRight()) - 8);
        EXPECT_EQ (row[4]->getWidth(), 60);
    }
    // The dynamics page has no contour frame: the buttons stay hidden there.
    f.show (PAGE_DYNAMICS);
    // The contour page has just placed this button, so the check proves that changing pages hides
    // it again.
    EXPECT_FALSE (f.surface->getButton ("<settings>", "dyn")->isVisible());
}

// Calls the column functions directly with rectangles chosen by the test, after show has given a
// laid-out surface. The flex box pool is rewound before each of these calls.
TEST (OptionalUnselectedPages, SideColumnsAndPerTypeLimiterRows)
{
    UnselectedFixture f;
    f.show (PAGE_VISUALIZATION_ONLY);
    auto& s = *f.surface;

    // Ratio column: compression shows "x:1" and the negative max range; other types leave it empty.
    f.params().setInt (PARAM_INT_DYNAMICS_TYPE, 1, false, nullptr);
    // setFloat takes the value last, whereas setInt and setBool take it second.
    f.params().setFloat (PARAM_FLOAT_RATIO_COMPRESS, false, nullptr, 2.0f);
    f.slider (PARAM_FLOAT_RATIO_COMPRESS).setValue (2.0, juce::dontSendNotification);
    s.flexBoxPool.rewind();
    juce::Rectangle<int> r { 100, 50, 600, 300 };
    layoutRatioColumn (s, r);
    // The strip is 108 wide: 600 - 108 leaves 492, and the strip itself starts at 100 + 492 = 592.
    EXPECT_EQ (r, juce::Rectangle<int> (100, 50, 492, 300)) << "the strip is taken from the right";
    EXPECT_TRUE (f.placed (f.slider (PARAM_FLOAT_RATIO_COMPRESS)));
    EXPECT_EQ (f.slider (PARAM_FLOAT_RATIO_COMPRESS).getTextFromValue (2.0), "2.00:1");
    EXPECT_TRUE (f.placed (f.slider (PARAM_FLOAT_MAX_RANGE_NEGATIVE)));
    // The slider is 90 wide and centred in the strip of 108, which leaves 9 on either side and
    // puts it at x = 601.
    EXPECT_EQ (f.slider (PARAM_FLOAT_RATIO_COMPRESS).getBounds().getX(), 592 + (108 - 90) / 2);

    // Distribution column: nothing for a range type other than 0 and 1.
    f.params().setInt (PARAM_INT_DISTRIBUTION_RANGE_TYPE, 2, false, nullptr);
    // Lays the page out anew, so that the sliders checked below start from the page's own state
    // and not from the ratio column's.
    f.show (PAGE_VISUALIZATION_ONLY);
    s.flexBoxPool.rewind();
    juce::Rectangle<int> d { 0, 0, 60, 300 };
    layoutDistributionColumn (s, d);
    // Taking 108 from a rectangle 60 wide is limited to the 60 there are, so the width ends at 0
    // and not at -48.
    EXPECT_EQ (d.getWidth(), 0) << "a strip narrower than 108 takes all";
    EXPECT_FALSE (f.slider (PARAM_FLOAT_DISTRIBUTION_MIN).isVisible());
    EXPECT_FALSE (f.slider (PARAM_FLOAT_DISTRIBUTION_LOUDNESS).isVisible());

    // Per-type limiter rows: only the selected tab's type, dimmed while the type is off, the ceiling
    // locked while linked.
    auto* tabs = s.getTabBars().getTabs (LoudnessGuiStandard::TABS_LIMITER);
    ASSERT_NE (tabs, nullptr);
    // The second argument keeps the tab bar from sending a change message, so nothing is laid out
    // before the parameters below are set.
    tabs->setCurrentTabIndex (2, false); // momentary
    f.params().setBool (PARAM_BOOL_ENABLE_MOMENTARY, false, false, nullptr);
    f.params().setBool (PARAM_BOOL_THRESHOLD_LINK_MOMENTARY, true, false, nullptr);
    s.flexBoxPool.rewind();
    auto& column = getRowsLimiterPerType (s);
    EXPECT_EQ (column.items.size(), 6) << "three rows with their gaps";
    // JUCE stores a component's alpha in 8 bits: 0.25 becomes 64 / 255, about 0.251, which an
    // exact float comparison would reject. The 1.0 further down survives the storage exactly, so
    // it can be compared directly.
    EXPECT_NEAR (f.slider (PARAM_FLOAT_LIMITER_THRESHOLD_MOMENTARY).getAlpha(), 0.25f, 0.005f);
    EXPECT_FALSE (f.slider (PARAM_FLOAT_LIMITER_CEILING_MOMENTARY).isEnabled());
    EXPECT_FALSE (f.slider (PARAM_FLOAT_LIMITER_THRESHOLD_MOMENTARY + 1).isVisible())
        << "other types build no rows";
    f.params().setBool (PARAM_BOOL_ENABLE_MOMENTARY, true, false, nullptr);
    f.params().setBool (PARAM_BOOL_THRESHOLD_LINK_MOMENTARY, false, false, nullptr);
    s.flexBoxPool.rewind();
    // Called again because alpha and the enabled state are set while the rows are built; changing
    // the parameters alone would leave the sliders as they were.
    getRowsLimiterPerType (s);
    EXPECT_FLOAT_EQ (f.slider (PARAM_FLOAT_LIMITER_THRESHOLD_MOMENTARY).getAlpha(), 1.0f);
    EXPECT_TRUE (f.slider (PARAM_FLOAT_LIMITER_CEILING_MOMENTARY).isEnabled());
}

// Writes one picture sheet per colour scheme, with ten cells each: five pages at two scales. No
// pixels are compared; the test fails on the pictures just when a sheet can't be written.
TEST (Gallery, OptionalUnselectedPagesSheetsLightAndDark)
{
    const auto folder = GallerySheets::folder (MARIVANE_BINARY_DIR);
    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        UnselectedFixture f (false, dark);
        f.params().setBool (PARAM_BOOL_SHOW_STATS, true, false, nullptr);
        // Type 0 is the one with a source range row beside the target row, so the pictures show
        // both.
        f.params().setInt (PARAM_INT_DYNAMICS_TYPE, 0, false, nullptr);
        // The statistics page's "Dynamics" frame is 22 high without the thresholds, too low for its
        // target range row.
        f.params().setBool (PARAM_BOOL_SHOW_THRESHOLDS, true, false, nullptr);
        // The statistics overlay shows what a reader gives it: a programme around -23 LUFS, output
        // 3.5 dB quieter (the longest lines the overlay holds: two negative levels of two digits).
        f.surface->readStatistics = [] (LoudnessGuiTab::LoudnessStatistics& values) {
            // One level per algorithm. The loop runs over values.size(), so this list must have at
            // least that many entries.
            const float levels[] = { -22.84f, -23.10f, -19.47f, -1.02f, -1.35f, -23.02f };
            for (std::size_t i = 0; i < values.size(); ++i)
            {
                values[i].fill (levels[i]);
                // Must follow the fill, which sets every measurement to the same level. The first
                // algorithm, for example, then has -22.84 at the source and -26.34 at the output.
                values[i][MEASUREMENT_TYPE_OUTPUT] = levels[i] - 3.5f;
            }
            return true;
        };
        const auto background = f.manager.getBackgroundColour();
        std::vector<GallerySheets::Cell> cells;
        const struct
        {
            int id;
            const char* name;
        } pages[] = { { PAGE_DYNAMICS, "Dynamics page (1)" },
                      { PAGE_VISUALIZATION_ONLY, "Visualisation-only page (5)" },
                      { PAGE_STATISTICS, "Statistics page (6)" },
                      { PAGE_SPECTRUM, "Spectrum page (7)" },
                      { PAGE_CONTOUR, "Contour page (8)" } };
        for (const float scale : { 1.0f, 1.5f })
            for (const auto& page : pages)
            {
                f.show (page.id);
                juce::Image image (
                    juce::Image::RGB, juce::roundToInt (1024 * scale), juce::roundToInt (576 * scale), true);
                juce::Graphics g (image);
                // Set before anything is drawn, so that all later calls use the unscaled
                // coordinates of the 1024 by 576 layout. At 1.5 the image is 1536 by 864, and text
                // is drawn sharp at that size instead of being enlarged from a smaller picture.
                g.addTransform (juce::AffineTransform::scale (scale));
                g.fillAll (background);
                // The false keeps the component's own alpha in effect.
                f.surface->paintEntireComponent (g, false);
                // In the editor the plot and the meter go where the page placed them; the sheet marks them.
                const auto plot = f.surface->visualizationPlacement.plot;
                // Drawn after the surface and mostly transparent, so the marks tint the two areas
                // without covering what the page painted there.
                g.setColour (f.manager.getColour (3).withAlpha (0.18f));
                g.fillRect (plot);
                g.fillRect (f.surface->visualizationPlacement.meter);
                g.setColour (f.manager.getColour (3).contrasting (0.6f));
                g.drawText ("visualisation", plot, juce::Justification::centred, false);
                // juce::Image shares its pixels by reference count, so the cell keeps the picture
                // alive after this pass without copying it. The next pass makes an image of its
                // own.
                cells.push_back (
                    { juce::String (page.name) + ", " + juce::String (juce::roundToInt (scale * 100)) + " %",
                      image });
            }
        // The scheme is part of the name, so the dark sheet does not overwrite the light one.
        const auto file = folder.getChildFile (juce::String ("pages-optional-unselected-") +
                                               (dark ? "dark" : "light") + ".png");
        const auto written = ThemedGallery::writeSheet (cells, f.manager, background, file);
        EXPECT_TRUE (written.wasOk()) << written.getErrorMessage();
    }
}
} // namespace MARIVANE_UNITY_ID

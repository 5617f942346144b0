// The section wrappers the pages build their top rows from: each puts its row into its frame's column
// (the control 22 high, 2 in from the frame's content rectangle), the channel box joins the channel
// mode only in mode 1, the top row shares its width 1.5 : 1 : 1, and the "Adaptive SPL" frame is three
// rows high with a look-ahead budget and two without.

#include "PagesTestSupport.h"

#include "loudness/engine/tests/TemporarySettings.h"

#include "loudness/gui/pages/LoudnessPageRows.h"

#include <gtest/gtest.h>

#include <functional>

namespace MARIVANE_UNITY_ID
{
namespace
{
using namespace PagesTestSupport;
using SurfaceFixture = SurfaceFixtureIn<ScopedTemporaryHome>;
} // namespace

// Building and laying out are separate steps, and the test checks them apart. A wrapper returns a
// column holding one row and moves nothing; the control gets its bounds only when performLayout()
// runs over the frame's content rectangle. The same checks run for five sections through a table
// of callbacks.
TEST (PagesSections, EachSectionPutsItsRowIntoItsFrame)
{
    SurfaceFixture f;
    auto& s = *f.surface;
    const struct
    {
        const char* group;
        // Called inside the loop, after the pool is rewound. The lambdas spell out their reference
        // return type, because a plain lambda would return a copy of the box.
        std::function<juce::FlexBox&()> build;
        // The control expected at the left end of the section's row.
        std::function<juce::Component*()> first;
    } sections[] = {
        { "Presets",
          [&]() -> juce::FlexBox& { return LoudnessPageRows::getSectionPresets (s); },
          [&] { return (juce::Component*) s.getPresets().getPresetBrowserButton(); } },
        { "Channel mode",
          [&]() -> juce::FlexBox& { return LoudnessPageRows::getSectionChannelMode (s); },
          [&] { return (juce::Component*) &f.combo (PARAM_INT_CHANNEL_MODE); } },
        { "Output type",
          [&]() -> juce::FlexBox& { return LoudnessPageRows::getSectionOutputType (s); },
          [&] { return (juce::Component*) s.getSharedControls().getOutputTypeButton (0); } },
        { "Loudness type",
          [&]() -> juce::FlexBox& { return LoudnessPageRows::getSectionLoudnessType (s); },
          [&] { return (juce::Component*) &f.combo (PARAM_INT_LOUDNESS_TYPE_V2); } },
        { "Targets",
          [&]() -> juce::FlexBox& { return LoudnessPageRows::getSectionTargets (s); },
          [&] {
              return (juce::Component*) s.getPresets().getRangeComboBox (LoudnessGuiStandard::RANGE_TARGET);
          } },
    };
    // An origin away from (0, 0) shows that the row follows its frame; 52 is two rows of 26, each
    // a 22 high control with 2 above and below.
    const juce::Rectangle<int> frame (40, 120, 300, 52);
    for (const auto& c : sections)
    {
        SCOPED_TRACE (c.group);
        // Each round builds from a rewound pool, so the column is used only within its own round.
        s.flexBoxPool.rewind();
        // Must precede getGroupContentBounds(), which works from the frame's current bounds.
        s.getGroup (c.group, "")->setBounds (frame);
        auto* first = c.first();
        ASSERT_NE (first, nullptr);
        // The fixture has already laid the surface out; clearing the bounds keeps an old position
        // from passing the checks.
        first->setBounds ({});
        auto& column = c.build();
        ASSERT_EQ (column.items.size(), 1) << "one row, not yet laid out";
        EXPECT_TRUE (first->getBounds().isEmpty());
        const auto content = s.getGroupContentBounds (c.group, 0);
        column.performLayout (content);
        EXPECT_TRUE (first->isVisible());
        // The content rectangle is in floats while component bounds are whole pixels, hence the
        // rounding before the 2 pixel inset is added.
        EXPECT_EQ (first->getX(), juce::roundToInt (content.getX()) + 2);
        EXPECT_EQ (first->getY(), juce::roundToInt (content.getY()) + 2);
        EXPECT_EQ (first->getHeight(), 22);
        EXPECT_LE (first->getRight(), juce::roundToInt (content.getRight()));
    }

    // The channel box joins the channel mode in mode 1 only (the fixture's layout placed it before).
    for (const int mode : { 0, 1 })
    {
        SCOPED_TRACE (mode);
        f.params().setInt (PARAM_INT_CHANNEL_MODE, mode, false, nullptr);
        // The row is built from the mode the surface has taken over, so the change is delivered
        // first.
        f.synchronise();
        s.flexBoxPool.rewind();
        auto* channel = s.getSharedControls().getChannelIndexComboBox();
        ASSERT_NE (channel, nullptr);
        // Hidden after synchronise(), which may show it, so that only building the row can make it
        // visible again. No layout is needed for that: getRowChannelMode() itself shows the box.
        channel->setVisible (false);
        auto& row = LoudnessPageRows::getRowChannelMode (s);
        EXPECT_EQ (row.items.size(), mode == 1 ? 3 : 1);
        EXPECT_EQ (channel->isVisible(), mode == 1);
    }
}

// Checks the width shares of the three top frames, then the height that the look-ahead budget
// gives the "Adaptive SPL" item.
TEST (PagesSections, TopGroupsShareTheRowAndAdaptiveSplFollowsTheBudget)
{
    SurfaceFixture f;
    auto& s = *f.surface;
    s.flexBoxPool.rewind();
    auto& row = LoudnessPageRows::getRowTopGroups (s);
    // The shares add up to 3.5, so a width of 700 gives 200 for each whole share: 1.5 x 200 = 300,
    // then 200 and 200, with no gaps between the frames.
    row.performLayout (juce::Rectangle<float> (0.0f, 0.0f, 700.0f, 52.0f));
    const auto* presets = s.getGroup ("Presets", "");
    const auto* channel = s.getGroup ("Channel mode", "");
    const auto* output = s.getGroup ("Output type", "");
    EXPECT_EQ (presets->getBounds(), juce::Rectangle<int> (0, 0, 300, 52));
    EXPECT_EQ (channel->getBounds(), juce::Rectangle<int> (300, 0, 200, 52));
    EXPECT_EQ (output->getBounds(), juce::Rectangle<int> (500, 0, 200, 52));

    const struct
    {
        int budget;
        // Rows count 26 each: 256 gives three rows, 3 x 26 = 78, and 0 gives two, 2 x 26 = 52. A
        // budget of -1 is treated like 0.
        float minHeight;
    } cases[] = { { 0, 52.0f }, { 256, 78.0f }, { -1, 52.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.budget);
        const auto item = LoudnessPageRows::getItemAdaptiveSPL (s, c.budget);
        EXPECT_EQ (item.minHeight, c.minHeight);
        EXPECT_EQ (item.margin.left, 2.0f);
        // The item wraps a box instead of the frame itself; both asserts guard the access to its
        // single entry below.
        ASSERT_NE (item.associatedFlexBox, nullptr);
        ASSERT_EQ (item.associatedFlexBox->items.size(), 1);
        EXPECT_EQ (item.associatedFlexBox->items[0].associatedComponent, s.getGroup ("Adaptive SPL", ""));
    }
}
} // namespace MARIVANE_UNITY_ID

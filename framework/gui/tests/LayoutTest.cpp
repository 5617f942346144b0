// Layout utilities: the flex-box pool, the right-aligned button row, and the text widths.

#include "framework/gui/components/GuiComponentManager.h"
#include "framework/gui/components/GuiFlexBoxPool.h"
#include "framework/gui/components/PluginButtonRow.h"
#include "framework/gui/components/PluginTextWidths.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"

#include <gtest/gtest.h>

namespace MARIVANE_UNITY_ID
{

TEST (FlexBoxPool, BoxesAreResetOnReuseAndTheLastIsKeptWhenExhausted)
{
    GuiFlexBoxPool pool;
    // The exhaustion checks below count on exactly this capacity.
    ASSERT_EQ (pool.boxes.size(), 1024u);
    juce::Component a, b, c;

    // A pass fills the first box with three items, as a wrapping row.
    auto& first = pool.next (0);
    first.flexWrap = juce::FlexBox::Wrap::wrap;
    first.items.add (juce::FlexItem (a), juce::FlexItem (b), juce::FlexItem (c));

    // The next pass hands the same box out again, empty, as a column, not wrapping.
    pool.rewind();
    auto& reused = pool.next (2);
    // Comparing addresses proves that the box was reused; the checks after it prove that nothing
    // of the previous pass survived, neither items nor wrapping.
    EXPECT_EQ (&reused, &first);
    EXPECT_TRUE (reused.items.isEmpty());
    EXPECT_EQ (reused.flexDirection, juce::FlexBox::Direction::column);
    EXPECT_EQ (reused.flexWrap, juce::FlexBox::Wrap::noWrap);
    EXPECT_EQ (reused.alignContent, juce::FlexBox::AlignContent::stretch);
    EXPECT_EQ (reused.alignItems, juce::FlexBox::AlignItems::stretch);
    EXPECT_EQ (reused.justifyContent, juce::FlexBox::JustifyContent::flexStart);

    // Exhausted: the 1025th call returns the 1024th box unchanged; nextWithItem appends to it.
    pool.rewind();
    juce::FlexBox* last = nullptr;
    // The last index, 1023, is odd, so the final box is a column. The overflow call then asks for
    // a row, which makes an unwanted reset visible.
    for (int i = 0; i < 1024; ++i)
        last = &pool.next (i % 2 == 0 ? 0 : 2);
    last->items.add (juce::FlexItem (a));
    EXPECT_EQ (last, &pool.boxes.back());
    auto& overflow = pool.next (0);
    EXPECT_EQ (&overflow, last);
    EXPECT_EQ (overflow.items.size(), 1) << "not reset";
    EXPECT_EQ (overflow.flexDirection, juce::FlexBox::Direction::column) << "direction unchanged";
    // On an exhausted pool the item joins the one already in the last box, giving two items where
    // a normal call gives one.
    auto& appended = pool.nextWithItem (b);
    EXPECT_EQ (&appended, last);
    ASSERT_EQ (appended.items.size(), 2);
    EXPECT_EQ (appended.items[1].associatedComponent, &b);
    EXPECT_EQ (appended.items[1].flexGrow, 1.0f);
    // Growing the vector could move the boxes and leave references handed out earlier in the same
    // pass dangling.
    EXPECT_EQ (pool.boxes.size(), 1024u) << "never resized";

    pool.rewind();
    auto& withItem = pool.nextWithItem (c);
    EXPECT_EQ (withItem.flexDirection, juce::FlexBox::Direction::row);
    ASSERT_EQ (withItem.items.size(), 1);
    EXPECT_EQ (withItem.items[0].associatedComponent, &c);
}

TEST (ButtonRow, PlacedFromTheRightEdgeWithGaps)
{
    juce::Component parent;
    parent.setSize (400, 300);
    juce::TextButton one, two;
    one.setSize (28, 20);
    two.setSize (50, 20);

    struct Case
    {
        std::vector<juce::Component*> buttons;
        int total, x1, x2;
        const char* label;
    };
    // Every button takes its width plus 4, and a null entry takes 4 more. Two buttons need 28 + 4
    // + 50 + 4 = 86, so the first starts at 400 - 86 = 314 and the second at 346. With nulls at
    // both ends the row starts at 306, and the first button at 310.
    const Case cases[] = {
        { { &one, &two }, 86, 314, 346, "two buttons" },
        { { &one, nullptr, &two }, 90, 310, 346, "a space between them" },
        { { nullptr, &one, &two, nullptr }, 94, 310, 342, "spaces at both ends" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        PluginButtonRow row;
        row.parent = &parent;
        row.buttons = c.buttons;
        EXPECT_EQ (row.getTotalWidth(), c.total);
        // The same two buttons pass through all cases, so attaching must place them anew even when
        // they already have this parent.
        row.attach();
        EXPECT_EQ (one.getPosition(), juce::Point<int> (c.x1, 5));
        EXPECT_EQ (two.getPosition(), juce::Point<int> (c.x2, 5));
        EXPECT_EQ (one.getWidth(), 28) << "sizes are kept";
        EXPECT_TRUE (one.isVisible());
        EXPECT_EQ (one.getParentComponent(), &parent);
    }
}

TEST (ButtonRow, VisibilityChangesRelayoutOnlyWhenSomethingChanged)
{
    juce::Component parent, other;
    parent.setSize (400, 300);
    parent.addAndMakeVisible (other);
    juce::TextButton one, two;
    one.setSize (28, 20);
    two.setSize (50, 20);
    PluginButtonRow row;
    row.parent = &parent;
    row.buttons = { &one, &two };
    row.attach();

    // All visible already: no layout (a button moved by hand stays where it is).
    one.setTopLeftPosition (0, 0);
    row.setButtonsVisible (true);
    EXPECT_EQ (one.getPosition(), juce::Point<int> (0, 0));

    row.setButtonsVisible (false);
    EXPECT_FALSE (one.isVisible());
    EXPECT_FALSE (two.isVisible());
    // Hiding counts as a change, so positions are recomputed even though the buttons are no longer
    // visible.
    EXPECT_EQ (one.getPosition(), juce::Point<int> (314, 5)) << "laid out again";

    // Puts another child above the buttons, so showing them has to raise them again. In JUCE a
    // higher child index is nearer the front.
    other.toFront (false);
    row.setButtonsVisible (true);
    EXPECT_TRUE (one.isVisible());
    EXPECT_GT (parent.getIndexOfChildComponent (&two), parent.getIndexOfChildComponent (&other))
        << "in front again";
}

TEST (TextWidths, MeasuredInTheFrameworkFontPlusAllowances)
{
    const auto font = GuiComponentManager::createFont (13.0f);
    EXPECT_FLOAT_EQ (font.getHeight(), 11.0f);
    // The bare text width is the base for the checks below; each kind of component adds its own
    // fixed allowance to it.
    const int hello = PluginTextWidths::measureText ("Hello", font);
    EXPECT_GT (hello, 10);
    EXPECT_EQ (PluginTextWidths::measureText ({}, font), 0);
    EXPECT_GT (PluginTextWidths::measureText ("Hello ", font), hello) << "trailing whitespace counts";

    juce::TextButton button ("Hello");
    EXPECT_EQ (measureButtonTextWidth (button), hello + 36);
    // The same button gives two widths, because the button measure adds 36 and the general
    // component measure 24.
    EXPECT_EQ (measureComponentTextWidth (button), hello + 24);

    juce::Label label ("label", "Hello");
    EXPECT_EQ (measureLabelTextWidth (label), hello + 10);
    label.setText ({}, juce::dontSendNotification);
    // An empty label still keeps its allowance of 10.
    EXPECT_EQ (measureLabelTextWidth (label), 10);

    juce::ComboBox box;
    box.setTextWhenNothingSelected ("Choose a profile");
    box.addItem ("Hello", 1);
    // With nothing selected the placeholder text is measured, and once an item is selected that
    // item's text is. The longer of the two is not reserved.
    EXPECT_EQ (measureComboBoxTextWidth (box), PluginTextWidths::measureText ("Choose a profile", font) + 30);
    box.setSelectedId (1, juce::dontSendNotification);
    EXPECT_EQ (measureComboBoxTextWidth (box), hello + 30);

    // A symbolic button is measured in the icon font, at its own height (15 pixels).
    juce::TextButton icon ("<edit>");
    // Taken before the property is set, as the later comparison needs the width in the ordinary
    // font.
    const int plain = measureComponentTextWidth (icon);
    icon.getProperties().set ("symbolic", true);
    const auto symbolicFont = PluginLookAndFeelManager::createSymbolicFont (13.0f);
    EXPECT_FLOAT_EQ (symbolicFont.getHeight(), 15.0f);
    EXPECT_EQ (measureComponentTextWidth (icon), PluginTextWidths::measureText ("<edit>", symbolicFont) + 24);
    // Makes sure the two fonts really give different widths; otherwise the check above could pass
    // with the property ignored.
    EXPECT_NE (measureComponentTextWidth (icon), plain);
}
} // namespace MARIVANE_UNITY_ID

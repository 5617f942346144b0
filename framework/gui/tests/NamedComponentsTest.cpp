// The named-component manager: identity by key per kind, what a new component carries, the sized
// label, list-box models, and the group dividers.

#include "framework/gui/components/GuiComponentManager.h"
#include "framework/gui/lookandfeel/PluginIconNames.h"

#include <gtest/gtest.h>

namespace MARIVANE_UNITY_ID
{

namespace
{
// A property that was never set reads as false, so a false result does not tell "absent" from "set
// to false". Where that difference matters, ask the properties with contains.
bool flag (const juce::Component& c, const char* name)
{
    return static_cast<bool> (c.getProperties().getWithDefault (name, false));
}

// Both methods are pure virtual in ListBoxModel and must exist. With no rows there is nothing to
// paint, so the tests use the model only for its address.
struct EmptyModel : juce::ListBoxModel
{
    int getNumRows() override { return 0; }
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
};

/** A manager whose style hook records the kinds it was asked for, in order. */
struct StyleRecorder : GuiComponentManager
{
    // The base version is not called, so components made by this manager get no styling through
    // the hook, only an entry in the list.
    void styleComponent (juce::Component* component, int kind) override
    {
        styled.push_back ({ component, kind });
    }
    std::vector<std::pair<juce::Component*, int>> styled;
};
} // namespace

TEST (NamedComponents, KeysDecideIdentityPerKindAndExistingComponentsAreReturnedUnchanged)
{
    GuiComponentManager manager;
    auto* a = manager.getButton ("A", "");
    EXPECT_EQ (manager.getButton ("A", ""), a);
    auto* ax = manager.getButton ("A", "x");
    EXPECT_NE (ax, a);
    // "A" + "x" and "Ax" + "" are the same key.
    EXPECT_EQ (manager.getButton ("Ax", ""), ax);

    auto* label = manager.getLabel ("A", "");
    ASSERT_NE (label, nullptr);
    // Labels and buttons share the key "A" without clashing, because each kind has its own set of
    // keys. The casts to the common base make the two pointers comparable.
    EXPECT_NE (static_cast<juce::Component*> (label), static_cast<juce::Component*> (a));
    label->setText ("changed", juce::dontSendNotification);
    // The second request finds the label by the key it was made with. It neither follows the
    // changed text nor resets it to "A".
    EXPECT_EQ (manager.getLabel ("A", ""), label);
    EXPECT_EQ (label->getText(), "changed");

    // Hyperlinks are keyed by text alone; list boxes by name alone.
    auto* link = manager.getHyperlink ("site", "https://example.invalid/a");
    EXPECT_EQ (manager.getHyperlink ("site", "https://example.invalid/b"), link);
    EXPECT_EQ (link->getURL().toString (false), "https://example.invalid/a");

    // Declared after the manager and so destroyed before it, while the list box holds only a raw
    // pointer to its model. The models have to be detached with clearListBoxModels before they go.
    EmptyModel first, second;
    auto* box = manager.getListBox ("list", &first);
    EXPECT_EQ (manager.getListBox ("list", &second), box);
    EXPECT_EQ (box->getModel(), &first);
    manager.clearListBoxModels();
    EXPECT_EQ (box->getModel(), nullptr);

    // Every component is a visible child of the manager, the newest in front.
    EXPECT_EQ (manager.getNumChildComponents(), 5);
    for (auto* child : manager.getChildren())
        EXPECT_TRUE (child->isVisible());
    EXPECT_EQ (manager.getChildComponent (manager.getNumChildComponents() - 1), box);
}

TEST (NamedComponents, ButtonsCarryTheirIconTooltipAndStyleProperties)
{
    struct Case
    {
        const char* text;
        const char* icon; // nullptr: getButton
        juce::String shown;
        bool symbolic;
        juce::String tooltip;
    };
    // For a plain button the text is key, tooltip and caption in one, and only a caption with an
    // icon is swapped for its symbol. For an icon button the text stays as tooltip while the icon
    // alone decides what is shown, so "moveUp" never appears on the button.
    const Case cases[] = {
        { "<edit>", nullptr, PluginIconNames::getIconText ("<edit>"), true, "<edit>" },
        { "Open", nullptr, "Open", false, "Open" },
        { "moveUp", "<expand_more>", PluginIconNames::getIconText ("<expand_more>"), true, "moveUp" },
    };
    GuiComponentManager manager;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        auto* button =
            c.icon == nullptr ? manager.getButton (c.text, "") : manager.getIconButton (c.text, c.icon, "");
        EXPECT_EQ (button->getButtonText(), c.shown);
        EXPECT_EQ (button->getName(), c.shown);
        EXPECT_EQ (button->getTooltip(), c.tooltip);
        EXPECT_TRUE (flag (*button, "themed"));
        EXPECT_EQ (flag (*button, "symbolic"), c.symbolic);
    }
    EXPECT_EQ (PluginIconNames::getIconText ("<edit>").length(), 1);
}

TEST (NamedComponents, NewComponentsAreSetUpAndStyledByKind)
{
    StyleRecorder manager;
    auto* label = manager.getLabel ("Gain", "");
    EXPECT_EQ (label->getName(), "Gain");
    // The flags are left alone, without the vertical centring that centredLeft would add.
    EXPECT_EQ (label->getJustificationType().getFlags(), juce::Justification::left);
    EXPECT_FALSE (label->isEditableOnSingleClick());
    EXPECT_FALSE (label->isEditableOnDoubleClick());
    EXPECT_TRUE (flag (*label, "themed"));
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), manager.getFont().getHeight());

    auto* group = manager.getGroup ("Leveler", "#1");
    // The suffix makes the key and the component name unique but is not shown, so several groups
    // can carry the same title.
    EXPECT_EQ (group->getName(), "Leveler#1");
    EXPECT_EQ (group->getText(), "Leveler");
    EXPECT_EQ (group->getTextLabelPosition().getFlags(), juce::Justification::centred);

    auto* editor = manager.getTextEditor ("-23", "target");
    EXPECT_EQ (editor->getName(), "-23target");
    EXPECT_EQ (editor->getText(), "-23");

    auto* link = manager.getHyperlink ("Manual", "https://example.invalid");
    EXPECT_TRUE (link->getButtonText() == "Manual");
    EmptyModel model;
    auto* box = manager.getListBox ("presets", &model);

    // The list follows the order of creation, with kind 0 for a group, 1 for a text editor, 2 for
    // a hyperlink and 3 for a list box. The label was created first and is missing here, because
    // labels do not pass through the hook.
    const std::vector<std::pair<juce::Component*, int>> expected = {
        { group, 0 }, { editor, 1 }, { link, 2 }, { box, 3 }
    };
    EXPECT_EQ (manager.styled, expected);
    // A second request styles nothing again.
    (void) manager.getGroup ("Leveler", "#1");
    (void) manager.getListBox ("presets", &model);
    EXPECT_EQ (manager.styled.size(), expected.size());
    manager.clearListBoxModels();
}

TEST (NamedComponents, SizedLabelMeasuresOrTruncatesItsWidth)
{
    GuiComponentManager manager;
    manager.getLabel ("", "empty")->setBounds (3, 5, 100, 20);
    // A width of 0 asks for measuring: no text measures 0, plus the allowance of 4 pixels. The key
    // "" + "empty" finds the label placed above, and only its width changes; position and height
    // stay.
    const auto empty = manager.getSizedLabel ("", "empty", 0.0f);
    EXPECT_FLOAT_EQ (empty.width, 4.0f);
    EXPECT_EQ (manager.getLabel ("", "empty")->getBounds(), juce::Rectangle<int> (3, 5, 4, 20));

    const auto fixed = manager.getSizedLabel ("Attack", "", 37.5f);
    EXPECT_FLOAT_EQ (fixed.width, 37.5f);
    // The caller gets the full 37.5 back for its layout, while the component's integer bounds drop
    // the fraction.
    EXPECT_EQ (manager.getLabel ("Attack", "")->getWidth(), 37);

    // A measured text is wider than the 4-pixel allowance and a longer text wider still.
    const auto shortText = manager.getSizedLabel ("Hold", "", 0.0f);
    const auto longText = manager.getSizedLabel ("Hold time", "", 0.0f);
    EXPECT_GT (shortText.width, 10.0f);
    EXPECT_GT (longText.width, shortText.width);
}

TEST (NamedComponents, GroupDividersFollowGapOverlapVisibilityAndTitle)
{
    struct Case
    {
        const char* what;
        juce::Rectangle<int> left, right;
        bool leftVisible;
        const char* leftTitle;
        bool rightDivider;
    };
    // The gap may be 0 to 12 pixels: 112 - 100 = 12 passes, 113 - 100 = 13 and 99 - 100 = -1 do
    // not. The vertical overlap has to exceed half a height: from 40 to 80 it is 40 of 80 and
    // fails, from 39 it is 41 and passes. The last case overlaps by 21, which is all of the short
    // frame but far less than half of the tall one, so the short height counts.
    const Case cases[] = {
        { "12-pixel gap, equal heights", { 0, 0, 100, 80 }, { 112, 0, 100, 80 }, true, "L", true },
        { "touching", { 0, 0, 100, 80 }, { 100, 0, 100, 80 }, true, "L", true },
        { "13-pixel gap", { 0, 0, 100, 80 }, { 113, 0, 100, 80 }, true, "L", false },
        { "overlapping horizontally", { 0, 0, 100, 80 }, { 99, 0, 100, 80 }, true, "L", false },
        { "left hidden", { 0, 0, 100, 80 }, { 112, 0, 100, 80 }, false, "L", false },
        { "left untitled", { 0, 0, 100, 80 }, { 112, 0, 100, 80 }, true, "", false },
        { "overlap exactly half", { 0, 0, 100, 80 }, { 104, 40, 100, 80 }, true, "L", false },
        { "overlap one more than half", { 0, 0, 100, 80 }, { 104, 39, 100, 80 }, true, "L", true },
        { "short frame beside a tall one", { 0, 0, 100, 200 }, { 104, 10, 100, 21 }, true, "L", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        GuiComponentManager manager;
        manager.setBounds (0, 0, 400, 300);
        auto* left = manager.getGroup (c.leftTitle, "left");
        auto* right = manager.getGroup ("R", "right");
        left->setBounds (c.left);
        right->setBounds (c.right);
        left->setVisible (c.leftVisible);
        manager.layoutGroupDividers();
        // The flag belongs to the right-hand group of a pair; the left one never gets it in these
        // cases.
        EXPECT_EQ (flag (*right, "groupDivider"), c.rightDivider);
        EXPECT_FALSE (flag (*left, "groupDivider"));

        // The result follows later layouts both ways.
        right->setTopLeftPosition (300, c.right.getY());
        manager.layoutGroupDividers();
        EXPECT_FALSE (flag (*right, "groupDivider"));
        // A divider that ends leaves its property behind with the value false, and a group that
        // never had one gets no property at all.
        EXPECT_TRUE (right->getProperties().contains ("groupDivider") == c.rightDivider);
    }
}
} // namespace MARIVANE_UNITY_ID

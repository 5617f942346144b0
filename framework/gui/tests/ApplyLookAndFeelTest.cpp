// Theming components by slot: apply and refresh change nothing when nothing changed, tell only what
// must be told, and carry the slot in the component's properties; text typed before a theme change
// takes the new colour.

#include "framework/gui/components/PluginPlainTextEditor.h"
#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "tests/support/RecordingGraphicsContext.h"

#include <gtest/gtest.h>

#include <set>

namespace MARIVANE_UNITY_ID
{

namespace
{
/** Counts lookAndFeelChanged calls. */
struct CountingComponent : juce::Component
{
    void lookAndFeelChanged() override { ++changes; }
    int changes = 0;
};

const std::array<juce::Colour, 4> theme {
    juce::Colour (0xff3d6882), juce::Colour (0xfff1f1f1), juce::Colour (0xff728997), juce::Colour (0xff4a4f54)
};

int counterOf (juce::Component& c)
{
    return c.getProperties().getWithDefault ("lookAndFeelChangeCounter", -1);
}
} // namespace

TEST (ApplyLookAndFeel, ApplyTellsOnlyWhatChanged)
{
    PluginLookAndFeelManager manager;
    manager.setUserColours (theme, false);
    auto* lf = manager.getLookAndFeel (2);
    CountingComponent parent, child;
    parent.addChildComponent (child);

    manager.applyLookAndFeel (&parent, lf, 2, lf->changeCounter);
    EXPECT_EQ (&parent.getLookAndFeel(), lf);
    EXPECT_EQ (&child.getLookAndFeel(), lf) << "inherited";
    EXPECT_EQ ((int) parent.getProperties()["lookAndFeelKey"], 2);
    EXPECT_EQ (counterOf (parent), lf->changeCounter);
    const int parentChanges = parent.changes, childChanges = child.changes;
    EXPECT_GE (parentChanges, 1);

    // The same look-and-feel and counter again: nothing at all.
    manager.applyLookAndFeel (&parent, lf, 2, lf->changeCounter);
    EXPECT_EQ (parent.changes, parentChanges);
    EXPECT_EQ (child.changes, childChanges);

    // A new counter: the component alone is told, and records it.
    manager.updateColours (true);
    manager.applyLookAndFeel (&parent, lf, 2, lf->changeCounter);
    EXPECT_EQ (parent.changes, parentChanges + 1);
    EXPECT_EQ (child.changes, childChanges) << "children are not told";
    EXPECT_EQ (counterOf (parent), lf->changeCounter);

    // Null components and menus are ignored.
    manager.applyLookAndFeel (nullptr, lf, 2, 0);
    manager.refreshLookAndFeel (nullptr);
    PluginLookAndFeelManager::applyLookAndFeelToWindow (nullptr, *lf);
    juce::PopupMenu menu;
    PluginLookAndFeelManager::applyLookAndFeelToWindow (&menu, *lf);
    EXPECT_EQ (PluginLookAndFeelManager::getLookAndFeelKey (nullptr, 3), 3);
    parent.setLookAndFeel (nullptr);
}

TEST (ApplyLookAndFeel, RefreshIsANoOpUntilColoursChange)
{
    PluginLookAndFeelManager manager;
    manager.setUserColours (theme, false);
    CountingComponent parent, child;
    parent.addChildComponent (child);

    // Never themed: slot 1.
    EXPECT_EQ (PluginLookAndFeelManager::getLookAndFeelKey (&parent, 3), 3);
    manager.refreshLookAndFeel (&parent);
    auto* slot1 = manager.getLookAndFeel (1);
    EXPECT_EQ (&parent.getLookAndFeel(), slot1);
    EXPECT_EQ (PluginLookAndFeelManager::getLookAndFeelKey (&parent, 3), 1);
    EXPECT_EQ (counterOf (parent), slot1->changeCounter);

    // Unchanged colours: a layout pass's refresh tells nobody.
    const int parentChanges = parent.changes, childChanges = child.changes;
    manager.refreshLookAndFeel (&parent);
    manager.refreshLookAndFeel (&parent);
    EXPECT_EQ (parent.changes, parentChanges);
    EXPECT_EQ (child.changes, childChanges);

    // Changed colours: the component and its children are told once, then nothing again.
    manager.recreateLookAndFeel (1);
    manager.refreshLookAndFeel (&parent);
    EXPECT_EQ (parent.changes, parentChanges + 1);
    EXPECT_EQ (child.changes, childChanges + 1);
    EXPECT_EQ (counterOf (parent), slot1->changeCounter);
    manager.refreshLookAndFeel (&parent);
    EXPECT_EQ (parent.changes, parentChanges + 1);

    // A component themed for slot 0 keeps slot 0 across refreshes.
    CountingComponent accent;
    auto* slot0 = manager.getLookAndFeel (0);
    manager.applyLookAndFeel (&accent, slot0, 0, slot0->changeCounter);
    manager.updateColours (true);
    manager.refreshLookAndFeel (&accent);
    EXPECT_EQ (&accent.getLookAndFeel(), slot0);
    EXPECT_EQ (PluginLookAndFeelManager::getLookAndFeelKey (&accent, 1), 0);
    parent.setLookAndFeel (nullptr);
    accent.setLookAndFeel (nullptr);
}

TEST (ApplyLookAndFeel, TextTypedBeforeAThemeChangeTakesTheNewColour)
{
    PluginLookAndFeelManager manager;
    manager.setUserColours (theme, false);
    juce::Component parent;
    parent.setSize (400, 100);
    PluginPlainTextEditor plain ("plain");
    juce::TextEditor standard ("standard");
    plain.setBounds (0, 0, 400, 40);
    standard.setBounds (0, 50, 400, 40);
    parent.addAndMakeVisible (plain);
    parent.addAndMakeVisible (standard);
    manager.refreshLookAndFeel (&parent);
    auto* lf = manager.getLookAndFeel (1);
    for (auto* editor : { static_cast<juce::TextEditor*> (&plain), &standard })
    {
        editor->setColour (juce::TextEditor::textColourId, juce::Colours::orange);
        editor->insertTextAtCaret ("typed");
        editor->removeColour (juce::TextEditor::textColourId);
    }
    // The colours the glyphs of an editor are drawn in.
    auto glyphColours = [] (juce::TextEditor& editor) {
        RecordingGraphicsContext context ({ 0, 0, 400, 40 });
        juce::Graphics g (context);
        editor.paintEntireComponent (g, false);
        std::set<juce::uint32> colours;
        for (const auto& glyph : context.getOperations (RecordingGraphicsContext::Kind::drawGlyph))
            colours.insert (glyph.getColour().getARGB());
        return colours;
    };
    const std::set<juce::uint32> orange { juce::Colours::orange.getARGB() };
    const std::set<juce::uint32> themeText { lf->textColour.getARGB() };

    // The plain editor recoloured its text when its colour setting went back to the theme's; JUCE's
    // own editor keeps the run in the colour it was typed in.
    EXPECT_EQ (glyphColours (plain), themeText);
    EXPECT_EQ (glyphColours (standard), orange);

    // A theme change reaches the plain editor by itself, and the standard one through the manager's
    // recolouring of the tree.
    manager.updateColours (true);
    manager.refreshLookAndFeel (&parent);
    const std::set<juce::uint32> darkText { lf->textColour.getARGB() };
    ASSERT_NE (darkText, themeText);
    EXPECT_EQ (glyphColours (plain), darkText);
    EXPECT_EQ (glyphColours (standard), orange);
    PluginLookAndFeelManager::refreshTextEditorColours (&parent);
    EXPECT_EQ (glyphColours (standard), darkText);
    parent.setLookAndFeel (nullptr);
}

TEST (ApplyLookAndFeel, PlainTextEditorAppliesAColourOnce)
{
    PluginLookAndFeelManager manager;
    manager.setUserColours (theme, false);
    PluginPlainTextEditor editor;
    EXPECT_FALSE (editor.textColourApplied);
    editor.setColour (juce::TextEditor::textColourId, juce::Colours::green);
    EXPECT_TRUE (editor.textColourApplied);
    EXPECT_EQ (editor.lastTextColour, juce::Colours::green);

    // A theme change that leaves the colour as it is touches nothing; a new colour is applied.
    editor.insertTextAtCaret ("abc");
    editor.setLookAndFeel (manager.getLookAndFeel (1));
    EXPECT_EQ (editor.lastTextColour, juce::Colours::green) << "the editor's own colour wins over the theme";
    editor.removeColour (juce::TextEditor::textColourId);
    EXPECT_EQ (editor.lastTextColour, manager.getLookAndFeel (1)->textColour);
    editor.setLookAndFeel (nullptr);
}
} // namespace MARIVANE_UNITY_ID

// The table-accessibility teardown: a cell of the update page's table holds accessibility focus while
// the page replaces the table (every layout pass of the page builds a new one) and while the page is
// destroyed. A crash reported from the field came from this sequence.

#include "loudness/LoudnessTest/LoudnessTest.h"

#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "loudness/gui/content/LoudnessGui.h"
#include "loudness/gui/pages/LoudnessInfoPages.h"
#include "loudness/gui/surface/LoudnessGuiStandard.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

#include <memory>

namespace
{
/** The update page's main tab and its download column (a link cell for an "https://" address). */
constexpr int updateTab = 5;
constexpr int downloadColumn = 4;
/** The row whose cell is focused: not the first, so the table's row components are really reused. */
constexpr int focusedRow = 1;
constexpr int numPasses = 2;

/** Window style of the parent: temporary, ignoring mouse clicks and key presses (JUCE peer flags). */
constexpr int parentStyle = juce::ComponentPeer::windowIsTemporary |
                            juce::ComponentPeer::windowIgnoresMouseClicks |
                            juce::ComponentPeer::windowIgnoresKeyPresses;
constexpr int surfaceWidth = 1024, surfaceHeight = 576;
} // namespace

void LoudnessTest::runTableAccessibilityTeardownTest()
{
    int focusedTables = 0;
    juce::String stoppedAt;
    PluginTests::runOnMessageThread ([&focusedTables, &stoppedAt] {
        // Released in reverse order of creation on every exit, also when an exception leaves the step.
        auto processor = std::make_unique<LoudnessAudioProcessor> ("ZEMTest");
        auto manager = std::make_unique<PluginLookAndFeelManager>();
        auto parent = std::make_unique<juce::Component>();
        parent->setSize (surfaceWidth, surfaceHeight);
        parent->addToDesktop (parentStyle);
        parent->setVisible (true);
        auto surface = LoudnessGui::makeSurface (*processor, manager.get());
        surface->setBounds (parent->getLocalBounds());
        parent->addAndMakeVisible (*surface);
        surface->build();
        surface->getTabBars().setRememberedTab (LoudnessGuiStandard::TABS_MAIN, updateTab);
        surface->updateLayout();

        auto* page = dynamic_cast<LoudnessInfoPages::UpdatePageAccess*> (surface->getPage (updateTab));
        if (page == nullptr)
            stoppedAt = "no update page";
        else
            page->getRows() = { { "Marivane", "6.2", "https://zem-software.example/marivane" },
                                { "Other", "1.0", "https://zem-software.example/other" } };

        for (int pass = 0; page != nullptr && pass < numPasses; ++pass)
        {
            auto* table = page->getTable();
            if (table == nullptr)
            {
                stoppedAt = "no table in pass " + juce::String (pass);
                break;
            }
            table->updateContent();
            table->toFront (false);
            for (auto* child : table->getHeader().getChildren())
                (void) child->getAccessibilityHandler();
            auto* cell = table->getCellComponent (downloadColumn, focusedRow);
            auto* handler = cell != nullptr ? cell->getAccessibilityHandler() : nullptr;
            if (handler == nullptr)
            {
                stoppedAt = (cell == nullptr ? "no cell" : "no accessibility handler") +
                            juce::String (" in pass ") + juce::String (pass);
                break;
            }
            handler->grabFocus();
            if (handler->hasFocus (false))
                ++focusedTables;
            // The page's next pass replaces the table whose cell holds the focus.
            if (pass + 1 < numPasses)
                surface->updateLayout();
        }

        // The page goes with its table, whose cell may still hold the focus.
        surface.reset();
        parent.reset();
        manager.reset();
        processor.reset();
    });
    LOUDNESS_EXPECT_TEXT (focusedTables == numPasses,
                          "focusedTables == 2 (focused: " + std::to_string (focusedTables) +
                              (stoppedAt.isEmpty() ? std::string() : ", " + stoppedAt.toStdString()) + ")");
}

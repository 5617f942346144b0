// The test window's table and runner: rows and handles, statuses from the hooks, coalesced refreshes,
// the cell drawing, auto-size, sort (with statuses following their case), a small suite run in the
// window and closing the window while a test waits for the message thread.

#include "framework/PluginTests/PluginTestGui.h"
#include "tests/support/MessagePumping.h"
#include "tests/support/RecordingGraphicsContext.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace MARIVANE_UNITY_ID
{

namespace
{
// The log lies next to the report, inside the fixture's folder, and so is removed together with
// it.
PluginTests::Options quietOptions (const juce::File& junit, int threads = 1)
{
    PluginTests::Options options;
    options.threadCount = threads;
    options.junitPath = junit.getFullPathName().toStdString();
    options.logPath = options.junitPath + ".log";
    return options;
}

struct TestWindowFixture : ::testing::Test
{
    // Runs after the locals of the test body are gone, so the runners no longer use the files in
    // the folder.
    ~TestWindowFixture() override { folder.deleteRecursively(); }

    bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 60000)
    {
        // The leading :: picks the free function; without it this member would call itself without
        // end.
        return ::pumpUntil (done, timeoutMs);
    }

    // A random name keeps runs that share the temporary directory from deleting each other's
    // files.
    juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("marivane-testwindow-" +
                                           juce::String (juce::Random::getSystemRandom().nextInt64())) };
    // Must stay declared after folder: members are initialised in order of declaration, and this
    // initialiser creates that directory before it names the report in it.
    juce::File junit = [this] {
        (void) folder.createDirectory();
        return folder.getChildFile ("report.xml");
    }();
};

// Takes one column as text, with the table's own ids: 1 is the test, 2 the subtest, and other ids
// give the status.
std::vector<std::string> column (const std::vector<PluginTestTable::TestRow>& rows, int id)
{
    std::vector<std::string> texts;
    for (const auto& row : rows)
        texts.push_back (id == 1 ? row.test : id == 2 ? row.subtest : row.status);
    return texts;
}
} // namespace

TEST_F (TestWindowFixture, RowsGetHandlesInQueueOrderAndOneRefreshCoversABurst)
{
    PluginTestTable table;
    EXPECT_EQ (table.getWidth(), 800);
    EXPECT_EQ (table.getHeight(), 420);
    EXPECT_EQ (table.getTable().getBounds(), table.getLocalBounds());
    auto& header = table.getTable().getHeader();
    EXPECT_EQ (header.getColumnName (1), "Test");
    EXPECT_EQ (header.getColumnName (2), "Subtest");
    EXPECT_EQ (header.getColumnName (3), "Status");
    EXPECT_EQ (header.getColumnWidth (2), 400);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (table.addRow ("group", "case " + std::to_string (i)), i);
    EXPECT_TRUE (table.isRefreshPending());
    EXPECT_EQ (column (table.getRows(), 3), std::vector<std::string> (4, "Queued"));

    // Many changes from other threads: still one pending refresh, delivered as one update.
    std::thread worker ([&] {
        for (int i = 0; i < 200; ++i)
            table.setStatus (i % 4, i % 2 == 0 ? "Running..." : "Success");
    });
    worker.join();
    // The handler is called directly, since the message loop has not turned yet. Command 0 is the
    // refresh and clears the flag; other ids must leave it set, or a pending update would be lost.
    table.handleCommandMessage (1);
    EXPECT_TRUE (table.isRefreshPending()) << "another command id leaves the flag";
    table.handleCommandMessage (0);
    EXPECT_FALSE (table.isRefreshPending());
    EXPECT_EQ (table.getNumRows(), 4);
    table.setStatus (99, "Failure"); // unknown handle: nothing
    table.setStatus (-1, "Failure");
    EXPECT_FALSE (table.isRefreshPending());
    EXPECT_EQ (column (table.getRows(), 3),
               (std::vector<std::string> { "Running...", "Success", "Running...", "Success" }));
    // The posted message arrives and finds nothing left to do.
    pumpUntil ([] { return false; }, 50);
    EXPECT_FALSE (table.isRefreshPending());
}

TEST_F (TestWindowFixture, SortingIsDescendingEitherWayAndStatusesFollowTheirCase)
{
    PluginTestTable table;
    // Without rows the minimum counts: 50 for the text plus 8 gives 58.
    EXPECT_EQ (table.getColumnAutoSizeWidth (1), 58);
    table.sortOrderChanged (1, true); // no rows: nothing
    const int b = table.addRow ("Beta", "two");
    const int a = table.addRow ("Alpha", "one");
    const int c = table.addRow ("Gamma", "three");
    // Column 0 is none of the table's columns, so the order of adding stays.
    table.sortOrderChanged (0, true);
    EXPECT_EQ (column (table.getRows(), 1), (std::vector<std::string> { "Beta", "Alpha", "Gamma" }));

    // The direction flag has no effect: true here and false below both sort from the highest text
    // to the lowest.
    table.sortOrderChanged (1, true);
    EXPECT_EQ (column (table.getRows(), 1), (std::vector<std::string> { "Gamma", "Beta", "Alpha" }));
    table.sortOrderChanged (2, false);
    EXPECT_EQ (column (table.getRows(), 2), (std::vector<std::string> { "two", "three", "one" }));

    // After the sort the handles still reach their own case.
    table.setStatus (a, "Failure");
    table.setStatus (b, "Success");
    table.setStatus (c, "Running...");
    for (const auto& row : table.getRows())
    {
        SCOPED_TRACE (row.test);
        EXPECT_EQ (row.status,
                   row.test == "Alpha"  ? "Failure"
                   : row.test == "Beta" ? "Success"
                                        : "Running...");
    }
    // Statuses sort as plain text, so "Success" comes before "Running..." and "Failure" is last.
    table.sortOrderChanged (3, true);
    EXPECT_EQ (column (table.getRows(), 3),
               (std::vector<std::string> { "Success", "Running...", "Failure" }));
    // A new status does not sort the table again: Alpha stays in row 2 although "Success" would
    // now belong further up.
    table.setStatus (a, "Success");
    EXPECT_EQ (table.getRows()[2].test, "Alpha");
    EXPECT_EQ (table.getRows()[2].status, "Success");

    // Auto-size: the widest text in the cell font, rounded up, plus 8.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (table.getCellFont(), "three", 0.0f, 0.0f);
    // The minimum applies before the 8 is added: a text 30 wide gives 58, one of 62.3 is rounded
    // up to 63 and gives 71.
    const int expected = std::max (50, (int) std::ceil (glyphs.getBoundingBox (0, -1, true).getWidth())) + 8;
    EXPECT_EQ (table.getColumnAutoSizeWidth (2), expected);
    // An unknown column has no text to measure and gets the same minimum as an empty table.
    EXPECT_EQ (table.getColumnAutoSizeWidth (7), 58);
}

TEST_F (TestWindowFixture, CellsDrawStatusColoursAndASeparator)
{
    PluginTestTable table;
    table.addRow ("group", "case");
    auto& lookAndFeel = table.getLookAndFeel();
    const auto text = lookAndFeel.findColour (juce::ListBox::textColourId);
    const auto background = lookAndFeel.findColour (juce::ListBox::backgroundColourId);
    struct Case
    {
        const char* status;
        int column;
        bool drawsText;
        juce::Colour colour;
    };
    // Colour belongs to the status column alone, so "Success" in column 1 uses the plain text
    // colour. "Failure after Success" contains both words and comes out green, which fixes that
    // success is decided first. Column 9 does not exist and draws no text, but still gets its
    // separator.
    const Case cases[] = {
        { "Success", 3, true, juce::Colour (0xff00ff00) },
        { "Failure", 3, true, juce::Colour (0xffff0000) },
        { "Failure after Success", 3, true, juce::Colour (0xff00ff00) },
        { "Queued", 3, true, text },
        { "Running...", 3, true, text },
        { "Success", 1, true, text },
        { "Success", 9, false, {} },
    };
    // A selected row's plain text is black (the row is light blue); status colours stay.
    for (const auto& [status, expected] :
         { std::pair<const char*, juce::Colour> { "Queued", juce::Colour (0xff000000) },
           std::pair<const char*, juce::Colour> { "Failure", juce::Colour (0xffff0000) } })
    {
        table.setStatus (0, status);
        // A new context for each case, so that the operations of an earlier cell are not counted
        // here.
        RecordingGraphicsContext context ({ 0, 0, 200, 20 });
        juce::Graphics g (context);
        table.paintCell (g, 0, 3, 200, 20, true);
        const auto glyphs = context.getOperations (RecordingGraphicsContext::Kind::drawGlyph);
        ASSERT_FALSE (glyphs.empty()) << status;
        EXPECT_EQ (glyphs[0].getColour(), expected) << status;
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.status) + " in column " + juce::String (c.column));
        table.setStatus (0, c.status);
        RecordingGraphicsContext context ({ 0, 0, 200, 20 });
        juce::Graphics g (context);
        table.paintCell (g, 0, c.column, 200, 20, false);
        int glyphs = 0;
        for (const auto& operation : context.getOperations())
            if (operation.kind == RecordingGraphicsContext::Kind::drawGlyph)
            {
                ++glyphs;
                EXPECT_EQ (operation.getColour(), c.colour);
                // Glyphs begin at least 2 pixels inside the cell, clear of the left edge.
                EXPECT_GE (operation.bounds.getX(), 2.0f);
            }
        EXPECT_EQ (glyphs > 0, c.drawsText);
        const auto fills = context.getFills();
        ASSERT_FALSE (fills.empty());
        // The separator is the last fill and takes the rightmost pixel column, x = 200 - 1 = 199,
        // over the full height.
        EXPECT_EQ (fills.back().bounds, juce::Rectangle<float> (199, 0, 1, 20));
        EXPECT_EQ (fills.back().getColour(), background);
    }

    // Row backgrounds: selected light blue, odd rows blended 3 % toward the text, even rows the list
    // background (never the table's black, under text that a light theme makes dark).
    for (int row = 0; row < 3; ++row)
        for (bool selected : { false, true })
        {
            RecordingGraphicsContext context ({ 0, 0, 200, 20 });
            juce::Graphics g (context);
            table.paintRowBackground (g, row, 200, 20, selected);
            const auto fills = context.getFills();
            if (selected)
            {
                ASSERT_EQ (fills.size(), 1u);
                EXPECT_EQ (fills[0].getColour(), juce::Colour (0xffadd8e6));
            }
            else
            {
                ASSERT_EQ (fills.size(), 1u);
                EXPECT_EQ (fills[0].getColour(),
                           row % 2 == 1 ? background.interpolatedWith (text, 0.03f) : background);
            }
        }
}

TEST_F (TestWindowFixture, ASmallSuiteRunsInTheWindowAndShowsEachResult)
{
    PluginTestGui gui (quietOptions (junit, 2));
    EXPECT_EQ (gui.getWidth(), 1280);
    EXPECT_EQ (gui.getHeight(), 720);
    EXPECT_EQ (gui.getRunner().getBounds(), gui.getLocalBounds());
    auto& runner = gui.getRunner();
    // Calls the hook directly, without queuing a body. That adds a row that no test will ever
    // finish, so the three real tests take rows 1 to 3 and the table has four rows in the end.
    EXPECT_EQ (runner.testQueued ("direct", "handle"), 0) << "the first queued case gets handle 0";

    runner.queueTest ("Arithmetic", "adds", [] { PLUGIN_TEST_EXPECT (1 + 1 == 2, "expected 2"); });
    runner.queueTest ("Arithmetic", "fails", [] { PLUGIN_TEST_EXPECT (1 + 1 == 3, "expected 3"); });
    // This test needs the message thread while the run is on, so the wait below has to pump
    // messages instead of blocking.
    runner.queueTest ("Threads", "on the message thread", [] {
        PluginTests::runTestOnMessageThread ([] {
            PLUGIN_TEST_EXPECT (juce::MessageManager::getInstance()->isThisTheMessageThread(),
                                "message thread");
        });
    });
    runner.setTestsQueued();
    ASSERT_TRUE (pumpUntil ([&] { return runner.isComplete(); }));

    // Delivers a refresh that may still be pending, so that getNumRows counts the final rows and
    // does not depend on when the posted message arrives.
    runner.handleCommandMessage (0);
    const auto rows = runner.getRows();
    ASSERT_EQ (rows.size(), 4u);
    EXPECT_EQ (rows[1].subtest, "adds");
    EXPECT_EQ (rows[1].status, "Success");
    EXPECT_EQ (rows[2].status, "Failure");
    EXPECT_EQ (rows[3].status, "Success");
    EXPECT_EQ (runner.getNumRows(), 4);
    EXPECT_EQ (runner.getExitCode(), 1);
    EXPECT_TRUE (junit.loadFileAsString().contains ("expected 3"));
}

TEST_F (TestWindowFixture, ClosingMidRunRefusesATestWaitingForTheMessageThreadInsteadOfDeadlocking)
{
    // Declared outside the block, because the test body still writes to them while the window is
    // being destroyed.
    std::atomic<bool> waiting { false }, refused { false };
    {
        // One worker, so the second test is still in the queue when the window closes.
        auto gui = std::make_unique<PluginTestGui> (quietOptions (junit, 1));
        auto& runner = gui->getRunner();
        runner.queueTest ("Shutdown", "asks for the message thread", [&] {
            waiting = true;
            // The message thread is inside the window's destructor by now.
            juce::Thread::sleep (200);
            // The destructor occupies the message thread while it waits for the workers, so a
            // request for that thread could never be served. runOnMessageThread has to throw
            // instead. The exception is noted and passed on, so that the runner sees the test fail
            // in the usual way.
            try
            {
                PluginTests::runOnMessageThread ([] {});
            }
            catch (const std::runtime_error&)
            {
                refused = true;
                throw;
            }
        });
        runner.queueTest ("Shutdown", "queued behind it", [] {});
        runner.setTestsQueued();
        // Waits until the first body has started; a window closed earlier would not meet a test in
        // progress.
        ASSERT_TRUE (pumpUntil ([&] { return waiting.load(); }));
        gui.reset(); // returns only after both tests have run
    }
    EXPECT_TRUE (refused.load());
}

TEST_F (TestWindowFixture, TheUnitTestWindowStartsTheSuiteAndIgnoresCloseWithoutAnApplication)
{
    // Static, so the lambdas can use it without a capture. suite then has no captures either and
    // can turn into a plain function pointer.
    static std::atomic<int> ran { 0 };
    // A static keeps its value if the test is repeated within one process, so the count starts
    // again here.
    ran = 0;
    auto suite = [] (PluginTests* runner) {
        runner->queueTest ("Window", "one", [] { ++ran; });
        runner->queueTest ("Window", "two", [] { ++ran; });
    };
    // The constructor starts the suite and ends the queuing, so the run completes with no further
    // call from here.
    PluginUnitTestWindow window (suite, quietOptions (junit, 1));
    EXPECT_EQ (window.getName(), "ZEM Marivane");
    EXPECT_TRUE (window.isVisible());
    auto& runner = window.getTestGui().getRunner();
    ASSERT_TRUE (pumpUntil ([&] { return runner.isComplete(); }));
    EXPECT_EQ (ran.load(), 2);
    EXPECT_EQ (runner.getRows().size(), 2u);
    EXPECT_EQ (runner.getExitCode(), 0);
    window.closeButtonPressed(); // no application object: nothing happens
    EXPECT_TRUE (window.isVisible());
}
} // namespace MARIVANE_UNITY_ID

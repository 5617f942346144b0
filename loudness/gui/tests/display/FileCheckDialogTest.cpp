// The file-check dialog built on the message thread: profile selector and custom limits, table texts,
// status colours and tooltips, merging of checked files, drops, the buttons and report saving.

#include "DialogTestSupport.h"

#include "loudness/gui/dialogs/LoudnessFileCheckDialog.h"
#include "tests/support/RecordingGraphicsContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <thread>

#include <sys/resource.h>

namespace MARIVANE_UNITY_ID
{

using namespace DialogTestSupport;
using LoudnessFileCheck::Metric;
using LoudnessFileCheck::Status;
using LoudnessFileCheckFixtures::TemporaryFolder;

namespace
{
// Shared ground for the dialog tests. gtest builds a new fixture for each test, so the theme
// manager and the temporary folder start fresh. The theme is applied in the constructor, before a
// test body creates its dialog from the manager. Dialogs are locals of the test bodies and so are
// gone before the manager and the folder are destroyed; a dialog kept as a member would have to be
// declared after them to keep that order.
struct DialogFixture : ::testing::Test
{
    DialogFixture() { applyTheme (manager, false); }

    /** Selects the shipped profile with this id. */
    void selectProfile (LoudnessFileCheckDialog& dialog, const juce::String& id)
    {
        // The position of a profile in getProfiles() doubles as its item index in the selector.
        // This holds because the selector lists the profiles in the same order, with the custom
        // entry behind them.
        const auto& profiles = dialog.getProfiles();
        for (size_t i = 0; i < profiles.size(); ++i)
            if (profiles[i].id == id)
            {
                // The synchronous notification runs the selector's change handling before the call
                // returns, so a test can read the active profile on its next line without pumping
                // messages.
                dialog.getTargetSelector().setSelectedItemIndex ((int) i, juce::sendNotificationSync);
                return;
            }
        // FAIL returns from this helper, not from the test that called it. The failure is recorded
        // and the test goes on with the profile that was selected before.
        FAIL() << "no profile " << id;
    }

    // Picks the entry behind the last profile: with N profiles the indices 0 to N-1 are theirs and
    // N is "Custom limits".
    void selectCustom (LoudnessFileCheckDialog& dialog)
    {
        dialog.getTargetSelector().setSelectedItemIndex ((int) dialog.getProfiles().size(),
                                                         juce::sendNotificationSync);
    }

    PluginLookAndFeelManager manager;
    TemporaryFolder folder;
};

/** While it lives, no file of this process may grow beyond `bytes`: a longer write fails (EFBIG, its
    signal ignored), as on a full disk. Works for root too, unlike a read-only folder. */
struct ScopedFileSizeLimit
{
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        // The old limits are read first because they serve twice: the destructor puts them back,
        // and the hard limit is carried over into the lowered one.
        getrlimit (RLIMIT_FSIZE, &previous);
        // Ignoring the signal has to come before the limit is lowered. The default action of
        // SIGXFSZ ends the process, so a write past the limit would kill the test run instead of
        // returning an error to the writer.
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        // Lowers the soft limit and keeps the hard one. A process without privileges may raise its
        // soft limit again up to the hard limit, but could not raise a lowered hard limit, so the
        // restore depends on this.
        rlimit limited { bytes, previous.rlim_max };
        active = setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }
    ~ScopedFileSizeLimit()
    {
        // The reverse of the constructor's order: the limit goes up first, then the signal handler
        // returns. The other way round there would be a moment with the low limit and a deadly
        // signal.
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }
    rlimit previous {};
    void (*previousHandler) (int) = SIG_DFL;
    // True once the lowered limit is in force. Tests assert it, since without the limit the write
    // would succeed and the failure path would not be exercised.
    bool active = false;
};

bool buttonEnabled (LoudnessFileCheckDialog& dialog, LoudnessFileCheckDialog::Action action)
{
    return dialog.getButton (action).isEnabled();
}

} // namespace

TEST_F (DialogFixture, StartsOnTheFirstProfileWithTheCustomFieldsHiddenAndTheButtonsDisabled)
{
    // No profile is passed here, so the selector holds just the loaded profiles and the custom
    // entry.
    LoudnessFileCheckDialog dialog (manager);
    EXPECT_EQ (dialog.getWidth(), 1152);
    EXPECT_EQ (dialog.getHeight(), 648);

    const auto& profiles = dialog.getProfiles();
    ASSERT_FALSE (profiles.empty());
    auto& selector = dialog.getTargetSelector();
    EXPECT_EQ (selector.getNumItems(), (int) profiles.size() + 1);
    EXPECT_EQ (selector.getItemText ((int) profiles.size()), "Custom limits");
    // Combo box item ids start at 1, because JUCE keeps 0 for "nothing selected". Id 1 is
    // therefore the item at index 0, the first profile.
    EXPECT_EQ (selector.getSelectedId(), 1);
    EXPECT_FALSE (dialog.isCustomSelected());
    EXPECT_EQ (dialog.getActiveProfile().id, profiles.front().id);
    EXPECT_EQ (dialog.getProfileNote().getText(), profiles.front().note);

    // Hidden is not enough: the fields must also have empty bounds, which shows that the layout
    // gave them no place while a listed profile is active.
    for (int i = 0; i < LoudnessFileCheckDialog::numLimitFields; ++i)
    {
        EXPECT_FALSE (dialog.getLimitEditor (i).isVisible());
        EXPECT_TRUE (dialog.getLimitEditor (i).getBounds().isEmpty());
    }
    EXPECT_EQ (dialog.getStatusText(), "Add or drop WAV or FLAC files to check them.");
    EXPECT_TRUE (buttonEnabled (dialog, LoudnessFileCheckDialog::ACTION_ADD_FILES));
    // These five actions need at least one listed file, so an empty table leaves "add" as the one
    // way forward.
    for (auto action : { LoudnessFileCheckDialog::ACTION_RECHECK_ALL,
                         LoudnessFileCheckDialog::ACTION_REMOVE,
                         LoudnessFileCheckDialog::ACTION_CLEAR,
                         LoudnessFileCheckDialog::ACTION_SAVE_HTML,
                         LoudnessFileCheckDialog::ACTION_SAVE_CSV })
        EXPECT_FALSE (buttonEnabled (dialog, action)) << dialog.getButton (action).getButtonText();

    // The metric columns fit their headers, between 80 and 240 pixels.
    auto& header = dialog.getTable().getHeader();
    EXPECT_EQ (header.getNumColumns (true), 8);
    EXPECT_EQ (header.getColumnName (4), "Integrated (LUFS)");
    EXPECT_EQ (header.getColumnName (5), "Whole-file RMS (dBFS)");
    // Columns 4 to 8 hold the metrics; 1 to 3 are the file name, the result and the duration,
    // whose widths are not checked here.
    for (int id = 4; id <= 8; ++id)
    {
        EXPECT_GE (header.getColumnWidth (id), 80) << id;
        EXPECT_LE (header.getColumnWidth (id), 240) << id;
    }
    // Buttons sit in one row: four from the left, the two save buttons at the right edge.
    const auto add = dialog.getButton (LoudnessFileCheckDialog::ACTION_ADD_FILES).getBounds();
    const auto csv = dialog.getButton (LoudnessFileCheckDialog::ACTION_SAVE_CSV).getBounds();
    const auto html = dialog.getButton (LoudnessFileCheckDialog::ACTION_SAVE_HTML).getBounds();
    EXPECT_EQ (add.getX(), 20);
    EXPECT_EQ (add.getWidth(), 112);
    // The save buttons are placed from the right: CSV ends 20 pixels before the edge, at 1152 - 20
    // = 1132, and HTML ends 8 pixels before CSV begins. A change of the dialog's width or margin
    // moves both.
    EXPECT_EQ (csv.getRight(), 1152 - 20);
    EXPECT_EQ (html.getRight(), csv.getX() - 8);
    EXPECT_EQ (csv.getY(), add.getY());
    EXPECT_FALSE (dialog.getTable().getBounds().intersects (add));
}

TEST_F (DialogFixture, AProfileArgumentComesFirstAndIsSelected)
{
    LoudnessFileCheck::Profile profile;
    profile.id = "export";
    profile.name = "Export settings";
    profile.note = "What the export guarantees.";
    // Minus infinity as the minimum makes the limit one-sided: a true peak up to -1.0 is within
    // range, however low it is.
    profile.limits.push_back ({ Metric::TruePeak, -INFINITY, -1.0 });
    LoudnessFileCheckDialog dialog (manager, profile);
    EXPECT_EQ (dialog.getTargetSelector().getItemText (0), "Export settings");
    EXPECT_EQ (dialog.getActiveProfile().id, "export");
    EXPECT_EQ (dialog.getProfileNote().getText(), "What the export guarantees.");
    // The passed profile is added in front of the loaded ones and replaces none of them, hence one
    // more than loadProfiles() returns.
    EXPECT_EQ (dialog.getProfiles().size(), LoudnessFileCheck::loadProfiles().size() + 1);
}

TEST_F (DialogFixture, CustomLimitsDecideValidityStatusAndWhichButtonsWork)
{
    LoudnessFileCheckDialog dialog (manager);
    const auto file = writeTone (folder, "tone.wav", -23.0);
    // One checked file is needed before the limits are edited: without a row the save buttons
    // would be disabled whatever the limits are, and there would be no cells to read.
    checkNow (dialog, { file.getFullPathName() });
    ASSERT_EQ (dialog.getResults().size(), 1u);

    selectCustom (dialog);
    ASSERT_TRUE (dialog.isCustomSelected());
    for (int i = 0; i < LoudnessFileCheckDialog::numLimitFields; ++i)
    {
        EXPECT_TRUE (dialog.getLimitEditor (i).isVisible());
        EXPECT_FALSE (dialog.getLimitEditor (i).getBounds().isEmpty());
        EXPECT_FALSE (
            dialog.getLimitLabel (i).getBounds().intersects (dialog.getLimitEditor (i).getBounds()));
    }
    // The editors are addressed by index: 0 and 1 are the loudness minimum and maximum, 2 the true
    // peak, 3 the sample peak and 4 the LRA maximum. The texts in the cases below follow this
    // order.
    EXPECT_EQ (dialog.getLimitEditor (2).getTooltip(),
               "True peak maximum in dBTP. Leave blank for no limit.");
    EXPECT_EQ (dialog.getLimitEditor (0).getTooltip(),
               "Integrated minimum in LUFS. Leave blank for no limit.");

    // One set of field texts and what the dialog makes of it. numLimits counts limits, not filled
    // fields: a minimum and a maximum for the same metric form one limit. "-24", "-22" and "-1"
    // thus give 2, the loudness range and the true peak. Invalid input leaves the active profile
    // with no limits.
    struct Case
    {
        const char* label;
        std::array<const char*, 5> texts;
        // Id of the metric selector's item: 1 applies the first two fields to integrated loudness,
        // 2 to the whole-file RMS.
        int loudnessId;
        bool valid;
        size_t numLimits;
    };
    const Case cases[] = {
        { "initial texts", { "-24", "-22", "-1", "", "" }, 1, true, 2 },
        { "all blank", { "", "", "", "", "" }, 1, true, 0 },
        { "RMS bounds", { "-30", "-10", "", "-3", "" }, 2, true, 2 },
        { "minimum above maximum", { "-20", "-22", "-1", "", "" }, 1, false, 0 },
        { "negative LRA", { "", "", "", "", "-1" }, 1, false, 0 },
        { "not a number", { "12abc", "", "", "", "" }, 1, false, 0 },
        { "sample peak not a number", { "", "", "", "x", "" }, 1, false, 0 },
    };
    // Every case sets the selector and all five fields, so none depends on what the case before it
    // left behind.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        dialog.getMetricSelector().setSelectedId (c.loudnessId, juce::sendNotificationSync);
        for (int i = 0; i < 5; ++i)
            dialog.getLimitEditor (i).setText (c.texts[(size_t) i], true);
        // JUCE text editors post their change callback instead of calling it at once. The message
        // queue must run before the dialog has seen the new texts; without this the checks would
        // read the state of the previous case.
        settle();
        EXPECT_EQ (dialog.areLimitsValid(), c.valid);
        EXPECT_EQ (dialog.getActiveProfile().limits.size(), c.numLimits);
        EXPECT_EQ (dialog.getStatusText(),
                   c.valid ? "1 file(s). Hover over a result or value for its limit and status."
                           : "Enter finite numbers, minimum <= maximum, and a nonnegative LRA limit.");
        // Saving follows the validity of the limits, since a report states verdicts under them.
        // Rechecking, removing and clearing work on the files alone and stay enabled.
        EXPECT_EQ (buttonEnabled (dialog, LoudnessFileCheckDialog::ACTION_SAVE_HTML), c.valid);
        EXPECT_EQ (buttonEnabled (dialog, LoudnessFileCheckDialog::ACTION_SAVE_CSV), c.valid);
        EXPECT_TRUE (buttonEnabled (dialog, LoudnessFileCheckDialog::ACTION_RECHECK_ALL));
        EXPECT_TRUE (buttonEnabled (dialog, LoudnessFileCheckDialog::ACTION_REMOVE));
        EXPECT_TRUE (buttonEnabled (dialog, LoudnessFileCheckDialog::ACTION_CLEAR));
        EXPECT_EQ (dialog.cellText (0, LoudnessFileCheckDialog::resultColumn),
                   c.valid ? dialog.getResults()[0].summaryText (dialog.getActiveProfile())
                           : juce::String ("Invalid limits"));
        if (! c.valid)
        {
            // With invalid limits there is no status at all, which differs from
            // Status::NotEvaluated: an empty optional here, a real status when the limits are
            // valid but set nothing for a metric.
            for (int column = 1; column <= 8; ++column)
            {
                EXPECT_FALSE (dialog.cellStatus (0, column).has_value()) << column;
            }
        }
    }
    // With no limits every verdict is "Not evaluated".
    for (int i = 0; i < 5; ++i)
        dialog.getLimitEditor (i).setText ("", true);
    settle();
    // The last case was invalid, so this also shows that the dialog recovers: blank fields are
    // valid and give NotEvaluated, not an empty status.
    EXPECT_EQ (dialog.cellStatus (0, LoudnessFileCheckDialog::resultColumn), Status::NotEvaluated);
    EXPECT_EQ (dialog.getLimitEditor (0).getTooltip(),
               "Integrated minimum in LUFS. Leave blank for no limit.");

    // Back to a listed profile: the fields hide and its note shows.
    selectProfile (dialog, "podcast");
    EXPECT_FALSE (dialog.getLimitEditor (0).isVisible());
    EXPECT_TRUE (dialog.getLimitEditor (0).getBounds().isEmpty());
    EXPECT_EQ (dialog.getActiveProfile().id, "podcast");
    EXPECT_EQ (dialog.getProfileNote().getText(), dialog.getActiveProfile().note);
}

TEST_F (DialogFixture, CellTextsColoursAndTooltipsJudgeEachFileUnderTheProfile)
{
    LoudnessFileCheckDialog dialog (manager);
    // This profile limits integrated loudness to -24 to -22 LUFS and the true peak to at most -1
    // dBTP. The tones are chosen around that: -23 lies inside, -12 is too loud but its peak still
    // passes.
    selectProfile (dialog, "ebu-r128");
    const auto within = writeTone (folder, "within.wav", -23.0);
    const auto outside = writeTone (folder, "outside.wav", -12.0);
    // BS.1770 gates on blocks of 400 ms. 4800 frames at 48000 Hz are 100 ms, too short for a
    // single block, so the value is unavailable and not merely low.
    const auto brief = writeTone (folder, "brief.wav", -23.0, 4800); // 0.1 s: no integrated loudness
    checkNow (dialog, { within.getFullPathName(), outside.getFullPathName(), brief.getFullPathName() });
    ASSERT_EQ (dialog.getResults().size(), 3u);
    ASSERT_EQ (dialog.getNumRows(), 3);

    EXPECT_EQ (dialog.cellText (0, 1), "within.wav");
    EXPECT_EQ (dialog.cellText (0, 2), "Within range");
    EXPECT_EQ (dialog.cellText (1, 2), "Outside range");
    EXPECT_EQ (dialog.cellText (0, 3), "2.000");
    EXPECT_EQ (dialog.cellText (2, 3), "0.100");
    EXPECT_NEAR (dialog.cellText (0, 4).getDoubleValue(), -23.0, 0.1);
    EXPECT_EQ (dialog.cellText (2, 4), "Unavailable");
    // Three files fill the rows 0 to 2. Row 3 is past the end and must give an empty text, not
    // read outside the results; the tooltip is checked the same way with row 5.
    EXPECT_EQ (dialog.cellText (3, 1), "");

    EXPECT_EQ (dialog.cellStatus (0, 2), Status::WithinRange);
    EXPECT_EQ (dialog.cellStatus (1, 2), Status::OutsideRange);
    EXPECT_EQ (dialog.cellStatus (1, 4), Status::OutsideRange);
    EXPECT_EQ (dialog.cellStatus (1, 8), Status::WithinRange);  // true peak -12 dBTP <= -1
    // A metric without a limit in the profile still has a status, NotEvaluated, while the name and
    // duration columns below have none because they are not judged.
    EXPECT_EQ (dialog.cellStatus (0, 6), Status::NotEvaluated); // no LRA limit
    EXPECT_FALSE (dialog.cellStatus (0, 1).has_value());
    EXPECT_FALSE (dialog.cellStatus (0, 3).has_value());

    // The cell labels: status backgrounds and descriptions, selected rows in the list background colour.
    const auto listText = dialog.getTable().findColour (juce::ListBox::textColourId);
    const auto listBackground = dialog.getTable().findColour (juce::ListBox::backgroundColourId);
    struct CellCase
    {
        int row, column;
        bool selected;
        juce::Colour background;
        const char* description;
    };
    // The cases cover a pass, a selected failing cell, a column without a verdict and an
    // unavailable value. The last two stay transparent and without a description. Selection
    // changes the text colour but leaves the status background in place.
    const CellCase cells[] = {
        { 0, 2, false, juce::Colour (0xff2f9e5f).withAlpha (0.35f), "Within range" },
        { 1, 4, true, juce::Colour (0xffd9483b).withAlpha (0.35f), "Outside range" },
        { 0, 1, false, juce::Colours::transparentBlack, "" },
        { 2, 4, false, juce::Colours::transparentBlack, "" },
    };
    for (const auto& c : cells)
    {
        SCOPED_TRACE (juce::String (c.row) + "/" + juce::String (c.column));
        // Passing nullptr as the existing component makes the dialog create one, which the caller
        // then owns. In the application the table takes that role; here the unique_ptr does.
        std::unique_ptr<juce::Component> component (
            dialog.refreshComponentForCell (c.row, c.column, c.selected, nullptr));
        auto* label = dynamic_cast<juce::Label*> (component.get());
        ASSERT_NE (label, nullptr);
        EXPECT_EQ (label->getText(), dialog.cellText (c.row, c.column));
        EXPECT_EQ (label->findColour (juce::Label::backgroundColourId), c.background);
        EXPECT_EQ (label->getDescription(), c.description);
        EXPECT_EQ (label->findColour (juce::Label::textColourId), c.selected ? listBackground : listText);
        EXPECT_EQ (label->getTitle(), dialog.getTable().getHeader().getColumnName (c.column));
        bool clicks = true, childClicks = true;
        label->getInterceptsMouseClicks (clicks, childClicks);
        // The labels let clicks through to the row beneath them; otherwise clicking a cell would
        // not select its row.
        EXPECT_FALSE (clicks);
        // The same component comes back updated.
        EXPECT_EQ (dialog.refreshComponentForCell (c.row, c.column, c.selected, label), label);
    }

    const auto& result = dialog.getResults()[0];
    EXPECT_EQ (dialog.getCellTooltip (0, 1),
               within.getFullPathName() + "\nMeasured " + result.measuredAt.toISO8601 (true));
    // The expected line is built from the measured value, so the test fixes the wording and the
    // limits but not the last digits of the measurement.
    const auto integratedLine =
        "Integrated: " + LoudnessFileCheck::valueText (result.getValue (Metric::Integrated)) +
        " LUFS, within range (limit >= -24.00, <= -22.00 LUFS)";
    const auto truePeakLine =
        "True peak: " + LoudnessFileCheck::valueText (result.getValue (Metric::TruePeak)) +
        " dBTP, within range (limit <= -1.00 dBTP)";
    // The result column's tooltip has one line for each limit of the profile. LRA has no limit
    // here and so does not appear, though its own column still explains it.
    EXPECT_EQ (dialog.getCellTooltip (0, 2), "Within range\n" + integratedLine + "\n" + truePeakLine);
    EXPECT_TRUE (dialog.getCellTooltip (0, 4).startsWith (integratedLine + "\nBS.1770 gated loudness"));
    // Loudness range is built from 3 s windows, and the tone lasts 2 s, so there is no value even
    // for a file that passes. "no limit selected" comes from the profile, not from the missing
    // value.
    EXPECT_TRUE (dialog.getCellTooltip (0, 6).startsWith ("LRA: Unavailable, no limit selected\n"))
        << dialog.getCellTooltip (0, 6);
    EXPECT_EQ (dialog.getCellTooltip (0, 3), "48000 Hz, 2 channel(s), Stereo");
    EXPECT_TRUE (dialog.getCellTooltip (2, 4).startsWith ("Integrated: Unavailable, not evaluated (limit"))
        << dialog.getCellTooltip (2, 4);
    EXPECT_EQ (dialog.getCellTooltip (5, 1), "");

    // Invalid limits: every tooltip says so.
    selectCustom (dialog);
    dialog.getLimitEditor (0).setText ("12abc", true);
    settle();
    // Bad limits take away the verdict but not the measurement: the tooltip keeps the value and
    // replaces the range text.
    EXPECT_TRUE (dialog.getCellTooltip (0, 4).startsWith (
        "Integrated: " + LoudnessFileCheck::valueText (result.getValue (Metric::Integrated)) +
        " LUFS, invalid limits\n"));
}

TEST_F (DialogFixture, RowBackgroundsAlternateAndSelectedRowsInvert)
{
    LoudnessFileCheckDialog dialog (manager);
    const auto background = dialog.getTable().findColour (juce::ListBox::backgroundColourId);
    const auto text = dialog.getTable().findColour (juce::ListBox::textColourId);
    struct Case
    {
        int row;
        bool selected;
        juce::Colour expected;
    };
    // Even rows get the plain colour and odd rows 3 % of the other one. Selection swaps the two
    // colours, so row 3 when selected is the text colour with a little background mixed in.
    const Case cases[] = {
        { 0, false, background },
        { 1, false, background.interpolatedWith (text, 0.03f) },
        { 2, true, text },
        { 3, true, text.interpolatedWith (background, 0.03f) },
    };
    for (const auto& c : cases)
    {
        // The recording context keeps the fills as they were asked for, so exact colours and
        // bounds can be compared without rendering pixels.
        RecordingGraphicsContext context ({ 0, 0, 300, 32 });
        juce::Graphics g (context);
        dialog.paintRowBackground (g, c.row, 300, 32, c.selected);
        const auto fills = context.getFills();
        // Exactly one fill over the full row: a second one on top would change the visible colour
        // even if the first were right.
        ASSERT_EQ (fills.size(), 1u) << c.row;
        EXPECT_EQ (fills[0].getColour(), c.expected) << c.row;
        EXPECT_EQ (fills[0].bounds, juce::Rectangle<float> (0, 0, 300, 32));
    }
}

TEST_F (DialogFixture, MergingReplacesTheSameFileAndKeepsOldResultsWhenCancelled)
{
    LoudnessFileCheckDialog dialog (manager);
    const auto a = writeTone (folder, "a.wav", -23.0);
    const auto b = writeTone (folder, "b.wav", -20.0);
    const auto c = writeTone (folder, "c.wav", -16.0);

    // Checking the same file twice keeps one row, holding the newer result.
    checkNow (dialog, { a.getFullPathName() });
    const auto firstTime = dialog.getResults()[0].measuredAt;
    // Puts some milliseconds between the two measurements. The comparison below is strict, and two
    // checks within the same clock tick would have equal times.
    juce::Thread::sleep (5);
    checkNow (dialog, { a.getFullPathName() });
    ASSERT_EQ (dialog.getResults().size(), 1u);
    EXPECT_GT (dialog.getResults()[0].measuredAt, firstTime);

    // Cancel during the second of three new files: the first file's result and the second's
    // "Cancelled" result; the third is never measured.
    dialog.performAction (LoudnessFileCheckDialog::ACTION_CLEAR);
    HeadlessProgress progress;
    // The status text reads "name (index/count)". Stopping on "(2/3)" lets a.wav finish and
    // cancels while b.wav is the current file.
    progress.stopWhen = [] (const juce::String& status) { return status.endsWith ("(2/3)"); };
    checkNow (dialog, { a.getFullPathName(), b.getFullPathName(), c.getFullPathName() }, progress);
    // A cancelled file that was not listed before gets a row of its own, while a file the check
    // did not reach gets none: three were asked for, two are listed.
    ASSERT_EQ (dialog.getResults().size(), 2u);
    EXPECT_EQ (dialog.getResults()[0].state, LoudnessFileCheck::ScanState::Complete);
    EXPECT_EQ (dialog.getResults()[1].file, b);
    EXPECT_EQ (dialog.getResults()[1].state, LoudnessFileCheck::ScanState::Cancelled);
    EXPECT_EQ (progress.statuses, juce::StringArray ({ "a.wav (1/3)", "b.wav (2/3)" }));
    // After a check the last row is selected.
    EXPECT_EQ (dialog.getTable().getSelectedRow(), 1);
    EXPECT_EQ (dialog.getTable().getNumSelectedRows(), 1);

    // A cancelled recheck of a listed file keeps its old result.
    const auto kept = dialog.getResults()[0];
    HeadlessProgress cancelAtOnce;
    cancelAtOnce.stopWhen = [] (const juce::String&) { return true; };
    // The merge rule differs for a file that already has a complete result: here the cancelled one
    // is dropped, so stopping a recheck does not lose a measurement.
    checkNow (dialog, { a.getFullPathName() }, cancelAtOnce);
    ASSERT_EQ (dialog.getResults().size(), 2u);
    EXPECT_EQ (dialog.getResults()[0].state, LoudnessFileCheck::ScanState::Complete);
    EXPECT_EQ (dialog.getResults()[0].measuredAt, kept.measuredAt);

    // A failed measurement is listed with the reader's message.
    const auto notAudio = folder.getFile ("notes.txt");
    // The file exists and can be read but holds no audio, so the failure comes from opening it as
    // audio and not from a missing file.
    ASSERT_TRUE (notAudio.replaceWithText ("not audio"));
    checkNow (dialog, { notAudio.getFullPathName() });
    ASSERT_EQ (dialog.getResults().size(), 3u);
    EXPECT_EQ (dialog.getResults()[2].state, LoudnessFileCheck::ScanState::Failed);
    EXPECT_EQ (dialog.cellText (2, 2), dialog.getResults()[2].message);
}

TEST_F (DialogFixture, ARelativePathIsResolvedAgainstTheWorkingDirectory)
{
    LoudnessFileCheckDialog dialog (manager);
    const auto file = writeTone (folder, "relative.wav", -23.0);
    // The working directory belongs to the whole process. It is put back right after the check and
    // before the results are asserted, so a failed expectation about them cannot leave later tests
    // in the temporary folder.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (folder.folder.setAsCurrentWorkingDirectory());
    checkNow (dialog, { "relative.wav" });
    ASSERT_TRUE (previous.setAsCurrentWorkingDirectory());
    ASSERT_EQ (dialog.getResults().size(), 1u);
    // The result holds the full path, which keeps the row valid after the working directory has
    // changed back.
    EXPECT_EQ (dialog.getResults()[0].file, file);
    EXPECT_EQ (dialog.getResults()[0].state, LoudnessFileCheck::ScanState::Complete);
}

TEST_F (DialogFixture, DroppedFilesAreMeasuredOffTheMessageThreadAndACheckCancelsAtOnce)
{
    LoudnessFileCheckDialog dialog (manager);
    const auto a = writeTone (folder, "a.wav", -23.0);
    const auto b = writeTone (folder, "b.wav", -18.0);
    EXPECT_FALSE (dialog.isInterestedInFileDrag ({}));
    EXPECT_TRUE (dialog.isInterestedInFileDrag ({ "anything.txt" })); // no filtering by extension

    // The measuring function waits until the test lets it go, so the check is seen running.
    std::atomic<bool> release { false }, measuredOffMessageThread { false };
    // The measuring function runs on another thread than the test, so what they share is atomic.
    std::atomic<int> calls { 0 };
    dialog.setMeasureFunction (
        [&] (const juce::File& file, const LoudnessFileCheck::ProgressCallback& progress) {
            ++calls;
            measuredOffMessageThread = ! juce::MessageManager::getInstance()->isThisTheMessageThread();
            while (! release.load())
            {
                // The progress callback is also the way a cancel arrives: it returns false once
                // the check is to stop. A measuring function must keep calling it, or the cancel
                // goes unnoticed until the file is done.
                if (! progress (0.5))
                {
                    LoudnessFileCheck::Result cancelled;
                    cancelled.file = file;
                    cancelled.state = LoudnessFileCheck::ScanState::Cancelled;
                    cancelled.message = "Cancelled";
                    return cancelled;
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
            return LoudnessFileCheck::measure (file, progress);
        });

    int finished = 0;
    dialog.onCheckFinished = [&] { ++finished; };
    dialog.filesDropped ({ a.getFullPathName(), b.getFullPathName() }, 10, 10);
    // filesDropped returned while the first file is being measured.
    EXPECT_TRUE (dialog.isChecking());
    EXPECT_FALSE (dialog.isInterestedInFileDrag ({ b.getFullPathName() }));
    // Waits until the first file is really being measured. A cancel sent earlier could stop the
    // check before it reached a file, and the Cancelled row expected below would not be certain.
    ASSERT_TRUE (pumpUntil ([&] { return calls.load() == 1; }));
    EXPECT_TRUE (measuredOffMessageThread.load());
    dialog.checkFiles ({ b.getFullPathName() }); // refused while a check runs
    EXPECT_TRUE (dialog.getResults().empty());

    // Cancel: the file being measured ends as Cancelled, the second is not measured.
    dialog.cancelCheck();
    ASSERT_TRUE (pumpUntil ([&] { return ! dialog.isChecking(); }));
    EXPECT_EQ (finished, 1);
    // One call means that neither the second dropped file nor the refused checkFiles request
    // reached the measuring function.
    EXPECT_EQ (calls.load(), 1);
    ASSERT_EQ (dialog.getResults().size(), 1u);
    EXPECT_EQ (dialog.getResults()[0].state, LoudnessFileCheck::ScanState::Cancelled);

    // Released, a drop measures both files.
    release = true;
    dialog.filesDropped ({ a.getFullPathName(), b.getFullPathName() }, 0, 0);
    ASSERT_TRUE (pumpUntil ([&] { return ! dialog.isChecking(); }));
    // The cancelled row of a.wav is replaced by its complete result and b.wav is added, so there
    // are two rows and not three.
    ASSERT_EQ (dialog.getResults().size(), 2u);
    EXPECT_EQ (dialog.getResults()[0].state, LoudnessFileCheck::ScanState::Complete);
    EXPECT_EQ (dialog.getResults()[1].state, LoudnessFileCheck::ScanState::Complete);
}

TEST_F (DialogFixture, DestroyingTheDialogDuringACheckStopsTheTask)
{
    const auto a = writeTone (folder, "a.wav", -23.0);
    // Declared outside the inner scope because the measuring function holds references to them and
    // still runs while the dialog is being destroyed.
    std::atomic<bool> sawCancel { false }, started { false };
    {
        LoudnessFileCheckDialog dialog (manager);
        dialog.setMeasureFunction (
            [&] (const juce::File& file, const LoudnessFileCheck::ProgressCallback& progress) {
                started = true;
                // The loop has no other exit than the progress callback returning false, so the
                // scope can be left only if the dialog's destruction cancels the task.
                while (progress (0.0))
                    std::this_thread::sleep_for (std::chrono::milliseconds (2));
                sawCancel = true;
                LoudnessFileCheck::Result result;
                result.file = file;
                result.state = LoudnessFileCheck::ScanState::Cancelled;
                return result;
            });
        dialog.checkFiles ({ a.getFullPathName() });
        ASSERT_TRUE (pumpUntil ([&] { return started.load(); }));
    }
    // Read straight after the destructor, without pumping or waiting. The flag is sure to be set
    // because the destructor waits for the worker and does not merely ask it to stop.
    EXPECT_TRUE (sawCancel.load());
}

TEST_F (DialogFixture, RecheckRemoveAndClearWorkOnTheListedFiles)
{
    LoudnessFileCheckDialog dialog (manager);
    const auto a = writeTone (folder, "a.wav", -23.0);
    const auto b = writeTone (folder, "b.wav", -20.0);
    checkNow (dialog, { a.getFullPathName(), b.getFullPathName() });
    ASSERT_EQ (dialog.getResults().size(), 2u);
    const auto before = dialog.getResults()[1].measuredAt;

    // Recheck all: every listed file measured again, in table order, still two rows.
    juce::Thread::sleep (5);
    HeadlessProgress progress;
    // A button click cannot pass callbacks along, so they are set on the dialog beforehand. The
    // dialog keeps a pointer to a local that is destroyed before it, which is why the pointer is
    // cleared after the check.
    dialog.setHeadlessCallbacks (&progress.callbacks);
    dialog.getButton (LoudnessFileCheckDialog::ACTION_RECHECK_ALL).triggerClick();
    // triggerClick posts the click, so isChecking() is still false right after it. Waiting for
    // that alone would end at once; the two statuses prove that the check has started and reached
    // both files.
    pumpUntil ([&] { return progress.statuses.size() == 2 && ! dialog.isChecking(); }, 10000);
    dialog.setHeadlessCallbacks (nullptr);
    EXPECT_EQ (progress.statuses, juce::StringArray ({ "a.wav (1/2)", "b.wav (2/2)" }));
    ASSERT_EQ (dialog.getResults().size(), 2u);
    EXPECT_GT (dialog.getResults()[1].measuredAt, before);

    // Remove: the first selected row.
    dialog.getTable().selectRow (0);
    dialog.performAction (LoudnessFileCheckDialog::ACTION_REMOVE);
    ASSERT_EQ (dialog.getResults().size(), 1u);
    EXPECT_EQ (dialog.getResults()[0].file, b);
    EXPECT_EQ (dialog.getNumRows(), 1);
    EXPECT_EQ (dialog.getStatusText(), "1 file(s). Hover over a result or value for its limit and status.");

    // Remove without a selection changes nothing.
    dialog.getTable().deselectAllRows();
    dialog.performAction (LoudnessFileCheckDialog::ACTION_REMOVE);
    EXPECT_EQ (dialog.getResults().size(), 1u);

    dialog.performAction (LoudnessFileCheckDialog::ACTION_CLEAR);
    EXPECT_TRUE (dialog.getResults().empty());
    EXPECT_EQ (dialog.getStatusText(), "Add or drop WAV or FLAC files to check them.");
    EXPECT_FALSE (buttonEnabled (dialog, LoudnessFileCheckDialog::ACTION_SAVE_HTML));
}

TEST_F (DialogFixture, ReportsAreSavedRefusedOverAnInputAndFailuresAreShown)
{
    LoudnessFileCheckDialog dialog (manager);
    selectProfile (dialog, "ebu-r128");
    const auto a = writeTone (folder, "a.wav", -23.0);
    const auto b = writeTone (folder, "b.wav", -12.0);
    checkNow (dialog, { a.getFullPathName(), b.getFullPathName() });
    ASSERT_EQ (dialog.getResults().size(), 2u);

    // Over an input audio file: refused, the audio untouched.
    juce::MemoryBlock audioBefore, audioAfter;
    ASSERT_TRUE (a.loadFileAsData (audioBefore));
    // The second argument chooses the format: true writes HTML, false CSV.
    EXPECT_FALSE (dialog.writeReport (a, true));
    EXPECT_EQ (dialog.getStatusText(), "A report cannot overwrite an input audio file.");
    ASSERT_TRUE (a.loadFileAsData (audioAfter));
    EXPECT_EQ (audioBefore, audioAfter);

    // The same file through a symbolic link is refused too.
    const auto link = folder.getFile ("link.wav");
    // The link has another path than the listed file, so comparing path texts would let it pass
    // and the write would go through to the audio. The refusal has to look at the file behind the
    // link.
    ASSERT_TRUE (a.createSymbolicLink (link, true));
    EXPECT_FALSE (dialog.writeReport (link, false));
    juce::MemoryBlock audioAfterLink;
    ASSERT_TRUE (a.loadFileAsData (audioAfterLink));
    EXPECT_EQ (audioBefore, audioAfterLink);

    // HTML and CSV: the reports of the listed results under the active profile.
    const auto html = folder.getFile ("report.html");
    // The target already exists, so this also covers replacing an older report: the whole content
    // must be the new one, with nothing of the old text left.
    ASSERT_TRUE (html.replaceWithText ("old report"));
    EXPECT_TRUE (dialog.writeReport (html, true));
    EXPECT_EQ (dialog.getStatusText(), "Saved " + html.getFullPathName());
    EXPECT_EQ (html.loadFileAsString(),
               LoudnessFileCheck::html (dialog.getResults(), dialog.getActiveProfile()));
    EXPECT_TRUE (html.loadFileAsString().contains ("class=\"outside\""));

    const auto csv = folder.getFile ("report.csv");
    EXPECT_TRUE (dialog.writeReport (csv, false));
    const auto csvText = csv.loadFileAsString();
    EXPECT_TRUE (csvText.startsWith ("File,Profile,Result,"));
    EXPECT_EQ (juce::StringArray::fromTokens (csvText, "\n", "").size(), 4); // header, two rows, end
    // With each CR LF pair taken out, a line feed that remains would be one without its carriage
    // return.
    EXPECT_FALSE (csvText.replace ("\r\n", "").contains ("\n")) << "every line ends in CR LF";

    // A write that fails part-way (the disk full) leaves the existing report as it was.
    const auto countFiles = [&] { return folder.folder.getNumberOfChildFiles (juce::File::findFiles, "*"); };
    // Counted before the failing write, so a temporary file left in the folder would show as one
    // more afterwards.
    const int filesBefore = countFiles();
    {
        // 64 bytes are less than the report needs, so the write starts and then fails. The inner
        // scope lifts the limit before the checks that follow, since it applies to every file the
        // process writes, test output included.
        const ScopedFileSizeLimit limit (64);
        ASSERT_TRUE (limit.active);
        // Asks for CSV on the path of the HTML report. The contents would differ, so the
        // comparison below notices even a complete overwrite.
        EXPECT_FALSE (dialog.writeReport (html, false));
    }
    EXPECT_EQ (dialog.getStatusText(), "Could not save " + html.getFullPathName());
    EXPECT_EQ (html.loadFileAsString(),
               LoudnessFileCheck::html (dialog.getResults(), dialog.getActiveProfile()));
    EXPECT_EQ (countFiles(), filesBefore) << "no temporary file is left";

    // Failures: a folder that does not exist, a folder as the target.
    const auto missing = folder.getFile ("missing").getChildFile ("report.csv");
    // The missing parent folder is not created on the way: the save fails and the path stays
    // absent.
    EXPECT_FALSE (dialog.writeReport (missing, false));
    EXPECT_EQ (dialog.getStatusText(), "Could not save " + missing.getFullPathName());
    EXPECT_FALSE (missing.exists());
    EXPECT_FALSE (dialog.writeReport (folder.folder, true));
    EXPECT_EQ (dialog.getStatusText(), "Could not save " + folder.folder.getFullPathName());
    EXPECT_TRUE (folder.folder.isDirectory());
}

TEST_F (DialogFixture, ChooserButtonsOpenWithoutBlockingAndACancelledChooserChangesNothing)
{
    LoudnessFileCheckDialog dialog (manager);
    // Without listed files the report buttons open nothing.
    dialog.performAction (LoudnessFileCheckDialog::ACTION_SAVE_HTML);
    dialog.performAction (LoudnessFileCheckDialog::ACTION_SAVE_CSV);
    EXPECT_EQ (dialog.getFileChooser().getChooser(), nullptr);

    dialog.performAction (LoudnessFileCheckDialog::ACTION_ADD_FILES); // returns at once
    auto* chooser = dialog.getFileChooser().getChooser();
    ASSERT_NE (chooser, nullptr);
    // Cancelled (no file chosen): nothing is checked.
    dialog.getFileChooser().callback (*chooser);
    EXPECT_FALSE (dialog.isChecking());
    EXPECT_TRUE (dialog.getResults().empty());

    const auto file = writeTone (folder, "tone.wav", -23.0);
    checkNow (dialog, { file.getFullPathName() });
    // Kept for comparison: both a successful and a failed save change the status text, so an
    // unchanged one shows that no write was attempted.
    const auto status = dialog.getStatusText();
    dialog.performAction (LoudnessFileCheckDialog::ACTION_SAVE_CSV);
    ASSERT_NE (dialog.getFileChooser().getChooser(), chooser) << "a new chooser replaces the old one";
    dialog.getFileChooser().callback (*dialog.getFileChooser().getChooser());
    EXPECT_EQ (dialog.getStatusText(), status) << "a cancelled save writes nothing";
}
} // namespace MARIVANE_UNITY_ID

// The batch export dialog (its settings, OK, Cancel and Reset inside a dialog window) and the file-check
// window (size, limits, close and reopen).

#include "DialogTestSupport.h"

#include "loudness/engine/LoudnessUserSettings.h"
#include "loudness/gui/dialogs/LoudnessAudioFileExportDialog.h"
#include "loudness/gui/dialogs/LoudnessFileCheckWindow.h"

#include <gtest/gtest.h>

namespace MARIVANE_UNITY_ID
{

using namespace DialogTestSupport;

namespace
{
/** Shows the dialog in a modal dialog window without a nested loop and records the window's result. */
struct DialogRun
{
    // Ownership of the dialog passes to the window's content, so a caller hands over a heap object
    // and must not delete it. The window itself is not owned here: the modal callback writes into
    // this object through `this`, so a DialogRun has to stay alive until the window has been
    // dismissed.
    explicit DialogRun (LoudnessAudioFileExportDialog* dialog)
    {
        juce::DialogWindow::LaunchOptions options;
        options.dialogTitle = "Batch Export";
        options.content.setOwned (dialog);
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = false;
        window = options.create();
        window->setVisible (true);
        // The last argument turns off deletion on dismissal: the window outlives its modal state,
        // and the test deletes it itself.
        window->enterModalState (
            true, juce::ModalCallbackFunction::create ([this] (int value) { result = value; }), false);
    }

    // -1 means the window is still open. The buttons report 1 for OK and 0 for Cancel, so neither
    // can be mistaken for it.
    int result = -1;
    juce::Component::SafePointer<juce::DialogWindow> window;
};

// Fills the settings and returns the same object, so the call can sit inside a dialog's
// constructor arguments. The dialog writes back to that object later, which is why each test
// declares its settings before the dialog.
LoudnessUserSettings&
settingsWith (LoudnessUserSettings& settings, const juce::String& folder, const juce::String& pattern)
{
    settings.update ([&] (LoudnessUserSettings::Values& values) {
        values.exportDirectory = folder;
        values.exportPattern = pattern;
    });
    return settings;
}
} // namespace

TEST (ExportDialog, ShowsTheStoredSettingsInItsLayout)
{
    LoudnessUserSettings settings;
    LoudnessAudioFileExportDialog dialog (settingsWith (settings, "/music/out", "%filename%-master"));
    EXPECT_EQ (dialog.getWidth(), 600);
    EXPECT_EQ (dialog.getHeight(), 140);
    EXPECT_EQ (dialog.directoryEditor.getText(), "/music/out");
    EXPECT_EQ (dialog.patternEditor.getText(), "%filename%-master");
    // Read-only only blocks typing; setText from code still works, and the tests below rely on
    // that.
    EXPECT_TRUE (dialog.directoryEditor.isReadOnly());
    EXPECT_FALSE (dialog.patternEditor.isReadOnly());
    EXPECT_EQ (dialog.directoryLabel.getText(), "Export Directory:");
    EXPECT_EQ (dialog.patternLabel.getText(), "Filename Pattern:");
    EXPECT_EQ (dialog.noteLabel.getText(), "Note: Enter %filename% for input filename");
    EXPECT_EQ (dialog.browseButton.getButtonText(), "Browse...");

    struct Case
    {
        juce::Component* component;
        juce::Rectangle<int> bounds;
    };
    // The numbers follow from a 10 pixel margin, 120 pixel labels and buttons and 8 pixel gaps.
    // The editors start at 10 + 120 + 8 = 138 and are 580 - 256 = 324 wide, so they end at 462, 8
    // before the right-hand buttons at 600 - 10 - 120 = 470. The bottom row ends at 108 + 22 =
    // 130, 10 above the lower edge.
    const Case cases[] = {
        { &dialog.directoryLabel, { 10, 10, 120, 22 } },
        { &dialog.directoryEditor, { 138, 10, 580 - 256, 22 } },
        { &dialog.browseButton, { 470, 10, 120, 22 } },
        { &dialog.patternLabel, { 10, 40, 120, 22 } },
        { &dialog.resetButton, { 470, 40, 120, 22 } },
        { &dialog.noteLabel, { 138, 70, 580 - 256, 22 } },
        { &dialog.okButton, { 342, 108, 120, 22 } },
        { &dialog.cancelButton, { 470, 108, 120, 22 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.component->getBounds(), c.bounds) << c.component->getName();
}

TEST (ExportDialog, OkStoresBothSettingsAndClosesWithOne)
{
    LoudnessUserSettings settings;
    auto* dialog = new LoudnessAudioFileExportDialog (settingsWith (settings, "/a", "%filename%-optimized"));
    DialogRun run (dialog);
    dialog->directoryEditor.setText ("/exports/today", false);
    dialog->patternEditor.setText ("mastered", false); // without %filename%: stored unchanged
    dialog->okButton.triggerClick();
    // triggerClick only posts a message, so nothing is stored or closed until the message loop has
    // run.
    ASSERT_TRUE (pumpUntil ([&] { return run.result != -1; }, 10000));
    EXPECT_EQ (run.result, 1);
    EXPECT_EQ (settings.getValues().exportDirectory, "/exports/today");
    EXPECT_EQ (settings.getValues().exportPattern, "mastered");
    // Deleting the window deletes the dialog it owns, so the dialog pointer must not be used after
    // this.
    delete run.window.getComponent();
}

TEST (ExportDialog, CancelStoresNothingButResetHasAlreadyStoredThePattern)
{
    LoudnessUserSettings settings;
    auto* dialog = new LoudnessAudioFileExportDialog (settingsWith (settings, "/a", "custom-%filename%"));
    DialogRun run (dialog);
    dialog->patternEditor.setText ("typed", false);
    dialog->directoryEditor.setText ("/elsewhere", false);
    dialog->resetButton.triggerClick();
    // Reset writes the default pattern to the settings at once, not only to the text field, so it
    // holds without OK.
    ASSERT_TRUE (
        pumpUntil ([&] { return dialog->patternEditor.getText() == "%filename%-optimized"; }, 10000));
    EXPECT_EQ (settings.getValues().exportPattern, "%filename%-optimized");

    // An edit made after the reset shows that Cancel drops the typed text but leaves the pattern
    // the reset stored. The directory typed earlier is dropped too, so "/a" remains.
    dialog->patternEditor.setText ("typed again", false);
    dialog->cancelButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return run.result != -1; }, 10000));
    EXPECT_EQ (run.result, 0);
    EXPECT_EQ (settings.getValues().exportPattern, "%filename%-optimized");
    EXPECT_EQ (settings.getValues().exportDirectory, "/a");
    delete run.window.getComponent();
}

TEST (ExportDialog, BrowseOpensAFolderChooserWithoutBlockingAndACancelChangesNothing)
{
    LoudnessUserSettings settings;
    LoudnessAudioFileExportDialog dialog (settingsWith (settings, "/music/out", "p"));
    EXPECT_EQ (dialog.getChooser().getChooser(), nullptr);
    // Calling the handler directly skips the posted click, so no messages need pumping before the
    // chooser is checked.
    dialog.buttonClicked (&dialog.browseButton); // returns at once: the chooser is asynchronous
    auto* chooser = dialog.getChooser().getChooser();
    ASSERT_NE (chooser, nullptr);
    ASSERT_TRUE (dialog.getChooser().callback);
    dialog.getChooser().callback (*chooser); // cancelled: no folder chosen
    EXPECT_EQ (dialog.directoryEditor.getText(), "/music/out");
    EXPECT_EQ (settings.getValues().exportDirectory, "/music/out");
}

// Here the dialog lives on the stack with no window around it, so OK has to store the values
// without relying on a parent to close.
TEST (ExportDialog, OkWithoutADialogWindowStoresAndClosesNothing)
{
    LoudnessUserSettings settings;
    LoudnessAudioFileExportDialog dialog (settingsWith (settings, "/a", "p"));
    dialog.patternEditor.setText ("q", false);
    dialog.buttonClicked (&dialog.okButton);
    EXPECT_EQ (settings.getValues().exportPattern, "q");
    EXPECT_EQ (settings.getValues().exportDirectory, "/a");
}

TEST (FileCheckWindow, FitsItsDialogHidesOnCloseAndReopensWithItsRows)
{
    // The manager and the folder are declared before the window's owner, so they are destroyed
    // after the window that uses them.
    PluginLookAndFeelManager manager;
    applyTheme (manager, true);
    LoudnessFileCheckFixtures::TemporaryFolder folder;
    const auto tone = writeTone (folder, "tone.wav", -23.0);

    std::unique_ptr<LoudnessFileCheckWindow> owner;
    LoudnessFileCheckWindow::open (owner, manager, {});
    ASSERT_NE (owner, nullptr);
    auto* window = owner.get();
    EXPECT_EQ (window->getName(), "ZEM File Check");
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isOnDesktop());
    auto& dialog = window->getDialog();
    EXPECT_EQ (dialog.getWidth(), 1152);
    EXPECT_EQ (dialog.getHeight(), 648);
    EXPECT_GE (window->getWidth(), 1152);
    EXPECT_GT (window->getHeight(), 648); // the title bar
    EXPECT_EQ (window->getContentComponent(), &dialog);
    auto* constrainer = window->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // The minimum equals the opening size, so the window can grow up to 2400 x 1600 but never
    // shrink below its dialog.
    EXPECT_EQ (constrainer->getMinimumWidth(), window->getWidth());
    EXPECT_EQ (constrainer->getMinimumHeight(), window->getHeight());
    EXPECT_EQ (constrainer->getMaximumWidth(), 2400);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1600);
    EXPECT_EQ (window->getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
               dialog.getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    // With no colour set on the window itself, the lookup falls through to the look-and-feel, so
    // the background follows the theme.
    EXPECT_FALSE (window->isColourSpecified (juce::ResizableWindow::backgroundColourId));

    HeadlessProgress progress;
    dialog.setHeadlessCallbacks (&progress.callbacks);
    window->closeButtonPressed();
    // Closing only hides the window; the owner keeps it, which is what lets the next open return
    // the same pointer.
    EXPECT_FALSE (window->isVisible());
    LoudnessFileCheckWindow::open (owner, manager, { tone.getFullPathName() });
    EXPECT_EQ (owner.get(), window) << "the window is reused";
    EXPECT_TRUE (window->isVisible());
    // No messages are pumped between open and this check, so the row must exist by the time open
    // returns.
    ASSERT_EQ (dialog.getResults().size(), 1u);

    window->closeButtonPressed();
    LoudnessFileCheckWindow::open (owner, manager, {});
    EXPECT_EQ (dialog.getResults().size(), 1u) << "the table survives closing";
    // The progress object is declared after the owner and is destroyed first, so the dialog must
    // let go of its callbacks before the test ends.
    dialog.setHeadlessCallbacks (nullptr);
}
} // namespace MARIVANE_UNITY_ID

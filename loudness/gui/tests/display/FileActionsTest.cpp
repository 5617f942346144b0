// How the user reaches the audio files' windows from the editor: the visualiser menu's two entries open
// the file-check window (owned by the surface, kept while hidden, re-themed with the surface, deleted
// with it) and the export, which goes through the asynchronous "Batch Export" dialog for any number of
// inputs but one and through an asynchronous save chooser for one.

#include "DialogTestSupport.h"

#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/progress/PluginProgressWindow.h"
#include "loudness/engine/Loudness.h"
#include "loudness/engine/LoudnessGlobals.h"
#include "loudness/files/player/LoudnessAudioFilePlayer.h"
#include "loudness/gui/content/LoudnessGui.h"
#include "loudness/gui/dialogs/LoudnessAudioFileExportDialog.h"
#include "loudness/gui/dialogs/LoudnessFileActions.h"
#include "loudness/gui/dialogs/LoudnessFileCheckWindow.h"
#include "loudness/gui/pages/LoudnessVisualizationPage.h"
#include "loudness/gui/surface/LoudnessGuiStandard.h"
#include "loudness/processor/LoudnessAudioProcessor.h"
#include "loudness/processor/tests/ProcessorTestSupport.h"
#include "tests/support/MessagePumping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace MARIVANE_UNITY_ID
{

using namespace DialogTestSupport;

namespace
{
/** A prepared processor with its file player and a themed surface built on it. */
struct SurfaceFixture
{
    SurfaceFixture()
    {
        player = &LoudnessAudioFilePlayer::attach (processor);
        prepareProcessor (processor, 48000.0, 512);
        applyTheme (manager, false);
        surface = LoudnessGui::makeSurface (processor, &manager);
        surface->setSize (1024, 576);
        surface->build();
    }
    ~SurfaceFixture() { surface.reset(); }

    /** Runs the visualiser menu's entry `text` as a click on it would. */
    void chooseMenuEntry (const juce::String& text)
    {
        auto menu = LoudnessVisualizationRows::buildVisualizerMenu (*surface);
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == text)
            {
                ASSERT_TRUE (it.getItem().isEnabled);
                it.getItem().action();
                return;
            }
        FAIL() << "no menu entry " << text;
    }

    LoudnessAudioProcessor processor;
    LoudnessAudioFilePlayer* player = nullptr;
    PluginLookAndFeelManager manager;
    std::unique_ptr<LoudnessGuiStandard> surface;
};

/** The user settings as they were, put back when the test ends. */
struct ScopedUserSettings
{
    ScopedUserSettings() : saved (LoudnessGlobals::getUserSettings().getValues()) {}
    ~ScopedUserSettings()
    {
        LoudnessGlobals::getUserSettings().update ([this] (LoudnessUserSettings::Values& values) {
            values.exportDirectory = saved.exportDirectory;
            values.exportPattern = saved.exportPattern;
        });
    }
    LoudnessUserSettings::Values saved;
};

/** The alert window shown on the desktop, if one is. */
juce::AlertWindow* findAlert()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i));
            alert != nullptr && alert->isVisible())
            return alert;
    return nullptr;
}

/** The value the progress bar of a progress window's alert shows (through its accessibility value, the
    one public reading of it); negative when there is no bar. */
double progressShownBy (juce::AlertWindow& alert)
{
    for (auto* child : alert.getChildren())
        if (auto* bar = dynamic_cast<juce::ProgressBar*> (child))
            if (auto* handler = bar->getAccessibilityHandler())
                if (auto* value = handler->getValueInterface())
                    return value->getCurrentValue();
    return -1.0;
}

/** Clicks the "Cancel" button of an alert as the user would. */
void clickCancel (juce::AlertWindow& alert)
{
    for (auto* child : alert.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child);
            button != nullptr && button->getButtonText() == "Cancel" && button->onClick)
        {
            // The click's own action, at once: triggerClick would post it behind whatever the message
            // queue holds, and on a fast machine the export may be over by then.
            button->onClick();
            return;
        }
    ADD_FAILURE() << "the progress window has no Cancel button";
}

/** Counts its ticks: while it ticks, the message thread is free. */
struct TickCounter : juce::Timer
{
    TickCounter() { startTimer (5); }
    ~TickCounter() override { stopTimer(); }
    void timerCallback() override { ++ticks; }
    int ticks = 0;
};

/** Bytes of a file. */
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    EXPECT_TRUE (file.loadFileAsData (block)) << file.getFullPathName();
    return block;
}

/** Files in `folder`, hidden ones included (the export's temporary file is hidden). */
int filesIn (const juce::File& folder)
{
    return folder.getNumberOfChildFiles (juce::File::findFiles);
}

/** What every export from the editor leaves behind, however it ended: the processor's suspension, the
    engine's export flag and the file state are as before it. */
void expectRestored (SurfaceFixture& f)
{
    EXPECT_FALSE (f.processor.isSuspended());
    EXPECT_FALSE (f.processor.getEngine().exporting.load());
    EXPECT_FALSE (f.player->getFile().isFileSaving());
}

/** A file long enough for an export to be caught while it renders. */
constexpr juce::int64 longFileFrames = 48000 * 60;

/** Pumps until the running export's window shows a render under way (some progress). */
bool pumpUntilRendering (LoudnessFileActions& actions)
{
    return pumpUntil ([&] {
        auto* progress = actions.getExportProgress();
        auto* alert = progress != nullptr ? progress->getAlertWindow() : nullptr;
        return alert != nullptr && progressShownBy (*alert) > 0.0;
    });
}

LoudnessAudioFileExportDialog& batchDialogOf (juce::DialogWindow& window)
{
    auto* dialog = dynamic_cast<LoudnessAudioFileExportDialog*> (window.getContentComponent());
    EXPECT_NE (dialog, nullptr);
    return *dialog;
}
} // namespace

TEST (FileActions, TheSurfaceOpensTheFileCheckWindowOnDemandRethemesItAndDeletesItWithItself)
{
    LoudnessFileCheckFixtures::TemporaryFolder folder;
    const auto tone = writeTone (folder, "tone.wav", -23.0);
    SurfaceFixture f;
    auto* actions = f.surface->getWindows().getFileActions();
    ASSERT_NE (actions, nullptr);
    EXPECT_EQ (actions, f.surface->getWindows().getFileActions()) << "one per surface";
    EXPECT_EQ (actions->getFileCheckWindow(), nullptr) << "opened on demand only";

    // Nothing exported yet: the window opens empty, without a check.
    f.chooseMenuEntry (LoudnessVisualizationRows::fileCheckMenuText);
    auto* window = actions->getFileCheckWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isOnDesktop());
    auto& dialog = window->getDialog();
    EXPECT_FALSE (dialog.isChecking());
    EXPECT_TRUE (dialog.getResults().empty());

    // A check runs off the message thread: the call returns while it measures.
    actions->openFileCheckWindow ({ tone.getFullPathName() });
    EXPECT_EQ (actions->getFileCheckWindow(), window) << "the window is reused";
    EXPECT_TRUE (pumpUntil ([&] { return ! dialog.isChecking(); }));
    ASSERT_EQ (dialog.getResults().size(), 1u);
    EXPECT_EQ (dialog.getResults()[0].file, tone);

    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    f.chooseMenuEntry (LoudnessVisualizationRows::fileCheckMenuText);
    EXPECT_EQ (actions->getFileCheckWindow(), window);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (dialog.getResults().size(), 1u) << "the rows survive closing";

    // A theme change reaches the window with the surface's next layout pass.
    const auto counterOf = [] (juce::Component& c) {
        return (int) c.getProperties().getWithDefault ("lookAndFeelChangeCounter", -1);
    };
    applyTheme (f.manager, true);
    const int counter = f.manager.getLookAndFeel (1)->changeCounter;
    ASSERT_NE (counterOf (*window), counter);
    f.surface->updateLayout();
    EXPECT_EQ (counterOf (*window), counter);
    EXPECT_EQ (&dialog.getLookAndFeel(), f.manager.getLookAndFeel (1));

    const juce::Component::SafePointer<juce::Component> watched (window);
    f.surface.reset();
    EXPECT_EQ (watched.getComponent(), nullptr) << "deleted with the surface";
}

TEST (FileActions, ExportGoesThroughTheBatchDialogForSeveralInputsAndTheSaveChooserForOne)
{
    const ScopedUserSettings restore;
    LoudnessFileCheckFixtures::TemporaryFolder folder;
    const auto a = writeTone (folder, "a.wav", -20.0, 24000);
    const auto b = writeTone (folder, "b.wav", -14.0, 24000);
    const auto out = folder.getFile ("exports");
    // The processor's engine reads the settings file first (its first synchronisation replaces what
    // the process holds): the export settings are set after it, as a user's would be.
    SurfaceFixture f;
    LoudnessGlobals::getUserSettings().update ([&] (LoudnessUserSettings::Values& values) {
        values.exportDirectory = out.getFullPathName();
        values.exportPattern = "%filename%-optimized";
    });
    ASSERT_TRUE (f.processor.loadFiles ({ a.getFullPathName(), b.getFullPathName() }));
    auto& file = f.player->getFile();
    ASSERT_EQ (file.getFileList().size(), 2u);
    auto* actions = f.surface->getWindows().getFileActions();
    ASSERT_NE (actions, nullptr);

    // Two inputs: the batch dialog, modal but without a nested loop (the call has returned).
    f.chooseMenuEntry (LoudnessVisualizationRows::exportAudioMenuText);
    juce::Component::SafePointer<juce::DialogWindow> window (actions->getBatchExportWindow());
    ASSERT_NE (window.getComponent(), nullptr);
    EXPECT_EQ (window->getName(), LoudnessFileActions::batchExportTitle);
    EXPECT_TRUE (window->isCurrentlyModal (false));
    EXPECT_EQ (actions->getExportChooser().getChooser(), nullptr);
    auto& dialog = batchDialogOf (*window);
    EXPECT_EQ (dialog.directoryEditor.getText(), out.getFullPathName());

    // A second request while it is open opens no second dialog.
    actions->exportAudio();
    EXPECT_EQ (actions->getBatchExportWindow(), window.getComponent());

    // Cancel: the window goes, nothing is exported.
    dialog.buttonClicked (&dialog.cancelButton);
    EXPECT_TRUE (pumpUntil ([&] { return window == nullptr && actions->getBatchExportWindow() == nullptr; }));
    EXPECT_FALSE (out.exists());
    EXPECT_TRUE (file.getExportedFiles().isEmpty());

    // OK with a pattern of the user's: both inputs are exported under it, the list moves on by one.
    actions->exportAudio();
    window = actions->getBatchExportWindow();
    ASSERT_NE (window.getComponent(), nullptr);
    auto& second = batchDialogOf (*window);
    second.patternEditor.setText ("%filename%-checked", juce::dontSendNotification);
    second.buttonClicked (&second.okButton);
    EXPECT_TRUE (pumpUntil ([&] { return window == nullptr && actions->getBatchExportWindow() == nullptr; }));
    // The batch runs as progress-window tasks, one per input: the call has returned before it ends.
    bool sawProgressWindow = false;
    EXPECT_TRUE (pumpUntil ([&] { return ! actions->isExporting(); },
                            60000,
                            [&] {
                                if (auto* progress = actions->getExportProgress();
                                    progress != nullptr && progress->hasWindow())
                                    sawProgressWindow = true;
                            }));
    EXPECT_TRUE (sawProgressWindow);
    EXPECT_FALSE (f.processor.isSuspended());
    EXPECT_EQ (LoudnessGlobals::getUserSettings().getValues().exportPattern, "%filename%-checked");
    const auto exportedA = out.getChildFile ("a-checked.wav"), exportedB = out.getChildFile ("b-checked.wav");
    EXPECT_TRUE (exportedA.existsAsFile()) << file.getStatusMessage();
    EXPECT_TRUE (exportedB.existsAsFile());
    EXPECT_EQ (file.getExportedFiles(),
               juce::StringArray (exportedA.getFullPathName(), exportedB.getFullPathName()));
    ASSERT_EQ (file.getFileList().size(), 2u);
    EXPECT_EQ (file.getFileList()[0], b.getFullPathName());

    // The file-check entry measures what the export wrote.
    f.chooseMenuEntry (LoudnessVisualizationRows::fileCheckMenuText);
    ASSERT_NE (actions->getFileCheckWindow(), nullptr);
    auto& check = actions->getFileCheckWindow()->getDialog();
    EXPECT_TRUE (pumpUntil ([&] { return ! check.isChecking(); }));
    ASSERT_EQ (check.getResults().size(), 2u);
    for (const auto& result : check.getResults())
        EXPECT_EQ (result.state, LoudnessFileCheck::ScanState::Complete) << result.file.getFullPathName();

    // A folder that is no full path is refused in an asynchronous alert; nothing more is written.
    actions->exportAudio();
    window = actions->getBatchExportWindow();
    ASSERT_NE (window.getComponent(), nullptr);
    auto& third = batchDialogOf (*window);
    third.directoryEditor.setText ("relative/exports", juce::dontSendNotification);
    third.buttonClicked (&third.okButton);
    juce::AlertWindow* alert = nullptr;
    EXPECT_TRUE (pumpUntil ([&] {
        alert = findAlert();
        return alert != nullptr;
    }));
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Export");
    EXPECT_EQ (&alert->getLookAndFeel(), f.manager.getLookAndFeel (1));
    EXPECT_TRUE (actions->getLastFailure().contains ("\"relative/exports\" is not a full path"))
        << actions->getLastFailure();
    alert->exitModalState (0);
    EXPECT_TRUE (pumpUntil ([&] { return findAlert() == nullptr; }));
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFiles), 2);

    // One input: an asynchronous save chooser, no dialog; cancelling it exports nothing.
    ASSERT_TRUE (f.processor.loadFiles ({ a.getFullPathName() }));
    ASSERT_EQ (file.getFileList().size(), 1u);
    const auto exportedBefore = file.getExportedFiles();
    actions->exportAudio();
    EXPECT_EQ (actions->getBatchExportWindow(), nullptr);
    auto* chooser = actions->getExportChooser().getChooser();
    ASSERT_NE (chooser, nullptr);
    actions->getExportChooser().callback (*chooser);
    EXPECT_EQ (file.getExportedFiles(), exportedBefore);

    // Closing the surface while the batch dialog is open takes the dialog with it.
    ASSERT_TRUE (f.processor.loadFiles ({ a.getFullPathName(), b.getFullPathName() }));
    actions->exportAudio();
    window = actions->getBatchExportWindow();
    ASSERT_NE (window.getComponent(), nullptr);
    f.surface.reset();
    EXPECT_EQ (window.getComponent(), nullptr);
    settle();
}
TEST (FileActions, AnExportRunsAsAProgressWindowTaskWhileTheMessageThreadGoesOn)
{
    LoudnessFileCheckFixtures::TemporaryFolder folder;
    const auto tone = writeTone (folder, "long.wav", -20.0, longFileFrames);
    const auto target = folder.getFile ("long-optimized.wav");
    SurfaceFixture f;
    ASSERT_TRUE (f.processor.loadFiles ({ tone.getFullPathName() }));
    auto* actions = f.surface->getWindows().getFileActions();
    ASSERT_NE (actions, nullptr);
    std::optional<bool> finished;
    actions->onExportFinished = [&] (bool exported) { finished = exported; };

    TickCounter timer;
    actions->exportTo (target);
    ASSERT_TRUE (actions->isExporting()) << "the call returns while the export runs";
    auto* progress = actions->getExportProgress();
    ASSERT_NE (progress, nullptr);
    ASSERT_TRUE (progress->hasWindow());
    auto* alert = progress->getAlertWindow();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), LoudnessFileActions::exportProgressTitle);
    EXPECT_EQ (&alert->getLookAndFeel(), f.manager.getLookAndFeel (1));
    EXPECT_TRUE (alert->isCurrentlyModal (false));
    EXPECT_TRUE (f.processor.isSuspended()) << "the host's audio thread stays out while the export renders";
    // A theme change while it runs reaches the window with the surface's next layout pass.
    applyTheme (f.manager, true);
    f.surface->updateLayout();
    EXPECT_EQ ((int) alert->getProperties().getWithDefault ("lookAndFeelChangeCounter", -1),
               f.manager.getLookAndFeel (1)->changeCounter);

    // The message thread keeps turning (the timer ticks) while the window shows the two passes.
    const int ticksBefore = timer.ticks;
    const auto exportStart = juce::Time::getMillisecondCounterHiRes();
    juce::StringArray statuses;
    double lastShown = 0.0;
    bool progressWentBack = false;
    EXPECT_TRUE (pumpUntil ([&] { return ! actions->isExporting(); },
                            120000,
                            [&] {
                                if (auto* running = actions->getExportProgress(); running == progress)
                                {
                                    statuses.addIfNotAlreadyThere (progress->getStatusMessage());
                                    const double shown = progressShownBy (*alert);
                                    progressWentBack = progressWentBack || shown < lastShown;
                                    lastShown = shown;
                                    // A second request while it runs starts nothing new.
                                    actions->exportAudio();
                                    EXPECT_EQ (actions->getExportProgress(), progress);
                                    EXPECT_EQ (actions->getExportChooser().getChooser(), nullptr);
                                }
                            }));
    // A free message thread ticks every 5 ms; one the export blocked ticks once or not at all. A short
    // export (a fast machine) gives few ticks, a loaded machine fewer than the timer asks: at least three,
    // and one every 50 ms of the export's run.
    const double exportMs = juce::Time::getMillisecondCounterHiRes() - exportStart;
    EXPECT_GE (timer.ticks - ticksBefore, std::max (3, (int) (exportMs / 50.0)))
        << "the message thread was blocked by the export (" << exportMs << " ms)";
    EXPECT_TRUE (statuses.contains ("applying loudness optimization ...")) << statuses.joinIntoString (" | ");
    EXPECT_TRUE (statuses.contains ("saving audio samples ...")) << statuses.joinIntoString (" | ");
    EXPECT_GT (lastShown, 0.5) << "the save pass's progress reached the window";
    EXPECT_FALSE (progressWentBack);

    ASSERT_TRUE (finished.has_value());
    EXPECT_TRUE (*finished) << f.player->getFile().getStatusMessage();
    EXPECT_TRUE (actions->getLastFailure().isEmpty());
    EXPECT_EQ (f.player->getFile().getExportedFiles(), juce::StringArray (target.getFullPathName()));
    expectRestored (f);
    EXPECT_TRUE (f.player->getFile().isFileLoaded());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (target.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    const int blockSize = f.processor.getEngine().getBlockSize();
    EXPECT_EQ (reader->lengthInSamples, (longFileFrames - 1) / blockSize * blockSize + blockSize);
    EXPECT_EQ (filesIn (folder.getFile ("")), 2) << "no temporary file is left beside the target";
    settle();
}

TEST (FileActions, CancelAFailureAndAClosedFileLeaveAnExistingTargetAsItWas)
{
    LoudnessFileCheckFixtures::TemporaryFolder folder;
    const auto tone = writeTone (folder, "long.wav", -20.0, longFileFrames);
    const auto target = folder.getFile ("kept.wav");
    ASSERT_TRUE (target.replaceWithText ("an earlier export the user keeps"));
    const auto original = bytesOf (target);
    SurfaceFixture f;
    ASSERT_TRUE (f.processor.loadFiles ({ tone.getFullPathName() }));
    auto* actions = f.surface->getWindows().getFileActions();
    ASSERT_NE (actions, nullptr);
    std::vector<bool> results;
    actions->onExportFinished = [&] (bool exported) { results.push_back (exported); };

    const auto expectTargetKept = [&] (const char* how) {
        EXPECT_EQ (bytesOf (target), original) << how;
        EXPECT_EQ (filesIn (folder.getFile ("")), 2) << how << ": no temporary file is left";
        EXPECT_FALSE (f.player->getFile().getExportedFiles().contains (target.getFullPathName())) << how;
    };

    // "Cancel" in the window while it renders: the export stops; a cancel is no failure.
    actions->exportTo (target);
    ASSERT_TRUE (pumpUntilRendering (*actions));
    clickCancel (*actions->getExportProgress()->getAlertWindow());
    EXPECT_TRUE (pumpUntil ([&] { return ! actions->isExporting(); }));
    ASSERT_EQ (results, std::vector<bool> { false });
    expectTargetKept ("cancelled");
    expectRestored (f);
    EXPECT_TRUE (f.player->getFile().isFileLoaded());
    EXPECT_EQ (findAlert(), nullptr) << "a cancel raises no alert";
    EXPECT_TRUE (actions->getLastFailure().isEmpty());

    // "Cancel" after the worker has written everything but before the window's next turn saw it end:
    // still a cancel, and the target stays as it was.
    actions->exportTo (target);
    ASSERT_TRUE (pumpUntilRendering (*actions));
    while (actions->getExportProgress()->isRunning())
        juce::Thread::sleep (1);
    clickCancel (*actions->getExportProgress()->getAlertWindow());
    EXPECT_TRUE (pumpUntil ([&] { return ! actions->isExporting(); }));
    ASSERT_EQ (results, (std::vector<bool> { false, false }));
    expectTargetKept ("cancelled after the worker returned");
    expectRestored (f);
    EXPECT_EQ (findAlert(), nullptr);
    EXPECT_TRUE (actions->getLastFailure().isEmpty());

    // The file closed under a running export (the host restoring a state): the export is stopped and
    // finished first, the file then closes.
    actions->exportTo (target);
    ASSERT_TRUE (pumpUntilRendering (*actions));
    f.player->closeFile (true);
    expectRestored (f);
    EXPECT_TRUE (f.player->getFile().isFileClosed());
    EXPECT_TRUE (pumpUntil ([&] { return ! actions->isExporting(); }));
    ASSERT_EQ (results, (std::vector<bool> { false, false, false }));
    expectTargetKept ("file closed");
    EXPECT_EQ (findAlert(), nullptr);

    // A target the export refuses (a folder): the failure is shown in the alert, nothing changes.
    ASSERT_TRUE (f.processor.loadFiles ({ tone.getFullPathName() }));
    const auto aFolder = folder.getFile ("a-folder.wav");
    ASSERT_TRUE (aFolder.createDirectory());
    actions->exportTo (aFolder);
    juce::AlertWindow* alert = nullptr;
    EXPECT_TRUE (pumpUntil ([&] { return (alert = findAlert()) != nullptr && ! actions->isExporting(); }));
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Export");
    EXPECT_TRUE (actions->getLastFailure().contains ("The target is not a file"))
        << actions->getLastFailure();
    ASSERT_EQ (results, (std::vector<bool> { false, false, false, false }));
    alert->exitModalState (0);
    EXPECT_TRUE (pumpUntil ([&] { return findAlert() == nullptr; }));
    EXPECT_TRUE (aFolder.isDirectory());
    expectRestored (f);
    settle();
}

TEST (FileActions, ClosingTheEditorMidExportStopsTheTaskWaitsForItAndRestoresTheProcessor)
{
    LoudnessFileCheckFixtures::TemporaryFolder folder;
    const auto tone = writeTone (folder, "long.wav", -20.0, longFileFrames);
    const auto target = folder.getFile ("kept.wav");
    ASSERT_TRUE (target.replaceWithText ("an earlier export"));
    const auto original = bytesOf (target);
    SurfaceFixture f;
    ASSERT_TRUE (f.processor.loadFiles ({ tone.getFullPathName() }));
    auto* actions = f.surface->getWindows().getFileActions();
    ASSERT_NE (actions, nullptr);
    bool finishedCalled = false;
    actions->onExportFinished = [&] (bool) { finishedCalled = true; };

    actions->exportTo (target);
    ASSERT_TRUE (pumpUntilRendering (*actions));
    f.surface.reset();
    expectRestored (f);
    EXPECT_TRUE (f.player->getFile().isFileLoaded());
    EXPECT_EQ (bytesOf (target), original);
    EXPECT_EQ (filesIn (folder.getFile ("")), 2);
    // Nothing of the closed editor is called afterwards, and the progress window went with it.
    settle();
    EXPECT_FALSE (finishedCalled);
    EXPECT_EQ (findAlert(), nullptr);

    // The player is whole: the next export (headless, as the command line runs it) writes the file.
    auto& file = f.player->getFile();
    ASSERT_TRUE (file.exportFile (f.player->getPlaybackState(), target.getFullPathName(), false))
        << file.getStatusMessage();
    EXPECT_NE (bytesOf (target), original);
    expectRestored (f);
}
} // namespace MARIVANE_UNITY_ID

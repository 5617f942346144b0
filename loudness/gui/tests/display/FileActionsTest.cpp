// How the user reaches the audio files' windows from the editor: the visualiser menu's two entries open
// the file-check window (owned by the surface, kept while hidden, re-themed with the surface, deleted
// with it) and the export, which goes through the asynchronous "Batch Export" dialog for any number of
// inputs but one and through an asynchronous save chooser for one.

#include "DialogTestSupport.h"

#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "loudness/engine/LoudnessGlobals.h"
#include "loudness/files/player/LoudnessAudioFilePlayer.h"
#include "loudness/gui/dialogs/LoudnessAudioFileExportDialog.h"
#include "loudness/gui/dialogs/LoudnessFileActions.h"
#include "loudness/gui/dialogs/LoudnessFileCheckWindow.h"
#include "loudness/gui/pages/LoudnessVisualizationPage.h"
#include "loudness/gui/surface/LoudnessGuiStandard.h"
#include "loudness/processor/LoudnessAudioProcessor.h"
#include "loudness/processor/tests/ProcessorTestSupport.h"
#include "tests/support/MessagePumping.h"

#include <gtest/gtest.h>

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
        surface = std::make_unique<LoudnessGuiStandard> (processor, &manager);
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

/** The alert window on the desktop, if one is open. */
juce::AlertWindow* findAlert()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            return alert;
    return nullptr;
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
    auto* actions = f.surface->getFileActions();
    ASSERT_NE (actions, nullptr);
    EXPECT_EQ (actions, f.surface->getFileActions()) << "one per surface";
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
    auto* actions = f.surface->getFileActions();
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
} // namespace MARIVANE_UNITY_ID

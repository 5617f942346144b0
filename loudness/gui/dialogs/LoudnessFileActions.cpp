#include "loudness/gui/dialogs/LoudnessFileActions.h"

#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "framework/gui/progress/PluginProgressWindow.h"
#include "loudness/engine/LoudnessGlobals.h"
#include "loudness/files/player/LoudnessAudioFilePlayer.h"
#include "loudness/gui/dialogs/LoudnessAudioFileExportDialog.h"
#include "loudness/gui/dialogs/LoudnessFileCheckWindow.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

namespace
{
/** Dialogs and windows of the audio files take the look-and-feel of colour slot 1. */
constexpr int dialogSlot = 1;
/** How often the destructor looks whether a stopped export's worker has returned. */
constexpr int stopPollMs = 2;
} // namespace

/** One export from the editor, single or batch: the targets, the input being exported, its progress
    window and the player's job. The callbacks lead the job's reports to the window. */
struct LoudnessFileActions::ExportRun
{
    std::vector<juce::File> targets;
    /** A batch's inputs as the batch began (the list is not read again between two inputs). */
    std::vector<juce::String> inputs;
    size_t next = 0;
    bool batch = false;
    std::unique_ptr<PluginProgressWindow> progress;
    LoudnessTaskCallbacks callbacks;
    std::unique_ptr<LoudnessAudioFile::ExportJob> job;
};

LoudnessFileActions::LoudnessFileActions (LoudnessAudioProcessor& processorToUse,
                                          PluginLookAndFeelManager& managerToUse,
                                          juce::Component& parentToUse)
    : processor (processorToUse),
      manager (managerToUse),
      parent (parentToUse)
{}

LoudnessFileActions::~LoudnessFileActions()
{
    // Deleting the modal dialog ends its modal state; its callback's weak reference is already gone.
    masterReference.clear();
    delete batchExportWindow.getComponent();
    stopExport();
    retiredProgress.clear();
    fileCheckWindow.reset();
}

LoudnessAudioFilePlayer* LoudnessFileActions::getPlayer() const
{
    return dynamic_cast<LoudnessAudioFilePlayer*> (processor.getFilePlayback());
}

//==============================================================================
void LoudnessFileActions::openFileCheckWindow (const juce::StringArray& paths)
{
    LoudnessFileCheckWindow::open (fileCheckWindow, manager, paths);
}

void LoudnessFileActions::checkExportedFiles()
{
    juce::StringArray paths;
    if (auto* player = getPlayer())
        paths = player->getFile().getExportedFiles();
    openFileCheckWindow (paths);
}

void LoudnessFileActions::refreshLookAndFeel()
{
    if (fileCheckWindow != nullptr)
        manager.refreshLookAndFeel (fileCheckWindow.get());
    if (auto* window = batchExportWindow.getComponent())
        manager.refreshLookAndFeel (window);
    if (auto* progress = getExportProgress())
        if (auto* alert = progress->getAlertWindow())
            manager.refreshLookAndFeel (alert);
}

//==============================================================================
void LoudnessFileActions::exportAudio()
{
    auto* player = getPlayer();
    if (player == nullptr)
        return;
    // One export at a time: a request while one runs brings its window forward.
    if (exportRun != nullptr)
    {
        if (auto* progress = getExportProgress())
            if (auto* alert = progress->getAlertWindow(); alert != nullptr && alert->isShowing())
                alert->toFront (true);
        return;
    }
    if (player->getFile().getFileList().size() != 1)
    {
        openBatchExport();
        return;
    }

    constexpr int flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                          juce::FileBrowserComponent::warnAboutOverwriting;
    exportChooser.launch (
        exportChooserTitle,
        juce::File(),
        "*.wav",
        flags,
        [weak = juce::WeakReference<LoudnessFileActions> (this)] (const juce::FileChooser& chooser) {
            const auto target = chooser.getResult();
            if (weak != nullptr && target != juce::File())
                weak->exportTo (target);
        },
        true,
        false,
        &parent);
}

void LoudnessFileActions::exportTo (const juce::File& target)
{
    if (exportRun != nullptr)
        return;
    auto run = std::make_unique<ExportRun>();
    run->targets.push_back (target);
    startExport (std::move (run));
}

PluginProgressWindow* LoudnessFileActions::getExportProgress() const noexcept
{
    return exportRun != nullptr ? exportRun->progress.get() : nullptr;
}

void LoudnessFileActions::startExport (std::unique_ptr<ExportRun> run)
{
    jassert (exportRun == nullptr);
    exportRun = std::move (run);
    startNextExport();
}

void LoudnessFileActions::startNextExport()
{
    auto* player = getPlayer();
    if (exportRun == nullptr)
        return;
    if (player == nullptr)
    {
        endExport (false, {});
        return;
    }
    auto& file = player->getFile();
    auto& state = player->getPlaybackState();
    auto& run = *exportRun;
    const size_t index = run.next;

    // A batch exports its first input as it is loaded and optimised; every later one is loaded alone
    // (the input list stays) and optimised first, here on the message thread.
    if (run.batch && (index > 0 || ! file.isFileLoaded()))
    {
        if (index >= run.inputs.size() ||
            ! file.loadFiles (state, juce::StringArray { run.inputs[index] }, false) ||
            ! file.optimize (state))
        {
            const auto status = file.getStatusMessage();
            file.closeFile (&state, true);
            endExport (false, status);
            return;
        }
    }

    // The job reports to the window of its run; before the window exists (the begin) and after it has
    // gone (the finish in stopExport) nowhere. The window is made after the begin and retired after the
    // worker has returned, so the worker always finds it.
    auto* runPointer = &run;
    run.callbacks.setStatus = [runPointer] (const juce::String& status) {
        if (runPointer->progress != nullptr)
            runPointer->progress->setStatusMessage (status);
    };
    run.callbacks.setProgress = [runPointer] (double value) {
        if (runPointer->progress != nullptr)
            runPointer->progress->setProgress (value);
    };
    run.callbacks.shouldExit = [runPointer] {
        return runPointer->progress != nullptr && runPointer->progress->threadShouldExit();
    };

    run.job = file.beginExport (state, run.targets[index].getFullPathName(), ! run.batch, &run.callbacks);
    if (! run.job->isReady())
    {
        // Refused before anything was written: the finish only records the status.
        (void) file.finishExport (*run.job);
        const auto status = run.job->getStatusMessage();
        run.job.reset();
        if (run.batch)
            file.closeFile (&state, true);
        endExport (false, status);
        return;
    }

    run.progress = std::make_unique<PluginProgressWindow> (exportProgressTitle, nullptr);
    auto* progress = run.progress.get();
    if (auto* alert = progress->getAlertWindow())
    {
        auto* lookAndFeel = manager.getLookAndFeel (dialogSlot);
        manager.applyLookAndFeel (alert, lookAndFeel, dialogSlot, lookAndFeel->changeCounter);
    }
    auto* job = run.job.get();
    progress->runAsync ([&file, job] { return file.runExport (*job); },
                        [weak = juce::WeakReference<LoudnessFileActions> (this)] (bool) {
                            if (weak != nullptr)
                                weak->exportStepFinished();
                        });
}

void LoudnessFileActions::exportStepFinished()
{
    auto* player = getPlayer();
    if (exportRun == nullptr || exportRun->job == nullptr || player == nullptr)
        return;
    auto& file = player->getFile();
    auto& state = player->getPlaybackState();
    auto& run = *exportRun;

    // "Cancel" pressed while the window showed holds even when the worker had just written everything.
    if (run.progress != nullptr && run.progress->wasCancelled())
        run.job->requestStop();
    const bool exported = file.finishExport (*run.job);
    const bool cancelled = run.job->wasCancelled();
    const auto status = run.job->getStatusMessage();
    run.job.reset();
    // Called from the window's own callback: it is deleted from a later message.
    retiredProgress.push_back (std::move (run.progress));

    if (! exported)
    {
        // A batch that stops leaves its last input closed; what it wrote before stays listed.
        if (run.batch)
            file.closeFile (&state, true);
        endExport (false, cancelled ? juce::String() : status);
        return;
    }
    if (run.batch && ++run.next < run.targets.size())
    {
        juce::MessageManager::callAsync ([weak = juce::WeakReference<LoudnessFileActions> (this)] {
            if (weak != nullptr)
                weak->retiredProgress.clear();
        });
        // The next input's load runs from a message of its own, after this window has gone.
        juce::MessageManager::callAsync ([weak = juce::WeakReference<LoudnessFileActions> (this)] {
            if (weak != nullptr)
                weak->startNextExport();
        });
        return;
    }
    const bool complete = ! run.batch || file.finishBatch (state);
    endExport (complete, complete ? juce::String() : file.getStatusMessage());
}

void LoudnessFileActions::endExport (bool exported, const juce::String& failure)
{
    if (exportRun != nullptr && exportRun->progress != nullptr)
        retiredProgress.push_back (std::move (exportRun->progress));
    exportRun.reset();
    if (! retiredProgress.empty())
        juce::MessageManager::callAsync ([weak = juce::WeakReference<LoudnessFileActions> (this)] {
            if (weak != nullptr)
                weak->retiredProgress.clear();
        });
    if (! exported)
        reportFailure (failure);
    if (onExportFinished)
        onExportFinished (exported);
}

void LoudnessFileActions::stopExport()
{
    if (exportRun == nullptr)
        return;
    auto& run = *exportRun;
    if (run.job != nullptr)
    {
        // The worker is asked to stop and waited for; the finish then restores the processor while the
        // window its reports go to still exists.
        run.job->requestStop();
        while (run.progress != nullptr && run.progress->isRunning())
            juce::Thread::sleep (stopPollMs);
        run.job.reset();
    }
    run.progress.reset();
    exportRun.reset();
}

void LoudnessFileActions::openBatchExport()
{
    // One batch dialog at a time: a second request brings the open one forward.
    if (auto* open = batchExportWindow.getComponent())
    {
        open->toFront (true);
        return;
    }

    auto* lookAndFeel = manager.getLookAndFeel (dialogSlot);
    auto content = std::make_unique<LoudnessAudioFileExportDialog> (LoudnessGlobals::getUserSettings());
    manager.applyLookAndFeel (content.get(), lookAndFeel, dialogSlot, lookAndFeel->changeCounter);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = batchExportTitle;
    options.dialogBackgroundColour = manager.getColour (dialogSlot);
    options.content.setOwned (content.release());
    options.componentToCentreAround = parent.getTopLevelComponent();
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;
    // Modal without a nested loop: the window deletes itself when dismissed, the callback follows.
    auto* window = options.launchAsync();
    if (window == nullptr)
        return;
    manager.applyLookAndFeel (window, lookAndFeel, dialogSlot, lookAndFeel->changeCounter);
    batchExportWindow = window;
    juce::ModalComponentManager::getInstance()->attachCallback (
        window,
        juce::ModalCallbackFunction::create (
            [weak = juce::WeakReference<LoudnessFileActions> (this)] (int result) {
                if (weak != nullptr)
                    weak->batchExportClosed (result);
            }));
}

void LoudnessFileActions::batchExportClosed (int result)
{
    batchExportWindow = nullptr;
    auto* player = getPlayer();
    if (result != 1 || player == nullptr)
        return;

    // The dialog stored both settings before it closed; the export reads them now.
    const auto settings = LoudnessGlobals::getUserSettings().getValues();
    if (! juce::File::isAbsolutePath (settings.exportDirectory))
    {
        reportFailure ("Error: Failed to open file for writing\n\nThe export folder \"" +
                       settings.exportDirectory + "\" is not a full path.");
        return;
    }
    auto& file = player->getFile();
    if (exportRun != nullptr)
        return;
    auto run = std::make_unique<ExportRun>();
    run->batch = true;
    run->inputs = file.getFileList();
    if (! file.beginBatch (juce::File (settings.exportDirectory), settings.exportPattern, run->targets))
    {
        reportFailure (file.getStatusMessage());
        return;
    }
    startExport (std::move (run));
}

void LoudnessFileActions::reportFailure (const juce::String& status)
{
    if (status.isEmpty())
        return;
    lastFailure = status;
    // Modal without a nested loop; it deletes itself when dismissed and refers to nothing here.
    auto* alert = new juce::AlertWindow ("Export", status, juce::MessageBoxIconType::WarningIcon, &parent);
    auto* lookAndFeel = manager.getLookAndFeel (dialogSlot);
    manager.applyLookAndFeel (alert, lookAndFeel, dialogSlot, lookAndFeel->changeCounter);
    alert->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey));
    alert->enterModalState (true, nullptr, true);
}

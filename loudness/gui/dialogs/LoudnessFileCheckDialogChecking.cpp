// Checking files in the file-check dialog: the measuring task, merging its results into the table,
// drag and drop, and the six action buttons.

#include "loudness/gui/dialogs/LoudnessFileCheckDialog.h"

#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"

#include <algorithm>

/** One check: what the task reads and writes. The task holds it by shared pointer, so it outlives the
    dialog when the task ends after it (it never does: the dialog waits for the task). */
struct LoudnessFileCheckDialog::CheckJob
{
    juce::Array<juce::File> files;
    LoudnessFileCheckDialog::MeasureFunction measure;
    /** Written by the task only; read on the message thread once the task has ended. */
    std::vector<LoudnessFileCheck::Result> results;
    /** Set on the message thread (cancelCheck), read by the task's progress callback. */
    std::atomic<bool> cancelRequested { false };
};

// Only starts a check: the task measures the files off the message thread, and finishCheck merges
// the results once it has ended. Paths given while a check runs are dropped, not queued.
void LoudnessFileCheckDialog::checkFiles (const juce::StringArray& paths)
{
    if (paths.isEmpty() || checking)
        return;
    checking = true;

    auto job = std::make_shared<CheckJob>();
    job->measure = measureFunction;
    const auto workingDirectory = juce::File::getCurrentWorkingDirectory();
    // A juce::File needs an absolute path, so a relative one is resolved first: "mix.wav" with the
    // working directory /audio becomes /audio/mix.wav.
    for (const auto& path : paths)
        job->files.add (juce::File::isAbsolutePath (path) ? juce::File (path)
                                                          : workingDirectory.getChildFile (path));

    progress = std::make_unique<PluginProgressWindow> ("Checking finished audio ...", headlessCallbacks);
    if (auto* alert = progress->getAlertWindow())
    {
        auto* lookAndFeel = manager.getLookAndFeel (1);
        manager.applyLookAndFeel (alert, lookAndFeel, 1, lookAndFeel->changeCounter);
    }
    runningJob = job;

    // The task keeps this raw pointer, so progress must hold the window until the task has ended.
    auto* window = progress.get();
    progress->runAsync (
        [job, window] {
            const int count = job->files.size();
            for (int i = 0; i < count; ++i)
            {
                const auto& file = job->files.getReference (i);
                window->setStatusMessage (file.getFileName() + " (" + juce::String (i + 1) + "/" +
                                          juce::String (count) + ")");
                auto result = job->measure (file, [job, window, i, count] (double fraction) {
                    // Each file gets an equal share of the bar, whatever its length: halfway
                    // through the third of four files, (2 + 0.5) / 4 gives 0.625.
                    window->setProgress ((i + fraction) / count);
                    // False asks the measure function to stop, either because the window's thread
                    // is to exit or because cancelCheck set the flag.
                    return ! window->threadShouldExit() && ! job->cancelRequested.load();
                });
                // The loop stops on the state the measure function returns, not on the cancel
                // flags. It is read before the result is moved away.
                const bool cancelled = result.state == LoudnessFileCheck::ScanState::Cancelled;
                job->results.push_back (std::move (result));
                if (cancelled)
                    return false;
            }
            return true;
        },
        [safe = juce::Component::SafePointer<LoudnessFileCheckDialog> (this), job] (bool) {
            // The task's return value is ignored: after a cancelled run the files measured before
            // it are still merged.
            if (safe != nullptr)
                safe->finishCheck (job);
        });
}

void LoudnessFileCheckDialog::finishCheck (const std::shared_ptr<CheckJob>& job)
{
    // Results are matched to rows by full path. With rows A and B, a check of C and B appends C
    // and replaces B in place; a path given twice ends as one row.
    for (auto& result : job->results)
    {
        const auto listed = std::find_if (results.begin(), results.end(), [&] (const auto& entry) {
            return entry.file.getFullPathName() == result.file.getFullPathName();
        });
        // A cancelled file that is not listed yet still gets a row, but a listed one keeps its
        // earlier result.
        if (listed == results.end())
            results.push_back (result);
        else if (result.state != LoudnessFileCheck::ScanState::Cancelled)
            *listed = result;
    }

    updateProfile();
    if (! results.empty())
        table.selectRow (static_cast<int> (results.size()) - 1, false, true);

    // From here cancelCheck finds no job to flag, and checkFiles accepts paths again.
    runningJob.reset();
    checking = false;
    // The progress window is called from its own callback here: it is destroyed once that returns.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<LoudnessFileCheckDialog> (this)] {
        // A check started in the meantime has put its own window into progress, which must stay.
        if (safe != nullptr && ! safe->checking)
            safe->progress.reset();
    });
    if (onCheckFinished)
        onCheckFinished();
}

// Only asks for the end: checking stays true until the task has returned and finishCheck has run.
void LoudnessFileCheckDialog::cancelCheck()
{
    if (runningJob != nullptr)
        runningJob->cancelRequested.store (true);
    // The argument false also counts a modal window that lies beneath another one.
    if (progress != nullptr)
        if (auto* alert = progress->getAlertWindow(); alert != nullptr && alert->isCurrentlyModal (false))
            alert->exitModalState (0);
}

//==============================================================================
bool LoudnessFileCheckDialog::isInterestedInFileDrag (const juce::StringArray& files)
{
    return ! files.isEmpty() && ! checking;
}

void LoudnessFileCheckDialog::filesDropped (const juce::StringArray& files, int, int)
{
    // Asked again at the drop, because a check may have started during the drag.
    if (isInterestedInFileDrag (files))
        checkFiles (files);
}

void LoudnessFileCheckDialog::addFiles()
{
    constexpr int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                          juce::FileBrowserComponent::canSelectMultipleItems;
    chooser.launch (
        "Check finished audio files",
        juce::File(),
        "*.wav;*.flac",
        flags,
        [safe = juce::Component::SafePointer<LoudnessFileCheckDialog> (this)] (
            const juce::FileChooser& fileChooser) {
            if (safe == nullptr)
                return;
            // A dismissed chooser has no results, so the list stays empty and checkFiles returns
            // at once.
            juce::StringArray paths;
            for (const auto& file : fileChooser.getResults())
                paths.add (file.getFullPathName());
            safe->checkFiles (paths);
        },
        true,
        false,
        this);
}

// Removes the first selected row only. A row removed while its file is being checked comes back,
// since finishCheck no longer finds the path and appends it.
void LoudnessFileCheckDialog::removeSelected()
{
    const int row = table.getSelectedRow (0);
    // With nothing selected the row is -1.
    if (row >= 0 && row < static_cast<int> (results.size()))
        results.erase (results.begin() + row);
    table.updateContent();
    updateProfile();
}

void LoudnessFileCheckDialog::clearResults()
{
    results.clear();
    table.updateContent();
    updateProfile();
}

void LoudnessFileCheckDialog::performAction (Action action)
{
    switch (action)
    {
        case ACTION_ADD_FILES:
            addFiles();
            break;
        case ACTION_RECHECK_ALL:
        {
            // The rows stay in the table during the recheck, so each keeps its place and, if the
            // check is cancelled, its old result.
            juce::StringArray paths;
            for (const auto& result : results)
                paths.add (result.file.getFullPathName());
            checkFiles (paths);
            break;
        }
        case ACTION_REMOVE:
            removeSelected();
            break;
        case ACTION_CLEAR:
            clearResults();
            break;
        case ACTION_SAVE_HTML:
            saveReport (true);
            break;
        case ACTION_SAVE_CSV:
            saveReport (false);
            break;
        case NUM_ACTIONS:
            break;
    }
}

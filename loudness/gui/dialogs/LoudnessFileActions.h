#pragma once

/** What the editor offers for audio files beyond dropping them: the file-check window, opened on demand
    and kept (hidden by its close button) until its owner goes, and the export of the loaded audio: one
    loaded file is exported to a file chosen in a save chooser, any other number of inputs goes through
    the "Batch Export" dialog into the stored folder under the stored pattern.

    Nothing here waits in a modal loop: the chooser and the batch dialog are asynchronous and answer
    through callbacks that hold a weak reference to this object, the file-check window measures off the
    message thread, and an export runs as the task of a progress window ("saving audio file ...") whose
    worker renders and saves while the message thread goes on. The message thread prepares each export
    and restores the processor after it (LoudnessAudioFile::beginExport and finishExport); a batch
    loads and optimises each later input on the message thread between two exports. One export at a
    time: a request while one runs brings its window forward. "Cancel" stops the export and leaves an
    existing target as it was; a failure is shown in an alert.

    The control surface owns one and deletes it with itself; the destructor closes an open batch dialog
    (its callback then finds nothing), stops a running export and waits for it, restores the
    processor, and then deletes the file-check window.
    Threads: [message] throughout (the export's passes on the progress window's worker). */

#include "framework/gui/components/PluginFileChooser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class LoudnessAudioProcessor;
class LoudnessAudioFilePlayer;
class LoudnessFileCheckWindow;
class PluginLookAndFeelManager;
class PluginProgressWindow;

class LoudnessFileActions
{
public:
    static constexpr const char* batchExportTitle = "Batch Export";
    static constexpr const char* exportChooserTitle = "Select an audio file";
    static constexpr const char* exportProgressTitle = "saving audio file ...";

    /** `parent` is the component the choosers and dialogs are centred on (the surface). */
    LoudnessFileActions (LoudnessAudioProcessor& processor,
                         PluginLookAndFeelManager& manager,
                         juce::Component& parent);
    ~LoudnessFileActions();

    /** Creates the file-check window on first use, shows it, brings it to the front and checks
        `paths` (none: the window only shows). */
    void openFileCheckWindow (const juce::StringArray& paths = {});
    /** The file-check window with the files the last export wrote (each measured again). */
    void checkExportedFiles();
    /** One input loaded: an asynchronous save chooser ("*.wav"), whose file receives the export. Any other
        number of inputs: the batch dialog, asynchronously; OK exports every input into the stored
        folder under the stored pattern, Cancel (or closing the dialog) exports nothing. A failed export
        is reported in an asynchronous alert with the export's status text. */
    void exportAudio();
    /** What the save chooser's answer starts: the loaded file exported to `target` as the task of a
        progress window; nothing while another export runs. */
    void exportTo (const juce::File& target);

    /** True from the start of an export (or batch) until its last step has finished. */
    [[nodiscard]] bool isExporting() const noexcept { return exportRun != nullptr; }
    /** The progress window of the running export (null when none runs or between two inputs of a
        batch). */
    [[nodiscard]] PluginProgressWindow* getExportProgress() const noexcept;
    /** Called on the message thread whenever an export (single or batch) has ended, with its result
        (false also for a cancel or a refusal). */
    std::function<void (bool exported)> onExportFinished;

    /** Re-applies the current look-and-feel to the windows this object keeps (a theme change). */
    void refreshLookAndFeel();

    [[nodiscard]] LoudnessFileCheckWindow* getFileCheckWindow() const noexcept
    {
        return fileCheckWindow.get();
    }
    /** The open batch dialog's window (null when none is open). */
    [[nodiscard]] juce::DialogWindow* getBatchExportWindow() const noexcept { return batchExportWindow; }
    /** The status text of the last failed export (empty until one failed). */
    [[nodiscard]] const juce::String& getLastFailure() const noexcept { return lastFailure; }
    /** The save chooser of a single export (empty until one was opened). */
    [[nodiscard]] PluginFileChooser& getExportChooser() noexcept { return exportChooser; }

private:
    [[nodiscard]] LoudnessAudioFilePlayer* getPlayer() const;
    void openBatchExport();
    void batchExportClosed (int result);
    struct ExportRun;
    /** Takes over `run` and starts its first export. */
    void startExport (std::unique_ptr<ExportRun> run);
    /** The run's next input: loaded and optimised (a batch's later inputs), then begun and handed to a
        progress window. */
    void startNextExport();
    /** The progress window's task has returned: finishes the export, then goes on or ends the run. */
    void exportStepFinished();
    void endExport (bool exported, const juce::String& failure);
    /** Stops a running export, waits for its worker and finishes it (the destructor). */
    void stopExport();
    void reportFailure (const juce::String& status);

    LoudnessAudioProcessor& processor;
    PluginLookAndFeelManager& manager;
    juce::Component& parent;
    std::unique_ptr<LoudnessFileCheckWindow> fileCheckWindow;
    juce::Component::SafePointer<juce::DialogWindow> batchExportWindow;
    PluginFileChooser exportChooser;
    juce::String lastFailure;
    std::unique_ptr<ExportRun> exportRun;
    /** Progress windows whose task has ended, deleted from the next message (not inside their own
        callback). */
    std::vector<std::unique_ptr<PluginProgressWindow>> retiredProgress;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LoudnessFileActions)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessFileActions)
};

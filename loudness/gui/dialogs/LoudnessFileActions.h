#pragma once

/** What the editor offers for audio files beyond dropping them: the file-check window, opened on demand
    and kept (hidden by its close button) until its owner goes, and the export of the loaded audio: one
    loaded file is exported to a file chosen in a save chooser, any other number of inputs goes through
    the "Batch Export" dialog into the stored folder under the stored pattern.

    Nothing here waits in a modal loop: the chooser and the batch dialog are asynchronous and answer
    through callbacks that hold a weak reference to this object, the file-check window measures off the
    message thread. The control surface owns one and deletes it with itself; the destructor closes an
    open batch dialog (its callback then finds nothing) before it deletes the file-check window.
    Threads: [message] throughout. */

#include "framework/gui/components/PluginFileChooser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class LoudnessAudioProcessor;
class LoudnessAudioFilePlayer;
class LoudnessFileCheckWindow;
class PluginLookAndFeelManager;

class LoudnessFileActions
{
public:
    static constexpr const char* batchExportTitle = "Batch Export";
    static constexpr const char* exportChooserTitle = "Select an audio file";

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
    void exportSingle (const juce::File& target);
    void reportFailure (const juce::String& status);

    LoudnessAudioProcessor& processor;
    PluginLookAndFeelManager& manager;
    juce::Component& parent;
    std::unique_ptr<LoudnessFileCheckWindow> fileCheckWindow;
    juce::Component::SafePointer<juce::DialogWindow> batchExportWindow;
    PluginFileChooser exportChooser;
    juce::String lastFailure;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LoudnessFileActions)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessFileActions)
};

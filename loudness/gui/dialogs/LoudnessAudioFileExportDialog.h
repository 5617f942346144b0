#pragma once

/** The content of the "Batch Export" dialog window: the folder that receives a batch of exported files
    and their file-name pattern, both kept in the process-wide user settings ("exportDirectory",
    "exportPattern"). OK stores both and closes the enclosing dialog window with 1, Cancel closes it with
    0 and stores nothing; the export reads the settings once the window has closed. The folder is chosen
    with an asynchronous chooser only (its editor is read-only). Threads: [message]. */

#include "framework/gui/components/PluginFileChooser.h"
#include "framework/gui/components/PluginPlainTextEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

class LoudnessUserSettings;

class LoudnessAudioFileExportDialog : public juce::Component, public juce::Button::Listener
{
public:
    static constexpr int dialogWidth = 600, dialogHeight = 140;
    static constexpr const char* defaultPattern = "%filename%-optimized";

    /** Builds the dialog (600 x 140) showing the stored folder and pattern of `settings`, which it keeps
        (the process-wide record in the product). */
    explicit LoudnessAudioFileExportDialog (LoudnessUserSettings& settings);
    ~LoudnessAudioFileExportDialog() override;

    void resized() override;
    void buttonClicked (juce::Button* button) override;

    juce::Label directoryLabel, patternLabel;
    PluginPlainTextEditor directoryEditor, patternEditor;
    juce::Label noteLabel;
    juce::TextButton browseButton, resetButton, okButton, cancelButton;

    /** The folder chooser of "Browse..." (empty until it was opened). */
    [[nodiscard]] PluginFileChooser& getChooser() noexcept { return chooser; }

private:
    void closeDialog (int result);

    LoudnessUserSettings& settings;
    PluginFileChooser chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessAudioFileExportDialog)
};

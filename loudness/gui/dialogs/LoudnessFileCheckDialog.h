#pragma once

/** The file-check dialog: the user drops or adds finished WAV and FLAC files, the dialog measures them
    off the message thread and lists one row per file with its loudness, range and peaks, judged against
    a delivery profile chosen in the target selector or against custom limits typed in below it.
    Reports of the listed files are saved as HTML or CSV.

    Threads. Everything here runs on the message thread, except the check task, which measures on the
    progress window's thread (or, with headless callbacks, on the calling thread) into a result list of
    its own; the dialog's results are replaced only on the message thread once the task has ended.
    Nothing blocks the message thread while files are measured: the progress window runs without a
    nested modal loop, and a check is cancelled at once by its "Cancel" button, `cancelCheck` or the
    dialog's destruction (the task is asked to stop and waited for; it stops within one block of
    4096 frames). Choosers are asynchronous and hold a SafePointer to the dialog. */

#include "framework/gui/components/PluginFileChooser.h"
#include "framework/gui/components/PluginPlainTextEditor.h"
#include "framework/gui/progress/PluginProgressWindow.h"
#include "loudness/files/LoudnessFileCheck.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PluginLookAndFeelManager;

class LoudnessFileCheckDialog : public juce::Component,
                                public juce::TableListBoxModel,
                                public juce::FileDragAndDropTarget
{
public:
    /** The action buttons, in their order in the button row. */
    enum Action : int
    {
        ACTION_ADD_FILES = 0,
        ACTION_RECHECK_ALL,
        ACTION_REMOVE,
        ACTION_CLEAR,
        ACTION_SAVE_HTML,
        ACTION_SAVE_CSV,
        NUM_ACTIONS
    };

    /** The five custom-limit fields, in their order. */
    static constexpr int numLimitFields = 5;

    /** Table column ids: file, result, seconds, then the five metrics in report order. */
    static constexpr int fileColumn = 1, resultColumn = 2, secondsColumn = 3, firstMetricColumn = 4;

    /** Measures one file; the default is LoudnessFileCheck::measure. [worker] */
    using MeasureFunction = std::function<LoudnessFileCheck::Result (
        const juce::File&, const LoudnessFileCheck::ProgressCallback&)>;

    /** Builds the dialog (1152 x 648) with the shipped profiles, `profile` first when given, and
        applies the look-and-feel of colour slot 1. [message] */
    explicit LoudnessFileCheckDialog (PluginLookAndFeelManager& manager,
                                      const std::optional<LoudnessFileCheck::Profile>& profile = {});
    /** Cancels a running check and waits for it, then detaches the table from its model. [message] */
    ~LoudnessFileCheckDialog() override;

    //==============================================================================
    // Checking files. [message]

    /** Measures the files (a relative path is resolved against the current working directory) and
        merges the results: a listed file's row is replaced unless the new result is cancelled, a new
        file is appended. Nothing happens for an empty list or while a check runs. Returns at once; the
        results arrive when the task has ended (see isChecking and onCheckFinished). */
    void checkFiles (const juce::StringArray& paths);
    /** True from checkFiles until its results are merged. */
    [[nodiscard]] bool isChecking() const noexcept { return checking; }
    /** Asks a running check to stop: the file being measured ends as Cancelled and no later file is
        measured. Nothing when no check runs. */
    void cancelCheck();
    /** Opens the multi-file chooser; the chosen files are checked. */
    void addFiles();
    /** Runs one of the six buttons' actions (as a click on the button does, enabled or not). */
    void performAction (Action action);

    /** Headless reporting for the check task (automation, tests): the task then runs on the calling
        thread without a window. Null (the default) shows the progress window. Owned by the caller. */
    void setHeadlessCallbacks (const PluginProgressWindow::Callbacks* callbacks) noexcept
    {
        headlessCallbacks = callbacks;
    }
    /** Replaces the measuring function (automation, tests). */
    void setMeasureFunction (MeasureFunction function) { measureFunction = std::move (function); }
    /** Called once after every check, when its results are merged. */
    std::function<void()> onCheckFinished;

    //==============================================================================
    // Profile and reports. [message]

    /** Brings the active profile, the custom fields' visibility and tooltips, the note, the status line,
        the buttons and the table in line with the selectors and the custom-limit fields. */
    void updateProfile();
    /** True when the last entry of the target selector ("Custom limits") is selected. */
    [[nodiscard]] bool isCustomSelected() const;
    /** Asks for a target file (asynchronous save chooser) and writes the HTML or CSV report there. Does
        nothing unless the limits are valid and files are listed. */
    void saveReport (bool htmlFormat);
    /** Writes the HTML or CSV report of the listed results to `target` through a temporary file beside it
        (a failed save leaves an existing file as it was); refuses a target that is one of the checked
        files. Shows "Saved <path>", "Could not save <path>" or the refusal in the status line and returns
        whether the report was written. */
    bool writeReport (const juce::File& target, bool htmlFormat);

    //==============================================================================
    // State, for the window and tests. [message]

    [[nodiscard]] const std::vector<LoudnessFileCheck::Result>& getResults() const noexcept
    {
        return results;
    }
    [[nodiscard]] const LoudnessFileCheck::Profile& getActiveProfile() const noexcept
    {
        return activeProfile;
    }
    [[nodiscard]] bool areLimitsValid() const noexcept { return limitsValid; }
    [[nodiscard]] const std::vector<LoudnessFileCheck::Profile>& getProfiles() const noexcept
    {
        return profiles;
    }
    [[nodiscard]] juce::String getStatusText() const { return statusLabel.getText(); }

    [[nodiscard]] juce::ComboBox& getTargetSelector() noexcept { return targetSelector; }
    [[nodiscard]] juce::ComboBox& getMetricSelector() noexcept { return metricSelector; }
    [[nodiscard]] juce::TextEditor& getLimitEditor (int index) { return limitEditors[(size_t) index]; }
    [[nodiscard]] juce::Label& getLimitLabel (int index) { return limitLabels[(size_t) index]; }
    [[nodiscard]] juce::TextButton& getButton (Action action) { return buttons[(size_t) action]; }
    [[nodiscard]] juce::TableListBox& getTable() noexcept { return table; }
    [[nodiscard]] juce::TextEditor& getProfileNote() noexcept { return profileNote; }
    /** The chooser of "Add files ..." and the report buttons (empty until one was opened). */
    [[nodiscard]] PluginFileChooser& getFileChooser() noexcept { return chooser; }

    /** The text of a cell: empty beyond the results; file name, summary (or "Invalid limits"), seconds
        with three decimals (or "Unavailable"), then the five values. */
    [[nodiscard]] juce::String cellText (int row, int columnId) const;
    /** The verdict a cell shows: the summary for the result column, the metric's evaluation for the
        metric columns, nothing for the others, for rows beyond the results and while the limits are
        invalid. */
    [[nodiscard]] std::optional<LoudnessFileCheck::Status> cellStatus (int row, int columnId) const;
    /** Green (within) or red (outside) at alpha 0.35; transparent otherwise. */
    [[nodiscard]] static juce::Colour statusColour (std::optional<LoudnessFileCheck::Status> status);
    /** "<metric>: <value> <unit>" and the verdict under the active profile ("within range (limit ...)",
        "no limit selected" or "invalid limits"). */
    [[nodiscard]] juce::String metricTooltipLine (const LoudnessFileCheck::Result& result,
                                                  LoudnessFileCheck::Metric metric) const;

    //==============================================================================
    // juce::FileDragAndDropTarget
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // juce::TableListBoxModel
    int getNumRows() override;
    void
    paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (
        juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    juce::Component* refreshComponentForCell (int rowNumber,
                                              int columnId,
                                              bool isRowSelected,
                                              juce::Component* existingComponentToUpdate) override;
    juce::String getCellTooltip (int rowNumber, int columnId) override;

    // juce::Component
    void lookAndFeelChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    struct CheckJob;

    void finishCheck (const std::shared_ptr<CheckJob>& job);
    void removeSelected();
    void clearResults();
    [[nodiscard]] LoudnessFileCheck::Metric selectedLoudnessMetric() const;

    PluginLookAndFeelManager& manager;

    juce::Label titleLabel, descriptionLabel, targetLabel;
    juce::ComboBox targetSelector;
    PluginPlainTextEditor profileNote;
    juce::Label loudnessLabel;
    juce::ComboBox metricSelector;
    std::array<juce::Label, numLimitFields> limitLabels;
    std::array<PluginPlainTextEditor, numLimitFields> limitEditors;
    std::array<juce::TextButton, NUM_ACTIONS> buttons;
    juce::TableListBox table;
    juce::Label statusLabel;

    std::vector<LoudnessFileCheck::Profile> profiles;
    LoudnessFileCheck::Profile activeProfile;
    bool limitsValid = true;
    bool checking = false;
    std::vector<LoudnessFileCheck::Result> results;

    PluginFileChooser chooser;
    const PluginProgressWindow::Callbacks* headlessCallbacks = nullptr;
    MeasureFunction measureFunction;
    std::unique_ptr<PluginProgressWindow> progress;
    std::shared_ptr<CheckJob> runningJob;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessFileCheckDialog)
};

#pragma once

/** The desktop window of the file-check dialog, titled "ZEM File Check". The editor keeps one (created
    on first open, hidden by its close button, shown again by the next open with its table intact) and
    deletes it with the page that owns it. Threads: [message]. */

#include "loudness/gui/dialogs/LoudnessFileCheckDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

class PluginLookAndFeelManager;

class LoudnessFileCheckWindow : public juce::DocumentWindow
{
public:
    static constexpr int maximumWidth = 2400, maximumHeight = 1600;

    /** A window on the desktop (not yet visible) holding a new dialog with the manager and profile, sized
        to fit it; that size is its minimum. */
    explicit LoudnessFileCheckWindow (PluginLookAndFeelManager& manager,
                                      const std::optional<LoudnessFileCheck::Profile>& profile = {});
    ~LoudnessFileCheckWindow() override;

    /** Leaves the modal state with 0 when modal, else hides the window; never deletes it. */
    void closeButtonPressed() override;

    /** Creates the owner's window when it holds none, then shows it and checks the paths. */
    static void open (std::unique_ptr<LoudnessFileCheckWindow>& owner,
                      PluginLookAndFeelManager& manager,
                      const juce::StringArray& paths);

    /** Shows the window, brings it to the front and checks the paths. */
    void showAndCheck (const juce::StringArray& paths);

    /** The dialog the window holds. */
    [[nodiscard]] LoudnessFileCheckDialog& getDialog() const;

private:
    juce::TooltipWindow tooltipWindow { this, 1500 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessFileCheckWindow)
};

/*
 * Hosts the file-check dialog in a reusable desktop window and passes paths on to it. The static
 * open makes the window on demand; showAndCheck then shows it before the dialog starts checking.
 * Closing only ends the modal state or hides the window, so the dialog and its results live on
 * until the owner deletes the window.
 */
#include "loudness/gui/dialogs/LoudnessFileCheckWindow.h"

#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"

LoudnessFileCheckWindow::LoudnessFileCheckWindow (PluginLookAndFeelManager& manager,
                                                  const std::optional<LoudnessFileCheck::Profile>& profile)
    : juce::DocumentWindow (
          "ZEM File Check", manager.getBackgroundColour(), juce::DocumentWindow::closeButton, true)
{
    setUsingNativeTitleBar (false);
    setResizable (true, false);
    setContentOwned (new LoudnessFileCheckDialog (manager, profile), true);

    auto* lookAndFeel = manager.getLookAndFeel (1);
    manager.applyLookAndFeel (this, lookAndFeel, 1, lookAndFeel->changeCounter);
    // The look-and-feel's window background, not the colour given at construction.
    removeColour (juce::ResizableWindow::backgroundColourId);

    // Must follow setContentOwned, which has fitted the window to the dialog: getWidth and
    // getHeight now give that size.
    setResizeLimits (getWidth(), getHeight(), maximumWidth, maximumHeight);
    centreWithSize (getWidth(), getHeight());
}

LoudnessFileCheckWindow::~LoudnessFileCheckWindow()
{
    // Deletes the owned dialog first, while the window still has its look-and-feel.
    clearContentComponent();
    setLookAndFeel (nullptr);
}

LoudnessFileCheckDialog& LoudnessFileCheckWindow::getDialog() const
{
    auto* dialog = dynamic_cast<LoudnessFileCheckDialog*> (getContentComponent());
    jassert (dialog != nullptr);
    return *dialog;
}

void LoudnessFileCheckWindow::closeButtonPressed()
{
    // A modal window is left to whoever started the modal state, which receives the 0.
    if (isCurrentlyModal (false))
        exitModalState (0);
    else
        setVisible (false);
}

void LoudnessFileCheckWindow::open (std::unique_ptr<LoudnessFileCheckWindow>& owner,
                                    PluginLookAndFeelManager& manager,
                                    const juce::StringArray& paths)
{
    if (owner == nullptr)
        owner = std::make_unique<LoudnessFileCheckWindow> (manager);
    owner->showAndCheck (paths);
}

void LoudnessFileCheckWindow::showAndCheck (const juce::StringArray& paths)
{
    setVisible (true);
    toFront (true);
    getDialog().checkFiles (paths);
}

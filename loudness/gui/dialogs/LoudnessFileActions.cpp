#include "loudness/gui/dialogs/LoudnessFileActions.h"

#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "loudness/engine/LoudnessGlobals.h"
#include "loudness/files/player/LoudnessAudioFilePlayer.h"
#include "loudness/gui/dialogs/LoudnessAudioFileExportDialog.h"
#include "loudness/gui/dialogs/LoudnessFileCheckWindow.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

namespace
{
/** Dialogs and windows of the audio files take the look-and-feel of colour slot 1. */
constexpr int dialogSlot = 1;
} // namespace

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
}

//==============================================================================
void LoudnessFileActions::exportAudio()
{
    auto* player = getPlayer();
    if (player == nullptr)
        return;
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
                weak->exportSingle (target);
        },
        true,
        false,
        &parent);
}

void LoudnessFileActions::exportSingle (const juce::File& target)
{
    if (! processor.exportFile (target.getFullPathName()))
        if (auto* player = getPlayer())
            reportFailure (player->getFile().getStatusMessage());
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
    if (! file.exportBatch (
            player->getPlaybackState(), juce::File (settings.exportDirectory), settings.exportPattern))
        reportFailure (file.getStatusMessage());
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

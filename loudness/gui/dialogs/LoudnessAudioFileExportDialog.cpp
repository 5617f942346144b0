/*
 * Shows the stored export folder and pattern for editing and reports to the enclosing window how
 * the dialog was left. The constructor fills both editors from one snapshot of the settings, and
 * from then on the editors hold the pending values. Browsing changes only the folder text, and OK
 * writes both texts back before closing. Resetting works differently: it writes the default
 * pattern to the settings at once and then shows what is stored.
 */
#include "loudness/gui/dialogs/LoudnessAudioFileExportDialog.h"

#include "framework/gui/lookandfeel/PluginStyleFlags.h"
#include "loudness/engine/LoudnessUserSettings.h"

LoudnessAudioFileExportDialog::LoudnessAudioFileExportDialog (LoudnessUserSettings& settingsToUse)
    : settings (settingsToUse)
{
    // "themed": the look-and-feel's own buttons (a dark theme leaves unmarked buttons to JUCE's drawing,
    // whose colours equal the background there).
    for (auto* button : { &browseButton, &resetButton })
    {
        button->getProperties().set (PluginStyleFlags::themed, true);
        addAndMakeVisible (button);
        button->addListener (this);
    }
    browseButton.setButtonText ("Browse...");
    resetButton.setButtonText ("Reset");

    const auto values = settings.getValues();
    directoryLabel.setText ("Export Directory:", juce::dontSendNotification);
    addAndMakeVisible (directoryLabel);
    directoryEditor.setReadOnly (true);
    directoryEditor.setText (values.exportDirectory, juce::sendNotification);
    addAndMakeVisible (directoryEditor);

    patternLabel.setText ("Filename Pattern:", juce::dontSendNotification);
    addAndMakeVisible (patternLabel);
    patternEditor.setText (values.exportPattern, juce::sendNotification);
    addAndMakeVisible (patternEditor);

    noteLabel.setText ("Note: Enter %filename% for input filename", juce::dontSendNotification);
    addAndMakeVisible (noteLabel);

    okButton.setButtonText ("OK");
    cancelButton.setButtonText ("Cancel");
    for (auto* button : { &okButton, &cancelButton })
    {
        button->getProperties().set (PluginStyleFlags::themed, true);
        addAndMakeVisible (button);
        button->addListener (this);
    }
    // Changing the size calls resized() straight away, so the first layout runs here, with every
    // label, editor and button already added.
    setSize (dialogWidth, dialogHeight);
}

LoudnessAudioFileExportDialog::~LoudnessAudioFileExportDialog()
{
    // The buttons are members and outlive this body, so each one drops its pointer to the dialog
    // before it is destroyed itself.
    for (auto* button : { &browseButton, &resetButton, &okButton, &cancelButton })
        button->removeListener (this);
}

void LoudnessAudioFileExportDialog::resized()
{
    using Item = juce::FlexItem;
    const auto row = [] (std::initializer_list<Item> items) {
        juce::FlexBox box;
        box.flexDirection = juce::FlexBox::Direction::row;
        box.items.addArray (items);
        return box;
    };
    const auto gap = [] (float width) { return Item().withWidth (width); };

    // The fixed items take 120 + 8 + 8 + 120 = 256; with the dialog at 600 wide and 10 trimmed
    // from each side, 580 remain, so the editor gets 324.
    auto directoryRow = row ({ Item (directoryLabel).withWidth (120.0f),
                               gap (8.0f),
                               Item (directoryEditor).withFlex (1.0f),
                               gap (8.0f),
                               Item (browseButton).withWidth (120.0f) });
    auto patternRow = row ({ Item (patternLabel).withWidth (120.0f),
                             gap (8.0f),
                             Item (patternEditor).withFlex (1.0f),
                             gap (8.0f),
                             Item (resetButton).withWidth (120.0f) });
    // Empty items stand in for the label and the button of the rows above, so the note starts at
    // 128 and lines up with the editors.
    auto noteRow =
        row ({ gap (120.0f), gap (8.0f), Item (noteLabel).withFlex (1.0f), gap (8.0f), gap (120.0f) });
    auto buttonRow = row ({ Item().withFlex (1.0f),
                            Item (okButton).withWidth (120.0f),
                            gap (8.0f),
                            Item (cancelButton).withWidth (120.0f) });

    // An item made from a FlexBox keeps a pointer to it, not a copy. The four rows must therefore
    // stay alive as named locals until performLayout() has run.
    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (Item (directoryRow).withHeight (22.0f));
    column.items.add (Item().withHeight (8.0f));
    column.items.add (Item (patternRow).withHeight (22.0f));
    column.items.add (Item().withHeight (8.0f));
    column.items.add (Item (noteRow).withHeight (22.0f));
    // Takes the height left over and so pushes the buttons to the bottom: of 140 - 20 = 120, the
    // fixed items use 104, which leaves 16.
    column.items.add (Item().withFlex (1.0f));
    column.items.add (Item (buttonRow).withHeight (22.0f));
    column.performLayout (getLocalBounds().reduced (10));
}

void LoudnessAudioFileExportDialog::buttonClicked (juce::Button* button)
{
    if (button == &browseButton)
    {
        // The answer arrives later, when the dialog may already have been deleted, so the callback
        // holds a SafePointer and tests it before touching the editor.
        chooser.launch (
            "Select export directory...",
            juce::File::getSpecialLocation (juce::File::userHomeDirectory),
            "*",
            juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
            [safe = juce::Component::SafePointer<LoudnessAudioFileExportDialog> (this)] (
                const juce::FileChooser& fileChooser) {
                const auto folder = fileChooser.getResult();
                // A dismissed chooser yields an empty File; returning here keeps the folder shown
                // before.
                if (safe == nullptr || folder == juce::File())
                    return;
                safe->directoryEditor.setText (folder.getFullPathName(), juce::sendNotification);
            },
            true,
            false,
            this);
    }
    else if (button == &resetButton)
    {
        settings.update (
            [] (LoudnessUserSettings::Values& values) { values.exportPattern = defaultPattern; });
        patternEditor.setText (settings.getValues().exportPattern, juce::sendNotification);
    }
    else if (button == &okButton)
    {
        const auto directory = directoryEditor.getText();
        const auto pattern = patternEditor.getText();
        // Both values must be stored before closeDialog(), because
        // LoudnessFileActions::batchExportClosed() reads them from the settings and not from this
        // dialog. It also refuses a folder that is not a full path, an empty one included.
        settings.update ([&] (LoudnessUserSettings::Values& values) { values.exportDirectory = directory; });
        settings.update ([&] (LoudnessUserSettings::Values& values) { values.exportPattern = pattern; });
        closeDialog (1);
    }
    else if (button == &cancelButton)
    {
        closeDialog (0);
    }
}

void LoudnessAudioFileExportDialog::closeDialog (int result)
{
    // The result goes to the callback attached to the window, where only 1 starts a batch. Without
    // an enclosing DialogWindow the call does nothing.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (result);
}

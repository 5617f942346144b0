/*
 * Shows the stored presets or themes in a list box, with a row of buttons that load, edit, save,
 * delete, move, import and export them, and wraps that page in a window of its own. A list box row
 * becomes a list index by adding the number of fixed entries. After a change to the list,
 * refreshList() brings rows, buttons and owner up to date, and a new selection is made after that.
 * While editCopy holds an object, parameter changes are recorded into it. Questions, the name
 * window, file choosers and the import reader finish later and reach the page through weak
 * references.
 */
#include "loudness/gui/presets/LoudnessPresetManager.h"

#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "framework/plugin/PluginAudioParameterState.h"
#include "loudness/processor/LoudnessAudioProcessor.h"
#include "loudness/processor/LoudnessPresetList.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace
{
// The look and feel slot for the page, its window and its message boxes; styleComponent() takes
// slot 3 instead for list boxes and hyperlinks.
constexpr int lookAndFeelSlot = 1;
constexpr int buttonRowHeight = 22, buttonGap = 5, itemMargin = 2;
constexpr int groupInsetSides = 8, groupInsetTop = 16, groupInsetBottom = 8;
constexpr float rowTint = 0.03f;

/** Values that only the running engine writes; they never belong in a stored preset. */
bool isRuntimeOnly (const char* id)
{
    return std::strcmp (id, "gainReduction") == 0 || std::strcmp (id, "gainChangeWrite") == 0;
}

// Describes one button. The text is also the key under which the constructor, resized() and
// updateButtons() ask for the same button, so a changed text has to be changed in updateButtons()
// as well.
struct ButtonSpec
{
    const char* text;
    const char* icon; ///< nullptr: a text button
    const char* tooltip;
    // The full width in pixels; resized() gives less when the row has less room left.
    int width;
};

constexpr ButtonSpec cancelSpec { "Cancel", nullptr, "Cancel preset edit", 60 };
constexpr ButtonSpec commitSpec { "Commit", nullptr, "Commit preset edit", 60 };
// The order matters: the constructor pairs these with its actions by position, and updateButtons()
// picks tooltips by index (0 Load, 1 Edit, 3 Delete, 4 and 5 the moves, 7 Export). A new entry in
// the middle shifts them all.
constexpr ButtonSpec browseSpecs[] = {
    { "Load", nullptr, "Load currently selected preset", 60 },
    { "Edit", nullptr, "Edit currently selected preset", 60 },
    { "Save", nullptr, "Save current settings to preset", 60 },
    { "Delete", nullptr, "Delete currently selected preset(s)", 60 },
    { "moveUp", "<expand_more>", "Move currently selected preset(s) up", 30 },
    { "moveDown", "<expand_less>", "Move currently selected preset(s) down", 30 },
    { "Import", nullptr, "Import preset(s) from external file", 60 },
    { "Export", nullptr, "Export currently selected preset(s) to external file", 60 },
};
constexpr ButtonSpec saveDefaultSpec { "Save as Default", nullptr, "Save current settings as default", 120 };
constexpr ButtonSpec factoryResetSpec { "Factory Reset", nullptr, "Reset to factory set of presets", 120 };
} // namespace

PresetType getPresetType (bool themes) noexcept
{
    return themes ? PRESET_TYPE_THEMES : PRESET_TYPE_PRESETS;
}

// The page creates and owns its list, and list refers to that object. Without a look and feel
// manager from the caller the processor's is taken; that may be null too, so later uses test for
// it.
LoudnessPresetManager::LoudnessPresetManager (LoudnessAudioProcessor& processorToUse,
                                              PresetType presetType,
                                              PluginLookAndFeelManager* managerToUse)
    : processor (processorToUse),
      type (presetType),
      ownedList (std::make_unique<LoudnessPresetList> (presetType, processorToUse.getGlobals())),
      list (*ownedList),
      lookAndFeelManager (managerToUse != nullptr ? managerToUse : processorToUse.getLookAndFeelManager())
{
    setSize (defaultWidth, defaultHeight);
    if (lookAndFeelManager != nullptr)
        lookAndFeelManager->applyLookAndFeel (
            this, lookAndFeelManager->getLookAndFeel (lookAndFeelSlot), lookAndFeelSlot, 0);
    // The cast names the listener base class; the destructor removes the listener through the same
    // cast, so both calls pass the same pointer.
    processor.getParamsRelay().addListener (static_cast<PluginParamsListener*> (this));

    // Gives a button its tooltip and its action. An icon in the spec selects an icon button,
    // otherwise it is a text button.
    const auto button = [this] (const ButtonSpec& spec, std::function<void()> action) {
        auto* b = spec.icon != nullptr ? getIconButton (spec.text, spec.icon, "") : getButton (spec.text, "");
        b->setTooltip (spec.tooltip);
        b->onClick = std::move (action);
    };
    button (cancelSpec, [this] { cancelEdit(); });
    button (commitSpec, [this] { commitEdit(); });
    // One action per entry of browseSpecs, in the same order; the loop below joins them by index,
    // so both arrays must keep the same length.
    const std::function<void()> actions[] = {
        [this] { loadSelected(); },   [this] { beginEdit(); },      [this] { saveCurrent(); },
        [this] { deleteSelected(); }, [this] { moveSelectedUp(); }, [this] { moveSelectedDown(); },
        [this] { importFromFile(); }, [this] { exportSelected(); },
    };
    for (size_t i = 0; i < std::size (browseSpecs); ++i)
        button (browseSpecs[i], actions[i]);
    button (saveDefaultSpec, [this] { confirmSaveAsDefault(); });
    button (factoryResetSpec, [this] { confirmFactoryReset(); });
    getListBox().setMultipleSelectionEnabled (true);
    getListBox().updateContent();
    // setSize() above can already have run the layout before the buttons had their actions, so it
    // is done again now that the page is set up.
    resized();
    updateButtons();
}

LoudnessPresetManager::~LoudnessPresetManager()
{
    // A file still being read finishes first (its result then finds no page and is dropped).
    if (importThread.joinable())
        importThread.join();
    processor.getParamsRelay().removeListener (static_cast<PluginParamsListener*> (this));
    // The window's callback tests both the page and nameWindow before it touches anything, so
    // ending the modal state here saves nothing.
    if (nameWindow != nullptr)
        nameWindow->exitModalState (0);
    // A juce::ListBox keeps a plain pointer to its model, so the link is cut before the code that
    // paints the rows is gone.
    clearListBoxModels();
}

juce::ListBox& LoudnessPresetManager::getListBox()
{
    return *GuiComponentManager::getListBox ("presets", this);
}

juce::Font LoudnessPresetManager::getFont() const
{
    return lookAndFeelManager != nullptr ? lookAndFeelManager->getFancyFont (fontHeight)
                                         : GuiComponentManager::getFont();
}

void LoudnessPresetManager::styleComponent (juce::Component* component, int kind)
{
    if (lookAndFeelManager == nullptr)
        return;
    const int slot = kind == styleKindHyperlink || kind == styleKindListBox ? 3 : lookAndFeelSlot;
    lookAndFeelManager->applyLookAndFeel (component, lookAndFeelManager->getLookAndFeel (slot), slot, 0);
}

juce::String LoudnessPresetManager::getNoun() const
{
    return type == PRESET_TYPE_PRESETS ? "Preset" : "Theme";
}

//==============================================================================
void LoudnessPresetManager::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
}

void LoudnessPresetManager::resized()
{
    auto* group = getGroup ((getNoun() + "s").toStdString(), "");
    group->setBounds (getLocalBounds());
    // Leaves room for the group's frame and title. For a page of 800 by 400 this is x 8, y 16, 784
    // wide and 376 high; after the margin of 2 the button row takes the lowest 22 pixels, 4 stay
    // free, and the list gets 780 by 346.
    const auto inner = juce::Rectangle<int> (groupInsetSides,
                                             groupInsetTop,
                                             juce::jmax (0, getWidth() - 2 * groupInsetSides),
                                             juce::jmax (0, getHeight() - groupInsetTop - groupInsetBottom));
    auto area = inner.reduced (itemMargin);
    auto row = area.removeFromBottom (buttonRowHeight);
    area.removeFromBottom (2 * itemMargin);
    getListBox().setBounds (area);

    const bool editing = isEditing();
    // Takes a button's space from one end of the remaining row. A hidden button takes none, so the
    // edit pair and the browse buttons can share the same row. In a narrow row the later buttons
    // shrink, down to zero width: at full size the browse set needs 250 pixels on the right and
    // 455 on the left, so a row of 705.
    const auto place = [this, &row] (const ButtonSpec& spec, bool visible, bool fromRight) {
        auto* b = spec.icon != nullptr ? getIconButton (spec.text, spec.icon, "") : getButton (spec.text, "");
        b->setVisible (visible);
        if (! visible)
            return;
        const int w = juce::jmin (spec.width, row.getWidth());
        b->setBounds (fromRight ? row.removeFromRight (w) : row.removeFromLeft (w));
        if (fromRight)
            row.removeFromRight (juce::jmin (buttonGap, row.getWidth()));
        else
            row.removeFromLeft (juce::jmin (buttonGap, row.getWidth()));
    };
    place (cancelSpec, editing, false);
    place (commitSpec, editing, false);
    // Right-hand pair first, so the browse row ends where they begin.
    place (factoryResetSpec, ! editing, true);
    place (saveDefaultSpec, ! editing, true);
    for (const auto& spec : browseSpecs)
        place (spec, ! editing, false);
    layoutGroupDividers();
}

int LoudnessPresetManager::getNumRows()
{
    // Fixed entries are not shown. With 10 entries of which 1 is fixed there are 9 rows, and row 0
    // is list index 1. The lower limit of 0 covers a list shorter than its fixed part.
    return juce::jmax (0, list.size() - list.getNumFixedEntries());
}

void LoudnessPresetManager::paintListBoxItem (
    int row, juce::Graphics& g, int width, int height, bool selected)
{
    auto& box = getListBox();
    const auto text = box.findColour (juce::ListBox::textColourId);
    const auto background = box.findColour (juce::ListBox::backgroundColourId);
    // Odd rows move 3 percent of the way towards the opposite colour, which gives faint stripes. A
    // selected row swaps text and background colour, and the stripes follow the swap.
    const auto tintedText = text.interpolatedWith (background, rowTint);
    const auto tintedBackground = background.interpolatedWith (text, rowTint);
    const bool odd = (row % 2) != 0;
    const auto fill = selected ? (odd ? tintedText : text) : (odd ? tintedBackground : background);
    const auto ink = selected ? (odd ? tintedBackground : background) : (odd ? tintedText : text);
    g.setColour (fill);
    g.fillRect (0, 0, width, height);
    const auto entry = list.getEntry (row + list.getNumFixedEntries());
    // JUCE may ask for rows past the end of the list. Such a row has been filled above, so the
    // stripes go on to the bottom of the box, but it has no name to draw.
    if (! entry.isObject())
        return;
    g.setColour (ink);
    g.setFont (getFont());
    auto name = entry.getProperty (LoudnessPresets::nameKey, {}).toString();
    if (list.isFactoryEntry (row + list.getNumFixedEntries()))
        name << "  (factory)";
    g.drawText (name, 2, 0, width - 4, height, juce::Justification::centredLeft, true);
}

void LoudnessPresetManager::listBoxItemDoubleClicked (int, const juce::MouseEvent&)
{
    loadSelected();
}

void LoudnessPresetManager::selectedRowsChanged (int)
{
    updateButtons();
}

//==============================================================================
std::vector<int> LoudnessPresetManager::getSelectedIndices() const
{
    // Turns selected rows into ascending list indices, so front() is the topmost selected entry
    // for the callers. With one fixed entry, rows 0 and 2 give 1 and 3.
    std::vector<int> indices;
    // getListBox() is not const and cannot be called here, so the box is looked up directly;
    // without a box the selection counts as empty.
    const auto rows = listBoxes.count ("presets") != 0 ? listBoxes.at ("presets").getSelectedRows()
                                                       : juce::SparseSet<int>();
    // After entries were removed the box can still report rows beyond the new end, so each row is
    // checked against the present size of the list.
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i] < juce::jmax (0, list.size() - list.getNumFixedEntries()))
            indices.push_back (rows[i] + list.getNumFixedEntries());
    std::sort (indices.begin(), indices.end());
    return indices;
}

// Replaces the selection, the reverse of getSelectedIndices(). The box ignores rows beyond the
// count it took at its last updateContent(), so after a change to the list refreshList() has to
// come first.
void LoudnessPresetManager::selectIndices (const std::vector<int>& indices)
{
    auto& box = getListBox();
    box.deselectAllRows();
    // The last argument keeps the rows already selected, so the indices add up to one selection.
    for (const int index : indices)
        box.selectRow (index - list.getNumFixedEntries(), false, false);
}

bool LoudnessPresetManager::selectionHasFactoryEntry() const
{
    const auto indices = getSelectedIndices();
    return std::any_of (indices.begin(), indices.end(), [this] (int i) { return list.isFactoryEntry (i); });
}

// Load and Edit need exactly one selected entry, Export at least one. Edit, Delete and the two
// moves are also blocked as soon as one factory entry is among the selected. Save is not touched
// here, since saveCurrent() also works without a selection.
void LoudnessPresetManager::updateButtons()
{
    const auto indices = getSelectedIndices();
    const bool any = ! indices.empty();
    const bool factory = selectionHasFactoryEntry();
    const auto noun = getNoun().toLowerCase();
    const auto set = [this] (const char* key, bool enabled, const juce::String& tooltip) {
        auto* b = getButton (key, "");
        b->setEnabled (enabled);
        b->setTooltip (tooltip);
    };
    // Adds the reason to the tooltip only when a factory entry is what blocks the button; with
    // nothing selected the plain tooltip stays.
    const auto why = [&] (const char* tooltip, const juce::String& reason) {
        return any && factory ? juce::String (tooltip) + " (" + reason + ")" : juce::String (tooltip);
    };
    const auto factoryReason = "factory " + noun + "s cannot be changed; save a copy under a new name";
    set ("Load", indices.size() == 1, browseSpecs[0].tooltip);
    set ("Edit", indices.size() == 1 && ! factory, why (browseSpecs[1].tooltip, factoryReason));
    set ("Delete", any && ! factory, why (browseSpecs[3].tooltip, factoryReason));
    set ("Export", any, browseSpecs[7].tooltip);
    for (const auto* key : { "moveUp", "moveDown" })
    {
        auto* b = textButtons.count (key) != 0 ? &textButtons.at (key) : nullptr;
        if (b == nullptr)
            continue;
        b->setEnabled (any && ! factory);
        const auto& spec = std::strcmp (key, "moveUp") == 0 ? browseSpecs[4] : browseSpecs[5];
        b->setTooltip (why (spec.tooltip, factoryReason));
    }
    // The list is locked during an edit because commitEdit() writes to the entry selected at that
    // moment; a changed selection would send the copy to another entry.
    getListBox().setEnabled (! isEditing());
}

//==============================================================================
void LoudnessPresetManager::refreshList()
{
    // Call this after a change to the list. The box takes the new row count first, so that the
    // owner's callback and updateButtons() work with rows that exist. The layout comes last and
    // switches between the edit and browse buttons if an edit has just ended.
    getListBox().updateContent();
    getListBox().repaint();
    if (onListChanged)
        onListChanged();
    updateButtons();
    resized();
}

// Passes success on as true and clears the last message; a failure is shown to the user and
// returned as false, so callers can stop with a single test.
bool LoudnessPresetManager::report (const juce::Result& result, const juce::String& title)
{
    if (result.wasOk())
    {
        lastMessage.clear();
        return true;
    }
    showMessage (title, result.getErrorMessage());
    return false;
}

void LoudnessPresetManager::showMessage (const juce::String& title, const juce::String& message)
{
    // The text is kept because the box is asynchronous: this method returns while the message is
    // still on screen.
    lastMessage = message;
    juce::Logger::writeToLog (title + ": " + message);
    if (lookAndFeelManager != nullptr)
        lookAndFeelManager->showMessageBoxAsync (
            lookAndFeelSlot, juce::MessageBoxIconType::WarningIcon, title, message, "OK", this);
    else
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::WarningIcon)
                                          .withTitle (title)
                                          .withMessage (message)
                                          .withButton ("OK")
                                          .withAssociatedComponent (this),
                                      nullptr);
}

// Asks an OK or Cancel question without blocking. The answer can come after the page has been
// closed, so onOk runs through a weak reference and is dropped when the page is gone. Actions
// passed in may therefore capture this.
void LoudnessPresetManager::ask (const juce::String& title,
                                 const juce::String& message,
                                 std::function<void()> onOk)
{
    juce::WeakReference<LoudnessPresetManager> weak (this);
    auto guarded = [weak, onOk = std::move (onOk)] {
        if (weak != nullptr)
            onOk();
    };
    if (lookAndFeelManager != nullptr)
    {
        lookAndFeelManager->showAlertAsync (
            lookAndFeelSlot, juce::MessageBoxIconType::NoIcon, title, message, "OK", "Cancel", this, guarded);
        return;
    }
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withTitle (title)
                                      .withMessage (message)
                                      .withButton ("OK")
                                      .withButton ("Cancel")
                                      .withAssociatedComponent (this),
                                  [guarded] (int result) {
                                      // The result 1 stands for OK, the first button added.
                                      if (result == 1)
                                          guarded();
                                  });
}

//==============================================================================
void LoudnessPresetManager::loadSelected()
{
    // With several entries selected the topmost one is loaded; with none nothing happens.
    const auto indices = getSelectedIndices();
    if (indices.empty())
        return;
    if (type == PRESET_TYPE_PRESETS)
    {
        // The selector takes an id that is the list index plus 1, while the program interface
        // takes the index itself: for index 4 that is id 5 and program 4. The program change below
        // serves when no selector is set or the selector refuses the id, and the host is then told
        // here.
        if (loadThroughSelector && loadThroughSelector (indices.front() + 1))
            return;
        processor.setCurrentProgram (indices.front());
        processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
    }
    else
        report (processor.getThemes().loadPreset (list.getEntry (indices.front()), true), "Load theme");
}

// Starts an edit of the one selected entry, which must not be a factory entry. The entry is loaded
// first, so the sound or look being edited starts from what is stored.
void LoudnessPresetManager::beginEdit()
{
    const auto indices = getSelectedIndices();
    if (indices.size() != 1 || list.isFactoryEntry (indices.front()))
        return;
    loadSelected();
    // Changes the load itself announces are not edits: take them before the copy exists.
    processor.getParamsRelay().deliverPendingChanges();
    // A juce::var holding an object shares it when copied, so a real clone is needed: recorded
    // changes then stay out of the list until commitEdit(), and cancelEdit() only has to drop the
    // copy.
    editCopy = list.getEntry (indices.front()).clone();
    updateButtons();
    resized();
}

// Writes one changed value into the open edit, under its group and id. Without an open edit it
// does nothing, so the three parameter callbacks below can call it at any time.
void LoudnessPresetManager::recordIntoEditCopy (const char* groupKey, const char* id, const juce::var& value)
{
    if (! editCopy.isObject() || isRuntimeOnly (id))
        return;
    auto* object = editCopy.getDynamicObject();
    auto group = object->getProperty (groupKey);
    if (! group.isObject())
    {
        // A stored entry may lack a whole group, which is then created. The var and the property
        // refer to the same object, so the value set below through group also lands in the edit
        // copy.
        group = juce::var (new juce::DynamicObject());
        object->setProperty (groupKey, group);
    }
    group.getDynamicObject()->setProperty (id, value);
}

void LoudnessPresetManager::floatChanged (int index, bool, float, float newValue)
{
    // Parameters that are not registered are left out, here and in the int and bool callbacks, so
    // they do not get into a stored entry through an edit.
    if (PluginAudioParameterState::isFloatRegistered (index))
        recordIntoEditCopy (LoudnessPresets::floatsKey, PluginParams::getFloatId (index), newValue);
}

void LoudnessPresetManager::intChanged (int index, int, int newValue, bool)
{
    if (PluginAudioParameterState::isIntRegistered (index))
        recordIntoEditCopy (LoudnessPresets::intsKey, PluginParams::getIntId (index), newValue);
}

void LoudnessPresetManager::boolChanged (int index, bool, bool newValue, bool)
{
    if (PluginAudioParameterState::isBoolRegistered (index))
        recordIntoEditCopy (LoudnessPresets::boolsKey, PluginParams::getBoolId (index), newValue);
}

// Stores the edit copy in place of the selected entry. The pending changes must be delivered while
// editCopy still holds the object, or the last movements of a control would be lost.
void LoudnessPresetManager::commitEdit()
{
    const auto indices = getSelectedIndices();
    if (! isEditing() || indices.empty())
        return;
    // Changes still waiting in the relay belong to this edit.
    processor.getParamsRelay().deliverPendingChanges();
    const auto copy = editCopy;
    // The local copy keeps the object alive. Clearing the member first ends the edit, so changes
    // announced during the replacement are not recorded and refreshList() shows the browse buttons
    // again.
    editCopy = juce::var();
    report (list.replaceEntry (indices.front(), copy), "Commit " + getNoun().toLowerCase());
    refreshList();
    selectIndices (indices);
}

void LoudnessPresetManager::cancelEdit()
{
    // The copy goes first, so the changes caused by the reload are not recorded. The list entry
    // was never altered, so loading it brings back the stored values.
    editCopy = juce::var();
    loadSelected();
    updateButtons();
    resized();
}

// Asks for a name, offering that of the topmost selected entry, and hands it to saveCurrentAs().
// The method returns while the window is still open; the page owns the window through nameWindow.
void LoudnessPresetManager::saveCurrent()
{
    const auto indices = getSelectedIndices();
    const auto initial =
        indices.empty()
            ? juce::String()
            : list.getEntry (indices.front()).getProperty (LoudnessPresets::nameKey, {}).toString();
    nameWindow = lookAndFeelManager != nullptr
                     ? lookAndFeelManager->createAlertWindow (lookAndFeelSlot,
                                                              juce::MessageBoxIconType::NoIcon,
                                                              "Enter preset name",
                                                              "Please enter the new preset name:",
                                                              "OK",
                                                              "Cancel",
                                                              this)
                     : std::make_unique<juce::AlertWindow> ("Enter preset name",
                                                            "Please enter the new preset name:",
                                                            juce::MessageBoxIconType::NoIcon,
                                                            this);
    // The manager gets the button texts when it creates the window; a plain window has none yet.
    // OK must return 1, the value the callback tests for.
    if (lookAndFeelManager == nullptr)
    {
        nameWindow->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
        nameWindow->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    }
    nameWindow->addTextEditor ("text", initial, "Name:");
    if (auto* editor = nameWindow->getTextEditor ("text"))
        editor->setSelectAllWhenFocused (true);
    juce::WeakReference<LoudnessPresetManager> weak (this);
    // The last argument is false because nameWindow owns the window; if JUCE deleted it on closing
    // as well, it would be destroyed twice.
    nameWindow->enterModalState (true,
                                 juce::ModalCallbackFunction::create ([weak] (int result) {
                                     if (weak == nullptr || weak->nameWindow == nullptr)
                                         return;
                                     // The text has to be read before reset() destroys the editor
                                     // that holds it.
                                     const auto name = weak->nameWindow->getTextEditorContents ("text");
                                     weak->nameWindow.reset();
                                     if (result == 1)
                                         weak->saveCurrentAs (name);
                                 }),
                                 false);
    // JUCE expects a component to be on screen when it takes the keyboard focus, hence the test.
    if (auto* editor = nameWindow->getTextEditor ("text"))
        if (editor->isShowing())
            editor->grabKeyboardFocus();
}

// Saves the current parameters under the name. The topmost selected index goes along, or -1 for no
// selection, and the list reports in saved where the entry ended up. After a failure the rows and
// the selection stay as they were.
void LoudnessPresetManager::saveCurrentAs (const juce::String& name)
{
    const auto indices = getSelectedIndices();
    int saved = -1;
    if (! report (
            list.saveCurrent (processor.getParams(), name, indices.empty() ? -1 : indices.front(), &saved),
            "Save " + getNoun().toLowerCase()))
        return;
    // The box must know the new row count before the saved entry can be selected, as that entry
    // may lie beyond the old end.
    refreshList();
    selectIndices ({ saved });
    getListBox().scrollToEnsureRowIsOnscreen (saved - list.getNumFixedEntries());
}

void LoudnessPresetManager::deleteSelected()
{
    const auto indices = getSelectedIndices();
    if (indices.empty())
        return;
    ask ("Delete " + getNoun().toLowerCase() + "s?",
         "Delete " + juce::String ((int) indices.size()) + " selected " + getNoun().toLowerCase() +
             (indices.size() == 1 ? "" : "s") + "? This cannot be undone.",
         [this, indices] {
             // The question stays open while the program runs on, so the selection may have
             // changed. Selecting the indices again makes the entries deleted match the number the
             // user confirmed.
             selectIndices (indices);
             deleteSelectedNow();
         });
}

void LoudnessPresetManager::deleteSelectedNow()
{
    const auto indices = getSelectedIndices();
    if (indices.empty())
        return;
    // After a deletion the same rows stand for other entries: with index 3 deleted, the former
    // index 4 takes its place. The selection is therefore cleared, but kept when the deletion
    // failed.
    if (report (list.deleteEntries (indices), "Delete " + getNoun().toLowerCase()))
        getListBox().deselectAllRows();
    if (onReloadCurrent)
        onReloadCurrent();
    refreshList();
}

void LoudnessPresetManager::moveSelectedUp()
{
    // The list returns the new indices of the moved entries. Selecting those keeps the selection
    // on the same entries, so repeated clicks move them further.
    const auto moved = list.moveUp (getSelectedIndices());
    refreshList();
    selectIndices (moved);
}

void LoudnessPresetManager::moveSelectedDown()
{
    const auto moved = list.moveDown (getSelectedIndices());
    refreshList();
    selectIndices (moved);
}

void LoudnessPresetManager::importFromFile()
{
    const auto pattern = type == PRESET_TYPE_PRESETS ? "*.preset" : "*.theme";
    juce::WeakReference<LoudnessPresetManager> weak (this);
    fileChooser.launch (
        "Select a file to import",
        juce::File::getSpecialLocation (juce::File::userDesktopDirectory),
        pattern,
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
        [weak] (const juce::FileChooser& chooser) {
            // An empty file means that the chooser was cancelled; the page may also have been
            // closed in the meantime.
            if (weak != nullptr && chooser.getResult() != juce::File())
                weak->importFile (chooser.getResult());
        },
        true,
        false,
        this);
}

// Copies the limits of the float and int parameters, with the parameter index as position in each
// vector. A parameter the processor does not have gets an empty range, which checkImportRanges()
// does not test.
LoudnessPresetManager::ImportRanges LoudnessPresetManager::collectImportRanges() const
{
    ImportRanges ranges;
    const auto rangeOf = [] (juce::RangedAudioParameter* parameter) -> std::optional<juce::Range<double>> {
        if (parameter == nullptr)
            return std::nullopt;
        const auto range = parameter->getNormalisableRange();
        return juce::Range<double> ((double) range.start, (double) range.end);
    };
    for (int i = 0; i < PluginParams::numFloats; ++i)
        ranges.floats.push_back (rangeOf (processor.getFloatParameter (i)));
    for (int i = 0; i < PluginParams::numInts; ++i)
        ranges.ints.push_back (rangeOf (processor.getIntParameter (i)));
    return ranges;
}

// Looks for the first value outside its parameter's range and names the entry, counting from 1,
// and the parameter id. Ids missing from an entry are skipped. It works on its arguments alone, so
// the import thread can run it without touching the page or the processor.
juce::Result LoudnessPresetManager::checkImportRanges (const juce::Array<juce::var>& entries,
                                                       const ImportRanges& ranges,
                                                       const juce::String& fileName)
{
    // The list's reader refuses broken or ill-shaped files; a value beyond its parameter's range would
    // load clamped, silently turning into another setting, so such a file is refused as a whole too.
    const auto outside = [] (const std::optional<juce::Range<double>>& range, double value) {
        // Both ends belong to the range: with 0 to 10, the value 10 passes and 10.5 is refused.
        // NaN needs the extra test because comparisons with it are false, so it would pass both
        // limits.
        return range.has_value() &&
               (! std::isfinite (value) || value < range->getStart() || value > range->getEnd());
    };
    for (int e = 0; e < entries.size(); ++e)
    {
        const auto check =
            [&] (const char* groupKey,
                 auto idOf,
                 const std::vector<std::optional<juce::Range<double>>>& rangeOf) -> juce::String {
            const auto group = entries[e].getProperty (groupKey, {});
            // A missing group is not an object, so the loop ends at once and the group counts as
            // valid.
            for (int i = 0; i < (int) rangeOf.size() && group.isObject(); ++i)
            {
                const auto* id = idOf (i);
                if (! group.hasProperty (id))
                    continue;
                const auto value = group.getProperty (id, {});
                if (value.isBool())
                    continue;
                if (outside (rangeOf[(size_t) i], static_cast<double> (value)))
                    return juce::String ("\"") + id + "\" = " + value.toString() + " is outside its range";
            }
            return {};
        };
        auto reason = check (
            LoudnessPresets::floatsKey, [] (int i) { return PluginParams::getFloatId (i); }, ranges.floats);
        // The ints are looked at only when the floats gave no reason, so one message names one
        // value.
        if (reason.isEmpty())
            reason = check (
                LoudnessPresets::intsKey, [] (int i) { return PluginParams::getIntId (i); }, ranges.ints);
        if (reason.isNotEmpty())
            return juce::Result::fail ("\"" + fileName + "\", entry " + juce::String (e + 1) + ": " + reason +
                                       "; nothing was imported.");
    }
    return juce::Result::ok();
}

// Starts reading a file in the background; finishImport() completes the job on the message thread.
// Only one file is read at a time, and importing is true from here until that result arrives.
void LoudnessPresetManager::importFile (const juce::File& file)
{
    lastMessage.clear();
    const auto title = "Import " + getNoun().toLowerCase() + "s";
    if (importing)
    {
        showMessage (title, file.getFileName() + ": another file is still being read; import it afterwards.");
        return;
    }
    // Assigning to a std::thread that is still joinable ends the program, so a finished reader has
    // to be joined before the next one is stored.
    if (importThread.joinable())
        importThread.join(); // the earlier reader delivered its result already

    // A file of tens of megabytes takes a while to read and check: that happens on a thread of its
    // own, and the result comes back to the message thread, to this page if it still exists.
    importing = true;
    juce::WeakReference<LoudnessPresetManager> weak (this);
    // The ranges are collected while the lambda is built, so on the calling thread; the reader
    // then works with copies and does not ask the processor for its parameters.
    importThread = std::thread ([weak, file, presetType = type, ranges = collectImportRanges()] {
        LoudnessPresetList::ImportFile read;
        try
        {
            // The range check runs only on a file that could be read, so the reader's own error is
            // the one reported.
            read = LoudnessPresetList::readImportFile (file, presetType);
            if (read.result.wasOk())
                read.result = checkImportRanges (read.entries, ranges, file.getFileName());
        }
        catch (const std::bad_alloc&)
        {
            // An exception that leaves a thread function ends the whole program, so running out of
            // memory is turned into an ordinary failed result.
            read.result = juce::Result::fail ("Not enough memory to read \"" + file.getFileName() + "\".");
        }
        if (read.result.failed())
            read.entries.clear();
        // The weak reference is looked at inside the posted call, on the message thread, so a page
        // closed in the meantime is noticed and the result dropped.
        juce::MessageManager::callAsync ([weak, file, read = std::move (read)] {
            if (auto* manager = weak.get())
                manager->finishImport (file, read.result, read.entries);
        });
    });
}

void LoudnessPresetManager::finishImport (const juce::File& file,
                                          const juce::Result& result,
                                          const juce::Array<juce::var>& entries)
{
    // Cleared before the early returns below, or a refused file would block further imports.
    importing = false;
    const auto title = "Import " + getNoun().toLowerCase() + "s";
    if (! report (result, title))
        return;
    int imported = 0;
    juce::StringArray skipped;
    if (! report (list.addImported (entries, &imported, &skipped), title))
        return;
    refreshList();
    // Entries left out because they are already in the list do not make the import fail. Their
    // names are shown afterwards, when the new entries are already visible.
    if (! skipped.isEmpty())
        showMessage (title,
                     file.getFileName() +
                         ": already in the list, not imported again: " + skipped.joinIntoString (", "));
}

void LoudnessPresetManager::exportSelected()
{
    if (getSelectedIndices().empty())
        return;
    const auto pattern = type == PRESET_TYPE_PRESETS ? "*.preset" : "*.theme";
    juce::WeakReference<LoudnessPresetManager> weak (this);
    fileChooser.launch (
        "Select a file to export",
        juce::File::getSpecialLocation (juce::File::userDesktopDirectory),
        pattern,
        juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
            juce::FileBrowserComponent::warnAboutOverwriting,
        [weak] (const juce::FileChooser& chooser) {
            if (weak != nullptr && chooser.getResult() != juce::File())
                weak->exportTo (chooser.getResult());
        },
        true,
        false,
        this);
}

void LoudnessPresetManager::exportTo (const juce::File& file)
{
    // The selection is read here, after the chooser has closed, and a failed export is shown by
    // report().
    report (list.exportToFile (getSelectedIndices(), file), "Export " + getNoun().toLowerCase() + "s");
}

void LoudnessPresetManager::confirmSaveAsDefault()
{
    ask ("Save as default?",
         "Save the current settings as the default for all instances? You can always restore the original "
         "defaults using the Factory Reset button.",
         [this] { saveAsDefaultNow(); });
}

void LoudnessPresetManager::saveAsDefaultNow()
{
    list.saveAsDefault (processor.getParams());
    // The owner reloads its current entry, if it set the callback, before the rows are refreshed;
    // deleteSelectedNow() and factoryResetNow() keep the same order.
    if (onReloadCurrent)
        onReloadCurrent();
    refreshList();
}

void LoudnessPresetManager::confirmFactoryReset()
{
    ask ("Factory reset?",
         "Restore the factory " + getNoun().toLowerCase() + "s? Every " + getNoun().toLowerCase() +
             " you saved yourself is removed.",
         [this] { factoryResetNow(); });
}

void LoudnessPresetManager::factoryResetNow()
{
    // An open edit is dropped first: the entry it was copied from may not survive the reset, and
    // refreshList() then returns to the browse buttons.
    editCopy = juce::var();
    list.factoryReset();
    getListBox().deselectAllRows();
    if (onReloadCurrent)
        onReloadCurrent();
    refreshList();
}

//==============================================================================
LoudnessPresetManagerHolder::LoudnessPresetManagerHolder (LoudnessAudioProcessor& processor,
                                                          PresetType type,
                                                          PluginLookAndFeelManager* lookAndFeelManager)
    : juce::DocumentWindow (
          "...",
          juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
          juce::DocumentWindow::closeButton,
          true)
{
    setUsingNativeTitleBar (false);
    setResizable (true, false);
    setResizeLimits (LoudnessPresetManager::defaultWidth,
                     LoudnessPresetManager::defaultHeight,
                     std::numeric_limits<int>::max() / 2,
                     std::numeric_limits<int>::max() / 2);
    setName (type == PRESET_TYPE_PRESETS ? "Preset Manager" : "Theme Manager");
    // The page is created with the manager as passed in and does its own fallback to the
    // processor's. The window repeats that fallback further down for its own frame.
    manager = new LoudnessPresetManager (processor, type, lookAndFeelManager);
    // The window owns the page and deletes it, so manager is a plain pointer that is valid as long
    // as the page is the content. The second argument makes the window follow the page's size.
    setContentOwned (manager, true);
    centreWithSize (getWidth(), getHeight());
    if (lookAndFeelManager == nullptr)
        lookAndFeelManager = processor.getLookAndFeelManager();
    if (lookAndFeelManager != nullptr)
        lookAndFeelManager->applyLookAndFeel (
            this, lookAndFeelManager->getLookAndFeel (lookAndFeelSlot), lookAndFeelSlot, 0);
    setAlwaysOnTop (true);
    setVisible (true);
}

LoudnessPresetManagerHolder::~LoudnessPresetManagerHolder() = default;

// An owner that set the callback decides what closing means. Without it the window is only hidden:
// the page lives on, still listens to parameter changes and keeps an open edit.
void LoudnessPresetManagerHolder::closeButtonPressed()
{
    if (onCloseRequested)
        onCloseRequested();
    else
        setVisible (false);
}

#pragma once

#include "framework/core/params/PluginParamsRelay.h"
#include "framework/gui/components/GuiComponentManager.h"
#include "framework/gui/components/PluginFileChooser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class LoudnessAudioProcessor;
class LoudnessPresetList;
class PluginLookAndFeelManager;

/** The kind of a shared list (loudness/processor/LoudnessPresets.h: presets 0, themes 1). */
enum PresetType : int;
/** The presets' type (`themes`: the themes'). */
[[nodiscard]] PresetType getPresetType (bool themes) noexcept;

/** The page of the preset (or theme) manager window: the shared list without its fixed head ("Full
    Reset" of the presets), and the buttons Load, Edit, Save, Delete, move up and down, Import, Export,
    Save as Default and Factory Reset; while an entry is edited only Cancel and Commit.

    Every edit goes through LoudnessPresetList, which keeps factory entries read-only and persists the
    list; an edit it refuses changes nothing and its reason is shown. Buttons whose edit would be
    refused for the selected rows are disabled, with a tooltip saying why. Delete, Factory Reset and
    Save as Default ask first; every question, message and file dialog is asynchronous (no nested
    modal loop), and an answer arriving after the page is gone does nothing.

    While an entry is edited, parameter changes are recorded into the edit copy. They arrive through
    the processor's parameter relay on the message thread (host automation and the engine's own
    changes on the audio thread included), so the copy is only ever touched on the message thread.
    The runtime-only values "gainReduction" and "gainChangeWrite" are never recorded.

    Threads: [message]. */
class LoudnessPresetManager : public GuiComponentManager,
                              public juce::ListBoxModel,
                              private PluginParamsListener
{
public:
    /** The page of `type` over the shared list; themed by `lookAndFeelManager`, or by the processor's
        when null. */
    LoudnessPresetManager (LoudnessAudioProcessor& processor,
                           PresetType type,
                           PluginLookAndFeelManager* lookAndFeelManager = nullptr);
    ~LoudnessPresetManager() override;

    static constexpr int defaultWidth = 800, defaultHeight = 480;

    /** Runs after every change of the shared list (the owner refills its selectors). */
    std::function<void()> onListChanged;
    /** Runs after Save as Default and Factory Reset, before onListChanged: the owner loads its current
        preset (theme) again, forced. */
    std::function<void()> onReloadCurrent;
    /** When set, Load of a preset goes through it with the preset's id (list index + 1): the owner's
        preset selector, so the load and the host's program-change notice are a selection's. It returns
        false for an id it cannot select; then (and when unset) the processor's program change runs and
        the host is told of it here. Themes never go through it. */
    std::function<bool (int id)> loadThroughSelector;

    //==============================================================================
    // Actions of the buttons. The "Now" forms run without asking (the answers of the questions).

    void loadSelected();
    void beginEdit();
    void commitEdit();
    void cancelEdit();
    /** Asks for a name (the selected entry's as a start), then saveCurrentAs. */
    void saveCurrent();
    void saveCurrentAs (const juce::String& name);
    void deleteSelected();
    void deleteSelectedNow();
    void moveSelectedUp();
    void moveSelectedDown();
    /** Opens a file dialog, then importFile. */
    void importFromFile();
    /** Reads and checks the file on a thread of its own; the entries are added (or the refusal shown)
        on the message thread when it is done, unless the page is gone by then. While one file is read,
        another import is refused with a message. */
    void importFile (const juce::File& file);
    /** True from importFile until its result was handled. */
    [[nodiscard]] bool isImporting() const noexcept { return importing; }
    /** Opens a save dialog for the selected entries, then exportTo. */
    void exportSelected();
    void exportTo (const juce::File& file);
    void confirmSaveAsDefault();
    void saveAsDefaultNow();
    void confirmFactoryReset();
    void factoryResetNow();

    //==============================================================================
    [[nodiscard]] PresetType getType() const noexcept { return type; }
    [[nodiscard]] LoudnessPresetList& getList() noexcept { return list; }
    [[nodiscard]] bool isEditing() const noexcept { return editCopy.isObject(); }
    [[nodiscard]] const juce::var& getEditCopy() const noexcept { return editCopy; }
    /** List indices of the selected rows, ascending. */
    [[nodiscard]] std::vector<int> getSelectedIndices() const;
    /** Selects the rows of these list indices only. */
    void selectIndices (const std::vector<int>& indices);
    juce::ListBox& getListBox();
    /** The last message shown to the user (a refusal or failure), for tests and logs. */
    [[nodiscard]] const juce::String& getLastMessage() const noexcept { return lastMessage; }
    /** Enables and explains the buttons for the selection. */
    void updateButtons();

    void resized() override;
    void paint (juce::Graphics& g) override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent& event) override;
    void selectedRowsChanged (int lastRowSelected) override;

    juce::Font getFont() const override;
    void styleComponent (juce::Component* component, int kind) override;

private:
    void floatChanged (int index, bool silent, float oldValue, float newValue) override;
    void intChanged (int index, int oldValue, int newValue, bool silent) override;
    void boolChanged (int index, bool oldValue, bool newValue, bool silent) override;
    void recordIntoEditCopy (const char* groupKey, const char* id, const juce::var& value);

    /** After a change of the list: the list box, the owner, the buttons. */
    void refreshList();
    /** Shows `result`'s message when it failed; true when it succeeded. */
    bool report (const juce::Result& result, const juce::String& title);
    void showMessage (const juce::String& title, const juce::String& message);
    void ask (const juce::String& title, const juce::String& message, std::function<void()> onOk);
    [[nodiscard]] bool selectionHasFactoryEntry() const;
    /** The ranges of the host parameters, per float and int index (none: not a host parameter). */
    struct ImportRanges
    {
        std::vector<std::optional<juce::Range<double>>> floats, ints;
    };
    [[nodiscard]] ImportRanges collectImportRanges() const;
    /** Fails, naming the file and the value, when an entry holds a value outside its parameter's range.
        [any] */
    [[nodiscard]] static juce::Result checkImportRanges (const juce::Array<juce::var>& entries,
                                                         const ImportRanges& ranges,
                                                         const juce::String& fileName);
    /** The result of an import's reader, on the message thread. */
    void
    finishImport (const juce::File& file, const juce::Result& result, const juce::Array<juce::var>& entries);
    [[nodiscard]] juce::String getNoun() const;

    LoudnessAudioProcessor& processor;
    const PresetType type;
    const std::unique_ptr<LoudnessPresetList> ownedList;
    LoudnessPresetList& list;
    PluginLookAndFeelManager* lookAndFeelManager;
    juce::var editCopy;
    juce::String lastMessage;
    PluginFileChooser fileChooser;
    std::unique_ptr<juce::AlertWindow> nameWindow;
    std::thread importThread; ///< reads an import's file; joined before the next one and in the destructor
    bool importing = false;   ///< [message]

    JUCE_DECLARE_WEAK_REFERENCEABLE (LoudnessPresetManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessPresetManager)
};

/** The window of a preset or theme manager: "Preset Manager" or "Theme Manager", 800 x 480 at least,
    resizable, always on top. The close button calls onCloseRequested (the owner deletes the window);
    without one it hides the window. Threads: [message]. */
class LoudnessPresetManagerHolder : public juce::DocumentWindow
{
public:
    LoudnessPresetManagerHolder (LoudnessAudioProcessor& processor,
                                 PresetType type,
                                 PluginLookAndFeelManager* lookAndFeelManager = nullptr);
    ~LoudnessPresetManagerHolder() override;

    void closeButtonPressed() override;

    [[nodiscard]] LoudnessPresetManager& getManager() noexcept { return *manager; }

    std::function<void()> onCloseRequested;

private:
    LoudnessPresetManager* manager = nullptr; ///< owned as the window's content
    juce::TooltipWindow tooltipWindow { this, 1500 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessPresetManagerHolder)
};

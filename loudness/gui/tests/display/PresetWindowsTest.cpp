// The preset manager and the preset browser over the shared lists of a processor: every edit the
// manager offers survives the save and reload of the settings file (or is refused and not offered),
// questions are asked without blocking, the edit copy follows automation through the relay and never
// holds the runtime-only values, bad files are refused whole, and the browser steps through the list.

#include "DialogTestSupport.h"

#include "framework/core/params/PluginParamIds.h"
#include "loudness/engine/tests/TemporarySettings.h"
#include "loudness/gui/presets/LoudnessPresetBrowser.h"
#include "loudness/gui/presets/LoudnessPresetManager.h"
#include "loudness/processor/LoudnessAudioProcessor.h"
#include "loudness/processor/LoudnessPresetList.h"

#include <gtest/gtest.h>

#include <thread>

namespace MARIVANE_UNITY_ID
{

using namespace DialogTestSupport;

namespace
{
std::vector<juce::String> namesOf (const LoudnessPresetList& list)
{
    std::vector<juce::String> names;
    for (int i = 0; i < list.size(); ++i)
        names.push_back (LoudnessPresets::getName (list.getEntry (i)));
    return names;
}

/** A processor on the settings file of a fresh home, with its preset manager. */
struct ManagerFixture
{
    explicit ManagerFixture (PresetType type = PRESET_TYPE_PRESETS) : manager (processor, type)
    {
        manager.setSize (800, 480);
        // The processor keeps the settings file of the process's first home, which earlier tests of
        // the program (and earlier runs) may have filled: start from the factory lists.
        manager.factoryResetNow();
        LoudnessPresetManager (processor,
                               type == PRESET_TYPE_PRESETS ? PRESET_TYPE_THEMES : PRESET_TYPE_PRESETS)
            .factoryResetNow();
        factoryNames = namesOf (manager.getList());
    }

    /** The list after the processor's globals read the settings file back (merged with the factory
        documents as at every reload). */
    std::vector<juce::String> reloadedNames()
    {
        processor.getGlobals().syncSettings (PluginGlobals::syncReload);
        return namesOf (manager.getList());
    }

    /** Answers the question on screen titled `title` (1: OK, 0: Cancel) and lets its callback run;
        other modal windows (left by earlier tests of the program) are not touched. */
    static bool answer (int result, const juce::String& title)
    {
        auto& modal = *juce::ModalComponentManager::getInstance();
        for (int i = 0; i < modal.getNumModalComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (i)))
                if (alert->getName() == title)
                {
                    alert->exitModalState (result);
                    settle();
                    return true;
                }
        return false;
    }

    void saveUser (const juce::String& name)
    {
        manager.getListBox().deselectAllRows();
        manager.saveCurrentAs (name);
        ASSERT_TRUE (manager.getLastMessage().isEmpty()) << manager.getLastMessage();
    }

    ScopedTemporaryHome home;
    LoudnessAudioProcessor processor;
    LoudnessPresetManager manager;
    std::vector<juce::String> factoryNames;
};

std::vector<juce::String> concat (std::vector<juce::String> a, const std::vector<juce::String>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}
} // namespace

TEST (PresetManager, EveryOfferedEditSurvivesSaveAndReloadAndFactoryEditsAreNotOffered)
{
    ManagerFixture f;
    auto& m = f.manager;
    const int numFactory = (int) f.factoryNames.size();
    ASSERT_GT (numFactory, 1);
    EXPECT_EQ (m.getNumRows(), numFactory - 1); // "Full Reset" is never shown

    // A factory row: Load and Export offered; Edit, Delete and the moves disabled and explained.
    m.selectIndices ({ 1 });
    for (const auto* key : { "Edit", "Delete" })
    {
        EXPECT_FALSE (m.getButton (key, "")->isEnabled()) << key;
        EXPECT_TRUE (m.getButton (key, "")->getTooltip().contains ("factory")) << key;
    }
    EXPECT_FALSE (m.textButtons.at ("moveUp").isEnabled());
    EXPECT_TRUE (m.getButton ("Load", "")->isEnabled());
    m.beginEdit();
    EXPECT_FALSE (m.isEditing());

    // Saving under a factory name is refused with a reason and changes nothing. The reason's alert is
    // answered: left open, it would stay modal for the later tests of the program.
    m.saveCurrentAs (f.factoryNames[2]);
    EXPECT_TRUE (m.getLastMessage().isNotEmpty());
    EXPECT_EQ (namesOf (m.getList()), f.factoryNames);
    settle();
    EXPECT_TRUE (ManagerFixture::answer (0, "Save preset"));

    // Saves: appended without a selection, below a selected user row, in place for a user name.
    f.saveUser ("Mine A");
    f.saveUser ("Mine C");
    m.selectIndices ({ numFactory });
    m.saveCurrentAs ("Mine B");
    EXPECT_EQ (m.getSelectedIndices(), std::vector<int> { numFactory + 1 });
    m.selectIndices ({ numFactory });
    m.saveCurrentAs ("Mine C");
    EXPECT_EQ (f.reloadedNames(), concat (f.factoryNames, { "Mine A", "Mine B", "Mine C" }));
    EXPECT_TRUE (m.getList().getEntry (numFactory).getProperty ("user", false));

    // Moves: user rows move among themselves and never in front of a factory entry.
    m.selectIndices ({ numFactory + 2 });
    m.moveSelectedUp();
    EXPECT_EQ (f.reloadedNames(), concat (f.factoryNames, { "Mine A", "Mine C", "Mine B" }));
    m.selectIndices ({ numFactory });
    m.moveSelectedUp();
    m.selectIndices ({ numFactory });
    m.moveSelectedDown();
    EXPECT_EQ (f.reloadedNames(), concat (f.factoryNames, { "Mine C", "Mine A", "Mine B" }));
    EXPECT_TRUE (m.getButton ("Delete", "")->isEnabled());

    // Delete asks first, without blocking; Cancel keeps the entry, OK removes it for good.
    m.selectIndices ({ numFactory + 1 });
    m.deleteSelected();
    EXPECT_EQ (namesOf (m.getList()).size(), f.factoryNames.size() + 3);
    ASSERT_TRUE (ManagerFixture::answer (0, "Delete presets?"));
    EXPECT_EQ (namesOf (m.getList()).size(), f.factoryNames.size() + 3);
    m.selectIndices ({ numFactory + 1 });
    m.deleteSelected();
    ASSERT_TRUE (ManagerFixture::answer (1, "Delete presets?"));
    EXPECT_EQ (f.reloadedNames(), concat (f.factoryNames, { "Mine C", "Mine B" }));

    // Factory reset asks too; after OK only the factory entries remain, also after a reload.
    m.confirmFactoryReset();
    EXPECT_EQ (namesOf (m.getList()).size(), f.factoryNames.size() + 2);
    ASSERT_TRUE (ManagerFixture::answer (1, "Factory reset?"));
    EXPECT_EQ (f.reloadedNames(), f.factoryNames);
}

TEST (PresetManager, EditCopyFollowsAutomationOnTheMessageThreadAndCommitSurvivesReload)
{
    ManagerFixture f;
    auto& m = f.manager;
    const int numFactory = (int) f.factoryNames.size();
    f.saveUser ("Edited");
    m.selectIndices ({ numFactory });
    m.beginEdit();
    ASSERT_TRUE (m.isEditing());
    EXPECT_FALSE (m.getButton ("Load", "")->isVisible());
    EXPECT_TRUE (m.getButton ("Commit", "")->isVisible());
    EXPECT_FALSE (m.getListBox().isEnabled());

    // Automation and the engine change parameters on another thread; the copy only changes when the
    // relay delivers on the message thread.
    auto* attack = f.processor.getFloatParameter (PARAM_FLOAT_ATTACK_MS);
    ASSERT_NE (attack, nullptr);
    const float target = attack->convertFrom0to1 (0.37f);
    std::thread automation ([&] {
        attack->setValueNotifyingHost (0.37f);
        f.processor.getParams().setFloat (PARAM_FLOAT_GAIN_REDUCTION, false, nullptr, -6.0f);
    });
    automation.join();
    const auto floatsBefore = m.getEditCopy().getProperty (LoudnessPresets::floatsKey, {});
    EXPECT_NE (static_cast<float> (floatsBefore.getProperty ("attackMs", 0.0f)), target);
    f.processor.getParamsRelay().deliverPendingChanges();
    const auto floats = m.getEditCopy().getProperty (LoudnessPresets::floatsKey, {});
    EXPECT_NEAR (static_cast<float> (floats.getProperty ("attackMs", 0.0f)), target, 1.0e-3f);
    EXPECT_FALSE (floats.hasProperty ("gainReduction"));
    EXPECT_FALSE (floats.hasProperty ("gainChangeWrite"));

    m.commitEdit();
    EXPECT_FALSE (m.isEditing());
    EXPECT_TRUE (m.getListBox().isEnabled());
    (void) f.reloadedNames();
    const auto stored = m.getList().getEntry (numFactory).getProperty (LoudnessPresets::floatsKey, {});
    EXPECT_NEAR (static_cast<float> (stored.getProperty ("attackMs", 0.0f)), target, 1.0e-3f);
    EXPECT_FALSE (stored.hasProperty ("gainReduction"));
    EXPECT_FALSE (stored.hasProperty ("gainChangeWrite"));

    // Cancel restores the stored values and drops the copy.
    m.beginEdit();
    attack->setValueNotifyingHost (0.9f);
    f.processor.getParamsRelay().deliverPendingChanges();
    m.cancelEdit();
    EXPECT_FALSE (m.isEditing());
    EXPECT_NEAR (attack->getValue(), 0.37f, 1.0e-2f);
}

/** Imports a file as the Import button does and lets the result arrive on the message thread. */
void importAndWait (LoudnessPresetManager& manager, const juce::File& file)
{
    manager.importFile (file);
    for (int i = 0; i < 2000 && manager.isImporting(); ++i)
        settle();
    ASSERT_FALSE (manager.isImporting()) << "the import's result never arrived";
}

TEST (PresetManager, ImportsKeepGoodFilesAndRefuseBadOnesWhole)
{
    ManagerFixture f;
    auto& m = f.manager;
    LoudnessFileCheckFixtures::TemporaryFolder folder;
    const auto write = [&folder] (const char* name, const char* text) {
        auto file = folder.getFile (name);
        file.replaceWithText (text);
        return file;
    };
    struct Case
    {
        const char* file;
        const char* text;
    };
    const Case bad[] = {
        { "not-json.preset", "this is not JSON" },
        { "object.preset", R"({"name": "Single", "parametersFloat": {"attackMs": 10}})" },
        { "out-of-range.preset",
          R"([{"name": "Ok"}, {"name": "Bad", "parametersFloat": {"attackMs": 1e30}}])" },
        { "wrong-shape.preset", R"([{"name": "Ok"}, 42])" },
        { "long-name.preset",
          R"([{"name": "Ok"}, {"name": "0123456789012345678901234567890123456789012345678901234567890123456789)"
          R"(01234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567)"
          R"(890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890"}])" },
    };
    f.saveUser ("Kept");
    const auto before = namesOf (m.getList());
    for (const auto& c : bad)
    {
        SCOPED_TRACE (c.file);
        importAndWait (m, write (c.file, c.text));
        EXPECT_TRUE (m.getLastMessage().contains (c.file)) << m.getLastMessage();
        EXPECT_EQ (f.reloadedNames(), before);
        settle();
        while (ManagerFixture::answer (0, "Import presets"))
        {}
    }

    // Entries without the user mark are imported as user entries and stay after a reload.
    importAndWait (
        m, write ("good.preset", R"([{"name": "Imported 1"}, {"name": "Imported 2", "user": false}])"));
    EXPECT_EQ (f.reloadedNames(), concat (before, { "Imported 1", "Imported 2" }));

    // Export and import again: the exported entry stands twice.
    m.selectIndices ({ (int) before.size() - 1 });
    const auto exported = folder.getFile ("exported.preset");
    m.exportTo (exported);
    ASSERT_TRUE (exported.existsAsFile());
    importAndWait (m, exported);
    EXPECT_EQ (f.reloadedNames(), concat (before, { "Imported 1", "Imported 2", "Kept" }));
}

TEST (PresetManager, ImportsAreReadOffTheMessageThreadAndDeliveredOnIt)
{
    ManagerFixture f;
    auto& m = f.manager;
    LoudnessFileCheckFixtures::TemporaryFolder folder;
    const auto good = folder.getFile ("good.preset");
    ASSERT_TRUE (good.replaceWithText (R"([{"name": "Later 1"}, {"name": "Later 2"}])"));
    const auto before = namesOf (m.getList());

    // importFile returns before the list changes: the entries arrive with the message loop.
    m.importFile (good);
    EXPECT_TRUE (m.isImporting());
    EXPECT_EQ (namesOf (m.getList()), before);
    // A second import while the first is read is refused, and says so.
    m.importFile (good);
    EXPECT_TRUE (m.getLastMessage().contains ("another file is still being read")) << m.getLastMessage();
    while (ManagerFixture::answer (0, "Import presets"))
    {}
    for (int i = 0; i < 2000 && m.isImporting(); ++i)
        settle();
    ASSERT_FALSE (m.isImporting());
    EXPECT_EQ (f.reloadedNames(), concat (before, { "Later 1", "Later 2" }));
    EXPECT_TRUE (m.getLastMessage().isEmpty()) << m.getLastMessage();

    // A page closed while its file is read: the result finds no page and changes nothing.
    const auto other = folder.getFile ("other.preset");
    ASSERT_TRUE (other.replaceWithText (R"([{"name": "Never"}])"));
    {
        LoudnessPresetManager closing (f.processor, PRESET_TYPE_PRESETS);
        closing.importFile (other);
    }
    for (int i = 0; i < 10; ++i)
        settle();
    EXPECT_EQ (f.reloadedNames(), concat (before, { "Later 1", "Later 2" }));
}

TEST (PresetManager, ThemeDefaultKeepsTheUsersDefaultPreset)
{
    ManagerFixture f;
    LoudnessPresetManager themes (f.processor, PRESET_TYPE_THEMES);
    EXPECT_EQ (themes.getNumRows(), themes.getList().size()); // every theme is shown
    f.processor.getParams().setFloat (PARAM_FLOAT_ATTACK_MS, false, nullptr, 123.0f);
    f.manager.confirmSaveAsDefault();
    ASSERT_TRUE (ManagerFixture::answer (1, "Save as default?"));
    themes.saveAsDefaultNow();
    (void) f.reloadedNames();
    const auto preset = LoudnessGlobals::getDefaultPreset();
    const auto floats = preset.getProperty (LoudnessPresets::floatsKey, {});
    EXPECT_NEAR (static_cast<float> (floats.getProperty ("attackMs", 0.0f)), 123.0f, 1.0e-3f);
}

TEST (PresetBrowser, ListsTheSharedPresetsAndStepsThroughThem)
{
    ManagerFixture f;
    const int numFactory = (int) f.factoryNames.size();
    f.saveUser ("Zeta");
    LoudnessPresetBrowser browser (f.processor);
    browser.setBounds (0, 0, 1024, 576);
    const auto items = browser.buildCatalogItems();
    ASSERT_EQ ((int) items.size(), numFactory + 1);
    EXPECT_EQ (items[0].id, "1");
    EXPECT_EQ (items[(size_t) numFactory].group, "User");
    EXPECT_EQ (items[(size_t) numFactory].categoryOrder, -1000);

    browser.showBrowser();
    ASSERT_TRUE (browser.isVisible());
    EXPECT_EQ (browser.getCategories()[1].name, "User");
    EXPECT_FALSE (browser.getRangesToggle().isVisible());

    // Loading a row by id, stepping forward and back (wrapping), staying open.
    ASSERT_TRUE (browser.loadPresetId (juce::String (numFactory + 1)));
    EXPECT_FALSE (browser.loadPresetId ("0"));
    EXPECT_FALSE (browser.loadPresetId ("x1"));
    EXPECT_FALSE (browser.loadPresetId (juce::String (numFactory + 2)));
    browser.getItemList().selectRow (0);
    browser.loadPrevious();
    EXPECT_TRUE (browser.isVisible());
    EXPECT_EQ (browser.getSelectedRow(), (int) browser.getFilteredIndices().size() - 1);

    // Full reset loads the first entry and closes.
    browser.loadFullReset();
    EXPECT_FALSE (browser.isVisible());
}

TEST (PresetManager, WindowsAreTitledByTypeAndCloseThroughTheirOwner)
{
    ScopedTemporaryHome home;
    LoudnessAudioProcessor processor;
    for (const auto type : { PRESET_TYPE_PRESETS, PRESET_TYPE_THEMES })
    {
        auto window = std::make_unique<LoudnessPresetManagerHolder> (processor, type);
        EXPECT_EQ (window->getName(), type == PRESET_TYPE_PRESETS ? "Preset Manager" : "Theme Manager");
        EXPECT_TRUE (window->isVisible());
        EXPECT_GE (window->getWidth(), LoudnessPresetManager::defaultWidth);
        EXPECT_EQ (window->getManager().getType(), type);
        bool closed = false;
        window->onCloseRequested = [&closed] { closed = true; };
        window->closeButtonPressed();
        EXPECT_TRUE (closed);
        window.reset();
        settle();
    }
}
} // namespace MARIVANE_UNITY_ID

// The control surface's selectors against the manager windows and the browser it opens: after every
// edit in a manager, a choice in the page's selector loads the entry of that name; a load in the browser
// is a selector choice (the parameters and the host's program-change notice), and so is the preset
// manager's Load; closing the browser gives the focus back to its button.

#include "DialogTestSupport.h"

#include "framework/core/params/PluginParamIds.h"
#include "loudness/engine/tests/TemporarySettings.h"
#include "loudness/gui/content/LoudnessGui.h"
#include "loudness/gui/presets/LoudnessPresetBrowser.h"
#include "loudness/gui/presets/LoudnessPresetManager.h"
#include "loudness/gui/surface/LoudnessGuiStandard.h"
#include "loudness/processor/LoudnessAudioProcessor.h"
#include "loudness/processor/LoudnessPresetList.h"
#include "tests/support/MouseEvents.h"

#include <gtest/gtest.h>

#include <functional>

namespace MARIVANE_UNITY_ID
{

using namespace DialogTestSupport;

namespace
{
/** A themed surface on a processor whose shared lists start from the factory ones, with the manager
    window of one type opened from the surface. */
struct SelectorFixture
{
    explicit SelectorFixture (bool themes) : themes (themes)
    {
        DialogTestSupport::applyTheme (lookAndFeel, false);
        surface = LoudnessGui::makeSurface (processor, &lookAndFeel);
        surface->setSize (1024, 576);
        surface->build();
        // Earlier tests of the program may have filled the settings file: the factory lists first.
        for (const auto type : { PRESET_TYPE_PRESETS, PRESET_TYPE_THEMES })
            LoudnessPresetManager (processor, type).factoryResetNow();
        surface->getWindows().openManagerWindow (themes);
        synchronise();
    }
    ~SelectorFixture() { surface.reset(); }

    LoudnessPresetManager& manager() { return surface->getWindows().getManagerWindow (themes)->getManager(); }
    juce::ComboBox& selector()
    {
        return themes ? *surface->getPresets().getThemeComboBox()
                      : *surface->getPresets().getPresetComboBox();
    }
    void synchronise()
    {
        processor.getParamsRelay().deliverPendingChanges();
        processor.getEngineEventRelay().deliverPendingEvents();
        surface->applyPendingParameterChanges();
    }
    /** The parameter each saved entry is told apart by (presets: the attack; themes: the source
        colour's red). */
    int marker() const { return themes ? PARAM_FLOAT_SOURCE_R : PARAM_FLOAT_ATTACK_MS; }
    float markerValue() { return processor.getParams().getFloat (marker()); }
    /** Saves the current parameters under `name` with the marker at `value`. */
    void save (const juce::String& name, float value)
    {
        processor.getParams().setFloat (marker(), false, nullptr, value);
        manager().getListBox().deselectAllRows();
        manager().saveCurrentAs (name);
        ASSERT_TRUE (manager().getLastMessage().isEmpty()) << manager().getLastMessage();
    }
    /** Selects the rows of the entries named `names`. */
    void selectNamed (std::initializer_list<const char*> names)
    {
        std::vector<int> indices;
        auto& list = manager().getList();
        for (const auto* name : names)
            for (int i = 0; i < list.size(); ++i)
                if (LoudnessPresets::getName (list.getEntry (i)) == name)
                    indices.push_back (i);
        manager().selectIndices (indices);
    }
    /** The names of the list's entries under the ids the selector must use (position + 1). */
    std::vector<std::pair<int, juce::String>> listItems()
    {
        std::vector<std::pair<int, juce::String>> items;
        auto& list = manager().getList();
        for (int i = 0; i < list.size(); ++i)
            if (const auto name = LoudnessPresets::getName (list.getEntry (i)); name.isNotEmpty())
                items.emplace_back (i + 1, name);
        return items;
    }
    std::vector<std::pair<int, juce::String>> selectorItems()
    {
        std::vector<std::pair<int, juce::String>> items;
        for (int i = 0; i < selector().getNumItems(); ++i)
            items.emplace_back (selector().getItemId (i), selector().getItemText (i));
        return items;
    }
    /** Chooses the item named `name` in the selector as a user does. */
    bool pick (const juce::String& name)
    {
        for (int i = 0; i < selector().getNumItems(); ++i)
            if (selector().getItemText (i) == name)
            {
                selector().setSelectedItemIndex (i, juce::sendNotificationSync);
                synchronise();
                return true;
            }
        return false;
    }

    const bool themes;
    ScopedTemporaryHome home;
    LoudnessAudioProcessor processor;
    PluginLookAndFeelManager lookAndFeel;
    std::unique_ptr<LoudnessGuiStandard> surface;
};

/** Records the host notices of the processor. */
struct HostNotices : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        programChanges += details.programChanged ? 1 : 0;
    }
    int programChanges = 0;
};
} // namespace

// Every edit of a manager refills the page's selector with the list as it is now, so a choice there
// loads the entry of the chosen name (a stale selector loaded the entry that had stood at that id).
TEST (SurfacePresets, AfterEveryManagerEditAChoiceInThePageSelectorLoadsTheEntryOfThatName)
{
    struct Case
    {
        const char* action;
        bool themes;
        std::function<void (SelectorFixture&)> edit;
        const char* pick; // empty: the first entry of the list after the edit
        float expected;   // the picked entry's marker; < 0: not checked (a factory entry)
    };
    const auto folder = std::make_shared<LoudnessFileCheckFixtures::TemporaryFolder>();
    const Case cases[] = {
        { "save", false, [] (SelectorFixture&) {}, "B", 22.0f },
        { "move up",
          false,
          [] (SelectorFixture& f) {
              f.selectNamed ({ "B" });
              f.manager().moveSelectedUp();
          },
          "A",
          11.0f },
        { "move down",
          false,
          [] (SelectorFixture& f) {
              f.selectNamed ({ "A" });
              f.manager().moveSelectedDown();
          },
          "B",
          22.0f },
        { "delete",
          false,
          [] (SelectorFixture& f) {
              f.selectNamed ({ "A" });
              f.manager().deleteSelectedNow();
          },
          "B",
          22.0f },
        { "import",
          false,
          [folder] (SelectorFixture& f) {
              const auto file = folder->getFile ("first.preset");
              ASSERT_TRUE (file.replaceWithText (R"([{"name": "C", "parametersFloat": {"attackMs": 33}}])"));
              f.selectNamed ({ "A" });
              f.manager().moveSelectedDown();
              f.manager().importFile (file);
              for (int i = 0; i < 2000 && f.manager().isImporting(); ++i)
                  settle();
              ASSERT_FALSE (f.manager().isImporting());
          },
          "C",
          33.0f },
        { "factory reset", false, [] (SelectorFixture& f) { f.manager().factoryResetNow(); }, "", -1.0f },
        { "theme move up",
          true,
          [] (SelectorFixture& f) {
              f.selectNamed ({ "B" });
              f.manager().moveSelectedUp();
          },
          "A",
          10.0f },
        { "theme delete",
          true,
          [] (SelectorFixture& f) {
              f.selectNamed ({ "A" });
              f.manager().deleteSelectedNow();
          },
          "B",
          20.0f },
        { "theme factory reset",
          true,
          [] (SelectorFixture& f) { f.manager().factoryResetNow(); },
          "",
          -1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.action);
        SelectorFixture f (c.themes);
        const float a = c.themes ? 10.0f : 11.0f, b = c.themes ? 20.0f : 22.0f;
        f.save ("A", a);
        f.save ("B", b);
        c.edit (f);
        settle();
        EXPECT_EQ (f.selectorItems(), f.listItems()) << "the selector holds the list as it is now";
        const auto name =
            juce::String (c.pick).isNotEmpty() ? juce::String (c.pick) : f.listItems().back().second;
        // Away from every entry first: the selector then shows no entry, and the pick is a change.
        f.processor.getParams().setFloat (f.marker(), false, nullptr, c.themes ? 90.0f : 77.0f);
        f.synchronise();
        if (! f.pick (name))
        {
            ADD_FAILURE() << "the selector has no " << name;
            continue;
        }
        auto& shared = c.themes ? f.processor.getThemes() : f.processor.getPresets();
        const int match = shared.findMatchingPreset();
        EXPECT_GT (match, 0) << "the parameters are an entry's; marker " << f.markerValue();
        if (match > 0)
        {
            EXPECT_EQ (LoudnessPresets::getName (f.manager().getList().getEntry (match - 1)), name);
        }
        if (c.expected >= 0.0f)
        {
            EXPECT_NEAR (f.markerValue(), c.expected, 1.0e-3f);
        }
    }
}

// Save as Default and Factory Reset load the current entry again from the new list: a theme that a
// factory reset removed is no longer chosen, the selector shows what the colours match.
TEST (SurfacePresets, FactoryResetLeavesNoChoiceOfARemovedEntry)
{
    SelectorFixture f (true);
    f.save ("Mine", 33.0f);
    ASSERT_TRUE (f.pick ("Mine"));
    ASSERT_GT (f.selector().getSelectedId(), 0);
    f.manager().factoryResetNow();
    settle();
    f.synchronise();
    EXPECT_EQ (f.selector().getSelectedId(), f.processor.getThemes().findMatchingPreset());
    for (int i = 0; i < f.selector().getNumItems(); ++i)
    {
        EXPECT_NE (f.selector().getItemText (i), "Mine");
    }
    EXPECT_NEAR (f.markerValue(), 33.0f, 1.0e-3f) << "no other theme was loaded in its place";
}

// The browser loads through the page's selector: the parameters become the preset's, the host hears
// of the program change exactly once, and the selector and its button show the preset. Closing the
// browser gives the keyboard focus back to its button.
TEST (SurfacePresets, TheBrowserLoadsAsTheSelectorAndGivesTheFocusBack)
{
    SelectorFixture f (false);
    f.save ("Loud", 44.0f);
    f.processor.getParams().setFloat (PARAM_FLOAT_ATTACK_MS, false, nullptr, 55.0f);
    f.synchronise();
    HostNotices host;
    f.processor.addListener (&host);
    auto& presets = f.surface->getPresets();
    auto* browser = presets.getPresetBrowser();
    ASSERT_NE (browser, nullptr);
    const auto items = f.listItems();
    const int id = items.back().first;
    ASSERT_EQ (items.back().second, "Loud");

    f.surface->addToDesktop (0);
    f.surface->setVisible (true);
    presets.getPresetBrowserButton()->setVisible (true);
    presets.getPresetBrowserButton()->setBounds (10, 40, 150, 22);
    presets.placePresetBrowser();
    browser->showBrowser();
    ASSERT_TRUE (browser->loadPresetId (juce::String (id)));
    f.synchronise();
    EXPECT_NEAR (f.markerValue(), 44.0f, 1.0e-3f);
    EXPECT_EQ (host.programChanges, 1) << "the host hears of the program change as from the selector";
    EXPECT_EQ (f.selector().getSelectedId(), id);
    EXPECT_EQ (presets.getPresetBrowserButton()->getButtonText(), "Loud");
    EXPECT_FALSE (browser->loadPresetId (juce::String (items.back().first + 1))) << "beyond the list";
    EXPECT_EQ (host.programChanges, 1);

    juce::Component::unfocusAllComponents();
    browser->close();
    settle();
    EXPECT_FALSE (browser->isVisible());
    EXPECT_TRUE (presets.getPresetBrowserButton()->hasKeyboardFocus (false));
    f.processor.removeListener (&host);
    f.surface->removeFromDesktop();
}

// The preset manager loads through the page's selector too, whichever of its ways the user takes (the
// Load button, a double click on the row, Edit, which loads before it records): the parameters become
// the preset's, the host hears of the program change exactly once, and the selector shows the preset.
TEST (SurfacePresets, TheManagersLoadIsAChoiceInTheSelector)
{
    struct Case
    {
        const char* way;
        std::function<void (LoudnessPresetManager&)> load;
    };
    const Case cases[] = {
        { "Load button", [] (LoudnessPresetManager& m) { m.getButton ("Load", "")->triggerClick(); } },
        { "double click",
          [] (LoudnessPresetManager& m) {
              m.listBoxItemDoubleClicked (0, makeMouseEvent (m.getListBox(), {}, {}, 2));
          } },
        { "Edit", [] (LoudnessPresetManager& m) { m.beginEdit(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.way);
        SelectorFixture f (false);
        f.save ("Loud", 44.0f);
        f.processor.getParams().setFloat (PARAM_FLOAT_ATTACK_MS, false, nullptr, 55.0f);
        f.synchronise();
        const auto items = f.listItems();
        ASSERT_EQ (items.back().second, "Loud");
        f.selectNamed ({ "Loud" });
        ASSERT_EQ (f.manager().getSelectedIndices(), std::vector<int> { items.back().first - 1 });
        HostNotices host;
        f.processor.addListener (&host);
        c.load (f.manager());
        settle();
        f.synchronise();
        EXPECT_NEAR (f.markerValue(), 44.0f, 1.0e-3f);
        EXPECT_EQ (host.programChanges, 1) << "the host hears of the program change as from the selector";
        EXPECT_EQ (f.selector().getSelectedId(), items.back().first);
        EXPECT_EQ (f.surface->getPresets().getPresetBrowserButton()->getButtonText(), "Loud");
        f.processor.removeListener (&host);
    }
}

// Without a page around it the manager still loads and tells the host, once.
TEST (SurfacePresets, AManagerWithoutAPageLoadsAndNotifiesTheHost)
{
    ScopedTemporaryHome home;
    LoudnessAudioProcessor processor;
    LoudnessPresetManager manager (processor, PRESET_TYPE_PRESETS);
    manager.factoryResetNow();
    processor.getParams().setFloat (PARAM_FLOAT_ATTACK_MS, false, nullptr, 44.0f);
    manager.getListBox().deselectAllRows();
    manager.saveCurrentAs ("Loud");
    ASSERT_TRUE (manager.getLastMessage().isEmpty()) << manager.getLastMessage();
    processor.getParams().setFloat (PARAM_FLOAT_ATTACK_MS, false, nullptr, 55.0f);
    const int index = manager.getList().size() - 1;
    manager.selectIndices ({ index });
    HostNotices host;
    processor.addListener (&host);
    manager.getButton ("Load", "")->triggerClick();
    settle();
    EXPECT_NEAR (processor.getParams().getFloat (PARAM_FLOAT_ATTACK_MS), 44.0f, 1.0e-3f);
    EXPECT_EQ (host.programChanges, 1);
    processor.removeListener (&host);
}
} // namespace MARIVANE_UNITY_ID

// The product globals: the process-wide documents merged with the user's copies in the settings file
// (factory entries always from the embedded documents, user entries only with "user": true), refusal
// of damaged copies, the per-engine range, SPL and calibration documents, the save keys, the default
// preset, themes and factory restores.

#include "loudness/engine/LoudnessGlobals.h"
#include "loudness/engine/tests/TemporarySettings.h"
#include "loudness/measurement/LoudnessParams.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace MARIVANE_UNITY_ID
{

namespace
{
// The embedded lists must hold exactly this many entries, so adding or removing a factory preset
// or theme means changing these two counts as well.
constexpr int numFactoryPresets = 17;
constexpr int numFactoryThemes = 25;

// Takes data.mutex itself, so a caller must not already hold it: std::mutex cannot be locked twice
// by one thread. The juce::var returned still shares its objects with the static data, because
// copying a var copies a reference to its object.
juce::var current (juce::var LoudnessGlobals::StaticData::*member)
{
    auto& data = LoudnessGlobals::getStaticData();
    const std::lock_guard<std::mutex> lock (data.mutex);
    return data.*member;
}

// An entry that is no object or has no name gives an empty string instead of being skipped, so a
// stray entry in a merged list shows up in the comparison. A missing or non-array list gives an
// empty result.
std::vector<juce::String> names (const juce::var& document, const char* key)
{
    std::vector<juce::String> result;
    if (const auto* list = document.getProperty (juce::Identifier (key), {}).getArray())
        for (const auto& entry : *list)
            result.push_back (entry.getProperty ("name", {}).toString());
    return result;
}

// Parses the embedded resource directly, without LoudnessGlobals, so that the expected names do
// not come from the code under test.
std::vector<juce::String> factoryNames (const char* resource, const char* key)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource (resource, size);
    return names (juce::JSON::parse (juce::String::fromUTF8 (data, size)), key);
}

/** Globals on an in-memory store: loadSettings and saveSettings are called directly. */
class GlobalsFixture : public ::testing::Test
{
protected:
    GlobalsFixture() : store (juce::File(), "ZEM-settings-test-in-memory"), globals (nullptr, nullptr, store)
    {}

    /** Loads a settings set holding exactly these values. */
    void load (const std::vector<std::pair<const char*, juce::String>>& values)
    {
        // A new set for each call: a key that is not passed is absent from this load, even if an
        // earlier load had it.
        juce::PropertySet settings;
        for (const auto& [key, value] : values)
            settings.setValue (key, value);
        globals.loadSettings (settings);
    }

    // Declared before globals, which is constructed with it and must be destroyed first.
    PluginGlobals::SettingsStore store;
    // New for each test, and with it the per-engine documents. The documents behind
    // getStaticData() are process-wide, so they still hold what an earlier test loaded until this
    // one calls load.
    LoudnessGlobals globals;
};

// Expects the entries as comma-separated JSON without the surrounding brackets.
juce::String presetsText (const juce::String& entries)
{
    return "{\"presets\": [" + entries + "]}";
}
} // namespace

TEST_F (GlobalsFixture, ObserverPartAndInitialDocuments)
{
    EXPECT_STREQ (globals.getName(), "LoudnessGlobals");
    EXPECT_EQ (globals.interfaces.engine, nullptr);
    EXPECT_EQ (globals.interfaces.processor, nullptr);
    EXPECT_EQ (globals.interfaces.editor, nullptr);

    LoudnessParams params;
    int engineTag = 0; // stands in for the engine object; only its address is used
    auto* engine = reinterpret_cast<Loudness*> (&engineTag);
    const LoudnessGlobals engineGlobals (engine, &params, store);
    EXPECT_EQ (engineGlobals.interfaces.engine, engine);
    EXPECT_EQ (engineGlobals.interfaces.engineParams, &params);
    EXPECT_EQ (engineGlobals.interfaces.lookAndFeelManager, nullptr);
    EXPECT_EQ (engineGlobals.interfaces.audioFile, nullptr);

    // Embedded texts, unparsed until the first load; both SPL slots start from one text.
    for (int i = 0; i < LoudnessGlobals::numDocuments; ++i)
    {
        EXPECT_TRUE (engineGlobals.getDocument (i).text.isNotEmpty()) << i;
        EXPECT_TRUE (engineGlobals.getDocument (i).value.isVoid()) << i;
    }
    // Equal texts only. That the parsed values are separate objects is checked in
    // BothSplDocumentsHoldEqualButIndependentValues.
    EXPECT_EQ (engineGlobals.getDocument (RANGE_PRESET_KIND_REFERENCE_SPL).text,
               engineGlobals.getDocument (RANGE_PRESET_KIND_TARGET_SPL).text);
    EXPECT_TRUE (
        engineGlobals.getDocument (LoudnessGlobals::calibrationDocument).text.contains ("\"calibration\""));
    for (int kind = 0; kind < numRangePresetKinds; ++kind)
        EXPECT_EQ (engineGlobals.selectedRangePreset[(size_t) kind], 0);
    EXPECT_FALSE (engineGlobals.manualVisualRange);
    EXPECT_TRUE (LoudnessGlobals::getStaticData().factoryDefaultPreset.isEmpty());
}

TEST_F (GlobalsFixture, NoSettingsGiveTheEmbeddedDocuments)
{
    load ({});
    EXPECT_EQ (names (current (&LoudnessGlobals::StaticData::presets), "presets"),
               factoryNames ("presets_json", "presets"));
    // The comparison above would also pass with two empty lists; the fixed count rules that out.
    EXPECT_EQ (names (current (&LoudnessGlobals::StaticData::presets), "presets").size(),
               (size_t) numFactoryPresets);
    EXPECT_EQ (names (current (&LoudnessGlobals::StaticData::themes), "themes").size(),
               (size_t) numFactoryThemes);
    EXPECT_TRUE (current (&LoudnessGlobals::StaticData::defaultPreset).isVoid());
    EXPECT_TRUE (current (&LoudnessGlobals::StaticData::shaders)["shaders"].isObject());
    EXPECT_TRUE (globals.getSettingsProblems().isEmpty());

    auto& data = LoudnessGlobals::getStaticData();
    // Locked only now, since current() above takes the same mutex.
    const std::lock_guard<std::mutex> lock (data.mutex);
    EXPECT_EQ (data.intParameterNames.size(), 25u);
    EXPECT_EQ (data.floatParameterNames.size(), 103u);
    EXPECT_EQ (data.boolParameterNames.size(), 36u);
    // The sizes alone would miss a reordered list; one name at a known index checks the position
    // too.
    EXPECT_EQ (data.floatParameterNames[17], "attackMs");
}

// How the user's "presets" copy merges with the 17 factory presets. "tail" is the list after the
// factory entries; every case keeps all factory entries unchanged and in order.
TEST_F (GlobalsFixture, PresetsMergeKeepsFactoryEntriesAndOnlyMarkedUserEntries)
{
    const auto factory = factoryNames ("presets_json", "presets");
    struct Case
    {
        const char* label;
        juce::String stored;
        std::vector<juce::String> tail;
        // True when the whole copy is rejected and reported as one problem. Single entries that
        // are dropped are not reported.
        bool refused;
    };
    // A factory name wins over the "user" flag: the first case is marked as a user entry and is
    // still dropped. User entries are not compared with each other, so two called "Mine" both
    // stay. A bare array is accepted as the list itself, and an empty text counts as no copy, not
    // as a damaged one.
    const std::vector<Case> cases {
        { "edited factory preset",
          presetsText (R"({"name": "Full Reset", "user": true, "parametersFloat": {"attackMs": 5}})"),
          {},
          false },
        { "user entry without user flag", presetsText (R"({"name": "Mine"})"), {}, false },
        { "user entry with false flag", presetsText (R"({"name": "Mine", "user": false})"), {}, false },
        { "user entry", presetsText (R"({"name": "Mine", "user": true})"), { "Mine" }, false },
        { "two user entries of one name",
          presetsText (R"({"name": "Mine", "user": true}, {"name": "Mine", "user": true})"),
          { "Mine", "Mine" },
          false },
        { "bare array (file form)",
          R"([{"name": "Mine", "user": true}, {"name": "Other"}])",
          { "Mine" },
          false },
        { "non-object entries",
          presetsText (R"(1, "text", [], {"name": "Mine", "user": true})"),
          { "Mine" },
          false },
        { "does not parse", R"({"presets": [{"name": "Mine", "user": true})", {}, true },
        { "list is an object", R"({"presets": {"name": "Mine", "user": true}})", {}, true },
        { "object without list", R"({"themes": []})", {}, true },
        { "empty text", "", {}, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Every case loads into the same globals. Three refused cases follow one another and each
        // expects exactly one problem, so a load must start with an empty problem list.
        load ({ { "presets", c.stored } });
        const auto merged = current (&LoudnessGlobals::StaticData::presets);
        // For the case with two user entries this makes 17 factory names followed by "Mine",
        // "Mine", 19 in all.
        auto expected = factory;
        expected.insert (expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ (names (merged, "presets"), expected);

        // A factory entry is the embedded one, whatever the copy held.
        const auto fullReset = merged["presets"][0];
        EXPECT_FALSE (fullReset.hasProperty ("user"));
        // The first case stores an attackMs value under a factory name; a size of 0 shows that no
        // such value was merged into the first factory entry.
        EXPECT_EQ (fullReset["parametersFloat"].getDynamicObject()->getProperties().size(), 0);

        EXPECT_EQ (globals.getSettingsProblems().size(), c.refused ? 1 : 0)
            << globals.getSettingsProblems().joinIntoString ("|");
        if (c.refused)
        {
            // The message has to name both the entry that was refused and what is used in its
            // place.
            EXPECT_TRUE (globals.getSettingsProblems()[0].contains ("\"presets\""));
            EXPECT_TRUE (globals.getSettingsProblems()[0].contains ("factory presets are used"));
        }
    }
}

TEST_F (GlobalsFixture, MergeKeepsTheUsersOtherPropertiesAndMergesThemes)
{
    // "ZEM Red" is a factory name, so that entry is ignored despite its flag; "Night" is new and
    // is appended after the 25 factory themes.
    load (
        { { "presets", R"({"presets": [], "note": "kept"})" },
          { "themes",
            R"({"themes": [{"name": "ZEM Red", "user": true}, {"name": "Night", "user": true, "parametersFloat": {"sourceR": 1}}]})" } });
    // Properties beside the list survive the merge, even with an empty user list.
    EXPECT_EQ (current (&LoudnessGlobals::StaticData::presets)["note"].toString(), "kept");

    auto expected = factoryNames ("themes_json", "themes");
    expected.push_back ("Night");
    EXPECT_EQ (names (current (&LoudnessGlobals::StaticData::themes), "themes"), expected);

    const auto red = globals.findTheme ("ZEM Red");
    // The stored "ZEM Red" has no parameters at all, so 130 can only come from the embedded theme.
    EXPECT_EQ (static_cast<int> (red["parametersFloat"]["sourceR"]), 130);
    EXPECT_FALSE (red.hasProperty ("user"));
    EXPECT_EQ (static_cast<int> (globals.findTheme ("Night")["parametersFloat"]["sourceR"]), 1);
    EXPECT_TRUE (globals.findTheme ("Nobody").isVoid());

    // findTheme hands out a copy: changing it leaves the current themes alone.
    red.getDynamicObject()->setProperty ("name", "Changed");
    // The const on red protects only the var, not the object it refers to. Had findTheme returned
    // the shared object, the second name in the current list would now read "Changed".
    EXPECT_EQ (names (current (&LoudnessGlobals::StaticData::themes), "themes")[1], "ZEM Red");
}

// Shaders and migration lists always come from the embedded documents.
TEST_F (GlobalsFixture, ShadersAndMigrationIgnoreTheUsersCopies)
{
    // The stored migration list has a single int parameter, so a size still at 25 shows that it
    // was not used.
    load ({ { "paramsMigration", R"({"paramsMigration": {"parametersInt": ["x"]}})" },
            { "shaders", R"({"shaders": {"vertexShader": "void main() {}"}})" } });
    EXPECT_EQ (LoudnessGlobals::getStaticData().intParameterNames.size(), 25u);
    const auto shaders = current (&LoudnessGlobals::StaticData::shaders)["shaders"];
    EXPECT_TRUE (shaders.hasProperty ("vertexShader")) << "the embedded document's";
    EXPECT_NE (shaders["vertexShader"].toString(), "void main() {}") << "not the user's copy";
    // Both copies are well-formed; ignoring them is normal and must not be reported as a problem.
    EXPECT_TRUE (globals.getSettingsProblems().isEmpty());
}

TEST_F (GlobalsFixture, DefaultPresetFromTheSettings)
{
    struct Case
    {
        const char* label;
        const char* stored; // nullptr: key absent
        bool isSet;
        bool refused;
    };
    for (const auto& c : std::vector<Case> {
             { "absent", nullptr, false, false },
             { "empty", "", false, false },
             { "preset object", R"({"name": "Mine", "parametersFloat": {"attackMs": 10}})", true, false },
             { "does not parse", R"({"name": )", false, true },
             { "list instead of a preset", R"([{"name": "Mine"}])", false, true } })
    {
        SCOPED_TRACE (c.label);
        // Sets a preset before each load, so the cases that expect none prove that the load
        // cleared it. A refused default preset is therefore not replaced by the previous one,
        // unlike the per-engine documents below.
        globals.setDefaultPreset (juce::JSON::parse (R"({"name": "Before"})"));
        if (c.stored == nullptr)
            load ({});
        else
            load ({ { "defaultPreset", c.stored } });
        const auto preset = LoudnessGlobals::getDefaultPreset();
        // A preset counts as set only if it is an object; a void var has no dynamic object.
        EXPECT_EQ (preset.getDynamicObject() != nullptr, c.isSet);
        if (c.isSet)
        {
            EXPECT_EQ (preset["name"].toString(), "Mine");
        }
        EXPECT_EQ (globals.getSettingsProblems().size(), c.refused ? 1 : 0);
        if (c.refused)
        {
            EXPECT_TRUE (globals.getSettingsProblems()[0].contains ("no default preset is used"));
        }
    }
}

// The per-engine documents: a settings copy replaces the embedded one, a damaged or misshapen copy is
// refused and keeps the previous value, an empty one leaves the list empty.
TEST_F (GlobalsFixture, PerEngineDocumentsFromTheSettings)
{
    // Returns -1 if there is no list at all, which keeps a void document apart from a document
    // whose list is empty (0).
    const auto visualCount = [this] {
        const auto* list = globals.getDocument (RANGE_PRESET_KIND_VISUAL).value["visual"].getArray();
        return list != nullptr ? list->size() : -1;
    };

    load ({});
    EXPECT_EQ (visualCount(), 6);
    EXPECT_TRUE (globals.getDocument (LoudnessGlobals::calibrationDocument).value["calibration"].isObject());

    struct Case
    {
        const char* label;
        const char* stored;
        int expectedCount; // entries after the load; -1 = void document
        bool refused;
    };
    // The settings file is untrusted text: what the strict JSON reader refuses keeps the lists in use.
    const std::string deep (40000, '[');
    // Well-formed JSON with 5002 keys and an empty "visual" list. If it were accepted the count
    // would become 0, so the expected 1 shows that it was refused.
    const std::string manyKeys = [] {
        std::string text = "{\"visual\": [], ";
        for (int i = 0; i < 5000; ++i)
            text += "\"k" + std::to_string (i) + "\": 0, ";
        return text + "\"last\": 0}";
    }();
    // The order matters, because every refused case expects the list left by the case before it.
    // "replacement" sets one entry, and the six refused copies after it must leave that 1 in
    // place; several of them carry two entries, so a wrongly accepted copy would change the count.
    // Unlike "presets", a bare array is not accepted here.
    const std::vector<Case> cases {
        { "replacement", R"({"visual": [{"name": "Only"}]})", 1, false },
        { "does not parse", R"({"visual": [)", 1, true },
        { "nested 40,000 levels deep", deep.c_str(), 1, true },
        { "thousands of keys", manyKeys.c_str(), 1, true },
        { "text after the document",
          R"({"visual": [{"name": "A"}, {"name": "B"}]} {"visual": []})",
          1,
          true },
        { "misshapen: list", R"([{"name": "A"}, {"name": "B"}])", 1, true },
        { "misshapen: no list", R"({"visual": {"name": "A"}})", 1, true },
        { "another replacement", R"({"visual": [{"name": "A"}, {"name": "B"}]})", 2, false },
        { "empty", "", -1, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        load ({ { "visual", c.stored } });
        EXPECT_EQ (visualCount(), c.expectedCount);
        EXPECT_EQ (globals.getSettingsProblems().size(), c.refused ? 1 : 0);
        if (c.refused)
        {
            // The wording for a later load, when lists are already in use; a first load names the
            // embedded ones instead.
            EXPECT_TRUE (globals.getSettingsProblems()[0].contains ("visual ranges in use are kept"));
        }
    }

    // Calibration needs an object of signals.
    load ({ { "calibration", R"({"calibration": []})" } });
    // The stored copy is valid JSON but has a list where an object is needed, so the calibration
    // object must still be there.
    EXPECT_NE (
        globals.getDocument (LoudnessGlobals::calibrationDocument).value["calibration"].getDynamicObject(),
        nullptr);
    EXPECT_EQ (globals.getSettingsProblems().size(), 1);

    // One damaged "spl" copy is reported once although two documents read it.
    load ({ { "spl", "{" } });
    EXPECT_EQ (globals.getSettingsProblems().size(), 1);
}

// A damaged copy at the first load (a fresh engine) never leaves the engine without its lists: the
// embedded document is used.
TEST_F (GlobalsFixture, DamagedCopiesAtTheFirstLoadUseTheEmbeddedDocuments)
{
    // Three kinds of damage: text that does not parse, a list instead of an object, and a number
    // where the list belongs. Nothing was loaded before, so there is no earlier value to keep.
    load ({ { "visual", R"({"visual": [)" }, { "calibration", "[]" }, { "spl", R"({"spl": 83})" } });
    // Takes the index and the key separately because two documents share the key "spl".
    const auto count = [this] (int index, const char* key) {
        const auto* list = globals.getDocument (index).value[key].getArray();
        return list != nullptr ? list->size() : -1;
    };
    EXPECT_EQ (count (RANGE_PRESET_KIND_VISUAL, "visual"), 6);
    EXPECT_EQ (count (RANGE_PRESET_KIND_REFERENCE_SPL, "spl"), 6);
    EXPECT_EQ (count (RANGE_PRESET_KIND_TARGET_SPL, "spl"), 6);
    EXPECT_NE (
        globals.getDocument (LoudnessGlobals::calibrationDocument).value["calibration"].getDynamicObject(),
        nullptr);

    const auto problems = globals.getSettingsProblems();
    // ASSERT, because the checks below index into the list. The expected order is visual, spl,
    // calibration, which is not the order in which the values were stored.
    ASSERT_EQ (problems.size(), 3) << problems.joinIntoString ("|");
    // The parser's own reason stands between the brackets, so only the text around it is compared.
    EXPECT_TRUE (problems[0].startsWith ("The \"visual\" entry of the settings file is not valid JSON ("));
    EXPECT_TRUE (problems[0].endsWith ("); the embedded visual ranges are used."));
    EXPECT_EQ (
        problems[1],
        "The \"spl\" entry of the settings file is not a range document (an object with a \"spl\" list); "
        "the embedded SPL presets are used.");
    EXPECT_TRUE (problems[2].contains ("the embedded calibration levels are used"));
}

TEST_F (GlobalsFixture, BothSplDocumentsHoldEqualButIndependentValues)
{
    load ({});
    const auto& reference = globals.getDocument (RANGE_PRESET_KIND_REFERENCE_SPL).value;
    const auto& target = globals.getDocument (RANGE_PRESET_KIND_TARGET_SPL).value;
    ASSERT_TRUE (reference["spl"].isArray());
    EXPECT_EQ (juce::JSON::toString (reference), juce::JSON::toString (target));

    // Changes an object inside the reference document. If both documents had been filled from one
    // parsed var they would share this object, and the target would read 50 instead of 68.
    reference["spl"][0].getDynamicObject()->setProperty ("spl", 50.0);
    EXPECT_EQ (static_cast<double> (target["spl"][0]["spl"]), 68.0);
}

TEST_F (GlobalsFixture, SaveWritesOnlyTheUserSettingsAndFourDocuments)
{
    // Copies of documents that are never written back stay in the file only.
    load ({ { "shaders", "{}" },
            { "visual", R"({"visual": []})" },
            { "calibration", "{}" },
            { "presets", presetsText (R"({"name": "Mine", "user": true})") } });

    const auto saved = globals.collectSettings();
    std::set<juce::String> keys (saved.getAllKeys().begin(), saved.getAllKeys().end());
    // The comparison is exact, so the "shaders", "visual" and "calibration" copies loaded above
    // must not appear among the saved keys.
    std::set<juce::String> expected {
        "scaleFactor", "defaultPreset", "presets", "themes", "paramsMigration"
    };
    for (const auto* key : LoudnessUserSettings::getKeys())
        expected.insert (key);
    EXPECT_EQ (keys, expected);

    // The documents are written as JSON that merges back to the same lists.
    EXPECT_TRUE (saved["defaultPreset"].isEmpty());
    // The saved list holds the factory presets as well as "Mine". Reading it back must give 18
    // names: the factory entries are not doubled, and "Mine" must have kept its "user" flag or the
    // merge would drop it.
    juce::PropertySet reread;
    reread.setValue ("presets", saved["presets"]);
    reread.setValue ("themes", saved["themes"]);
    globals.loadSettings (reread);
    auto expectedPresets = factoryNames ("presets_json", "presets");
    expectedPresets.push_back ("Mine");
    EXPECT_EQ (names (current (&LoudnessGlobals::StaticData::presets), "presets"), expectedPresets);
    EXPECT_TRUE (saved["paramsMigration"].contains ("momentaryWindowMs"));
}

TEST_F (GlobalsFixture, RestoreFactoryListsReplaceOnlyTheList)
{
    load ({ { "presets", R"({"presets": [{"name": "Mine", "user": true}], "note": "kept"})" } });
    auto& data = LoudnessGlobals::getStaticData();
    // Taken before the lock below, since current() locks the same mutex.
    const auto before = current (&LoudnessGlobals::StaticData::presets);
    {
        // The restore methods are called with data.mutex held by the caller, so they must not lock
        // it themselves.
        const std::lock_guard<std::mutex> lock (data.mutex);
        data.restoreFactoryPresets();
        // With no object to put the list into, the restore has to build a whole new document.
        data.themes = juce::var ("not an object");
        data.restoreFactoryThemes();
    }
    const auto presets = current (&LoudnessGlobals::StaticData::presets);
    EXPECT_EQ (names (presets, "presets"), factoryNames ("presets_json", "presets"));
    EXPECT_EQ (presets["note"].toString(), "kept");
    // A copy taken before the restore is left as it was.
    EXPECT_EQ (names (before, "presets").back(), "Mine");
    EXPECT_EQ (names (current (&LoudnessGlobals::StaticData::themes), "themes").size(),
               (size_t) numFactoryThemes);
}

// The product's path: globals on the settings file of a temporary home folder. The default preset is
// written at once; a damaged "presets" copy written by hand is refused at the next load and stays in
// the file as it was, while the factory presets stay in use.
TEST (LoudnessGlobalsFileTest, DefaultPresetAndDamagedCopyInTheSettingsFile)
{
    // Declared first so that the store and the globals, which use files in this folder, are
    // destroyed before it.
    const ScopedTemporaryHome home;
    const auto store = home.makeStore();
    LoudnessGlobals globals (nullptr, nullptr, *store);
    globals.syncSettings (PluginGlobals::syncStartup);
    EXPECT_TRUE (globals.getSettingsProblems().isEmpty());

    globals.setDefaultPreset (
        juce::JSON::parse (R"({"name": "Mine", "parametersFloat": {"attackMs": 12.5}})"));
    // No save was requested, so the file can exist with the preset only if setDefaultPreset wrote
    // it.
    ASSERT_TRUE (home.getSettingsFile().existsAsFile());
    {
        juce::PropertiesFile::Options options;
        // Keeps this second reader from writing to the file, also when it is destroyed.
        options.doNotSave = true;
        const juce::PropertiesFile written (home.getSettingsFile(), options);
        EXPECT_TRUE (written.getValue ("defaultPreset").contains ("\"Mine\""));
        EXPECT_TRUE (written.getValue ("presets").contains ("Full Reset"));
        EXPECT_FALSE (written.containsKey ("shaders"));
    }

    // Another process leaves a damaged copy behind.
    const auto damaged = juce::String (R"({"presets": [{"name": "Lost", "user": true})");
    {
        juce::PropertiesFile::Options options;
        // A negative delay turns off timed saving, so the explicit save() below does the writing
        // and its result can be checked.
        options.millisecondsBeforeSaving = -1;
        juce::PropertiesFile file (home.getSettingsFile(), options);
        file.setValue ("presets", damaged);
        ASSERT_TRUE (file.save());
    }
    // The change was made behind the store's back, so it has to be picked up from the file by a
    // reload.
    globals.syncSettings (PluginGlobals::syncReload);
    ASSERT_EQ (globals.getSettingsProblems().size(), 1);
    EXPECT_EQ (names (current (&LoudnessGlobals::StaticData::presets), "presets"),
               factoryNames ("presets_json", "presets"));

    globals.clearDefaultPreset();
    EXPECT_TRUE (LoudnessGlobals::getDefaultPreset().isVoid());
    EXPECT_EQ (store->getFileValues()["defaultPreset"], "");
    // Clearing the preset writes the settings again. The refused text must come through unchanged
    // and not be overwritten with the factory list in use, so the user can still recover it.
    EXPECT_EQ (store->getFileValues()["presets"], damaged);
}
} // namespace MARIVANE_UNITY_ID

// Edits of the shared presets and themes lists: save, replace, insert, delete, move, rename, import,
// export, save as default and factory reset. Every edit must survive the reload of the settings file
// that follows it, and a refused edit changes nothing.

#include "loudness/processor/LoudnessPresetList.h"
#include "loudness/processor/tests/PresetTestSupport.h"

#include <string>
#include <thread>

namespace MARIVANE_UNITY_ID
{

namespace
{
// Counts "Full Reset" at index 0 as well. The tests also use this number as the index of the first
// user entry, so a factory preset added or removed shifts the expected positions along with it.
constexpr int numFactoryPresets = 17;
constexpr int numFactoryThemes = 25;

// Keeps list order and duplicate names, so comparing two results shows a move, a loss or a doubled
// entry. It does not show a change inside an entry; tests that care about that compare the entry's
// JSON too.
std::vector<juce::String> namesOf (const LoudnessPresetList& list)
{
    std::vector<juce::String> names;
    for (int i = 0; i < list.size(); ++i)
        names.push_back (LoudnessPresets::getName (list.getEntry (i)));
    return names;
}

/** The names after the factory entries. */
std::vector<juce::String> userNames (const LoudnessPresetList& list)
{
    const auto all = namesOf (list);
    const size_t first = list.getType() == PRESET_TYPE_PRESETS ? numFactoryPresets : numFactoryThemes;
    // The minimum keeps the start iterator inside the vector: a list shorter than its factory
    // count gives an empty result instead of a range that starts past the end.
    return { all.begin() + (std::ptrdiff_t) std::min (first, all.size()), all.end() };
}

class PresetListFixture : public PresetFixture
{
protected:
    /** Saves user presets of these names, each with its own attack time. */
    void saveUserPresets (const std::vector<juce::String>& names)
    {
        // The attack time follows the list's size before the save: with 17 factory entries the
        // first name gets 27 and the second 28. The ASSERT leaves this helper alone, so after a
        // failed save the calling test still runs on.
        for (const auto& name : names)
        {
            params.setFloat (PARAM_FLOAT_ATTACK_MS, false, nullptr, 10.0f + (float) list.size());
            ASSERT_TRUE (list.saveCurrent (params, name, -1).wasOk());
        }
    }

    /** The list as the settings file gives it back to a fresh store of the same home. */
    std::vector<juce::String> reloadedNames()
    {
        // A second store and a second globals object on the same home stand in for another
        // instance, so the names come from the settings file and not from what this fixture's
        // globals last wrote to memory.
        const auto otherStore = home.makeStore();
        LoudnessGlobals other (nullptr, nullptr, *otherStore);
        other.syncSettings (PluginGlobals::syncStartup);
        // Must be read before the reload below. At this point the process-wide lists that the
        // fixture's list looks at hold what the other globals read from the file.
        const auto names = namesOf (list);
        // Reading the file replaced the process-wide lists: the test's own globals read them back.
        globals.syncSettings (PluginGlobals::syncReload);
        return names;
    }

    // Both lists edit through the same globals object and differ in their type alone, which lets a
    // test check that an edit of one leaves the other as it was.
    LoudnessPresetList list { PRESET_TYPE_PRESETS, globals };
    LoudnessPresetList themeList { PRESET_TYPE_THEMES, globals };
};
} // namespace

TEST_F (PresetListFixture, SaveAppendsInsertsBelowTheSelectionOrReplacesAUserEntryOfTheSameName)
{
    ASSERT_EQ (list.size(), numFactoryPresets);
    EXPECT_TRUE (LoudnessPresetList::isFactoryName (PRESET_TYPE_PRESETS, "Full Reset"));
    EXPECT_TRUE (list.isFactoryEntry (3));

    // Starts at a value that is no valid position, so the first check below can pass only if the
    // save wrote the index.
    int saved = -1;
    params.setFloat (PARAM_FLOAT_ATTACK_MS, false, nullptr, 11.0f);
    ASSERT_TRUE (list.saveCurrent (params, "First", -1, &saved).wasOk());
    EXPECT_EQ (saved, numFactoryPresets);
    ASSERT_TRUE (list.saveCurrent (params, "Last", -1, &saved).wasOk());
    EXPECT_EQ (saved, numFactoryPresets + 1);
    // Index 17 is "First", so "Middle" goes to 18 and "Last" moves on to 19.
    ASSERT_TRUE (list.saveCurrent (params, "Middle", numFactoryPresets, &saved).wasOk());
    EXPECT_EQ (saved, numFactoryPresets + 1) << "directly below the selected entry";
    // Directly below entry 2 would be index 3, among the factory entries. The new entry goes to 17
    // instead, the first user position, and pushes the three others down by one.
    ASSERT_TRUE (list.saveCurrent (params, "", 2, &saved).wasOk()) << "an empty name is a name";
    EXPECT_EQ (saved, numFactoryPresets) << "never in front of a factory entry";
    EXPECT_EQ (userNames (list), (std::vector<juce::String> { "", "First", "Middle", "Last" }));

    // The same name replaces the user entry in place.
    params.setFloat (PARAM_FLOAT_ATTACK_MS, false, nullptr, 66.0f);
    // The empty name took index 17, so "Middle" now stands at 19. Replacing it must report that
    // index and leave the order alone, although the selection is -1, which appended the new names
    // above.
    ASSERT_TRUE (list.saveCurrent (params, "Middle", -1, &saved).wasOk());
    EXPECT_EQ (saved, numFactoryPresets + 2);
    EXPECT_EQ (userNames (list), (std::vector<juce::String> { "", "First", "Middle", "Last" }));
    const auto middle = list.findEntry ("Middle");
    EXPECT_TRUE (isUserPreset (middle));
    // The changed attack time shows that the body was replaced along with the name; the name list
    // alone would look the same if the save had done nothing.
    EXPECT_EQ ((double) middle[LoudnessPresets::floatsKey]["attackMs"], 66.0);
    EXPECT_EQ (LoudnessPresets::getVersion (middle), 2);
    // A saved preset leaves these two parameters out, while the int and bool keys checked below
    // must be in it.
    EXPECT_FALSE (middle[LoudnessPresets::floatsKey].hasProperty ("gainReduction"));
    EXPECT_FALSE (middle[LoudnessPresets::floatsKey].hasProperty ("gainChangeWrite"));
    EXPECT_TRUE (middle[LoudnessPresets::intsKey].hasProperty ("marivaneModeV2"));
    EXPECT_TRUE (middle[LoudnessPresets::boolsKey].hasProperty ("adaptiveSPL"));

    // A factory name would be dropped at the next reload: refused.
    const auto before = namesOf (list);
    const auto refused = list.saveCurrent (params, "Mastering - Translation Check - Club", -1);
    EXPECT_TRUE (refused.failed());
    EXPECT_TRUE (refused.getErrorMessage().contains ("factory preset"));
    EXPECT_EQ (namesOf (list), before);

    EXPECT_EQ (reloadedNames(), namesOf (list)) << "the settings file holds the edits";
}

TEST_F (PresetListFixture, ReplaceInsertAndRenameKeepFactoryEntriesAsTheyAre)
{
    saveUserPresets ({ "A", "B" });
    const int a = numFactoryPresets;

    // A juce::var that holds an object shares it by reference. Without the clone, the two property
    // edits below would change the list's own entry before replaceEntry is called, and the test
    // would prove nothing.
    auto edited = list.getEntry (a).clone();
    edited.getDynamicObject()->setProperty (LoudnessPresets::descriptionKey, "edited");
    // Takes the user mark off the copy, so that the check after the replacement shows replaceEntry
    // putting it back.
    edited.getDynamicObject()->removeProperty (LoudnessPresets::userKey);
    ASSERT_TRUE (list.replaceEntry (a, edited).wasOk());
    EXPECT_EQ (getPresetDescription (list.getEntry (a)), "edited");
    EXPECT_TRUE (isUserPreset (list.getEntry (a))) << "stored as a user entry, so that the reload keeps it";

    ASSERT_TRUE (
        list.insertEntry (0, json (R"({"name": "Inserted", "parametersFloat": {"attackMs": 5}})")).wasOk());
    // Position 0 was asked for, but the entry lands at 17, behind the factory entries. "A" moves
    // to 18, so from here on the index a means "Inserted", which is what the rename below changes.
    EXPECT_EQ (userNames (list), (std::vector<juce::String> { "Inserted", "A", "B" }));

    ASSERT_TRUE (list.renameEntry (a, "Renamed").wasOk());
    EXPECT_EQ (userNames (list), (std::vector<juce::String> { "Renamed", "A", "B" }));

    struct Refusal
    {
        const char* label;
        // Held as a function and not as a result, so that the edits run in the loop, after the
        // names and the entry have been recorded for comparison.
        std::function<juce::Result()> edit;
        const char* message;
    };
    // "Full Reset" at index 0 gets the same answer as index 99, where there is no entry at all.
    // Index 3, an ordinary factory entry, is refused with a different message.
    const Refusal refusals[] = {
        { "replace a factory entry", [&] { return list.replaceEntry (3, edited); }, "cannot be changed" },
        { "replace Full Reset", [&] { return list.replaceEntry (0, edited); }, "no preset to replace" },
        { "replace past the end", [&] { return list.replaceEntry (99, edited); }, "no preset to replace" },
        { "replace with a broken entry",
          [&] {
              // The phase mode is the text "1" where a number belongs. The entry is refused for
              // its type and not converted.
              return list.replaceEntry (a, json (R"({"name": "X", "parametersInt": {"phaseMode": "1"}})"));
          },
          "wrong type" },
        { "insert under a factory name",
          [&] { return list.insertEntry (a, json (R"({"name": "Full Reset"})")); },
          "factory preset" },
        { "rename a factory entry", [&] { return list.renameEntry (2, "Mine"); }, "cannot be renamed" },
        { "rename to a factory name",
          [&] { return list.renameEntry (a, "Mixing - Compensated Gain Control"); },
          "factory preset" },
        { "rename nothing", [&] { return list.renameEntry (-1, "Mine"); }, "no preset to rename" },
    };
    const auto before = namesOf (list);
    // The names cannot show a half-done replacement, so the whole entry at a is recorded as JSON.
    // It is the target of the broken replacement and of the refused rename.
    const auto entryBefore = juce::JSON::toString (list.getEntry (a));
    for (const auto& r : refusals)
    {
        SCOPED_TRACE (r.label);
        const auto result = r.edit();
        ASSERT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (r.message)) << result.getErrorMessage();
        EXPECT_EQ (namesOf (list), before);
    }
    EXPECT_EQ (juce::JSON::toString (list.getEntry (a)), entryBefore);
    EXPECT_EQ (reloadedNames(), namesOf (list));
}

TEST_F (PresetListFixture, DeleteKeepsFullResetAndRefusesFactoryEntries)
{
    saveUserPresets ({ "A", "B", "C" });
    const int a = numFactoryPresets;

    // Index a could be deleted by itself, but index 5 is a factory entry. One such index fails the
    // call before anything is removed, so "A" must still be there.
    const auto refused = list.deleteEntries ({ a, 5 });
    EXPECT_TRUE (refused.failed());
    EXPECT_EQ (userNames (list), (std::vector<juce::String> { "A", "B", "C" })) << "refused whole";
    EXPECT_TRUE (list.deleteEntries ({ 0 }).failed()) << "\"Full Reset\" stays at the head";

    // Indices 19 and 17 are "C" and "A", given out of order. 99 and -4 name no entry and are
    // passed over without failing the call, unlike a factory index.
    ASSERT_TRUE (list.deleteEntries ({ a + 2, a, 99, -4 }).wasOk());
    EXPECT_EQ (userNames (list), (std::vector<juce::String> { "B" }));
    EXPECT_EQ (LoudnessPresets::getName (list.getEntry (0)), "Full Reset");
    EXPECT_EQ (reloadedNames(), namesOf (list));
}

// The returned vector holds where the selected entries stand after the move, so a caller can keep
// them selected. An entry that could not move reports its old index.
TEST_F (PresetListFixture, MovesStayAmongTheUserEntries)
{
    saveUserPresets ({ "A", "B", "C", "D" });
    const int a = numFactoryPresets;
    using Names = std::vector<juce::String>;

    // The first user entry does not move in front of the factory entries.
    EXPECT_EQ (list.moveUp ({ a }), (std::vector<int> { a }));
    EXPECT_EQ (userNames (list), (Names { "A", "B", "C", "D" }));
    // Several selected entries move by one each; a block moves together.
    EXPECT_EQ (list.moveUp ({ a + 1, a + 3 }), (std::vector<int> { a, a + 2 }));
    // "B" at 18 changes places with "A", and "D" at 20 with "C", which gives the returned indices
    // 17 and 19.
    EXPECT_EQ (userNames (list), (Names { "B", "A", "D", "C" }));
    // Index 17 has no user entry above it, so 18 is held as well. If 18 moved alone, it would swap
    // with its own selected neighbour and change the order inside the block.
    EXPECT_EQ (list.moveUp ({ a, a + 1 }), (std::vector<int> { a, a + 1 })) << "a block at the top stays";
    EXPECT_EQ (userNames (list), (Names { "B", "A", "D", "C" }));
    // "A" and "D" pass "C" as a block. This works from the bottom up: "D" swaps with "C" first,
    // then "A" does. From the top down, "A" would swap with "D" and the block would come apart.
    EXPECT_EQ (list.moveDown ({ a + 1, a + 2 }), (std::vector<int> { a + 2, a + 3 }));
    EXPECT_EQ (userNames (list), (Names { "B", "C", "A", "D" }));
    EXPECT_EQ (list.moveDown ({ a + 3 }), (std::vector<int> { a + 3 })) << "the last entry stays";
    // Factory entries never move, and no user entry passes them.
    EXPECT_EQ (list.moveDown ({ a - 1 }), (std::vector<int> { a - 1 }));
    EXPECT_EQ (list.moveUp ({ 3 }), (std::vector<int> { 3 }));
    // Guards against a move that drops or doubles an entry: the 17 factory entries and the four
    // saved ones must still be there.
    EXPECT_EQ (namesOf (list).size(), (size_t) numFactoryPresets + 4);
    EXPECT_EQ (userNames (list), (Names { "B", "C", "A", "D" }));
    // Indices outside the list disappear from the returned selection, whereas the factory index
    // above comes back unchanged.
    EXPECT_EQ (list.moveUp ({ -1, 400 }), (std::vector<int> {}));

    EXPECT_EQ (reloadedNames(), namesOf (list));
}

//==============================================================================
TEST_F (PresetListFixture, ExportAndImportRoundTripThroughAFile)
{
    saveUserPresets ({ "A", "B" });
    const int a = numFactoryPresets;
    const auto folder = home.getFolder().getChildFile ("exports");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("mine.preset");

    // An existing file is replaced only by a complete one.
    ASSERT_TRUE (file.replaceWithText ("old"));
    EXPECT_TRUE (list.exportToFile ({}, file).failed()) << "nothing selected";
    // Index 0 is refused even though it is a real entry. The old text checked below shows that
    // neither refusal touched the existing file.
    EXPECT_TRUE (list.exportToFile ({ 0 }, file).failed()) << "\"Full Reset\" is never exported";
    EXPECT_EQ (file.loadFileAsString(), "old");
    // The selection is given as 18, 17, 4, but the file holds the entries in list order: the
    // factory entry, then "A", then "B".
    ASSERT_TRUE (list.exportToFile ({ a + 1, a, 4 }, file).wasOk());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary file is left";

    // Read back with JUCE's parser and not with the importer, so a mistake shared by export and
    // import cannot hide here.
    const auto written = juce::JSON::parse (file);
    ASSERT_TRUE (written.isArray());
    ASSERT_EQ (written.size(), 3);
    EXPECT_EQ (LoudnessPresets::getName (written[0]), LoudnessPresets::getName (list.getEntry (4)));
    EXPECT_EQ (LoudnessPresets::getName (written[1]), "A");
    EXPECT_EQ (LoudnessPresets::getName (written[2]), "B");

    // An entry exported and imported again stands twice; the factory entry is already there.
    int imported = 0;
    juce::StringArray skipped;
    ASSERT_TRUE (list.importFromFile (file, &imported, &skipped).wasOk());
    // Import adds a user entry whose name is already taken, where saveCurrent would replace it.
    // The factory entry is left out and named in skipped, and the call still succeeds with a count
    // of 2.
    EXPECT_EQ (imported, 2);
    EXPECT_EQ (skipped, juce::StringArray (LoudnessPresets::getName (list.getEntry (4))));
    EXPECT_EQ (userNames (list), (std::vector<juce::String> { "A", "B", "A", "B" }));
    EXPECT_EQ (reloadedNames(), namesOf (list));

    // A folder that does not exist cannot take the file.
    const auto nowhere = folder.getChildFile ("missing").getChildFile ("x.preset");
    // Export does not create the missing parent folder; it fails, and the last check makes sure
    // that nothing was left at the path.
    const auto failed = list.exportToFile ({ a }, nowhere);
    EXPECT_TRUE (failed.failed());
    EXPECT_TRUE (failed.getErrorMessage().contains ("cannot be written"));
    EXPECT_FALSE (nowhere.exists());
}

TEST_F (PresetListFixture, ImportRefusesBrokenFilesWhole)
{
    saveUserPresets ({ "A" });
    struct Case
    {
        const char* label;
        const char* text;
        const char* message;
    };
    // Read by the strict JSON reader within the file limits (a file of 40,000 '[' once exhausted the
    // importing thread's stack in JUCE's parser).
    const std::string deep (40000, '[');
    // Builds valid JSON with 5001 different keys inside "options", so the limit of 4096 keys is
    // the one reason to refuse it. The key "last" takes the place after the final comma, which
    // would otherwise make the text invalid.
    const std::string manyKeys = [] {
        std::string text = "[{\"name\": \"Keys\", \"options\": {";
        for (int i = 0; i < 5000; ++i)
            text += "\"k" + std::to_string (i) + "\": 0, ";
        return text + "\"last\": 0}}]";
    }();
    // The table keeps bare pointers into deep and manyKeys, so both strings must outlive it.
    // Columns count from 1: the 17th bracket is the first past 16 levels, and in "[{"name":
    // "One"}] [" the second list opens at column 19. Entries count from 1 too, so the bad one
    // after "Good" is entry 2.
    const Case cases[] = {
        { "not JSON", "[{\"name\": ", "Failed to parse JSON data" },
        { "40,000 levels of nesting", deep.c_str(), "is nested deeper than 16 levels (line 1, column 17)" },
        { "thousands of keys", manyKeys.c_str(), "names more than 4096 different keys" },
        { "text after the list",
          R"([{"name": "One"}] [{"name": "Two"}])",
          "has text after its JSON document (line 1, column 19)" },
        { "a NUL in a name", R"([{"name": "a\u0000b"}])", "is not valid JSON (line 1, column 19)" },
        { "a single object", R"({"name": "Single"})", "does not hold a list of presets" },
        { "a value of the wrong type",
          R"([{"name": "Good"}, {"name": "Bad", "parametersFloat": {"attackMs": "x"}}])",
          "entry 2: The preset \"Bad\" holds a value of the wrong type" },
        { "an entry that is no object",
          R"([{"name": "Good"}, 5])",
          "entry 2: A preset must be a JSON object" },
        { "parameters that are no object", R"([{"name": "P", "parametersInt": 3}])", "\"parametersInt\"" },
    };
    const auto file = home.getFolder().getChildFile ("broken.preset");
    const auto before = namesOf (list);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ASSERT_TRUE (file.replaceWithText (c.text));
        // Starts at -1 so that the 0 expected below proves a failed import writes the count, and
        // not that the variable was left alone.
        int imported = -1;
        const auto result = list.importFromFile (file, &imported);
        ASSERT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (c.message)) << result.getErrorMessage();
        EXPECT_TRUE (result.getErrorMessage().contains ("\"broken.preset\"")) << "the message names the file";
        EXPECT_EQ (imported, 0);
        // Two cases put a valid "Good" entry in front of the bad one. Unchanged names show that it
        // was not imported before the failure was found.
        EXPECT_EQ (namesOf (list), before);
    }
    // Larger than the limit: refused before it is parsed, with the file's name.
    {
        // The stream opens an existing file at its end, so the position and truncate calls are
        // needed to drop the last case's text. It must go out of scope before the import, because
        // its destructor writes out what is still buffered.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        out.setPosition (0);
        (void) out.truncate();
        const std::string spaces (1 << 20, ' ');
        ASSERT_TRUE (out.write ("[", 1));
        // The loop runs until the count has passed the limit, so the spaces alone make the file
        // too large. With the two brackets the text is a valid empty list, which leaves the size
        // as the reason to refuse it.
        for (size_t written = 0; written <= LoudnessPresetList::maximumFileBytes; written += spaces.size())
            ASSERT_TRUE (out.write (spaces.data(), spaces.size()));
        ASSERT_TRUE (out.write ("]", 1));
    }
    int imported = -1;
    const auto large = list.importFromFile (file, &imported);
    ASSERT_TRUE (large.failed());
    EXPECT_TRUE (large.getErrorMessage().contains ("\"broken.preset\" is larger than"))
        << large.getErrorMessage();
    EXPECT_EQ (imported, 0);
    EXPECT_EQ (namesOf (list), before);
    ASSERT_TRUE (file.deleteFile());

    const auto missing = list.importFromFile (home.getFolder().getChildFile ("none.preset"));
    EXPECT_TRUE (missing.failed());
    EXPECT_TRUE (missing.getErrorMessage().contains ("cannot be read"));
    EXPECT_EQ (namesOf (list), before);

    // Names are text: one that looks like a path is kept as it is and touches no file.
    ASSERT_TRUE (file.replaceWithText (R"([{"name": "../../etc/passwd"}])"));
    ASSERT_TRUE (list.importFromFile (file).wasOk());
    EXPECT_EQ (userNames (list).back(), "../../etc/passwd");
}

TEST_F (PresetListFixture, NamesLongerThanTheLimitAreRefusedByTheReaderAndEveryEdit)
{
    saveUserPresets ({ "A" });
    const int limit = LoudnessPresetList::maximumNameLength;
    // Takes a piece of text and not a character, so that a letter of two UTF-8 bytes can be
    // repeated whole.
    const auto repeat = [] (const char* piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    // The long value goes into the second entry, hence "entry 2" in the messages, and "Fine" in
    // front of it must not be imported either. With the key "name" the object holds that key
    // twice; the expected length shows that the later value counts.
    const auto entryText = [] (const std::string& key, const std::string& value) {
        return "[{\"name\": \"Fine\"}, {\"name\": \"Next\", \"" + key + "\": \"" + value + "\"}]";
    };
    const auto file = home.getFolder().getChildFile ("names.preset");

    // The limit counts characters, not bytes: 256 two-byte letters are a name.
    ASSERT_TRUE (file.replaceWithText (
        juce::String::fromUTF8 (("[{\"name\": \"" + repeat ("\xc3\xa9", limit) + "\"}]").c_str())));
    ASSERT_TRUE (list.importFromFile (file).wasOk());
    // The 256 letters take 512 bytes, so a limit counted in bytes would have refused this name.
    EXPECT_EQ (userNames (list).back().length(), limit);

    const auto before = namesOf (list);
    // Two limits meet here. A text of 1000 characters is under the reader's 65536 bytes and
    // reaches the check of names, which knows the entry's number. One of 8388608 characters is
    // stopped by the reader, whose message gives a line and column instead.
    const struct
    {
        const char* label;
        std::string text;
        const char* message;
    } refused[] = {
        { "a name one character too long",
          entryText ("name", repeat ("n", limit + 1)),
          "entry 2: Its name is 257 characters long; a name may hold at most 256." },
        { "a theme hint one character too long",
          entryText ("themeNameHint", repeat ("t", limit + 1)),
          "entry 2: Its \"themeNameHint\" is 257 characters long" },
        // A name of a thousand characters: refused by the name's bound.
        { "a name of a thousand characters",
          entryText ("name", repeat ("x", 1000)),
          "entry 2: Its name is 1000 characters long" },
        // Eight million characters: the reader stops where the text passes its bound, and the message
        // does not carry it.
        { "a name of eight million characters",
          entryText ("name", repeat ("x", 8 << 20)),
          "holds a text longer than 65536 bytes (line 1, column " },
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.label);
        ASSERT_TRUE (file.replaceWithText (juce::String::fromUTF8 (c.text.c_str())));
        const auto result = list.importFromFile (file);
        ASSERT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().startsWith ("Failed to parse JSON data: \"names.preset\""))
            << result.getErrorMessage();
        EXPECT_TRUE (result.getErrorMessage().contains (c.message)) << result.getErrorMessage();
        EXPECT_LT (result.getErrorMessage().length(), 200) << "a message, not the name";
        EXPECT_EQ (namesOf (list), before);

        // The reader alone, as an import's worker thread runs it: the same refusal, no entries.
        LoudnessPresetList::ImportFile read;
        // The static reader is given the file and the type but no list, so it can run off the
        // thread that owns one. The join comes before read is looked at, because the worker writes
        // to it without a lock.
        std::thread worker ([&] { read = LoudnessPresetList::readImportFile (file, PRESET_TYPE_PRESETS); });
        worker.join();
        EXPECT_EQ (read.result.getErrorMessage(), result.getErrorMessage());
        EXPECT_TRUE (read.entries.isEmpty());
    }

    // Names typed by a person or sent by a host: the same limit.
    const auto tooLong = juce::String::repeatedString ("m", limit + 1);
    const auto a = numFactoryPresets;
    // The edits run while this array is initialised, so the names they are compared with had to be
    // recorded further up. They cover saving, renaming and inserting presets, and saving a theme.
    const juce::Result edits[] = {
        list.saveCurrent (params, tooLong, -1),
        list.renameEntry (a, tooLong),
        list.insertEntry (a, json (("{\"name\": \"" + tooLong + "\"}").toRawUTF8())),
        themeList.saveCurrent (params, tooLong, -1),
    };
    for (const auto& result : edits)
    {
        ASSERT_TRUE (result.failed());
        // Compares the end of the message, which leaves room for a different opening in each edit.
        EXPECT_TRUE (
            result.getErrorMessage().endsWith ("name is 257 characters long; a name may hold at most 256."))
            << result.getErrorMessage();
    }
    EXPECT_EQ (namesOf (list), before);
    // Exactly 256 characters pass, so the bound is inclusive.
    EXPECT_TRUE (list.saveCurrent (params, juce::String::repeatedString ("m", limit), -1).wasOk());
    EXPECT_EQ (reloadedNames(), namesOf (list));
}

//==============================================================================
// The default preset is one slot for presets and themes: saving a theme as default merges its colours
// into it, so the default preset's other settings survive.
TEST_F (PresetListFixture, SavingAThemeAsDefaultKeepsTheDefaultPreset)
{
    params.setFloat (PARAM_FLOAT_ATTACK_MS, false, nullptr, 77.0f);
    params.setInt (PARAM_INT_MARIVANE_MODE_V2, 2, false, nullptr);
    list.saveAsDefault (params);
    // Fetched again after each save below, because the test needs the default as it is now stored.
    auto stored = LoudnessGlobals::getDefaultPreset();
    EXPECT_EQ (LoudnessPresets::getName (stored), "default");
    EXPECT_EQ ((double) stored[LoudnessPresets::floatsKey]["attackMs"], 77.0);

    params.setFloat (PARAM_FLOAT_SOURCE_R, false, nullptr, 7.0f);
    params.setFloat (PARAM_FLOAT_ATTACK_MS, false, nullptr, 12.0f); // not a colour: the theme leaves it
    themeList.saveAsDefault (params);
    stored = LoudnessGlobals::getDefaultPreset();
    // The parameters hold 12 by now. Reading 77 shows that the theme merged its colours into the
    // stored default and did not write the current attack time over it.
    EXPECT_EQ ((double) stored[LoudnessPresets::floatsKey]["attackMs"], 77.0);
    EXPECT_EQ ((int) stored[LoudnessPresets::intsKey]["marivaneModeV2"], 2);
    EXPECT_EQ ((double) stored[LoudnessPresets::floatsKey]["sourceR"], 7.0);

    // Both come back with the next "Full Reset".
    ASSERT_TRUE (presets.loadPreset (list.getEntry (0), true).wasOk());
    // The attack time was 12 just before the load, so 77 can only have come from the default
    // preset.
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_ATTACK_MS), 77.0f);
    EXPECT_EQ (params.getInt (PARAM_INT_MARIVANE_MODE_V2), 2);
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_SOURCE_R), 7.0f);

    // With no default preset, a theme's default holds the twelve colours alone.
    globals.clearDefaultPreset();
    themeList.saveAsDefault (params);
    stored = LoudnessGlobals::getDefaultPreset();
    // Counts the properties and does not look for names, so a setting that is not a colour would
    // show up as a thirteenth.
    EXPECT_EQ (stored[LoudnessPresets::floatsKey].getDynamicObject()->getProperties().size(), 12);
    // A missing property reads as void in a juce::var, so this also rules out an empty object
    // stored under the key.
    EXPECT_TRUE (stored[LoudnessPresets::intsKey].isVoid());
    EXPECT_TRUE (stored[LoudnessPresets::boolsKey].isVoid());

    // The settings file holds it for the next instance.
    const auto otherStore = home.makeStore();
    LoudnessGlobals other (nullptr, nullptr, *otherStore);
    other.syncSettings (PluginGlobals::syncStartup);
    // The getter is static, so it reads the process-wide default after the second globals object
    // has synced from the file.
    EXPECT_EQ ((double) LoudnessGlobals::getDefaultPreset()[LoudnessPresets::floatsKey]["sourceR"], 7.0);
}

TEST_F (PresetListFixture, FactoryResetRestoresTheListAndClearsWhatTheTypeStoredAsDefault)
{
    saveUserPresets ({ "A" });
    const auto themeFile = home.getFolder().getChildFile ("t.theme");
    ASSERT_TRUE (themeFile.replaceWithText (R"([{"name": "My theme", "parametersFloat": {"sourceR": 1}}])"));
    ASSERT_TRUE (themeList.importFromFile (themeFile).wasOk());
    ASSERT_EQ (themeList.size(), numFactoryThemes + 1);

    params.setFloat (PARAM_FLOAT_ATTACK_MS, false, nullptr, 77.0f);
    list.saveAsDefault (params);
    // The order matters: the presets' default is stored first and the theme's colours are merged
    // into it, so the resets below have both parts to tell apart.
    themeList.saveAsDefault (params);

    // The themes' reset removes the user themes and the colours of the default preset, nothing else.
    themeList.factoryReset();
    EXPECT_EQ (themeList.size(), numFactoryThemes);
    auto stored = LoudnessGlobals::getDefaultPreset();
    EXPECT_EQ ((double) stored[LoudnessPresets::floatsKey]["attackMs"], 77.0);
    // The colour's key is gone and not merely set back to a factory value, while the attack time
    // beside it stays.
    EXPECT_FALSE (stored[LoudnessPresets::floatsKey].hasProperty ("sourceR"));
    EXPECT_EQ (list.size(), numFactoryPresets + 1) << "the presets are another list";

    list.factoryReset();
    EXPECT_EQ (list.size(), numFactoryPresets);
    // The presets' reset drops the whole default, where the themes' reset above took out its
    // colours and kept the rest.
    EXPECT_TRUE (LoudnessGlobals::getDefaultPreset().isVoid());
    EXPECT_EQ (reloadedNames(), namesOf (list));

    // A default preset of colours alone goes with the themes' reset.
    themeList.saveAsDefault (params);
    themeList.factoryReset();
    // Once the colours are removed nothing is left, and the default must then read as void and not
    // as an object that holds just a name.
    EXPECT_TRUE (LoudnessGlobals::getDefaultPreset().isVoid());
}
} // namespace MARIVANE_UNITY_ID

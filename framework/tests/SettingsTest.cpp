/*
 * Exercises the process-wide UI scale and the settings store that merges values in memory with a
 * settings file. The scale tests call static functions directly, while the store tests use a
 * fixture that gives each test a temporary folder, file and lock name. Small globals classes
 * supply the keys, and a second store on the same file stands in for a second process; where real
 * concurrency or a held lock matters, a child is forked. The usual path is a startup sync that
 * loads, an edit of a member, a sync that pushes or reloads, and then a check of the file by an
 * independent reader. The scale is shared by every globals object in the process, so tests reset
 * it around their work.
 */
#include "framework/core/settings/PluginGlobals.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace MARIVANE_UNITY_ID
{

namespace
{
/** The framework's test globals: two keys of their own beside the scale. */
class PluginTestGlobals : public PluginGlobals
{
public:
    using PluginGlobals::PluginGlobals;

    // A missing key falls back to its default, so an absent or damaged file loads as defaults
    // without any special case here.
    void loadSettings (juce::PropertySet& properties) override
    {
        first = properties.getValue ("first", defaultFirst);
        second = properties.getValue ("second", defaultSecond);
    }

    // Both keys are written even while they hold their defaults. Together with the scale this
    // makes the three entries that the file tests count.
    void saveSettings (juce::PropertySet& properties) override
    {
        properties.setValue ("first", first);
        properties.setValue ("second", second);
    }

    // Resets the members in memory; resetSettings() is what also gets the defaults into the file,
    // as ResetStoresDefaultsAndPushesThem checks.
    void onReset() override
    {
        first = defaultFirst;
        second = defaultSecond;
    }

    static constexpr const char* defaultFirst = "first-default";
    static constexpr const char* defaultSecond = "second-default";
    juce::String first { defaultFirst };
    juce::String second { defaultSecond };
};

/** Other globals of the same process with a key of their own. */
class ThirdGlobals : public PluginGlobals
{
public:
    using PluginGlobals::PluginGlobals;

    // The key must differ from those of PluginTestGlobals, because both classes can share one
    // store and one file.
    void loadSettings (juce::PropertySet& properties) override { third = properties.getValue ("third", "t"); }
    void saveSettings (juce::PropertySet& properties) override { properties.setValue ("third", third); }

    juce::String third { "t" };
};

/** A temporary settings file with a lock name of its own; the scale is reset afterwards. */
class SettingsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile() only picks an unused name, so the folder still has to be created. A
        // failed assertion here keeps the test body from running.
        folder = juce::File::createTempFile ("settings-test");
        ASSERT_TRUE (folder.createDirectory());
        file = folder.getChildFile ("test.global.settings");
        // The process id separates test programs running at the same time, and the counter
        // separates tests within one program. The third fixture in process 4242 gets
        // "ZEM-settings-test-4242-3".
        lockName = "ZEM-settings-test-" + juce::String (getpid()) + "-" + juce::String (++counter);
        PluginUiScale::resetScaleFactor();
    }

    // The lock file lives outside the temporary folder, in /var/tmp or /tmp, so deleting the
    // folder does not remove it. Both places are tried.
    void TearDown() override
    {
        folder.deleteRecursively();
        juce::File ("/var/tmp").getChildFile (lockName).deleteFile();
        juce::File ("/tmp").getChildFile (lockName).deleteFile();
        PluginUiScale::resetScaleFactor();
    }

    // Each call gives a store with its own sync state on the same file and lock. Two of them in
    // one test therefore behave like two processes, except that they share the scale.
    std::unique_ptr<PluginGlobals::SettingsStore> makeStore()
    {
        return std::make_unique<PluginGlobals::SettingsStore> (file, lockName);
    }

    /** The values on disk, read by a fresh reader. */
    juce::StringPairArray readFile() const
    {
        juce::PropertiesFile::Options options;
        // Keeps the reader from ever writing the file back, which would disturb the very contents
        // under test.
        options.doNotSave = true;
        juce::PropertiesFile reader (file, options);
        return reader.getAllProperties();
    }

    void writeRaw (const juce::String& text) const
    {
        // The null line ending leaves the text's line breaks unchanged, so tests can compare the
        // file with the exact string they wrote. A failed assertion returns from this helper, not
        // from the calling test.
        ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
    }

    // Static because the test framework builds a new fixture object for each test; an ordinary
    // member would start at 0 every time.
    inline static int counter = 0;
    juce::File folder, file;
    juce::String lockName;
};

/** Runs `body` in a forked child process; returns its pid. The child exits with 0 when body
    returns true, else 1, without running any destructors of the parent's objects. */
template <typename Body>
pid_t runInChild (Body&& body)
{
    // The child gets a copy of the parent's memory, so what it changes there is invisible to the
    // parent. A failed fork returns -1, which callers catch by asserting that the pid is greater
    // than 0.
    const pid_t pid = fork();
    if (pid == 0)
    {
        const bool ok = body();
        // The exit code is how the body's result gets back; a failed expectation inside the child
        // would not be counted by the parent.
        _exit (ok ? 0 : 1);
    }
    return pid;
}

// Blocks until the child ends and returns its exit code. A failed wait or a child killed by a
// signal gives -1, so comparing with 0 accepts nothing but a body that returned true.
int waitForChild (pid_t pid)
{
    int status = 0;
    if (waitpid (pid, &status, 0) != pid)
        return -1;
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}
} // namespace

//==============================================================================
TEST (SettingsUiScaleTest, StoringNormalisesTheText)
{
    struct Case
    {
        const char* input;
        const char* stored;
        float factor;
    };
    // Values outside 70 to 150 fall back to 100% instead of being clamped: "151%" becomes "100%",
    // not "150%". Parsing keeps fractions while storing rounds to a whole percent, so "99.6%"
    // parses to 0.996 but is stored as "100%".
    const Case cases[] = {
        { "150%", "150%", 1.5f },    { "151%", "100%", 1.0f },  { "69%", "100%", 1.0f },
        { "word", "100%", 1.0f },    { "", "100%", 1.0f },      { "70", "70%", 0.7f },
        { "125 %", "125%", 1.25f },  { " 90 % ", "90%", 0.9f }, { "115%", "115%", 1.15f },
        { "99.6%", "100%", 0.996f }, { "-80%", "100%", 1.0f },  { "inf", "100%", 1.0f },
        { "0x64%", "100%", 1.0f },   { "80%%", "80%", 0.8f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("input '") + c.input + "'");
        EXPECT_FLOAT_EQ (PluginUiScale::parseScaleFactor (c.input), c.factor);
        PluginUiScale::setScaleText (c.input);
        EXPECT_EQ (PluginUiScale::getCurrentScaleText(), c.stored);
        // The active factor follows the stored text, not the input. For "99.6%" it is 1.0,
        // although parsing the input gives 0.996.
        EXPECT_FLOAT_EQ (PluginUiScale::getScaleFactor(), PluginUiScale::parseScaleFactor (c.stored));
    }
    PluginUiScale::setScaleText ("70%");
    EXPECT_FLOAT_EQ (PluginUiScale::getScaleFactor(), 0.7f);
    PluginUiScale::resetScaleFactor();
    EXPECT_EQ (PluginUiScale::getCurrentScaleText(), "100%");
}

TEST (SettingsUiScaleTest, ComboItemsAndTexts)
{
    struct Case
    {
        const char* text;
        int itemId;
    };
    // The list runs from 70% to 150% in steps of ten, so an id is (percent - 60) / 10: "140 %"
    // gives 8. Scales that are valid but not listed, such as "75%" and "115%", select id 4, which
    // is 100%, just as invalid text does.
    const Case cases[] = {
        { "70%", 1 },  { "75%", 4 }, { "90%", 3 }, { "100%", 4 },  { "115%", 4 }, { "150%", 9 },
        { "151%", 4 }, { "69%", 4 }, { "abc", 4 }, { "140 %", 8 }, { "", 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (PluginUiScale::getItemIdForScale (c.text), c.itemId);
    }

    juce::ComboBox box;
    EXPECT_EQ (PluginUiScale::getScaleText (box), "100%") << "nothing selected";
    PluginUiScale::fillComboBox (box, "Zoom");
    ASSERT_EQ (box.getNumItems(), 9);
    EXPECT_EQ (box.getItemText (0), "70% Zoom");
    EXPECT_EQ (box.getItemText (8), "150% Zoom");
    // Indices start at 0 but ids at 1, since a ComboBox uses id 0 for "nothing selected".
    EXPECT_EQ (box.getItemId (3), 4);
    box.setSelectedId (9, juce::dontSendNotification);
    EXPECT_EQ (PluginUiScale::getScaleText (box), "150%");
    // Ids 10 and 0 lie just outside the valid range of 1 to 9.
    EXPECT_EQ (PluginUiScale::getScaleTextForItemId (10), "100%");
    EXPECT_EQ (PluginUiScale::getScaleTextForItemId (0), "100%");

    PluginUiScale::fillComboBox (box, "again");
    EXPECT_EQ (box.getNumItems(), 9) << "refilling replaces the items";
}

TEST (SettingsUiScaleTest, BoundComboBoxStoresTheScaleAndCallsBack)
{
    PluginUiScale::setScaleText ("120%");
    juce::ComboBox box;
    PluginUiScale::fillComboBox (box, {});
    int calls = 0;
    PluginUiScale::bindComboBox (box, [&calls] { ++calls; });
    // 120% maps to (120 - 60) / 10 = 6.
    EXPECT_EQ (box.getSelectedId(), 6) << "binding selects the current scale";
    EXPECT_EQ (calls, 0) << "without notification";

    // The selection is made silently and the handler called by hand, so the count depends on
    // exactly one call and not on when the box delivers its notification.
    box.setSelectedId (2, juce::dontSendNotification);
    ASSERT_TRUE (box.onChange != nullptr);
    box.onChange(); // what the box calls when the user picks an item
    EXPECT_EQ (PluginUiScale::getCurrentScaleText(), "80%");
    EXPECT_EQ (calls, 1);

    // A null callback must be accepted: the new handler still stores the scale, while the old one
    // no longer counts.
    PluginUiScale::bindComboBox (box, nullptr); // replaces the handler; no callback now
    box.setSelectedId (9, juce::dontSendNotification);
    box.onChange();
    EXPECT_EQ (PluginUiScale::getCurrentScaleText(), "150%");
    EXPECT_EQ (calls, 1);
    // This test has no fixture to clean up after it, so it puts the process-wide scale back
    // itself.
    PluginUiScale::resetScaleFactor();
}

TEST (SettingsUiScaleTest, ApplyingResizesTheComponentAndKeepsTheWindow)
{
    juce::ResizableWindow window ("scale test", false);
    window.setBounds (100, 100, 400, 300);
    auto* content = new juce::Component();
    // The window takes ownership of the content, hence the plain new. Passing false keeps the
    // window from resizing to fit it, so any change of the window's bounds below would come from
    // applyToComponent().
    window.setContentOwned (content, false);
    content->setBounds (10, 20, 200, 100);

    PluginUiScale::applyToComponent (*content, 320, 180, 1.25f);
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.25f);
    EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (100, 100, 400, 300));
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (10, 20, 320, 180));

    // A component without a parent or window must work too: its size changes and its position
    // stays.
    juce::Component orphan;
    orphan.setBounds (5, 6, 7, 8);
    PluginUiScale::applyToComponent (orphan, 50, 60, 1.0f);
    EXPECT_EQ (orphan.getBounds(), juce::Rectangle<int> (5, 6, 50, 60));
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);

    // Zero, negative, NaN and infinite factors all have to end as 1.0, while the requested size is
    // still applied. NaN compares false with every number, so a check like "factor <= 0" alone
    // would let it through.
    for (const float broken : { 0.0f, -1.5f, std::numeric_limits<float>::quiet_NaN(), HUGE_VALF })
    {
        SCOPED_TRACE (broken);
        PluginUiScale::applyToComponent (*content, 300, 170, broken);
        EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
        EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (10, 20, 300, 170));
        EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (100, 100, 400, 300));
    }
}

//==============================================================================
TEST (SettingsStoreTest, DefaultFileAndLockName)
{
    const auto file = PluginGlobals::getSettingsFile();
    EXPECT_EQ (file.getFileName(), "ZEM Marivane.global.settings");
    EXPECT_EQ (file.getParentDirectory(), juce::File ("~/.config"));
    // The user id is part of the lock name, so users do not compete for one lock file. User 1000
    // gets "ZEM-settings-ZEM-Marivane-1000".
    EXPECT_EQ (PluginGlobals::getSettingsLockName(), "ZEM-settings-ZEM-Marivane-" + juce::String (getuid()));

    // Without "--unit-tests" on the command line the process-wide store uses the default file;
    // it is created once and shared by every globals object.
    auto& store = PluginGlobals::getSettingsStore();
    EXPECT_EQ (&store, &PluginGlobals::getSettingsStore());
    EXPECT_FALSE (store.isInMemory());
    EXPECT_EQ (store.getPath(), file);
    const PluginGlobals globals;
    EXPECT_EQ (&globals.getStore(), &store);
}

TEST_F (SettingsFixture, MissingFileFirstSyncLoadsDefaultsAndNextSyncCreatesIt)
{
    auto store = makeStore();
    PluginTestGlobals globals (*store);
    // There is no synchronised state to compare with yet, so this edit does not count as a change
    // and the first sync replaces it with the loaded value. Members have to be edited after the
    // startup sync to be kept.
    globals.first = "changed before the first sync";
    EXPECT_FALSE (globals.hasUnsavedChanges()) << "never synced";

    globals.syncSettings (PluginGlobals::syncStartup);
    EXPECT_TRUE (store->hasSynced());
    EXPECT_FALSE (file.exists()) << "the first synchronisation writes nothing";
    EXPECT_EQ (globals.first, PluginTestGlobals::defaultFirst) << "defaults loaded";
    EXPECT_FALSE (globals.hasUnsavedChanges());

    // Nothing has changed since loading, yet the push has to create the missing file with every
    // key.
    globals.syncSettings (PluginGlobals::syncPushChanges);
    ASSERT_TRUE (file.existsAsFile());
    const auto onDisk = readFile();
    EXPECT_EQ (onDisk["scaleFactor"], "100%");
    EXPECT_EQ (onDisk["first"], PluginTestGlobals::defaultFirst);
    EXPECT_EQ (onDisk["second"], PluginTestGlobals::defaultSecond);

    // JUCE's XML form: a PROPERTIES root with one VALUE element per key.
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));
    // The two keys of PluginTestGlobals plus "scaleFactor".
    EXPECT_EQ (xml->getNumChildElements(), 3);
    EXPECT_EQ (xml->getChildByAttribute ("name", "first")->getStringAttribute ("val"),
               PluginTestGlobals::defaultFirst);
}

TEST_F (SettingsFixture, TwoStoresMergeChangesThreeWays)
{
    auto storeA = makeStore();
    auto storeB = makeStore();
    PluginTestGlobals a (*storeA), b (*storeB);
    a.syncSettings (PluginGlobals::syncStartup);
    b.syncSettings (PluginGlobals::syncStartup);
    a.syncSettings (PluginGlobals::syncPushChanges); // creates the file
    // Now both stores have seen the same file, so each later difference can be attributed to one
    // side.
    b.syncSettings (PluginGlobals::syncReload);

    // A key changed in A reaches the file; B, which did not change it, keeps the file's value.
    a.first = "from A";
    EXPECT_TRUE (a.hasUnsavedChanges());
    a.syncIfChanged();
    EXPECT_FALSE (a.hasUnsavedChanges());
    EXPECT_EQ (readFile()["first"], "from A");

    // The merge compares memory, the value last synchronised and the file. For B the first two are
    // both "first-default", so the file's "from A" stays. B must not record "from A" as
    // synchronised while its member keeps the old value, or the next reload would take that old
    // value for a change of B's and write it over A's.
    b.syncSettings (PluginGlobals::syncPushChanges);
    EXPECT_EQ (readFile()["first"], "from A") << "B's unchanged old value does not overwrite A's";
    EXPECT_EQ (b.first, PluginTestGlobals::defaultFirst) << "mode 0 keeps B's values in memory";
    b.syncSettings (PluginGlobals::syncReload);
    EXPECT_EQ (b.first, "from A") << "mode 1 takes over the other process's change";

    // Different keys changed on both sides: both survive.
    a.first = "A again";
    // A pushes "first", then B's reload writes "second" and picks up "first" in the same sync. A
    // needs one more reload to see B's key.
    b.second = "B's own";
    a.syncSettings (PluginGlobals::syncPushChanges);
    b.syncSettings (PluginGlobals::syncReload);
    a.syncSettings (PluginGlobals::syncReload);
    EXPECT_EQ (readFile()["first"], "A again");
    EXPECT_EQ (readFile()["second"], "B's own");
    EXPECT_EQ (a.second, "B's own");
    EXPECT_EQ (b.first, "A again");

    // The same key changed in both: the one that synchronises last wins.
    a.first = "A wins?";
    // Both members now differ from their last synchronised value. A writes first, then B finds its
    // own change and overwrites "A wins?".
    b.first = "B wins";
    a.syncSettings (PluginGlobals::syncPushChanges);
    b.syncSettings (PluginGlobals::syncPushChanges);
    EXPECT_EQ (readFile()["first"], "B wins");
    a.syncSettings (PluginGlobals::syncReload);
    EXPECT_EQ (a.first, "B wins");

    // The scale is shared through the file too.
    PluginUiScale::setScaleText ("130%");
    a.syncSettings (PluginGlobals::syncPushChanges);
    EXPECT_EQ (readFile()["scaleFactor"], "130%");
    // Both stores read the one scale of this process. Resetting it returns B to the value it last
    // synchronised, so B sees no change of its own and takes 130% from the file.
    PluginUiScale::resetScaleFactor();
    b.syncSettings (PluginGlobals::syncReload);
    EXPECT_EQ (PluginUiScale::getCurrentScaleText(), "130%");
}

TEST_F (SettingsFixture, GlobalsSharingAStoreKeepEachOthersChangesApart)
{
    auto storeA = makeStore();
    auto storeB = makeStore();
    PluginTestGlobals a (*storeA), b (*storeB);
    // Shares A's store and with it the record of what was last synchronised, which makes it
    // possible for one object's sync to disturb the other's.
    ThirdGlobals other (*storeA); // a second globals object in A's process
    a.syncSettings (PluginGlobals::syncStartup);
    a.syncSettings (PluginGlobals::syncPushChanges);
    b.syncSettings (PluginGlobals::syncStartup);

    b.first = "from B";
    b.syncSettings (PluginGlobals::syncPushChanges);

    // The other globals object loads: A's own keys stay synchronised, unchanged here.
    other.syncSettings (PluginGlobals::syncReload);
    EXPECT_EQ (readFile()["third"], "t");
    // The other object's reload read "from B" while A still holds the old default. If that reload
    // had moved the shared record for A's key, A would look changed here and its push would undo
    // B's edit.
    EXPECT_FALSE (a.hasUnsavedChanges());
    a.syncSettings (PluginGlobals::syncPushChanges);
    EXPECT_EQ (readFile()["first"], "from B") << "A's stale value must not overwrite B's change";
    a.syncSettings (PluginGlobals::syncReload);
    EXPECT_EQ (a.first, "from B");

    other.third = "changed";
    a.syncSettings (PluginGlobals::syncReload);
    EXPECT_TRUE (other.hasUnsavedChanges()) << "A's sync does not take over the other object's change";
    other.syncIfChanged();
    EXPECT_EQ (readFile()["third"], "changed");
    EXPECT_EQ (readFile()["first"], "from B");
}

TEST_F (SettingsFixture, ResetStoresDefaultsAndPushesThem)
{
    auto store = makeStore();
    PluginTestGlobals globals (*store);
    globals.syncSettings (PluginGlobals::syncStartup);
    globals.first = "custom";
    PluginUiScale::setScaleText ("80%");
    globals.syncSettings (PluginGlobals::syncPushChanges);
    EXPECT_EQ (readFile()["first"], "custom");

    // No sync follows before the file is read, so the reset has to push the defaults itself.
    globals.resetSettings();
    EXPECT_EQ (PluginUiScale::getCurrentScaleText(), "100%");
    EXPECT_EQ (globals.first, PluginTestGlobals::defaultFirst);
    EXPECT_EQ (readFile()["first"], PluginTestGlobals::defaultFirst);
    EXPECT_EQ (readFile()["scaleFactor"], "100%");
}

TEST_F (SettingsFixture, InMemoryStoreNeverTouchesDisk)
{
    // An empty File selects the in-memory mode; syncs then merge with values held by the store,
    // which getFileValues() returns.
    PluginGlobals::SettingsStore store (juce::File(), lockName);
    EXPECT_TRUE (store.isInMemory());
    PluginTestGlobals globals (store);
    globals.first = "x";
    globals.syncSettings (PluginGlobals::syncStartup);
    EXPECT_TRUE (store.hasSynced());
    EXPECT_EQ (globals.first, PluginTestGlobals::defaultFirst);

    globals.first = "in memory only";
    globals.syncSettings (PluginGlobals::syncPushChanges);
    EXPECT_FALSE (globals.hasUnsavedChanges());
    EXPECT_EQ (store.getFileValues()["first"], "in memory only");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (SettingsFixture, BrokenFileReadsAsDefaultsAndIsNeverEmptied)
{
    struct Case
    {
        const char* content;
        const char* label;
    };
    const Case cases[] = {
        { "<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"first\" val=\"half", "half-written XML" },
        { "\x01\x02garbage", "binary garbage" },
        { "<OTHER><VALUE name=\"first\" val=\"x\"/></OTHER>", "foreign root element" },
        { "", "empty file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        writeRaw (c.content);
        const auto damagedSize = file.getSize();

        // Each case needs a new store, because the first sync of a store is the one that loads
        // without writing.
        auto store = makeStore();
        PluginTestGlobals globals (*store);
        globals.syncSettings (PluginGlobals::syncStartup);
        EXPECT_EQ (globals.first, PluginTestGlobals::defaultFirst);
        EXPECT_EQ (PluginUiScale::getCurrentScaleText(), "100%");
        EXPECT_EQ (file.getSize(), damagedSize) << "loading leaves the file alone";

        globals.first = "after repair";
        globals.syncSettings (PluginGlobals::syncPushChanges);
        const auto onDisk = readFile();
        EXPECT_EQ (onDisk["first"], "after repair");
        EXPECT_EQ (onDisk["second"], PluginTestGlobals::defaultSecond);
        EXPECT_EQ (onDisk.size(), 3) << "the replacement holds every key";
        const auto backup = file.getSiblingFile (file.getFileName() + ".damaged");
        // An empty file has no bytes worth keeping, so a backup is expected just for the other
        // cases.
        if (damagedSize > 0)
        {
            EXPECT_EQ (backup.loadFileAsString(), juce::String (c.content))
                << "the damaged bytes are kept aside";
        }
        // Removed so that a later case cannot pass on the backup of an earlier one.
        backup.deleteFile();
    }
}

TEST_F (SettingsFixture, DamagedFileKeepsTheValuesThatStillParse)
{
    const juce::String header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n";
    const juce::String scale = "  <VALUE name=\"scaleFactor\" val=\"130%\"/>\n";
    const juce::String first = "  <VALUE name=\"first\" val=\"kept first\"/>\n";
    struct Case
    {
        juce::String content;
        const char* scale;
        const char* first;
        const char* second;
        const char* label;
    };
    // Reading stops at the first damage. A value cut off halfway falls back to its default, a
    // broken end tag costs nothing, and in the last case "second" is lost although its own element
    // is intact.
    const Case cases[] = {
        { header + scale + first + "  <VALUE name=\"second\" val=\"lost sec",
          "130%",
          "kept first",
          PluginTestGlobals::defaultSecond,
          "cut off inside the last value" },
        { header + scale + first + "  <VALUE name=\"second\" val=\"x\"/>\n</PROPER",
          "130%",
          "kept first",
          "x",
          "cut off inside the end tag" },
        { header + scale + "  <VALUE name=\"first\" val=<<broken>>/>\n" +
              "  <VALUE name=\"second\" val=\"after the damage\"/>\n</PROPERTIES>\n",
          "130%",
          PluginTestGlobals::defaultFirst,
          PluginTestGlobals::defaultSecond,
          "damage in the middle: nothing after it is trusted" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // The previous case left 130% in the process-wide scale; without the reset, a load that
        // failed to read the scale would still pass.
        PluginUiScale::resetScaleFactor();
        writeRaw (c.content);
        auto store = makeStore();
        PluginTestGlobals globals (*store);
        globals.syncSettings (PluginGlobals::syncStartup);
        EXPECT_EQ (PluginUiScale::getCurrentScaleText(), c.scale);
        EXPECT_EQ (globals.first, c.first);
        EXPECT_EQ (globals.second, c.second);
        EXPECT_EQ (file.loadFileAsString(), c.content) << "loading leaves the file alone";

        // A change rewrites the whole file from what was read: the intact values survive.
        globals.second = "changed";
        globals.syncSettings (PluginGlobals::syncPushChanges);
        const auto onDisk = readFile();
        EXPECT_EQ (onDisk["scaleFactor"], c.scale);
        EXPECT_EQ (onDisk["first"], c.first);
        EXPECT_EQ (onDisk["second"], "changed");
        file.getSiblingFile (file.getFileName() + ".damaged").deleteFile();
    }
}

TEST_F (SettingsFixture, BrokenValuesReadAsDefaultsForThoseKeys)
{
    // The XML is well formed here, so the fallback is per key: the unusable scale becomes 100%,
    // the absent "first" gets its default, and "second" is kept.
    writeRaw ("<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"scaleFactor\" val=\"huge\"/>\n"
              "  <VALUE name=\"second\" val=\"kept\"/>\n</PROPERTIES>\n");
    auto store = makeStore();
    PluginTestGlobals globals (*store);
    globals.syncSettings (PluginGlobals::syncStartup);
    EXPECT_EQ (PluginUiScale::getCurrentScaleText(), "100%");
    EXPECT_EQ (globals.first, PluginTestGlobals::defaultFirst);
    EXPECT_EQ (globals.second, "kept");
}

TEST_F (SettingsFixture, FailedSaveKeepsChangesPending)
{
    // The settings "file" sits below a plain file, so it can never be written.
    const auto blocker = folder.getChildFile ("not-a-folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    PluginGlobals::SettingsStore store (blocker.getChildFile ("test.settings"), lockName);
    PluginTestGlobals globals (store);
    // Counts as the first sync even though there is nothing to read, so the edit below is tracked
    // as a change.
    globals.syncSettings (PluginGlobals::syncStartup);
    globals.first = "pending";
    globals.syncSettings (PluginGlobals::syncPushChanges);
    EXPECT_TRUE (globals.hasUnsavedChanges()) << "base unchanged, so the next sync tries again";
    EXPECT_EQ (globals.first, "pending");
}

TEST_F (SettingsFixture, TwoProcessesWritingDifferentKeysAtOnceLoseNothing)
{
    static constexpr int rounds = 40;
    {
        // Creates the file before the fork, so both processes start from the same contents. The
        // scope ends the store's life before the child is made.
        auto store = makeStore();
        PluginTestGlobals globals (*store);
        globals.syncSettings (PluginGlobals::syncStartup);
        globals.syncSettings (PluginGlobals::syncPushChanges);
    }

    // Runs in both processes, each with a store built after the fork. The flag picks the key, so
    // the two never edit the same one.
    const auto writeRounds = [this] (bool writesFirst) {
        auto store = makeStore();
        PluginTestGlobals globals (*store);
        globals.syncSettings (PluginGlobals::syncStartup);
        for (int i = 0; i < rounds; ++i)
        {
            (writesFirst ? globals.first : globals.second) =
                (writesFirst ? "parent-" : "child-") + juce::String (i);
            globals.syncSettings (PluginGlobals::syncReload);
            // A sync that could not get the lock or save leaves the change pending, which counts
            // as a failure of the whole run.
            if (globals.hasUnsavedChanges())
                return false;
        }
        return true;
    };

    const pid_t child = runInChild ([&] { return writeRounds (false); });
    ASSERT_GT (child, 0);
    const bool parentOk = writeRounds (true);
    // Waiting comes before the file is read, since the child may still be writing when the
    // parent's rounds are over. With 40 rounds the last values are "parent-39" and "child-39".
    EXPECT_EQ (waitForChild (child), 0) << "the child process lost a change";
    EXPECT_TRUE (parentOk);

    const auto onDisk = readFile();
    EXPECT_EQ (onDisk["first"], "parent-" + juce::String (rounds - 1));
    EXPECT_EQ (onDisk["second"], "child-" + juce::String (rounds - 1));

    auto store = makeStore();
    PluginTestGlobals reader (*store);
    reader.syncSettings (PluginGlobals::syncReload);
    EXPECT_EQ (reader.first, "parent-" + juce::String (rounds - 1));
    EXPECT_EQ (reader.second, "child-" + juce::String (rounds - 1));
}

TEST_F (SettingsFixture, EveryUserGetsARealSettingsLock)
{
    static constexpr uid_t otherUser = 65534; // "nobody"
    if (getuid() != 0)
    {
        GTEST_SKIP() << "acting as a second user needs root";
    }

    // This user has run the product: its lock file exists and only it may write to it. Other test
    // processes of the same user may hold the lock for a moment while they sync their settings.
    const auto rootLockName = PluginGlobals::getSettingsLockName();
    {
        juce::InterProcessLock lock (rootLockName);
        ASSERT_TRUE (lock.enter (10000));
        lock.exit();
    }

    // Another user's process takes the product's settings lock and holds it.
    int toChild[2], toParent[2];
    // One pipe for each direction: the child reports that it has tried the lock, and the parent
    // later tells it to finish.
    ASSERT_EQ (pipe (toChild), 0);
    ASSERT_EQ (pipe (toParent), 0);
    const pid_t child = runInChild ([&] {
        // The group has to change first, because after giving up root the process may no longer
        // change it. This happens in the child, so the parent stays root.
        if (setgid (otherUser) != 0 || setuid (otherUser) != 0)
            return false;
        // Asked for after the user change, so the name ends in 65534 and differs from
        // rootLockName.
        const auto name = PluginGlobals::getSettingsLockName();
        juce::InterProcessLock lock (name);
        const bool entered = lock.enter (0);
        // The name is sent whether or not the lock was entered, with a line break as end mark for
        // the parent's loop. The exit code reports the lock result.
        const auto bytes = name.toStdString() + "\n";
        (void) ! write (toParent[1], bytes.data(), bytes.size());
        // Blocks until the parent has probed the lock; without it the lock would be released too
        // early.
        char c = 0;
        (void) ! read (toChild[0], &c, 1);
        if (entered)
            lock.exit();
        juce::File ("/var/tmp").getChildFile (name).deleteFile();
        return entered;
    });
    ASSERT_GT (child, 0);
    std::string otherName;
    for (char c = 0; read (toParent[0], &c, 1) == 1 && c != '\n';)
        otherName += c;
    ASSERT_FALSE (otherName.empty());

    // While it holds the lock, nobody else may enter it: the lock must really be held, not faked.
    {
        // The probe has to come from another process than the holder: POSIX record locks, on which
        // this lock is built, do not conflict within one process.
        juce::InterProcessLock probe (otherName);
        EXPECT_FALSE (probe.enter (0)) << "the other user's settings lock is not really held";
    }
    (void) ! write (toChild[1], "x", 1);
    EXPECT_EQ (waitForChild (child), 0);
    for (int fd : { toChild[0], toChild[1], toParent[0], toParent[1] })
        close (fd);
    juce::File ("/var/tmp").getChildFile (rootLockName).deleteFile();
}

TEST_F (SettingsFixture, LockHeldByAnotherProcessSkipsLaterSyncsButNotTheFirst)
{
    auto store = makeStore();
    PluginTestGlobals early (*store);
    // After this sync the store counts as synchronised, so its later syncs must respect the lock.
    early.syncSettings (PluginGlobals::syncStartup);
    early.first = "on disk";
    early.syncSettings (PluginGlobals::syncPushChanges);

    int toChild[2], toParent[2];
    ASSERT_EQ (pipe (toChild), 0);
    ASSERT_EQ (pipe (toParent), 0);
    const pid_t child = runInChild ([&] {
        // Uses the same name as the stores, so holding it blocks their syncs.
        juce::InterProcessLock lock (lockName);
        const bool entered = lock.enter (0);
        char c = entered ? 'L' : 'F';
        (void) ! write (toParent[1], &c, 1);
        (void) ! read (toChild[0], &c, 1); // hold the lock until the parent is done
        return entered;
    });
    ASSERT_GT (child, 0);
    char signal = 0;
    // Waits until the child really holds the lock. Without this the sync below could run first and
    // write "blocked".
    ASSERT_EQ (read (toParent[0], &signal, 1), 1);
    ASSERT_EQ (signal, 'L');

    // A later sync gives up after the lock timeout and changes nothing.
    early.first = "blocked";
    early.syncSettings (PluginGlobals::syncPushChanges);
    EXPECT_EQ (readFile()["first"], "on disk");
    EXPECT_TRUE (early.hasUnsavedChanges());

    // A first sync still loads, without the lock, and writes nothing.
    auto second = makeStore();
    PluginTestGlobals late (*second);
    // Loading goes ahead without the lock, so a starting process gets the saved values instead of
    // defaults.
    late.syncSettings (PluginGlobals::syncStartup);
    EXPECT_EQ (late.first, "on disk");

    (void) ! write (toChild[1], "x", 1);
    EXPECT_EQ (waitForChild (child), 0);
    for (int fd : { toChild[0], toChild[1], toParent[0], toParent[1] })
        close (fd);

    // The child has exited, so the lock is free. The value still differs from the last
    // synchronised one, and that is enough for this call to write it.
    early.syncIfChanged();
    EXPECT_EQ (readFile()["first"], "blocked") << "the skipped change is written once the lock is free";
}
} // namespace MARIVANE_UNITY_ID

// The sixteen user settings: start values, load defaults and the first-start rule, the stored form,
// conversions (render targets, axis scale) and the round trip through the product's settings file in
// a temporary home folder.

#include "loudness/engine/LoudnessUserSettings.h"
#include "loudness/engine/LoudnessGlobals.h"
#include "loudness/engine/tests/TemporarySettings.h"

#include <gtest/gtest.h>

namespace MARIVANE_UNITY_ID
{

namespace
{
/** Settings that differ from every start value and load default. */
void setNonDefaults (LoudnessUserSettings::Values& v)
{
    // Each value has to differ from what a load would give for a missing key, for example 16 where
    // the default is 8. Otherwise a setting that was never stored would still compare equal after
    // the round trip.
    v.renderBPP = 16;
    v.velocitySensitiveKnobs = true;
    v.resetOnPresetLoad = true;
    v.loadPresetVisuals = false;
    // This is the opposite of the true that the round trip passes as the caller's default, so a
    // lost key comes back as true and is noticed.
    v.loadPresetRanges = false;
    v.scaleFactorAxis = "125%";
    v.meterFilename = "/images/meter.png";
    v.panelFilename = "/images/panel.png";
    v.sliderFilename = "/images/slider.png";
    v.backgroundFilename = "/images/background.png";
    v.meterExternal = true;
    v.panelExternal = true;
    v.sliderExternal = true;
    v.backgroundExternal = true;
    v.exportDirectory = "/exports";
    v.exportPattern = "%filename%-checked";
}

// Compares field by field with EXPECT, so one run reports every field that differs. A new setting
// needs a line here and a value in setNonDefaults, or its loss goes unnoticed.
void expectEqualValues (const LoudnessUserSettings::Values& a, const LoudnessUserSettings::Values& b)
{
    EXPECT_EQ (a.renderBPP, b.renderBPP);
    EXPECT_EQ (a.velocitySensitiveKnobs, b.velocitySensitiveKnobs);
    EXPECT_EQ (a.resetOnPresetLoad, b.resetOnPresetLoad);
    EXPECT_EQ (a.loadPresetVisuals, b.loadPresetVisuals);
    EXPECT_EQ (a.loadPresetRanges, b.loadPresetRanges);
    EXPECT_EQ (a.scaleFactorAxis, b.scaleFactorAxis);
    EXPECT_EQ (a.meterFilename, b.meterFilename);
    EXPECT_EQ (a.panelFilename, b.panelFilename);
    EXPECT_EQ (a.sliderFilename, b.sliderFilename);
    EXPECT_EQ (a.backgroundFilename, b.backgroundFilename);
    EXPECT_EQ (a.meterExternal, b.meterExternal);
    EXPECT_EQ (a.panelExternal, b.panelExternal);
    EXPECT_EQ (a.sliderExternal, b.sliderExternal);
    EXPECT_EQ (a.backgroundExternal, b.backgroundExternal);
    EXPECT_EQ (a.exportDirectory, b.exportDirectory);
    EXPECT_EQ (a.exportPattern, b.exportPattern);
}
} // namespace

TEST (LoudnessUserSettingsTest, StartValuesBeforeAnyLoad)
{
    const LoudnessUserSettings settings;
    const auto v = settings.getValues();
    EXPECT_EQ (v.renderBPP, 8);
    EXPECT_FALSE (v.velocitySensitiveKnobs);
    EXPECT_FALSE (v.resetOnPresetLoad);
    EXPECT_TRUE (v.loadPresetVisuals);
    EXPECT_TRUE (v.loadPresetRanges); // only a load applies the caller's default (false)
    EXPECT_EQ (v.scaleFactorAxis, "100%");
    EXPECT_TRUE (v.meterFilename.isEmpty() && v.panelFilename.isEmpty() && v.sliderFilename.isEmpty() &&
                 v.backgroundFilename.isEmpty());
    EXPECT_FALSE (v.meterExternal || v.panelExternal || v.sliderExternal || v.backgroundExternal);
    EXPECT_TRUE (v.exportDirectory.isEmpty());
    EXPECT_EQ (v.exportPattern, "%filename%-optimized");
    // The start text "100%" converts to 1.0 without a load having run first.
    EXPECT_FLOAT_EQ (settings.getAxisScaleFactor(), 1.0f);
    EXPECT_STREQ (
        LoudnessUserSettings::getLoadPresetRangesDescription(),
        "Load associated source/target ranges when loading a preset (if available), saved with user "
        "scope. Factory Purpose presets always load their required ranges");
}

// "resetOnPresetLoad" defaults to true only on a first start: no settings file and neither of the
// other two preset switches stored. Settings saved before the key existed load it as false.
TEST (LoudnessUserSettingsTest, FirstStartRuleDecidesTheResetDefault)
{
    // The stored pairs go into the settings file when fileExists is true, and into the in-memory
    // properties in either case.
    struct Case
    {
        const char* label;
        bool fileExists;
        std::vector<std::pair<const char*, const char*>> stored;
        bool expectedReset;
        bool expectedVisuals;
        bool expectedRanges;
    };
    // Two rows show the edges of the rule. In "empty file" the mere existence of the file ends the
    // first start, so reset is false although no key is stored. In "no file, ranges stored" one
    // stored switch does the same without a file, and its "1" also overrides the caller's false.
    const std::vector<Case> cases {
        { "first start", false, {}, true, true, false },
        { "no file, visuals stored", false, { { "loadPresetVisuals", "1" } }, false, true, false },
        { "no file, ranges stored", false, { { "loadPresetRanges", "1" } }, false, true, true },
        { "file from before the key", true, { { "scaleFactor", "110%" } }, false, true, false },
        { "file with visuals but no reset", true, { { "loadPresetVisuals", "0" } }, false, false, false },
        { "file with reset stored", true, { { "resetOnPresetLoad", "1" } }, true, true, false },
        { "empty file", true, {}, false, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // A new home for each case keeps a settings file written by one row from turning the next
        // row's "no file" into "file exists".
        const ScopedTemporaryHome home;
        juce::StringPairArray values;
        for (const auto& [key, value] : c.stored)
            values.set (key, value);
        // Has to happen before the PropertiesFile below is constructed, because its constructor
        // reads the file from disk.
        if (c.fileExists)
            home.writeSettingsFile (values);

        // The properties must stay in memory: a PropertiesFile with pending changes saves itself
        // on destruction, and a save would create the file that the "no file" rows need to be
        // absent. A negative delay turns off the timed save, doNotSave the rest.
        juce::PropertiesFile::Options options;
        options.millisecondsBeforeSaving = -1;
        options.doNotSave = true;
        juce::PropertiesFile file (home.getSettingsFile(), options);
        // For rows without a file this is the only source of the stored values; for the others it
        // repeats what was read from disk.
        for (const auto& [key, value] : c.stored)
            file.setValue (key, value);
        // Confirms the precondition after the values are set, since the rule under test depends on
        // whether the file exists at this moment.
        ASSERT_EQ (home.getSettingsFile().existsAsFile(), c.fileExists);

        LoudnessUserSettings settings;
        // The false is the caller's default for loadPresetRanges, so that switch is expected to be
        // true only in the row that stores "1" for it.
        settings.load (file, false);
        const auto v = settings.getValues();
        EXPECT_EQ (v.resetOnPresetLoad, c.expectedReset);
        EXPECT_EQ (v.loadPresetVisuals, c.expectedVisuals);
        EXPECT_EQ (v.loadPresetRanges, c.expectedRanges);
    }
}

TEST (LoudnessUserSettingsTest, MissingKeysTakeTheLoadDefaults)
{
    // The default export directory depends on HOME, so the home must be replaced before the load.
    const ScopedTemporaryHome home;
    LoudnessUserSettings settings;
    // Starting from changed values shows that a load replaces a setting whose key is missing and
    // does not leave the old value in place.
    settings.update (setNonDefaults);
    juce::PropertySet empty;
    settings.load (empty, true);

    const auto v = settings.getValues();
    EXPECT_EQ (v.renderBPP, 8);
    EXPECT_TRUE (v.loadPresetRanges); // the caller's default
    EXPECT_EQ (v.scaleFactorAxis, "100%");
    EXPECT_TRUE (v.meterFilename.isEmpty() && v.backgroundFilename.isEmpty());
    EXPECT_FALSE (v.meterExternal || v.panelExternal || v.sliderExternal || v.backgroundExternal);
    EXPECT_EQ (v.exportPattern, "%filename%-optimized");
    // The user's music folder: XDG_MUSIC_DIR is not configured in the fresh home, so "~/Music".
    EXPECT_EQ (v.exportDirectory, home.getFolder().getChildFile ("Music").getFullPathName());
}

TEST (LoudnessUserSettingsTest, ExportDirectoryDefaultFollowsTheUsersMusicFolder)
{
    const ScopedTemporaryHome home;
    const auto music = home.getFolder().getChildFile ("Sounds");
    // JUCE accepts a configured XDG folder only if it exists, so it is created before the load.
    // Its name differs from the fallback "Music", so a match shows that the configuration was
    // read.
    ASSERT_TRUE (music.createDirectory());
    ASSERT_TRUE (home.getFolder().getChildFile (".config").createDirectory());
    ASSERT_TRUE (home.getFolder()
                     .getChildFile (".config/user-dirs.dirs")
                     .replaceWithText ("XDG_MUSIC_DIR=\"$HOME/Sounds\"\n"));

    LoudnessUserSettings settings;
    juce::PropertySet empty;
    settings.load (empty, false);
    EXPECT_EQ (settings.getValues().exportDirectory, music.getFullPathName());
}

TEST (LoudnessUserSettingsTest, SaveWritesSixteenKeysInOrderAndLoadsThemBack)
{
    LoudnessUserSettings settings;
    settings.update (setNonDefaults);
    juce::PropertySet stored;
    settings.save (stored);

    // The property set keeps its keys in insertion order, so this list shows the order in which
    // save wrote them.
    const auto keys = stored.getAllProperties().getAllKeys();
    // A fatal assertion, because the loop below indexes expectedKeys by the size of this list and
    // a longer one would read past its end.
    ASSERT_EQ (keys.size(), LoudnessUserSettings::numKeys);
    // Spelled out here and not taken from getKeys, so renaming a key fails the test; values
    // already stored under the old name would no longer be found.
    const std::vector<const char*> expectedKeys {
        "renderBPP",        "velocitySensitiveKnobs", "resetOnPresetLoad", "loadPresetVisuals",
        "loadPresetRanges", "scaleFactorAxis",        "meterFilename",     "panelFilename",
        "sliderFilename",   "backgroundFilename",     "meterExternal",     "panelExternal",
        "sliderExternal",   "backgroundExternal",     "exportDirectory",   "exportPattern",
    };
    for (int i = 0; i < keys.size(); ++i)
    {
        EXPECT_EQ (keys[i], expectedKeys[(size_t) i]);
        EXPECT_STREQ (LoudnessUserSettings::getKeys()[(size_t) i], expectedKeys[(size_t) i]);
    }
    // Integer, booleans and texts in their stored form.
    EXPECT_EQ (stored.getValue ("renderBPP"), "16");
    // Booleans are stored as "1" and "0", not as words.
    EXPECT_EQ (stored.getValue ("velocitySensitiveKnobs"), "1");
    EXPECT_EQ (stored.getValue ("loadPresetVisuals"), "0");
    EXPECT_EQ (stored.getValue ("exportPattern"), "%filename%-checked");

    LoudnessUserSettings reloaded;
    reloaded.load (stored, true);
    expectEqualValues (reloaded.getValues(), settings.getValues());
}

TEST (LoudnessUserSettingsTest, RenderTargetsAndAxisScale)
{
    struct BitsCase
    {
        const char* stored;
        int renderBPP;
        int bits;
    };
    // Loading keeps the number as parsed, and only the conversion falls back to 8 bits. "24" stays
    // 24 but gives 8; "deep" parses to 0 and gives 8.
    for (const auto& c : std::vector<BitsCase> { { "8", 8, 8 },
                                                 { "16", 16, 16 },
                                                 { "32", 32, 32 },
                                                 { "24", 24, 8 },
                                                 { "deep", 0, 8 },
                                                 { "-16", -16, 8 } })
    {
        SCOPED_TRACE (c.stored);
        juce::PropertySet stored;
        stored.setValue ("renderBPP", c.stored);
        LoudnessUserSettings settings;
        settings.load (stored, false);
        EXPECT_EQ (settings.getValues().renderBPP, c.renderBPP);
        EXPECT_EQ (LoudnessUserSettings::getRenderTargetBits (settings.getValues().renderBPP), c.bits);
    }

    struct ScaleCase
    {
        const char* text;
        float factor;
    };
    // Spaces and a missing percent sign are tolerated. A number out of range is not clamped to the
    // nearest bound: "200 %" gives 1.0, not 1.5, and "69 %" gives 1.0, not 0.7.
    for (const auto& c : std::vector<ScaleCase> { { "125 %", 1.25f },
                                                  { "125", 1.25f },
                                                  { " 80% ", 0.8f },
                                                  { "70%", 0.7f },
                                                  { "150%", 1.5f },
                                                  { "200 %", 1.0f },
                                                  { "69 %", 1.0f },
                                                  { "large", 1.0f },
                                                  { "", 1.0f } })
    {
        SCOPED_TRACE (c.text);
        LoudnessUserSettings settings;
        // Sets the text through update, so the conversion is tested without a load in between.
        settings.update ([&] (LoudnessUserSettings::Values& v) { v.scaleFactorAxis = c.text; });
        EXPECT_FLOAT_EQ (settings.getAxisScaleFactor(), c.factor);
    }
}

// The product's own path: globals on the settings file of a fresh home folder. The first
// synchronisation is a first start; a change is written to the file, and another process that starts
// afterwards reads it back (no longer a first start).
TEST (LoudnessUserSettingsTest, RoundTripThroughTheSettingsFileInATemporaryHome)
{
    // Declared first so that it is destroyed last, after the stores and globals that work on files
    // inside its folder.
    const ScopedTemporaryHome home;
    // Stops the test before anything is written if the settings path lies outside the temporary
    // home, where it could be the user's real file.
    ASSERT_TRUE (home.getSettingsFile().isAChildOf (home.getFolder()));
    ASSERT_FALSE (home.getSettingsFile().exists());

    // One record serves both LoudnessGlobals objects below and outlives them, so values can carry
    // over without passing through the file.
    auto& userSettings = LoudnessGlobals::getUserSettings();
    {
        // The globals take the store by reference, so it is declared before them. The block ends
        // both before the second pair is made.
        const auto store = home.makeStore();
        LoudnessGlobals globals (nullptr, nullptr, *store);
        globals.syncSettings (PluginGlobals::syncStartup);

        const auto v = userSettings.getValues();
        EXPECT_TRUE (v.resetOnPresetLoad);
        EXPECT_TRUE (v.loadPresetVisuals);
        EXPECT_FALSE (v.loadPresetRanges);
        EXPECT_EQ (v.exportDirectory, home.getFolder().getChildFile ("Music").getFullPathName());

        // The three new values differ from both the first-start values and those of
        // setNonDefaults, so finding them later proves that they came from the file. For renderBPP
        // these are 32, 8 and 16.
        userSettings.update ([] (LoudnessUserSettings::Values& values) {
            values.resetOnPresetLoad = false;
            values.renderBPP = 32;
            values.exportPattern = "%filename%-master";
        });
        // Checked before the sync, which is expected to write only when a change is pending.
        EXPECT_TRUE (globals.hasUnsavedChanges());
        globals.syncIfChanged();
    }
    ASSERT_TRUE (home.getSettingsFile().existsAsFile());

    // Another process: its record starts from whatever this process holds, so scramble it first.
    userSettings.update (setNonDefaults);
    const auto store = home.makeStore();
    LoudnessGlobals globals (nullptr, nullptr, *store);
    globals.syncSettings (PluginGlobals::syncStartup);
    const auto v = userSettings.getValues();
    EXPECT_FALSE (v.resetOnPresetLoad);
    EXPECT_EQ (v.renderBPP, 32);
    EXPECT_EQ (v.exportPattern, "%filename%-master");
    // The scrambled record held false here, so true shows that the second startup replaced it.
    EXPECT_TRUE (v.loadPresetVisuals);
    EXPECT_FALSE (v.loadPresetRanges);
    EXPECT_FALSE (v.meterExternal);
    // The file holds the complete set of keys, although the update changed only three settings.
    for (const auto* key : LoudnessUserSettings::getKeys())
        EXPECT_TRUE (store->getFileValues().containsKey (key)) << key;
}
} // namespace MARIVANE_UNITY_ID

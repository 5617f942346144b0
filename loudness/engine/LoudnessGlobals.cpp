/*
 * Loads the embedded JSON documents, combines them with the user's stored copies and writes part
 * of the result back to the settings. loadSettings drives the work: user settings first, then
 * mergeUserSettings for the process-wide record, then loadDocument for each per-engine slot, with
 * refusals gathered in one list. Process-wide documents go through mergeUserDocument, while a
 * per-engine document is taken whole from either the settings or the embedded text. Values in the
 * shared record are replaced rather than edited in place, so a juce::var copied under the mutex
 * can be read after the lock is released. saveSettings relies on an earlier load, because a
 * document that is still void is written as empty text.
 */
#include "loudness/engine/LoudnessGlobals.h"

#include "BinaryData.h"
#include "framework/core/PluginJsonReader.h"

namespace
{
constexpr const char* observerName = "LoudnessGlobals";
constexpr const char* nameProperty = "name";
// mergeUserDocument keeps a stored list entry only when this flag is true, so an entry saved
// without it is gone after the next load.
constexpr const char* userProperty = "user";
constexpr const char* factoryDefaultPresetProperty = "factoryDefaultPreset";
constexpr int maxDecimalPlaces = 15;

/** A JSON object (juce::var counts arrays as objects too). */
bool isJsonObject (const juce::var& value)
{
    return value.getDynamicObject() != nullptr;
}

// Null data gives an empty text, which initialiseDocuments relies on when it looks a resource up
// by name.
juce::String textOf (const char* data, int sizeBytes)
{
    return data != nullptr ? juce::String::fromUTF8 (data, sizeBytes) : juce::String();
}

/** What stands in for a refused copy of a process-wide document. */
juce::String fallbackOf (const juce::String& key)
{
    // These endings complete the sentences built by the report functions, hence no capital letter
    // and no full stop. Shaders and parameter migration share the last one.
    if (key == LoudnessGlobals::presetsKey)
        return "the factory presets are used";
    if (key == LoudnessGlobals::themesKey)
        return "the factory themes are used";
    if (key == LoudnessGlobals::defaultPresetKey)
        return "no default preset is used";
    return "the embedded document is used";
}

/** What a per-engine document holds: "the visual ranges", for example. */
juce::String contentOf (int documentIndex)
{
    // The default case serves calibration, whose slot index 5 follows the five range kinds. Both
    // SPL slots give the same words, so that their refusals read exactly alike.
    switch (documentIndex)
    {
        case RANGE_PRESET_KIND_SOURCE:
            return "source ranges";
        case RANGE_PRESET_KIND_TARGET:
            return "target ranges";
        case RANGE_PRESET_KIND_VISUAL:
            return "visual ranges";
        case RANGE_PRESET_KIND_REFERENCE_SPL:
        case RANGE_PRESET_KIND_TARGET_SPL:
            return "SPL presets";
        default:
            return "calibration levels";
    }
}

/** A user's copy of a document (the settings file is untrusted: a person, another program or a damaged
    disk may have written it), read by the strict JSON reader within the document limits. An empty text
    is no copy (void). The failure's message says what is wrong and where. */
juce::Result parseUserDocument (const juce::String& text, juce::var& result)
{
    // Reset first, so an empty or blank text leaves the caller with void instead of an earlier
    // value. PropertySet::getValue gives an empty text for a missing key, so a missing entry also
    // ends here as a success.
    result = juce::var();
    if (text.trim().isEmpty())
        return juce::Result::ok();
    const auto limits = LoudnessGlobals::userDocumentLimits();
    const auto error = PluginJsonReader::parse (text.toStdString(), result, limits);
    using Kind = PluginJsonReader::Error::Kind;
    // A broken limit is quoted in the message, for example "nested deeper than 32 levels, "
    // followed by the position. The kinds that break out of the switch report the position alone.
    switch (error.kind)
    {
        case Kind::none:
            return juce::Result::ok();
        case Kind::tooDeep:
            return juce::Result::fail ("nested deeper than " + juce::String (limits.maximumDepth) +
                                       " levels, " + error.where());
        case Kind::tooManyKeys:
            return juce::Result::fail ("more than " + juce::String (limits.maximumKeys) +
                                       " different keys, " + error.where());
        case Kind::tooLarge:
            return juce::Result::fail ("larger than " + juce::String ((juce::int64) limits.maximumBytes) +
                                       " bytes");
        case Kind::textAfter:
            return juce::Result::fail ("text after the document, " + error.where());
        case Kind::syntax:
        case Kind::textTooLong: // the settings' documents bound no text
        case Kind::unreadable:
            break;
    }
    return juce::Result::fail (error.where());
}

void reportUnparsable (juce::StringArray* problems,
                       const juce::String& key,
                       const juce::Result& result,
                       const juce::String& fallback)
{
    // Two slots read the "spl" key, so one damaged entry is refused twice in a single load;
    // addIfNotAlreadyThere keeps one sentence. A null list means the caller wants no report.
    if (problems != nullptr)
        problems->addIfNotAlreadyThere ("The \"" + key + "\" entry of the settings file is not valid JSON (" +
                                        result.getErrorMessage() + "); " + fallback + ".");
}

void reportWrongShape (juce::StringArray* problems,
                       const juce::String& key,
                       const juce::String& expected,
                       const juce::String& fallback)
{
    if (problems != nullptr)
        problems->addIfNotAlreadyThere ("The \"" + key + "\" entry of the settings file is not " + expected +
                                        "; " + fallback + ".");
}

/** The current document with the list under `key` replaced by the embedded one; every other property
    stays. A new object, so copies of the old document held elsewhere never change under a reader. */
void restoreFactoryList (juce::var& current, const juce::String& factoryText, const char* key)
{
    // Parsed anew on each call, so the restored list shares nothing with the current document. If
    // the parse fails, `current` is left untouched.
    juce::var factory;
    if (juce::JSON::parse (factoryText, factory).failed())
        return;

    const juce::Identifier id (key);
    auto* existing = current.getDynamicObject();
    // Copies the top level only; nested values stay shared with the old document by reference.
    // With key "presets", a current {"presets": [A, U], "x": 1} and an embedded list [A] give
    // {"presets": [A], "x": 1}. A void or non-object document starts from an empty object.
    juce::DynamicObject::Ptr replacement =
        existing != nullptr ? new juce::DynamicObject (*existing) : new juce::DynamicObject();
    replacement->setProperty (id, factory.getProperty (id, {}));
    current = juce::var (replacement.get());
}

/** A per-engine document of the right shape: an object with a list under its key (range and SPL
    documents) or with an object of signals (calibration). */
bool hasDocumentShape (const juce::var& document, const char* key, bool isCalibration)
{
    // getProperty returns the default for a value that is not an object, so the item can be read
    // before isJsonObject has been tested.
    const auto item = document.getProperty (juce::Identifier (key), {});
    return isJsonObject (document) && (isCalibration ? isJsonObject (item) : item.isArray());
}
} // namespace

//==============================================================================
PluginJsonReader::Limits LoudnessGlobals::userDocumentLimits()
{
    PluginJsonReader::Limits limits;
    limits.maximumBytes = maximumUserDocumentBytes;
    limits.maximumDepth = maximumUserDocumentDepth;
    limits.maximumKeys = maximumUserDocumentKeys;
    return limits;
}

// loadDocument uses the result both as the settings key and as the property that must hold the
// list, so changing a name here changes both. Any value outside the first three kinds gives "spl".
const char* LoudnessGlobals::getRangePresetKey (int kind) noexcept
{
    switch (kind)
    {
        case RANGE_PRESET_KIND_SOURCE:
            return "source";
        case RANGE_PRESET_KIND_TARGET:
            return "target";
        case RANGE_PRESET_KIND_VISUAL:
            return "visual";
        default:
            return "spl";
    }
}

//==============================================================================
LoudnessGlobals::StaticData::StaticData()
    : presetsText (textOf (BinaryData::presets_json, BinaryData::presets_jsonSize)),
      themesText (textOf (BinaryData::themes_json, BinaryData::themes_jsonSize)),
      shadersText (textOf (BinaryData::shaders_json, BinaryData::shaders_jsonSize)),
      paramsMigrationText (textOf (BinaryData::paramsMigration_json, BinaryData::paramsMigration_jsonSize))
{
    // Read from the embedded text and not from the merged presets, so a user's copy cannot change
    // it.
    juce::var presetsDocument;
    if (juce::JSON::parse (presetsText, presetsDocument).wasOk())
        factoryDefaultPreset =
            presetsDocument.getProperty (juce::Identifier (factoryDefaultPresetProperty), {}).toString();
}

LoudnessGlobals::StaticData& LoudnessGlobals::getStaticData()
{
    // A function-local static: C++ runs the constructor once, on the first call, even when several
    // threads arrive together.
    static StaticData data;
    return data;
}

void LoudnessGlobals::StaticData::restoreFactoryPresets()
{
    restoreFactoryList (presets, presetsText, presetsKey);
}

void LoudnessGlobals::StaticData::restoreFactoryThemes()
{
    restoreFactoryList (themes, themesText, themesKey);
}

void LoudnessGlobals::StaticData::restoreFactoryShaders()
{
    restoreFactoryList (shaders, shadersText, shadersKey);
}

// The name lists are derived from paramsMigration, so this must run again whenever that document
// is replaced.
void LoudnessGlobals::StaticData::loadParamsMigration()
{
    const auto lists = paramsMigration.getProperty (juce::Identifier (paramsMigrationKey), {});
    // Clearing first means that a missing or non-array member gives an empty list instead of
    // keeping the names of the previous load. Order and duplicates are taken over as they stand.
    const auto fill = [&lists] (std::vector<juce::String>& names, const char* member) {
        names.clear();
        if (const auto* array = lists.getProperty (juce::Identifier (member), {}).getArray())
            for (const auto& name : *array)
                names.push_back (name.toString());
    };
    fill (intParameterNames, "parametersInt");
    fill (floatParameterNames, "parametersFloat");
    fill (boolParameterNames, "parametersBool");
}

void LoudnessGlobals::StaticData::mergeUserSettings (juce::PropertySet& settings, juce::StringArray& problems)
{
    // The embedded texts never change, so the parsing and merging run before the lock is taken.
    auto mergedDefault = mergeUserDocument (settings, defaultPresetKey, {}, &problems);
    // Without an embedded text, mergeUserDocument returns whatever JSON was stored, so the shape
    // is tested here. A stored [1, 2], for example, parses but is refused and becomes void.
    if (! mergedDefault.isVoid() && ! isJsonObject (mergedDefault))
    {
        reportWrongShape (&problems, defaultPresetKey, "a preset object", fallbackOf (defaultPresetKey));
        mergedDefault = juce::var();
    }
    const auto mergedPresets = mergeUserDocument (settings, presetsKey, presetsText, &problems);
    const auto mergedThemes = mergeUserDocument (settings, themesKey, themesText, &problems);
    const auto mergedShaders = mergeUserDocument (settings, shadersKey, shadersText, &problems);
    const auto mergedMigration =
        mergeUserDocument (settings, paramsMigrationKey, paramsMigrationText, &problems);

    // One lock covers all five documents and the name lists, so a reader holding the mutex never
    // sees a new migration document beside old names. loadParamsMigration comes last because it
    // reads the document assigned just before it.
    const std::lock_guard<std::mutex> lock (mutex);
    defaultPreset = mergedDefault;
    presets = mergedPresets;
    themes = mergedThemes;
    shaders = mergedShaders;
    paramsMigration = mergedMigration;
    loadParamsMigration();
}

//==============================================================================
juce::var LoudnessGlobals::mergeUserDocument (juce::PropertySet& settings,
                                              const juce::String& key,
                                              const juce::String& factoryText,
                                              juce::StringArray* problems)
{
    juce::var user;
    const auto userResult = parseUserDocument (settings.getValue (key), user);
    if (userResult.failed())
    {
        reportUnparsable (problems, key, userResult, fallbackOf (key));
        // Nothing left over from a failed parse may reach the merge or the caller.
        user = juce::var();
    }

    if (factoryText.isEmpty())
        return user;

    juce::var factory;
    if (juce::JSON::parse (factoryText, factory).failed())
    {
        jassertfalse; // the embedded documents are ours and must parse
        return user;
    }
    // The refusal has already been reported, so the function leaves before the shape test.
    if (userResult.failed())
        return factory;

    const juce::Identifier id (key);
    if (isJsonObject (factory))
    {
        // For the key "themes", a stored [T1, T2] becomes {"themes": [T1, T2]}. An object lacking
        // the key is wrapped only when the embedded item is itself an object; against an embedded
        // list it stays as it is and is refused below.
        const auto factoryItem = factory.getProperty (id, {});
        const auto userItem = user.getProperty (id, {});
        // A bare list (the form of preset and theme files) or an object that lacks the key stands for
        // the document's content: wrap it under the key.
        if ((factoryItem.isArray() && user.isArray()) ||
            (isJsonObject (factoryItem) && isJsonObject (user) && userItem.isVoid()))
        {
            auto* wrapper = new juce::DynamicObject();
            wrapper->setProperty (id, user);
            user = juce::var (wrapper);
        }
    }

    // Both pointers outlive the temporary vars they come from, because `factory` and `user` still
    // hold the same reference-counted arrays. `userList` must not be used once the list in `user`
    // has been replaced.
    const auto* factoryList = factory.getProperty (id, {}).getArray();
    const auto* userList = user.getProperty (id, {}).getArray();
    // A document whose embedded item is not a list ends here too: the embedded version is returned
    // without a report, whatever a parsable copy holds.
    if (! isJsonObject (user) || ! isJsonObject (factory) || factoryList == nullptr || userList == nullptr)
    {
        // Only documents with a factory list take anything from the user's copy; for them, a copy
        // without a list of its own is refused (an absent or empty entry is simply no copy).
        if (factoryList != nullptr && ! user.isVoid())
            reportWrongShape (problems,
                              key,
                              "a " + key + " document (an object with a \"" + key + "\" list, or a list)",
                              fallbackOf (key));
        return factory;
    }

    juce::Array<juce::var> merged;
    juce::StringArray factoryNames;
    for (const auto& entry : *factoryList)
    {
        merged.add (entry);
        // Embedded entries without a name are not recorded, so they do not block a user entry that
        // has no name either.
        const auto name = entry.getProperty (nameProperty, {}).toString();
        if (name.isNotEmpty())
            factoryNames.add (name);
    }
    for (const auto& entry : *userList)
    {
        // With embedded entries A and B and stored entries B (user), C (user) and D (no flag), the
        // result is A, B, C: the stored B loses to the embedded name and D lacks the flag. Names
        // are compared with case, and two user entries sharing a name are both kept.
        const bool isUserEntry = static_cast<bool> (entry.getProperty (userProperty, false));
        if (isUserEntry && ! factoryNames.contains (entry.getProperty (nameProperty, {}).toString()))
            merged.add (entry);
    }

    // Runs after the loop because it releases the array that `userList` points to. The other
    // top-level properties of the user's copy survive, while those of the embedded document are
    // not carried over.
    user.getDynamicObject()->setProperty (id, merged);
    return user;
}

//==============================================================================
LoudnessGlobals::LoudnessGlobals (Loudness* engine, LoudnessParams* engineParams)
    : LoudnessInterfaceObserver (engine, engineParams, observerName)
{
    initialiseDocuments();
}

LoudnessGlobals::LoudnessGlobals (Loudness* engine, LoudnessParams* engineParams, SettingsStore& storeToUse)
    : PluginGlobals (storeToUse),
      LoudnessInterfaceObserver (engine, engineParams, observerName)
{
    initialiseDocuments();
}

void LoudnessGlobals::initialiseDocuments()
{
    // Both SPL slots start from this one text, but loadDocument parses it separately for each, so
    // they do not share a value.
    const auto splText = textOf (BinaryData::splValues_json, BinaryData::splValues_jsonSize);
    documents[RANGE_PRESET_KIND_SOURCE].text =
        textOf (BinaryData::sourceRanges_json, BinaryData::sourceRanges_jsonSize);
    documents[RANGE_PRESET_KIND_TARGET].text =
        textOf (BinaryData::targetRanges_json, BinaryData::targetRanges_jsonSize);
    documents[RANGE_PRESET_KIND_VISUAL].text =
        textOf (BinaryData::visualRanges_json, BinaryData::visualRanges_jsonSize);
    documents[RANGE_PRESET_KIND_REFERENCE_SPL].text = splText;
    documents[RANGE_PRESET_KIND_TARGET_SPL].text = splText;

    int calibrationSize = 0;
    // Looked up by name at run time: an unknown name yields null, which textOf turns into an empty
    // text.
    const char* calibration = BinaryData::getNamedResource ("calibration_json", calibrationSize);
    documents[calibrationDocument].text = textOf (calibration, calibrationSize);
}

const LoudnessGlobals::Document& LoudnessGlobals::getDocument (int index) const
{
    // Debug builds stop on a bad index. Other builds clamp it, so -1 gives slot 0 and 9 gives slot
    // 5.
    jassert (index >= 0 && index < numDocuments);
    return documents[(size_t) juce::jlimit (0, numDocuments - 1, index)];
}

//==============================================================================
void LoudnessGlobals::loadSettings (juce::PropertySet& settings)
{
    // "loadPresetRanges" defaults to off for settings that never stored it.
    getUserSettings().load (settings, false);

    juce::StringArray problems;
    getStaticData().mergeUserSettings (settings, problems);

    // A refused document does not end the loop; each slot is judged on its own.
    for (int index = 0; index < numDocuments; ++index)
        loadDocument (settings, index, problems);

    // Replaces the whole list, so a problem that has been cured since the last load disappears.
    settingsProblems = problems;
}

void LoudnessGlobals::loadDocument (juce::PropertySet& settings, int index, juce::StringArray& problems)
{
    const bool isCalibration = index == calibrationDocument;
    // Calibration is told apart first, because getRangePresetKey would answer "spl" for its index
    // 5.
    const char* key = isCalibration ? calibrationKey : getRangePresetKey (index);
    auto& document = documents[(size_t) index];
    // Presence is tested, not content: an absent key selects the embedded text, while a key stored
    // with an empty text counts as a copy and leaves the document void.
    const bool fromSettings = settings.containsKey (key);

    juce::var parsed;
    // The embedded documents are ours; a copy in the settings file is read as untrusted.
    const auto result = fromSettings ? parseUserDocument (settings.getValue (key), parsed)
                                     : juce::JSON::parse (document.text, parsed);
    // Void passes without a shape test, since it is what an empty copy parses to.
    const bool wellFormed =
        result.wasOk() && (parsed.isVoid() || hasDocumentShape (parsed, key, isCalibration));
    if (wellFormed)
    {
        document.value = parsed;
        documentLoaded[(size_t) index] = true;
        return;
    }

    jassert (fromSettings); // the embedded documents are ours and must be well formed
    // A refused copy keeps the document as it was; before the first load that is the embedded one, so
    // a damaged settings file never leaves an engine without its lists.
    const bool firstLoad = ! documentLoaded[(size_t) index];
    // Gives "the embedded source ranges are used" at a first load and "the source ranges in use
    // are kept" later, matching what the code below does.
    const auto fallback = (firstLoad ? "the embedded " : "the ") + contentOf (index) +
                          (firstLoad ? " are used" : " in use are kept");
    if (result.failed())
        reportUnparsable (&problems, key, result, fallback);
    else
        reportWrongShape (
            &problems,
            key,
            isCalibration ? juce::String ("a calibration document (an object with a \"calibration\" object)")
                          : "a range document (an object with a \"" + juce::String (key) + "\" list)",
            fallback);
    // Only a first load has to fill the slot. Later on, document.value has not been touched and
    // simply stays in force.
    if (firstLoad && juce::JSON::parse (document.text, parsed).wasOk())
    {
        document.value = parsed;
        documentLoaded[(size_t) index] = true;
    }
}

void LoudnessGlobals::saveSettings (juce::PropertySet& settings)
{
    getUserSettings().save (settings);

    auto& data = getStaticData();
    juce::var defaultPreset, presets, themes, paramsMigration;
    {
        // Copying a var only adds a reference, so the lock is held briefly and the slow conversion
        // to text happens after its release.
        const std::lock_guard<std::mutex> lock (data.mutex);
        defaultPreset = data.defaultPreset;
        presets = data.presets;
        themes = data.themes;
        paramsMigration = data.paramsMigration;
    }

    // Void becomes an empty text, which parseUserDocument reads back as no copy, so a cleared
    // default preset stays cleared after the next load.
    const auto write = [&settings] (const char* key, const juce::var& value) {
        settings.setValue (
            key, value.isVoid() ? juce::String() : juce::JSON::toString (value, false, maxDecimalPlaces));
    };
    write (defaultPresetKey, defaultPreset);
    // The merged list is written with its embedded entries included. They do not pile up, because
    // the next merge drops stored entries that lack the user flag or bear an embedded name.
    write (presetsKey, presets);
    write (themesKey, themes);
    write (paramsMigrationKey, paramsMigration);
}

//==============================================================================
juce::var LoudnessGlobals::findTheme (const std::string& name)
{
    juce::var themes;
    {
        auto& data = getStaticData();
        const std::lock_guard<std::mutex> lock (data.mutex);
        themes = data.themes;
    }

    // The length is passed explicitly and the comparison is case-sensitive, so the name must match
    // exactly.
    const auto wanted = juce::String::fromUTF8 (name.data(), static_cast<int> (name.size()));
    // The first match wins. It is returned as a clone, so a caller's changes do not reach the
    // theme that the shared record holds.
    if (const auto* list = themes.getProperty (juce::Identifier (themesKey), {}).getArray())
        for (const auto& theme : *list)
            if (theme.getProperty (nameProperty, {}).toString() == wanted)
                return theme.clone();
    return {};
}

void LoudnessGlobals::setDefaultPreset (const juce::var& preset)
{
    {
        // This scope must close before syncSettings is called: synchronising can run saveSettings,
        // which locks the same non-recursive mutex and would deadlock. The preset is cloned so
        // that later edits to the caller's object do not alter the record.
        auto& data = getStaticData();
        const std::lock_guard<std::mutex> lock (data.mutex);
        data.defaultPreset = isJsonObject (preset) ? preset.clone() : juce::var();
    }
    syncSettings (syncPushChanges);
}

void LoudnessGlobals::clearDefaultPreset()
{
    // Void is not an object, so setDefaultPreset stores void and pushes the change like any other.
    setDefaultPreset (juce::var());
}

juce::var LoudnessGlobals::getDefaultPreset()
{
    auto& data = getStaticData();
    const std::lock_guard<std::mutex> lock (data.mutex);
    // The returned var refers to the same object as the record, so a caller that wants to modify
    // the preset must clone it first.
    return data.defaultPreset;
}

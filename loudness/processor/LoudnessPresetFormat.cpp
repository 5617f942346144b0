// The preset format: key lookup with the version-1 migration lists, the check a preset must pass, the
// conversion of version-1 presets, presets of the current values and the browser's view of an entry.

#include "framework/plugin/PluginAudioParameterState.h"
#include "loudness/engine/LoudnessGlobals.h"
#include "loudness/measurement/LoudnessParams.h"
#include "loudness/processor/LoudnessPresets.h"

#include <cmath>
#include <map>
#include <string>
#include <unordered_map>

namespace
{
constexpr const char* userCategory = "User";
constexpr const char* uncategorized = "Uncategorized";
constexpr int missingCategoryOrder = 100000;

/** Parameter index by identifier, one table per kind, built once. */
class IdentifierIndex
{
public:
    // The function-local static is built on first use, which C++ makes thread-safe, and the tables
    // are not changed afterwards, so lookups need no lock.
    static const IdentifierIndex& get()
    {
        static const IdentifierIndex index;
        return index;
    }

    // The match is exact, including case. A kind that is neither int nor float is looked up among
    // the bools, and an unknown identifier gives -1.
    int find (int kind, const juce::String& key) const
    {
        const auto& table = kind == PARAM_RESET_KIND_INT     ? ints
                            : kind == PARAM_RESET_KIND_FLOAT ? floats
                                                             : bools;
        const auto found = table.find (key.toStdString());
        return found != table.end() ? found->second : -1;
    }

private:
    // emplace keeps the existing entry, so if two parameters of one kind shared an identifier, the
    // lower index would win.
    IdentifierIndex()
    {
        for (int i = 0; i < PluginParams::numInts; ++i)
            ints.emplace (PluginParams::getIntId (i), i);
        for (int i = 0; i < PluginParams::numFloats; ++i)
            floats.emplace (PluginParams::getFloatId (i), i);
        for (int i = 0; i < PluginParams::numBools; ++i)
            bools.emplace (PluginParams::getBoolId (i), i);
    }

    std::unordered_map<std::string, int> ints, floats, bools;
};

constexpr const char* memberOfKind (int kind) noexcept
{
    return kind == PARAM_RESET_KIND_INT     ? LoudnessPresets::intsKey
           : kind == PARAM_RESET_KIND_FLOAT ? LoudnessPresets::floatsKey
                                            : LoudnessPresets::boolsKey;
}

// The index is passed on unchecked; migratePreset calls this only with a result of
// findParameterIndex that is not negative.
const char* identifierOf (int kind, int index) noexcept
{
    return kind == PARAM_RESET_KIND_INT     ? PluginParams::getIntId (index)
           : kind == PARAM_RESET_KIND_FLOAT ? PluginParams::getFloatId (index)
                                            : PluginParams::getBoolId (index);
}

// This order also decides which problem validatePreset reports first: ints before floats before
// bools.
constexpr int allKinds[] = { PARAM_RESET_KIND_INT, PARAM_RESET_KIND_FLOAT, PARAM_RESET_KIND_BOOL };

bool isJsonObject (const juce::var& value)
{
    return value.getDynamicObject() != nullptr && ! value.isArray();
}

// Text such as "12" and bools do not count as numbers, and neither do NaN or infinity, which would
// otherwise pass into parameters.
bool isFiniteNumber (const juce::var& value)
{
    return value.isInt() || value.isInt64() || (value.isDouble() && std::isfinite ((double) value));
}

// Any finite number passes as a flag: 0 reads as false and 1, or 2.5, as true, matching the test
// against zero in convertedValue.
bool isFlag (const juce::var& value)
{
    return value.isBool() || isFiniteNumber (value);
}

// Needs no check for missing options: getProperty on a var that is not an object returns the
// default, so the result is void both without options and without the key.
juce::var optionOf (const juce::var& preset, const char* key)
{
    return preset.getProperty (LoudnessPresets::optionsKey, {}).getProperty (key, {});
}

// Words a wrong value for the messages of validatePreset. The list test comes before the object
// test so that an array is not reported as an object.
juce::String describe (const juce::var& value)
{
    if (value.isVoid())
        return "null";
    if (value.isString())
        return "the text \"" + value.toString() + "\"";
    if (value.isArray())
        return "a list";
    if (value.isObject())
        return "an object";
    return value.toString();
}

/** The value of a parameter key converted to its kind, as a version-2 document stores it. */
juce::var convertedValue (int kind, const juce::var& value)
{
    // Bools go through 1.0 and 0.0 so that each kind converts from one number: true stored under
    // an int becomes 1, and 2 stored under a bool becomes true.
    const double number = value.isBool() ? ((bool) value ? 1.0 : 0.0) : (double) value;
    switch (kind)
    {
        case PARAM_RESET_KIND_INT:
            return LoudnessStateSerialization::toInt (number);
        case PARAM_RESET_KIND_FLOAT:
            return number;
        default:
            return number != 0.0;
    }
}
} // namespace

//==============================================================================
int LoudnessPresets::findParameterIndex (int version, const juce::String& key, int kind)
{
    juce::String name = key;
    if (key.containsOnly ("0123456789"))
    {
        // Digits are a list position in version 1 only; for any other version such a key names no
        // parameter.
        if (version != 1)
            return -1;

        auto& data = LoudnessGlobals::getStaticData();
        // The lock covers the copy into name as well, because names refers straight into the
        // shared data. It is released at the end of this block, before the identifier lookup.
        const std::lock_guard<std::mutex> lock (data.mutex);
        const auto& names = kind == PARAM_RESET_KIND_INT     ? data.intParameterNames
                            : kind == PARAM_RESET_KIND_FLOAT ? data.floatParameterNames
                                                             : data.boolParameterNames;
        // Longer digit runs than any list could index are no position at all.
        constexpr int maxDigits = 9;
        // Nine digits give at most 999999999, which fits an int, while ten could overflow. Key
        // "12" takes names[12]; a position outside the list leaves name as the digits.
        const auto position = key.length() <= maxDigits ? key.getIntValue() : -1;
        if (position >= 0 && position < (int) names.size())
            name = names[(size_t) position];
    }
    return IdentifierIndex::get().find (kind, name);
}

// Names the one of two floats to leave out when a preset holds both. With either missing there is
// no conflict, so nothing is excluded.
std::optional<int> LoudnessPresets::getExcludedFloatParameter (const juce::var& parametersFloat,
                                                               int marivaneMode)
{
    auto* object = parametersFloat.getDynamicObject();
    if (object == nullptr || ! object->hasProperty (PluginParams::getFloatId (PARAM_FLOAT_TARGET_SPL)) ||
        ! object->hasProperty (PluginParams::getFloatId (PARAM_FLOAT_MARIVANE_V3)))
        return std::nullopt;

    // Mode 2 drops the V3 value, modes 0, 1 and 3 drop the SPL target, and any other mode keeps
    // both.
    switch (marivaneMode)
    {
        case 2:
            return PARAM_FLOAT_MARIVANE_V3;
        case 0:
        case 1:
        case 3:
            return PARAM_FLOAT_TARGET_SPL;
        default:
            return std::nullopt;
    }
}

// An absent flag is a void var, which converts to false, so presets without options do not force
// their ranges.
bool LoudnessPresets::getForceLoadPresetRanges (const juce::var& preset)
{
    return (bool) optionOf (preset, forceLoadPresetRangesKey);
}

bool LoudnessPresets::getScaleLookahead (const juce::var& preset)
{
    return (bool) optionOf (preset, scaleLookaheadKey);
}

// A preset without a version counts as version 1, which turns on positional keys and makes
// migratePreset convert it.
int LoudnessPresets::getVersion (const juce::var& preset)
{
    const auto version = optionOf (preset, versionKey);
    return version.isVoid() ? 1 : LoudnessStateSerialization::toInt ((double) version);
}

juce::String LoudnessPresets::getName (const juce::var& preset)
{
    return preset.getProperty (nameKey, {}).toString();
}

// Relies on the colour indexes being consecutive, both ends included. createPreset uses it to cut
// a colours-only preset down to these floats.
bool LoudnessPresets::isThemeColour (int floatIndex) noexcept
{
    return floatIndex >= PARAM_FLOAT_SOURCE_R && floatIndex <= PARAM_FLOAT_OUTPUT_B;
}

//==============================================================================
juce::Result LoudnessPresets::validatePreset (const juce::var& preset, const char* what)
{
    const juce::String kind (what);
    if (! isJsonObject (preset))
        return juce::Result::fail ("A " + kind + " must be a JSON object, not " + describe (preset) + ".");

    auto* object = preset.getDynamicObject();
    const auto& nameValue = object->getProperty (nameKey);
    const auto label = nameValue.isString() && nameValue.toString().isNotEmpty()
                           ? "The " + kind + " \"" + nameValue.toString() + "\""
                           : "The " + kind;
    // Captures label by reference, so the lambda must not outlive this call.
    const auto fail = [&label] (const juce::String& problem) {
        return juce::Result::fail (label + " " + problem);
    };

    // An absent key is fine, but a key present with null fails, since a void value is not text.
    for (const char* textKey : { nameKey, themeNameHintKey })
        if (object->hasProperty (textKey) && ! object->getProperty (textKey).isString())
            return fail ("has a \"" + juce::String (textKey) + "\" that is " +
                         describe (object->getProperty (textKey)) + ", not a text.");

    // Options are checked before getVersion is called below, because that converts the version to
    // a number without testing its type.
    if (object->hasProperty (optionsKey))
    {
        const auto& options = object->getProperty (optionsKey);
        if (! isJsonObject (options))
            return fail ("has \"options\" that are " + describe (options) + ", not an object.");
        auto* optionsObject = options.getDynamicObject();
        if (optionsObject->hasProperty (versionKey) &&
            ! isFiniteNumber (optionsObject->getProperty (versionKey)))
            return fail ("has an options \"version\" that is " +
                         describe (optionsObject->getProperty (versionKey)) + ", not a number.");
        for (const char* flag : { scaleLookaheadKey, forceLoadPresetRangesKey })
            if (optionsObject->hasProperty (flag) && ! isFlag (optionsObject->getProperty (flag)))
                return fail ("has an options \"" + juce::String (flag) + "\" that is " +
                             describe (optionsObject->getProperty (flag)) + ", not true or false.");
    }

    const int version = getVersion (preset);
    for (const int kindOfParameter : allKinds)
    {
        const char* member = memberOfKind (kindOfParameter);
        if (! object->hasProperty (member))
            continue;
        const auto& parameters = object->getProperty (member);
        if (! isJsonObject (parameters))
            return fail ("has \"" + juce::String (member) + "\" that is " + describe (parameters) +
                         ", not an object.");
        for (const auto& property : parameters.getDynamicObject()->getProperties())
        {
            // An unknown key is skipped whatever its value, so one unrecognised parameter does not
            // reject the whole preset.
            if (findParameterIndex (version, property.name.toString(), kindOfParameter) < 0)
                continue;
            const bool isBool = kindOfParameter == PARAM_RESET_KIND_BOOL;
            // Bools accept numbers but numbers do not accept bools: 1 passes under the bools, true
            // fails under the floats.
            if (isBool ? ! isFlag (property.value) : ! isFiniteNumber (property.value))
                return fail ("holds a value of the wrong type: \"" + property.name.toString() + "\" in \"" +
                             member + "\" is " + describe (property.value) +
                             (isBool ? ", not true or false." : ", not a number."));
        }
    }
    return juce::Result::ok();
}

juce::var LoudnessPresets::migratePreset (const juce::var& preset)
{
    // Anything but a version-1 object comes back as the same var, sharing its object with the
    // caller's.
    if (! isJsonObject (preset) || getVersion (preset) != 1)
        return preset;

    // The clone is deep, so the edits below do not reach the caller's preset.
    auto converted = preset.clone();
    auto* object = converted.getDynamicObject();
    for (const int kind : allKinds)
    {
        auto* parameters = object->getProperty (memberOfKind (kind)).getDynamicObject();
        if (parameters == nullptr)
            continue;

        // Later keys of one identifier win; the identifiers are then added in ascending order.
        std::map<juce::String, juce::var> resolved;
        // Results are gathered first because setProperty would alter the very set this loop walks.
        // If "3" and an identifier mean the same parameter, whichever stands later in the document
        // supplies the value.
        for (const auto& property : parameters->getProperties())
            if (const int index = findParameterIndex (1, property.name.toString(), kind); index >= 0)
                resolved[identifierOf (kind, index)] = convertedValue (kind, property.value);
        // The positional keys stay beside the new identifiers; findParameterIndex returns -1 for
        // them once it is asked with a version other than 1.
        for (const auto& [identifier, value] : resolved)
            parameters->setProperty (identifier, value);
    }

    // Missing or malformed options are replaced by an empty object, so the next statement has
    // somewhere to write the version.
    if (! isJsonObject (object->getProperty (optionsKey)))
        object->setProperty (optionsKey, new juce::DynamicObject());
    object->getProperty (optionsKey).getDynamicObject()->setProperty (versionKey, currentVersion);
    return converted;
}

//==============================================================================
juce::var LoudnessPresets::getSharedList (PresetType type)
{
    auto& data = LoudnessGlobals::getStaticData();
    juce::var document;
    {
        // Only the var is copied under the lock, which shares the object instead of duplicating
        // it. Reading it afterwards works because editSharedList swaps in a new document and
        // leaves the old one as it was. Callers must therefore not modify the returned list.
        const std::lock_guard<std::mutex> lock (data.mutex);
        document = type == PRESET_TYPE_PRESETS ? data.presets : data.themes;
    }
    return document.getProperty (
        type == PRESET_TYPE_PRESETS ? LoudnessGlobals::presetsKey : LoudnessGlobals::themesKey, {});
}

bool LoudnessPresets::editSharedList (PresetType type,
                                      const std::function<bool (juce::Array<juce::var>&)>& edit)
{
    const juce::Identifier key (type == PRESET_TYPE_PRESETS ? LoudnessGlobals::presetsKey
                                                            : LoudnessGlobals::themesKey);
    auto& data = LoudnessGlobals::getStaticData();
    // Held while edit runs, and std::mutex is not recursive: the callback must not call
    // getSharedList, editSharedList or migratePreset, which can lock it again.
    const std::lock_guard<std::mutex> lock (data.mutex);
    auto& document = type == PRESET_TYPE_PRESETS ? data.presets : data.themes;

    juce::Array<juce::var> list;
    // Copies the array but not the objects in it. An edit should replace an entry with a new
    // object, since changing one in place would show through to readers' copies.
    if (const auto* current = document.getProperty (key, {}).getArray())
        list = *current;
    // When edit returns false its changes to the copy are dropped and the shared document stays.
    if (! edit (list))
        return false;

    // A new document object with a new list: copies held by readers never change under them.
    auto* existing = document.getDynamicObject();
    // Copying the existing object keeps its other properties; a document that is no object is
    // replaced by a fresh one. The Ptr holds the object until the var below shares ownership.
    juce::DynamicObject::Ptr replacement = existing != nullptr && ! document.isArray()
                                               ? new juce::DynamicObject (*existing)
                                               : new juce::DynamicObject();
    replacement->setProperty (key, list);
    document = juce::var (replacement.get());
    return true;
}

juce::var
LoudnessPresets::createPreset (const PluginParams& store, const juce::String& name, bool coloursOnly)
{
    // These raw pointers are reference counted and pass into the preset's properties at the end,
    // so an early return in between would leak them.
    auto* options = new juce::DynamicObject();
    options->setProperty (versionKey, currentVersion);
    auto* ints = new juce::DynamicObject();
    auto* floats = new juce::DynamicObject();
    auto* bools = new juce::DynamicObject();

    // Skips floats that are not registered and those that are output only, as they are not
    // settings to restore. With coloursOnly, just the theme colours remain.
    for (int i = 0; i < PluginParams::numFloats; ++i)
        if (PluginAudioParameterState::isFloatRegistered (i) && ! LoudnessParams::isOutputOnlyFloat (i) &&
            (! coloursOnly || isThemeColour (i)))
            floats->setProperty (PluginParams::getFloatId (i), (double) store.getFloat (i));
    // A colours-only preset still gets its ints and bools members, as empty objects.
    if (! coloursOnly)
    {
        for (int i = 0; i < PluginParams::numInts; ++i)
            if (PluginAudioParameterState::isIntRegistered (i))
                ints->setProperty (PluginParams::getIntId (i), store.getInt (i));
        for (int i = 0; i < PluginParams::numBools; ++i)
            if (PluginAudioParameterState::isBoolRegistered (i))
                bools->setProperty (PluginParams::getBoolId (i), store.getBool (i));
    }

    auto* preset = new juce::DynamicObject();
    preset->setProperty (nameKey, name);
    preset->setProperty (optionsKey, options);
    preset->setProperty (intsKey, ints);
    preset->setProperty (floatsKey, floats);
    preset->setProperty (boolsKey, bools);
    return preset;
}

//==============================================================================
juce::String getPresetCategory (const juce::var& preset)
{
    const auto category = preset.getProperty (LoudnessPresets::categoryKey, {}).toString().trim();
    if (category.isNotEmpty())
        return category;
    // Reached when the category is absent or just spaces; the user flag then picks the fallback.
    return isUserPreset (preset) ? userCategory : uncategorized;
}

// Accepts a number or text: 7 and " 7 " both give 7. Text without a leading number gives 0, while
// an absent, null or blank order gives 100000.
int getPresetCategoryOrder (const juce::var& preset)
{
    const auto& order = preset.getProperty (LoudnessPresets::categoryOrderKey, {});
    if (isFiniteNumber (order))
        return LoudnessStateSerialization::toInt ((double) order);
    if (order.isString() && order.toString().trim().isNotEmpty())
        return order.toString().trim().getIntValue();
    return missingCategoryOrder;
}

juce::String getPresetDescription (const juce::var& preset)
{
    return preset.getProperty (LoudnessPresets::descriptionKey, {}).toString().trim();
}

// Trims each tag and drops blank ones: " warm ", "" and "loud" become "warm, loud". Tags that are
// not a list give an empty string.
juce::String getPresetTags (const juce::var& preset)
{
    juce::StringArray tags;
    if (const auto* list = preset.getProperty (LoudnessPresets::tagsKey, {}).getArray())
        for (const auto& tag : *list)
            if (const auto text = tag.toString().trim(); text.isNotEmpty())
                tags.add (text);
    return tags.joinIntoString (", ");
}

bool isUserPreset (const juce::var& preset)
{
    // The conversion the merge with the factory list uses, so that what survives it lists as "User".
    return (bool) preset.getProperty (LoudnessPresets::userKey, false);
}

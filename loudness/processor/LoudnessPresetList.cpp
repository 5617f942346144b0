#include "loudness/processor/LoudnessPresetList.h"

#include "framework/core/PluginFiles.h"
#include "framework/core/PluginJsonReader.h"
#include "loudness/engine/LoudnessGlobals.h"

#include <algorithm>
#include <set>
#include <utility>

namespace
{
constexpr const char* defaultPresetName = "default";
constexpr int maxDecimalPlaces = 15;

/** The names of the embedded factory entries of a type, parsed once (the embedded texts never change). */
const juce::StringArray& factoryNames (PresetType type)
{
    static const auto names = [] {
        std::array<juce::StringArray, 2> result;
        auto& data = LoudnessGlobals::getStaticData();
        juce::String texts[2];
        {
            const std::lock_guard<std::mutex> lock (data.mutex);
            texts[0] = data.presetsText;
            texts[1] = data.themesText;
        }
        const char* keys[2] = { LoudnessGlobals::presetsKey, LoudnessGlobals::themesKey };
        for (size_t i = 0; i < 2; ++i)
        {
            const auto list = juce::JSON::parse (texts[i]).getProperty (keys[i], {});
            if (const auto* entries = list.getArray())
                for (const auto& entry : *entries)
                    result[i].add (LoudnessPresets::getName (entry));
        }
        return result;
    }();
    return names[type == PRESET_TYPE_THEMES ? 1 : 0];
}

/** A deep copy of an entry marked as a user entry. */
juce::var asUserEntry (const juce::var& entry)
{
    auto copy = entry.clone();
    copy.getDynamicObject()->setProperty (LoudnessPresets::userKey, true);
    return copy;
}

/** A deep copy of an entry with another name. */
juce::var renamed (const juce::var& entry, const juce::String& name)
{
    auto copy = entry.clone();
    copy.getDynamicObject()->setProperty (LoudnessPresets::nameKey, name);
    return copy;
}

/** Sets every parameter of `source` into `destination`'s parameter objects (created when missing). */
void mergeParameters (juce::DynamicObject& destination, const juce::var& source)
{
    for (const char* member :
         { LoudnessPresets::intsKey, LoudnessPresets::floatsKey, LoudnessPresets::boolsKey })
    {
        auto* values = source.getProperty (member, {}).getDynamicObject();
        if (values == nullptr || values->getProperties().isEmpty())
            continue;
        if (destination.getProperty (member).getDynamicObject() == nullptr)
            destination.setProperty (member, new juce::DynamicObject());
        auto* target = destination.getProperty (member).getDynamicObject();
        for (const auto& property : values->getProperties())
            target->setProperty (property.name, property.value);
    }
}

/** The selected positions that lie inside a list of `size` entries, ascending. */
std::set<int> selectedWithin (const std::vector<int>& indices, int size)
{
    std::set<int> selected;
    for (const int index : indices)
        if (juce::isPositiveAndBelow (index, size))
            selected.insert (index);
    return selected;
}

bool holdsParameters (const juce::var& preset)
{
    for (const char* member :
         { LoudnessPresets::intsKey, LoudnessPresets::floatsKey, LoudnessPresets::boolsKey })
        if (auto* values = preset.getProperty (member, {}).getDynamicObject();
            values != nullptr && ! values->getProperties().isEmpty())
            return true;
    return false;
}
} // namespace

//==============================================================================
LoudnessPresetList::LoudnessPresetList (PresetType presetType, LoudnessGlobals& globalsToUse)
    : type (presetType),
      globals (globalsToUse)
{}

int LoudnessPresetList::size() const
{
    const auto list = getList();
    return list.isArray() ? list.size() : 0;
}

juce::var LoudnessPresetList::getEntry (int index) const
{
    const auto list = getList();
    return list.isArray() && juce::isPositiveAndBelow (index, list.size()) ? list[index] : juce::var();
}

juce::var LoudnessPresetList::findEntry (const juce::String& name) const
{
    const auto list = getList();
    if (const auto* entries = list.getArray())
        for (const auto& entry : *entries)
            if (entry.getDynamicObject() != nullptr && LoudnessPresets::getName (entry) == name)
                return entry;
    return {};
}

bool LoudnessPresetList::isFactoryName (PresetType presetType, const juce::String& name)
{
    return factoryNames (presetType).contains (name);
}

bool LoudnessPresetList::isFactoryEntry (int index) const
{
    const auto entry = getEntry (index);
    return ! entry.isVoid() && isFactoryName (type, LoudnessPresets::getName (entry));
}

int LoudnessPresetList::firstUserIndex (const juce::Array<juce::var>& list) const
{
    int first = getNumFixedEntries();
    for (int i = 0; i < list.size(); ++i)
        if (isFactoryName (type, LoudnessPresets::getName (list.getReference (i))))
            first = std::max (first, i + 1);
    return std::min (first, list.size());
}

juce::Result LoudnessPresetList::checkNameLength (const juce::String& name, const juce::String& what)
{
    if (name.length() <= maximumNameLength)
        return juce::Result::ok();
    return juce::Result::fail (what + " is " + juce::String (name.length()) +
                               " characters long; a name may hold at most " +
                               juce::String (maximumNameLength) + ".");
}

juce::Result LoudnessPresetList::checkUserName (const juce::String& name) const
{
    if (auto check = checkNameLength (name, "The " + juce::String (presetTypeWord (type)) + " name");
        check.failed())
        return check;
    if (isFactoryName (type, name))
        return juce::Result::fail ("\"" + name + "\" is the name of a factory " + presetTypeWord (type) +
                                   "; choose another name.");
    return juce::Result::ok();
}

void LoudnessPresetList::persist()
{
    globals.syncSettings (PluginGlobals::syncPushChanges);
    globals.syncSettings (PluginGlobals::syncReload);
}

//==============================================================================
juce::Result LoudnessPresetList::saveCurrent (const PluginParams& store,
                                              const juce::String& name,
                                              int selectedIndex,
                                              int* savedIndex)
{
    if (auto check = checkUserName (name); check.failed())
        return check;

    const auto entry = asUserEntry (LoudnessPresets::createPreset (store, name, false));
    int position = -1;
    LoudnessPresets::editSharedList (type, [&] (juce::Array<juce::var>& list) {
        const int firstUser = firstUserIndex (list);
        for (int i = firstUser; i < list.size(); ++i)
            if (LoudnessPresets::getName (list.getReference (i)) == name)
            {
                list.set (i, entry);
                position = i;
                return true;
            }
        position = selectedIndex >= 0 && selectedIndex < list.size() ? std::max (selectedIndex + 1, firstUser)
                                                                     : list.size();
        list.insert (position, entry);
        return true;
    });
    if (savedIndex != nullptr)
        *savedIndex = position;
    persist();
    return juce::Result::ok();
}

juce::Result LoudnessPresetList::checkStorable (const juce::var& entry) const
{
    if (auto check = LoudnessPresets::validatePreset (entry, presetTypeWord (type)); check.failed())
        return check;
    return checkUserName (LoudnessPresets::getName (entry));
}

juce::Result LoudnessPresetList::replaceEntry (int index, const juce::var& entry)
{
    if (auto check = checkStorable (entry); check.failed())
        return check;
    if (index < getNumFixedEntries() || index >= size())
        return juce::Result::fail ("There is no " + juce::String (presetTypeWord (type)) +
                                   " to replace at this place.");
    if (isFactoryEntry (index))
        return juce::Result::fail ("Factory " + juce::String (presetTypeWord (type)) +
                                   "s cannot be changed; save the settings under a new name instead.");

    const auto replacement = asUserEntry (entry);
    LoudnessPresets::editSharedList (type, [&] (juce::Array<juce::var>& list) {
        if (! juce::isPositiveAndBelow (index, list.size()))
            return false;
        list.set (index, replacement);
        return true;
    });
    persist();
    return juce::Result::ok();
}

juce::Result LoudnessPresetList::insertEntry (int index, const juce::var& entry)
{
    if (auto check = checkStorable (entry); check.failed())
        return check;

    const auto inserted = asUserEntry (entry);
    LoudnessPresets::editSharedList (type, [&] (juce::Array<juce::var>& list) {
        list.insert (juce::jlimit (firstUserIndex (list), list.size(), index), inserted);
        return true;
    });
    persist();
    return juce::Result::ok();
}

juce::Result LoudnessPresetList::deleteEntries (const std::vector<int>& indices)
{
    const int numEntries = size();
    std::set<int> doomed;
    for (const int index : indices)
        if (juce::isPositiveAndBelow (index, numEntries))
            doomed.insert (index);
    for (const int index : doomed)
        if (index < getNumFixedEntries() || isFactoryEntry (index))
            return juce::Result::fail ("Factory " + juce::String (presetTypeWord (type)) +
                                       "s cannot be deleted.");

    const bool changed = LoudnessPresets::editSharedList (type, [&] (juce::Array<juce::var>& list) {
        juce::Array<juce::var> kept;
        for (int i = 0; i < list.size(); ++i)
            if (doomed.count (i) == 0)
                kept.add (list.getReference (i));
        const bool removed = kept.size() != list.size();
        list.swapWith (kept);
        return removed;
    });
    if (changed)
        persist();
    return juce::Result::ok();
}

std::vector<int> LoudnessPresetList::moveUp (const std::vector<int>& indices)
{
    std::set<int> moved;
    const bool changed = LoudnessPresets::editSharedList (type, [&] (juce::Array<juce::var>& list) {
        // `limit` is the highest place (smallest index) the next selected entry may take.
        int limit = firstUserIndex (list);
        bool any = false;
        for (const int i : selectedWithin (indices, list.size()))
        {
            if (i - 1 >= limit)
            {
                list.swap (i, i - 1);
                moved.insert (i - 1);
                any = true;
                limit = i;
            }
            else
            {
                moved.insert (i);
                limit = std::max (limit, i + 1);
            }
        }
        return any;
    });
    if (changed)
        persist();
    return { moved.begin(), moved.end() };
}

std::vector<int> LoudnessPresetList::moveDown (const std::vector<int>& indices)
{
    std::set<int> moved;
    const bool changed = LoudnessPresets::editSharedList (type, [&] (juce::Array<juce::var>& list) {
        // `limit` is the lowest place (largest index) the next selected entry may take.
        int limit = list.size() - 1;
        const int firstUser = firstUserIndex (list);
        bool any = false;
        const auto selected = selectedWithin (indices, list.size());
        for (auto it = selected.rbegin(); it != selected.rend(); ++it)
        {
            const int i = *it;
            if (i >= firstUser && i + 1 <= limit)
            {
                list.swap (i, i + 1);
                moved.insert (i + 1);
                any = true;
                limit = i;
            }
            else
            {
                moved.insert (i);
                limit = std::min (limit, i - 1);
            }
        }
        return any;
    });
    if (changed)
        persist();
    return { moved.begin(), moved.end() };
}

juce::Result LoudnessPresetList::renameEntry (int index, const juce::String& newName)
{
    if (index < getNumFixedEntries() || index >= size() || getEntry (index).getDynamicObject() == nullptr)
        return juce::Result::fail ("There is no " + juce::String (presetTypeWord (type)) +
                                   " to rename at this place.");
    if (isFactoryEntry (index))
        return juce::Result::fail ("Factory " + juce::String (presetTypeWord (type)) +
                                   "s cannot be renamed.");
    if (auto check = checkUserName (newName); check.failed())
        return check;

    LoudnessPresets::editSharedList (type, [&] (juce::Array<juce::var>& list) {
        if (! juce::isPositiveAndBelow (index, list.size()))
            return false;
        list.set (index, renamed (list.getReference (index), newName));
        return true;
    });
    persist();
    return juce::Result::ok();
}

//==============================================================================
PluginJsonReader::Limits LoudnessPresetList::fileLimits()
{
    PluginJsonReader::Limits limits;
    limits.maximumBytes = maximumFileBytes;
    limits.maximumDepth = maximumFileDepth;
    limits.maximumKeys = maximumFileKeys;
    limits.maximumTextBytes = maximumFileTextBytes;
    return limits;
}

juce::Result LoudnessPresetList::parseFileText (const juce::String& text,
                                                PresetType presetType,
                                                juce::Array<juce::var>& entries,
                                                const juce::String& sourceName)
{
    const auto utf8 = text.toStdString();
    return parseFileDocument (utf8, presetType, entries, sourceName);
}

juce::Result LoudnessPresetList::parseFileDocument (std::string_view text,
                                                    PresetType presetType,
                                                    juce::Array<juce::var>& entries,
                                                    const juce::String& sourceName)
{
    juce::var parsed;
    if (const auto error = PluginJsonReader::parse (text, parsed, fileLimits()); error.failed())
        return juce::Result::fail ("Failed to parse JSON data: " + error.describe (sourceName, fileLimits()));
    const auto* list = parsed.getArray();
    if (list == nullptr)
        return juce::Result::fail ("Failed to parse JSON data: " + sourceName + " does not hold a list of " +
                                   juce::String (presetTypeWord (presetType)) + "s.");

    for (int i = 0; i < list->size(); ++i)
    {
        const auto fail = [&] (const juce::Result& check) {
            return juce::Result::fail ("Failed to parse JSON data: " + sourceName + ", entry " +
                                       juce::String (i + 1) + ": " + check.getErrorMessage());
        };
        // Names first: the checks below quote the name.
        const auto& entry = list->getReference (i);
        for (const auto& [key, what] :
             { std::pair<const char*, const char*> { LoudnessPresets::nameKey, "Its name" },
               { LoudnessPresets::themeNameHintKey, "Its \"themeNameHint\"" } })
            if (const auto& text = entry.getProperty (key, {}); text.isString())
                if (auto check = checkNameLength (text.toString(), what); check.failed())
                    return fail (check);
        if (auto check = LoudnessPresets::validatePreset (entry, presetTypeWord (presetType)); check.failed())
            return fail (check);
    }
    entries = *list;
    return juce::Result::ok();
}

juce::String LoudnessPresetList::toFileText (const juce::Array<juce::var>& entries)
{
    return juce::JSON::toString (juce::var (entries), false, maxDecimalPlaces);
}

LoudnessPresetList::ImportFile LoudnessPresetList::readImportFile (const juce::File& file,
                                                                   PresetType presetType)
{
    ImportFile read;
    // Read once, bounded (a pipe or a device is read to its end or to the limit, never further).
    std::string text;
    const auto status = PluginJsonReader::readFile (file, maximumFileBytes, text);
    if (status.kind == PluginJsonReader::Error::Kind::tooLarge)
        read.result = juce::Result::fail ("Failed to parse JSON data: " +
                                          status.describe ("\"" + file.getFileName() + "\"", fileLimits()));
    else if (status.failed())
        read.result = juce::Result::fail ("\"" + file.getFullPathName() + "\" cannot be read.");
    else
        read.result = parseFileDocument (text, presetType, read.entries, "\"" + file.getFileName() + "\"");
    if (read.result.failed())
        read.entries.clear();
    return read;
}

juce::Result
LoudnessPresetList::importFromFile (const juce::File& file, int* numImported, juce::StringArray* skippedNames)
{
    if (numImported != nullptr)
        *numImported = 0;
    const auto read = readImportFile (file, type);
    if (read.result.failed())
        return read.result;
    return addImported (read.entries, numImported, skippedNames);
}

juce::Result LoudnessPresetList::addImported (const juce::Array<juce::var>& entries,
                                              int* numImported,
                                              juce::StringArray* skippedNames)
{
    if (numImported != nullptr)
        *numImported = 0;
    juce::Array<juce::var> imported;
    for (const auto& entry : entries)
    {
        if (const auto name = LoudnessPresets::getName (entry); isFactoryName (type, name))
        {
            if (skippedNames != nullptr)
                skippedNames->add (name);
            continue;
        }
        imported.add (asUserEntry (entry));
    }

    if (! imported.isEmpty())
    {
        LoudnessPresets::editSharedList (type, [&] (juce::Array<juce::var>& list) {
            list.addArray (imported);
            return true;
        });
        persist();
    }
    if (numImported != nullptr)
        *numImported = imported.size();
    return juce::Result::ok();
}

juce::Result LoudnessPresetList::exportToFile (const std::vector<int>& indices, const juce::File& file) const
{
    const auto list = getList();
    juce::Array<juce::var> chosen;
    for (const int index : std::set<int> (indices.begin(), indices.end()))
        if (index >= getNumFixedEntries() && index < size())
            chosen.add (list[index]);
    if (chosen.isEmpty())
        return juce::Result::fail ("No " + juce::String (presetTypeWord (type)) + " is selected for export.");

    // The new file is complete before it takes the place of an existing one.
    PluginReplacementFile temporary (file);
    {
        juce::FileOutputStream output (temporary.getFile());
        if (! output.openedOk() || ! output.writeText (toFileText (chosen), false, false, "\n"))
            return juce::Result::fail ("\"" + file.getFullPathName() + "\" cannot be written.");
        output.flush();
        if (output.getStatus().failed())
            return juce::Result::fail ("\"" + file.getFullPathName() +
                                       "\" cannot be written: " + output.getStatus().getErrorMessage());
    }
    if (juce::String problem; ! temporary.commit (&problem))
        return juce::Result::fail ("\"" + file.getFullPathName() + "\" cannot be replaced: " + problem);
    return juce::Result::ok();
}

//==============================================================================
void LoudnessPresetList::saveAsDefault (const PluginParams& store)
{
    const auto values = LoudnessPresets::createPreset (store, defaultPresetName, type == PRESET_TYPE_THEMES);

    // The slot is shared by presets and themes: merge into what it holds instead of replacing it.
    const auto current = LoudnessGlobals::getDefaultPreset();
    juce::var merged;
    if (! current.isVoid() && LoudnessPresets::validatePreset (current).wasOk())
        merged = LoudnessPresets::migratePreset (current).clone();
    else
        merged = new juce::DynamicObject();

    auto* object = merged.getDynamicObject();
    object->setProperty (LoudnessPresets::nameKey, defaultPresetName);
    object->setProperty (LoudnessPresets::optionsKey, values.getProperty (LoudnessPresets::optionsKey, {}));
    mergeParameters (*object, values);
    globals.setDefaultPreset (merged);
}

void LoudnessPresetList::factoryReset()
{
    if (type == PRESET_TYPE_PRESETS)
    {
        globals.clearDefaultPreset();
    }
    else if (const auto current = LoudnessGlobals::getDefaultPreset(); ! current.isVoid())
    {
        auto stripped = current.clone();
        if (auto* colours = stripped.getProperty (LoudnessPresets::floatsKey, {}).getDynamicObject())
            for (int i = PARAM_FLOAT_SOURCE_R; i <= PARAM_FLOAT_OUTPUT_B; ++i)
                colours->removeProperty (PluginParams::getFloatId (i));
        if (holdsParameters (stripped))
            globals.setDefaultPreset (stripped);
        else
            globals.clearDefaultPreset();
    }

    {
        auto& data = LoudnessGlobals::getStaticData();
        const std::lock_guard<std::mutex> lock (data.mutex);
        if (type == PRESET_TYPE_PRESETS)
            data.restoreFactoryPresets();
        else
            data.restoreFactoryThemes();
    }
    persist();
}

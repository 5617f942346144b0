#include "loudness/processor/LoudnessPresets.h"

#include "loudness/engine/LoudnessGlobals.h"
#include "loudness/measurement/LoudnessParams.h"
#include "loudness/processor/LoudnessPresetTarget.h"

#include <cmath>
#include <type_traits>
#include <vector>

namespace
{
/** What a load takes into account besides the preset's values. */
struct PresetRules
{
    PresetType type = PRESET_TYPE_PRESETS;
    bool applyFilters = false;
    bool forceRanges = false;
    LoudnessPresetLoadOptions options;
    bool scaleLookahead = false;
    int version = 1;

    PresetRules (PresetType presetType, bool filters, bool force, const juce::var& preset)
        : type (presetType),
          applyFilters (filters),
          forceRanges (force),
          options (LoudnessPresetLoadOptions::fromUserSettings()),
          scaleLookahead (LoudnessPresets::getScaleLookahead (preset)),
          version (LoudnessPresets::getVersion (preset))
    {}
};

/** Which parameters one pass of a load takes. */
enum class Pass
{
    latency,  ///< only the latency-shaping parameters
    ordinary, ///< only the others
    any       ///< all of them (matching)
};

constexpr Pass loadPasses[] = { Pass::latency, Pass::ordinary, Pass::latency, Pass::ordinary };

bool fitsPass (bool isLatency, Pass pass) noexcept
{
    return pass == Pass::any || isLatency == (pass == Pass::latency);
}

/** "marivaneModeV2": the target SPL modes (1 "Compensated AGC", 2 "Translation Check") take a target
    SPL, the gain modes (0 "Compensated Gain Control", 3) a gain. */
bool isTargetSplMode (int mode) noexcept
{
    return mode == 1 || mode == 2;
}

bool isGainMode (int mode) noexcept
{
    return mode == 0 || mode == 3;
}

bool isLookaheadTime (int floatIndex) noexcept
{
    return floatIndex == PARAM_FLOAT_LOOKAHEAD_BUDGET_MS || floatIndex == PARAM_FLOAT_LOOKAHEAD_MS ||
           floatIndex == PARAM_FLOAT_LOOKAHEAD_MS_V2 || floatIndex == PARAM_FLOAT_ATTACK_BUDGET_MS;
}

double numberOf (const juce::var& value)
{
    return value.isBool() ? ((bool) value ? 1.0 : 0.0) : (double) value;
}

/** Every write a (checked) preset makes in one pass, in order: ints, floats, bools, each member in its
    key order; `write (kind, index, value)` receives the parameter and the value before the store's
    clamping (ints already limited to their range or choice list). The floats' mode, window and
    excluded key are read when the floats begin, after the ints were handed to `write`: a load sets
    them at once, so a preset's own mode decides how its target SPL converts. A `write` that returns a
    bool ends the walk when it returns false (matching stops at the first value that differs). */
template <typename Write>
void forEachPresetWrite (
    const juce::var& preset, LoudnessParams& store, const PresetRules& rules, Pass pass, Write&& writeOne)
{
    bool stopped = false;
    const auto write = [&] (int kind, int index, double value) {
        if constexpr (std::is_same_v<std::invoke_result_t<Write&, int, int, double>, bool>)
            stopped = ! writeOne (kind, index, value);
        else
            writeOne (kind, index, value);
    };
    const bool themeFilter = rules.applyFilters && rules.type == PRESET_TYPE_THEMES;
    const bool presetFilter = rules.applyFilters && rules.type == PRESET_TYPE_PRESETS;

    if (auto* ints = preset.getProperty (LoudnessPresets::intsKey, {}).getDynamicObject();
        ints && ! themeFilter)
        for (const auto& property : ints->getProperties())
        {
            if (stopped)
                return;
            const int index = LoudnessPresets::findParameterIndex (
                rules.version, property.name.toString(), PARAM_RESET_KIND_INT);
            if (index < 0 || ! fitsPass (store.isLatencyInt (index), pass))
                continue;
            if (presetFilter && isPresetFilteredIntParameter (index, rules.forceRanges, rules.options))
                continue;
            const int value = LoudnessStateSerialization::toInt (numberOf (property.value));
            write (PARAM_RESET_KIND_INT,
                   index,
                   (double) LoudnessStateSerialization::limitIntValue (store, index, value));
        }

    const auto& parametersFloat = preset.getProperty (LoudnessPresets::floatsKey, {});
    if (auto* floats = parametersFloat.getDynamicObject(); floats != nullptr && ! stopped)
    {
        const int mode = store.getInt (PARAM_INT_MARIVANE_MODE_V2);
        const double windowMs = store.getWindowMs (LOUDNESS_TYPE_SELECTED, false);
        const auto excluded = LoudnessPresets::getExcludedFloatParameter (parametersFloat, mode);
        for (const auto& property : floats->getProperties())
        {
            if (stopped)
                return;
            const int index = LoudnessPresets::findParameterIndex (
                rules.version, property.name.toString(), PARAM_RESET_KIND_FLOAT);
            if (index < 0 || ! fitsPass (store.isLatencyFloat (index), pass) ||
                LoudnessParams::isOutputOnlyFloat (index) || excluded == index)
                continue;
            if (presetFilter && isPresetFilteredFloatParameter (index, rules.forceRanges, rules.options))
                continue;
            if (themeFilter && ! LoudnessPresets::isThemeColour (index))
                continue;

            double value = LoudnessStateSerialization::toFloat (numberOf (property.value));
            const float referenceSpl = store.getFloat (PARAM_FLOAT_REFERENCE_SPL);
            if (index == PARAM_FLOAT_TARGET_SPL)
            {
                if (isTargetSplMode (mode))
                    write (PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_TARGET_SPL, value);
                else if (isGainMode (mode))
                    write (PARAM_RESET_KIND_FLOAT,
                           PARAM_FLOAT_MARIVANE_V3,
                           juce::jlimit (
                               -LoudnessPresets::maxConvertedGainDb,
                               LoudnessPresets::maxConvertedGainDb,
                               LoudnessStateSerialization::gainForTargetSpl (referenceSpl, (float) value)));
                continue;
            }
            if (index == PARAM_FLOAT_MARIVANE_V3)
            {
                if (isTargetSplMode (mode))
                    write (PARAM_RESET_KIND_FLOAT,
                           PARAM_FLOAT_TARGET_SPL,
                           LoudnessStateSerialization::targetSplForGain (referenceSpl, (float) value));
                else if (isGainMode (mode))
                    write (PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_MARIVANE_V3, value);
                continue;
            }
            // A scaled look-ahead time is a multiple of the selected loudness type's window.
            if (rules.scaleLookahead && isLookaheadTime (index))
                value *= windowMs;
            write (PARAM_RESET_KIND_FLOAT, index, value);
        }
    }

    if (stopped)
        return;
    if (auto* bools = preset.getProperty (LoudnessPresets::boolsKey, {}).getDynamicObject();
        bools && ! themeFilter)
        for (const auto& property : bools->getProperties())
        {
            if (stopped)
                return;
            const int index = LoudnessPresets::findParameterIndex (
                rules.version, property.name.toString(), PARAM_RESET_KIND_BOOL);
            if (index >= 0 && fitsPass (store.isLatencyBool (index), pass))
                write (PARAM_RESET_KIND_BOOL, index, numberOf (property.value) != 0.0 ? 1.0 : 0.0);
        }
}

/** Sets a (checked, current-version) preset's values in the four passes of a load. */
void applyWrites (const juce::var& preset, LoudnessParams& store, const PresetRules& rules, bool silent)
{
    for (const Pass pass : loadPasses)
        forEachPresetWrite (preset, store, rules, pass, [&] (int kind, int index, double value) {
            switch (kind)
            {
                case PARAM_RESET_KIND_INT:
                    store.setInt (index, (int) value, silent, nullptr);
                    break;
                case PARAM_RESET_KIND_FLOAT:
                    store.setFloat (index, silent, nullptr, (float) value);
                    break;
                default:
                    store.setBool (index, value != 0.0, silent, nullptr);
                    break;
            }
        });
}

/** Holds off the target's processing for a scope. */
class ScopedSuspend
{
public:
    explicit ScopedSuspend (LoudnessPresetTarget& targetToSuspend) : target (targetToSuspend)
    {
        target.suspendProcessing();
    }
    ~ScopedSuspend() { target.resumeProcessing(); }

    ScopedSuspend (const ScopedSuspend&) = delete;
    ScopedSuspend& operator= (const ScopedSuspend&) = delete;

private:
    LoudnessPresetTarget& target;
};

/** Replaces an entry of the shared list (found by identity) and the default preset, when it is that
    entry, by its converted form. */
void replaceSharedEntry (PresetType type, const juce::var& original, const juce::var& converted)
{
    auto* originalObject = original.getDynamicObject();
    if (originalObject == nullptr)
        return;
    LoudnessPresets::editSharedList (type, [&] (juce::Array<juce::var>& list) {
        for (auto& entry : list)
            if (entry.getDynamicObject() == originalObject)
            {
                entry = converted;
                return true;
            }
        return false;
    });

    auto& data = LoudnessGlobals::getStaticData();
    const std::lock_guard<std::mutex> lock (data.mutex);
    if (type == PRESET_TYPE_PRESETS && data.defaultPreset.getDynamicObject() == originalObject)
        data.defaultPreset = converted;
}

/** Every parameter but the outputs equal, floats within the match tolerance. */
bool isSameState (const PluginParameterState& current, const PluginParameterState& expected)
{
    for (int i = 0; i < PluginParams::numFloats; ++i)
        if (! LoudnessParams::isOutputOnlyFloat (i) &&
            ! (std::abs (current.floats[(size_t) i] - expected.floats[(size_t) i]) <
               LoudnessPresets::matchTolerance))
            return false;
    return current.ints == expected.ints && current.bools == expected.bools;
}

juce::String jsonTextOf (const juce::var& value)
{
    return value.isVoid() ? juce::String() : juce::JSON::toString (value, true);
}
} // namespace

//==============================================================================
LoudnessPresets::LoudnessPresets (PresetType presetType, LoudnessPresetTarget& presetTarget)
    : type (presetType),
      target (presetTarget)
{}

void LoudnessPresets::restoreHints (const LoudnessPresetHints& restored)
{
    hints = restored;
    if (type == PRESET_TYPE_PRESETS)
        target.setPresetForcesRanges (hints.loadedPresetForcesLoadPresetRanges);
}

//==============================================================================
juce::Result LoudnessPresets::loadPreset (const juce::var& preset, bool applyFilters)
{
    if (preset.isVoid())
        return juce::Result::ok();
    if (auto check = validatePreset (preset, presetTypeWord (type)); check.failed())
        return check;

    // "Full Reset" is a preset of the presets list; a theme of that name is an ordinary theme.
    if (type != PRESET_TYPE_PRESETS || getName (preset) != fullResetName)
    {
        applyPreset (preset, applyFilters);
        return juce::Result::ok();
    }

    auto& store = target.getPresetParams();
    const ScopedSuspend suspend (target);
    target.resetParameters (true, true, false, nullptr);
    auto result = loadDefaultPreset();
    fullResetState = store.getState();
    fullResetDefaultText = jsonTextOf (LoudnessGlobals::getDefaultPreset());
    store.notifyAllChanged();
    return result;
}

juce::Result LoudnessPresets::loadDefaultPreset()
{
    jassert (type == PRESET_TYPE_PRESETS);
    const auto defaultPreset = LoudnessGlobals::getDefaultPreset();
    auto check =
        defaultPreset.isVoid() ? juce::Result::ok() : validatePreset (defaultPreset, "default preset");
    if (! defaultPreset.isVoid() && check.wasOk())
    {
        applyPreset (defaultPreset, false);
        return check;
    }

    // No default preset (or one a load refuses): the factory default state, which the caller has set.
    auto& data = LoudnessGlobals::getStaticData();
    {
        const std::lock_guard<std::mutex> lock (data.mutex);
        hints.currentName = data.factoryDefaultPreset;
    }
    hints.loadedPresetForcesLoadPresetRanges = false;
    target.setPresetForcesRanges (false);
    return check;
}

void LoudnessPresets::applyPreset (const juce::var& preset, bool applyFilters)
{
    auto& store = target.getPresetParams();
    hints.currentName = getName (preset);
    fullResetState.reset();

    std::optional<ScopedSuspend> suspend;
    if (type == PRESET_TYPE_PRESETS)
    {
        hints.loadedPresetForcesLoadPresetRanges = getForceLoadPresetRanges (preset);
        target.setPresetForcesRanges (hints.loadedPresetForcesLoadPresetRanges);
        suspend.emplace (target);
    }

    // The shared list keeps the converted entry, so the next settings save writes it converted.
    const auto converted = migratePreset (preset);
    if (converted.getDynamicObject() != preset.getDynamicObject())
        replaceSharedEntry (type, preset, converted);

    const PresetRules rules (type, applyFilters, hints.loadedPresetForcesLoadPresetRanges, converted);
    applyWrites (converted, store, rules, false);
    store.notifyAllChanged();
}

void LoudnessPresets::resetBeforeLoad (const juce::var& preset)
{
    if (type != PRESET_TYPE_PRESETS || preset.isVoid() || getName (preset) == fullResetName)
        return;
    if (! LoudnessUserSettings::getInstance().getValues().resetOnPresetLoad)
        return;
    target.resetParameters (true,
                            true,
                            false,
                            getForceLoadPresetRanges (preset) ? &isResetSparedForForcedRanges
                                                              : &isResetSparedForPreset);
}

//==============================================================================
int LoudnessPresets::findMatchingPreset()
{
    return findMatch().getId();
}

LoudnessPresetMatch LoudnessPresets::findMatch()
{
    auto& store = target.getPresetParams();
    const auto list = getSharedList (type);
    const auto options = LoudnessPresetLoadOptions::fromUserSettings();

    std::vector<int> matching;
    int fullResetIndex = -1;
    if (const auto* entries = list.getArray())
    {
        if (checkedList.getArray() != entries || entryPassesCheck.size() != (size_t) entries->size())
        {
            entryPassesCheck.assign ((size_t) entries->size(), false);
            for (int i = 0; i < entries->size(); ++i)
                entryPassesCheck[(size_t) i] =
                    validatePreset (entries->getReference (i), presetTypeWord (type)).wasOk();
            checkedList = list;
        }
        for (int i = 0; i < entries->size(); ++i)
        {
            const auto& entry = entries->getReference (i);
            if (type == PRESET_TYPE_PRESETS && getName (entry) == fullResetName)
            {
                if (fullResetIndex < 0)
                    fullResetIndex = i;
                continue;
            }
            if (entryPassesCheck[(size_t) i] && matchesEntry (entry, store, options))
                matching.push_back (i);
        }
    }

    LoudnessPresetMatch match;
    for (auto it = matching.rbegin(); it != matching.rend(); ++it)
        if (getName (list[*it]) == hints.currentName)
        {
            match = { LoudnessPresetMatch::entry, *it };
            break;
        }
    if (match.kind == LoudnessPresetMatch::none && matching.size() == 1)
        match = { LoudnessPresetMatch::entry, matching.front() };

    // "Full Reset" loaded last, with nothing changed since, is reported as such even when an entry holds
    // the same values (a factory preset may equal the defaults); otherwise only when no entry matches.
    if (fullResetIndex >= 0)
    {
        const auto current = store.getState();
        const bool fullResetLoadedLast =
            fullResetState.has_value() &&
            fullResetDefaultText == jsonTextOf (LoudnessGlobals::getDefaultPreset());
        if ((fullResetLoadedLast && isSameState (current, *fullResetState)) ||
            (match.kind == LoudnessPresetMatch::none && isSameState (current, simulateFullReset (store))))
            match = { LoudnessPresetMatch::fullReset, fullResetIndex };
    }

    lastMatch = match;
    currentIndex = match.kind == LoudnessPresetMatch::none ? 0 : match.index;
    return match;
}

bool LoudnessPresets::matchesEntry (const juce::var& entry,
                                    LoudnessParams& store,
                                    const LoudnessPresetLoadOptions& options)
{
    PresetRules rules (type, true, getForceLoadPresetRanges (entry), entry);
    rules.options = options;

    // Each key compares in the form a load would store it, so loading an entry and matching it back
    // always agree.
    bool matches = true;
    forEachPresetWrite (entry, store, rules, Pass::any, [&] (int kind, int index, double value) {
        switch (kind)
        {
            case PARAM_RESET_KIND_INT:
                matches = store.getInt (index) == (int) value;
                break;
            case PARAM_RESET_KIND_FLOAT:
                matches = std::abs (store.getFloat (index) - store.clampFloat (index, (float) value)) <
                          matchTolerance;
                break;
            default:
                matches = store.getBool (index) == store.clampBool (index, value != 0.0);
                break;
        }
        return matches;
    });
    return matches;
}

PluginParameterState LoudnessPresets::simulateFullReset (LoudnessParams& store) const
{
    // A scratch store with the live store's ranges, rate and values: rows a reset never writes keep
    // their values, the others take their defaults, and the default preset goes on top.
    LoudnessParams scratch;
    for (int i = 0; i < PluginParams::numFloats; ++i)
        if (float min, max, interval; store.getFloatRange (i, min, max, interval))
            scratch.setFloatRange (i, min, max, interval);
    for (int i = 0; i < PluginParams::numInts; ++i)
        if (int min, max; store.getIntRange (i, min, max))
            scratch.setIntRange (i, min, max);
    for (int i = 0; i < PluginParams::numBools; ++i)
        if (bool min, max; store.getBoolRange (i, min, max))
            scratch.setBoolRange (i, min, max);
    scratch.setSampleRate (store.getSampleRate());
    scratch.assignValues (store.getState());
    scratch.resetParams (true, true, true);

    const auto defaultPreset = LoudnessGlobals::getDefaultPreset();
    if (! defaultPreset.isVoid() && validatePreset (defaultPreset).wasOk())
    {
        const auto converted = migratePreset (defaultPreset);
        applyWrites (converted,
                     scratch,
                     PresetRules (type, false, getForceLoadPresetRanges (defaultPreset), converted),
                     true);
    }
    return scratch.getState();
}

//==============================================================================
juce::Result loadPresetWithTheme (LoudnessPresets& presets, const juce::var& preset, LoudnessPresets& themes)
{
    if (preset.isVoid())
        return juce::Result::ok();
    if (auto check = LoudnessPresets::validatePreset (preset); check.failed())
        return check;

    presets.resetBeforeLoad (preset);
    auto themeResult = juce::Result::ok();
    if (LoudnessUserSettings::getInstance().getValues().loadPresetVisuals)
    {
        const auto hint = preset.getProperty (LoudnessPresets::themeNameHintKey, {}).toString();
        themeResult =
            themes.loadPreset (presets.getTarget().getPresetGlobals().findTheme (hint.toStdString()), true);
    }
    auto result = presets.loadPreset (preset, true);
    return result.failed() ? result : themeResult;
}

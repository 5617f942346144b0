/*
 * Turns range and SPL entries from JSON lists into parameter writes, and finds the entry that the
 * current parameters correspond to. Applying takes one entry and a kind: the SPL kinds write a
 * single float, while the others choose between an automatic or manual state, source percentiles,
 * and a minimum and maximum. Matching reads the same parameters back and walks the list of that
 * kind in order, so the position of an entry decides between several that fit. Both directions
 * share the manual-range flag in the preset globals, which applying sets or clears and matching
 * both reads and raises. List positions are 0-based when fetching an entry, but a match is
 * reported 1-based with 0 for none.
 */
#include "loudness/processor/LoudnessRangePresets.h"

#include "framework/core/PluginStateValues.h"
#include "loudness/measurement/LoudnessParams.h"
#include "loudness/processor/LoudnessPresetTarget.h"

#include <cmath>
#include <optional>

namespace
{
constexpr const char* nameKey = "name";
constexpr const char* splKey = "spl";
constexpr const char* autoGlobalKey = "autoGlobal";
constexpr const char* autoPerPanelKey = "autoPerPanel";
constexpr const char* manualKey = "manual";
constexpr const char* sourceMinPercentileKey = "sourceMinPercentile";
constexpr const char* sourceMaxPercentileKey = "sourceMaxPercentile";
constexpr const char* targetLufsKey = "targetLUFS";
constexpr const char* rangeLufsKey = "rangeLUFS";
constexpr const char* maxDbtpKey = "maxDBTP";

// Stand in for missing keys. With "targetLUFS" -23 and no "rangeLUFS", for example, the range
// becomes -23 - 4.5 = -27.5 to -23 + 4.5 = -18.5.
constexpr double defaultTargetLufs = -17.0;
constexpr double defaultRangeLufs = 4.5;
constexpr double defaultMaxDbtp = -1.0;
constexpr double defaultMinPercentile = 0.0;
constexpr double defaultMaxPercentile = 1.0;
/** The full range of the meters, which an entry without "targetLUFS" stands for. */
constexpr double fullRangeMinLufs = -160.0;
constexpr double fullRangeMaxLufs = 40.0;
/** Stands for "no true-peak ceiling": above any ceiling a limiter takes. */
constexpr double noCeilingDbtp = 6.0;
/** Look-ahead of the limiter a target entry with a ceiling switches on. */
constexpr float limiterLookaheadMsForCeiling = 3.0f;

// Tests presence only: a key holding false or null still counts. Anything that is not an object
// has no keys.
bool has (const juce::var& entry, const char* key)
{
    auto* object = entry.getDynamicObject();
    return object != nullptr && object->hasProperty (key);
}

/** A number key: its fallback when missing, nothing when present but no finite number. */
std::optional<double> numberOr (const juce::var& entry, const char* key, double fallback)
{
    // Absence and a bad value must stay distinguishable: the first yields the fallback, the second
    // an empty result that applyRangePreset turns into a refusal.
    if (! has (entry, key))
        return fallback;
    double value = 0.0;
    if (PluginStateValues::readFiniteNumber (entry.getProperty (key, {}), value))
        return value;
    return std::nullopt;
}

bool flag (const juce::var& entry, const char* key)
{
    return (bool) entry.getProperty (key, false);
}

// The bound is exclusive, and a NaN on either side compares as not within.
bool within (double a, double b, double tolerance) noexcept
{
    return std::abs (a - b) < tolerance;
}

/** The parameters of a kind's range: (minimum, maximum). */
std::pair<int, int> rangeParameters (int kind, LoudnessParams& store)
{
    // The selected loudness type decides whether the dBFS or the LUFS pair is used, so the same
    // entry reaches different parameters after the type changes. Its numbers are not converted
    // between the two.
    const bool peak = store.isPeakType (LOUDNESS_TYPE_SELECTED);
    switch (kind)
    {
        case RANGE_PRESET_KIND_SOURCE:
            return peak ? std::pair { PARAM_FLOAT_SOURCE_MIN_DBFS, PARAM_FLOAT_SOURCE_MAX_DBFS }
                        : std::pair { PARAM_FLOAT_SOURCE_MIN_LUFS, PARAM_FLOAT_SOURCE_MAX_LUFS };
        case RANGE_PRESET_KIND_TARGET:
            return peak ? std::pair { PARAM_FLOAT_TARGET_MIN_DBFS, PARAM_FLOAT_TARGET_MAX_DBFS }
                        : std::pair { PARAM_FLOAT_TARGET_MIN_LUFS, PARAM_FLOAT_TARGET_MAX_LUFS };
        // Serves the visual kind; the SPL kinds are handled by the callers before they get here.
        default:
            return { PARAM_FLOAT_LOUDNESS_MIN, PARAM_FLOAT_LOUDNESS_MAX };
    }
}

bool isSplKind (int kind) noexcept
{
    return kind == RANGE_PRESET_KIND_REFERENCE_SPL || kind == RANGE_PRESET_KIND_TARGET_SPL;
}

// The message promises that nothing was changed, so callers must return it before their first
// write.
juce::Result notANumber (const juce::var& entry, const char* key)
{
    const auto name = entry.getProperty (nameKey, {}).toString();
    return juce::Result::fail (
        (name.isNotEmpty() ? "The range preset \"" + name + "\"" : juce::String ("A range preset")) +
        " has a \"" + key + "\" that is not a number; nothing was changed.");
}
} // namespace

//==============================================================================
std::vector<SplPreset> parseSplPresets (const juce::String& text)
{
    std::vector<SplPreset> presets;
    juce::var document;
    if (PluginJsonReader::parse (text.toStdString(), document, LoudnessGlobals::userDocumentLimits())
            .failed())
        return presets;
    // Entries without a name are skipped, so positions in the result can differ from positions in
    // the document's list. A text that does not parse, or has no such list, gives an empty result.
    if (const auto* list = document.getProperty (splKey, {}).getArray())
        for (const auto& entry : *list)
            if (const auto name = entry.getProperty (nameKey, {}).toString(); name.isNotEmpty())
                presets.push_back ({ name, LoudnessRangePresets::getRangePresetSpl (entry) });
    return presets;
}

LoudnessRangePresets::LoudnessRangePresets (LoudnessPresetTarget& presetTarget) : target (presetTarget) {}

double LoudnessRangePresets::getRangePresetSpl (const juce::var& entry)
{
    // Missing and unreadable values both become the default here, whereas applyRangePreset refuses
    // an unreadable one.
    return numberOr (entry, splKey, defaultSpl).value_or (defaultSpl);
}

// The array belongs to the document, so the pointer must not be kept beyond a change of that
// document. Null means an unknown kind or a property that is not a list.
const juce::Array<juce::var>* LoudnessRangePresets::getList (int kind) const
{
    if (kind < 0 || kind >= numRangePresetKinds)
        return nullptr;
    const auto& document = target.getPresetGlobals().getDocument (kind).value;
    return document.getProperty (LoudnessGlobals::getRangePresetKey (kind), {}).getArray();
}

juce::var LoudnessRangePresets::getRangePreset (int kind, int index) const
{
    const auto* list = getList (kind);
    // An index outside the list gives a void entry, which applyRangePreset accepts as a request to
    // do nothing.
    return list != nullptr && juce::isPositiveAndBelow (index, list->size()) ? list->getReference (index)
                                                                             : juce::var();
}

int LoudnessRangePresets::getRangePresetCount (int kind) const
{
    const auto* list = getList (kind);
    return list != nullptr ? list->size() : 0;
}

//==============================================================================
juce::Result LoudnessRangePresets::applyRangePreset (const juce::var& entry, int kind)
{
    if (entry.isVoid() || kind < 0 || kind >= numRangePresetKinds)
        return juce::Result::ok();
    if (entry.getDynamicObject() == nullptr || entry.isArray())
        return juce::Result::fail ("A range preset must be a JSON object; nothing was changed.");

    auto& store = target.getPresetParams();
    if (isSplKind (kind))
    {
        const auto spl = numberOr (entry, splKey, defaultSpl);
        if (! spl.has_value())
            return notANumber (entry, splKey);
        store.setFloat (kind == RANGE_PRESET_KIND_REFERENCE_SPL ? PARAM_FLOAT_REFERENCE_SPL
                                                                : PARAM_FLOAT_TARGET_SPL,
                        false,
                        nullptr,
                        (float) *spl);
        return juce::Result::ok();
    }

    // Every number is read before anything is written, so a refused entry changes nothing.
    const auto targetLufs = numberOr (entry, targetLufsKey, defaultTargetLufs);
    const auto rangeLufs = numberOr (entry, rangeLufsKey, defaultRangeLufs);
    const auto maxDbtp = numberOr (entry, maxDbtpKey, defaultMaxDbtp);
    const auto minPercentile = numberOr (entry, sourceMinPercentileKey, defaultMinPercentile);
    const auto maxPercentile = numberOr (entry, sourceMaxPercentileKey, defaultMaxPercentile);
    // All five numbers are checked even when the entry will not use them: an "autoGlobal" entry
    // with a text as "maxDBTP" is refused too. The order here decides which key the message names.
    for (const auto& [value, key] : { std::pair { &targetLufs, targetLufsKey },
                                      std::pair { &rangeLufs, rangeLufsKey },
                                      std::pair { &maxDbtp, maxDbtpKey },
                                      std::pair { &minPercentile, sourceMinPercentileKey },
                                      std::pair { &maxPercentile, sourceMaxPercentileKey } })
        if (! value->has_value())
            return notANumber (entry, key);

    auto& globals = target.getPresetGlobals();
    if (kind == RANGE_PRESET_KIND_VISUAL)
    {
        // The states exclude each other, with "autoGlobal" before "autoPerPanel" before "manual".
        const bool autoGlobal = has (entry, autoGlobalKey);
        const bool autoPerPanel = ! autoGlobal && has (entry, autoPerPanelKey);
        // Written for ordinary entries as well, which switches the automatic range off and clears
        // the manual flag; otherwise matchesRange would keep answering from those states instead
        // of comparing the range set below.
        store.setRangeAuto (autoGlobal || autoPerPanel);
        store.setRangePerPanel (autoPerPanel);
        globals.manualVisualRange = ! autoGlobal && ! autoPerPanel && has (entry, manualKey);
        // These states carry no numbers of their own, so the range parameters stay as they are.
        if (autoGlobal || autoPerPanel || globals.manualVisualRange)
            return juce::Result::ok();
    }

    // The upper percentile alone selects this path, and it takes precedence over "targetLUFS". A
    // missing lower one counts as 0.
    if (has (entry, sourceMaxPercentileKey))
    {
        target.setSourcePercentiles (LOUDNESS_TYPE_SELECTED, (float) *minPercentile, (float) *maxPercentile);
        return juce::Result::ok();
    }

    // "rangeLUFS" is the distance to each side, not the total width: target -14 with range 6 gives
    // -20 to -8.
    const bool centred = has (entry, targetLufsKey);
    const double minLufs = centred ? *targetLufs - *rangeLufs : fullRangeMinLufs;
    const double maxLufs = centred ? *targetLufs + *rangeLufs : fullRangeMaxLufs;
    const double dbtp = centred && has (entry, maxDbtpKey) ? *maxDbtp : noCeilingDbtp;

    const auto [minIndex, maxIndex] = rangeParameters (kind, store);
    store.setFloat (minIndex, false, nullptr, (float) minLufs);
    store.setFloat (maxIndex, false, nullptr, (float) maxLufs);
    // Threshold and ceiling get the same value. An entry without a ceiling leaves the limiter
    // parameters untouched instead of writing the 6.0 marker into them.
    if (kind == RANGE_PRESET_KIND_TARGET && dbtp != noCeilingDbtp)
    {
        store.setFloat (PARAM_FLOAT_LIMITER_THRESHOLD, false, nullptr, (float) dbtp);
        store.setFloat (PARAM_FLOAT_LIMITER_CEILING, false, nullptr, (float) dbtp);
        store.setFloat (PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, false, nullptr, limiterLookaheadMsForCeiling);
    }
    return juce::Result::ok();
}

//==============================================================================
int LoudnessRangePresets::findMatchingRangePreset (int kind)
{
    if (kind < 0 || kind >= numRangePresetKinds)
        return 0;
    auto& store = target.getPresetParams();
    auto& globals = target.getPresetGlobals();
    const auto* list = getList (kind);
    const int numEntries = list != nullptr ? list->size() : 0;

    if (isSplKind (kind))
    {
        const double current = store.getFloat (
            kind == RANGE_PRESET_KIND_REFERENCE_SPL ? PARAM_FLOAT_REFERENCE_SPL : PARAM_FLOAT_TARGET_SPL);
        for (int i = 0; i < numEntries; ++i)
            if (within (getRangePresetSpl (list->getReference (i)), current, matchTolerance))
                return i + 1;
        // Only a miss updates the remembered selection in this branch; a match is returned without
        // being stored.
        globals.selectedRangePreset[(size_t) kind] = 0;
        return 0;
    }

    const auto [minIndex, maxIndex] = rangeParameters (kind, store);
    const int limiterMode = store.getInt (PARAM_INT_LIMITER_MODE);
    // In the other limiter modes the ceiling parameter is disregarded, and entries are then
    // compared by their range alone.
    const double dbtp = kind == RANGE_PRESET_KIND_TARGET && (limiterMode == 1 || limiterMode == 2)
                            ? (double) store.getFloat (PARAM_FLOAT_LIMITER_CEILING)
                            : noCeilingDbtp;

    // The first match ends the loop, which also limits how often matchesRange, with its side
    // effect on the manual flag, is called.
    int id = 0;
    for (int i = 0; i < numEntries && id == 0; ++i)
        if (matchesRange (
                list->getReference (i), kind, store.getFloat (minIndex), store.getFloat (maxIndex), dbtp))
            id = i + 1;
    globals.selectedRangePreset[(size_t) kind] = id;
    return id;
}

// The order of the tests matters: visual state first, then percentiles, a centred range, the state
// keys, and finally the full range. It is not a pure comparison, since a manual visual entry
// changes the globals.
bool LoudnessRangePresets::matchesRange (
    const juce::var& entry, int kind, double minLufs, double maxLufs, double dbtp)
{
    if (entry.getDynamicObject() == nullptr || entry.isArray())
        return false;

    auto& store = target.getPresetParams();
    auto& globals = target.getPresetGlobals();
    if (kind == RANGE_PRESET_KIND_VISUAL)
    {
        // The automatic states and a range set by hand match only the entry of that state.
        if (store.isRangeAuto())
            return flag (entry, store.isRangePerPanel() ? autoPerPanelKey : autoGlobalKey);
        if (globals.manualVisualRange)
            return flag (entry, manualKey);
    }

    // Until it is decided how percentiles compare with the current state, such an entry never matches.
    if (has (entry, sourceMaxPercentileKey))
        return false;

    if (has (entry, targetLufsKey))
    {
        const auto targetLufs = numberOr (entry, targetLufsKey, defaultTargetLufs);
        // Only the centre is compared, not the width: -20 to -8 and -16 to -12 both match a
        // "targetLUFS" of -14.
        if (! targetLufs.has_value() || ! within ((minLufs + maxLufs) * 0.5, *targetLufs, matchTolerance))
            return false;
        if (dbtp == noCeilingDbtp)
            return true;
        const auto maxDbtp = numberOr (entry, maxDbtpKey, defaultMaxDbtp);
        // With a ceiling in force, an entry that names none does not match, even if its centre
        // fits.
        return has (entry, maxDbtpKey) && maxDbtp.has_value() && within (dbtp, *maxDbtp, matchTolerance);
    }

    if (flag (entry, autoGlobalKey) || flag (entry, autoPerPanelKey))
        return false;
    // Accepts whatever range is left, so a manual entry hides the entries after it. For the visual
    // kind the flag then makes later calls match manual entries only, until an automatic state
    // takes over or applying another entry clears it.
    if (flag (entry, manualKey))
    {
        if (kind == RANGE_PRESET_KIND_VISUAL)
            globals.manualVisualRange = true;
        return true;
    }
    // An entry with none of the keys above stands for the full range. Exact comparison works for
    // these bounds because -160 and 40 are represented exactly as floats.
    return minLufs == fullRangeMinLufs && maxLufs == fullRangeMaxLufs;
}

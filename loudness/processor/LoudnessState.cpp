/*
 * Moves parameter values, preset hints and snapshots between the live objects and a ValueTree, and
 * brings trees with older keys up to the present set. Writing takes each stored value from the
 * host's parameters or from the store. Reading fills the store in four steps: latency-shaping
 * parameters, the others, the migration table, the default table. Both tables act where a newer
 * key is absent, so the tree must stay unchanged during these steps, and some defaults copy values
 * that earlier steps stored. isStoredFloat, isStoredInt and isStoredBool choose the keys for both
 * directions, so a change there alters writing and reading alike.
 */
#include "loudness/processor/LoudnessState.h"

#include "framework/core/PluginStateValues.h"
#include "loudness/engine/LoudnessEngineRecords.h"
#include "loudness/engine/LoudnessUserSettings.h"
#include "loudness/measurement/LoudnessParams.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace
{
// These names are part of the saved format: after a rename, data stored under the former name is
// no longer found.
const juce::Identifier parameterStateType ("LoudnessParameterState");
const juce::Identifier snapshotsType ("Snapshots");
const juce::Identifier presetMatchHintId ("presetMatchHint");
const juce::Identifier loadedPresetForcesRangesId ("loadedPresetForcesLoadPresetRanges");
// This key and the two below are read by readPresetHints but not written here; they exist for
// states that still carry them.
const juce::Identifier gainCorrectionId ("gainCorrection");
const juce::Identifier loadPresetVisualsId ("loadPresetVisuals");
const juce::Identifier loadPresetRangesId ("loadPresetRanges");

// Rows superseded by a newer row (legacy twins, and the bucket count that the bucket size replaced). A
// state carries the newer row; the old one is only read, as the old key of a migration, and written
// only while it is still a host parameter (the host's value of it matters).
constexpr int legacyFloats[] = { PARAM_FLOAT_BUCKET_COUNT,
                                 PARAM_FLOAT_ATTACK_LOOKAHEAD_RATIO,
                                 PARAM_FLOAT_RELEASE_LOOKAHEAD_RATIO,
                                 PARAM_FLOAT_LOOKAHEAD_MS,
                                 PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_RATIO,
                                 PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_RATIO,
                                 PARAM_FLOAT_INPUT_GAIN,
                                 PARAM_FLOAT_OUTPUT_GAIN,
                                 PARAM_FLOAT_MARIVANE,
                                 PARAM_FLOAT_MARIVANE_V2,
                                 PARAM_FLOAT_TARGET_LOUDNESS };
// A chain may have more than one old member: timingMode and timingModeV2 both lead to
// timingModeV3, so both are listed. Adding an index here stops its key from being written and read
// directly unless it is a host parameter, so its replacement needs a migration row to keep the old
// value.
constexpr int legacyInts[] = { PARAM_INT_HISTORY_LENGTH_UNITS, PARAM_INT_LOOKAHEAD_MODE,
                               PARAM_INT_LOUDNESS_TYPE,        PARAM_INT_METER_TYPE,
                               PARAM_INT_LOW_LEVEL_TYPE,       PARAM_INT_LOW_LEVEL_TYPE_V2,
                               PARAM_INT_IIR_CONTOUR_TYPE,     PARAM_INT_CALIBRATION_SIGNAL_TYPE,
                               PARAM_INT_MARIVANE_MODE,        PARAM_INT_SIDECHAIN_MODE,
                               PARAM_INT_TIMING_MODE,          PARAM_INT_TIMING_MODE_V2,
                               PARAM_INT_FFT_SCALE_TYPE };

template <size_t n>
bool contains (const int (&list)[n], int index) noexcept
{
    return std::find (std::begin (list), std::end (list), index) != std::end (list);
}

// Consulted in both directions: writeParameters deletes such a key from the tree, and readPass
// sets the float to 0 instead of reading it.
bool isOutputOnlyFloat (int index) noexcept
{
    return index == PARAM_FLOAT_GAIN_REDUCTION || index == PARAM_FLOAT_GAIN_CHANGE_WRITE;
}

//==============================================================================
enum class Kind
{
    floatParameter,
    intParameter,
    boolParameter
};

/** One parameter by kind and index; an index of -1 names none. */
struct ParameterRef
{
    Kind kind;
    int index;
};

// The kind is a filler. applyDefaults tests the index before it asks isRegistered, so this value
// must not reach a lookup by index such as identifierOf.
constexpr ParameterRef noParameter { Kind::floatParameter, -1 };

// Floats, ints and bools are numbered separately, so an index means nothing without its kind. The
// result is the key under which the value stands in a state tree.
const char* identifierOf (ParameterRef p) noexcept
{
    switch (p.kind)
    {
        case Kind::floatParameter:
            return PluginParams::getFloatId (p.index);
        case Kind::intParameter:
            return PluginParams::getIntId (p.index);
        case Kind::boolParameter:
            return PluginParams::getBoolId (p.index);
    }
    return "";
}

// Asks about the plugin's registered set as a whole, not about one object's host parameters, so
// the answer does not depend on hostParameters being present.
bool isRegistered (ParameterRef p)
{
    switch (p.kind)
    {
        case Kind::floatParameter:
            return PluginAudioParameterState::isFloatRegistered (p.index);
        case Kind::intParameter:
            return PluginAudioParameterState::isIntRegistered (p.index);
        case Kind::boolParameter:
            return PluginAudioParameterState::isBoolRegistered (p.index);
    }
    return false;
}

//==============================================================================
/** Stores a value read from a state into the store by the parameter's kind. The store limits it to the
    parameter's range; an int without one is limited to its choice list, so that a crafted state cannot
    select a mode that does not exist. */
void storeStateValue (PluginParams& store, ParameterRef p, double value, bool silent)
{
    switch (p.kind)
    {
        case Kind::floatParameter:
            // Mind the argument order: setFloat takes the value last, after the silent flag, while
            // setInt and setBool take it right after the index.
            store.setFloat (p.index, silent, nullptr, LoudnessStateSerialization::toFloat (value));
            break;
        case Kind::intParameter:
            // The fraction is cut before the limit is applied: 2.9 becomes 2, and with a choice
            // list of two entries and no range it then ends as 1.
            store.setInt (p.index,
                          LoudnessStateSerialization::limitIntValue (
                              store, p.index, LoudnessStateSerialization::toInt (value)),
                          silent,
                          nullptr);
            break;
        case Kind::boolParameter:
            // Exactly 0.5 counts as false, the same threshold that convert uses for old bool
            // values.
            store.setBool (p.index, value > 0.5, silent, nullptr);
            break;
    }
}

// The counterpart of storeStateValue: a bool comes back as 1 or 0, which the 0.5 threshold there
// turns into the same bool again, so a default row can copy a value between parameters through a
// double.
double storeValueOf (const PluginParams& store, ParameterRef p) noexcept
{
    switch (p.kind)
    {
        case Kind::floatParameter:
            return store.getFloat (p.index);
        case Kind::intParameter:
            return store.getInt (p.index);
        case Kind::boolParameter:
            return store.getBool (p.index) ? 1.0 : 0.0;
    }
    return 0.0;
}

//==============================================================================
// Keys of older versions, carried over to the parameters that replaced them.

enum class Conversion
{
    same,           ///< v
    timingModeV1,   ///< v in 0..7: (v mod 4) + 1; otherwise 1
    timingModeV2,   ///< v in 1..3: v + 1; otherwise 1
    lowLatency,     ///< v in 4..7
    lowLevelType,   ///< 1 -> 2, 2 -> 3, any other -> 0; only for v >= 0
    historyUnits,   ///< 1 -> 1, 2 -> 3, any other -> 0
    applyGain,      ///< 0 when true, 2 when false
    iirContour,     ///< v + 1 when v > 0, else v
    bucketCount,    ///< v * 0.6944444 (25 / 36, in single precision)
    ratioToPercent, ///< v * 100
};

struct MigrationRow
{
    // Target and registration need not be the same parameter. The applyGain row writes the int
    // mode but depends on the bool applyGain being registered, and the low latency row writes a
    // bool but depends on the int timing mode.
    ParameterRef target;
    ParameterRef registration; ///< the row runs only while this parameter is host-registered
    const char* oldKey;
    const char* fallbackKey;   ///< read when oldKey is absent (nullptr: none)
    const char* absentKeys[2]; ///< the row runs only while these keys are absent (nullptr: none)
    Conversion conversion;
};

constexpr ParameterRef floatRef (int i)
{
    return { Kind::floatParameter, i };
}
constexpr ParameterRef intRef (int i)
{
    return { Kind::intParameter, i };
}
constexpr ParameterRef boolRef (int i)
{
    return { Kind::boolParameter, i };
}

// In order; rows whose target is not host-registered never change a value while the host set stays
// as it is, and take effect if it changes.
// clang-format off
const MigrationRow migrationRows[] = {
    { intRef (PARAM_INT_LOUDNESS_TYPE_V2),           intRef (PARAM_INT_LOUDNESS_TYPE_V2),           "loudnessType", nullptr,               { "loudnessTypeV2", nullptr },              Conversion::same },
    { intRef (PARAM_INT_METER_TYPE_V2),              intRef (PARAM_INT_METER_TYPE_V2),              "meterType", nullptr,                  { "meterTypeV2", nullptr },                 Conversion::same },
    { intRef (PARAM_INT_LOOKAHEAD_MODE_V2),          intRef (PARAM_INT_LOOKAHEAD_MODE_V2),          "lookaheadMode", nullptr,              { "lookaheadModeV2", nullptr },             Conversion::same },
    { intRef (PARAM_INT_TIMING_MODE_V3),             intRef (PARAM_INT_TIMING_MODE_V3),             "timingMode", nullptr,                 { "timingModeV3", nullptr },                Conversion::timingModeV1 },
    { intRef (PARAM_INT_TIMING_MODE_V3),             intRef (PARAM_INT_TIMING_MODE_V3),             "timingModeV2", nullptr,               { "timingMode", "timingModeV3" },           Conversion::timingModeV2 },
    { boolRef (PARAM_BOOL_TIMING_LOW_LATENCY),       intRef (PARAM_INT_TIMING_MODE_V3),             "timingMode", nullptr,                 { "timingLowLatency", nullptr },            Conversion::lowLatency },
    { intRef (PARAM_INT_LOW_LEVEL_TYPE_V3),          intRef (PARAM_INT_LOW_LEVEL_TYPE_V3),          "lowLevelTypeV2", "lowLevelType",      { "lowLevelTypeV3", nullptr },              Conversion::lowLevelType },
    { intRef (PARAM_INT_SIDECHAIN_MODE_V2),          intRef (PARAM_INT_SIDECHAIN_MODE_V2),          "sidechainMode", nullptr,              { "sidechainModeV2", nullptr },             Conversion::same },
    { intRef (PARAM_INT_HISTORY_LENGTH_UNITS_V2),    intRef (PARAM_INT_HISTORY_LENGTH_UNITS_V2),    "historyLengthUnits", nullptr,         { "historyLengthUnitsV2", nullptr },        Conversion::historyUnits },
    { intRef (PARAM_INT_FFT_SCALE_TYPE_V2),          intRef (PARAM_INT_FFT_SCALE_TYPE_V2),          "fftScaleType", nullptr,               { "fftScaleTypeV2", nullptr },              Conversion::same },
    { intRef (PARAM_INT_MARIVANE_MODE_V2),           boolRef (PARAM_BOOL_APPLY_GAIN),               "applyGain", nullptr,                  { "marivaneMode", "marivaneModeV2" },       Conversion::applyGain },
    { intRef (PARAM_INT_MARIVANE_MODE_V2),           intRef (PARAM_INT_MARIVANE_MODE_V2),           "marivaneMode", nullptr,               { "marivaneModeV2", nullptr },              Conversion::same },
    { intRef (PARAM_INT_IIR_CONTOUR_TYPE_V2),        intRef (PARAM_INT_IIR_CONTOUR_TYPE_V2),        "IIRContourType", nullptr,             { "IIRContourTypeV2", nullptr },            Conversion::iirContour },
    { floatRef (PARAM_FLOAT_BUCKET_SIZE),            floatRef (PARAM_FLOAT_BUCKET_SIZE),            "bucketCount", nullptr,                { "bucketSize", nullptr },                  Conversion::bucketCount },
    { floatRef (PARAM_FLOAT_TARGET_LOUDNESS_V2),     floatRef (PARAM_FLOAT_TARGET_LOUDNESS_V2),     "targetLoudness", nullptr,             { "targetLoudnessV2", nullptr },            Conversion::same },
    { floatRef (PARAM_FLOAT_LOOKAHEAD_MS_V2),        floatRef (PARAM_FLOAT_LOOKAHEAD_MS_V2),        "lookaheadMs", nullptr,                { "lookaheadMsV2", nullptr },               Conversion::same },
    { floatRef (PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT),       floatRef (PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT),       "attackLookaheadRatio", nullptr,      { "attackLookaheadPercent", nullptr },      Conversion::ratioToPercent },
    { floatRef (PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT),      floatRef (PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT),      "releaseLookaheadRatio", nullptr,     { "releaseLookaheadPercent", nullptr },     Conversion::ratioToPercent },
    { floatRef (PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT),  floatRef (PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT),  "attackHoldLookaheadRatio", nullptr,  { "attackHoldLookaheadPercent", nullptr },  Conversion::ratioToPercent },
    { floatRef (PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT), floatRef (PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT), "releaseHoldLookaheadRatio", nullptr, { "releaseHoldLookaheadPercent", nullptr }, Conversion::ratioToPercent },
};
// clang-format on

/** The new value of a row from the old one, or none when the row does not apply to it. The old value
    is read as the conversion needs it: ints truncated toward zero, bools above 0.5. */
std::optional<double> convert (Conversion conversion, Kind targetKind, double v)
{
    // toInt saturates, so a huge number such as 1e12 becomes the largest int here and falls into
    // the "any other" branch of the range checks below.
    const int asInt = LoudnessStateSerialization::toInt (v);
    switch (conversion)
    {
        case Conversion::same:
            // An int target gets the truncated number, so 2.7 carries over as 2; a float target
            // below keeps its fraction.
            if (targetKind == Kind::intParameter)
                return asInt;
            if (targetKind == Kind::boolParameter)
                return v > 0.5 ? 1.0 : 0.0;
            return v;
        case Conversion::timingModeV1:
            // The old number holds two settings, which two rows take apart: 6 gives mode 6 mod 4 +
            // 1 = 3 here and low latency on in the lowLatency case, while 2 gives mode 3 with low
            // latency off. The range check comes first because the remainder of a negative number
            // would be negative or zero, for example -1 mod 4 + 1 = 0.
            return asInt >= 0 && asInt <= 7 ? asInt % 4 + 1 : 1;
        case Conversion::timingModeV2:
            // 3 becomes 4; 0 and 5 are outside the old range and become 1.
            return asInt >= 1 && asInt <= 3 ? asInt + 1 : 1;
        case Conversion::lowLatency:
            return asInt >= 4 && asInt <= 7 ? 1.0 : 0.0;
        case Conversion::lowLevelType:
            // No value means that the row does not apply and the target keeps what the store
            // holds. The other conversions replace an unexpected number with a fallback or pass it
            // on.
            if (asInt < 0)
                return {};
            return asInt == 1 ? 2 : (asInt == 2 ? 3 : 0);
        case Conversion::historyUnits:
            return asInt == 1 ? 1 : (asInt == 2 ? 3 : 0);
        case Conversion::applyGain:
            return v > 0.5 ? 0 : 2;
        case Conversion::iirContour:
            return asInt > 0 ? asInt + 1 : asInt;
        case Conversion::bucketCount:
            // In single precision, as the store keeps it: 36 buckets become exactly 25.
            return static_cast<double> (static_cast<float> (v) * 0.6944444f);
        case Conversion::ratioToPercent:
            // A ratio of 0.25 becomes 25 percent. The product stays a double until storeStateValue
            // narrows it and the store limits it.
            return v * 100.0;
    }
    return {};
}

//==============================================================================
// Values for keys that older states lack, in order.

enum class DefaultSource
{
    constant,     ///< the row's constant
    currentValue, ///< the current value of another parameter
    targetSpl     ///< referenceSPL - marivaneV3, current values
};

// Which fields count depends on the source: a constant row uses the constant, a currentValue row
// uses `from`, and a targetSpl row uses neither. The unused ones hold 0 or noParameter as fillers.
struct DefaultRow
{
    ParameterRef target;       ///< also names the key that must be absent
    ParameterRef registration; ///< noParameter: the row always runs
    DefaultSource source;
    double constant;
    ParameterRef from;
};

const std::vector<DefaultRow>& getDefaultRows()
{
    // Built on the first call and shared afterwards. The lambda lets the loops below add rows
    // whose indices come from LoudnessParams functions, and the static keeps the returned
    // reference valid.
    static const std::vector<DefaultRow> rows = [] {
        std::vector<DefaultRow> r {
            { intRef (PARAM_INT_BALLISTICS_TYPE),
              intRef (PARAM_INT_BALLISTICS_TYPE),
              DefaultSource::constant,
              3.0,
              noParameter },
            { floatRef (PARAM_FLOAT_RMS_WINDOW_MS),
              floatRef (PARAM_FLOAT_RMS_WINDOW_MS),
              DefaultSource::constant,
              300.0,
              noParameter },
            { floatRef (PARAM_FLOAT_MOMENTARY_WINDOW_MS),
              floatRef (PARAM_FLOAT_MOMENTARY_WINDOW_MS),
              DefaultSource::constant,
              400.0,
              noParameter },
            { floatRef (PARAM_FLOAT_SHORT_TERM_WINDOW_MS),
              floatRef (PARAM_FLOAT_SHORT_TERM_WINDOW_MS),
              DefaultSource::constant,
              3000.0,
              noParameter },
            { floatRef (PARAM_FLOAT_LIMITER_THRESHOLD),
              floatRef (PARAM_FLOAT_LIMITER_THRESHOLD),
              DefaultSource::currentValue,
              0.0,
              floatRef (PARAM_FLOAT_LIMITER_CEILING) },
            { boolRef (PARAM_BOOL_THRESHOLD_LINK),
              floatRef (PARAM_FLOAT_LIMITER_THRESHOLD),
              DefaultSource::constant,
              1.0,
              noParameter },
            { floatRef (PARAM_FLOAT_TARGET_SPL), noParameter, DefaultSource::targetSpl, 0.0, noParameter },
        };
        // Per loudness algorithm, in the order integrated, short-term, momentary, RMS, peak, true peak:
        // every threshold, then every link.
        constexpr int algorithms[] = { LOUDNESS_ALGORITHM_INTEGRATED, LOUDNESS_ALGORITHM_SHORT_TERM,
                                       LOUDNESS_ALGORITHM_MOMENTARY,  LOUDNESS_ALGORITHM_RMS,
                                       LOUDNESS_ALGORITHM_PEAK,       LOUDNESS_ALGORITHM_TRUE_PEAK };
        // A state that has an algorithm's ceiling but no threshold gets the threshold at the
        // ceiling: with a ceiling of -1 the threshold becomes -1 too.
        for (const int a : algorithms)
            r.push_back ({ floatRef (LoudnessParams::limiterThresholdIndex (a)),
                           floatRef (LoudnessParams::limiterThresholdIndex (a)),
                           DefaultSource::currentValue,
                           0.0,
                           floatRef (LoudnessParams::limiterCeilingIndex (a)) });
        // The registration is the threshold's, not the link's: a missing link is switched on just
        // where the matching threshold is a host parameter. The row for the general threshold link
        // above follows the same rule.
        for (const int a : algorithms)
            r.push_back ({ boolRef (LoudnessParams::thresholdLinkIndex (a)),
                           floatRef (LoudnessParams::limiterThresholdIndex (a)),
                           DefaultSource::constant,
                           1.0,
                           noParameter });
        r.push_back ({ boolRef (PARAM_BOOL_SHOW_COMPANION),
                       boolRef (PARAM_BOOL_SHOW_COMPANION),
                       DefaultSource::constant,
                       0.0,
                       noParameter });
        return r;
    }();
    return rows;
}
} // namespace

//==============================================================================
LoudnessStateSerialization::LoudnessStateSerialization (PluginParams& storeToUse,
                                                        const PluginAudioParameterState* hostParametersToUse)
    : store (storeToUse),
      hostParameters (hostParametersToUse)
{}

bool LoudnessStateSerialization::isStoredFloat (int index)
{
    // The bounds come first, since the index is used for lookups below. Output-only floats are
    // refused here even when they are host parameters.
    if (index < 0 || index >= PluginParams::numFloats || isOutputOnlyFloat (index))
        return false;
    // An ordinary float passes by not being in the legacy list; a superseded one passes just while
    // the host still exposes it. For the others the old key is left to the migration table.
    return PluginAudioParameterState::isFloatRegistered (index) || ! contains (legacyFloats, index);
}

bool LoudnessStateSerialization::isStoredInt (int index)
{
    if (index < 0 || index >= PluginParams::numInts)
        return false;
    return PluginAudioParameterState::isIntRegistered (index) || ! contains (legacyInts, index);
}

bool LoudnessStateSerialization::isStoredBool (int index)
{
    // Bools have no legacy list, so applyGain is still written and read as itself although a
    // migration row also uses it as an old key.
    return index >= 0 && index < PluginParams::numBools;
}

// Tries a finite number first and then, for text alone, a truth value that counts as 1 or 0. The
// second try matters because properties of a tree built from XML are texts. Anything else gives no
// value, and the reading methods then leave the parameter as it is.
std::optional<double> LoudnessStateSerialization::readNumber (const juce::var& value)
{
    double number = 0.0;
    if (PluginStateValues::readFiniteNumber (value, number))
        return number;
    bool flag = false;
    if (value.isString() && PluginStateValues::readBool (value, flag))
        return flag ? 1.0 : 0.0;
    return {};
}

std::optional<double> LoudnessStateSerialization::readNumber (const juce::ValueTree& tree,
                                                              const juce::Identifier& key)
{
    // An absent key and an unreadable value both give no value. Code that must tell them apart, as
    // the migrations and defaults do, asks hasProperty itself.
    if (! tree.hasProperty (key))
        return {};
    return readNumber (tree.getProperty (key));
}

// Truncates toward zero and limits before the cast, because casting a double outside the int range
// is undefined: -2.9 gives -2 and 3e9 gives 2147483647. The value must not be NaN, which clamp
// would pass through; readNumber supplies finite numbers.
int LoudnessStateSerialization::toInt (double value) noexcept
{
    constexpr double lowest = std::numeric_limits<int>::min();
    constexpr double highest = std::numeric_limits<int>::max();
    return static_cast<int> (std::clamp (std::trunc (value), lowest, highest));
}

float LoudnessStateSerialization::toFloat (double value) noexcept
{
    // The store then limits the value to the parameter's range instead of refusing an infinity.
    constexpr double highest = std::numeric_limits<float>::max();
    // The limit must come before the cast, as a double beyond the float range has no defined
    // conversion: 1e300 becomes the largest float, about 3.4e38.
    return static_cast<float> (std::clamp (value, -highest, highest));
}

float LoudnessStateSerialization::targetSplForGain (float referenceSpl, float marivaneGainDb) noexcept
{
    // With a reference of 83 and a gain of -3 the target is 83 - (-3) = 86; gainForTargetSpl turns
    // 83 and 86 back into 83 - 86 = -3.
    return referenceSpl - marivaneGainDb;
}

float LoudnessStateSerialization::gainForTargetSpl (float referenceSpl, float targetSpl) noexcept
{
    // The convention is its own inverse: gain = referenceSPL - targetSPL.
    return targetSplForGain (referenceSpl, targetSpl);
}

int LoudnessStateSerialization::limitIntValue (const PluginParams& store, int index, int value) noexcept
{
    int min = 0, max = 0;
    // A range known to the store takes precedence over the choice list.
    if (store.getIntRange (index, min, max))
        return store.clampInt (index, value);
    // Without a range, the valid choices are 0 to count - 1: with four choices, 9 becomes 3 and -2
    // becomes 0. A count of 0 must skip this branch, since clamp would get an upper bound of -1
    // below its lower bound; such a value is returned unchanged.
    if (const int count = getIntChoiceCount (index); count > 0)
        return std::clamp (value, 0, count - 1);
    return value;
}

//==============================================================================
void LoudnessStateSerialization::writeParameters (juce::ValueTree& tree,
                                                  ValueSource source,
                                                  juce::ValueTree::Listener* listenerToExclude,
                                                  juce::UndoManager* undoManager) const
{
    // Asking for host values without having host parameters falls back to the store, so the
    // pointer is dereferenced below just when it is set.
    const bool fromHost = source == ValueSource::hostParameters && hasHostParameters();
    // The excluded listener is not told of these changes, so an object that listens to the tree
    // can write to it without reacting to its own update. Other listeners still hear of them.
    auto set = [&] (const char* id, const juce::var& value) {
        tree.setPropertyExcludingListener (listenerToExclude, juce::Identifier (id), value, undoManager);
    };

    for (int i = 0; i < PluginParams::numFloats; ++i)
    {
        const char* id = PluginParams::getFloatId (i);
        if (isOutputOnlyFloat (i))
        {
            // Deletes a key left in a reused tree; merely skipping it would carry an old meter
            // reading along in the state.
            if (tree.hasProperty (id))
                tree.removeProperty (id, undoManager);
            continue;
        }
        // Skipping does not delete: an old key already in the tree stays there. Its replacement is
        // written beside it, and the presence of the newer key keeps the migration row from using
        // the old value later.
        if (! isStoredFloat (i))
            continue;
        // The fallback also works per parameter: one that is not exposed to the host has no host
        // object, and its value comes from the store even when the source is the host.
        auto* parameter = fromHost ? hostParameters->getFloatParameter (i) : nullptr;
        set (id, static_cast<double> (parameter != nullptr ? parameter->get() : store.getFloat (i)));
    }

    for (int i = 0; i < PluginParams::numInts; ++i)
    {
        if (! isStoredInt (i))
            continue;
        auto* parameter = fromHost ? hostParameters->getIntParameter (i) : nullptr;
        // AudioParameterInt::get rounds its value half to even, as a host value is read everywhere.
        set (PluginParams::getIntId (i), parameter != nullptr ? parameter->get() : store.getInt (i));
    }

    for (int i = 0; i < PluginParams::numBools; ++i)
    {
        if (! isStoredBool (i))
            continue;
        auto* parameter = fromHost ? hostParameters->getBoolParameter (i) : nullptr;
        set (PluginParams::getBoolId (i), parameter != nullptr ? parameter->get() : store.getBool (i));
    }
}

juce::ValueTree LoudnessStateSerialization::createParameterState (ValueSource source) const
{
    // Starts from an empty tree, so no listener has to be excluded and there is nothing to undo.
    juce::ValueTree tree (parameterStateType);
    writeParameters (tree, source, nullptr, nullptr);
    return tree;
}

//==============================================================================
void LoudnessStateSerialization::readParameters (const juce::ValueTree& tree, bool silent) const
{
    // Latency-shaping parameters first, so that the rest is applied to the stream they shape.
    readPass (tree, silent, true);
    readPass (tree, silent, false);
    // The migrations look at which keys the tree holds, not at what the passes stored. A newer key
    // that is present therefore keeps its value from the passes.
    applyMigrations (tree, silent);
    // Has to come last, because some rows copy values from the store. Run before the passes, a
    // missing threshold would take the ceiling of the previous state instead of the one just read.
    applyDefaults (tree, silent);
}

void LoudnessStateSerialization::readPass (const juce::ValueTree& tree, bool silent, bool latencyPass) const
{
    // A key that is absent or unreadable changes nothing, so the store's value survives unless a
    // migration or default row sets it afterwards.
    auto read = [&] (ParameterRef p) {
        if (const auto value = readNumber (tree, identifierOf (p)))
            storeStateValue (store, p, *value, silent);
    };

    for (int i = 0; i < PluginParams::numFloats; ++i)
    {
        // Comparing with latencyPass puts each parameter into exactly one of the two passes;
        // readParameters needs both calls to cover the whole set.
        if (store.isLatencyFloat (i) != latencyPass)
            continue;
        // The reset to 0 is silent whatever the caller asked for, and it happens whether or not
        // the tree holds the key.
        if (isOutputOnlyFloat (i))
        {
            // The engine's outputs are never taken from a state.
            if (PluginAudioParameterState::isFloatRegistered (i))
                store.setFloat (i, true, nullptr, 0.0f);
        }
        else if (isStoredFloat (i))
            read (floatRef (i));
    }
    for (int i = 0; i < PluginParams::numInts; ++i)
        if (store.isLatencyInt (i) == latencyPass && isStoredInt (i))
            read (intRef (i));
    for (int i = 0; i < PluginParams::numBools; ++i)
        if (store.isLatencyBool (i) == latencyPass && isStoredBool (i))
            read (boolRef (i));
}

void LoudnessStateSerialization::applyMigrations (const juce::ValueTree& tree, bool silent) const
{
    for (const auto& row : migrationRows)
    {
        if (! isRegistered (row.registration))
            continue;
        // The mere presence of a newer key blocks the row, even if its value cannot be read. For
        // the timing mode this also ranks the old keys: with both timingMode and timingModeV2 in
        // the tree, the first row uses timingMode and the second is skipped.
        if (std::any_of (std::begin (row.absentKeys), std::end (row.absentKeys), [&] (const char* key) {
                return key != nullptr && tree.hasProperty (key);
            }))
            continue;

        const char* key = row.oldKey;
        // The fallback replaces an absent key, not an unreadable one: a lowLevelTypeV2 holding
        // unusable text ends the row without a look at lowLevelType.
        if (! tree.hasProperty (key) && row.fallbackKey != nullptr)
            key = row.fallbackKey;
        const auto oldValue = readNumber (tree, key);
        if (! oldValue.has_value())
            continue;
        // The result passes through storeStateValue, so a migrated number meets the same limits as
        // one read directly.
        if (const auto newValue = convert (row.conversion, row.target.kind, *oldValue))
            storeStateValue (store, row.target, *newValue, silent);
    }
}

void LoudnessStateSerialization::applyDefaults (const juce::ValueTree& tree, bool silent) const
{
    for (const auto& row : getDefaultRows())
    {
        // A negative index marks a row that runs regardless of registration, which is the case for
        // targetSPL.
        if (row.registration.index >= 0 && ! isRegistered (row.registration))
            continue;
        // Presence decides, not readability: a key with an unusable value gets no default, and the
        // parameter keeps what the store held.
        if (tree.hasProperty (identifierOf (row.target)))
            continue;

        double value = row.constant;
        // Reads the store at this moment, so a row also sees what earlier rows of this loop have
        // written.
        if (row.source == DefaultSource::currentValue)
            value = storeValueOf (store, row.from);
        else if (row.source == DefaultSource::targetSpl)
            value = targetSplForGain (store.getFloat (PARAM_FLOAT_REFERENCE_SPL),
                                      store.getFloat (PARAM_FLOAT_MARIVANE_V3));
        storeStateValue (store, row.target, value, silent);
    }
}

//==============================================================================
void LoudnessStateSerialization::writePresetHints (juce::ValueTree& tree,
                                                   const LoudnessPresetHints& hints,
                                                   juce::ValueTree::Listener* listenerToExclude)
{
    // Written without an undo manager, so undoing a parameter change does not bring back an
    // earlier preset name.
    tree.setPropertyExcludingListener (listenerToExclude, presetMatchHintId, hints.currentName, nullptr);
    tree.setPropertyExcludingListener (
        listenerToExclude, loadedPresetForcesRangesId, hints.loadedPresetForcesLoadPresetRanges, nullptr);
}

void LoudnessStateSerialization::readPresetHints (juce::ValueTree& tree,
                                                  LoudnessPresetHints& hints,
                                                  LoudnessUserSettings& settings) const
{
    // A missing or non-text name clears the hint instead of keeping the one from the previously
    // loaded state. The flag below likewise ends as false when it is missing or unreadable.
    const auto& name = tree.getProperty (presetMatchHintId);
    hints.currentName = name.isString() ? name.toString() : juce::String();
    bool forcesRanges = false;
    hints.loadedPresetForcesLoadPresetRanges =
        PluginStateValues::readBool (tree.getProperty (loadedPresetForcesRangesId), forcesRanges) &&
        forcesRanges;

    // Older versions kept the gain correction under this key. A state without it keeps the current
    // value: "enableGainCorrection" itself travels with the parameters.
    if (const auto gainCorrection = readNumber (tree, gainCorrectionId))
        store.setBool (PARAM_BOOL_ENABLE_GAIN_CORRECTION, *gainCorrection > 0.5, false, nullptr);

    // Older versions kept two user settings in the project; they only ever restrict what a preset
    // loads, so a project can switch the visuals off and the ranges on, never the other way.
    if (tree.hasProperty (loadPresetVisualsId))
    {
        // Just a readable value of 0.5 or less has an effect; an unreadable one changes no
        // setting.
        if (const auto visuals = readNumber (tree, loadPresetVisualsId);
            visuals.has_value() && *visuals <= 0.5)
            settings.update ([] (LoudnessUserSettings::Values& v) { v.loadPresetVisuals = false; });
        // The key goes whatever it held, so reading the same tree again cannot override a choice
        // the user has made since. This is why the method needs a tree it may change.
        tree.removeProperty (loadPresetVisualsId, nullptr);
    }
    if (tree.hasProperty (loadPresetRangesId))
    {
        // The test is the reverse of the one for the visuals: here a value above 0.5 acts and a
        // lower one is dropped.
        if (const auto ranges = readNumber (tree, loadPresetRangesId); ranges.has_value() && *ranges > 0.5)
            settings.update ([] (LoudnessUserSettings::Values& v) { v.loadPresetRanges = true; });
        tree.removeProperty (loadPresetRangesId, nullptr);
    }
}

//==============================================================================
void LoudnessStateSerialization::writeSnapshots (juce::ValueTree& tree, LoudnessEngineRecords& records)
{
    // The old child must go first. Otherwise the new one would be appended behind it, and
    // readSnapshots, which takes the first match, would restore the outdated set.
    const auto old = tree.getChildWithName (snapshotsType);
    if (old.isValid())
        tree.removeChild (old, nullptr);
    auto snapshots = records.getSnapshotsState();
    // With no snapshots the tree ends up without this child rather than with an empty one.
    if (snapshots.getNumChildren() > 0)
        tree.appendChild (snapshots, nullptr);
}

void LoudnessStateSerialization::readSnapshots (const juce::ValueTree& tree, LoudnessEngineRecords& records)
{
    const auto snapshots = tree.getChildWithName (snapshotsType);
    // A state without this child leaves the records untouched; it does not clear them.
    if (! snapshots.isValid())
        return;
    // A tree the records refuse leaves their snapshots as they are.
    [[maybe_unused]] const bool restored = records.restoreSnapshotsState (snapshots);
}

void LoudnessStateSerialization::writeBinary (const juce::ValueTree& tree, juce::MemoryBlock& destination)
{
    // A ValueTree is a shared handle, so the copy gives the conversion a tree of its own. An
    // invalid tree yields no XML, and the destination then keeps its previous content.
    if (const auto xml = tree.createCopy().createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

//==============================================================================
PluginStateValues::XmlLimits LoudnessStateSerialization::getStateLimits() noexcept
{
    // In XML a tree's properties become attributes and its children become elements. The attribute
    // limits must therefore leave room for the whole parameter set, and the element and depth
    // limits for the snapshots and other children; when the state grows, these numbers have to
    // keep pace.
    PluginStateValues::XmlLimits limits;
    limits.maxDepth = PluginAudioParameterState::maxStateNestingDepth;
    limits.maxElements = 256;
    limits.maxAttributes = 8192;
    limits.maxAttributeBytes = 64 * 1024;
    limits.maxBinaryBytes = maxStateBinaryBytes;
    return limits;
}

juce::ValueTree LoudnessStateSerialization::keepKnownKeys (const juce::ValueTree& tree)
{
    // Collected once, on the first call, and reused. The names cover every parameter, including
    // those that are no longer stored, because this filter decides just what may stay in the tree;
    // the reading methods decide what is used.
    static const auto known = [] {
        std::unordered_set<std::string> names;
        for (int i = 0; i < PluginParams::numFloats; ++i)
            names.insert (PluginParams::getFloatId (i));
        for (int i = 0; i < PluginParams::numInts; ++i)
            names.insert (PluginParams::getIntId (i));
        for (int i = 0; i < PluginParams::numBools; ++i)
            names.insert (PluginParams::getBoolId (i));
        // Taking the keys from the table means that a new migration row needs no entry here.
        // Without them an old state would lose its values before applyMigrations could see them.
        for (const auto& row : migrationRows)
            for (const char* key : { row.oldKey, row.fallbackKey, row.absentKeys[0], row.absentKeys[1] })
                if (key != nullptr)
                    names.insert (key);
        for (const auto* id : { &presetMatchHintId,
                                &loadedPresetForcesRangesId,
                                &gainCorrectionId,
                                &loadPresetVisualsId,
                                &loadPresetRangesId })
            names.insert (id->toString().toStdString());
        // Neither a parameter nor a hint, so these keys must be named by hand. The same goes for
        // any further property added to the state: unless it is listed, it is dropped.
        for (const char* key : { "editorWidth", "editorHeight" })
            names.insert (key);
        return names;
    }();

    // The result is a new tree of the same type; the one passed in is not changed.
    juce::ValueTree kept (tree.getType());
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        // The check is by name alone. Values are copied as they are, and their form and range are
        // checked when they are read.
        if (known.count (name.toString().toStdString()) != 0)
            kept.setProperty (name, tree.getProperty (name), nullptr);
    }
    // Children are kept by type, the first of each, and are copied whole without filtering their
    // contents. The copy is required because a ValueTree node can have just one parent, and the
    // original still belongs to the source tree.
    for (const auto& type : { snapshotsType, juce::Identifier ("ABSlotsStringIDs") })
        if (const auto child = tree.getChildWithName (type); child.isValid())
            kept.appendChild (child.createCopy(), nullptr);
    return kept;
}

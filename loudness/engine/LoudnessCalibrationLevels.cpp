/*
 * Flattens the nested calibration document into one array of atomics, so that a lookup is index
 * arithmetic and a single load. The slot numbering ties both directions together: load walks the
 * slots and asks the key functions where each number sits in the document, while getLevel turns
 * its arguments into the same slot through getSlot. A change to the numbering must therefore be
 * made in the key tables, the key functions and getSlot alike.
 */
#include "loudness/engine/LoudnessCalibrationLevels.h"

#include "framework/core/params/PluginParamTexts.h"
#include "framework/core/resources/PluginResources.h"

#include <limits>

namespace
{

constexpr float missingLevel = -std::numeric_limits<float>::infinity();

constexpr std::array<const char*, LoudnessCalibrationLevels::numWeightings> weightingKeys {
    "K_WEIGHTING", "ECMA_418", "ITU_468", "A_WEIGHTING", "C_WEIGHTING"
};
constexpr std::array<const char*, 3> windowedKeys { "MOMENTARY", "SHORT_TERM", "INTEGRATED" };
constexpr std::array<const char*, 3> plainKeys { "RMS", "PEAK", "TRUE_PEAK" };
// Slots 0 to 14 are windowed, five weightings per measurement; 15, 16 and 17 follow in the order
// of plainKeys.
constexpr int firstPlainSlot =
    static_cast<int> (windowedKeys.size()) * LoudnessCalibrationLevels::numWeightings;

/** The number under `key` of an object, or the missing level. */
float numberOf (const juce::var& object, const char* key)
{
    const auto* properties = object.getDynamicObject();
    if (properties == nullptr)
        return missingLevel;
    const auto& value = properties->getProperty (juce::Identifier (key));
    // Checked by type because juce::var would convert a string or a bool to a number, and true
    // would pass as level 1.
    if (! (value.isDouble() || value.isInt() || value.isInt64()))
        return missingLevel;
    return static_cast<float> (static_cast<double> (value));
}

} // namespace

LoudnessCalibrationLevels::LoudnessCalibrationLevels() noexcept
{
    // Without this an unloaded table would not read as missing: a zero would pass for a real
    // level.
    for (auto& level : levels)
        level.store (missingLevel, std::memory_order_relaxed);
}

const char* LoudnessCalibrationLevels::getMeasurementKey (int slot) noexcept
{
    if (slot < 0 || slot >= numLevelsPerSignal)
        return nullptr;
    // Slot 12 gives 12 / 5 = 2, INTEGRATED, and getWeightingKey gives 12 % 5 = 2, ITU_468; slot 16
    // gives plainKeys[1], PEAK.
    return slot < firstPlainSlot ? windowedKeys[static_cast<std::size_t> (slot / numWeightings)]
                                 : plainKeys[static_cast<std::size_t> (slot - firstPlainSlot)];
}

const char* LoudnessCalibrationLevels::getWeightingKey (int slot) noexcept
{
    if (slot < 0 || slot >= firstPlainSlot)
        return nullptr;
    return weightingKeys[static_cast<std::size_t> (slot % numWeightings)];
}

int LoudnessCalibrationLevels::getSlot (int loudnessType, int weighting) noexcept
{
    // Tested by the windowed types only: RMS with weighting 9 still selects slot 15, momentary
    // with 9 gives -1.
    const bool weighted = weighting >= 0 && weighting < numWeightings;
    switch (loudnessType)
    {
        case LOUDNESS_TYPE_MOMENTARY:
        case LOUDNESS_TYPE_MOMENTARY_LINKED:
            return weighted ? weighting : -1;
        case LOUDNESS_TYPE_SHORT_TERM:
        case LOUDNESS_TYPE_SHORT_TERM_LINKED:
            return weighted ? numWeightings + weighting : -1;
        case LOUDNESS_TYPE_INTEGRATED:
        case LOUDNESS_TYPE_INTEGRATED_LINKED:
            return weighted ? 2 * numWeightings + weighting : -1;
        case LOUDNESS_TYPE_RMS:
        case LOUDNESS_TYPE_RMS_LINKED:
            return firstPlainSlot;
        case LOUDNESS_TYPE_PEAK:
        case LOUDNESS_TYPE_PEAK_LINKED:
            return firstPlainSlot + 1;
        case LOUDNESS_TYPE_TRUE_PEAK:
        case LOUDNESS_TYPE_TRUE_PEAK_LINKED:
            return firstPlainSlot + 2;
        default:
            return -1;
    }
}

void LoudnessCalibrationLevels::load (const juce::var& document)
{
    // A missing object yields a void var here and below, so every slot is still written and no
    // level of an earlier document survives.
    const auto calibration = document.getProperty (juce::Identifier ("calibration"), {});
    for (int type = 0; type < numLoudnessCalibrationSignals; ++type)
    {
        const auto signal =
            calibration.getProperty (juce::Identifier (getCalibrationSignalDocumentKey (type)), {});
        for (int slot = 0; slot < numLevelsPerSignal; ++slot)
        {
            const char* weightingKey = getWeightingKey (slot);
            const float level =
                weightingKey != nullptr
                    ? numberOf (signal.getProperty (juce::Identifier (getMeasurementKey (slot)), {}),
                                weightingKey)
                    : numberOf (signal, getMeasurementKey (slot));
            levels[static_cast<std::size_t> (type * numLevelsPerSignal + slot)].store (
                level, std::memory_order_relaxed);
        }
    }
}

void LoudnessCalibrationLevels::loadEmbedded()
{
    load (juce::JSON::parse (PluginResources::getText ("calibration_json")));
}

float LoudnessCalibrationLevels::getLevel (int signalType, int loudnessType, int weighting) const noexcept
{
    const int slot = getSlot (loudnessType, weighting);
    if (! isCalibrationSignalType (signalType) || slot < 0)
        return missingLevel;
    // Signal 1 with slot 12 reads entry 1 * 18 + 12 = 30.
    return levels[static_cast<std::size_t> (signalType * numLevelsPerSignal + slot)].load (
        std::memory_order_relaxed);
}

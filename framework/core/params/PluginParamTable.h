#pragma once

/** Row records of the compiled-in parameter table (PluginParamTable.cpp). Internal to the store and
    its lookups: other code reads the table through the static lookups of PluginParams. */

#include "PluginParamIds.h"
#include "PluginSliderLook.h"

#include <array>
#include <cstdint>

/** Which reset writes a row's default: group A, the block-size group, group C, or none. */
enum class PluginParamGroup : std::uint8_t
{
    resetA,
    resetBlockSize,
    resetC,
    resetNever
};

struct PluginParamFloatRow
{
    const char* id;
    const char* name;
    const char* label;
    const char* description;
    float defaultValue;
    PluginParamGroup group;
    bool latency;
    bool deferred;
};

struct PluginParamIntRow
{
    const char* id;
    const char* name;
    const char* description;
    int defaultValue;
    PluginParamGroup group;
    bool latency;
    bool deferred;
};

struct PluginParamBoolRow
{
    const char* id;
    const char* name;
    const char* label;
    const char* description;
    bool defaultValue; ///< for `hostBPM` the default inside a host
    PluginParamGroup group;
    bool latency;
    bool deferred;
};

extern const std::array<PluginParamFloatRow, numPluginParamFloats> pluginParamFloatRows;
/** The slider-style column of the float rows, by row index (PluginParamSliderStyles.cpp). */
extern const std::array<PluginSliderLook, numPluginParamFloats> pluginParamSliderLooks;
extern const std::array<PluginParamIntRow, numPluginParamInts> pluginParamIntRows;
extern const std::array<PluginParamBoolRow, numPluginParamBools> pluginParamBoolRows;

#pragma once

// Fixtures of the preset tests: a store with globals on the settings file of a temporary home folder,
// the user settings set for a test and put back afterwards, a target that records what a load asks of
// the engine, and small helpers over preset JSON.

#include "loudness/engine/LoudnessGlobals.h"
#include "loudness/engine/tests/TemporarySettings.h"
#include "loudness/measurement/LoudnessParams.h"
#include "loudness/processor/LoudnessPresetTarget.h"
#include "loudness/processor/LoudnessPresets.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

/** Sets the three preset-loading user settings for a scope; the previous values come back after. */
class ScopedPresetSettings
{
public:
    ScopedPresetSettings (bool resetOnPresetLoad, bool loadPresetVisuals, bool loadPresetRanges)
        : saved (LoudnessUserSettings::getInstance().getValues())
    {
        set (resetOnPresetLoad, loadPresetVisuals, loadPresetRanges);
    }

    ~ScopedPresetSettings()
    {
        LoudnessUserSettings::getInstance().update ([this] (LoudnessUserSettings::Values& v) { v = saved; });
    }

    static void set (bool resetOnPresetLoad, bool loadPresetVisuals, bool loadPresetRanges)
    {
        LoudnessUserSettings::getInstance().update ([=] (LoudnessUserSettings::Values& v) {
            v.resetOnPresetLoad = resetOnPresetLoad;
            v.loadPresetVisuals = loadPresetVisuals;
            v.loadPresetRanges = loadPresetRanges;
        });
    }

    ScopedPresetSettings (const ScopedPresetSettings&) = delete;
    ScopedPresetSettings& operator= (const ScopedPresetSettings&) = delete;

private:
    LoudnessUserSettings::Values saved;
};

/** A store target that counts what a load asks of the engine. */
class RecordingPresetTarget : public LoudnessStorePresetTarget
{
public:
    using LoudnessStorePresetTarget::LoudnessStorePresetTarget;

    void suspendProcessing() override
    {
        ++suspends;
        maxDepth = std::max (maxDepth, suspends - resumes);
    }
    void resumeProcessing() noexcept override { ++resumes; }
    void resetParameters (bool all, bool blockSize, bool silent, PluginParamResetFilter filter) override
    {
        ++resets;
        lastResetFilter = filter;
        LoudnessStorePresetTarget::resetParameters (all, blockSize, silent, filter);
    }
    void setPresetForcesRanges (bool forces) override { forcesRanges = forces; }

    int suspends = 0, resumes = 0, maxDepth = 0, resets = 0;
    PluginParamResetFilter lastResetFilter = nullptr;
    bool forcesRanges = false;
};

/** Appends entries to the shared list of `type` (as the preset manager would). */
inline void appendToSharedList (PresetType type, const std::vector<juce::var>& entries)
{
    LoudnessPresets::editSharedList (type, [&] (juce::Array<juce::var>& list) {
        for (const auto& entry : entries)
            list.add (entry);
        return true;
    });
}

/** A parameter store at its defaults with globals on a fresh home's settings file, and the presets and
    themes objects on them. The settings file is read once, as a processor reads it. */
class PresetFixture : public ::testing::Test
{
protected:
    PresetFixture()
        : settingsStore (home.makeStore()),
          globals (nullptr, &params, *settingsStore),
          target (params, globals),
          presets (PRESET_TYPE_PRESETS, target),
          themes (PRESET_TYPE_THEMES, target)
    {
        globals.syncSettings (PluginGlobals::syncStartup);
        params.resetParams (true, true, true);
        // Reading the settings file set the user settings: now they are the test's.
        ScopedPresetSettings::set (false, true, true);
    }

    ScopedPresetSettings settings { false, true, true };
    ScopedTemporaryHome home;
    std::unique_ptr<PluginGlobals::SettingsStore> settingsStore;
    LoudnessParams params;
    LoudnessGlobals globals;
    RecordingPresetTarget target;
    LoudnessPresets presets;
    LoudnessPresets themes;
};

/** Parses JSON written in a test (which must parse). */
inline juce::var json (const char* text)
{
    juce::var value;
    const auto result = juce::JSON::parse (juce::String::fromUTF8 (text), value);
    EXPECT_TRUE (result.wasOk()) << text;
    return value;
}

/** The entry of the shared list named `name` (void when none). */
inline juce::var sharedEntry (PresetType type, const juce::String& name)
{
    const auto list = LoudnessPresets::getSharedList (type);
    if (const auto* entries = list.getArray())
        for (const auto& entry : *entries)
            if (LoudnessPresets::getName (entry) == name)
                return entry;
    return {};
}

/** Values of two states that differ: (kind, index) pairs in the reset-filter numbering. */
inline std::vector<std::pair<int, int>> differences (const PluginParameterState& a,
                                                     const PluginParameterState& b)
{
    std::vector<std::pair<int, int>> changed;
    for (int i = 0; i < PluginParams::numInts; ++i)
        if (a.ints[(size_t) i] != b.ints[(size_t) i])
            changed.emplace_back (PARAM_RESET_KIND_INT, i);
    for (int i = 0; i < PluginParams::numFloats; ++i)
        if (a.floats[(size_t) i] != b.floats[(size_t) i])
            changed.emplace_back (PARAM_RESET_KIND_FLOAT, i);
    for (int i = 0; i < PluginParams::numBools; ++i)
        if (a.bools[(size_t) i] != b.bools[(size_t) i])
            changed.emplace_back (PARAM_RESET_KIND_BOOL, i);
    return changed;
}

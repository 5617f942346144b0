/*
 * Moves one mutex-guarded record between memory and a juce::PropertySet, and gives callers whole
 * copies or single values derived from it. load overwrites every field, so a change made in memory
 * is lost if load runs before save has written it to the same set. load, save and getKeys spell
 * out the same sixteen keys separately; a new setting has to be added to all three and to the
 * record.
 */
#include "loudness/engine/LoudnessUserSettings.h"

#include "framework/core/settings/PluginUiScale.h"

#include <juce_data_structures/juce_data_structures.h>

const std::array<const char*, LoudnessUserSettings::numKeys>& LoudnessUserSettings::getKeys() noexcept
{
    // Too many entries for numKeys fail to compile, but too few would leave null pointers at the
    // end. Static storage keeps the returned reference valid after the call.
    static constexpr std::array<const char*, numKeys> keys {
        renderBppKey,        velocitySensitiveKnobsKey, resetOnPresetLoadKey, loadPresetVisualsKey,
        loadPresetRangesKey, scaleFactorAxisKey,        meterFilenameKey,     panelFilenameKey,
        sliderFilenameKey,   backgroundFilenameKey,     meterExternalKey,     panelExternalKey,
        sliderExternalKey,   backgroundExternalKey,     exportDirectoryKey,   exportPatternKey,
    };
    return keys;
}

LoudnessUserSettings& LoudnessUserSettings::getInstance()
{
    // Built on the first call; C++ makes that initialisation happen once even when several threads
    // arrive together.
    static LoudnessUserSettings instance;
    return instance;
}

bool LoudnessUserSettings::isFirstStart (juce::PropertySet& settings)
{
    // A plain property set, or a null cast result in general, counts as having no file, so only
    // the two keys can then rule out a first start.
    const auto* file = dynamic_cast<juce::PropertiesFile*> (&settings);
    const bool fileExists = file != nullptr && file->getFile().existsAsFile();
    return ! fileExists && ! settings.containsKey (loadPresetVisualsKey) &&
           ! settings.containsKey (loadPresetRangesKey);
}

void LoudnessUserSettings::load (juce::PropertySet& settings, bool loadPresetRangesDefault)
{
    // Computed before the lock: the music folder lookup reads a file.
    const bool firstStart = isFirstStart (settings);
    const auto exportDirectoryDefault = getDefaultExportDirectory();
    // Supplies the fallback for three fields only. The others are given per key below, because
    // load defaults can differ from the process-start values, as with the export folder.
    const Values defaults;

    const std::lock_guard<std::mutex> lock (mutex);
    auto& v = values;
    v.renderBPP = settings.getIntValue (renderBppKey, defaults.renderBPP);
    v.velocitySensitiveKnobs = settings.getBoolValue (velocitySensitiveKnobsKey, false);
    // A stored value wins; firstStart decides only when the key is absent. With an existing file
    // that lacks the key, the result is false.
    v.resetOnPresetLoad = settings.getBoolValue (resetOnPresetLoadKey, firstStart);
    v.loadPresetVisuals = settings.getBoolValue (loadPresetVisualsKey, true);
    v.loadPresetRanges = settings.getBoolValue (loadPresetRangesKey, loadPresetRangesDefault);
    v.scaleFactorAxis = settings.getValue (scaleFactorAxisKey, defaults.scaleFactorAxis);
    v.meterFilename = settings.getValue (meterFilenameKey);
    v.panelFilename = settings.getValue (panelFilenameKey);
    v.sliderFilename = settings.getValue (sliderFilenameKey);
    v.backgroundFilename = settings.getValue (backgroundFilenameKey);
    v.meterExternal = settings.getBoolValue (meterExternalKey, false);
    v.panelExternal = settings.getBoolValue (panelExternalKey, false);
    v.sliderExternal = settings.getBoolValue (sliderExternalKey, false);
    v.backgroundExternal = settings.getBoolValue (backgroundExternalKey, false);
    v.exportDirectory = settings.getValue (exportDirectoryKey, exportDirectoryDefault);
    v.exportPattern = settings.getValue (exportPatternKey, defaults.exportPattern);
}

void LoudnessUserSettings::save (juce::PropertySet& settings) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    const auto& v = values;
    settings.setValue (renderBppKey, v.renderBPP);
    settings.setValue (velocitySensitiveKnobsKey, v.velocitySensitiveKnobs);
    settings.setValue (resetOnPresetLoadKey, v.resetOnPresetLoad);
    settings.setValue (loadPresetVisualsKey, v.loadPresetVisuals);
    settings.setValue (loadPresetRangesKey, v.loadPresetRanges);
    settings.setValue (scaleFactorAxisKey, v.scaleFactorAxis);
    settings.setValue (meterFilenameKey, v.meterFilename);
    settings.setValue (panelFilenameKey, v.panelFilename);
    settings.setValue (sliderFilenameKey, v.sliderFilename);
    settings.setValue (backgroundFilenameKey, v.backgroundFilename);
    settings.setValue (meterExternalKey, v.meterExternal);
    settings.setValue (panelExternalKey, v.panelExternal);
    settings.setValue (sliderExternalKey, v.sliderExternal);
    settings.setValue (backgroundExternalKey, v.backgroundExternal);
    settings.setValue (exportDirectoryKey, v.exportDirectory);
    settings.setValue (exportPatternKey, v.exportPattern);
}

LoudnessUserSettings::Values LoudnessUserSettings::getValues() const
{
    // The returned copy is complete before the guard is destroyed, so it cannot mix fields from
    // two updates.
    const std::lock_guard<std::mutex> lock (mutex);
    return values;
}

float LoudnessUserSettings::getAxisScaleFactor() const
{
    // Declared outside the inner block so that the text outlives the lock and is parsed after the
    // mutex is released.
    juce::String text;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        text = values.scaleFactorAxis;
    }
    return PluginUiScale::parseScaleFactor (text);
}

int LoudnessUserSettings::getRenderTargetBits (int renderBPP) noexcept
{
    static constexpr int halfFloatBits = 16;
    static constexpr int floatBits = 32;
    static constexpr int integerBits = 8;
    // For example, 16 gives 16 and 32 gives 32, while 24, 0 and negative values all give 8.
    return renderBPP == halfFloatBits || renderBPP == floatBits ? renderBPP : integerBits;
}

juce::String LoudnessUserSettings::getDefaultExportDirectory()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory).getFullPathName();
}

const char* LoudnessUserSettings::getResetOnPresetLoadDescription() noexcept
{
    return "Reset parameters before loading ordinary presets, saved with user scope";
}

const char* LoudnessUserSettings::getLoadPresetVisualsDescription() noexcept
{
    return "Load associated theme and visualization settings when loading a preset, saved with user scope";
}

const char* LoudnessUserSettings::getLoadPresetRangesDescription() noexcept
{
    return "Load associated source/target ranges when loading a preset (if available), saved with user "
           "scope. Factory Purpose presets always load their required ranges";
}

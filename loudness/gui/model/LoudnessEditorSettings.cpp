/*
 * Gives the editor plain functions over the process-wide user settings record. A getter takes the
 * record's values and picks one field; a setter passes update a lambda that changes only its own
 * fields, leaving the rest of the record as it is. The texture functions share one mapping from
 * index to fields, so reading and writing agree on which image an index means.
 */
#include "loudness/gui/model/LoudnessEditorSettings.h"

#include "loudness/engine/LoudnessGlobals.h"
#include "loudness/measurement/LoudnessParams.h"

#include <utility>

namespace LoudnessEditorSettingsDetail
{
LoudnessUserSettings& settings()
{
    return LoudnessGlobals::getUserSettings();
}

/** The fields of a texture (a texture index outside 0 to 3 reads the background's). */
template <typename Values>
auto textureFields (Values& values, int texture)
{
    // The pair points into the values passed in, so it must not outlive them. Index 3 has no case
    // of its own and takes the default, as does -1 or 7.
    switch (texture)
    {
        case 0:
            return std::pair (&values.panelFilename, &values.panelExternal);
        case 1:
            return std::pair (&values.meterFilename, &values.meterExternal);
        case 2:
            return std::pair (&values.sliderFilename, &values.sliderExternal);
        default:
            return std::pair (&values.backgroundFilename, &values.backgroundExternal);
    }
}
} // namespace LoudnessEditorSettingsDetail

namespace LoudnessEditorSettings
{
int getRenderBitsPerPixel()
{
    return LoudnessEditorSettingsDetail::settings().getValues().renderBPP;
}

void setRenderBitsPerPixel (int bits)
{
    LoudnessEditorSettingsDetail::settings().update ([bits] (auto& values) { values.renderBPP = bits; });
}

bool getVelocitySensitiveKnobs()
{
    return LoudnessEditorSettingsDetail::settings().getValues().velocitySensitiveKnobs;
}

void setVelocitySensitiveKnobs (bool on)
{
    LoudnessEditorSettingsDetail::settings().update (
        [on] (auto& values) { values.velocitySensitiveKnobs = on; });
}

juce::String getAxisScaleText()
{
    return LoudnessEditorSettingsDetail::settings().getValues().scaleFactorAxis;
}

void setAxisScaleText (const juce::String& text)
{
    LoudnessEditorSettingsDetail::settings().update (
        [&text] (auto& values) { values.scaleFactorAxis = text; });
}

float getAxisScaleFactor()
{
    return LoudnessEditorSettingsDetail::settings().getAxisScaleFactor();
}

Texture getTexture (int texture)
{
    // A named copy is needed because the two pointers below refer to its fields; the returned
    // Texture then copies what they point at.
    auto values = LoudnessEditorSettingsDetail::settings().getValues();
    auto [filename, external] = LoudnessEditorSettingsDetail::textureFields (values, texture);
    return { *filename, *external };
}

void setTexture (int texture, const Texture& setting)
{
    LoudnessEditorSettingsDetail::settings().update ([texture, &setting] (auto& values) {
        // File name and external flag change in the same update, so the two are written as one
        // setting.
        auto [filename, external] = LoudnessEditorSettingsDetail::textureFields (values, texture);
        *filename = setting.filename;
        *external = setting.external;
    });
}

bool isCaptureRun()
{
    return LoudnessParams::isCaptureRun();
}
} // namespace LoudnessEditorSettings

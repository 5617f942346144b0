#pragma once

/** The per-user settings the editor's pages and controls read and change: how the editor renders and
    scales, whether knobs drag by velocity, and which texture images it uses. One record per process,
    shared by every editor (the engine layer keeps it with the settings file); a change made here
    reaches the others on their next read and the settings file at the next synchronisation.

    Threads: any thread but the audio thread; each call takes the record's leaf mutex once. */

#include <juce_core/juce_core.h>

namespace LoudnessEditorSettings
{
/** Bits per colour component of the editor's offscreen targets: 8, 16 or 32 (anything stored else
    reads as it is stored). */
[[nodiscard]] int getRenderBitsPerPixel();
void setRenderBitsPerPixel (int bits);

/** Knobs drag by velocity. */
[[nodiscard]] bool getVelocitySensitiveKnobs();
void setVelocitySensitiveKnobs (bool on);

/** The axis label scale as its menu text ("100%"), and as a factor (70 to 150 % gives 0.7 to 1.5,
    anything else 1). */
[[nodiscard]] juce::String getAxisScaleText();
void setAxisScaleText (const juce::String& text);
[[nodiscard]] float getAxisScaleFactor();

/** The textures the theme page replaces: 0 panel, 1 meter, 2 slider, 3 background. */
inline constexpr int numTextures = 4;
/** A texture's stored file name and whether the file replaces the built-in image. */
struct Texture
{
    juce::String filename;
    bool external = false;
};
[[nodiscard]] Texture getTexture (int texture);
void setTexture (int texture, const Texture& setting);

/** The process runs a scripted capture (its command line names one). [any] */
[[nodiscard]] bool isCaptureRun();
} // namespace LoudnessEditorSettings

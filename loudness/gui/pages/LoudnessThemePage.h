#pragma once

/** The theme page (main tab 3): the visualisation on top, then "Colors" (the theme preset box with the
    theme manager button, and per colour slot its picker with the red, green and blue sliders) and
    "Textures" (per replaceable texture: its title, the chosen file's name and "Browse ..." or "Close").

    The colour pickers draw their slot's current colour as a swatch. A texture file is chosen through an
    asynchronous file chooser (the editor never runs a nested modal loop); the choice is stored in the
    user settings ("<texture>Filename" and "<texture>External") whether or not the file is a readable
    image, and the row names the file. A file the product's bounded image reader cannot read is shown
    with the reader's reason, and the renderer keeps the built-in image for it.

    Threads: [message] throughout. */

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class LoudnessGuiStandard;

namespace LoudnessThemePage
{
constexpr float pickerWidth = 24.0f;
constexpr float componentLabelWidth = 75.0f;
constexpr float textureButtonWidth = 160.0f;
constexpr float colorsMinHeight = 169.0f;
constexpr float texturesMinHeight = 130.0f;
constexpr int numTextures = 4;

/** The four textures: 0 panel, 1 meter, 2 slider, 3 background. */
struct TextureKeys
{
    const char* title;
    const char* label;
    const char* browse;
    const char* close;
    const char* kind; ///< "panel", "meter", ... (tooltips)
};
[[nodiscard]] const TextureKeys& getTextureKeys (int texture);

/** The stored file name and external flag of a texture. */
struct TextureSetting
{
    juce::String filename;
    bool external = false;
};
[[nodiscard]] TextureSetting getTextureSetting (int texture);
/** Stores a texture choice (an empty file: back to the built-in image). */
void setTextureSetting (int texture, const juce::File& file);

/** Asks for a file; the default runs an asynchronous juce::FileChooser and calls `done` with the
    chosen file, or with no file when cancelled. Tests replace it. */
using FileRequest = std::function<void (std::function<void (const juce::File&)> done)>;

/** Registers the theme page on main tab 3 (`request`: null uses the asynchronous file chooser). */
void installThemePage (LoudnessGuiStandard& surface, FileRequest request = nullptr);
} // namespace LoudnessThemePage

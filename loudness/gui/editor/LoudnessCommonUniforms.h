#pragma once

/** The values every draw of the editor sets in its program (the common uniforms), computed from plain
    inputs so they can be checked without a context. The renderer fills the inputs at each draw from the
    parameter store (atomic reads), the theme colours, its own fade and the published engine values of
    the frame it collected, then hands the values to ShaderUniforms. [render] or [any] */

#include <array>

struct LoudnessUniformInputs
{
    // The draw.
    int width = 1, height = 1; ///< pass size in pixels
    int renderTargetWidth = 1, renderTargetHeight = 1;
    float barFlag = 0.0f, dottedFlag = 0.0f, factor = 1.0f;
    bool noFill = false;
    // Time and fade.
    double timeMs = 0.0;
    float fadeIn = 1.0f;
    // View (render-target pixels, y from the top for the plot rectangle).
    std::array<float, 4> plotRect {};
    std::array<float, 2> plotCentre {};
    /** The mouse relative to the editor, in component units; and the editor's height. */
    float mouseX = 0.0f, mouseY = 0.0f;
    float editorWidth = 1.0f, editorHeight = 1.0f;
    // Theme: colours 0 to 3 and the background, each (r, g, b) 0..1.
    std::array<std::array<float, 3>, 4> themeColours {};
    std::array<float, 3> backgroundColour {};
    // Parameters.
    bool preferDark = false, deltaField = false, vibeCheck = false, breath = false, milkMode = false;
    float deltaX = 1.0f, deltaY = 1.0f, deltaT = 0.0f;
    float shaderParam1 = 0.0f, shaderParam2 = 0.0f, shaderParam3 = 0.0f;
    float panelParam1 = 0.0f, panelParam2 = 0.0f, panelParam3 = 0.0f;
    float gainReduction = 0.0f;
    /** The engine's published shader value (its breathing level). */
    float publishedShaderValue = 0.0f;
};

struct LoudnessUniformValues
{
    using Vec4 = std::array<float, 4>;
    Vec4 resolution {}, hud {}, themeParam {}, background {}, foreground {}, deltaFieldParam {},
        shaderParam {}, panelParam {}, mousePos {};
    std::array<float, 2> center {};
    float deltaFieldWeight = 0.0f;
};

namespace LoudnessCommonUniforms
{
/** The design size the theme parameter carries: target sizes are measured against 1024 x 576. */
inline constexpr float designWidth = 1024.0f;
inline constexpr float designHeight = 576.0f;

/** The theme colour the foreground mixes toward for "panelParam2": 1 below 0.25, 0 below 0.5, 2 below
    0.75, else 3. [any] */
[[nodiscard]] int getForegroundSlot (float panelParam2) noexcept;
/** How far the foreground moves from colour 3 toward that slot: "panelParam3" in dark mode, else its
    complement. [any] */
[[nodiscard]] float getForegroundProportion (bool preferDark, float panelParam3) noexcept;
/** The fourth component of "deltaFieldParam": 1 unless "breath" or "vibeCheck"; with "vibeCheck" a
    quarter of the gain reduction, else ten times the published value. [any] */
[[nodiscard]] float
getDeltaFieldStrength (bool breath, bool vibeCheck, float gainReduction, float publishedShaderValue) noexcept;
/** Every common uniform from the inputs. [any] */
[[nodiscard]] LoudnessUniformValues compute (const LoudnessUniformInputs& in) noexcept;
} // namespace LoudnessCommonUniforms

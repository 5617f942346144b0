/*
 * Turns one draw's plain inputs into the vectors its program receives. compute does the work in a
 * single pass without keeping state, and the small helpers choose the foreground's target colour,
 * its mix and the delta field's strength. Sizes arrive in three spaces (pass pixels, render-target
 * pixels and editor units), and much of the arithmetic converts between them. Time enters only as
 * slow sine and cosine terms, so equal inputs give equal values.
 */
#include "loudness/gui/editor/LoudnessCommonUniforms.h"

#include <algorithm>
#include <cmath>

namespace LoudnessCommonUniforms
{
int getForegroundSlot (float panelParam2) noexcept
{
    // The bounds are exclusive: exactly 0.25 already selects slot 0.
    if (panelParam2 < 0.25f)
        return 1;
    if (panelParam2 < 0.5f)
        return 0;
    if (panelParam2 < 0.75f)
        return 2;
    return 3;
}

float getForegroundProportion (bool preferDark, float panelParam3) noexcept
{
    return preferDark ? panelParam3 : 1.0f - panelParam3;
}

float getDeltaFieldStrength (bool breath,
                             bool vibeCheck,
                             float gainReduction,
                             float publishedShaderValue) noexcept
{
    constexpr float vibeScale = 0.25f, breathScale = 10.0f;
    // Tested before "breath", so it decides when both are on.
    if (vibeCheck)
        return vibeScale * gainReduction;
    if (breath)
        return breathScale * publishedShaderValue;
    return 1.0f;
}

LoudnessUniformValues compute (const LoudnessUniformInputs& in) noexcept
{
    LoudnessUniformValues v;
    const float s = (float) (in.timeMs / 1000.0);
    // Sizes below 1 are raised to 1 because both are divisors on the next line.
    const float width = (float) std::max (1, in.width), height = (float) std::max (1, in.height);
    const float sx = (float) in.renderTargetWidth / width, sy = (float) in.renderTargetHeight / height;

    // The fourth component of "resolution" is read by no program.
    v.resolution = { width, height, std::sin (s / 3.0f), 0.0f };
    // From render-target to pass pixels: with a 2048 wide target and a 512 wide pass, sx is 4 and
    // a plot x of 400 becomes 100. The centre below stays in the units it came in.
    v.hud = { in.plotRect[0] / sx, in.plotRect[1] / sy, in.plotRect[2] / sx, in.plotRect[3] / sy };
    v.center = in.plotCentre;
    v.themeParam = { designWidth, designHeight, in.barFlag, in.dottedFlag };
    v.background = { in.backgroundColour[0], in.backgroundColour[1], in.backgroundColour[2], 1.0f };

    // When the slot is 3, both ends of the mix are the same colour and the proportion has no
    // effect.
    const auto& to = in.themeColours[(size_t) getForegroundSlot (in.panelParam2)];
    const auto& from = in.themeColours[3];
    const float p = getForegroundProportion (in.preferDark, in.panelParam3);
    v.foreground = { from[0] + (to[0] - from[0]) * p,
                     from[1] + (to[1] - from[1]) * p,
                     from[2] + (to[2] - from[2]) * p,
                     1.0f };

    const bool delta = in.deltaField || in.vibeCheck;
    // "breath" alone leaves the weight at 0; it only changes the strength in the fourth component
    // below.
    v.deltaFieldWeight = delta ? in.fadeIn : 0.0f;
    // Each offset swings by a quarter around its setting, once in about 6.3 seconds. X and the
    // third component share the sine while y follows the cosine, so at time 0 x is at its setting
    // and y at 1.25 times its own.
    v.deltaFieldParam = { in.deltaX * (1.0f + 0.25f * std::sin (s)),
                          in.deltaY * (1.0f + 0.25f * std::cos (s)),
                          sx * in.deltaT * (1.0f + 0.25f * std::sin (s)),
                          getDeltaFieldStrength (
                              in.breath, in.vibeCheck, in.gainReduction, in.publishedShaderValue) };
    v.shaderParam = { in.shaderParam1 * in.fadeIn,
                      in.noFill ? 0.0f : in.shaderParam2,
                      in.factor * in.shaderParam3,
                      in.milkMode ? 1.0f : 0.0f };
    v.panelParam = { in.panelParam1,
                     in.panelParam2,
                     getForegroundProportion (in.preferDark, in.panelParam3),
                     in.milkMode ? 1.0f : 0.0f };
    const float mx = in.mouseX * (float) in.renderTargetWidth / std::max (1.0f, in.editorWidth);
    // Flips y to count from the bottom: in an editor 500 high with a target 1000 high, mouse y 100
    // becomes 1000 - 200 = 800.
    const float my = (float) in.renderTargetHeight -
                     in.mouseY * (float) in.renderTargetHeight / std::max (1.0f, in.editorHeight);
    v.mousePos = { mx, my, 0.0f, 0.0f };
    return v;
}
} // namespace LoudnessCommonUniforms

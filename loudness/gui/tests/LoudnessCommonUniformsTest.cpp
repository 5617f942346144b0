// The common uniforms of the editor's draws, computed without a context: the foreground's colour slot
// and proportion, the delta field's strength, and the scalings between pass and render-target pixels.

#include "loudness/gui/editor/LoudnessCommonUniforms.h"

#include <gtest/gtest.h>

#include <cmath>

namespace MARIVANE_UNITY_ID
{

// Checks how panelParam2 picks a theme colour and how panelParam3 sets the amount of it, first
// through the helpers and then through compute.
TEST (LoudnessCommonUniforms, ForegroundSlotAndProportion)
{
    // Each quarter of the range picks one slot, in the order 1, 0, 2, 3. A boundary belongs to the
    // quarter above it, so 0.25 already gives slot 0, and 1.0 stays in the last quarter.
    const std::pair<float, int> slots[] = { { 0.0f, 1 }, { 0.2f, 1 },  { 0.25f, 0 }, { 0.3f, 0 }, { 0.5f, 2 },
                                            { 0.6f, 2 }, { 0.75f, 3 }, { 0.9f, 3 },  { 1.0f, 3 } };
    for (const auto& [panelParam2, slot] : slots)
        EXPECT_EQ (LoudnessCommonUniforms::getForegroundSlot (panelParam2), slot) << panelParam2;
    // With the flag false the proportion is inverted, 1 - 0.25 = 0.75; with it true the value
    // passes through.
    EXPECT_FLOAT_EQ (LoudnessCommonUniforms::getForegroundProportion (false, 0.25f), 0.75f);
    EXPECT_FLOAT_EQ (LoudnessCommonUniforms::getForegroundProportion (true, 0.25f), 0.25f);

    // Colour 3 moved toward the chosen slot by the proportion.
    LoudnessUniformInputs in;
    in.themeColours = {
        { { 1.0f, 0.0f, 0.0f }, { 0.0f, 1.0f, 0.0f }, { 0.0f, 0.0f, 1.0f }, { 0.0f, 0.0f, 0.0f } }
    };
    in.panelParam2 = 0.2f; // slot 1, green
    in.panelParam3 = 0.25f;
    // The flag keeps its default here, so the proportion is 0.75. Colour 3 is black, which makes
    // green 0 + 0.75 * (1 - 0) = 0.75 and leaves red at 0.
    const auto v = LoudnessCommonUniforms::compute (in);
    EXPECT_FLOAT_EQ (v.foreground[1], 0.75f);
    EXPECT_FLOAT_EQ (v.foreground[0], 0.0f);
    EXPECT_FLOAT_EQ (v.foreground[3], 1.0f);
    EXPECT_FLOAT_EQ (v.panelParam[2], 0.75f);
}

// Checks the strength for each combination of the two modes, then the weight and the shader
// parameters that depend on the fade and the flags.
TEST (LoudnessCommonUniforms, DeltaFieldStrengthAndWeight)
{
    struct Case
    {
        bool breath, vibe;
        float expected;
    };
    // Breath alone gives 10 * 0.07 = 0.7. Vibe gives 0.25 * -6 = -1.5 and wins when both are set.
    const Case cases[] = { { false, false, 1.0f },
                           { true, false, 10.0f * 0.07f },
                           { true, true, 0.25f * -6.0f },
                           { false, true, 0.25f * -6.0f } };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (LoudnessCommonUniforms::getDeltaFieldStrength (c.breath, c.vibe, -6.0f, 0.07f),
                         c.expected)
            << c.breath << c.vibe;

    LoudnessUniformInputs in;
    // The fade alone gives no weight; once vibeCheck turns the field on, the weight equals the
    // fade, 0.4.
    in.fadeIn = 0.4f;
    EXPECT_FLOAT_EQ (LoudnessCommonUniforms::compute (in).deltaFieldWeight, 0.0f) << "no field, no weight";
    in.vibeCheck = true;
    EXPECT_FLOAT_EQ (LoudnessCommonUniforms::compute (in).deltaFieldWeight, 0.4f);
    // The first parameter is scaled by the fade, 0.5 * 0.4 = 0.2, the second is forced to 0 by
    // noFill despite its 0.8, and the third is scaled by factor, 0.3 * 2 = 0.6.
    in.shaderParam1 = 0.5f;
    in.shaderParam2 = 0.8f;
    in.shaderParam3 = 0.3f;
    in.factor = 2.0f;
    in.noFill = true;
    in.milkMode = true;
    const auto v = LoudnessCommonUniforms::compute (in);
    EXPECT_FLOAT_EQ (v.shaderParam[0], 0.2f) << "faded in";
    EXPECT_FLOAT_EQ (v.shaderParam[1], 0.0f) << "no fill";
    EXPECT_FLOAT_EQ (v.shaderParam[2], 0.6f);
    EXPECT_FLOAT_EQ (v.shaderParam[3], 1.0f);
}

// The render target is twice the pass in both directions, so a value converted the wrong way would
// be off by a factor of four.
TEST (LoudnessCommonUniforms, PassAndTargetScaling)
{
    LoudnessUniformInputs in;
    in.width = 1024;
    in.height = 576;
    in.renderTargetWidth = 2048;
    in.renderTargetHeight = 1152;
    // Given in target pixels: x 100 and width 800 become 50 and 400 in the pass.
    in.plotRect = { 100.0f, 50.0f, 800.0f, 400.0f };
    in.deltaT = 3.0f;
    in.timeMs = 0.0;
    in.editorWidth = 1024.0f;
    in.editorHeight = 576.0f;
    // The mouse is in editor coordinates with y downward. Doubled for the target it is (1024,
    // 288), and y counted from the bottom is 1152 - 288 = 864.
    in.mouseX = 512.0f;
    in.mouseY = 144.0f;
    in.barFlag = 1.0f;
    const auto v = LoudnessCommonUniforms::compute (in);
    EXPECT_FLOAT_EQ (v.hud[0], 50.0f) << "the plot in pass pixels";
    EXPECT_FLOAT_EQ (v.hud[2], 400.0f);
    EXPECT_FLOAT_EQ (v.deltaFieldParam[2], 2.0f * 3.0f) << "the time step scaled to the target";
    EXPECT_FLOAT_EQ (v.mousePos[0], 1024.0f);
    EXPECT_FLOAT_EQ (v.mousePos[1], 1152.0f - 288.0f) << "measured from the bottom";
    EXPECT_FLOAT_EQ (v.themeParam[0], 1024.0f);
    EXPECT_FLOAT_EQ (v.themeParam[1], 576.0f);
    EXPECT_FLOAT_EQ (v.themeParam[2], 1.0f);
    EXPECT_FLOAT_EQ (v.resolution[0], 1024.0f);
    EXPECT_FLOAT_EQ (v.resolution[2], 0.0f) << "sin (0)";
}
} // namespace MARIVANE_UNITY_ID

// The visualisation's HUD lays out and paints its text on the OpenGL thread without the message-manager
// lock (the HUD pass), while the message thread measures the axis labels and lays out the pages' text in
// the theme's regular font. JUCE's typefaces load each glyph on first use into tables that take no lock,
// over a FreeType face that is not thread-safe either: two threads using one typeface corrupt both (a
// heap corruption in the OpenGL thread of a host). Here the two threads measure text with glyphs neither
// has used yet, each in the font it uses in the editor; ThreadSanitizer reports a shared typeface as a
// data race on its glyph table.

#include "framework/core/params/PluginParams.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "loudness/gui/render/LoudnessRenderHost.h"
#include "loudness/gui/visualisation/LoudnessVisualizationState.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace MARIVANE_UNITY_ID
{
namespace
{
/** The editor as the visualisation's state sees it: only the theme record is asked for. */
class ThemeOnlyHost : public LoudnessRenderHost
{
public:
    explicit ThemeOnlyHost (PluginLookAndFeelManager& m) : manager (m) {}

    void addRenderer (LoudnessRenderer*) override {}
    void removeRenderer (LoudnessRenderer*) override {}
    LoudnessPassCanvas& getPassCanvas() noexcept override { std::abort(); }
    void requestFrame() override {}
    std::uint64_t getChangeStamp() const override { return 0; }
    bool updateShownState() override { return true; }
    double getRenderingScale() const noexcept override { return 1.0; }
    void setPlotRect (float, float, float, float) override {}
    void setPlotCentre (float, float) override {}
    PluginLookAndFeelManager* getLookAndFeelManager() const noexcept override { return &manager; }
    float getAxisScaleFactor() const override { return 1.0f; }

private:
    PluginLookAndFeelManager& manager;
};

/** Printable ASCII from `first` on, `count` characters, each once: glyphs the typeface has not loaded. */
juce::String freshCharacters (char first, int count)
{
    juce::String text;
    for (int i = 0; i < count; ++i)
        text += juce::String::charToString ((juce::juce_wchar) (first + i));
    return text;
}
} // namespace

TEST (RenderThreadFont, HudTextOnTheRenderThreadSharesNoTypefaceWithTheMessageThreadsText)
{
    PluginLookAndFeelManager manager;
    PluginParams params;
    ThemeOnlyHost host (manager);
    LoudnessVisualizationState state (host, params);
    // The message thread's label font, as the visualisation measures its axis labels with it.
    const float labelHeight = LoudnessVisualizationState::fontHeight * state.axisScale.load();
    const auto labelFont = manager.getRegularFont (labelHeight);
    ASSERT_GT (labelFont.getStringWidthFloat ("0"), 0.0f);

    // The render thread's first frame picks its font and lays out text the message thread has not
    // measured yet; meanwhile the message thread measures other text in its own font.
    std::thread render ([&state] {
        state.updateFont();
        for (char c = 'A'; c <= 'Z'; ++c)
            (void) state.font.getStringWidthFloat (freshCharacters (c, 1) + freshCharacters ('a', 26));
    });
    float measured = 0.0f;
    for (char c = 'a'; c <= 'z'; ++c)
        measured += labelFont.getStringWidthFloat (freshCharacters (c, 1) + freshCharacters ('A', 26));
    render.join();

    EXPECT_GT (measured, 0.0f);
    EXPECT_NE (state.font.getTypefacePtr().get(), labelFont.getTypefacePtr().get())
        << "the HUD's font shares its typeface with the message thread's label font";
    // Same face, same metrics: the labels measured on the message thread fit the HUD's text.
    EXPECT_FLOAT_EQ (state.font.getStringWidthFloat (" - -140.00 "),
                     labelFont.getStringWidthFloat (" - -140.00 "));
}
} // namespace MARIVANE_UNITY_ID

// The visualisation on the Xvfb desktop with the real engine fed known signals, read back from the
// window's framebuffer: a 1 kHz sine draws its spectrum trace at the row of its level and the column of
// its frequency, silence draws none, and the meter lights as many LEDs as the peak asks for. Also the
// panel layout of the Auto modes and the threshold bands' label items and tooltips under the mouse; the
// hover crosshair and where its tooltip goes, the right click's visualizer menu, the meter's click reset
// of the held peak, and the axis labels following the axis scale setting; the frame drawn with kept
// layers and limited passes against the frame of the full passes; a context whose shader programs do
// not all build runs no pass and the component paints the OpenGL error text in software instead.

#include "framework/core/dsp/PluginDsp.h"
#include "framework/core/params/PluginParamIds.h"
#include "framework/core/params/PluginParamTexts.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "loudness/contour/LoudnessContour.h"
#include "loudness/engine/LoudnessGlobals.h"
#include "loudness/gui/content/LoudnessGui.h"
#include "loudness/gui/editor/LoudnessAudioProcessorEditor.h"
#include "loudness/gui/surface/LoudnessGuiStandard.h"
#include "loudness/gui/visualisation/LoudnessVisualizationComponent.h"
#include "loudness/processor/tests/ProcessorTestSupport.h"
#include "tests/support/GallerySheets.h"
#include "tests/support/MessagePumping.h"
#include "tests/support/MouseEvents.h"
#include "tests/support/RecordingGraphicsContext.h"
#include "tests/support/ScreenGrab.h"
#include "tests/support/XScreenStacking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace MARIVANE_UNITY_ID
{
namespace vm = LoudnessVisualizationMath;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
/** The display range the tests fix (padded by 10 % each side when drawn). */
constexpr float rangeLowDb = -60.0f, rangeHighDb = 0.0f;

/** An editor on the desktop over a prepared processor, with a fixed range and one source panel. */
struct VisualisationFixture
{
    explicit VisualisationFixture (bool dark = false)
    {
        auto& p = processor.getParams();
        p.setInt (PARAM_INT_FFT_WINDOW_SIZE, 5, false, nullptr); // 4096 points
        p.setInt (PARAM_INT_RASTER_TYPE, 1, false, nullptr);
        p.setInt (PARAM_INT_FFT_SCALE_TYPE_V2, PluginDsp::FREQUENCY_SCALE_LOG, false, nullptr);
        p.setInt (PARAM_INT_LAYOUT_SOURCE_MODE, 2, false, nullptr);
        p.setInt (PARAM_INT_LAYOUT_TARGET_MODE, 0, false, nullptr);
        p.setInt (PARAM_INT_LAYOUT_OUTPUT_MODE, 0, false, nullptr);
        p.setInt (PARAM_INT_DYNAMICS_TYPE, 0, false, nullptr);
        p.setBool (PARAM_BOOL_SHOW_TRANSFER, false, false, nullptr);
        p.setBool (PARAM_BOOL_SHOW_CONTOUR, false, false, nullptr);
        p.setBool (PARAM_BOOL_SHOW_THRESHOLDS, false, false, nullptr);
        p.setBool (PARAM_BOOL_RANGE_AUTO, false, false, nullptr);
        p.setBool (PARAM_BOOL_RANGE_PER_PANEL, false, false, nullptr);
        p.setBool (PARAM_BOOL_SHOW_AXIS, false, false, nullptr);
        p.setBool (PARAM_BOOL_PREFER_DARK, dark, false, nullptr);
        p.setFloat (PARAM_FLOAT_LOUDNESS_MIN, false, nullptr, rangeLowDb);
        p.setFloat (PARAM_FLOAT_LOUDNESS_MAX, false, nullptr, rangeHighDb);
        p.setFloat (PARAM_FLOAT_BUCKET_SIZE, false, nullptr, 2.0f);
        LoudnessAudioProcessorEditor::install (processor);
        prepareProcessor (processor, rate, block);
        editor.reset (dynamic_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
        editor->setSize (1024, 576);
        // The display's real pointer away from the window: a test that ran before on this display may
        // have left it over the plot, and JUCE's moves from it would set a hover the test did not make.
        // Never while another test holds the screen (one that moves the pointer itself, above all).
        {
            const ScreenGrab::ScreenLock screenLock;
            (void) XScreenStacking::warpPointer (editor->getWidth() + 40, editor->getHeight() + 40);
        }
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    ~VisualisationFixture() { editor.reset(); }

    /** Source colour red over a dark background, white text: the trace is told apart by its hue. */
    void useTraceColours()
    {
        auto* manager = editor->getLookAndFeelManager();
        ASSERT_NE (manager, nullptr);
        manager->setUserColours ({ juce::Colour (0xffff2020),
                                   juce::Colour (0xff202020),
                                   juce::Colour (0xff2060ff),
                                   juce::Colour (0xffffffff) },
                                 false);
    }

    /** Processes `seconds` of a sine (amplitude `gain`; 0 for silence) in the first two channels, or only
        in `onlyChannel`, while the editor draws frames: one every four blocks, each waited for, so the
        frames keep pace with the audio however fast either runs. */
    void play (double seconds, float gain, double hz = 1000.0, int onlyChannel = -1)
    {
        juce::AudioBuffer<float> buffer (blockChannels (processor), block);
        juce::MidiBuffer midi;
        const int blocks = (int) std::ceil (seconds * rate / block);
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (c,
                                      i,
                                      gain *
                                          (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz *
                                                            (double) phase++ / rate) *
                                          (c < 2 && (onlyChannel < 0 || c == onlyChannel) ? 1.0f : 0.0f));
            phase -= buffer.getNumChannels() * block - block;
            processor.processBlock (buffer, midi);
            if (b % 4 == 0)
            {
                auto& gl = editor->getGLRenderer();
                const auto drawn = gl.getFramesDrawn();
                const auto end = juce::Time::getMillisecondCounter() + 2000;
                editor->getOpenGLContext().triggerRepaint();
                do
                    pumpMessages (1);
                while (gl.getFramesDrawn() == drawn && juce::Time::getMillisecondCounter() < end);
            }
        }
    }

    /** Draws frames until `count` more are drawn, then reads the window back. */
    juce::Image readBack (int count = 3)
    {
        auto& gl = editor->getGLRenderer();
        for (int round = 0; round < 2; ++round)
        {
            gl.requestWindowReadback();
            const auto target = gl.getFramesDrawn() + (std::uint64_t) count;
            const auto end = juce::Time::getMillisecondCounter() + 60000;
            while (gl.getFramesDrawn() < target && juce::Time::getMillisecondCounter() < end)
            {
                editor->getOpenGLContext().triggerRepaint();
                pumpMessages (10);
            }
        }
        return gl.takeWindowReadback();
    }

    LoudnessVisualizationComponent& vis() { return *editor->getVisualization(); }

    LoudnessAudioProcessor processor;
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
    std::int64_t phase = 0;
};

bool isTrace (juce::Colour c)
{
    return c.getRed() > c.getGreen() + 60 && c.getRed() > c.getBlue() + 60;
}

/** The panel of `row` in window rows and columns (the frame's rectangles run from the bottom). */
juce::Rectangle<int> panelInImage (const vm::Box& box, int imageHeight)
{
    return juce::Rectangle<float> (box.x, (float) imageHeight - box.y - box.h, box.w, box.h).toNearestInt();
}

/** A panel of the frame (render-target pixels, y from the bottom) in editor coordinates. */
juce::Rectangle<float> panelInEditor (VisualisationFixture& f, const vm::Box& box)
{
    const float scale = (float) f.editor->getOpenGLContext().getRenderingScale();
    const float frameHeight = (float) f.editor->getHeight() * scale;
    return juce::Rectangle<float> (box.x, frameHeight - box.y - box.h, box.w, box.h) / scale;
}

/** Moves the mouse of the visualisation to `editorPoint` and draws a few frames. */
juce::Image hoverAt (VisualisationFixture& f, juce::Point<float> editorPoint)
{
    auto& vis = f.vis();
    vis.mouseMove (makeMouseEvent (vis, editorPoint - vis.getPosition().toFloat()));
    return f.readBack();
}

/** Where 1 kHz lies across the source panel (logarithmic scale), as a fraction of its width. */
float thousandHertz()
{
    return PluginDsp::normaliseInRange (
        PluginDsp::getDisplayFrequencyRange (rate), PluginDsp::FREQUENCY_SCALE_LOG, 1000.0f);
}

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return -1;
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return count;
}

bool imagesEqual (const juce::Image& a, const juce::Image& b)
{
    return differingPixels (a, b) == 0;
}

/** Along the frequency axis of `area` (columns from the left, or with `rotated` rows from the bottom),
    how far the trace reaches along the level axis: pixels from the bottom (from the left), 0 for none. */
std::vector<int> levelReach (const juce::Image& image, juce::Rectangle<int> area, bool rotated)
{
    const int length = rotated ? area.getHeight() : area.getWidth();
    const int depth = rotated ? area.getWidth() : area.getHeight();
    std::vector<int> reach ((size_t) length, 0);
    for (int i = 0; i < length; ++i)
        for (int j = depth - 3; j >= 0; --j) // the panel's two outermost pixels aside
        {
            const auto pixel = rotated ? image.getPixelAt (area.getX() + j, area.getBottom() - 1 - i)
                                       : image.getPixelAt (area.getX() + i, area.getBottom() - 1 - j);
            if (isTrace (pixel))
            {
                reach[(size_t) i] = j + 1;
                break;
            }
        }
    return reach;
}

/** For each column of `area`, the topmost trace pixel's row (area bottom when none). */
std::vector<int> traceTops (const juce::Image& image, juce::Rectangle<int> area)
{
    std::vector<int> tops ((size_t) area.getWidth(), area.getBottom());
    for (int x = area.getX(); x < area.getRight(); ++x)
        for (int y = area.getY() + 2; y < area.getBottom(); ++y)
            if (isTrace (image.getPixelAt (x, y)))
            {
                tops[(size_t) (x - area.getX())] = y;
                break;
            }
    return tops;
}
} // namespace

TEST (Visualisation, ASineDrawsItsTraceAtItsLevelAndFrequency)
{
    // In orientation 0 frequency runs along x and level up y; in orientation 1 frequency runs up y and
    // level along x.
    for (const int orientation : { 0, 1 })
    {
        SCOPED_TRACE ("rasterOrientation " + std::to_string (orientation));
        VisualisationFixture f;
        f.processor.getParams().setInt (PARAM_INT_RASTER_ORIENTATION, orientation, false, nullptr);
        f.useTraceColours();
        constexpr float gain = 0.25f; // -12.04 dBFS; the spectra read a full-scale sine as 0 dB
        f.play (3.0, gain);
        const auto image = f.readBack();
        ASSERT_TRUE (image.isValid());
        EXPECT_GE (f.vis().getItemsDrawn(), 1);

        const auto panels = f.vis().getPanelRects();
        const auto area =
            panelInImage (panels[LoudnessVisualizationComponent::ROW_SOURCE], image.getHeight());
        ASSERT_GT (area.getWidth(), 100);
        ASSERT_GT (area.getHeight(), 100);
        EXPECT_FALSE (panels[LoudnessVisualizationComponent::ROW_OUTPUT].hasArea()) << "one panel only";

        const bool rotated = orientation == 1;
        const auto reach = levelReach (image, area, rotated);
        const float frequencyLength = (float) (rotated ? area.getHeight() : area.getWidth());
        const float levelLength = (float) (rotated ? area.getWidth() : area.getHeight());
        const auto furthest = std::max_element (reach.begin(), reach.end());
        ASSERT_GT (*furthest, 0) << "the sine draws a trace";

        // Along the frequency axis: 1 kHz on the logarithmic scale from 10 Hz to 0.49 x rate.
        const auto freq = PluginDsp::getDisplayFrequencyRange (rate);
        const float expectedAt =
            PluginDsp::normaliseInRange (freq, PluginDsp::FREQUENCY_SCALE_LOG, 1000.0f) * frequencyLength;
        EXPECT_NEAR ((float) (furthest - reach.begin()), expectedAt, 6.0f)
            << "within three 2 px buckets of 1 kHz";

        // Along the level axis: -12.04 dB in the range -60 .. 0 padded to -66 .. 6; the window's
        // scalloping may lower the peak by up to 1.5 dB, so allow 3 dB.
        const float level = 20.0f * std::log10 (gain);
        const float t = (level - (rangeLowDb - 6.0f)) / 72.0f;
        const float perDb = levelLength / 72.0f;
        EXPECT_NEAR ((float) *furthest, t * levelLength, 3.0f * perDb)
            << "the trace reaches the sine's level";

        // Far from 1 kHz the spectrum is silent: no trace at 100 Hz or 10 kHz.
        for (const float hz : { 100.0f, 10000.0f })
        {
            const auto at = (size_t) (PluginDsp::normaliseInRange (freq, PluginDsp::FREQUENCY_SCALE_LOG, hz) *
                                      frequencyLength);
            EXPECT_LT (reach[at], (int) (20.0f * perDb)) << hz << " Hz stays low";
        }
    }
}

TEST (Visualisation, SilenceDrawsNoTrace)
{
    VisualisationFixture f;
    f.useTraceColours();
    f.play (2.0, 0.0f);
    const auto image = f.readBack();
    ASSERT_TRUE (image.isValid());
    EXPECT_GE (f.vis().getFramesCollected(), 3u);
    EXPECT_EQ (f.vis().getItemsDrawn(), 0) << "no spectrum item for silence";
    const auto area =
        panelInImage (f.vis().getPanelRects()[LoudnessVisualizationComponent::ROW_SOURCE], image.getHeight());
    ASSERT_GT (area.getWidth(), 100);
    int traced = 0;
    for (const int top : traceTops (image, area))
        traced += top < area.getBottom() ? 1 : 0;
    EXPECT_EQ (traced, 0) << "no column shows the trace colour";
}

TEST (Visualisation, TheMeterLightsTheLedsOfTheOutputPeak)
{
    VisualisationFixture f;
    const float peakDb = -5.5f;
    f.play (1.0, std::pow (10.0f, peakDb / 20.0f));
    auto& meter = f.vis().getMeter();
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    while (std::abs (meter.getDisplayed().peak - peakDb) > 0.05f && juce::Time::getMillisecondCounter() < end)
        pumpMessages (20);
    ASSERT_NEAR (meter.getDisplayed().peak, peakDb, 0.05f) << "the timer fed the published peak";

    const int height = meter.getHeight();
    const auto snapshot = meter.createComponentSnapshot (meter.getLocalBounds(), true, 1.0f);
    const int n = PeakGRMeter::getNumLeds (height);
    ASSERT_GT (n, 40);
    const auto unlit = snapshot.getPixelAt (meter.getWidth() / 2, 12);
    int lit = 0;
    for (int i = 0; i < n; ++i)
        lit += snapshot.getPixelAt (meter.getWidth() / 2, 12 + 4 * i) != unlit ? 1 : 0;
    // LED i stands for -i x 40 / n dB and lights when the peak is at or above it.
    int expected = 0;
    for (int i = 0; i < n; ++i)
        expected += peakDb >= -(float) i * 40.0f / (float) n ? 1 : 0;
    EXPECT_EQ (lit, expected);
    EXPECT_GT (expected, 0);
    EXPECT_LT (expected, n);
}

TEST (Visualisation, AutoModesLayOutSourceOverOutputAndTarget)
{
    VisualisationFixture f;
    auto& p = f.processor.getParams();
    p.setInt (PARAM_INT_LAYOUT_SOURCE_MODE, 1, false, nullptr);
    p.setInt (PARAM_INT_LAYOUT_TARGET_MODE, 1, false, nullptr);
    p.setInt (PARAM_INT_LAYOUT_OUTPUT_MODE, 1, false, nullptr);
    p.setBool (PARAM_BOOL_SHOW_TRANSFER, true, false, nullptr);
    f.play (0.5, 0.1f);
    (void) f.readBack();
    const auto panels = f.vis().getPanelRects();
    const auto strip = f.vis().getTransferRect();
    const auto& source = panels[LoudnessVisualizationComponent::ROW_SOURCE];
    const auto& target = panels[LoudnessVisualizationComponent::ROW_TARGET];
    EXPECT_FALSE (panels[LoudnessVisualizationComponent::ROW_OUTPUT].hasArea())
        << "Auto hides the output panel";
    ASSERT_TRUE (source.hasArea());
    ASSERT_TRUE (target.hasArea());
    ASSERT_TRUE (strip.hasArea());
    EXPECT_FLOAT_EQ (source.w, target.w) << "two equal columns";
    EXPECT_FLOAT_EQ (source.x + source.w, target.x);
    EXPECT_FLOAT_EQ (target.x + target.w, strip.x) << "the strip at the right edge";
    const float scale = (float) f.editor->getOpenGLContext().getRenderingScale();
    EXPECT_FLOAT_EQ (strip.w, LoudnessVisualizationComponent::transferStripWidth * scale);
}

TEST (Visualisation, EachPanelsDeltaRangeIsThatOfTheTargetAndOutputRowsItShows)
{
    VisualisationFixture f;
    auto& p = f.processor.getParams();
    p.setFloat (PARAM_FLOAT_DELTA_MIN, false, nullptr, -20.0f);
    p.setFloat (PARAM_FLOAT_DELTA_MAX, false, nullptr, 30.0f);
    const auto expectRange = [&f] (int row, float low, float high, const char* what) {
        const auto r = f.vis().getDisplayedDeltaRange (row);
        EXPECT_FLOAT_EQ (r.low, low) << what << ", row " << row;
        EXPECT_FLOAT_EQ (r.high, high) << what << ", row " << row;
    };
    constexpr float inf = std::numeric_limits<float>::infinity();
    using V = LoudnessVisualizationComponent;

    // The source panel alone shows neither the target nor the output row: no delta range anywhere.
    f.play (0.2, 0.1f);
    (void) f.readBack();
    expectRange (V::ROW_SOURCE, -inf, inf, "source alone");
    expectRange (V::ROW_NORMAL, -inf, inf, "source alone");

    // Source over Output and Target over Output: both panels, and the Normal entry, show the output
    // row's delta range (manual ranges move at once).
    p.setInt (PARAM_INT_LAYOUT_SOURCE_MODE, 4, false, nullptr);
    p.setInt (PARAM_INT_LAYOUT_TARGET_MODE, 4, false, nullptr);
    (void) f.readBack();
    for (const int row : { (int) V::ROW_SOURCE, (int) V::ROW_NORMAL, (int) V::ROW_TARGET })
        expectRange (row, -20.0f, 30.0f, "over output");
    expectRange (V::ROW_OUTPUT, -inf, inf, "output panel hidden");

    // A new delta range reaches every panel that shows those rows; the contour puts the target row in
    // the source-only panel too.
    p.setInt (PARAM_INT_LAYOUT_SOURCE_MODE, 2, false, nullptr);
    p.setBool (PARAM_BOOL_SHOW_CONTOUR, true, false, nullptr);
    p.setFloat (PARAM_FLOAT_DELTA_MIN, false, nullptr, -45.0f);
    p.setFloat (PARAM_FLOAT_DELTA_MAX, false, nullptr, 12.0f);
    (void) f.readBack();
    for (const int row : { (int) V::ROW_SOURCE, (int) V::ROW_NORMAL, (int) V::ROW_TARGET })
        expectRange (row, -45.0f, 12.0f, "contour shown");
}

// The grid lines run across the source panel in whole pixels, one across, in the grid colour (the text
// colour, white here, at 9 % in the light theme) composed over what lies under them, and reach no further.
TEST (Visualisation, GridLinesAreWholePixelsOneAcrossInTheGridColour)
{
    for (const int orientation : { 0, 1 })
    {
        SCOPED_TRACE (orientation == 0 ? "level up the panel" : "level across the panel");
        VisualisationFixture f;
        f.useTraceColours();
        auto& p = f.processor.getParams();
        p.setInt (PARAM_INT_RASTER_ORIENTATION, orientation, false, nullptr);
        p.setBool (PARAM_BOOL_SHOW_AXIS, true, false, nullptr);
        p.setBool (PARAM_BOOL_SHOW_ALT_AXIS_LINES, false, false, nullptr);
        f.play (0.3, 0.0f);
        const auto stillFrame = [&f] {
            auto frame = f.readBack();
            for (int attempt = 0; attempt < 40; ++attempt)
            {
                auto next = f.readBack();
                if (imagesEqual (frame, next))
                    break;
                frame = next;
            }
            return frame;
        };
        // The frame composes the controls over the plot last: the lines are looked for where no control
        // paints, in either state.
        juce::Image controls;
        const auto addControls = [&f, &controls] (const juce::Image& frame) {
            if (! controls.isValid())
                controls = juce::Image (
                    juce::Image::ARGB, frame.getWidth(), frame.getHeight(), true, juce::SoftwareImageType());
            juce::Graphics g (controls);
            f.editor->paintEntireComponent (g, false);
        };
        p.setBool (PARAM_BOOL_SHOW_AXIS_LINES, false, false, nullptr);
        const auto without = stillFrame();
        addControls (without);
        p.setBool (PARAM_BOOL_SHOW_AXIS_LINES, true, false, nullptr);
        const auto with = stillFrame();
        addControls (with);
        ASSERT_TRUE (without.isValid() && with.isValid());
        ASSERT_EQ (without.getBounds(), with.getBounds());

        const auto panel = panelInImage (f.vis().getPanelRects()[LoudnessVisualizationComponent::ROW_SOURCE],
                                         with.getHeight());
        ASSERT_FALSE (panel.isEmpty());
        // The level lines run across the panel: rows in orientation 0, columns in orientation 1.
        std::vector<int> lines;
        int outsidePanel = 0, offColour = 0;
        const int alpha = juce::roundToInt (0.09f * 255.0f);
        for (int y = 0; y < with.getHeight(); ++y)
            for (int x = 0; x < with.getWidth(); ++x)
            {
                const auto a = without.getPixelAt (x, y), b = with.getPixelAt (x, y);
                if (a == b || controls.getPixelAt (x, y).getAlpha() != 0)
                    continue;
                if (! panel.contains (x, y))
                {
                    // A line reaches no further than the panel (what lies farther away, the meter beside
                    // the plot or a status text, may change from frame to frame).
                    outsidePanel += panel.expanded (3).contains (x, y) ? 1 : 0;
                    continue;
                }
                const int at = orientation == 0 ? y : x;
                if (std::find (lines.begin(), lines.end(), at) == lines.end())
                    lines.push_back (at);
                // White at `alpha` over the pixel: under + (255 - under) x alpha / 255, to rounding.
                for (const auto& [under, over] : { std::pair (a.getRed(), b.getRed()),
                                                   std::pair (a.getGreen(), b.getGreen()),
                                                   std::pair (a.getBlue(), b.getBlue()) })
                    offColour +=
                        std::abs ((int) over - ((int) under + (255 - (int) under) * alpha / 255)) > 2;
            }
        EXPECT_EQ (outsidePanel, 0);
        EXPECT_EQ (offColour, 0);
        ASSERT_GE (lines.size(), 3u) << "level ticks across the panel";
        std::sort (lines.begin(), lines.end());
        for (std::size_t i = 1; i < lines.size(); ++i)
            EXPECT_GT (lines[i] - lines[i - 1], 1)
                << "a line at " << lines[i] << " is more than a pixel across";
        // Each line spans the panel: along it, every pixel of the panel no control covers differs.
        const int along = orientation == 0 ? panel.getWidth() : panel.getHeight();
        for (const int at : lines)
        {
            int drawn = 0, open = 0;
            for (int i = 0; i < along; ++i)
            {
                const int x = orientation == 0 ? panel.getX() + i : at,
                          y = orientation == 0 ? at : panel.getY() + i;
                if (controls.getPixelAt (x, y).getAlpha() != 0)
                    continue;
                ++open;
                drawn += without.getPixelAt (x, y) != with.getPixelAt (x, y) ? 1 : 0;
            }
            EXPECT_GE (open, along / 2) << "the line at " << at;
            EXPECT_GE (drawn, open - 2) << "the line at " << at;
        }
    }
}

TEST (Visualisation, NoHistogramIsDrawnUnderTheAxisLabelStrips)
{
    // A 1 kHz sine draws its bar down to the panel's bottom, a 20 kHz one at the panel's right end: with
    // the labels shown both stop at the strips (bottom and right of the plot); without labels the
    // panel reaches the plot's edges.
    VisualisationFixture f;
    f.useTraceColours();
    auto& p = f.processor.getParams();
    p.setInt (PARAM_INT_RASTER_ORIENTATION, 0, false, nullptr);
    p.setBool (PARAM_BOOL_SHOW_AXIS_LINES, false, false, nullptr);
    p.setBool (PARAM_BOOL_SHOW_ALT_AXIS_LINES, false, false, nullptr);
    for (const bool labels : { true, false })
    {
        SCOPED_TRACE (labels ? "labels shown" : "labels hidden");
        p.setBool (PARAM_BOOL_SHOW_AXIS, labels, false, nullptr);
        p.setBool (PARAM_BOOL_SHOW_ALT_AXIS, labels, false, nullptr);
        f.play (0.4, 0.25f, 1000.0);
        f.play (0.4, 0.25f, 20000.0);
        const auto image = f.readBack();
        ASSERT_TRUE (image.isValid());
        auto& vis = f.vis();
        const float scale = (float) f.editor->getOpenGLContext().getRenderingScale();
        const auto plot = vis.getPlotRect() * scale;
        const auto strips = vis.getAxisLabelStrips() * scale;
        EXPECT_EQ (strips.x > 0.0f && strips.y > 0.0f, labels);
        const auto panel =
            panelInImage (vis.getPanelRects()[LoudnessVisualizationComponent::ROW_SOURCE], image.getHeight());
        ASSERT_FALSE (panel.isEmpty());
        // The panel ends where the strips begin (or at the plot's edges without labels).
        EXPECT_NEAR ((float) panel.getRight(), plot.getRight() - strips.x, 1.0f);
        EXPECT_NEAR ((float) panel.getBottom(), plot.getBottom() - strips.y, 1.0f);

        const auto countTrace = [&image] (juce::Rectangle<int> area) {
            int n = 0;
            area = area.getIntersection (image.getBounds());
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    n += isTrace (image.getPixelAt (x, y)) ? 1 : 0;
            return n;
        };
        // Both bars are drawn: over the last rows of the panel at 1 kHz and in its right-most columns.
        const int kHz = panel.getX() + juce::roundToInt (thousandHertz() * (float) panel.getWidth());
        EXPECT_GT (countTrace ({ kHz - 3, panel.getBottom() - 4, 7, 4 }), 0) << "the 1 kHz bar";
        EXPECT_GT (countTrace ({ panel.getRight() - 12, panel.getY(), 12, panel.getHeight() }), 0)
            << "the 20 kHz bar";
        if (labels)
        {
            const auto bottomStrip =
                juce::Rectangle<float> (plot.getX(), plot.getBottom() - strips.y, plot.getWidth(), strips.y)
                    .toNearestInt()
                    .reduced (0, 1);
            const auto rightStrip =
                juce::Rectangle<float> (plot.getRight() - strips.x, plot.getY(), strips.x, plot.getHeight())
                    .toNearestInt()
                    .reduced (1, 0);
            EXPECT_EQ (countTrace (bottomStrip), 0) << "nothing drawn under the bottom labels";
            EXPECT_EQ (countTrace (rightStrip), 0) << "nothing drawn under the right labels";
        }
    }
}

TEST (Visualisation, BandsUnderTheMouseShowTheirTooltipOnce)
{
    VisualisationFixture f;
    auto& p = f.processor.getParams();
    p.setBool (PARAM_BOOL_SHOW_THRESHOLDS, true, false, nullptr);
    p.setInt (PARAM_INT_LOUDNESS_TYPE_V2, 0, false, nullptr);
    p.setFloat (PARAM_FLOAT_SOURCE_MIN_LUFS, false, nullptr, -23.0f);
    p.setFloat (PARAM_FLOAT_SOURCE_MAX_LUFS, false, nullptr, -18.0f);
    p.setFloat (PARAM_FLOAT_THRESHOLD_LUFS, false, nullptr, -30.0f);
    f.play (0.3, 0.1f);
    (void) f.readBack();
    const auto items = f.vis().getLabelItems();
    const LoudnessVisualizationComponent::LabelItem* source = nullptr;
    for (const auto& item : items)
        if (item.kind == 3)
            source = &item;
    ASSERT_NE (source, nullptr) << "the source range is a labelled band";
    EXPECT_FLOAT_EQ (source->low, -23.0f);
    EXPECT_FLOAT_EQ (source->high, -18.0f);

    // The mouse over the band (component coordinates of the visualisation).
    auto& vis = f.vis();
    const auto centre = source->band.getCentre() - vis.getPosition().toFloat();
    const auto move = makeMouseEvent (vis, centre, {}, 0);
    vis.mouseMove (move);
    (void) f.readBack();
    // One tooltip entry: the lines of everything under the mouse (the band, the spectrum bucket), each
    // line once.
    const auto tips = vis.getPublishedLines (2);
    ASSERT_EQ (tips.size(), 1);
    juce::StringArray lines;
    lines.addLines (tips[0]);
    const juce::StringArray want { "source range: -23.00 LUFS to -18.00 LUFS (range: 5.00 LUFS)",
                                   "threshold: -30.00 LUFS" }; // the threshold band reaches the axis top
    for (const auto& line : want)
    {
        int times = 0;
        for (const auto& l : lines)
            times += l == line ? 1 : 0;
        EXPECT_EQ (times, 1) << line << " in\n" << tips[0];
    }
    EXPECT_EQ (lines.size(), 3) << tips[0];
    EXPECT_TRUE (lines[0].startsWith ("source [")) << "the bucket under the mouse: " << lines[0];

    // Outside the plot: no tooltip.
    vis.mouseExit (move);
    (void) f.readBack();
    EXPECT_TRUE (vis.getPublishedLines (2).isEmpty());
}

/** A pixel of the target colour useTraceColours sets (blue). */
bool isTargetTrace (juce::Colour c)
{
    return c.getBlue() > c.getRed() + 60 && c.getBlue() > c.getGreen() + 60;
}

/** The contour filter's response at `hz` in dB, averaged over its channels as the panels draw it, over
    the bins `hz` x (1 -/+ `spread`) cover: the lowest and the highest value there. */
std::pair<float, float> contourDbAround (LoudnessAudioProcessor& processor, float hz, float spread)
{
    auto& engine = processor.getEngine();
    const std::lock_guard lock (engine.getEngineMutex());
    auto* filter = engine.getMainStream().state.contourFilter.get();
    if (filter == nullptr || ! filter->hasCurves() || filter->getResponseSize() < 2)
        return { vm::positiveInfinity, vm::negativeInfinity };
    const int size = filter->getResponseSize();
    const double binHz = rate / (double) ((size - 1) * 2);
    const int first = (int) std::floor (hz * (1.0f - spread) / binHz);
    const int last = (int) std::ceil (hz * (1.0f + spread) / binHz);
    std::pair<float, float> range { vm::positiveInfinity, vm::negativeInfinity };
    for (int bin = std::max (0, first); bin <= std::min (size - 1, last); ++bin)
    {
        float sum = 0.0f;
        int channels = 0;
        for (int c = 0; c < filter->getNumChannels(); ++c)
            if (const float* curve = filter->getCurve (c, 0); curve != nullptr && curve[bin] > 0.0f)
            {
                sum += curve[bin];
                ++channels;
            }
        if (channels == 0)
            continue;
        const float db = 20.0f * std::log10 (sum / (float) channels);
        range = { std::min (range.first, db), std::max (range.second, db) };
    }
    return range;
}

TEST (Visualisation, TheTargetPanelDrawsTheContourCurveAndFollowsIt)
{
    // The target panel alone: its trace is the contour filter's response, at the level the response has
    // at each frequency, and it moves when the response does (another compensation gain).
    VisualisationFixture f;
    auto& p = f.processor.getParams();
    p.setInt (PARAM_INT_LAYOUT_SOURCE_MODE, 0, false, nullptr);
    p.setInt (PARAM_INT_LAYOUT_TARGET_MODE, 2, false, nullptr);
    p.setInt (PARAM_INT_MARIVANE_MODE_V2, 0, false, nullptr);
    f.useTraceColours();
    const auto freq = PluginDsp::getDisplayFrequencyRange (rate);
    std::vector<std::vector<int>> tops;
    for (const float gainDb : { 0.0f, -20.0f })
    {
        SCOPED_TRACE ("gain " + std::to_string (gainDb));
        p.setFloat (PARAM_FLOAT_MARIVANE_V3, false, nullptr, gainDb);
        f.play (1.0, 0.1f);
        const auto image = f.readBack();
        ASSERT_TRUE (image.isValid());
        const auto panels = f.vis().getPanelRects();
        EXPECT_FALSE (panels[LoudnessVisualizationComponent::ROW_SOURCE].hasArea());
        const auto area =
            panelInImage (panels[LoudnessVisualizationComponent::ROW_TARGET], image.getHeight());
        ASSERT_GT (area.getWidth(), 100);
        ASSERT_GT (area.getHeight(), 100);
        const auto reach = [&] {
            std::vector<int> r ((size_t) area.getWidth(), 0);
            for (int i = 0; i < area.getWidth(); ++i)
                for (int j = area.getHeight() - 3; j >= 0; --j)
                    if (isTargetTrace (image.getPixelAt (area.getX() + i, area.getBottom() - 1 - j)))
                    {
                        r[(size_t) i] = j + 1;
                        break;
                    }
            return r;
        }();
        int traced = 0;
        for (const int r : reach)
            traced += r > 0 ? 1 : 0;
        EXPECT_GT (traced, area.getWidth() * 9 / 10) << "the curve runs across the panel";

        // Level axis: -60 .. 0 padded to -66 .. 6; a bucket of 2 px spans about 1 % of the frequency.
        const float perDb = (float) area.getHeight() / 72.0f;
        for (const float hz : { 100.0f, 1000.0f, 5000.0f })
        {
            const auto column =
                (size_t) (PluginDsp::normaliseInRange (freq, PluginDsp::FREQUENCY_SCALE_LOG, hz) *
                          (float) area.getWidth());
            const auto [low, high] = contourDbAround (f.processor, hz, 0.02f);
            ASSERT_TRUE (std::isfinite (low)) << hz << " Hz: the filter keeps a response";
            EXPECT_GE ((float) reach[column], (low + 66.0f - 1.0f) * perDb) << hz << " Hz";
            EXPECT_LE ((float) reach[column], (high + 66.0f + 1.0f) * perDb) << hz << " Hz";
        }
        tops.push_back (reach);
    }
    ASSERT_EQ (tops.size(), 2u);
    int moved = 0;
    for (size_t i = 0; i < tops[0].size(); ++i)
        moved += std::abs (tops[0][i] - tops[1][i]) > 2 ? 1 : 0;
    EXPECT_GT (moved, (int) tops[0].size() / 2) << "the curve moved with the response";
}

TEST (Visualisation, ShowContourLaysTheTargetCurveUnderTheOtherPanels)
{
    // Source and output panels: with "showContour" the target curve lies under their spectra, without
    // it neither panel shows the target colour.
    VisualisationFixture f;
    auto& p = f.processor.getParams();
    p.setInt (PARAM_INT_LAYOUT_SOURCE_MODE, 2, false, nullptr);
    p.setInt (PARAM_INT_LAYOUT_OUTPUT_MODE, 2, false, nullptr);
    f.useTraceColours();
    for (const bool contour : { true, false })
    {
        SCOPED_TRACE (contour ? "showContour on" : "showContour off");
        p.setBool (PARAM_BOOL_SHOW_CONTOUR, contour, false, nullptr);
        f.play (0.5, 0.1f);
        const auto image = f.readBack();
        ASSERT_TRUE (image.isValid());
        const auto panels = f.vis().getPanelRects();
        for (const int row :
             { LoudnessVisualizationComponent::ROW_SOURCE, LoudnessVisualizationComponent::ROW_OUTPUT })
        {
            const auto area = panelInImage (panels[(size_t) row], image.getHeight()).reduced (2);
            ASSERT_FALSE (area.isEmpty()) << "row " << row;
            int blue = 0;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    blue += isTargetTrace (image.getPixelAt (x, y)) ? 1 : 0;
            if (contour)
            {
                EXPECT_GT (blue, area.getWidth() / 2) << "row " << row;
            }
            else
            {
                EXPECT_EQ (blue, 0) << "row " << row;
            }
        }
    }
}

TEST (Visualisation, TheCalibrationNoticeStandsInTheMiddleWhileTheSignalPlays)
{
    // While the calibration signal plays a notice naming it sits centred in the plot's text area, in
    // place of the state and information boxes; it goes with the signal.
    VisualisationFixture f;
    auto& p = f.processor.getParams();
    p.setInt (PARAM_INT_OUTPUT_TYPE, 1, false, nullptr); // a "bypassed" state box the notice replaces
    f.useTraceColours();
    f.play (0.3, 0.0f);
    const auto without = f.readBack();
    EXPECT_TRUE (f.vis().getNotice().first.isEmpty());
    EXPECT_TRUE (f.vis().getPublishedLines (0).contains ("bypassed"));

    p.setBool (PARAM_BOOL_PLAY_CALIBRATION_SIGNAL, true, false, nullptr);
    f.play (0.3, 0.0f);
    const auto with = f.readBack();
    const auto [rows, box] = f.vis().getNotice();
    ASSERT_EQ (rows.size(), 2);
    EXPECT_EQ (rows[0], "calibration signal is active");
    EXPECT_EQ (rows[1],
               juce::String (getIntChoiceText (PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2,
                                               p.getInt (PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2))));
    EXPECT_TRUE (rows[1].isNotEmpty());
    const auto plot = f.vis().getPlotRect();
    ASSERT_FALSE (box.isEmpty());
    EXPECT_TRUE (plot.contains (box));
    EXPECT_NEAR (box.getCentreX(), plot.getCentreX(), 0.1f * plot.getWidth()) << "centred";
    EXPECT_NEAR (box.getCentreY(), plot.getCentreY(), 0.1f * plot.getHeight()) << "centred";

    // Read back: inside the box the notice's rows are drawn (its fill is the plot's own background
    // colour here).
    ASSERT_TRUE (without.isValid() && with.isValid());
    const float scale = (float) f.editor->getOpenGLContext().getRenderingScale();
    // The box is in the editor's coordinates, as the plot rectangle is.
    const auto inImage = (box * scale).toNearestInt();
    const auto countChanged = [&] (juce::Rectangle<int> area) {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += with.getPixelAt (x, y) != without.getPixelAt (x, y) ? 1 : 0;
        return n;
    };
    EXPECT_GT (countChanged (inImage.reduced (12)), 100) << "the notice's rows";

    p.setBool (PARAM_BOOL_PLAY_CALIBRATION_SIGNAL, false, false, nullptr);
    f.play (0.2, 0.0f);
    (void) f.readBack();
    EXPECT_TRUE (f.vis().getNotice().first.isEmpty()) << "the notice goes with the signal";
}

TEST (Visualisation, TheTransferStripTellsTheLevelsUnderThePointer)
{
    // The strip's tooltip gives the input level at the pointer's place along it and the curve's output
    // level there; off the curve's reach (above it) nothing.
    VisualisationFixture f;
    auto& p = f.processor.getParams();
    p.setBool (PARAM_BOOL_SHOW_TRANSFER, true, false, nullptr);
    p.setInt (PARAM_INT_LOUDNESS_TYPE_V2, 0, false, nullptr);
    f.play (0.3, 0.1f);
    (void) f.readBack();
    const auto strip = panelInEditor (f, f.vis().getTransferRect());
    ASSERT_FALSE (strip.isEmpty());
    for (const float fraction : { 0.25f, 0.75f })
    {
        SCOPED_TRACE (fraction);
        (void) hoverAt (f, { strip.getX() + fraction * strip.getWidth(), strip.getBottom() - 1.5f });
        const auto tips = f.vis().getPublishedLines (2);
        ASSERT_EQ (tips.size(), 1);
        juce::StringArray lines;
        lines.addLines (tips[0]);
        ASSERT_EQ (lines.size(), 1) << tips[0];
        const auto& line = lines[0];
        ASSERT_TRUE (line.startsWith ("transfer function: ")) << line;
        ASSERT_TRUE (line.contains (" LUFS => ")) << line;
        EXPECT_TRUE (line.endsWith (" LUFS")) << line;
        // Input levels run across the strip over the padded range -66 .. 6.
        const float input = line.fromFirstOccurrenceOf (": ", false, false).getFloatValue();
        EXPECT_NEAR (input, -66.0f + 72.0f * fraction, 2.5f) << line;
    }
    // Above the top of the axis no point of the curve reaches.
    (void) hoverAt (f, { strip.getCentreX(), strip.getY() + 1.0f });
    for (const auto& tip : f.vis().getPublishedLines (2))
        EXPECT_FALSE (tip.contains ("transfer function")) << tip;
}

/** Counts the host gestures the processor's parameters open and the values they send. */
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessor& p) : processor (p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }
    ~GestureCounter() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }
    void parameterValueChanged (int, float) override { ++values; }
    void parameterGestureChanged (int, bool starting) override { gestures += starting ? 1 : 0; }

    juce::AudioProcessor& processor;
    int gestures = 0, values = 0;
};

TEST (Visualisation, PressesAndDragsOnThePlotWriteNoParameterAndOpenNoGesture)
{
    // Bands are drawn and labelled, but the pointer never takes one: a press on an edge, on a band or
    // beside every band, dragged either way and released, leaves every parameter as it was.
    VisualisationFixture f;
    auto& p = f.processor.getParams();
    p.setBool (PARAM_BOOL_SHOW_THRESHOLDS, true, false, nullptr);
    p.setInt (PARAM_INT_LOUDNESS_TYPE_V2, 0, false, nullptr);
    p.setFloat (PARAM_FLOAT_SOURCE_MIN_LUFS, false, nullptr, -40.0f);
    p.setFloat (PARAM_FLOAT_SOURCE_MAX_LUFS, false, nullptr, -20.0f);
    p.setFloat (PARAM_FLOAT_THRESHOLD_LUFS, false, nullptr, -50.0f);
    f.play (0.3, 0.1f);
    (void) f.readBack();
    auto& vis = f.vis();
    const LoudnessVisualizationComponent::LabelItem* source = nullptr;
    const auto items = vis.getLabelItems();
    for (const auto& item : items)
        if (item.kind == 3)
            source = &item;
    ASSERT_NE (source, nullptr) << "the source range is drawn as a labelled band";
    const auto origin = vis.getPosition().toFloat();
    const float perDb = source->panel.getHeight() / 72.0f;
    const auto yOf = [&] (float db) { return source->panel.getBottom() - (db + 66.0f) * perDb; };
    const float x = source->band.getCentreX();

    std::vector<float> before;
    for (int i = 0; i < PluginParams::numFloats; ++i)
        before.push_back (p.getFloat (i));
    GestureCounter counter (f.processor);
    struct Case
    {
        float pressDb, dragDb;
        const char* what;
    };
    const Case cases[] = {
        { -20.0f, 5.0f, "the upper edge" },    { -40.0f, -3.0f, "the lower edge" },
        { -30.0f, 2.0f, "the whole band" },    { -50.0f, 4.0f, "the threshold" },
        { -62.0f, 7.0f, "beside every band" },
    };
    for (const auto& c : cases)
    {
        const auto event = [&] (float db) {
            return makeMouseEvent (
                vis, juce::Point<float> (x, yOf (db)) - origin, juce::ModifierKeys::leftButtonModifier);
        };
        vis.mouseDown (event (c.pressDb));
        for (int step = 1; step <= 4; ++step)
            vis.mouseDrag (event (c.pressDb + c.dragDb * (float) step / 4.0f));
        vis.mouseUp (event (c.pressDb + c.dragDb));
        (void) f.readBack (1);
        for (int i = 0; i < PluginParams::numFloats; ++i)
            EXPECT_EQ (p.getFloat (i), before[(size_t) i]) << c.what << ": float parameter " << i;
    }
    EXPECT_EQ (counter.gestures, 0) << "no host gesture opened";
    EXPECT_EQ (counter.values, 0) << "no host value sent";
}

TEST (Visualisation, TheOverlayLetsThePointerThroughToThePlot)
{
    VisualisationFixture f;
    (void) f.readBack (1);
    auto& vis = f.vis();
    auto& overlay = vis.getOverlay();
    EXPECT_EQ (overlay.getComponentID(), "LoudnessThresholdOverlay");
    EXPECT_EQ (overlay.getParentComponent(), &vis);
    EXPECT_EQ (overlay.getBounds(), vis.getLocalBounds());
    EXPECT_TRUE (overlay.isVisible());
    const auto plot = vis.getPlotRect();
    for (const auto fraction : { 0.1f, 0.5f, 0.9f })
    {
        const auto inEditor = juce::Point<float> (plot.getX() + fraction * plot.getWidth(),
                                                  plot.getY() + fraction * plot.getHeight())
                                  .toInt();
        EXPECT_NE (f.editor->getComponentAt (inEditor), &overlay) << "the overlay is never under the pointer";
        EXPECT_FALSE (overlay.hitTest (inEditor.x - vis.getX(), inEditor.y - vis.getY()));
    }
    // Its hooks hand the pointer to the visualisation (in its coordinates): a move records the position,
    // an exit forgets it.
    const juce::Point<float> at (30.0f, 40.0f);
    overlay.mouseMove (makeMouseEvent (overlay, at));
    EXPECT_EQ (vis.getMousePosition(), at + vis.getPosition().toFloat());
    overlay.mouseExit (makeMouseEvent (overlay, at));
    EXPECT_FALSE (std::isfinite (vis.getMousePosition().x));
}

TEST (Visualisation, DoubleClickOnThePlotTogglesTheFullSizeView)
{
    VisualisationFixture f;
    (void) f.readBack (1);
    auto& vis = f.vis();
    ASSERT_NE (f.editor->getContent(), nullptr);
    auto& surface = f.editor->getContent()->getSurface();
    ASSERT_FALSE (surface.isFullSizeVisualization());
    const auto normalPlot = vis.getPlotRect();
    const auto doubleClick = [&] (int buttons) {
        const auto at = vis.getLocalBounds().getCentre().toFloat();
        vis.mouseDoubleClick (makeMouseEvent (vis, at, juce::ModifierKeys (buttons), 2));
        pumpMessages (5);
    };
    struct Case
    {
        int buttons;
        bool fullSize;
        const char* what;
    };
    const Case cases[] = {
        { juce::ModifierKeys::rightButtonModifier, false, "a right double click does nothing" },
        { juce::ModifierKeys::leftButtonModifier, true, "a double click makes the plot full size" },
        { juce::ModifierKeys::rightButtonModifier, true, "a right double click keeps it" },
        { juce::ModifierKeys::leftButtonModifier, false, "a second double click restores it" },
    };
    for (const auto& c : cases)
    {
        doubleClick (c.buttons);
        EXPECT_EQ (surface.isFullSizeVisualization(), c.fullSize) << c.what;
        EXPECT_EQ (f.editor->getContent()->isVisualizationMaximized(), c.fullSize) << c.what;
        const auto plot = vis.getPlotRect();
        if (c.fullSize)
        {
            EXPECT_GT (plot.getWidth() * plot.getHeight(),
                       normalPlot.getWidth() * normalPlot.getHeight() * 1.2f)
                << c.what << ": the plot takes the editor";
        }
        else
        {
            EXPECT_EQ (plot, normalPlot) << c.what;
        }
    }
}

TEST (Visualisation, HoverDrawsACrosshairAndPutsTheTooltipBesideTheBucket)
{
    VisualisationFixture f;
    f.useTraceColours();
    constexpr float gain = 0.25f;
    f.play (2.0, gain);
    (void) f.readBack();
    const auto panel = panelInEditor (f, f.vis().getPanelRects()[LoudnessVisualizationComponent::ROW_SOURCE]);
    ASSERT_GT (panel.getWidth(), 200.0f);
    const auto plot = f.vis().getPlotRect();

    struct Case
    {
        float across; // fraction of the panel's width
        int candidate;
        bool atTheSine;
        const char* what;
    };
    const Case cases[] = {
        { thousandHertz(),
          LoudnessVisualizationGeometry::TOOLTIP_CANDIDATE_RIGHT,
          true,
          "the sine's bucket" },
        { 0.96f, LoudnessVisualizationGeometry::TOOLTIP_CANDIDATE_LEFT, false, "a bucket at the right edge" },
        { 0.1f, LoudnessVisualizationGeometry::TOOLTIP_CANDIDATE_RIGHT, false, "a bucket at the left" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const juce::Point<float> point (panel.getX() + c.across * panel.getWidth(), panel.getCentreY());
        (void) hoverAt (f, point);
        const auto hover = f.vis().getHoverContext();
        EXPECT_NEAR (hover.highlight.getX(), panel.getX(), 1.0f) << "the hovered panel is highlighted";
        EXPECT_NEAR (hover.highlight.getWidth(), panel.getWidth(), 1.0f);
        EXPECT_FLOAT_EQ (hover.crosshairX, point.x) << "the vertical line at the pointer";
        if (c.atTheSine)
        {
            // The horizontal line at the bucket's level: -12.04 dB in -66 .. 6, within 3 dB.
            const float t = (20.0f * std::log10 (gain) - (rangeLowDb - 6.0f)) / 72.0f;
            EXPECT_NEAR (hover.crosshairY,
                         panel.getBottom() - t * panel.getHeight(),
                         3.0f * panel.getHeight() / 72.0f);
        }
        ASSERT_EQ (f.vis().getPublishedLines (2).size(), 1) << "the bucket's tooltip";
        const auto [box, candidate] = f.vis().getTooltipBox();
        EXPECT_EQ (candidate, c.candidate);
        EXPECT_FALSE (box.isEmpty());
        EXPECT_TRUE (plot.contains (box)) << "inside the plot";
        EXPECT_TRUE (box.getRight() < point.x || box.getX() > point.x) << "off the hovered bucket's column";
    }

    // The crosshair's vertical line is drawn: the column at the pointer, high above the trace, is lighter
    // while the pointer is there than once it has left.
    const juce::Point<float> point (panel.getX() + 0.3f * panel.getWidth(), panel.getCentreY());
    const float scale = (float) f.editor->getOpenGLContext().getRenderingScale();
    const auto sample = [&] (const juce::Image& image) {
        return image.getPixelAt ((int) (std::floor (point.x) * scale), (int) ((panel.getY() + 6.0f) * scale))
            .getPerceivedBrightness();
    };
    const float hovered = sample (hoverAt (f, point));
    f.vis().mouseExit (makeMouseEvent (f.vis(), point - f.vis().getPosition().toFloat()));
    const float left = sample (f.readBack());
    EXPECT_GT (hovered, left + 0.1f);
    EXPECT_TRUE (f.vis().getHoverContext().highlight.isEmpty()) << "no hover once the pointer left";
}

TEST (Visualisation, InOrientationOneTheHoveredBucketIsARowAndItsLevelAColumn)
{
    VisualisationFixture f;
    f.processor.getParams().setInt (PARAM_INT_RASTER_ORIENTATION, 1, false, nullptr);
    f.useTraceColours();
    constexpr float gain = 0.25f;
    f.play (2.0, gain);
    (void) f.readBack();
    const auto panel = panelInEditor (f, f.vis().getPanelRects()[LoudnessVisualizationComponent::ROW_SOURCE]);
    ASSERT_GT (panel.getHeight(), 100.0f);
    // The pointer on the 1 kHz row (frequency runs up the panel), left of the trace.
    const juce::Point<float> point (panel.getX() + 0.1f * panel.getWidth(),
                                    panel.getBottom() - thousandHertz() * panel.getHeight());
    (void) hoverAt (f, point);
    const auto hover = f.vis().getHoverContext();
    EXPECT_FLOAT_EQ (hover.crosshairY, point.y) << "the horizontal line at the pointer";
    const float t = (20.0f * std::log10 (gain) - (rangeLowDb - 6.0f)) / 72.0f;
    EXPECT_NEAR (hover.crosshairX, panel.getX() + t * panel.getWidth(), 3.0f * panel.getWidth() / 72.0f)
        << "the vertical line at the bucket's level";
    // The tooltip names the hovered row's bucket: "source [995, 1044] Hz C6 @ -13.33 dB".
    ASSERT_EQ (f.vis().getPublishedLines (2).size(), 1);
    const auto tooltip = f.vis().getPublishedLines (2)[0];
    const auto edges =
        tooltip.fromFirstOccurrenceOf ("[", false, false).upToFirstOccurrenceOf ("]", false, false);
    const float scale =
        tooltip.fromFirstOccurrenceOf ("]", false, false).trim().startsWith ("kHz") ? 1000.0f : 1.0f;
    const float low = edges.upToFirstOccurrenceOf (",", false, false).getFloatValue() * scale;
    const float high = edges.fromFirstOccurrenceOf (",", false, false).getFloatValue() * scale;
    EXPECT_LT (low, high) << tooltip;
    EXPECT_NEAR (std::sqrt (low * high), 1000.0f, 60.0f) << tooltip;
}

TEST (Visualisation, RightClickInThePlotOpensTheVisualizerMenu)
{
    VisualisationFixture f;
    f.play (0.2, 0.1f);
    (void) f.readBack();
    auto& vis = f.vis();
    ASSERT_TRUE (vis.onPlotMenuRequested) << "the page's layout hands the plot its menu";
    ASSERT_NE (f.editor->getContent(), nullptr);
    auto& surface = f.editor->getContent()->getSurface();
    const auto centre = vis.getLocalBounds().getCentre().toFloat();
    struct Case
    {
        int buttons;
        bool opens;
        const char* what;
    };
    // The left click first: it must not open a menu the right click then seems to open.
    const Case cases[] = {
        { juce::ModifierKeys::leftButtonModifier, false, "a left click opens nothing" },
        { juce::ModifierKeys::rightButtonModifier, true, "a right click opens the menu inside the surface" },
    };
    for (const auto& c : cases)
    {
        const int children = surface.getNumChildComponents();
        const auto e = makeMouseEvent (vis, centre, juce::ModifierKeys (c.buttons));
        vis.mouseDown (e);
        vis.mouseUp (e);
        // The menu is asynchronous: the click returned before it showed.
        const bool opened =
            pumpUntil ([&] { return surface.getNumChildComponents() > children; }, c.opens ? 10000 : 300);
        EXPECT_EQ (opened, c.opens) << c.what;
        juce::PopupMenu::dismissAllActiveMenus();
        EXPECT_TRUE (pumpUntil ([&] { return surface.getNumChildComponents() == children; })) << c.what;
    }

    // The point handed over is where the click was, in the visualisation's coordinates.
    std::vector<juce::Point<float>> asked;
    vis.onPlotMenuRequested = [&asked] (juce::Point<float> p) { asked.push_back (p); };
    const juce::Point<float> at (40.0f, 30.0f);
    vis.mouseDown (makeMouseEvent (vis, at, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    vis.mouseDown (makeMouseEvent (vis, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    ASSERT_EQ (asked.size(), 1u);
    EXPECT_EQ (asked.front(), at);
    vis.onPlotMenuRequested = nullptr;
}

TEST (Visualisation, ClickingTheMeterResetsTheHeldPeak)
{
    VisualisationFixture f;
    auto& meter = f.vis().getMeter();
    const auto waitForHold = [&] (bool held) {
        const auto end = juce::Time::getMillisecondCounter() + 10000;
        while (std::isfinite (meter.getDisplayed().clipHold) != held &&
               juce::Time::getMillisecondCounter() < end)
            pumpMessages (20);
        return std::isfinite (meter.getDisplayed().clipHold) == held;
    };
    f.play (0.5, 1.5f); // peaks of +3.5 dBFS
    ASSERT_TRUE (waitForHold (true)) << "a peak above 0 dB is held";
    EXPECT_GT (meter.getDisplayed().clipHold, 0.0f);

    meter.mouseDown (makeMouseEvent (
        meter, { 5.0f, 50.0f }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    EXPECT_FALSE (std::isfinite (meter.getDisplayed().clipHold)) << "the red hold goes at the click";
    {
        auto& engine = f.processor.getEngine();
        const std::lock_guard lock (engine.getEngineMutex());
        const auto& lanes = engine.getHistory().getHistoryMaximum();
        for (size_t c = 0; c < lanes.getNumLanes(); ++c)
            EXPECT_EQ (lanes.getLane (c).getNumEntries(), 0u)
                << "output peak-hold window " << c << " emptied";
    }
    pumpMessages (200);
    EXPECT_FALSE (std::isfinite (meter.getDisplayed().clipHold))
        << "the hold the engine published before the click is not fed again";

    f.play (0.5, 0.5f); // peaks of -6 dBFS: a hold that had kept the old peak would show it
    pumpMessages (200);
    EXPECT_FALSE (std::isfinite (meter.getDisplayed().clipHold)) << "the new hold starts from the new signal";

    f.play (0.3, 1.5f);
    EXPECT_TRUE (waitForHold (true)) << "a new peak above 0 dB is held again";
}

TEST (Visualisation, AxisLabelsFollowTheAxisScaleSetting)
{
    VisualisationFixture f;
    f.useTraceColours();
    auto& p = f.processor.getParams();
    p.setBool (PARAM_BOOL_SHOW_AXIS, true, false, nullptr);
    p.setBool (PARAM_BOOL_SHOW_ALT_AXIS, false, false, nullptr);
    p.setInt (PARAM_INT_RASTER_ORIENTATION, 0, false, nullptr);
    f.play (0.5, 0.25f);
    (void) f.readBack();
    auto& settings = LoudnessGlobals::getUserSettings();
    const auto saved = settings.getValues().scaleFactorAxis;
    auto& vis = f.vis();
    const auto panel = panelInEditor (f, vis.getPanelRects()[LoudnessVisualizationComponent::ROW_SOURCE]);
    const juce::Point<float> point (panel.getX() + thousandHertz() * panel.getWidth(), panel.getCentreY());

    struct Case
    {
        const char* text;
        float scale;
    };
    const Case cases[] = { { "100%", 1.0f }, { "125%", 1.25f }, { "200%", 1.0f } };
    struct Measured
    {
        float width, height, tooltipWidth;
    };
    std::vector<Measured> measured;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const juce::String text (c.text);
        settings.update ([&text] (auto& values) { values.scaleFactorAxis = text; });
        // The settings notice alone re-measures the labels: the editor keeps its size.
        f.processor.getEngine().broadcastSettingsChanged();
        pumpMessages (100);
        EXPECT_FLOAT_EQ (vis.getAxisScale(), c.scale);
        const auto margins = vis.getAxisLabelMargins();
        EXPECT_FLOAT_EQ (margins.width, vis.getLabelWidth()) << "the level axis' strip on the right";
        EXPECT_FLOAT_EQ (margins.height, 0.0f) << "the frequency axis is hidden";
        const auto plot = vis.getPlotRect();
        EXPECT_FLOAT_EQ (vis.removeAxisLabelMargins (plot).getWidth(), plot.getWidth() - vis.getLabelWidth());
        (void) hoverAt (f, point);
        measured.push_back (
            { vis.getLabelWidth(), vis.getLabelHeight(), vis.getTooltipBox().first.getWidth() });
    }
    settings.update ([&saved] (auto& values) { values.scaleFactorAxis = saved; });
    f.processor.getEngine().broadcastSettingsChanged();
    pumpMessages (50);

    ASSERT_EQ (measured.size(), 3u);
    const auto& normal = measured[0];
    const auto& large = measured[1];
    EXPECT_GT (normal.width, 20.0f);
    EXPECT_GT (large.width, normal.width * 1.2f) << "wider labels at 125 %";
    EXPECT_GT (large.height - 6.0f, (normal.height - 6.0f) * 1.2f) << "taller labels at 125 %";
    EXPECT_GT (large.tooltipWidth, normal.tooltipWidth * 1.15f) << "the HUD's font followed at once";
    EXPECT_FLOAT_EQ (measured[2].width, normal.width) << "an unusable scale counts as 100 %";
    EXPECT_NEAR (measured[2].tooltipWidth, normal.tooltipWidth, 4.0f)
        << "the same font (the level may differ)";
}

TEST (Visualisation, ChannelSelectDrawsOnlyTheChosenChannel)
{
    VisualisationFixture f;
    f.useTraceColours();
    f.play (2.0, 0.25f, 1000.0, 1); // the sine in the right channel only
    auto& p = f.processor.getParams();
    // The channels the visualisation draws from: the engine's history's (the stream's channels).
    const int channels = [&] {
        auto& engine = f.processor.getEngine();
        const std::lock_guard lock (engine.getEngineMutex());
        return engine.getHistory().getNumChannels();
    }();
    ASSERT_GE (channels, 2);
    const auto nameOf = [&] (int channel) {
        const auto name = f.processor.getEngine().getChannelName (channel);
        return name.isNotEmpty() ? name : "channel " + juce::String (channel + 1);
    };
    struct Case
    {
        int mode, index;
        bool trace;
        int named; // the channel the bucket tooltip names (-1: all channels)
        const char* what;
    };
    const Case cases[] = {
        { 0, 0, true, -1, "channel-linked: every channel" },
        { 1, 0, false, 0, "channel-select 0: the silent left channel" },
        { 1, 1, true, 1, "channel-select 1: the right channel" },
        { 1, 5, true, std::min (5, channels - 1), "an index past the last channel selects the last" },
    };
    for (const auto& c : cases)
    {
        p.setInt (PARAM_INT_CHANNEL_MODE, c.mode, false, nullptr);
        p.setInt (PARAM_INT_CHANNEL_INDEX, c.index, false, nullptr);
        f.vis().mouseExit (makeMouseEvent (f.vis(), {}));
        const auto image = f.readBack();
        ASSERT_TRUE (image.isValid());
        const auto area = panelInImage (f.vis().getPanelRects()[LoudnessVisualizationComponent::ROW_SOURCE],
                                        image.getHeight());
        const auto tops = traceTops (image, area);
        const bool traced = *std::min_element (tops.begin(), tops.end()) < area.getBottom();
        EXPECT_EQ (traced, c.trace) << c.what;

        // The bucket's tooltip names the channel it shows.
        const auto panel =
            panelInEditor (f, f.vis().getPanelRects()[LoudnessVisualizationComponent::ROW_SOURCE]);
        (void) hoverAt (f, { panel.getX() + thousandHertz() * panel.getWidth(), panel.getCentreY() });
        const auto tips = f.vis().getPublishedLines (2);
        ASSERT_EQ (tips.size(), 1) << c.what;
        const auto want = (c.named < 0 ? juce::String ("all channels") : nameOf (c.named)) + " @ ";
        EXPECT_TRUE (tips[0].contains (want)) << c.what << ": " << tips[0] << " names " << want;
    }
    f.vis().mouseExit (makeMouseEvent (f.vis(), {}));
}

// The renderer keeps layers that do not change (the HUD, the plain background, the window around the
// plot) and limits passes to where they can change a pixel (the overlay to the HUD's painted tiles, a
// raster item to its trace and fill). A frame so drawn must be exactly the frame the full passes draw,
// however the theme, the panel layer, the items' orientation and style and the plot's contents change.
TEST (Visualisation, KeptLayersAndLimitedPassesDrawTheFrameTheFullPassesDraw)
{
    struct Case
    {
        bool dark;
        float panelParam1;
        int orientation; ///< 1: the frequency axis up the panels (raster items drawn rotated)
        bool bars;
        const char* what;
    };
    const Case cases[] = {
        { false, 1.0f, 0, false, "light, panel layer on" },
        { true, 1.0f, 0, false, "dark, panel layer on" },
        { false, 0.0f, 0, false, "light, panel layer off" },
        { true, 1.0f, 1, true, "dark, rotated bars" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VisualisationFixture f (c.dark);
        auto& p = f.processor.getParams();
        auto& gl = f.editor->getGLRenderer();
        p.setInt (PARAM_INT_LAYOUT_TARGET_MODE, 1, false, nullptr);
        p.setBool (PARAM_BOOL_SHOW_TRANSFER, true, false, nullptr);
        p.setBool (PARAM_BOOL_SHOW_THRESHOLDS, true, false, nullptr);
        p.setBool (PARAM_BOOL_SHOW_AXIS, true, false, nullptr);
        p.setBool (PARAM_BOOL_SHOW_AXIS_LINES, true, false, nullptr);
        p.setFloat (PARAM_FLOAT_PANEL_PARAM1, false, nullptr, c.panelParam1);
        p.setInt (PARAM_INT_RASTER_ORIENTATION, c.orientation, false, nullptr);
        p.setBool (PARAM_BOOL_BAR_MODE, c.bars, false, nullptr);
        f.play (1.0, 0.2f, 1500.0);

        const auto frameOf = [&] (bool shortcuts) {
            gl.setShortcutsEnabled (shortcuts);
            return f.readBack();
        };
        const auto compare = [&] (const char* step) {
            SCOPED_TRACE (step);
            // With no audio the frames come to rest once the last spectra are handed back.
            auto full = frameOf (false);
            bool still = false;
            for (int attempt = 0; attempt < 40 && ! still; ++attempt)
            {
                auto next = frameOf (false);
                still = imagesEqual (full, next);
                full = next;
            }
            ASSERT_TRUE (full.isValid());
            ASSERT_TRUE (still) << "the full passes draw the same frame twice";
            const auto kept = gl.getHudFramesKept();
            const auto shortcut = frameOf (true);
            EXPECT_GT (gl.getHudFramesKept(), kept) << "the HUD was kept in later frames";
            EXPECT_TRUE (imagesEqual (full, shortcut))
                << differingPixels (full, shortcut) << " pixels differ";
        };
        compare ("as opened");
        const auto backgroundBuilds = gl.getBackgroundCacheBuilds();
        const auto frameBuilds = gl.getFrameCacheBuilds();
        EXPECT_GE (backgroundBuilds, 1u);
        EXPECT_GE (frameBuilds, 1u);
        // Kept, not redrawn, while nothing changes.
        (void) frameOf (true);
        EXPECT_EQ (gl.getBackgroundCacheBuilds(), backgroundBuilds);
        EXPECT_EQ (gl.getFrameCacheBuilds(), frameBuilds);

        p.setBool (PARAM_BOOL_PREFER_DARK, ! c.dark, false, nullptr);
        f.editor->getLookAndFeelManager()->setColoursFromParameters (p, ! c.dark);
        compare ("after a change of theme");
        EXPECT_GT (gl.getBackgroundCacheBuilds(), backgroundBuilds)
            << "a new theme draws the background anew";
        EXPECT_GT (gl.getFrameCacheBuilds(), frameBuilds);

        p.setBool (PARAM_BOOL_SHOW_TRANSFER, false, false, nullptr);
        p.setInt (PARAM_INT_LAYOUT_SOURCE_MODE, 1, false, nullptr);
        f.play (0.5, 0.1f, 300.0);
        compare ("after the panels and their contents changed");
    }
}

// A frame the visualisation asks for is composed into render target 2 before JUCE takes the message
// manager lock, and the context's callback under that lock only copies it to the window: the message
// thread waits for the copy, not for the whole frame. The window then shows what the callback draws
// when it draws the frame itself.
TEST (Visualisation, RequestedFramesAreComposedOffTheMessageLockAndShowWhatTheCallbackDraws)
{
    const struct
    {
        float panelParam1;
        int renderBpp;
        const char* what;
    } cases[] = {
        { 1.0f, 8, "8 bits, panel layer on (the window around the plot from the frame cache)" },
        { 0.0f, 16, "16 bits, panel layer off (composed whole)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LoudnessGlobals::getUserSettings().update ([&c] (auto& v) { v.renderBPP = c.renderBpp; });
        VisualisationFixture f;
        auto& p = f.processor.getParams();
        auto& editor = *f.editor;
        auto& gl = editor.getGLRenderer();
        p.setInt (PARAM_INT_LAYOUT_TARGET_MODE, 1, false, nullptr);
        p.setBool (PARAM_BOOL_SHOW_THRESHOLDS, true, false, nullptr);
        p.setBool (PARAM_BOOL_SHOW_AXIS, true, false, nullptr);
        p.setFloat (PARAM_FLOAT_PANEL_PARAM1, false, nullptr, c.panelParam1);
        f.play (1.0, 0.2f, 1500.0);

        // Frames the callback draws (the context's own repaints), until the resting plot draws twice
        // alike.
        auto inCallback = f.readBack();
        bool still = false;
        for (int attempt = 0; attempt < 40 && ! still; ++attempt)
        {
            auto next = f.readBack();
            still = imagesEqual (inCallback, next);
            inCallback = next;
        }
        ASSERT_TRUE (still && inCallback.isValid());

        // readBack asks the context for a frame on every turn until enough are drawn, so its last ask can
        // land while a frame is being drawn and draw one more in the callback: the frames it asked for
        // are let through (no frame for 200 ms) before the requests are counted.
        for (auto last = gl.getFramesDrawn(),
                  quietSince = (std::uint64_t) juce::Time::getMillisecondCounter(),
                  end = quietSince + 10000;
             juce::Time::getMillisecondCounter() < quietSince + 200 &&
             juce::Time::getMillisecondCounter() < end;)
        {
            pumpMessages (10);
            if (const auto now = gl.getFramesDrawn(); now != last)
            {
                last = now;
                quietSince = juce::Time::getMillisecondCounter();
            }
        }

        // Three requests, one a frame: a request made while the OpenGL thread waits for the lock would be
        // composed once it holds it.
        const auto drawnInCallback = editor.getFramesDrawnInCallback();
        const auto composed = editor.getFramesComposedOffLock();
        const auto holding = editor.getFramesComposedHoldingMessageLock();
        const auto shown = editor.getFramesShownFromTarget2();
        juce::Image offLock;
        for (int i = 0; i < 3; ++i)
        {
            gl.requestWindowReadback();
            const auto target = editor.getFramesShownFromTarget2() + 1;
            editor.requestFrame();
            ASSERT_TRUE (pumpUntil ([&] { return editor.getFramesShownFromTarget2() >= target; }, 60000));
            offLock = gl.takeWindowReadback();
        }
        EXPECT_GE (editor.getFramesComposedOffLock(), composed + 3);
        EXPECT_GE (editor.getFramesShownFromTarget2(), shown + 3);
        EXPECT_EQ (editor.getFramesDrawnInCallback(), drawnInCallback) << "the callback only copied";
        EXPECT_EQ (editor.getFramesComposedHoldingMessageLock(), holding)
            << "composed before JUCE took the message manager lock";
        ASSERT_TRUE (offLock.isValid());
        EXPECT_TRUE (imagesEqual (inCallback, offLock))
            << differingPixels (inCallback, offLock) << " pixels differ";
    }
    LoudnessGlobals::getUserSettings().update ([] (auto& v) { v.renderBPP = 8; });
}

// The HUD is asked for its calls once a frame while it changes from frame to frame, and kept (asked once,
// to probe) once it rests; asking it twice a frame while it changes costs a quarter of the render
// thread's time with a programme playing.
TEST (Visualisation, TheHudIsAskedOnceAFrameWhetherItChangesOrRests)
{
    /** Paints a pixel whose colour is the frame's time in microseconds while `changing` is set (two
        frames alike only 16.7 s apart). */
    struct CountingRenderer : LoudnessRenderer
    {
        explicit CountingRenderer (LoudnessPassCanvas& c) : canvas (c) {}
        void drawRasterFX (int, int) override {}
        void renderThresholds() override {}
        void drawOverlay() override {}
        void renderHud (juce::Graphics& g) override
        {
            ++calls;
            const auto* in = canvas.getFrameInputs();
            const auto micros =
                changing && in != nullptr ? (std::uint32_t) (std::int64_t) (in->timeMs * 1000.0) : 0u;
            g.setColour (juce::Colour (0xff000000u | (micros & 0xffffffu)));
            g.fillRect (0, 0, 1, 1);
        }
        void setStatusText (const std::string&) override {}

        LoudnessPassCanvas& canvas;
        std::atomic<int> calls { 0 };
        std::atomic<bool> changing { false };
    };

    VisualisationFixture f;
    auto& gl = f.editor->getGLRenderer();
    gl.setShortcutsEnabled (true);
    CountingRenderer counting (gl);
    f.editor->addRenderer (&counting);
    // With no audio the visualisation comes to rest; the counting renderer is the only change then.
    auto last = f.readBack();
    for (int attempt = 0; attempt < 40; ++attempt)
    {
        auto next = f.readBack();
        const bool still = imagesEqual (last, next);
        last = next;
        if (still)
            break;
    }

    struct Run
    {
        int frames, calls;
        std::uint64_t kept;
    };
    const auto run = [&] (bool changing) {
        counting.changing = changing;
        (void) f.readBack(); // the frame that changes over (a probe and a paint) is not counted
        const auto frames = gl.getFramesDrawn();
        const int calls = counting.calls.load();
        const auto kept = gl.getHudFramesKept();
        (void) f.readBack (8);
        return Run { (int) (gl.getFramesDrawn() - frames),
                     counting.calls.load() - calls,
                     gl.getHudFramesKept() - kept };
    };

    const auto changing = run (true);
    ASSERT_GE (changing.frames, 16);
    // A frame may be under way as the counts are read: one call either way.
    EXPECT_NEAR (changing.calls, changing.frames, 1) << "asked once a frame while it changes";
    EXPECT_LE (changing.kept, 1u) << "a changing HUD is painted";

    const auto resting = run (false);
    ASSERT_GE (resting.frames, 16);
    EXPECT_NEAR (resting.calls, resting.frames, 1) << "asked once a frame (the probe) while it rests";
    EXPECT_GE (resting.kept + 2, (std::uint64_t) resting.frames) << "a resting HUD is kept";

    f.editor->removeRenderer (&counting);
}

namespace
{
/** The shaders document the next context builds: the factory one, or one whose null program does not
    compile. The factory document again when it goes. */
struct ScopedShaderDocument
{
    /** With `broken`, the null program's source (or, from 0, that delta rule's) does not compile. */
    explicit ScopedShaderDocument (bool broken, int brokenDeltaRule = -1)
    {
        auto& data = LoudnessGlobals::getStaticData();
        data.restoreFactoryShaders();
        if (! broken)
            return;
        const std::lock_guard lock (data.mutex);
        auto shaders = juce::JSON::parse (juce::JSON::toString (data.shaders[LoudnessGlobals::shadersKey]));
        if (! shaders.isObject())
        {
            ADD_FAILURE() << "no shaders document";
            return;
        }
        constexpr const char* notAShader = "void main() { this is not a shader }";
        if (brokenDeltaRule >= 0)
            shaders["deltaShaders"].getArray()->set (brokenDeltaRule, notAShader);
        else
            shaders.getDynamicObject()->setProperty ("nullShader", notAShader);
        auto* root = new juce::DynamicObject();
        root->setProperty (LoudnessGlobals::shadersKey, shaders);
        data.shaders = juce::var (root);
    }
    ~ScopedShaderDocument() { LoudnessGlobals::getStaticData().restoreFactoryShaders(); }
};

/** The glyph numbers `font` draws for `text` (one per character here; JUCE draws no glyph for a
    blank). */
std::vector<int> glyphsOf (const juce::Font& font, const juce::String& text)
{
    juce::Array<int> numbers;
    juce::Array<float> offsets;
    font.getGlyphPositions (text, numbers, offsets);
    std::vector<int> glyphs;
    for (int i = 0; i < numbers.size() && i < text.length(); ++i)
        if (! juce::CharacterFunctions::isWhitespace (text[i]))
            glyphs.push_back (numbers[i]);
    return glyphs;
}

/** An editor whose context did not build its shader programs, painted in software over its background
    as the window shows it then (the GL frame only clears). */
juce::Image paintWithoutOpenGL (bool dark)
{
    LoudnessAudioProcessor processor;
    auto& p = processor.getParams();
    p.setBool (PARAM_BOOL_PREFER_DARK, dark, false, nullptr);
    LoudnessAudioProcessorEditor::install (processor);
    prepareProcessor (processor, rate, block);
    const ScopedShaderDocument document (true);
    std::unique_ptr<LoudnessAudioProcessorEditor> editor (
        dynamic_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
    editor->setSize (1024, 576);
    editor->addToDesktop (0);
    editor->setVisible (true);
    auto* manager = editor->getLookAndFeelManager();
    manager->setColoursFromParameters (p, dark);
    auto& gl = editor->getGLRenderer();
    const auto end = juce::Time::getMillisecondCounter() + 60000;
    while (gl.getProgramBuilds() == 0 && juce::Time::getMillisecondCounter() < end)
        pumpMessages (10);
    EXPECT_TRUE (gl.isOpenGLUnusable());
    juce::Image image (juce::Image::RGB, editor->getWidth(), editor->getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (manager->getBackgroundColour());
    editor->paintEntireComponent (g, false);
    return image;
}

/** What the visualisation paints in software: nothing over a working context; over a failed one the plot
    filled with the theme's background and the OpenGL error text in a rounded box centred in it. */
void expectOpenGLErrorText (LoudnessAudioProcessorEditor& editor, bool failed)
{
    auto& vis = *editor.getVisualization();
    // The plot in the component's own coordinates, where its paint lands.
    const auto plot = vis.getPlotRect() - vis.getPosition().toFloat();
    ASSERT_GT (plot.getWidth(), 100.0f);
    RecordingGraphicsContext context (vis.getLocalBounds());
    {
        juce::Graphics g (context);
        vis.paint (g);
    }
    if (! failed)
    {
        EXPECT_TRUE (context.getOperations().empty()) << context.describe();
        return;
    }
    // The plot filled with the theme's background first.
    const auto fills = context.getFills();
    ASSERT_GE (fills.size(), 2u) << context.describe();
    EXPECT_EQ (fills[0].bounds, plot);
    EXPECT_EQ (fills[0].getColour(), editor.getLookAndFeelManager()->getBackgroundColour());
    // The text, glyph for glyph, inside a rounded box centred in the plot.
    const auto drawn = context.getOperations (RecordingGraphicsContext::Kind::drawGlyph);
    ASSERT_FALSE (drawn.empty()) << context.describe();
    std::vector<int> glyphs;
    for (const auto& glyph : drawn)
        glyphs.push_back (glyph.glyph);
    EXPECT_EQ (glyphs,
               glyphsOf (drawn.front().font, "Error: Incompatible OpenGL. Unable to draw visualization"));
    const auto box = fills[1].bounds;
    EXPECT_TRUE (plot.contains (box)) << box.toString() << " in " << plot.toString();
    for (const auto& glyph : drawn)
        EXPECT_TRUE (box.contains (glyph.bounds.getPosition())) << glyph.toString();
    EXPECT_NEAR (box.getCentreX(), plot.getCentreX(), 0.1f * plot.getWidth());
    EXPECT_NEAR (box.getCentreY(), plot.getCentreY(), 0.1f * plot.getHeight());
    EXPECT_GT (drawn.front().getColour().getSaturation(), 0.3f) << "an alert colour";
}
} // namespace

TEST (Visualisation, GalleryLightAndDarkWithAProgrammePlaying)
{
    std::vector<GallerySheets::Cell> cells;
    for (const bool dark : { false, true })
    {
        VisualisationFixture f (dark);
        auto& p = f.processor.getParams();
        p.setInt (PARAM_INT_LAYOUT_SOURCE_MODE, 1, false, nullptr);
        p.setInt (PARAM_INT_LAYOUT_TARGET_MODE, 1, false, nullptr);
        p.setBool (PARAM_BOOL_SHOW_TRANSFER, true, false, nullptr);
        p.setBool (PARAM_BOOL_SHOW_THRESHOLDS, true, false, nullptr);
        p.setBool (PARAM_BOOL_SHOW_AXIS, true, false, nullptr);
        p.setBool (PARAM_BOOL_SHOW_AXIS_LINES, true, false, nullptr);
        f.editor->getLookAndFeelManager()->setColoursFromParameters (p, dark);
        // A programme: three partials that come and go.
        for (const double hz : { 220.0, 1500.0, 6000.0 })
            f.play (0.7, 0.2f, hz);
        // The frame read back: the frame composes the controls (title row, meter) over the plot itself.
        const auto image = f.readBack();
        ASSERT_TRUE (image.isValid());
        cells.push_back (
            { dark ? "visualisation, dark, a programme playing" : "visualisation, light, a programme playing",
              image });

        // The pointer over the source panel at 6 kHz (the partial playing last): the crosshair and the
        // bucket's tooltip.
        const auto panel =
            panelInEditor (f, f.vis().getPanelRects()[LoudnessVisualizationComponent::ROW_SOURCE]);
        const float across = PluginDsp::normaliseInRange (
            PluginDsp::getDisplayFrequencyRange (rate), PluginDsp::FREQUENCY_SCALE_LOG, 6000.0f);
        const auto hovered = hoverAt (
            f, { panel.getX() + across * panel.getWidth(), panel.getY() + 0.8f * panel.getHeight() });
        ASSERT_TRUE (hovered.isValid());
        EXPECT_FALSE (f.vis().getTooltipBox().first.isEmpty());
        cells.push_back ({ dark ? "visualisation, dark, hover crosshair and tooltip"
                                : "visualisation, light, hover crosshair and tooltip",
                           hovered });

        // Orientation 1: frequency up the panels, level across them.
        p.setInt (PARAM_INT_RASTER_ORIENTATION, 1, false, nullptr);
        f.vis().mouseExit (makeMouseEvent (f.vis(), { 0.0f, 0.0f }));
        for (const double hz : { 220.0, 1500.0, 6000.0 })
            f.play (0.7, 0.2f, hz);
        const auto rotated = f.readBack();
        ASSERT_TRUE (rotated.isValid());
        cells.push_back (
            { dark ? "visualisation, dark, rasterOrientation 1" : "visualisation, light, rasterOrientation 1",
              rotated });

        // Back to orientation 0, the target curve under the source spectrum too, and the pointer on the
        // transfer strip: its tooltip.
        const juce::String theme = dark ? "dark" : "light";
        p.setInt (PARAM_INT_RASTER_ORIENTATION, 0, false, nullptr);
        p.setBool (PARAM_BOOL_SHOW_CONTOUR, true, false, nullptr);
        for (const double hz : { 220.0, 1500.0, 6000.0 })
            f.play (0.7, 0.2f, hz);
        const auto strip = panelInEditor (f, f.vis().getTransferRect());
        const auto transfer = hoverAt (f, { strip.getCentreX(), strip.getBottom() - 2.0f });
        ASSERT_TRUE (transfer.isValid());
        cells.push_back (
            { "visualisation, " + theme + ", showContour, transfer-function tooltip", transfer });

        // The calibration notice while the calibration signal plays.
        f.vis().mouseExit (makeMouseEvent (f.vis(), { 0.0f, 0.0f }));
        p.setBool (PARAM_BOOL_PLAY_CALIBRATION_SIGNAL, true, false, nullptr);
        f.play (0.5, 0.0f);
        const auto notice = f.readBack();
        ASSERT_TRUE (notice.isValid());
        EXPECT_FALSE (f.vis().getNotice().first.isEmpty());
        cells.push_back ({ "visualisation, " + theme + ", calibration notice", notice });
        p.setBool (PARAM_BOOL_PLAY_CALIBRATION_SIGNAL, false, false, nullptr);

        // A source snapshot saved at 1.5 kHz, shown filled beneath the live spectrum of a 6 kHz partial;
        // then as an outline.
        p.setBool (PARAM_BOOL_SHOW_CONTOUR, false, false, nullptr);
        f.vis().mouseExit (makeMouseEvent (f.vis(), { 0.0f, 0.0f }));
        f.play (1.5, 0.2f, 1500.0);
        p.setBool (PARAM_BOOL_SNAPSHOT_FILL_SRC, true, false, nullptr);
        p.setBool (PARAM_BOOL_SNAPSHOT_SHOW_SRC, true, false, nullptr);
        p.setBool (PARAM_BOOL_SNAPSHOT_ENABLE_SRC, true, false, nullptr);
        f.play (0.2, 0.2f, 1500.0);
        (void) f.readBack();
        f.play (2.0, 0.2f, 6000.0);
        const auto filled = f.readBack();
        ASSERT_TRUE (filled.isValid());
        cells.push_back ({ "visualisation, " + theme + ", source snapshot filled", filled });
        p.setBool (PARAM_BOOL_SNAPSHOT_FILL_SRC, false, false, nullptr);
        f.play (0.2, 0.2f, 6000.0);
        const auto outlined = f.readBack();
        ASSERT_TRUE (outlined.isValid());
        cells.push_back ({ "visualisation, " + theme + ", source snapshot outline", outlined });
    }
    for (const bool dark : { false, true })
        cells.push_back (
            { dark ? "visualisation, dark, OpenGL unusable" : "visualisation, light, OpenGL unusable",
              paintWithoutOpenGL (dark) });
    std::vector<juce::Rectangle<int>> areas;
    const auto sheet = GallerySheets::stackCells (
        cells, juce::Colours::white, juce::Colours::black, juce::Font (14.0f), 12, 20, areas);
    const auto file = GallerySheets::folder (MARIVANE_BINARY_DIR).getChildFile ("visualisation.png");
    const auto result = GallerySheets::writeCheckingCells (sheet, file, cells, areas);
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
}

// A snapshot saved while a 1 kHz sine plays keeps that spectrum: with the sine moved to 4 kHz the shown
// snapshot still reaches the sine's level at 1 kHz beneath the live trace, which follows the sine to
// 4 kHz. Hidden, disabled (which drops what it held) or never taken, only the live layer is drawn.
TEST (Visualisation, ASnapshotTakenThenShownDrawsTheStoredSpectrumWhileTheLiveOneMoves)
{
    VisualisationFixture f;
    f.useTraceColours();
    auto& p = f.processor.getParams();
    constexpr float gain = 0.25f;
    f.play (3.0, gain, 1000.0);
    (void) f.readBack();
    EXPECT_EQ (f.vis().getItemsDrawn(), 1) << "the live layer alone before any snapshot";

    p.setBool (PARAM_BOOL_SNAPSHOT_FILL_SRC, true, false, nullptr);
    p.setBool (PARAM_BOOL_SNAPSHOT_SHOW_SRC, true, false, nullptr);
    p.setBool (PARAM_BOOL_SNAPSHOT_ENABLE_SRC, true, false, nullptr);
    f.play (0.2, gain, 1000.0);
    (void) f.readBack();
    f.play (4.0, gain, 4000.0);
    const auto shown = f.readBack();
    EXPECT_EQ (f.vis().getItemsDrawn(), 2) << "the snapshot beneath the live layer";
    p.setBool (PARAM_BOOL_SNAPSHOT_SHOW_SRC, false, false, nullptr);
    f.play (0.1, gain, 4000.0);
    const auto hidden = f.readBack();
    EXPECT_EQ (f.vis().getItemsDrawn(), 1);

    const auto area =
        panelInImage (f.vis().getPanelRects()[LoudnessVisualizationComponent::ROW_SOURCE], shown.getHeight());
    ASSERT_GT (area.getWidth(), 100);
    const auto freq = PluginDsp::getDisplayFrequencyRange (rate);
    const auto reachAt = [&] (const std::vector<int>& reach, float hz) {
        // The furthest reach within three 2 px buckets of the frequency.
        const int at = (int) (PluginDsp::normaliseInRange (freq, PluginDsp::FREQUENCY_SCALE_LOG, hz) *
                              (float) area.getWidth());
        int best = 0;
        for (int i = std::max (0, at - 6); i <= std::min ((int) reach.size() - 1, at + 6); ++i)
            best = std::max (best, reach[(size_t) i]);
        return best;
    };
    const auto withSnapshot = levelReach (shown, area, false);
    const auto liveOnly = levelReach (hidden, area, false);
    const float perDb = (float) area.getHeight() / 72.0f;
    const float sineReach = (20.0f * std::log10 (gain) - (rangeLowDb - 6.0f)) * perDb;
    EXPECT_NEAR ((float) reachAt (withSnapshot, 1000.0f), sineReach, 3.0f * perDb) << "the stored 1 kHz sine";
    EXPECT_NEAR ((float) reachAt (withSnapshot, 4000.0f), sineReach, 3.0f * perDb) << "the live 4 kHz sine";
    EXPECT_NEAR ((float) reachAt (liveOnly, 4000.0f), sineReach, 3.0f * perDb) << "the live trace moved on";
    EXPECT_LT ((float) reachAt (liveOnly, 1000.0f), sineReach - 12.0f * perDb)
        << "without the snapshot 1 kHz has faded from the live trace";

    // Shown again it is still there; disabled it is gone, and enabling again takes a new one.
    p.setBool (PARAM_BOOL_SNAPSHOT_SHOW_SRC, true, false, nullptr);
    f.play (0.1, gain, 4000.0);
    (void) f.readBack();
    EXPECT_EQ (f.vis().getItemsDrawn(), 2);
    p.setBool (PARAM_BOOL_SNAPSHOT_ENABLE_SRC, false, false, nullptr);
    f.play (0.1, gain, 4000.0);
    (void) f.readBack();
    EXPECT_EQ (f.vis().getItemsDrawn(), 1) << "a disabled snapshot holds nothing";
    p.setBool (PARAM_BOOL_SNAPSHOT_ENABLE_SRC, true, false, nullptr);
    f.play (0.2, gain, 4000.0);
    const auto retaken = f.readBack();
    EXPECT_EQ (f.vis().getItemsDrawn(), 2);
    EXPECT_LT ((float) reachAt (levelReach (retaken, area, false), 1000.0f), sineReach - 12.0f * perDb)
        << "the new snapshot is of the 4 kHz sine";
}

// A context that cannot build every shader program runs no pass (a partial set would draw a partial
// plot); the visualisation component then paints, in software, the plot's background and the error text
// in a box centred in the plot. A context that builds them all paints nothing there. A delta rule is
// built by the first frame that shows it, before any pass: when it fails, that frame and every later one
// run no pass and the error text shows.
TEST (Visualisation, AContextWithoutItsProgramsShowsTheOpenGLErrorText)
{
    constexpr int brokenRule = 1;
    for (const int kind : { 0, 1, 2 })
    {
        const bool broken = kind != 0, deltaBroken = kind == 2;
        SCOPED_TRACE (kind == 0   ? "every program builds"
                      : kind == 1 ? "a program fails"
                                  : "a delta rule fails");
        LoudnessAudioProcessor processor;
        LoudnessAudioProcessorEditor::install (processor);
        prepareProcessor (processor, rate, block);
        const ScopedShaderDocument document (broken, deltaBroken ? brokenRule : -1);
        std::unique_ptr<LoudnessAudioProcessorEditor> editor (
            dynamic_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
        editor->setSize (1024, 576);
        editor->addToDesktop (0);
        editor->setVisible (true);
        auto& gl = editor->getGLRenderer();
        const auto end = juce::Time::getMillisecondCounter() + 60000;
        while (gl.getProgramBuilds() == 0 && juce::Time::getMillisecondCounter() < end)
            pumpMessages (10);
        ASSERT_GT (gl.getProgramBuilds(), 0u) << "the context was never created";
        if (deltaBroken)
        {
            EXPECT_FALSE (gl.isOpenGLUnusable()) << "the delta rules wait for a frame that shows one";
            auto& params = processor.getParams();
            params.setInt (PARAM_INT_DELTA_FIELD_TYPE, brokenRule, false, nullptr);
            params.setBool (PARAM_BOOL_DELTA_FIELD, true, false, nullptr);
            const auto until = juce::Time::getMillisecondCounter() + 30000;
            while (! gl.isOpenGLUnusable() && juce::Time::getMillisecondCounter() < until)
            {
                editor->getOpenGLContext().triggerRepaint();
                pumpMessages (10);
            }
        }
        EXPECT_EQ (gl.isOpenGLUnusable(), broken) << gl.getProgramsBuilt() << " programs built";
        EXPECT_EQ (editor->isOpenGLUnusable(), broken);
        const auto panelsBefore = gl.getPanelPasses();
        for (int i = 0; i < 10; ++i)
        {
            editor->getOpenGLContext().triggerRepaint();
            pumpMessages (10);
        }
        if (broken)
        {
            EXPECT_EQ (gl.getPanelPasses(), panelsBefore) << "no pass runs on a partial set of programs";
            if (! deltaBroken)
            {
                EXPECT_EQ (gl.getPanelPasses(), 0u);
            }
        }

        expectOpenGLErrorText (*editor, broken);
    }
}

TEST (Visualisation, AnEditorWhoseContextNeverComesShowsTheOpenGLErrorText)
{
    LoudnessAudioProcessor processor;
    LoudnessAudioProcessorEditor::install (processor);
    prepareProcessor (processor, rate, block);
    std::unique_ptr<LoudnessAudioProcessorEditor> editor (
        dynamic_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
    // JUCE makes the context only once the editor shows: let go of it first, as a driver that creates
    // none leaves the editor, and show the editor.
    editor->getOpenGLContext().detach();
    editor->setSize (1024, 576);
    editor->addToDesktop (0);
    editor->setVisible (true);
    const auto end = juce::Time::getMillisecondCounter() +
                     (juce::uint32) LoudnessAudioProcessorEditor::contextWaitMs + 30000;
    pumpMessages (500);
    EXPECT_FALSE (editor->isOpenGLUnusable()) << "the editor waits for its context first";
    while (! editor->isOpenGLUnusable() && juce::Time::getMillisecondCounter() < end)
        pumpMessages (50);
    EXPECT_EQ (editor->getGLRenderer().getProgramBuilds(), 0u);
    ASSERT_TRUE (editor->isOpenGLUnusable()) << "the editor gave up on the context";
    expectOpenGLErrorText (*editor, true);
    // JUCE paints the editor in software now: its own paint lays the theme's background under the pages.
    RecordingGraphicsContext context (editor->getLocalBounds());
    {
        juce::Graphics g (context);
        editor->paint (g);
    }
    const auto fills = context.getFills();
    ASSERT_FALSE (fills.empty()) << context.describe();
    EXPECT_EQ (fills[0].bounds, editor->getLocalBounds().toFloat());
    EXPECT_EQ (fills[0].getColour(), editor->getLookAndFeelManager()->getBackgroundColour());
}
} // namespace MARIVANE_UNITY_ID

// Capture frames of the editor inside a document window on the Xvfb desktop: the full frame holds the
// window's title bar, the OpenGL frame as the window shows it and the editor's components painted over
// it (JUCE draws its component layer only after the frame, so a read-back alone misses them); a
// stream image shows the full frame through its camera; frames between requests draw nothing new;
// an editor closed with a frame due neither hangs nor crashes.

#include "loudness/gui/editor/LoudnessAudioProcessorEditor.h"
#include "loudness/gui/editor/LoudnessCaptureFrames.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

#include <string>

#include <cmath>
#include <memory>

namespace MARIVANE_UNITY_ID
{

namespace
{
constexpr int frameTimeoutMs = 60000;
const juce::Colour markerColour (255, 0, 255);

/** An opaque control of a colour nothing else draws. */
struct Marker : juce::Component
{
    Marker() { setOpaque (true); }
    void paint (juce::Graphics& g) override { g.fillAll (markerColour); }
};

bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance &&
           std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

std::string describe (juce::Colour c)
{
    return c.toDisplayString (true).toStdString();
}

void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** The editor in a document window with a title bar, as a capture run shows it. */
struct CaptureFixture
{
    explicit CaptureFixture (std::array<bool, LoudnessCaptureFrames::numStreams> streams)
    {
        LoudnessAudioProcessorEditor::install (processor);
        editor.reset (dynamic_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
        marker.setBounds (100, 120, 24, 24);
        editor->addAndMakeVisible (marker);
        LoudnessCaptureRun run;
        run.active = true;
        run.streams = streams;
        run.screenshot = true;
        editor->setCaptureRun (run);
        window = std::make_unique<juce::DocumentWindow> (
            "Capture", juce::Colour (0x30, 0x70, 0xb0), juce::DocumentWindow::allButtons, true);
        window->setUsingNativeTitleBar (false);
        window->setContentNonOwned (editor.get(), true);
        window->setVisible (true);
    }
    ~CaptureFixture()
    {
        window->clearContentComponent();
        window.reset();
        editor.reset();
    }
    /** Asks for capture frames until one was drawn completely (the first ones may find the context
        not ready yet); the window's read-back of that frame in `readback`. */
    bool captureCompleteFrame (juce::Image& readback)
    {
        const auto end = juce::Time::getMillisecondCounter() + frameTimeoutMs;
        while (juce::Time::getMillisecondCounter() < end)
        {
            editor->getGLRenderer().requestWindowReadback();
            if (! editor->waitForCaptureFrame (frameTimeoutMs))
                return false;
            readback = editor->getGLRenderer().takeWindowReadback();
            if (readback.isValid() &&
                editor->getGLRenderer().getLastRoad() == LoudnessEditorRenderer::ROAD_TARGET_2)
                return true;
        }
        return false;
    }

    LoudnessAudioProcessor processor;
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
    Marker marker;
    std::unique_ptr<juce::DocumentWindow> window;
};
} // namespace

TEST (CaptureFrames, TheFullFrameHoldsTheTitleBarTheOpenGLFrameAndTheControls)
{
    CaptureFixture f ({ true, true, false, false, false });
    auto& editor = *f.editor;
    juce::Image readback;
    ASSERT_TRUE (f.captureCompleteFrame (readback)) << "no complete capture frame";
    const auto full = editor.getCaptureImage (0);
    ASSERT_TRUE (full.isValid());

    const auto border = f.window->getContentComponentBorder();
    ASSERT_GT (border.getTop(), 10) << "the window has a title bar";
    EXPECT_EQ (full.getWidth(), border.getLeftAndRight() + editor.getWidth());
    EXPECT_EQ (full.getHeight(), border.getTopAndBottom() + editor.getHeight());
    EXPECT_EQ (readback.getWidth(), editor.getWidth());

    // The title bar is painted, opaque and not flat.
    juce::Colour first = full.getPixelAt (0, border.getTop() / 2);
    bool varies = false;
    for (int x = 0; x < full.getWidth(); x += 4)
    {
        const auto c = full.getPixelAt (x, border.getTop() / 2);
        ASSERT_EQ (c.getAlpha(), 255) << "at x " << x;
        varies = varies || ! near (c, first, 8);
    }
    EXPECT_TRUE (varies) << "the title bar draws its title and buttons";

    // Over the editor: where the component layer is transparent the frame is the window's read-back,
    // where it is opaque it is the component layer. The layer is painted here as JUCE paints it.
    juce::Image layer (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    {
        juce::Graphics g (layer);
        editor.paintEntireComponent (g, false);
    }
    int transparent = 0, opaque = 0, changed = 0;
    std::string firstChange;
    for (int y = 2; y < editor.getHeight(); y += 7)
        for (int x = 3; x < editor.getWidth(); x += 11)
        {
            const auto component = layer.getPixelAt (x, y);
            const auto captured = full.getPixelAt (border.getLeft() + x, border.getTop() + y);
            ASSERT_EQ (captured.getAlpha(), 255);
            if (component.getAlpha() == 0)
            {
                ++transparent;
                ASSERT_TRUE (near (captured, readback.getPixelAt (x, y)))
                    << "OpenGL pixel " << x << ", " << y << ": " << describe (captured) << " against "
                    << describe (readback.getPixelAt (x, y));
            }
            else if (component.getAlpha() == 255)
            {
                ++opaque;
                if (! near (captured, component))
                {
                    if (changed++ == 0)
                        firstChange = "control pixel " + std::to_string (x) + ", " + std::to_string (y) +
                                      ": " + describe (captured) + " against " + describe (component);
                }
            }
        }
    EXPECT_GT (transparent, 100) << "the OpenGL frame shows through somewhere";
    EXPECT_GT (opaque, 3) << "the marker at least is opaque";
    // The page's controls follow the engine between the captured frame and this paint (a value, a
    // meter, a hover state), so a few of their pixels may differ; a layer composed at a wrong place
    // or under the OpenGL frame differs almost everywhere.
    EXPECT_LE (changed * 50, opaque) << changed << " of " << opaque << " control pixels differ; first "
                                     << firstChange;

    // The marker (a control) is in the frame, and not in the window's read-back.
    const juce::Point<int> markerCentre { 112, 132 };
    EXPECT_TRUE (near (full.getPixelAt (border.getLeft() + markerCentre.x, border.getTop() + markerCentre.y),
                       markerColour));
    EXPECT_FALSE (near (readback.getPixelAt (markerCentre.x, markerCentre.y), markerColour, 40))
        << "the read-back holds no control: the test would prove nothing";

    // The 720p stream shows the full frame through its camera: the marker lands where the placement
    // puts it. The camera advanced once per composed frame from its start, as one here does.
    const auto stream = editor.getCaptureImage (1);
    ASSERT_TRUE (stream.isValid());
    EXPECT_EQ (stream.getBounds(), juce::Rectangle<int> (0, 0, 1280, 720));
    EXPECT_FALSE (editor.getCaptureImage (2).isValid()) << "a stream that is off has no image";
    PluginCaptureCamera camera;
    juce::Rectangle<float> area;
    for (std::uint64_t i = 0; i < editor.getCaptureFramesComposed(); ++i)
        area = camera.update (1.0 / 60.0,
                              { 0.0f, 0.0f },
                              { (float) editor.getWidth(), (float) editor.getHeight() },
                              (float) full.getWidth() / (float) full.getHeight());
    const auto placement = LoudnessCaptureFrames::place (1,
                                                         1280,
                                                         720,
                                                         full.getWidth(),
                                                         full.getHeight(),
                                                         1.0f,
                                                         area,
                                                         (float) border.getLeft(),
                                                         (float) border.getTop());
    auto p = juce::Point<float> ((float) (border.getLeft() + markerCentre.x),
                                 (float) (border.getTop() + markerCentre.y))
                 .transformedBy (placement.transform);
    ASSERT_TRUE (stream.getBounds().contains (p.roundToInt()));
    EXPECT_TRUE (near (stream.getPixelAt (p.roundToInt().x, p.roundToInt().y), markerColour, 12))
        << describe (stream.getPixelAt (p.roundToInt().x, p.roundToInt().y));
    EXPECT_EQ (stream.getPixelAt (2, 2).getAlpha(), 255) << "the stream is filled behind the frame";
}

TEST (CaptureFrames, FramesComeOnlyOnRequestAndClosingWithAFrameDueReturns)
{
    CaptureFixture f ({ true, false, false, false, false });
    auto& editor = *f.editor;
    juce::Image readback;
    ASSERT_TRUE (f.captureCompleteFrame (readback));
    EXPECT_FALSE (editor.getCaptureImage (1).isValid()) << "only the full frame";

    // Repaints that are no capture request show the last composed frame and draw nothing new.
    const auto drawn = editor.getGLRenderer().getFramesDrawn();
    for (int i = 0; i < 20; ++i)
    {
        editor.getOpenGLContext().triggerRepaint();
        pump (10);
    }
    EXPECT_EQ (editor.getGLRenderer().getFramesDrawn(), drawn);
    ASSERT_TRUE (editor.waitForCaptureFrame (frameTimeoutMs));
    EXPECT_EQ (editor.getGLRenderer().getFramesDrawn(), drawn + 1) << "one request, one frame";

    // Closing the editor while a frame is due (the OpenGL thread may be waiting for the message
    // thread's lock) must return.
    ASSERT_TRUE (editor.requestCaptureFrame());
    f.window->clearContentComponent();
    f.editor.reset();
    SUCCEED();
}

TEST (CaptureFrames, TheRunChoosesTheUiScale)
{
    struct Case
    {
        bool active;
        std::array<bool, LoudnessCaptureFrames::numStreams> streams;
        float setting, expected;
    };
    const Case cases[] = {
        { false, { true, false, false, false, false }, 1.3f, 1.3f }, // no run: the setting
        { false, { false, false, true, false, false }, 0.8f, 0.8f },
        { true, { true, false, false, false, false }, 1.3f, 1.0f }, // full frame only
        { true, { false, true, false, false, false }, 1.3f, 1.0f }, // 720p
        { true, { false, false, true, false, false }, 1.0f, 2.0f }, // landscape
        { true, { true, false, false, true, false }, 0.7f, 2.0f },  // square
        { true, { false, false, false, false, true }, 1.0f, 2.0f }, // vertical
    };
    for (const auto& c : cases)
    {
        LoudnessCaptureRun run;
        run.active = c.active;
        run.streams = c.streams;
        EXPECT_FLOAT_EQ (LoudnessAudioProcessorEditor::getScaleFor (run, c.setting), c.expected);
    }

    // The editor applies the run's scale when the run is handed over, and the setting's after it.
    LoudnessAudioProcessor processor;
    LoudnessAudioProcessorEditor::install (processor);
    std::unique_ptr<LoudnessAudioProcessorEditor> editor (
        dynamic_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
    const float setting = editor->getUiScale();
    LoudnessCaptureRun run;
    run.active = true;
    run.streams = { false, false, false, true, false };
    editor->setCaptureRun (run);
    EXPECT_FLOAT_EQ (editor->getUiScale(), 2.0f);
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 2.0f);
    editor->setCaptureRun ({});
    EXPECT_FLOAT_EQ (editor->getUiScale(), setting);
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), setting);
}
} // namespace MARIVANE_UNITY_ID

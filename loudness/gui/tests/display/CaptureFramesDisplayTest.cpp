// Capture frames of the editor inside a document window on the Xvfb desktop: the full frame holds the
// window's title bar, the OpenGL frame as the window shows it and the editor's components painted over
// it (JUCE draws its component layer only after the frame, so a read-back alone misses them); a
// stream image shows the full frame through its camera; frames between requests draw nothing new;
// an editor closed with a frame due neither hangs nor crashes; a slider (one-value or range) dragged
// with the mouse during a run moves the camera of a stream that follows the focus, and only then.

#include "framework/core/params/PluginParams.h"
#include "loudness/gui/content/LoudnessGui.h"
#include "loudness/gui/editor/LoudnessAudioProcessorEditor.h"
#include "loudness/gui/editor/LoudnessCaptureFrames.h"
#include "loudness/gui/surface/LoudnessGuiStandard.h"
#include "loudness/gui/widgets/LoudnessGuiRanges.h"
#include "loudness/processor/LoudnessAudioProcessor.h"
#include "tests/support/MouseEvents.h"

#include <gtest/gtest.h>

#include <sstream>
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
    using Content = LoudnessAudioProcessorEditor::Content;

    explicit CaptureFixture (std::array<bool, LoudnessCaptureFrames::numStreams> streams,
                             std::array<bool, LoudnessCaptureFrames::numStreams> autoPanZoom = {},
                             Content content = Content::controls,
                             bool manualVisualRange = false)
    {
        // The manual visual range puts the visualiser's range slider on the first page.
        processor.getGlobals().manualVisualRange = manualVisualRange;
        if (manualVisualRange)
            processor.getParams().setBool (PARAM_BOOL_RANGE_AUTO, false, false, nullptr);
        LoudnessAudioProcessorEditor::install (processor);
        if (content == Content::controls)
            editor.reset (dynamic_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
        else
            editor = std::make_unique<LoudnessAudioProcessorEditor> (processor, content);
        marker.setBounds (100, 120, 24, 24);
        editor->addAndMakeVisible (marker);
        LoudnessCaptureRun run;
        run.active = true;
        run.streams = streams;
        run.screenshot = true;
        run.autoPanZoom = autoPanZoom;
        run.timeMs = 0.0; // the shaders' clock stands still, so frames differ only by what changed
        editor->setCaptureRun (run);
        window = std::make_unique<juce::DocumentWindow> (
            "Capture", juce::Colour (0x30, 0x70, 0xb0), juce::DocumentWindow::allButtons, true);
        window->setUsingNativeTitleBar (false);
        window->setContentNonOwned (editor.get(), true);
        window->setVisible (true);
    }
    ~CaptureFixture()
    {
        if (editor != nullptr)
            editor->prepareToClose();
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

void checkTheFullFrame (CaptureFixture::Content content);

TEST (CaptureFrames, TheFullFrameHoldsTheTitleBarTheOpenGLFrameAndTheControls)
{
    // An editor of the interactive window, and the one a capture run opens off screen (no component
    // layer of the context's own, the content root painted from its kept pixels).
    for (const auto content : { CaptureFixture::Content::controls, CaptureFixture::Content::captureControls })
    {
        SCOPED_TRACE (content == CaptureFixture::Content::controls ? "interactive editor" : "capture editor");
        checkTheFullFrame (content);
    }
}

void checkTheFullFrame (CaptureFixture::Content content)
{
    CaptureFixture f ({ true, true, false, false, false }, {}, content);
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

    // Around the editor the frame is the window as it paints itself, title bar and edges: the
    // composing leaves the editor's area out of the window's paint and nothing more.
    juce::Image window (juce::Image::ARGB, full.getWidth(), full.getHeight(), true);
    {
        juce::Graphics g (window);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        f.window->paint (g);
        for (auto* child : f.window->getChildren())
            if (child->isVisible() && child->getY() < border.getTop())
            {
                const juce::Graphics::ScopedSaveState state (g);
                g.setOrigin (child->getPosition());
                child->paintEntireComponent (g, true);
            }
    }
    const auto editorArea = border.subtractedFrom (full.getBounds());
    int around = 0;
    for (int y = 0; y < full.getHeight(); ++y)
        for (int x = 0; x < full.getWidth(); ++x)
        {
            if (editorArea.contains (x, y))
                continue;
            ++around;
            ASSERT_TRUE (near (full.getPixelAt (x, y), window.getPixelAt (x, y)))
                << "window pixel " << x << ", " << y << ": " << describe (full.getPixelAt (x, y))
                << " against " << describe (window.getPixelAt (x, y));
        }
    EXPECT_GT (around, full.getWidth() * border.getTop()) << "the title bar at least lies around the editor";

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

    // A frame that could not take the message thread's lock is not done: it stays due, and its waiter
    // says it was made only if a later callback composed it (one the host's repaints may bring at any
    // time); the next request composes.
    const auto composed = editor.getCaptureFramesComposed();
    const auto refused = editor.getCaptureLockRefusals();
    editor.cancelCaptureFrame();
    const bool madeLater = editor.waitForCaptureFrame (2000);
    EXPECT_GE (editor.getCaptureLockRefusals(), refused + 1) << "the cancelled try was refused";
    EXPECT_EQ (editor.isCaptureFrameDue(), ! madeLater);
    EXPECT_EQ (editor.getCaptureFramesComposed(), composed + (madeLater ? 1 : 0))
        << "a frame given up is not reported as made";
    ASSERT_TRUE (editor.waitForCaptureFrame (frameTimeoutMs));
    EXPECT_EQ (editor.getCaptureFramesComposed(), composed + (madeLater ? 2 : 1));

    // Closing the editor while a frame is due (the OpenGL thread may be waiting for the message
    // thread's lock) must return, the window letting the editor go first as the capture program's does
    // (removing it stops its context, which waits for the frame in progress).
    ASSERT_TRUE (editor.requestCaptureFrame());
    editor.prepareToClose();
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
namespace
{
/** A left-button mouse event on `component` that went down at `down` and is now at `at`. */
juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> down, juce::Point<float> at)
{
    return makeMouseEvent (
        component, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1, down);
}

/** The fraction of a grid of pixels where two images differ by more than a little. */
double differingShare (const juce::Image& a, const juce::Image& b)
{
    int samples = 0, differing = 0;
    for (int y = 3; y < a.getHeight(); y += 9)
        for (int x = 5; x < a.getWidth(); x += 13)
        {
            ++samples;
            differing += near (a.getPixelAt (x, y), b.getPixelAt (x, y), 24) ? 0 : 1;
        }
    return samples > 0 ? (double) differing / samples : 0.0;
}

/** True when any pixel of two images of one size differs by more than a little. */
bool anyPixelDiffers (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (! near (a.getPixelAt (x, y), b.getPixelAt (x, y), 24))
                return true;
    return false;
}

/** What a capture run with the camera following the focus or not made of one slider drag. */
struct DragOutcome
{
    juce::String name; ///< the dragged slider's parameter
    float valueBefore = 0.0f, valueAfter = 0.0f;
    juce::Rectangle<float> control;    ///< the slider's bounds in the editor
    juce::Rectangle<float> region;     ///< the camera's region of that name (empty: none)
    juce::Rectangle<float> crop, view; ///< the camera's crop after the frames, and the whole editor
    double changed = 0.0;              ///< share of the 720p stream that changed over the drag
    bool sliderPixelsChanged = false;  ///< the slider looks different in the full frame after the drag
};

/** The kinds of slider a run drags. */
enum class SliderKind
{
    single, ///< a one-value slider of the surface's controls
    range   ///< a two-thumb slider of a (min, max) pair
};

/** Drags the min thumb of `slider` 48 pixels toward lower values (left, or down for a vertical pair);
    the parameter that moves is the pair's min. */
void dragRangeSlider (LoudnessRangeSlider& slider)
{
    const bool vertical = slider.isVerticalPair();
    const auto thumb = (float) slider.getPositionOfValue (slider.getMinValue());
    const auto bounds = slider.getLocalBounds().toFloat();
    const juce::Point<float> down = vertical ? juce::Point<float> (bounds.getCentreX(), thumb)
                                             : juce::Point<float> (thumb, bounds.getCentreY());
    const juce::Point<float> step =
        vertical ? juce::Point<float> (0.0f, 6.0f) : juce::Point<float> (-6.0f, 0.0f);
    slider.mouseDown (mouseAt (slider, down, down));
    for (int k = 1; k <= 8; ++k)
        slider.mouseDrag (mouseAt (slider, down, down + step * (float) k));
    slider.mouseUp (mouseAt (slider, down, down + step * 8.0f));
}

DragOutcome dragASliderDuringARun (bool autoPanZoom, SliderKind kind)
{
    // The editor a capture run opens.
    CaptureFixture f ({ false, true, false, false, false },
                      { false, autoPanZoom, false, false, false },
                      CaptureFixture::Content::captureControls,
                      kind == SliderKind::range);
    auto& editor = *f.editor;
    juce::Image readback;
    EXPECT_TRUE (f.captureCompleteFrame (readback));
    const auto before = editor.getCaptureImage (1).createCopy();
    const auto fullBefore = editor.getCaptureImage (0).createCopy();

    auto& surface = editor.getContent()->getSurface();
    const auto draggable = [] (const juce::Component& c) {
        return c.isShowing() && c.isEnabled() && c.getWidth() >= 40 && c.getHeight() >= 20;
    };
    juce::Slider* slider = nullptr;
    LoudnessRangeSlider* rangeSlider = nullptr;
    std::ostringstream unused; // the range sliders passed over, for a failure message
    int index = -1;
    if (kind == SliderKind::single)
    {
        // The first slider the page shows that the mouse writes at once (not one staged until Apply).
        auto& controls = surface.getControls();
        for (int i = 0; i < numPluginParamFloats && index < 0; ++i)
        {
            const auto& s = controls.sliders[(size_t) i];
            if (s != nullptr && draggable (*s) && ! controls.isStagedFloat (i) &&
                ! s->getProperties()["textboxOnly"])
            {
                index = i;
                slider = s.get();
            }
        }
    }
    else if (auto* ranges = surface.getRanges())
    {
        // The first range slider the page shows whose min thumb has room to move down.
        for (int k = 0; k < LoudnessGuiRanges::numSlots && rangeSlider == nullptr; ++k)
        {
            auto* s = ranges->getSlider (k);
            if (s == nullptr)
                continue;
            const bool long_ = std::max (s->getWidth(), s->getHeight()) >= 60;
            const bool room = s->getMinValue() > s->getMinimum() + 0.1 * (s->getMaximum() - s->getMinimum());
            if (s->isShowing() && s->isEnabled() && long_ && room)
            {
                rangeSlider = s;
                slider = s;
                index = s->getMinParameter();
            }
            else
            {
                unused << " [slot " << k << (s->isShowing() ? " showing" : " hidden")
                       << (s->isEnabled() ? "" : " disabled") << " " << s->getBounds().toString() << " "
                       << s->getMinValue() << ".." << s->getMaxValue() << " of " << s->getMinimum() << ".."
                       << s->getMaximum() << "]";
            }
        }
    }
    DragOutcome out;
    if (slider == nullptr)
    {
        ADD_FAILURE() << "the page shows no slider of this kind to drag:" << unused.str();
        return out;
    }
    out.name = PluginParams::getFloatId (index);
    out.valueBefore = f.processor.getParams().getFloat (index);
    out.control = editor.getLocalArea (slider->getParentComponent(), slider->getBounds()).toFloat();

    if (rangeSlider != nullptr)
    {
        dragRangeSlider (*rangeSlider);
    }
    else
    {
        // Down in the middle of the track, then right and up in steps: every slider style moves.
        const auto track = slider->getLookAndFeel().getSliderLayout (*slider).sliderBounds.toFloat();
        const auto down = track.getCentre();
        slider->mouseDown (mouseAt (*slider, down, down));
        for (int step = 1; step <= 8; ++step)
            slider->mouseDrag (
                mouseAt (*slider, down, down + juce::Point<float> (6.0f, -6.0f) * (float) step));
        slider->mouseUp (mouseAt (*slider, down, down + juce::Point<float> (48.0f, -48.0f)));
    }
    pump (50);
    out.valueAfter = f.processor.getParams().getFloat (index);

    // Three quarters of a second of frames: the camera's spring has gone most of the way.
    for (int frame = 0; frame < 45; ++frame)
        EXPECT_TRUE (editor.waitForCaptureFrame (frameTimeoutMs));
    const auto& camera = editor.getCaptureCamera (1);
    for (const auto& region : camera.regions)
        if (out.name == region.name.c_str())
            out.region = { region.position.x, region.position.y, region.size.x, region.size.y };
    out.crop = camera.current;
    out.view = editor.getLocalBounds().toFloat();
    out.changed = differingShare (before, editor.getCaptureImage (1));

    // The full frame shows the slider's new state: the kept component layer repainted what changed.
    const auto border = LoudnessCaptureCompositor::getWindowBorder (editor);
    const auto inFrame = out.control.toNearestInt().translated (border.getLeft(), border.getTop());
    const auto fullAfter = editor.getCaptureImage (0);
    out.sliderPixelsChanged = anyPixelDiffers (fullBefore.getClippedImage (inFrame).createCopy(),
                                               fullAfter.getClippedImage (inFrame).createCopy());
    return out;
}
} // namespace

namespace
{
/** Off: the camera stays on the whole editor; on: it holds the dragged slider and zooms toward it.
    `rescalesThePlot`: the slider is the visualiser's range, whose every value redraws the plot. */
void expectTheCameraFollowsOnlyWhenOn (const DragOutcome& off, const DragOutcome& on, bool rescalesThePlot)
{
    for (const auto* run : { &off, &on })
    {
        ASSERT_NE (run->valueAfter, run->valueBefore) << "the drag changed " << run->name << ": the test "
                                                      << "would prove nothing";
        EXPECT_TRUE (run->sliderPixelsChanged) << "the frames show " << run->name << " as it was";
    }

    // Off: the camera takes no region and keeps showing the whole editor.
    EXPECT_TRUE (off.region.isEmpty());
    EXPECT_NEAR (off.crop.getWidth(), off.view.getWidth(), 2.0f);

    // On: the camera holds the slider's region, inside the slider's bounds in the editor, and has moved
    // toward it: a smaller crop whose centre is nearer the slider than the editor's centre is.
    ASSERT_FALSE (on.region.isEmpty()) << "no region named " << on.name;
    EXPECT_TRUE (on.control.expanded (0.5f).contains (on.region))
        << on.region.toString() << " outside " << on.control.toString();
    EXPECT_LT (on.crop.getWidth(), 0.8f * on.view.getWidth()) << on.crop.toString();
    EXPECT_LT (on.crop.getCentre().getDistanceFrom (on.region.getCentre()),
               on.view.getCentre().getDistanceFrom (on.region.getCentre()))
        << on.crop.toString();
    // What the new value changes on the page changes either way; the zoom changes most of the frame
    // (unless the value rescales the whole plot, which changes most of it either way).
    if (! rescalesThePlot)
    {
        EXPECT_GT (on.changed, off.changed + 0.25) << on.changed << " against " << off.changed;
    }
}
} // namespace

TEST (CaptureFrames, ADraggedSliderMovesTheCameraOnlyWhenItFollowsTheFocus)
{
    for (const auto kind : { SliderKind::single, SliderKind::range })
    {
        SCOPED_TRACE (kind == SliderKind::single ? "one-value slider" : "range slider");
        const auto off = dragASliderDuringARun (false, kind);
        const auto on = dragASliderDuringARun (true, kind);
        expectTheCameraFollowsOnlyWhenOn (off, on, kind == SliderKind::range);
    }
}
} // namespace MARIVANE_UNITY_ID

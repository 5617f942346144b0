// The editor on the Xvfb desktop with Mesa llvmpipe: sizes and limits, mini mode, the key table,
// the unit-test editor with the test window, coalesced refreshes, dropped files, and its OpenGL frame
// (programs, render targets in three bit depths, the feedback pair, the composition roads, the panel pass
// switch, a resize rebuilding once, a closed and reopened context rebuilding the programs); and the X
// screen showing the controls over the frame.

#include "framework/PluginTests/PluginTestGui.h"
#include "framework/PluginTests/PluginUnitTestRegistry.h"
#include "framework/core/params/PluginParamIds.h"
#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "loudness/engine/Loudness.h"
#include "loudness/engine/LoudnessGlobals.h"
#include "loudness/gui/content/LoudnessGui.h"
#include "loudness/gui/editor/LoudnessAudioProcessorEditor.h"
#include "loudness/gui/visualisation/LoudnessVisualizationComponent.h"
#include "loudness/processor/LoudnessAudioProcessor.h"
#include "tests/support/GallerySheets.h"
#include "tests/support/MessagePumping.h"
#include "tests/support/ScreenGrab.h"
#include "tests/support/XScreenStacking.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <thread>

namespace MARIVANE_UNITY_ID
{

using namespace juce::gl;

namespace
{
/** Pumps the message loop (asking the context for frames) until `done` or the time runs out. */
bool pumpUntil (LoudnessAudioProcessorEditor& editor,
                const std::function<bool()>& done,
                int timeoutMs = 60000)
{
    return ::pumpUntil (done, timeoutMs, [&] { editor.getOpenGLContext().triggerRepaint(); });
}

void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** Lets the frames in flight finish: pumps the message loop, asking for no frame, until none was drawn
    for 200 ms (at most 10 s). Returns the frames drawn so far. */
std::uint64_t settle (LoudnessAudioProcessorEditor& editor)
{
    auto last = editor.getGLRenderer().getFramesDrawn();
    for (int quiet = 0, rounds = 0; quiet < 20 && rounds < 1000; ++rounds)
    {
        pump (10);
        const auto now = editor.getGLRenderer().getFramesDrawn();
        quiet = now == last ? quiet + 1 : 0;
        last = now;
    }
    return last;
}

/** Frames drawn from now on reach at least `count`. */
bool drawFrames (LoudnessAudioProcessorEditor& editor, std::uint64_t count)
{
    const auto target = editor.getGLRenderer().getFramesDrawn() + count;
    return pumpUntil (editor, [&] { return editor.getGLRenderer().getFramesDrawn() >= target; });
}

struct EditorFixture
{
    EditorFixture()
    {
        LoudnessAudioProcessorEditor::install (processor);
        editor.reset (dynamic_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
    }
    ~EditorFixture()
    {
        editor.reset();
        LoudnessGlobals::getUserSettings().update ([] (auto& v) { v.renderBPP = 8; });
    }
    void show()
    {
        editor->addToDesktop (0);
        editor->setVisible (true);
    }
    LoudnessAudioProcessor processor;
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
};
} // namespace

// What the user sees: the X screen under the editor's window, the controls composed over the OpenGL
// frame. Where the controls paint opaque pixels (as JUCE's software renderer paints them), the screen
// must show them, in both themes; and so must the frame itself (the window read back before JUCE would
// draw anything over it): the frame composes the controls, not a layer JUCE draws after every frame.
TEST (Editor, TheScreenShowsTheControlsOverTheFrame)
{
    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        // No other test raises a window to grab while this one's is up, and the grab is taken again
        // while another window lies over the editor.
        const ScreenGrab::ScreenLock screenLock;
        EditorFixture f;
        f.processor.getParams().setBool (PARAM_BOOL_PREFER_DARK, dark, false, nullptr);
        f.editor->setTopLeftPosition (0, 0);
        f.show();
        ASSERT_TRUE (drawFrames (*f.editor, 10));
        pump (500); // the controls paint into the component layer on the message thread
        ASSERT_TRUE (drawFrames (*f.editor, 5));
        juce::Image layer (
            juce::Image::ARGB, f.editor->getWidth(), f.editor->getHeight(), true, juce::SoftwareImageType());
        {
            juce::Graphics g (layer);
            f.editor->paintEntireComponent (g, false);
        }
        juce::String error;
        const auto screen = ScreenGrab::grabUncovered (
            *f.editor,
            GallerySheets::folder (MARIVANE_BINARY_DIR)
                .getChildFile (dark ? "editor-screen-dark.png" : "editor-screen-light.png"),
            [&] { (void) drawFrames (*f.editor, 2); },
            error);
        ASSERT_TRUE (screen.isValid()) << error;
        auto& gl = f.editor->getGLRenderer();
        gl.requestWindowReadback();
        f.editor->requestFrame();
        ASSERT_TRUE (drawFrames (*f.editor, 2));
        pump (100);
        const auto frame = gl.takeWindowReadback();
        ASSERT_TRUE (frame.isValid()) << "the window read back";
        for (const auto* image : { &screen, &frame })
        {
            SCOPED_TRACE (image == &screen ? "screen" : "frame");
            ASSERT_EQ (image->getBounds(), layer.getBounds());
            int opaque = 0, shown = 0;
            for (int y = 0; y < layer.getHeight(); ++y)
                for (int x = 0; x < layer.getWidth(); ++x)
                {
                    const auto want = layer.getPixelAt (x, y);
                    if (want.getAlpha() < 255)
                        continue;
                    ++opaque;
                    const auto got = image->getPixelAt (x, y);
                    shown += std::abs (want.getRed() - got.getRed()) <= 24 &&
                                     std::abs (want.getGreen() - got.getGreen()) <= 24 &&
                                     std::abs (want.getBlue() - got.getBlue()) <= 24
                                 ? 1
                                 : 0;
                }
            ASSERT_GT (opaque, layer.getWidth() * layer.getHeight() / 20)
                << "the controls paint opaque pixels";
            EXPECT_GT ((double) shown / opaque, 0.9) << shown << " of " << opaque << " opaque pixels shown";
        }
    }
}

// A VST3 host on Linux builds the processor on its own thread while the plug-in's message thread is
// another one, and builds the editor on that thread holding the message-manager lock. The theme the
// processor could only record there is the one the editor opens in: the colours of the parameters, as
// a processor built on the message thread has them, not the manager's initial transparent black (which
// drew the editor black, with no text, in the VST3 host).
TEST (Editor, OpensInTheThemeOfAProcessorBuiltOffTheMessageThread)
{
    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        std::unique_ptr<LoudnessAudioProcessor> processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        std::atomic<bool> opened { false };
        std::thread host ([&] {
            processor = std::make_unique<LoudnessAudioProcessor>();
            LoudnessAudioProcessorEditor::install (*processor);
            processor->getParams().setBool (PARAM_BOOL_PREFER_DARK, dark, false, nullptr);
            const juce::MessageManagerLock lock;
            editor.reset (processor->createEditor());
            opened = true;
        });
        const bool done = ::pumpUntil ([&] { return opened.load(); });
        host.join();
        ASSERT_TRUE (done);
        ASSERT_NE (editor, nullptr);

        auto* manager = processor->getLookAndFeelManager();
        ASSERT_NE (manager, nullptr);
        PluginLookAndFeelManager reference;
        reference.setColoursFromParameters (processor->getParams());
        EXPECT_EQ (manager->isDarkMode(), dark);
        for (int slot = 0; slot < PluginLookAndFeelManager::numColourSlots; ++slot)
        {
            EXPECT_EQ (manager->getColour (slot), reference.getColour (slot)) << "slot " << slot;
            EXPECT_TRUE (manager->getColour (slot).isOpaque()) << "slot " << slot;
        }
        for (const int id :
             { (int) juce::Label::textColourId, (int) juce::ResizableWindow::backgroundColourId })
            EXPECT_EQ (editor->getLookAndFeel().findColour (id),
                       reference.getLookAndFeel (1)->findColour (id))
                << juce::String::toHexString (id);
        editor.reset();
        processor.reset();
    }
}

TEST (Editor, OpensAtTheStoredSizeWithItsLimitsAndMiniMode)
{
    EditorFixture f;
    ASSERT_NE (f.editor, nullptr) << "createEditor returns the product's editor";
    EXPECT_TRUE (f.processor.hasEditor());
    auto& editor = *f.editor;
    EXPECT_EQ (editor.getWidth(), f.processor.editorWidth);
    EXPECT_EQ (editor.getHeight(), f.processor.editorHeight);
    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 1024);
    EXPECT_EQ (constrainer->getMinimumHeight(), 576);
    ASSERT_NE (editor.getContent(), nullptr);
    EXPECT_EQ (editor.getContent()->getBounds(), editor.getLocalBounds()) << "the content fills the editor";

    auto& params = f.processor.getParams();
    params.setBool (PARAM_BOOL_MINI_MODE, true, false, nullptr);
    editor.handleCommandMessage (LoudnessEditorSet::COMMAND_MINI_MODE_CHANGED);
    EXPECT_EQ (editor.getWidth(), 200);
    EXPECT_EQ (editor.getHeight(), 180);
    EXPECT_EQ (editor.getConstrainer()->getMaximumWidth(), 200);
    EXPECT_FALSE (editor.getContent()->getCopyButton().isVisible()) << "no title row in mini mode";

    f.processor.editorWidth = 900; // below the minimum: leaving mini mode raises it
    params.setBool (PARAM_BOOL_MINI_MODE, false, false, nullptr);
    editor.handleCommandMessage (LoudnessEditorSet::COMMAND_MINI_MODE_CHANGED);
    EXPECT_EQ (editor.getWidth(), 1024);
    EXPECT_EQ (editor.getHeight(), std::max (576, f.processor.editorHeight));
    EXPECT_TRUE (editor.getContent()->getCopyButton().isVisible());

    // A scale re-applied unchanged does nothing; the title row sits flush right.
    editor.setSize (1200, 700);
    editor.updateSize (-1, -1);
    EXPECT_EQ (editor.getWidth(), 1200);
    EXPECT_EQ (editor.getContent()->getTitleRow().getTotalWidth(), 447);
    EXPECT_EQ (editor.getContent()->getMiniModeButton().getX(), 1200 - 447);
    LoudnessGui root (f.processor, f.processor.getLookAndFeelManager());
    EXPECT_EQ (root.getWidth(), 800);
    EXPECT_EQ (root.getMiniModeButton().getX(), 353) << "the row starts at 353 when the root is 800 wide";
    EXPECT_EQ (root.getMiniModeButton().getY(), 5);
}

TEST (Editor, AUnitTestEditorShowsTheTestWindowAtItsOwnSizeWithoutOpenGL)
{
    // The application's factory: the test window with one suite of two cases started on its runner.
    const auto junit = juce::File::createTempFile (".xml");
    LoudnessAudioProcessorEditor::setUnitTestContentFactory ([&junit]() -> std::unique_ptr<juce::Component> {
        PluginTests::Options options;
        options.junitPath = junit.getFullPathName().toStdString();
        options.logPath = options.junitPath + ".log";
        auto content = std::make_unique<PluginTestGui> (options);
        PluginUnitTestRegistry registry;
        registry.registerSuite ([] (PluginTests* runner) {
            runner->queueTest ("Editor", "passes", [] {});
            runner->queueTest (
                "Editor", "fails", [] { PluginTests::expect (false, "on purpose", "", 0, ""); });
        });
        registry.startAllTests (&content->getRunner());
        return content;
    });

    LoudnessAudioProcessor processor;
    LoudnessAudioProcessorEditor::install (processor);
    processor.getParams().setBool (PARAM_BOOL_MINI_MODE, true, false, nullptr);
    const auto storedWidth = processor.editorWidth, storedHeight = processor.editorHeight;
    {
        LoudnessAudioProcessorEditor editor (processor, LoudnessAudioProcessorEditor::Content::unitTests);
        EXPECT_TRUE (editor.isUnitTestEditor());
        EXPECT_EQ (editor.getContent(), nullptr) << "no control surface";
        EXPECT_EQ (editor.getVisualization(), nullptr);
        EXPECT_FALSE (editor.getOpenGLContext().isAttached()) << "nothing is drawn with OpenGL";
        auto* constrainer = editor.getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        EXPECT_EQ (constrainer->getMinimumWidth(), 240);
        EXPECT_EQ (constrainer->getMinimumHeight(), 120);
        EXPECT_EQ (editor.getWidth(), storedWidth) << "mini mode does not apply to the test window";
        auto* content = dynamic_cast<PluginTestGui*> (editor.getUnitTestContent());
        ASSERT_NE (content, nullptr);
        EXPECT_EQ (content->getBounds(), editor.getLocalBounds()) << "the test window fills the editor";

        // A scale change without a size puts the test window back to its smallest size, and its size is
        // never taken for the user's editor size.
        editor.updateSize (-1, -1); // unchanged scale: nothing
        EXPECT_EQ (editor.getWidth(), storedWidth);
        editor.setSize (640, 360);
        EXPECT_EQ (processor.editorWidth, storedWidth);
        EXPECT_EQ (processor.editorHeight, storedHeight);
        editor.handleCommandMessage (LoudnessEditorSet::COMMAND_MINI_MODE_CHANGED);
        EXPECT_EQ (editor.getWidth(), 640) << "mini mode changes are ignored";

        ASSERT_TRUE (content->getRunner().waitForCompletion (30000));
        const auto rows = content->getRunner().getRows();
        ASSERT_EQ (rows.size(), 2u);
        std::map<std::string, std::string> statuses;
        for (const auto& row : rows)
            statuses[row.subtest] = row.status;
        EXPECT_EQ (statuses["passes"], "Success");
        EXPECT_EQ (statuses["fails"], "Failure");
    }
    LoudnessAudioProcessorEditor::setUnitTestContentFactory ({});
    junit.deleteFile();
    juce::File (junit.getFullPathName() + ".log").deleteFile();
}

TEST (Editor, KeysToggleTheSnapshotSwitches)
{
    EditorFixture f;
    auto& editor = *f.editor;
    auto& params = f.processor.getParams();
    const auto ctrl = juce::ModifierKeys::commandModifier;
    const auto alt = juce::ModifierKeys::altModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;
    struct Case
    {
        int key;
        int modifiers;
        int toggled; ///< bool parameter, -1 none
        bool consumed;
    };
    const Case cases[] = {
        { '1', ctrl, PARAM_BOOL_SNAPSHOT_ENABLE_SRC, true },
        { '2', ctrl, PARAM_BOOL_SNAPSHOT_ENABLE_TRG, true },
        { juce::KeyPress::numberPad3, ctrl, PARAM_BOOL_SNAPSHOT_ENABLE_OUT, true },
        { '1', ctrl | alt, PARAM_BOOL_SNAPSHOT_FILL_SRC, true },
        { '3', ctrl | alt, PARAM_BOOL_SNAPSHOT_FILL_OUT, true },
        { '2', ctrl | shift, PARAM_BOOL_SNAPSHOT_SHOW_TRG, true },
        { '2', ctrl | alt | shift, -1, false },
        { '2', 0, -1, false },
        { 'Z', ctrl, -1, false }, // undo is the standalone's
        { '4', ctrl, -1, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::charToString ((juce::juce_wchar) c.key) + " " +
                      juce::String (c.modifiers));
        std::array<bool, 9> before {};
        for (int i = 0; i < 9; ++i)
            before[(size_t) i] = params.getBool (PARAM_BOOL_SNAPSHOT_ENABLE_SRC + i);
        EXPECT_EQ (editor.keyPressed (juce::KeyPress (c.key, juce::ModifierKeys (c.modifiers), 0)),
                   c.consumed);
        for (int i = 0; i < 9; ++i)
        {
            const int index = PARAM_BOOL_SNAPSHOT_ENABLE_SRC + i;
            EXPECT_EQ (params.getBool (index), index == c.toggled ? ! before[(size_t) i] : before[(size_t) i])
                << "bool " << index;
        }
    }
}

TEST (Editor, ABurstOfRefreshesReachesTheContentOnceAndDropsQueueOnce)
{
    EditorFixture f;
    auto& editor = *f.editor;
    pump (50);
    const int before = editor.getNumContentRefreshes();
    auto& listener = static_cast<LoudnessListener&> (f.processor);
    listener.settingsChanged();
    listener.settingsChanged();
    listener.parametersChanged();
    listener.parametersChanged();
    listener.parametersChanged();
    pump (200);
    EXPECT_EQ (editor.getNumContentRefreshes() - before, 1);

    editor.filesDropped ({ "/nonexistent/a.wav", "/nonexistent/a.wav" }, 0, 0);
    EXPECT_EQ (editor.getPendingDroppedFiles().size(), 1) << "duplicates queue once";
    pump (100);
    EXPECT_TRUE (editor.getPendingDroppedFiles().isEmpty()) << "command 4 handed them to the processor";
}

TEST (Editor, CopyButtonFollowsTheActiveSlot)
{
    EditorFixture f;
    auto& gui = *f.editor->getContent();
    const auto forward = juce::String::fromUTF8 ("A \xe2\x80\xba B"),
               backward = juce::String::fromUTF8 ("A \xe2\x80\xb9 B");
    EXPECT_EQ (gui.getCopyButton().getButtonText(), forward);
    auto& params = f.processor.getParams();
    const float gain = params.getFloat (PARAM_FLOAT_DRY_WET);
    gui.getCopyButton().triggerClick();
    pump (100);
    EXPECT_EQ (f.processor.getActiveState(), 1) << "A copied over B, B active";
    EXPECT_EQ (gui.getCopyButton().getButtonText(), backward);
    EXPECT_FLOAT_EQ (params.getFloat (PARAM_FLOAT_DRY_WET), gain) << "the parameters stay";
    gui.getSlotButton (2).triggerClick();
    pump (100);
    EXPECT_EQ (f.processor.getActiveState(), 2);
    EXPECT_FALSE (gui.getCopyButton().isEnabled());
    EXPECT_EQ (gui.getCopyButton().getButtonText(), backward) << "C keeps the last text";
}

namespace
{
/** Frames the editor draws over `ms` of message loop, after what was in flight settled; nothing here
    asks for a frame. On a loaded machine the X server's expose events (for a window that grew, say)
    can come after the settling, and the editor must draw for them: the count is taken again, up to
    twice more, when frames came. An editor that keeps drawing draws in every one. */
std::uint64_t framesWhileIdle (LoudnessAudioProcessorEditor& editor, int ms = 1000)
{
    std::uint64_t drawn = 0;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        settle (editor);
        const auto before = editor.getGLRenderer().getFramesDrawn();
        pump (ms);
        drawn = editor.getGLRenderer().getFramesDrawn() - before;
        if (drawn == 0)
            break;
    }
    return drawn;
}

/** Runs `blocks` blocks of noise through the processor (on this thread). */
void playNoise (LoudnessAudioProcessor& processor, int blocks, juce::Random& random)
{
    juce::AudioBuffer<float> buffer (
        std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, c < 2 ? 0.3f * (random.nextFloat() * 2.0f - 1.0f) : 0.0f);
        processor.processBlock (buffer, midi);
    }
}
} // namespace

// An open editor with nothing changing (no audio, the pointer at rest, nothing moving) draws no frame;
// each kind of change draws frames without anyone asking the context for them, and once it is drawn
// (and what it set moving has settled) the editor is quiet again. The editor used to draw 60 frames a
// second whatever changed.
TEST (Editor, DrawsFramesOnlyWhenSomethingItShowsChanged)
{
    // The test moves the display's pointer: no other test moves it (or raises a window over this one)
    // meanwhile.
    const ScreenGrab::ScreenLock screenLock;
    EditorFixture f;
    auto& editor = *f.editor;
    auto& gl = editor.getGLRenderer();
    auto& params = f.processor.getParams();
    f.processor.prepareToPlay (48000.0, 512);
    editor.setTopLeftPosition (0, 0);
    // The pointer away from the window, so no hover comes in.
    ASSERT_TRUE (XScreenStacking::warpPointer (editor.getWidth() + 40, editor.getHeight() + 40));
    f.show();
    ASSERT_TRUE (drawFrames (editor, 2)) << "no frame within the time (is a display with GLX there?)";
    EXPECT_EQ (framesWhileIdle (editor), 0u) << "frames drawn over a second with nothing changing";

    juce::Random random (3);
    const auto plotCentre = [&] {
        auto* vis = editor.getVisualization();
        return vis != nullptr ? vis->getScreenBounds().getCentre() : editor.getScreenBounds().getCentre();
    };
    const std::pair<const char*, std::function<void()>> changes[] = {
        { "a parameter", [&] { params.setFloat (PARAM_FLOAT_PANEL_PARAM1, false, nullptr, 0.25f); } },
        { "the theme",
          [&] {
              params.setBool (
                  PARAM_BOOL_PREFER_DARK, ! params.getBool (PARAM_BOOL_PREFER_DARK), false, nullptr);
          } },
        { "new data", [&] { playNoise (f.processor, 16, random); } },
        { "a resize", [&] { editor.setSize (editor.getWidth() + 40, editor.getHeight() + 20); } },
        { "the pointer over the plot",
          [&] {
              const auto p = plotCentre();
              ASSERT_TRUE (XScreenStacking::warpPointer (p.x, p.y));
          } },
        { "the pointer moving in the plot",
          [&] {
              const auto p = plotCentre();
              ASSERT_TRUE (XScreenStacking::warpPointer (p.x + 30, p.y + 10));
          } },
    };
    // With nothing changing the visualisation's timer rests; every kind of change brings its full rate
    // back (seen as a rate above the resting one right after the frame it asked for).
    auto* vis = editor.getVisualization();
    ASSERT_NE (vis, nullptr);
    EXPECT_TRUE (vis->isResting()) << "the timer still ticks at " << vis->getTickRateHz() << " Hz while idle";
    const int restingHz = vis->getTickRateHz();
    for (const auto& [what, change] : changes)
    {
        SCOPED_TRACE (what);
        settle (editor);
        const auto before = gl.getFramesDrawn();
        // The full rate is looked for on every turn from the change on: on a loaded machine the frame
        // may come later than the half second after which the timer rests again.
        bool fullRate = false;
        const auto sawFullRate = [&] {
            fullRate = fullRate || vis->getTickRateHz() > restingHz;
            return fullRate;
        };
        change();
        // Polled without asking for frames: the editor asks for them itself.
        EXPECT_TRUE (::pumpUntil ([&] { return sawFullRate() && gl.getFramesDrawn() > before; }, 5000))
            << "no frame drawn after " << what;
        EXPECT_TRUE (fullRate) << "the timer stayed at rest after " << what;
        // Once the timer rests again (half a second with nothing to draw: on a loaded machine the last
        // frames of a change may come later than any fixed quiet time), nothing more is drawn.
        EXPECT_TRUE (::pumpUntil ([&] { return vis->isResting(); }, 10000))
            << "the timer did not rest again after " << what;
        EXPECT_EQ (framesWhileIdle (editor), 0u) << "frames drawn over a second after " << what << " settled";
    }
    // The display is shared with the tests that run after this one: the pointer leaves the plot.
    (void) XScreenStacking::warpPointer (editor.getWidth() + 40, editor.getHeight() + 40);
}

// A host hides the editor by unmapping its window: the editor stops its frames and lets the engine stop
// publishing for it, even with the programme playing, parameters moving and a frame asked for; mapped
// again, it reads the engine again and draws.
TEST (Editor, AnUnmappedWindowStopsFramesAndThePublicationUntilMappedAgain)
{
    EditorFixture f;
    auto& editor = *f.editor;
    auto& gl = editor.getGLRenderer();
    auto& engine = f.processor.getEngine();
    f.processor.prepareToPlay (48000.0, 512);
    editor.setTopLeftPosition (0, 0);
    f.show();
    ASSERT_TRUE (drawFrames (editor, 2)) << "no frame within the time (is a display with GLX there?)";
    EXPECT_FALSE (editor.isHiddenFromScreen());
    EXPECT_TRUE (engine.isPublicationWanted());

    auto* peer = editor.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto window = (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();
    ASSERT_TRUE (XScreenStacking::setMapped (window, false));
    ASSERT_TRUE (::pumpUntil ([&] { return editor.isHiddenFromScreen(); }, 5000))
        << "the editor did not notice its window unmapped";
    EXPECT_FALSE (engine.isPublicationWanted()) << "the hidden editor still has the engine publish for it";

    settle (editor);
    const auto hiddenFrom = gl.getFramesDrawn();
    juce::Random random (4);
    for (int round = 0; round < 10; ++round)
    {
        playNoise (f.processor, 4, random);
        f.processor.getParams().setFloat (PARAM_FLOAT_PANEL_PARAM1, false, nullptr, 0.1f * (float) round);
        editor.requestFrame();
        pump (100);
    }
    EXPECT_EQ (gl.getFramesDrawn(), hiddenFrom) << "frames drawn for an unmapped window";

    ASSERT_TRUE (XScreenStacking::setMapped (window, true));
    ASSERT_TRUE (::pumpUntil ([&] { return ! editor.isHiddenFromScreen(); }, 5000))
        << "the editor did not notice its window mapped again";
    EXPECT_TRUE (engine.isPublicationWanted());
    EXPECT_TRUE (::pumpUntil ([&] { return gl.getFramesDrawn() > hiddenFrom; }, 5000))
        << "no frame after the window was mapped again";
}

TEST (Editor, RendersThroughItsProgramsAndTargets)
{
    EditorFixture f;
    auto& editor = *f.editor;
    auto& gl = editor.getGLRenderer();
    auto& params = f.processor.getParams();
    f.show();
    ASSERT_TRUE (drawFrames (editor, 2)) << "no frame within the time (is a display with GLX there?)";
    EXPECT_TRUE (gl.isReady());
    // A new context builds every program but the delta field's six, which wait until a frame shows one,
    // and the four full raster programs, which wait for an item with dots or a band (the visualisation
    // draws none).
    constexpr int withoutDelta =
        LoudnessShaderPrograms::numPrograms - LoudnessShaderPrograms::numOnDemandPrograms;
    EXPECT_EQ (gl.getProgramsBuilt(), withoutDelta);
    EXPECT_EQ (gl.getRenderTargetWidth(),
               (int) (editor.getWidth() * editor.getOpenGLContext().getRenderingScale()));
    EXPECT_EQ (gl.getRenderTargetBits(), 8);
    EXPECT_EQ (gl.getTargetInternalFormat(), (GLenum) GL_RGB8);
    // The first frames are the callback's own (straight into the window); the visualisation's later
    // ones may be composed into target 2 alone, off the message manager lock.
    const auto roadIs = [&gl] (LoudnessEditorRenderer::Road road) {
        const auto last = gl.getLastRoad();
        return last == road || last == LoudnessEditorRenderer::ROAD_TARGET_2_ALONE;
    };
    EXPECT_TRUE (roadIs (LoudnessEditorRenderer::ROAD_WINDOW)) << gl.getLastRoad();

    // The feedback pair alternates frame by frame (asking for frames can draw more than one: counted).
    const auto before = settle (editor);
    const int first = gl.getLastBackgroundTarget();
    ASSERT_TRUE (drawFrames (editor, 1));
    const auto drawn = settle (editor) - before;
    EXPECT_EQ (gl.getLastBackgroundTarget(), (int) (((std::uint64_t) first + drawn) % 2))
        << drawn << " frames";

    // panelParam1 0 skips the panel pass; above 0 draws it.
    params.setFloat (PARAM_FLOAT_PANEL_PARAM1, false, nullptr, 0.0f);
    ASSERT_TRUE (drawFrames (editor, 1));
    auto panels = gl.getPanelPasses();
    ASSERT_TRUE (drawFrames (editor, 2));
    EXPECT_EQ (gl.getPanelPasses(), panels);
    params.setFloat (PARAM_FLOAT_PANEL_PARAM1, false, nullptr, 0.5f);
    ASSERT_TRUE (drawFrames (editor, 2));
    EXPECT_GT (gl.getPanelPasses(), panels);

    // 16 and 32 bits: float targets, composed through target 2; 24 behaves as 8.
    const std::tuple<int, GLenum, int, LoudnessEditorRenderer::Road> depths[] = {
        { 16, GL_RGB16F, 16, LoudnessEditorRenderer::ROAD_TARGET_2 },
        { 32, GL_RGB32F, 32, LoudnessEditorRenderer::ROAD_TARGET_2 },
        { 24, GL_RGB8, 8, LoudnessEditorRenderer::ROAD_WINDOW },
    };
    for (const auto& [bpp, format, bits, road] : depths)
    {
        SCOPED_TRACE (bpp);
        LoudnessGlobals::getUserSettings().update ([bpp = bpp] (auto& v) { v.renderBPP = bpp; });
        ASSERT_TRUE (drawFrames (editor, 2));
        EXPECT_EQ (gl.getTargetInternalFormat(), format);
        EXPECT_EQ (gl.getRenderTargetBits(), bits);
        EXPECT_TRUE (roadIs (road)) << gl.getLastRoad();
    }

    // A resize rebuilds the targets and the data buffer once.
    const auto rebuilds = gl.getTargetRebuilds();
    const auto generation = gl.getDataBufferGeneration();
    editor.setSize (1100, 600);
    ASSERT_TRUE (drawFrames (editor, 3));
    EXPECT_EQ (gl.getTargetRebuilds(), rebuilds + 1);
    EXPECT_EQ (gl.getDataBufferGeneration(), generation + 1);
    EXPECT_EQ (gl.getRenderTargetHeight(), (int) (600 * editor.getOpenGLContext().getRenderingScale()));

    // The delta field's first frame builds its rule's program and draws with it; a second rule builds
    // one more, and showing a rule again builds nothing.
    const auto framesBefore = gl.getFramesDrawn();
    for (const auto& [rule, expected] : { std::pair { 2, withoutDelta + 1 },
                                          std::pair { 4, withoutDelta + 2 },
                                          std::pair { 2, withoutDelta + 2 } })
    {
        SCOPED_TRACE (rule);
        params.setInt (PARAM_INT_DELTA_FIELD_TYPE, rule, false, nullptr);
        params.setBool (PARAM_BOOL_DELTA_FIELD, true, false, nullptr);
        ASSERT_TRUE (drawFrames (editor, 2));
        EXPECT_EQ (gl.getProgramsBuilt(), expected);
        EXPECT_FALSE (gl.isOpenGLUnusable());
    }
    EXPECT_GT (gl.getFramesDrawn(), framesBefore);
    params.setBool (PARAM_BOOL_DELTA_FIELD, false, false, nullptr);
    ASSERT_TRUE (drawFrames (editor, 1));

    // A closed and reopened context builds the programs again and draws.
    const auto builds = gl.getProgramBuilds();
    editor.getOpenGLContext().detach();
    EXPECT_FALSE (gl.isReady());
    EXPECT_EQ (gl.getProgramsBuilt(), 0);
    editor.getOpenGLContext().attachTo (editor);
    ASSERT_TRUE (drawFrames (editor, 2));
    EXPECT_EQ (gl.getProgramBuilds(), builds + 1);
    EXPECT_EQ (gl.getProgramsBuilt(), withoutDelta);
}

namespace
{
/** Draws raster items wider than the target and more of them than a frame holds. */
class WideItems : public LoudnessAudioProcessorEditor::Renderer
{
public:
    void drawRasterFX (int, int dataTexture) override
    {
        auto* editor = owner.load();
        if (editor == nullptr || dataTexture == 0)
            return;
        auto& gl = editor->getGLRenderer();
        const int buckets = gl.getRenderTargetWidth() * 3;
        data.assign ((size_t) buckets * 4, 0.5f);
        LoudnessRasterItem item;
        item.overscan = item.inner = { 0.0f, 0.0f, (float) gl.getRenderTargetWidth(), 100.0f };
        item.colour = juce::Colours::orange;
        item.bucketCount = (float) buckets;
        item.data = data.data();
        item.hasData = true;
        for (int i = 0; i < 70; ++i)
            gl.drawRasterItem (item);
        rowsUsed = gl.getDataRowsUsed();
        error = glGetError();
        ++frames;
    }
    void renderThresholds() override {}
    void drawOverlay() override { ++overlays; }
    void renderHud (juce::Graphics& g) override
    {
        g.setColour (juce::Colours::red);
        g.fillRect (10, 10, 20, 20);
        ++huds;
    }
    void setStatusText (const std::string& text) override { status = text; }

    std::atomic<LoudnessAudioProcessorEditor*> owner { nullptr };
    std::vector<float> data;
    std::atomic<int> rowsUsed { 0 }, frames { 0 }, overlays { 0 }, huds { 0 };
    std::atomic<GLenum> error { GL_NO_ERROR };
    std::string status;
};
} // namespace

TEST (Editor, RasterItemsAreBoundedByTheRowWidthAndTheRowCount)
{
    EditorFixture f;
    auto& editor = *f.editor;
    WideItems items;
    items.owner = &editor;
    editor.addRenderer (&items);
    f.show();
    ASSERT_TRUE (pumpUntil (editor, [&] { return items.frames.load() >= 2; }));
    EXPECT_EQ (items.rowsUsed.load(), 70) << "every item takes a row";
    EXPECT_EQ (items.error.load(), (GLenum) GL_NO_ERROR) << "no upload ran past a row or the buffer";
    EXPECT_GE (items.huds.load(), 1) << "the HUD pass asks the renderers to paint";
    EXPECT_EQ (items.overlays.load(), 0) << "no pass calls drawOverlay";
    editor.getGLRenderer().broadcastStatus ("capturing");
    EXPECT_EQ (items.status, "capturing");
    editor.removeRenderer (&items);
}
} // namespace MARIVANE_UNITY_ID

#pragma once

/** The product's editor: the window a host embeds, drawn with OpenGL.

    Parts: this shell (sizes, UI scale, mini mode, keys, dropped files, command messages), the content
    root (loudness/gui/content/LoudnessGui: the title row and the control surface, surface/, with the
    pages of pages/ it installs), the
    visualisation behind it (loudness/gui/visualisation) and the OpenGL frame (LoudnessEditorRenderer:
    render targets, shader programs, and the passes in editor/passes/, one file each). The editor hosts
    the visualisation as a LoudnessRenderHost (loudness/gui/render/, the interface both sides include, so
    the visualisation names nothing of the editor). The content root, the visualisation and its meter
    share one holder (the layer root) whose cached image is the component layer
    (LoudnessComponentLayer): the controls are painted in software when they repaint, and the frame
    composes them over the visualisation last, so they always sit on top of it. JUCE's own component
    layer (a quad as large as the window drawn after every frame, and the message manager lock taken
    for every frame) stays off; a context that cannot build the layer's program falls back to it, and
    without a context the controls paint in software as in any window. Continuous repainting is off
    and frames come on demand.

    Borrowed, never owned: the processor (which outlives every editor), the engine behind it (reached
    only through the processor's relays and the renderer's model, never included here), and the
    look-and-feel manager. The manager lives exactly as long as the engine: the processor owns it
    (LoudnessLookAndFeelSlot) from right after its construction until it destroys the engine, after
    the running block ended; closing and reopening the editor keeps the theme.

    Listening: the editor and everything in it listen on the message thread only, through the
    processor's relays: the parameter relay (PluginAudioProcessor::getParamsRelay; relay listeners or
    the store's own listener interface) and the engine-event relay
    (LoudnessAudioProcessor::getEngineEventRelay). Nothing of the editor registers on the parameter
    store or on the engine: their listener lists hold only the engine, the processor and the relays,
    and a test keeps it so. Commands from the processor (refresh, settings, mini mode, A/B slots) come
    as command messages through the processor's editor set; the editor posts 4 itself for dropped files.

    Rendering: the OpenGL context's thread runs one frame at a time under the render mutex: collect
    (the model copies what the frame needs under the engine's locks and releases them), then draw (GL
    only, no engine lock held). The engine reaches the editor and the visualisation only through the model:
    the frame (LoudnessEngineModel), the meter's feed (LoudnessMeterFeed). What the frame reads from the
    message thread (plot rectangle and centre, mouse position, component size and scale) are atomics the
    message thread writes; parameters are read through the store's atomic getters. Without a display, or
    in tests that drive frames themselves, startRendering runs a plain thread that collects only.

    Frames off the message thread's lock: JUCE paints the components of a frame holding the message
    manager lock, and it holds that lock through the whole renderOpenGL callback of such a frame, so a
    frame drawn there (20 to 30 ms on a software rasteriser) would keep the host's message thread out for
    as long. A frame the visualisation asks for (requestFrame) is therefore composed into render target
    2 by a job JUCE runs on the OpenGL thread before it takes that lock; the callback that follows only
    copies target 2 to the window. A frame asked of the context in any other way (a component that
    repaints, a new size, the first frame, a capture run) is drawn in the callback as before.

    Construction, in order: the look-and-feel manager borrowed; the meter's feed and the model of the
    engine made (the model registers as a reader of the engine's publication, so the engine publishes
    spectra, peaks and contour curves from here until the model goes; it allocates its frame on the
    render thread, at the first frame); the relay listeners registered; the editor joins the processor's
    editor set; the content root and the visualisation; the size; the OpenGL context attached (version
    3.2 core, JUCE's component painting off, continuous repainting off). A unit-test editor
    (Content::unitTests) takes the application's test window as its content root instead, at 240 x 120
    at least, ignores mini mode and attaches no OpenGL context.

    Capture runs (the standalone program's recordings): with an active run handed over (setCaptureRun)
    the context draws a complete frame only when the capture side asks for one (requestCaptureFrame,
    waitForCaptureFrame), composed through render target 2, and between requests shows that frame
    again. After a requested frame LoudnessCaptureCompositor builds the capture images: the window's
    frame, the read-back OpenGL frame and the editor's components painted over it (a capture editor
    composes no component layer, so the read-back alone lacks the controls), then the stream images.
    It holds the message manager lock for that; the lock is abortable and the destructor aborts it.

    The interface swap (a new engine, processor or audio file handed to the editor) stops the render
    passes under the render mutex, swaps the pointers and the model, and lets them run again.

    Destruction, in order:
      1. the render thread stops first (a capture frame waiting for the message manager lock gives up):
         the OpenGL context is detached (JUCE waits for its render thread to finish the frame it is in
         and runs openGLContextClosing, which releases every GL object), so nothing collects or draws
         from here on;
      2. the relays are left: no delivery reaches the editor once its members start to go;
      3. the members go (the visualisation, the content root, then the model, which hands back the
         spectrum windows it still holds and unregisters as a reader: with no reader left the engine
         stops publishing and computing curves);
      4. the editor set removes the editor when its component is deleted (after this class's
         destructor).
    Everything asynchronous the editor starts (alerts, choosers, timers) holds a SafePointer and checks
    it first; no nested modal loop runs in the editor.

    Threads: construction, destruction, sizes, keys, listeners and commands on the message thread;
    renderFrame and the OpenGLRenderer callbacks on the render thread.
*/

#include "framework/core/params/PluginParamsRelay.h"
#include "loudness/gui/editor/LoudnessCaptureCompositor.h"
#include "loudness/gui/editor/LoudnessEditorRenderer.h"
#include "loudness/gui/model/LoudnessMeterFeed.h"
#include "loudness/gui/render/LoudnessRenderHost.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class LoudnessAudioProcessor;
class LoudnessComponentLayer;
class LoudnessEngineModel;
class LoudnessGui;
class LoudnessVisualizationComponent;
class PluginLookAndFeelManager;
struct LoudnessRenderFrame;

class LoudnessAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public juce::FileDragAndDropTarget,
                                     public LoudnessRenderHost,
                                     private juce::OpenGLRenderer,
                                     private PluginParamsRelayListener
{
public:
    /** Everything that draws in the editor's context (the visualisation). */
    using Renderer = LoudnessEditorRenderer::Renderer;

    /** Size limits. */
    static constexpr int minimumWidth = 1024, minimumHeight = 576;
    static constexpr int miniWidth = 200, miniHeight = 180;
    /** Command message of dropped files (0 to 3 are the processor's, LoudnessEditorSet). */
    static constexpr int COMMAND_LOAD_DROPPED_FILES = 4;

    /** Gives `processor` a look-and-feel manager (when it has none) and the editor factory of this
        class: what the plug-in entry does to every processor it builds. [message] */
    static void install (LoudnessAudioProcessor& processor);

    /** Makes JUCE's Desktop (and its displays) when the module has none yet, with the child processes
        JUCE would start for the desktop's theme and scale refused (PluginChildProcessBlock); the editor
        factory calls it before an editor is built. [message] */
    static void prepareDesktop();

    /** What the editor holds: the control surface and the visualisation drawn with OpenGL, or, in a
        unit-test run of the standalone program ("--unit-tests"), the test window the application makes
        (setUnitTestContentFactory) at 240 x 120 at least, with no OpenGL context. */
    enum class Content
    {
        controls,
        unitTests,
        /** The controls of a capture run's off-screen window, which nobody watches: the context draws
            no component layer of its own (the capture frames paint it), the content root keeps its
            painted pixels and repaints only what changed, and between capture requests the context
            draws nothing. */
        captureControls
    };
    /** The content of an editor opened without saying: unitTests when the process's command line holds
        "--unit-tests" (never inside a plug-in host), else controls. [any] */
    [[nodiscard]] static Content getDefaultContent();
    /** Size limits of a unit-test editor. */
    static constexpr int unitTestWidth = 240, unitTestHeight = 120;
    /** Makes the content root of a unit-test editor: the application's test window, which starts the
        product's suites. Without a factory the editor shows an empty content root. [message] */
    using UnitTestContentFactory = std::function<std::unique_ptr<juce::Component>()>;
    static void setUnitTestContentFactory (UnitTestContentFactory factory);

    /** Opens an editor on `processor` (see the class comment for the order). [message] */
    explicit LoudnessAudioProcessorEditor (LoudnessAudioProcessor& processor);
    /** The same with the content given (tests open a unit-test editor this way). [message] */
    LoudnessAudioProcessorEditor (LoudnessAudioProcessor& processor, Content content);
    /** Closes it (see the class comment for the order). [message] */
    ~LoudnessAudioProcessorEditor() override;

    LoudnessAudioProcessorEditor (const LoudnessAudioProcessorEditor&) = delete;
    LoudnessAudioProcessorEditor& operator= (const LoudnessAudioProcessorEditor&) = delete;

    /** The processor's commands (LoudnessEditorSet): a refresh or settings message takes the pending
        requests back and refreshes the content once; 2 applies mini mode, 3 refreshes the A/B buttons,
        4 loads dropped files; any other id counts as a refresh. [message] */
    void handleCommandMessage (int commandId) override;

    //==============================================================================
    // Shell. [message]

    /** Size limits and the UI scale; -1, -1 re-applies only the scale (nothing when it is unchanged). */
    void updateSize (int width, int height);
    /** The UI scale to apply: `setting` (the process-wide "scaleFactor"), or in an active capture run
        2.0 when stream 2, 3 or 4 is on and 1.0 otherwise. [any] */
    [[nodiscard]] static float getScaleFor (const LoudnessCaptureRun& run, float setting) noexcept;
    /** Mini mode from "miniMode": 200 x 180 fixed, or the stored size (at least the minimum). */
    void applyMiniMode (bool force);
    /** In the standalone program (not a unit-test run): the enclosing document window's title row
        follows mini mode (applyWindowTitleBar). The application calls it once when its window is
        first shown; applyMiniMode calls it on every switch. [message] */
    void updateWindowTitleBar();
    /** Mini mode on: `window` is marked "hideDocumentWindowTitle" (the look-and-feel draws no title and
        no icon) and its minimise and maximise buttons are hidden with empty bounds; off: the mark is
        cleared, the buttons shown and the window laid out again. Then it repaints. [message] */
    static void applyWindowTitleBar (juce::DocumentWindow& window, bool miniMode);
    [[nodiscard]] float getUiScale() const noexcept { return uiScale; }
    void resized() override;
    /** Nothing while the OpenGL layer draws the editor; the theme's background once the editor gave up
        on its context and JUCE paints it in software. */
    void paint (juce::Graphics&) override;
    /** Ctrl+1/2/3 toggle the snapshot switches (with Alt the fill, with Shift the show switches);
        Ctrl+Z / Ctrl+Shift+Z / Ctrl+Y undo and redo in the standalone application. */
    bool keyPressed (const juce::KeyPress& key) override;
    /** Drags from the desktop are declined; files handed in anyway wait for command 4. */
    bool isInterestedInFileDrag (const juce::StringArray&) override { return false; }
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    /** The pending dropped files to the processor (nothing when none). */
    void loadDroppedFiles();
    [[nodiscard]] const juce::StringArray& getPendingDroppedFiles() const noexcept
    {
        return pendingDroppedFiles;
    }
    /** The content root (none in a unit-test editor). */
    LoudnessGui* getContent() noexcept { return gui.get(); }
    /** The test window's content root of a unit-test editor (none otherwise, or without a factory). */
    juce::Component* getUnitTestContent() noexcept { return testContent.get(); }
    [[nodiscard]] bool isUnitTestEditor() const noexcept { return content == Content::unitTests; }
    /** The visualisation: behind the content root, over the plot area the surface's page placed
        (hidden when the page shows none); its meter where the page put the meter strip. */
    LoudnessVisualizationComponent* getVisualization() noexcept { return visualisation.get(); }
    /** Moves the plot and the meter to the surface's last placement: the plot is the page's
        visualisation rectangle, the meter the page's meter strip (each hidden when empty). Run by the
        surface's layout pass and when the axes change. [message] */
    void placeVisualization();
    /** The plot area in render-target pixels (x, y from the top, width, height), stored only when it
        differs; and its centre, always. [message] */
    void setPlotRect (float x, float y, float w, float h) override;
    void setPlotCentre (float x, float y) override;

    //==============================================================================
    // OpenGL. [render], the statistics [any]

    /** Registers or removes a renderer (the visualisation). [message] */
    void addRenderer (Renderer* renderer) override { glRenderer.addRenderer (renderer); }
    void removeRenderer (Renderer* renderer) override { glRenderer.removeRenderer (renderer); }
    /** The frame, which renderers draw on during the passes. [any] */
    LoudnessPassCanvas& getPassCanvas() noexcept override { return glRenderer; }
    /** True when the context failed (its capabilities, its programs) or never came: the visualisation
        then paints the OpenGL error text in software. [any] */
    [[nodiscard]] bool isOpenGLUnusable() const noexcept override
    {
        return glRenderer.isOpenGLUnusable() || contextMissing.load();
    }
    /** How long the editor waits on screen for its OpenGL context before it gives up on it. */
    static constexpr double contextWaitMs = 10000.0;
    /** Asks the context for a frame (nothing while the editor is hidden): composed off the message
        thread's lock once the context has drawn its first frame, and outside a capture run (see the
        class comment). [message] */
    void requestFrame() override;
    /** Frames composed off the message thread's lock, and the frames of the context's callback that
        drew in full or only copied such a frame to the window. [any] */
    [[nodiscard]] std::uint64_t getFramesComposedOffLock() const noexcept
    {
        return framesComposedOffLock.load();
    }
    [[nodiscard]] std::uint64_t getFramesDrawnInCallback() const noexcept
    {
        return framesDrawnInCallback.load();
    }
    /** Frames composed off the lock that found the OpenGL thread holding the message manager lock all
        the same (JUCE runs a job queued while it waited for the lock once it has it). [any] */
    [[nodiscard]] std::uint64_t getFramesComposedHoldingMessageLock() const noexcept
    {
        return framesComposedHoldingMessageLock.load();
    }
    [[nodiscard]] std::uint64_t getFramesShownFromTarget2() const noexcept
    {
        return framesShownFromTarget2.load();
    }
    /** Mixes the model's publication stamp, the relayed parameter changes and engine events, the content
        refreshes and the view's size. [message] */
    [[nodiscard]] std::uint64_t getChangeStamp() const override;
    /** Once the editor was on screen, it is hidden while its X window or an ancestor is unmapped, its
        window minimised or the component not showing (LoudnessWindowVisibility), or when it left the
        desktop. Going hidden drops the model's publication reader (under the render mutex) and stops
        the frames: the OpenGL callback then draws nothing but a capture frame asked for. Showing again
        takes the reader back and asks for a frame. [message] */
    bool updateShownState() override;
    /** True while updateShownState found the editor hidden. [any] */
    [[nodiscard]] bool isHiddenFromScreen() const noexcept { return hiddenFromScreen.load(); }
    /** The scale of the last frame drawn (1 before the first). JUCE writes its context's scale on the
        OpenGL thread without the message manager lock, so the callback copies it here. [any] */
    [[nodiscard]] double getRenderingScale() const noexcept override
    {
        const double scale = renderingScale.load();
        return scale > 0.0 ? scale : 1.0;
    }
    /** The process-wide "scaleFactorAxis" user setting. [message] */
    [[nodiscard]] float getAxisScaleFactor() const override;
    /** The frame's renderer (state and statistics for tests). */
    LoudnessEditorRenderer& getGLRenderer() noexcept { return glRenderer; }
    juce::OpenGLContext& getOpenGLContext() noexcept { return openGLContext; }
    /** The meter's door to the engine, which the visualisation feeds its meter from. [message] */
    LoudnessMeterFeed& getMeterFeed() noexcept { return meterFeed; }
    /** The longest time, in nanoseconds, the frame's model held a lock the audio thread takes (since the
        last reset), and that longest by hold site into `bySite` when given (LoudnessEngineModel::HoldSite
        order, 8 values); `reset` forgets them. Waits for a frame in progress. [message] */
    std::int64_t takeLongestEngineHoldNs (bool reset, std::vector<std::int64_t>* bySite = nullptr);
    /** The holds the frame's model counted since the last reset. */
    struct HoldSummary
    {
        std::uint64_t holds = 0;
        std::int64_t percentile999Ns = 0; ///< the length 99.9 % of the holds do not exceed
        std::uint64_t from50us = 0, from100us = 0;
    };
    /** Waits for a frame in progress. [message] */
    HoldSummary getEngineHoldSummary();
    /** The newest loudness values the frame reader copied, in the surface's statistics order (false:
        no frame collected yet). [any] */
    bool readStatistics (std::array<std::array<float, 4>, 6>& values) const noexcept;
    /** Content refreshes that reached the content root. [any] */
    [[nodiscard]] int getNumContentRefreshes() const noexcept { return contentRefreshes.load(); }

    /** One frame of the render thread under the render mutex: prepares the frame when the engine's
        shape changed, then collects. [render] */
    void renderFrame();
    /** Starts the thread that stands in for the OpenGL context's render thread, at about 60 frames per
        second. [message] */
    void startRendering();
    /** Stops it and waits for the frame in progress (what detaching the context does). [message] */
    void stopRendering();

    //==============================================================================
    // Capture frames (a capture run of the standalone program).

    /** The run's settings; an active run draws frames only on request and shows the last composed
        frame in between, at the run's UI scale (getScaleFor, applied at once). [message] */
    void setCaptureRun (const LoudnessCaptureRun& run);
    /** Asks the OpenGL thread for a capture frame: false (nothing asked) when the context is not
        attached. [any] */
    bool requestCaptureFrame();
    /** Asks for a capture frame and waits until it is composed or `timeoutMs` passed (on the message
        thread it keeps dispatching messages in 1 ms steps, so the frame can take the message manager
        lock; elsewhere it sleeps 1 ms at a time). True when the frame was composed. [any] */
    bool waitForCaptureFrame (int timeoutMs);
    /** The frame waiting for the message manager lock (or the next to ask for it) gives up: it stays
        due, uncomposed, and its waiter times out. The editor does this before it goes. [any] */
    void cancelCaptureFrame();
    /** Before the editor's window hides or lets it go (either stops its OpenGL context, waiting on the
        message thread for the frame in progress): no frame waits for the message thread's lock from
        here on, and one waiting gives up (cancelCaptureFrame); no queued job draws. The destructor does
        this too, but a window that removes the editor first stops the context before it. [message] */
    void prepareToClose();
    [[nodiscard]] bool isCaptureFrameDue() const noexcept { return captureFrameDue.load(); }
    /** Stream `stream`'s image of the last composed frame; read it only while no frame is due. [any] */
    [[nodiscard]] juce::Image getCaptureImage (int stream) const { return capture.getImage (stream); }
    [[nodiscard]] std::uint64_t getCaptureFramesComposed() const noexcept
    {
        return captureFramesComposed.load();
    }
    /** Capture frames that could not take the message thread's lock (each stays due). [any] */
    [[nodiscard]] std::uint64_t getCaptureLockRefusals() const noexcept { return captureLockRefusals.load(); }
    /** Time the OpenGL thread spent on requested capture frames, in nanoseconds (the capture
        benchmark): drawing the frame (the model's collect and the passes), waiting for the message
        manager lock, and composing (the compositor's own statistics). [any] */
    [[nodiscard]] std::uint64_t getCaptureDrawNs() const noexcept { return captureDrawNs.load(); }
    [[nodiscard]] std::uint64_t getCaptureLockNs() const noexcept { return captureLockNs.load(); }
    [[nodiscard]] const LoudnessCaptureCompositor::Statistics& getCaptureStatistics() const noexcept
    {
        return capture.statistics;
    }
    /** The camera of capture stream `stream` (0 to 4): the focus regions the touched controls announced
        and the crop it moves along. Read it on the message thread, which the compositor's frame holds
        while it advances the cameras. [message] */
    [[nodiscard]] const PluginCaptureCamera& getCaptureCamera (int stream) const
    {
        return capture.cameras[(size_t) juce::jlimit (0, LoudnessCaptureFrames::numStreams - 1, stream)];
    }

    /** The look-and-feel manager borrowed from the processor (null: none adopted). [message] */
    PluginLookAndFeelManager* getLookAndFeelManager() const noexcept override { return lookAndFeelManager; }

    /** What reached the editor so far (tests). [any] */
    int getNumRelayedParameterChanges() const noexcept { return relayedParameterChanges.load(); }
    int getNumRelayedEngineEvents() const noexcept { return relayedEngineEvents.load(); }
    int getNumRefreshes() const noexcept { return refreshes.load(); }
    std::uint64_t getNumFramesRendered() const noexcept { return framesRendered.load(); }

private:
    // juce::OpenGLRenderer [render]
    /** Gives up on a context that has not come after contextWaitMs on screen (updateShownState).
        [message] */
    void checkContextArrived (bool onScreen);
    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;
    /** What a frame needs from the editor, read at `scale`. [render] */
    LoudnessEditorRenderer::FrameInputs gatherFrameInputs (double scale, const LoudnessCaptureRun& run);
    /** Collects the engine's values for the frame into `in` (under the render mutex). [render] */
    void collectFrame (LoudnessEditorRenderer::FrameInputs& in);
    /** The job requestFrame hands the OpenGL thread: composes a frame into render target 2, before
        JUCE takes the message manager lock for the callback that shows it. [render] */
    void composeRequestedFrame();
    /** Hands JUCE a job that composes a frame. [message] or [render] */
    void queueComposeJob();
    /** The frame composed off the lock is shown or dropped: a request kept meanwhile gets a job. [render] */
    void queueKeptRequest();
    /** Posts the content refresh a rebuild of the render targets asked for. [render] */
    void postRefreshIfAsked();
    void refreshContent (bool settings);
    /** In an active capture run, tells every enabled stream's camera where the control of a changed
        parameter sits (kind 'f', 'i' or 'b' and its index): the control's region in the editor's
        coordinates, named by the parameter's identifier; a float of a range pair reports the range
        slider the control page shows for it. Hidden controls report nothing (a camera would pan to
        where nothing shows). [message] */
    void reportCaptureFocus (char kind, int index);
    /** Builds and composes the capture images of the frame just drawn; false when it could not take
        the message thread's lock or compose them. [render] */
    bool composeCapture (const LoudnessCaptureRun& run, double scale);
    void publishViewSize();
    /** Copies the collected frame's newest loudness values into `statistics`. [render] */
    void publishStatistics (const LoudnessRenderFrame& collected) noexcept;

    /** A relayed change or engine event: the visualisation's timer ticks at its full rate again. */
    void wakeVisualization();
    // Parameter relay (message thread).
    void relayedFloatChanged (int index, float value, bool silent) override;
    void relayedIntChanged (int index, int value, bool silent) override;
    void relayedBoolChanged (int index, bool value, bool silent) override;
    void relayedAllChanged() override;
    // Engine-event relay (message thread): the listener is defined with the editor's sources, so this
    // header names nothing of the engine.
    class EngineEvents;
    /** An engine event reached the editor; a settings notice re-measures the axis labels. */
    void engineEventDelivered (bool settings);

    LoudnessAudioProcessor& processor;
    PluginLookAndFeelManager* const lookAndFeelManager;
    std::unique_ptr<EngineEvents> engineEvents;
    /** The visualisation's meter reads the engine through it. */
    LoudnessMeterFeed meterFeed;

    /** Held by the render thread for a frame, and by the interface swap. */
    std::mutex renderMutex;
    std::unique_ptr<LoudnessEngineModel> model; ///< renderMutex
    std::unique_ptr<LoudnessRenderFrame> frame; ///< renderMutex
    std::thread renderThread;
    std::atomic<bool> rendering { false };
    /** The editor's weak reference, made here on the message thread: JUCE makes a component's shared
        weak-reference record on first use without a lock, so the OpenGL thread only copies this one
        (a reference-count increment) when it posts work back. */
    const juce::Component::SafePointer<LoudnessAudioProcessorEditor> selfForRenderThread { this };

    const Content content;
    /** Decodes the theme textures while the OpenGL context is made (joined before the editor goes). */
    std::thread texturePreparation;
    /** Holds the content root, the visualisation and its meter, at the editor's bounds; owns the
        component layer (null in a unit-test or capture editor, whose controls JUCE or the capture
        compositor paint). */
    juce::Component layerRoot;
    LoudnessComponentLayer* componentLayer = nullptr;
    std::unique_ptr<LoudnessGui> gui;
    std::unique_ptr<juce::Component> testContent;
    /** Made after the content root; goes after the render thread stopped, before the content root. */
    std::unique_ptr<LoudnessVisualizationComponent> visualisation;
    juce::StringArray pendingDroppedFiles;
    float uiScale = 0.0f;

    // Written on the message thread, read by the frame.
    std::array<std::atomic<float>, 4> plotRect {};
    std::array<std::atomic<float>, 2> plotCentre {};
    std::atomic<float> mouseX { 0.0f }, mouseY { 0.0f };
    std::atomic<int> viewWidth { 0 }, viewHeight { 0 };
    // Written by the frame after each collect, read on the message thread (the statistics overlay).
    std::array<std::atomic<float>, 24> statistics {};
    std::atomic<bool> statisticsCollected { false };

    // Frames composed off the message thread's lock (requestFrame). A job is queued with JUCE only while
    // none is queued, composing or waiting to be shown: queuing one aborts the OpenGL thread's next try
    // for the message manager lock, so jobs queued at the pace of the requests would keep every frame
    // they compose from being shown. A request in that span is kept (frameWanted) and queued by the
    // callback that shows the frame. The atomics are the message thread's and the OpenGL thread's; the
    // rest is the OpenGL thread's, under the render mutex.
    std::atomic<bool> composingOffLock { false }; ///< set by a callback that drew a frame, cleared on closing
    std::atomic<bool> composeQueued { false };    ///< a job is queued or composing
    std::atomic<bool> composedUnshown { false };  ///< target 2 holds a frame the window has not shown
    std::atomic<bool> frameWanted { false };      ///< a request waits for the next job
    std::atomic<bool> closing { false };          ///< closing (prepareToClose): a queued job draws nothing
    std::atomic<bool> captureRunActive { false };
    /** The scale of the last callback (a job has no scale of its own; 0 before the first). */
    std::atomic<double> renderingScale { 0.0 };
    bool target2Newest = false;    ///< target 2 holds the newest frame drawn
    juce::Point<int> composedSize; ///< its size in window pixels
    std::atomic<std::uint64_t> framesComposedOffLock { 0 }, framesDrawnInCallback { 0 },
        framesShownFromTarget2 { 0 }, framesComposedHoldingMessageLock { 0 };

    // The editor's place on screen: written by updateShownState, the flag read by the frame.
    std::atomic<bool> hiddenFromScreen { false };
    bool everOnScreen = false; ///< message thread
    // A context that never came (a driver that creates none): the editor detached it after waiting
    // contextWaitMs on screen for it, so JUCE paints it in software.
    std::atomic<bool> contextMissing { false };
    double waitingForContextSinceMs = -1.0; ///< message thread; negative: not on screen without one

    juce::OpenGLContext openGLContext;
    LoudnessEditorRenderer glRenderer { openGLContext };
    std::atomic<int> contentRefreshes { 0 };

    std::atomic<int> relayedParameterChanges { 0 };
    std::atomic<int> relayedEngineEvents { 0 };
    std::atomic<int> refreshes { 0 };
    std::atomic<std::uint64_t> framesRendered { 0 };

    // Capture frames: the run's settings are copied under captureRunMutex at each frame; the
    // compositor is touched on the OpenGL thread only (its images are read between frames).
    std::mutex captureRunMutex;
    LoudnessCaptureRun captureRun; ///< captureRunMutex
    std::atomic<bool> captureFrameDue { false };
    LoudnessCaptureCompositor capture;
    juce::MessageManager::Lock captureLock;
    std::atomic<std::uint64_t> captureFramesComposed { 0 }, captureLockRefusals { 0 };
    std::atomic<std::uint64_t> captureDrawNs { 0 }, captureLockNs { 0 };

    JUCE_LEAK_DETECTOR (LoudnessAudioProcessorEditor)
};

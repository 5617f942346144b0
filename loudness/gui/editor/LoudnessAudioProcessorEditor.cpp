#include "loudness/gui/editor/LoudnessAudioProcessorEditor.h"

#include "framework/core/PluginChildProcessBlock.h"
#include "framework/core/PluginCliHelpers.h"
#include "framework/core/params/PluginParamIds.h"
#include "framework/core/params/PluginParams.h"
#include "framework/core/settings/PluginUiScale.h"
#include "framework/gui/components/PluginWindowUtilities.h"
#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "framework/gui/lookandfeel/PluginStyleFlags.h"
#include "loudness/engine/LoudnessGlobals.h"
#include "loudness/gui/content/LoudnessGui.h"
#include "loudness/gui/editor/LoudnessComponentLayer.h"
#include "loudness/gui/editor/LoudnessWindowVisibility.h"
#include "loudness/gui/model/LoudnessEngineModel.h"
#include "loudness/gui/surface/LoudnessGuiStandard.h"
#include "loudness/gui/visualisation/LoudnessVisualizationComponent.h"
#include "loudness/gui/widgets/LoudnessCaptureFocus.h"
#include "loudness/gui/widgets/LoudnessGuiRanges.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

#include <chrono>

namespace
{
/** The stand-in render thread's frame period (about 60 frames per second). */
constexpr auto framePeriod = std::chrono::milliseconds (16);

bool isStandalone()
{
    return juce::JUCEApplicationBase::isStandaloneApp();
}

/** The application's maker of a unit-test editor's content root. [message] */
LoudnessAudioProcessorEditor::UnitTestContentFactory& unitTestContentFactory()
{
    static LoudnessAudioProcessorEditor::UnitTestContentFactory factory;
    return factory;
}

/** Milliseconds since the first call in the process: the shaders' clock, shared by every editor. */
double getShaderClockMs()
{
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

class LoudnessAudioProcessorEditor::EngineEvents : public LoudnessListener
{
public:
    explicit EngineEvents (LoudnessAudioProcessorEditor& editorToTell) : editor (editorToTell) {}

    void parametersChanged() override { editor.engineEventDelivered (false); }
    void settingsChanged() override { editor.engineEventDelivered (true); }
    void latencyChanged (int) override { editor.engineEventDelivered (false); }
    void playbackStateChanged (int, int) override { editor.engineEventDelivered (false); }
    void optimizationStateChanged (int, int) override { editor.engineEventDelivered (false); }
    void afterParametersReset (bool, bool, bool) override { editor.engineEventDelivered (false); }

private:
    LoudnessAudioProcessorEditor& editor;
};

void LoudnessAudioProcessorEditor::install (LoudnessAudioProcessor& processor)
{
    if (processor.getLookAndFeelManager() == nullptr)
    {
        // The theme record lives as long as the engine: the processor owns it from here.
        auto manager = std::make_unique<PluginLookAndFeelManager>();
        manager->attachRelay (processor.getParamsRelay());
        manager->setColoursFromParameters (processor.getParams());
        auto* view = manager.get();
        processor.adoptLookAndFeelManager (std::move (manager), view);
    }
    processor.setEditorFactory ([] (LoudnessAudioProcessor& p) -> juce::AudioProcessorEditor* {
        prepareDesktop();
        return new LoudnessAudioProcessorEditor (p);
    });
}

void LoudnessAudioProcessorEditor::prepareDesktop()
{
    // Made here with child processes refused: without an XSETTINGS manager JUCE would fork the host to
    // run gsettings for the desktop's theme, which the editor does not follow (PluginChildProcessBlock).
    // Once made, asking for it again costs nothing.
    const PluginChildProcessBlock noChildProcesses;
    (void) juce::Desktop::getInstance().getDisplays();
}

LoudnessAudioProcessorEditor::Content LoudnessAudioProcessorEditor::getDefaultContent()
{
    return isUnitTestRun() ? Content::unitTests : Content::controls;
}

void LoudnessAudioProcessorEditor::setUnitTestContentFactory (UnitTestContentFactory factory)
{
    unitTestContentFactory() = std::move (factory);
}

LoudnessAudioProcessorEditor::LoudnessAudioProcessorEditor (LoudnessAudioProcessor& processorToEdit)
    : LoudnessAudioProcessorEditor (processorToEdit, getDefaultContent())
{}

LoudnessAudioProcessorEditor::LoudnessAudioProcessorEditor (LoudnessAudioProcessor& processorToEdit,
                                                            Content contentToShow)
    : juce::AudioProcessorEditor (processorToEdit),
      processor (processorToEdit),
      lookAndFeelManager (processorToEdit.getLookAndFeelManager()),
      engineEvents (std::make_unique<EngineEvents> (*this)),
      meterFeed (processorToEdit.getEngine()),
      model (std::make_unique<LoudnessEngineModel> (processorToEdit.getEngine())),
      frame (std::make_unique<LoudnessRenderFrame>()),
      content (contentToShow)
{
    setOpaque (false);
    // The theme the processor recorded when it was built off the message thread (a VST3 host on Linux
    // builds it so, and builds the editor under the message-manager lock): the editor opens in it, not
    // in the manager's initial transparent black.
    if (lookAndFeelManager != nullptr)
        lookAndFeelManager->applyPendingThemeChanges();
    processor.getParamsRelay().addListener (static_cast<PluginParamsRelayListener*> (this));
    processor.getEngineEventRelay().addListener (engineEvents.get());
    processor.addEditor (this);

    if (content == Content::unitTests)
    {
        // The test window in place of the controls; nothing is drawn with OpenGL.
        if (const auto& makeContent = unitTestContentFactory())
            testContent = makeContent();
        if (testContent != nullptr)
            addAndMakeVisible (*testContent);
        setWantsKeyboardFocus (true);
        updateSize (processor.editorWidth, processor.editorHeight);
        return;
    }

    // The theme textures decode on a worker meanwhile: the first frame finds them made and only copies
    // them to its context (decoding them there held the first frame back for seconds).
    if (lookAndFeelManager != nullptr)
        texturePreparation = std::thread ([manager = lookAndFeelManager] {
            // Out of memory here leaves the textures to the first frame, which tries again.
            try
            {
                LoudnessEditorRenderer::prepareThemeTextures (*manager);
            }
            catch (const std::exception&)
            {}
        });
    // The editor's look-and-feel first, while it has no children: set afterwards it would be sent to
    // every component of the built surface again (each of which the surface themed as it built it).
    if (lookAndFeelManager != nullptr)
        lookAndFeelManager->applyLookAndFeel (this, lookAndFeelManager->getLookAndFeel (1), 1, 0);
    gui = std::make_unique<LoudnessGui> (processor, lookAndFeelManager);
    addAndMakeVisible (layerRoot);
    layerRoot.setInterceptsMouseClicks (false, true);
    layerRoot.addAndMakeVisible (*gui);
    // A capture frame paints the component layer in software every frame: the root keeps its pixels
    // and repaints only the regions its controls invalidated.
    gui->setBufferedToImage (content == Content::captureControls);
    visualisation = std::make_unique<LoudnessVisualizationComponent> (*this, processor, meterFeed);
    // Behind the content root: the pages' controls over the plot (calibration row, range strip) stay
    // reachable, and the root and surface let clicks on their empty areas through to the plot.
    layerRoot.addChildComponent (*visualisation, 0);
    layerRoot.addChildComponent (visualisation->getMeter());
    gui->setInterceptsMouseClicks (false, true);
    if (content != Content::captureControls)
    {
        // The frame composes the controls (see the class comment); a repainted control asks for a frame.
        componentLayer = new LoudnessComponentLayer (layerRoot, [this] { requestFrame(); });
        layerRoot.setCachedComponentImage (componentLayer);
        componentLayer->setComposited (true);
    }
    auto& surface = gui->getSurface();
    surface.setInterceptsMouseClicks (false, true);
    surface.getAxisLabelMargins = [this] {
        return visualisation != nullptr ? visualisation->getAxisLabelStrips() : juce::Point<float>();
    };
    surface.onVisualizationPlaced = [this] (const LoudnessGuiTab::VisualizationPlacement&) {
        placeVisualization();
    };
    surface.readStatistics = [this] (LoudnessGuiTab::LoudnessStatistics& values) {
        return readStatistics (values);
    };
    // Requests the pages make of the editor: the interface scale applied again, the plot's menu.
    surface.onUiScaleChanged = [this] { updateSize (-1, -1); };
    visualisation->onPlotMenuRequested = [this] (juce::Point<float>) {
        if (gui != nullptr && gui->getSurface().showVisualizerMenu)
            gui->getSurface().showVisualizerMenu();
    };
    // A double click on the plot toggles the full-size view; at normal size only inside the plot's
    // component.
    visualisation->onPlotDoubleClicked = [this] (juce::Point<float> p) {
        if (gui == nullptr || visualisation == nullptr)
            return;
        auto& view = gui->getSurface();
        if (view.isFullSizeVisualization() || visualisation->getLocalBounds().toFloat().contains (p))
            view.setFullSizeVisualization (! view.isFullSizeVisualization());
    };
    setWantsKeyboardFocus (true);
    updateSize (processor.editorWidth, processor.editorHeight);
    placeVisualization();

    openGLContext.setRenderer (this);
    // The frame composes the component layer itself; an off-screen capture window shows nobody the layer
    // JUCE would paint (the capture frames hold it). newOpenGLContextCreated turns JUCE's layer on for a
    // context that cannot compose the editor's.
    openGLContext.setComponentPaintingEnabled (false);
    openGLContext.setContinuousRepainting (false);
    openGLContext.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    openGLContext.attachTo (*this);
}

LoudnessAudioProcessorEditor::~LoudnessAudioProcessorEditor()
{
    if (texturePreparation.joinable())
        texturePreparation.join();
    // A capture frame waiting for the message manager lock gives up, so detaching cannot wait on it.
    cancelCaptureFrame();
    // A job still queued draws nothing now. It leaves JUCE's queue within a frame (queuing it aborted the
    // OpenGL thread's next wait for the message manager lock, so that thread runs it before it waits);
    // detaching once it has keeps JUCE from polling the queue while its thread takes the job out. A
    // context that is not rendering (paused while hidden) runs it only when detached: not waited for.
    closing = true;
    for (int waited = 0; composeQueued.load() && waited < 50; ++waited)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    openGLContext.detach();
    openGLContext.setRenderer (nullptr);
    stopRendering();
    // No frame composes the layer any more; its pending paint goes with it.
    if (componentLayer != nullptr)
    {
        componentLayer = nullptr;
        layerRoot.setCachedComponentImage (nullptr);
    }
    if (gui != nullptr)
    {
        gui->getSurface().onVisualizationPlaced = nullptr;
        gui->getSurface().getAxisLabelMargins = nullptr;
        gui->getSurface().readStatistics = nullptr;
        gui->getSurface().onUiScaleChanged = nullptr;
    }
    visualisation.reset();
    processor.getEngineEventRelay().removeListener (engineEvents.get());
    processor.getParamsRelay().removeListener (static_cast<PluginParamsRelayListener*> (this));
    gui.reset();
    // The test window waits for the tests it queued before it goes.
    testContent.reset();
}

//==============================================================================
void LoudnessAudioProcessorEditor::updateSize (int width, int height)
{
    const bool sizeGiven = width != -1 && height != -1;
    LoudnessCaptureRun run;
    {
        const std::lock_guard lock (captureRunMutex);
        run = captureRun;
    }
    const float scale = getScaleFor (run, PluginUiScale::getScaleFactor());
    if (juce::approximatelyEqual (scale, uiScale) && ! sizeGiven)
        return;
    uiScale = scale;
    const bool unitTests = content == Content::unitTests;
    const int smallestWidth = unitTests ? unitTestWidth : minimumWidth;
    const int smallestHeight = unitTests ? unitTestHeight : minimumHeight;
    setEditorResizable (*this, smallestWidth, smallestHeight);
    if (! sizeGiven)
    {
        width = smallestWidth;
        height = smallestHeight;
    }
    PluginUiScale::applyToComponent (*this, width, height, scale);
    if (! unitTests && processor.getParams().getBool (PARAM_BOOL_MINI_MODE))
        applyMiniMode (sizeGiven);
}

float LoudnessAudioProcessorEditor::getScaleFor (const LoudnessCaptureRun& run, float setting) noexcept
{
    if (! run.active)
        return setting;
    const bool large = run.streams[2] || run.streams[3] || run.streams[4];
    return large ? 2.0f : 1.0f;
}

void LoudnessAudioProcessorEditor::applyMiniMode (bool force)
{
    if (content == Content::unitTests)
        return;
    juce::Point<int> size;
    if (processor.getParams().getBool (PARAM_BOOL_MINI_MODE))
    {
        setResizable (false, false);
        setResizeLimits (miniWidth, miniHeight, miniWidth, miniHeight);
        size = { miniWidth, miniHeight };
    }
    else
    {
        setEditorResizable (*this, minimumWidth, minimumHeight);
        size = { std::max (processor.editorWidth, minimumWidth),
                 std::max (processor.editorHeight, minimumHeight) };
    }
    if (force || size != juce::Point<int> (getWidth(), getHeight()))
        setBounds (getX(), getY(), size.x, size.y);
    if (gui != nullptr)
        gui->updateTitleRowVisibility();
    updateWindowTitleBar();
}

void LoudnessAudioProcessorEditor::updateWindowTitleBar()
{
    if (content == Content::unitTests || ! isStandalone())
        return;
    if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
        applyWindowTitleBar (*window, processor.getParams().getBool (PARAM_BOOL_MINI_MODE));
}

void LoudnessAudioProcessorEditor::applyWindowTitleBar (juce::DocumentWindow& window, bool miniMode)
{
    window.getProperties().set (PluginStyleFlags::hideDocumentWindowTitle, miniMode);
    for (auto* button : { window.getMinimiseButton(), window.getMaximiseButton() })
        if (button != nullptr)
        {
            button->setVisible (! miniMode);
            if (miniMode)
                button->setBounds ({});
        }
    if (! miniMode)
        window.resized();
    window.repaint();
}

void LoudnessAudioProcessorEditor::resized()
{
    // The surface's layout pass places the plot and the meter (placeVisualization).
    layerRoot.setBounds (getLocalBounds());
    if (gui != nullptr)
        gui->setBounds (layerRoot.getLocalBounds());
    if (testContent != nullptr)
        testContent->setBounds (getLocalBounds());
    publishViewSize();
    // Neither the mini window's nor a test window's size is the user's editor size.
    if (content == Content::unitTests || processor.getParams().getBool (PARAM_BOOL_MINI_MODE))
        return;
    // Only the normal window's size is remembered, never a full-screen or minimised one.
    juce::Point<int> size (processor.editorWidth, processor.editorHeight);
    getEditorNormalBounds (size, *this);
    processor.editorWidth = size.x;
    processor.editorHeight = size.y;
}

void LoudnessAudioProcessorEditor::placeVisualization()
{
    if (gui == nullptr || visualisation == nullptr)
        return;
    auto& surface = gui->getSurface();
    const auto& placement = surface.visualizationPlacement;
    // The page's rectangle: the axis labels lie inside it along its right and bottom edges, and the
    // page keeps its calibration row clear of them.
    const auto plot = layerRoot.getLocalArea (&surface, placement.plot).toNearestInt();
    visualisation->setBounds (plot);
    visualisation->setVisible (! plot.isEmpty());
    auto& meter = visualisation->getMeter();
    meter.setBounds (layerRoot.getLocalArea (&surface, placement.meter));
    meter.setVisible (! placement.meter.isEmpty());
    meter.toFront (false);
}

void LoudnessAudioProcessorEditor::publishViewSize()
{
    viewWidth = getWidth();
    viewHeight = getHeight();
}

bool LoudnessAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (! mods.isCommandDown())
        return false;
    const auto code = key.getKeyCode();
    if (isStandalone())
    {
        const auto letter = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) code);
        if (letter == 'Z')
        {
            if (mods.isShiftDown())
                processor.redo();
            else
                processor.undo();
            return true;
        }
        if (letter == 'Y')
        {
            processor.redo();
            return true;
        }
    }
    int digit = -1;
    if (code >= '1' && code <= '3')
        digit = code - '1';
    else if (code >= juce::KeyPress::numberPad1 && code <= juce::KeyPress::numberPad3)
        digit = code - juce::KeyPress::numberPad1;
    if (digit < 0)
        return false;
    const bool alt = mods.isAltDown(), shift = mods.isShiftDown();
    if (alt && shift)
        return false;
    const int first = alt ? PARAM_BOOL_SNAPSHOT_FILL_SRC
                          : (shift ? PARAM_BOOL_SNAPSHOT_SHOW_SRC : PARAM_BOOL_SNAPSHOT_ENABLE_SRC);
    auto& params = processor.getParams();
    params.setBool (first + digit, ! params.getBool (first + digit), false, nullptr);
    return true;
}

void LoudnessAudioProcessorEditor::filesDropped (const juce::StringArray& files, int, int)
{
    pendingDroppedFiles.addArray (files);
    pendingDroppedFiles.removeDuplicates (false);
    postCommandMessage (COMMAND_LOAD_DROPPED_FILES);
}

void LoudnessAudioProcessorEditor::loadDroppedFiles()
{
    juce::StringArray files;
    files.swapWith (pendingDroppedFiles);
    if (! files.isEmpty())
        processor.loadFiles (files);
}

void LoudnessAudioProcessorEditor::setPlotRect (float x, float y, float w, float h)
{
    const float values[] = { x, y, w, h };
    bool same = true;
    for (size_t i = 0; i < 4; ++i)
        same = same && plotRect[i].load() == values[i]; // exact: a changed value is stored
    if (same)
        return;
    for (size_t i = 0; i < 4; ++i)
        plotRect[i] = values[i];
}

float LoudnessAudioProcessorEditor::getAxisScaleFactor() const
{
    return LoudnessGlobals::getUserSettings().getAxisScaleFactor();
}

void LoudnessAudioProcessorEditor::setPlotCentre (float x, float y)
{
    plotCentre[0] = x;
    plotCentre[1] = y;
}

//==============================================================================
void LoudnessAudioProcessorEditor::handleCommandMessage (int commandId)
{
    switch (commandId)
    {
        case LoudnessEditorSet::COMMAND_MINI_MODE_CHANGED:
            applyMiniMode (false);
            return;
        case LoudnessEditorSet::COMMAND_AB_SLOTS_CHANGED:
            if (gui != nullptr)
                gui->refreshABSlots();
            return;
        case COMMAND_LOAD_DROPPED_FILES:
            loadDroppedFiles();
            return;
        default:
            break;
    }
    const auto request = processor.takeEditorRefreshRequest (this);
    if (! request.any())
        return;
    ++refreshes;
    refreshContent (request.settings);
}

void LoudnessAudioProcessorEditor::refreshContent (bool settings)
{
    if (gui == nullptr)
        return;
    ++contentRefreshes;
    gui->handleCommandMessage (settings ? LoudnessEditorSet::COMMAND_SETTINGS_CHANGED
                                        : LoudnessEditorSet::COMMAND_REFRESH);
}

//==============================================================================
void LoudnessAudioProcessorEditor::requestFrame()
{
    if (hiddenFromScreen.load())
        return;
    // Before the context's first frame, or in a capture run, the callback draws as it always did.
    if (! composingOffLock.load() || captureRunActive.load() || closing.load() ||
        ! openGLContext.isAttached())
    {
        openGLContext.triggerRepaint();
        return;
    }
    // One job at a time (see the members): the request is kept first, so that a job ending or a frame
    // shown meanwhile either finds it or leaves it to be taken here.
    frameWanted = true;
    if (composeQueued.load() || composedUnshown.load())
        return;
    if (frameWanted.exchange (false))
        queueComposeJob();
}

void LoudnessAudioProcessorEditor::queueKeptRequest()
{
    if (composedUnshown.exchange (false) && frameWanted.exchange (false) && ! closing.load())
        queueComposeJob();
}

void LoudnessAudioProcessorEditor::queueComposeJob()
{
    composeQueued = true;
    // JUCE runs it on the OpenGL thread before it takes the message manager lock, and asks for the
    // callback that shows the frame.
    openGLContext.executeOnGLThread ([this] (juce::OpenGLContext&) { composeRequestedFrame(); }, false);
}

std::uint64_t LoudnessAudioProcessorEditor::getChangeStamp() const
{
    std::uint64_t stamp = model != nullptr ? model->getPublicationStamp() : 0;
    const auto mix = [&stamp] (std::uint64_t value) {
        stamp = (stamp ^ value) * 1099511628211ull;
        stamp ^= stamp >> 29;
    };
    mix ((std::uint64_t) (std::uint32_t) relayedParameterChanges.load());
    mix ((std::uint64_t) (std::uint32_t) relayedEngineEvents.load());
    mix ((std::uint64_t) (std::uint32_t) contentRefreshes.load());
    mix (((std::uint64_t) (std::uint32_t) viewWidth.load() << 32) | (std::uint32_t) viewHeight.load());
    return stamp;
}

bool LoudnessAudioProcessorEditor::updateShownState()
{
    // An editor that never reached the screen (headless tests, a host that has not shown it yet) keeps
    // its reader: tests drive its frames themselves.
    const bool onDesktop = getPeer() != nullptr;
    const bool onScreen = onDesktop && LoudnessWindowVisibility::isOnScreen (*this);
    everOnScreen = everOnScreen || onScreen;
    checkContextArrived (onScreen);
    const bool hidden = everOnScreen && ! onScreen;
    if (hidden == hiddenFromScreen.load())
        return ! hidden;
    {
        // The frame in progress finishes first; no collect runs while the reader changes.
        const std::lock_guard lock (renderMutex);
        hiddenFromScreen = hidden;
        if (model != nullptr)
            model->setReading (! hidden);
    }
    // A hidden window's controls are painted when it shows again, as JUCE would paint them.
    if (componentLayer != nullptr)
        componentLayer->setPaused (hidden);
    if (! hidden)
    {
        openGLContext.triggerRepaint();
        repaint();
    }
    return ! hidden;
}

void LoudnessAudioProcessorEditor::paint (juce::Graphics& g)
{
    if (contextMissing.load() && lookAndFeelManager != nullptr)
        g.fillAll (lookAndFeelManager->getBackgroundColour());
}

void LoudnessAudioProcessorEditor::checkContextArrived (bool onScreen)
{
    // JUCE creates the context on its OpenGL thread once the editor shows; a driver that cannot make
    // one leaves that thread retrying and the editor covered by an empty image. After a wait on screen
    // the editor lets the context go, so the plot paints in software and says why it stays empty.
    if (! onScreen || contextMissing.load() || glRenderer.hasSeenContext())
    {
        waitingForContextSinceMs = -1.0;
        return;
    }
    const double now = juce::Time::getMillisecondCounterHiRes();
    if (waitingForContextSinceMs < 0.0)
        waitingForContextSinceMs = now;
    else if (now - waitingForContextSinceMs >= contextWaitMs)
    {
        contextMissing = true;
        openGLContext.detach();
        // The window paints the controls in software from here on.
        if (componentLayer != nullptr)
            componentLayer->setComposited (false);
        repaint();
    }
}

//==============================================================================
void LoudnessAudioProcessorEditor::newOpenGLContextCreated()
{
    const std::lock_guard lock (renderMutex);
    (void) glRenderer.contextCreated();
    // JUCE reads its component-painting switch on this thread only, later in this frame: set here it
    // takes effect from this frame on. A context that cannot compose the layer gets JUCE's.
    if (componentLayer != nullptr)
    {
        const bool composes = glRenderer.canComposeComponentLayer();
        openGLContext.setComponentPaintingEnabled (! composes);
        componentLayer->setComposited (composes);
    }
}

LoudnessEditorRenderer::FrameInputs
LoudnessAudioProcessorEditor::gatherFrameInputs (double scale, const LoudnessCaptureRun& run)
{
    LoudnessEditorRenderer::FrameInputs in;
    in.componentWidth = viewWidth.load();
    in.componentHeight = viewHeight.load();
    in.renderingScale = scale;
    in.manager = lookAndFeelManager;
    in.params = &processor.getParams();
    in.renderBpp = LoudnessGlobals::getUserSettings().getValues().renderBPP;
    for (size_t i = 0; i < 4; ++i)
        in.plotRect[i] = plotRect[i].load();
    in.plotCentre = { plotCentre[0].load(), plotCentre[1].load() };
    in.mouseX = mouseX.load();
    in.mouseY = mouseY.load();
    // A capture run's frames are stamped by audio time, however fast the audio is processed.
    in.timeMs = run.active && run.timeMs >= 0.0 ? run.timeMs : getShaderClockMs();
    in.captureRun = run.active;
    in.componentLayer =
        componentLayer != nullptr && componentLayer->isComposited() ? componentLayer : nullptr;
    return in;
}

void LoudnessAudioProcessorEditor::collectFrame (LoudnessEditorRenderer::FrameInputs& in)
{
    if (model != nullptr && frame != nullptr)
    {
        if (! LoudnessEngineModel::needsPrepare (*frame) || model->prepare (*frame))
        {
            model->collect (*frame);
            publishStatistics (*frame);
            ++framesRendered;
            in.analysis = frame.get();
        }
    }
    in.publishedShaderValue = frame != nullptr ? frame->publication[1] : 0.0f;
}

void LoudnessAudioProcessorEditor::postRefreshIfAsked()
{
    if (glRenderer.takeRefreshRequest())
    {
        // A rebuild asks the content to refresh; the processor's editor set coalesces the requests.
        juce::MessageManager::callAsync ([safe = selfForRenderThread] {
            if (safe != nullptr)
                safe->refreshContent (true);
        });
    }
}

void LoudnessAudioProcessorEditor::composeRequestedFrame()
{
    // The frame collects the newest state: requests made until here are answered by it.
    frameWanted = false;
    bool composed = false;
    if (! closing.load() && ! captureRunActive.load() && composingOffLock.load())
    {
        const std::lock_guard lock (renderMutex);
        if (const double scale = renderingScale.load(); ! hiddenFromScreen.load() && scale > 0.0)
        {
            auto in = gatherFrameInputs (scale, {});
            in.composeOnly = true;
            collectFrame (in);
            composed = glRenderer.renderFrame (in);
            if (composed)
            {
                target2Newest = true;
                composedSize = in.getWindowSize();
                ++framesComposedOffLock;
                if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
                    messageManager != nullptr && messageManager->currentThreadHasLockedMessageManager())
                    ++framesComposedHoldingMessageLock;
            }
            postRefreshIfAsked();
        }
    }
    // Unshown before no longer queued: a request always finds one of the two set until the frame shows.
    if (composed)
        composedUnshown = true;
    composeQueued = false;
}

void LoudnessAudioProcessorEditor::renderOpenGL()
{
    const std::lock_guard lock (renderMutex);
    LoudnessCaptureRun run;
    {
        const std::lock_guard runLock (captureRunMutex);
        run = captureRun;
    }
    const bool captureDue = captureFrameDue.load();
    auto in = gatherFrameInputs (openGLContext.getRenderingScale(), run);
    renderingScale = in.renderingScale;
    if (run.active && ! captureDue)
    {
        // Between capture requests the window keeps the last composed frame (an unwatched capture
        // window draws nothing).
        if (content != Content::captureControls)
            glRenderer.showLastComposedFrame (in);
        return;
    }
    // A hidden editor draws nothing (JUCE still runs this callback when one of its components
    // repaints); a capture frame asked for is drawn all the same.
    if (hiddenFromScreen.load() && ! captureDue)
        return;
    // A frame composed off the lock is shown, and so is the last one while a job is on its way (this
    // callback came for a component's repaint before the job ran): only the copy runs under the lock.
    // Target 2 must hold the newest frame drawn, at the window's size.
    const bool composedFits = target2Newest && composedSize == in.getWindowSize();
    if (! run.active && composedFits && (composedUnshown.load() || composeQueued.load()))
    {
        glRenderer.showLastComposedFrame (in);
        ++framesShownFromTarget2;
        // A request made since the job began gets the next job. It aborts JUCE's next try for the
        // message manager lock once: the job composes meanwhile, and the try after shows it.
        queueKeptRequest();
        return;
    }
    const auto drawStart = std::chrono::steady_clock::now();
    collectFrame (in);
    const bool drawn = glRenderer.renderFrame (in);
    ++framesDrawnInCallback;
    target2Newest = drawn && glRenderer.getLastRoad() == LoudnessEditorRenderer::ROAD_TARGET_2;
    composedSize = in.getWindowSize();
    // A frame composed and not shown is older than this one: it is dropped, and a request kept for the
    // next job gets one now.
    if (! run.active)
        queueKeptRequest();
    // From the first frame the context could draw, the visualisation's frames are composed off the lock.
    if (drawn && ! glRenderer.isOpenGLUnusable())
        composingOffLock = true;
    if (run.active)
    {
        captureDrawNs += (std::uint64_t) std::chrono::duration_cast<std::chrono::nanoseconds> (
                             std::chrono::steady_clock::now() - drawStart)
                             .count();
        // A frame is done once composed: one that could not take the message thread's lock stays due,
        // and its waiter learns it was not made.
        if (composeCapture (run, in.renderingScale))
            captureFrameDue = false;
    }
    postRefreshIfAsked();
}

void LoudnessAudioProcessorEditor::reportCaptureFocus (char kind, int index)
{
    LoudnessCaptureRun run;
    {
        const std::lock_guard lock (captureRunMutex);
        run = captureRun;
    }
    if (! run.active || gui == nullptr || index < 0)
        return;
    // The compositor advances the cameras on the OpenGL thread only while it holds the message manager
    // lock, so the message thread can write their regions here.
    for (size_t k = 0; k < capture.cameras.size(); ++k)
        capture.cameras[k].enabled = run.autoPanZoom[k];
    const auto report = [this, &run] (const char* name, juce::Component& control) {
        if (control.isShowing())
            LoudnessCaptureFocus::report (name, control, run.streams, capture.cameras, true, this);
    };
    auto& surface = gui->getSurface();
    auto& controls = surface.getControls();
    switch (kind)
    {
        case 'f':
            if (index < numPluginParamFloats)
            {
                if (auto& slider = controls.sliders[(size_t) index])
                    report (PluginParams::getFloatId (index), *slider);
                if (auto* ranges = surface.getRanges())
                    ranges->floatTouched (index, report);
            }
            break;
        case 'i':
            if (index < numPluginParamInts)
                if (auto& box = controls.comboBoxes[(size_t) index])
                    report (PluginParams::getIntId (index), *box);
            break;
        case 'b':
            if (index < numPluginParamBools)
                if (auto& button = controls.toggleButtons[(size_t) index])
                    report (PluginParams::getBoolId (index), *button);
            break;
        default:
            break;
    }
}

bool LoudnessAudioProcessorEditor::composeCapture (const LoudnessCaptureRun& run, double scale)
{
    // The editor's bounds, its window and its components are the message thread's: read under its lock.
    // A closing editor no longer waits for it: the message thread may be stopping this context, which
    // waits for this frame to end.
    if (closing.load())
    {
        ++captureLockRefusals;
        return false;
    }
    const auto lockStart = std::chrono::steady_clock::now();
    const juce::MessageManager::Lock::ScopedTryLockType messageLock (captureLock);
    captureLockNs += (std::uint64_t) std::chrono::duration_cast<std::chrono::nanoseconds> (
                         std::chrono::steady_clock::now() - lockStart)
                         .count();
    if (! messageLock.isLocked())
    {
        ++captureLockRefusals;
        return false;
    }
    capture.rebuild (*this, scale, run);
    if (! run.composes())
        return true;
    const auto background =
        lookAndFeelManager != nullptr ? lookAndFeelManager->getBackgroundColour() : juce::Colours::black;
    if (! capture.compose (*this, scale, glRenderer.getWindowFrameBuffer(), run, background))
        return false;
    ++captureFramesComposed;
    return true;
}

void LoudnessAudioProcessorEditor::prepareToClose()
{
    closing = true;
    cancelCaptureFrame();
}

void LoudnessAudioProcessorEditor::cancelCaptureFrame()
{
    captureLock.abort();
}

void LoudnessAudioProcessorEditor::setCaptureRun (const LoudnessCaptureRun& run)
{
    {
        const std::lock_guard lock (captureRunMutex);
        captureRun = run;
    }
    captureRunActive = run.active;
    updateSize (-1, -1);
    openGLContext.triggerRepaint();
}

bool LoudnessAudioProcessorEditor::requestCaptureFrame()
{
    if (! openGLContext.isAttached())
        return false;
    captureFrameDue = true;
    openGLContext.triggerRepaint();
    return true;
}

bool LoudnessAudioProcessorEditor::waitForCaptureFrame (int timeoutMs)
{
    if (! requestCaptureFrame())
        return false;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) std::max (0, timeoutMs);
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    const bool onMessageThread = messageManager != nullptr && messageManager->isThisTheMessageThread();
    while (captureFrameDue.load() && juce::Time::getMillisecondCounter() < end)
    {
        if (onMessageThread)
            messageManager->runDispatchLoopUntil (1);
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return ! captureFrameDue.load();
}

void LoudnessAudioProcessorEditor::openGLContextClosing()
{
    {
        // Target 2 goes with the context: the next context's first frame is drawn in its callback again.
        const std::lock_guard lock (renderMutex);
        composingOffLock = false;
        target2Newest = false;
        composedUnshown = false;
    }
    capture.release();
    if (lookAndFeelManager != nullptr)
        lookAndFeelManager->releaseOpenGLImages();
    glRenderer.contextClosing();
}

//==============================================================================
std::int64_t LoudnessAudioProcessorEditor::takeLongestEngineHoldNs (bool reset,
                                                                    std::vector<std::int64_t>* bySite)
{
    const std::lock_guard lock (renderMutex);
    if (model == nullptr)
        return 0;
    const auto longest = model->getLongestHoldNs();
    if (bySite != nullptr)
    {
        const auto statistics = model->getStatistics();
        bySite->assign (statistics.longestHoldNsBySite.begin(), statistics.longestHoldNsBySite.end());
    }
    if (reset)
        model->resetStatistics();
    return longest;
}

LoudnessAudioProcessorEditor::HoldSummary LoudnessAudioProcessorEditor::getEngineHoldSummary()
{
    const std::lock_guard lock (renderMutex);
    if (model == nullptr)
        return {};
    const auto statistics = model->getStatistics();
    return { statistics.holds,
             statistics.holdPercentileNs (0.999),
             statistics.countHoldsFrom (50000),
             statistics.countHoldsFrom (100000) };
}

void LoudnessAudioProcessorEditor::renderFrame()
{
    const std::lock_guard lock (renderMutex);
    if (model == nullptr || frame == nullptr)
        return;
    if (LoudnessEngineModel::needsPrepare (*frame) && ! model->prepare (*frame))
        return;
    model->collect (*frame);
    publishStatistics (*frame);
    ++framesRendered;
}

void LoudnessAudioProcessorEditor::publishStatistics (const LoudnessRenderFrame& collected) noexcept
{
    static_assert (numLoudnessAlgorithms * numMeasurementTypes == std::tuple_size_v<decltype (statistics)>);
    std::size_t i = 0;
    for (const auto& measurement : collected.latestLoudness)
        for (const float value : measurement)
            statistics[i++].store (value, std::memory_order_relaxed);
    statisticsCollected.store (true, std::memory_order_release);
}

bool LoudnessAudioProcessorEditor::readStatistics (std::array<std::array<float, 4>, 6>& values) const noexcept
{
    if (! statisticsCollected.load (std::memory_order_acquire))
        return false;
    std::size_t i = 0;
    for (auto& measurement : values)
        for (auto& value : measurement)
            value = statistics[i++].load (std::memory_order_relaxed);
    return true;
}

void LoudnessAudioProcessorEditor::startRendering()
{
    if (rendering.exchange (true))
        return;
    renderThread = std::thread ([this] {
        juce::Thread::setCurrentThreadName ("Marivane render");
        while (rendering.load())
        {
            renderFrame();
            std::this_thread::sleep_for (framePeriod);
        }
    });
}

void LoudnessAudioProcessorEditor::stopRendering()
{
    rendering.store (false);
    if (renderThread.joinable())
        renderThread.join();
}

//==============================================================================
void LoudnessAudioProcessorEditor::wakeVisualization()
{
    // The change shows in the next frames: the visualisation's timer leaves its rest at once.
    if (visualisation != nullptr)
        visualisation->wake();
}

void LoudnessAudioProcessorEditor::relayedFloatChanged (int index, float, bool)
{
    ++relayedParameterChanges;
    wakeVisualization();
    reportCaptureFocus ('f', index);
}

void LoudnessAudioProcessorEditor::relayedIntChanged (int index, int, bool)
{
    ++relayedParameterChanges;
    wakeVisualization();
    reportCaptureFocus ('i', index);
    if (index == PARAM_INT_RASTER_ORIENTATION)
        placeVisualization();
}

void LoudnessAudioProcessorEditor::relayedBoolChanged (int index, bool, bool)
{
    ++relayedParameterChanges;
    wakeVisualization();
    reportCaptureFocus ('b', index);
    // The axis-label strips beside the plot follow the axes at once.
    if (index == PARAM_BOOL_SHOW_AXIS || index == PARAM_BOOL_SHOW_ALT_AXIS)
        placeVisualization();
    requestFrame();
}

void LoudnessAudioProcessorEditor::relayedAllChanged()
{
    ++relayedParameterChanges;
    wakeVisualization();
}

void LoudnessAudioProcessorEditor::engineEventDelivered (bool settings)
{
    ++relayedEngineEvents;
    wakeVisualization();
    // The axis labels follow the "scaleFactorAxis" setting.
    if (settings && visualisation != nullptr)
        visualisation->updateFontMetrics();
}

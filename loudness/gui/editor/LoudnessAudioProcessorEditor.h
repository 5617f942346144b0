#pragma once

/** The product's editor. It draws nothing yet: this file fixes the threads and lifetimes every part of
    the interface will be built into.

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
    as command messages through the processor's editor set.

    Rendering: the render thread (the OpenGL context's, later) runs one frame at a time under the render
    mutex: collect (the model copies what the frame needs under the engine's locks and releases them),
    then draw (GL only, no engine lock held). Until the OpenGL passes exist, a plain thread stands in for
    the context (startRendering), and a frame is the collect step alone.

    Construction, in order: the look-and-feel manager borrowed; the model of the engine made (it
    allocates its frame on the render thread, at the first frame); the relay listeners registered; the
    editor joins the processor's editor set (the engine then computes its contour curves); the size.

    The interface swap (a new engine, processor or audio file handed to the editor) stops the render
    passes under the render mutex, swaps the pointers and the model, and lets them run again.

    Destruction, in order:
      1. the render thread stops first: the OpenGL context is detached (JUCE waits for its render
         thread to finish the frame it is in), so nothing collects or draws from here on;
      2. the relays are left: no delivery reaches the editor once its members start to go;
      3. the members go (the model hands back the spectrum windows it still holds);
      4. the editor set removes the editor when its component is deleted (after this class's
         destructor), and the engine stops computing curves when no editor is left.
    Everything asynchronous the editor starts (alerts, choosers, timers) holds a SafePointer and checks
    it first.

    Threads: construction, destruction, listeners and commands on the message thread; renderFrame on
    the render thread.
*/

#include "framework/core/params/PluginParamsRelay.h"
#include "loudness/engine/LoudnessListener.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class LoudnessAudioProcessor;
class LoudnessEngineModel;
class PluginLookAndFeelManager;
struct LoudnessRenderFrame;

class LoudnessAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     private PluginParamsRelayListener,
                                     private LoudnessListener
{
public:
    /** Opens an editor on `processor` (see the class comment for the order). [message] */
    explicit LoudnessAudioProcessorEditor (LoudnessAudioProcessor& processor);
    /** Closes it (see the class comment for the order). [message] */
    ~LoudnessAudioProcessorEditor() override;

    LoudnessAudioProcessorEditor (const LoudnessAudioProcessorEditor&) = delete;
    LoudnessAudioProcessorEditor& operator= (const LoudnessAudioProcessorEditor&) = delete;

    /** The processor's commands (LoudnessEditorSet): a refresh or settings message takes the pending
        requests back. [message] */
    void handleCommandMessage (int commandId) override;

    /** One frame of the render thread under the render mutex: prepares the frame when the engine's
        shape changed, then collects. [render] */
    void renderFrame();
    /** Starts the thread that stands in for the OpenGL context's render thread, at about 60 frames per
        second. [message] */
    void startRendering();
    /** Stops it and waits for the frame in progress (what detaching the context does). [message] */
    void stopRendering();

    /** The look-and-feel manager borrowed from the processor (null: none adopted). [message] */
    PluginLookAndFeelManager* getLookAndFeelManager() const noexcept { return lookAndFeelManager; }

    /** What reached the editor so far (tests). [any] */
    int getNumRelayedParameterChanges() const noexcept { return relayedParameterChanges.load(); }
    int getNumRelayedEngineEvents() const noexcept { return relayedEngineEvents.load(); }
    int getNumRefreshes() const noexcept { return refreshes.load(); }
    std::uint64_t getNumFramesRendered() const noexcept { return framesRendered.load(); }

private:
    // Parameter relay (message thread).
    void relayedFloatChanged (int index, float value, bool silent) override;
    void relayedIntChanged (int index, int value, bool silent) override;
    void relayedBoolChanged (int index, bool value, bool silent) override;
    void relayedAllChanged() override;
    // Engine-event relay (message thread).
    void parametersChanged() override;
    void settingsChanged() override;
    void latencyChanged (int latencySamples) override;
    void playbackStateChanged (int oldState, int newState) override;
    void optimizationStateChanged (int oldState, int newState) override;
    void afterParametersReset (bool all, bool blockSize, bool silent) override;

    LoudnessAudioProcessor& processor;
    PluginLookAndFeelManager* const lookAndFeelManager;

    /** Held by the render thread for a frame, and by the interface swap. */
    std::mutex renderMutex;
    std::unique_ptr<LoudnessEngineModel> model; ///< renderMutex
    std::unique_ptr<LoudnessRenderFrame> frame; ///< renderMutex
    std::thread renderThread;
    std::atomic<bool> rendering { false };

    std::atomic<int> relayedParameterChanges { 0 };
    std::atomic<int> relayedEngineEvents { 0 };
    std::atomic<int> refreshes { 0 };
    std::atomic<std::uint64_t> framesRendered { 0 };

    JUCE_LEAK_DETECTOR (LoudnessAudioProcessorEditor)
};

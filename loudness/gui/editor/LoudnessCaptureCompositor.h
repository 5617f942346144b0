#pragma once

/** The capture frames of a capture run: what the window shows, composed on the OpenGL thread into the
    full-frame image (the window's frame painted around the read-back editor, and the editor's own
    components painted over it), and from it the stream images of fixed sizes (each over its
    background, through its camera, with the run's fade and a drop shadow).

    The component layer: JUCE paints the editor's components into its own layer after the renderer's
    frame returned and draws that layer over the window, so a read-back of the window holds the OpenGL
    frame only. The compositor therefore paints the editor's component tree itself, under the message
    manager lock, straight over the read-back pixels of the full-frame image, as JUCE's layer would lie
    over them (source-over, at the rendering scale). Nothing of JUCE is patched.

    Images: the full-frame and stream images are software ARGB images; the backgrounds are software
    images as well (they are only ever drawn into the software stream images).

    Threads: rebuild, compose and release on the OpenGL thread with the context current [render];
    rebuild and compose read the editor's components, so their caller holds the message manager lock
    (the editor takes it abortably and aborts the wait before it detaches its context). getImage on any
   thread, between frames (the capture side reads the images only while no frame is due). */

#include "framework/gui/capture/PluginCaptureCamera.h"
#include "loudness/gui/editor/LoudnessCaptureFrames.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

/** What the capture side tells the editor about its run. */
struct LoudnessCaptureRun
{
    bool active = false; ///< a capture run: frames come only on request
    std::array<bool, LoudnessCaptureFrames::numStreams> streams { true, false, false, false, false };
    bool videoWriting = false, screenshot = false;
    int frameIndex = 0, frameCount = 0;
    /** The frame's audio time in milliseconds, the shaders' clock in a run (negative: the wall clock). */
    double timeMs = -1.0;
    /** The common background ("images/capture-background.png" of the working directory). */
    juce::File backgroundFile;
    /** The folder of the numbered background frames, and how many there are. */
    juce::File backgroundDirectory;
    int backgroundFrameCount = 0;
    /** Streams whose camera follows the focus regions the controls announce; the others show the whole
        frame once their regions have expired. */
    std::array<bool, LoudnessCaptureFrames::numStreams> autoPanZoom {};

    [[nodiscard]] bool composes() const noexcept { return videoWriting || screenshot; }
};

class LoudnessCaptureCompositor
{
public:
    /** Builds the images for `editor` at rendering scale `scale` when the size, the scale or the
        streams changed (true when it did). [render, holding the message manager lock] */
    bool rebuild (juce::Component& editor, double scale, const LoudnessCaptureRun& run);
    /** Composes the full frame from the window framebuffer and every enabled stream (see the class
        comment). False, composing nothing, when nothing is built. [render, holding the message manager
        lock] */
    bool compose (juce::Component& editor,
                  double scale,
                  GLuint windowFrameBuffer,
                  const LoudnessCaptureRun& run,
                  juce::Colour themeBackground);
    /** Drops every image (the context closes). [render] */
    void release();

    /** Stream `stream`'s image (invalid when the stream is off or nothing was built). [any, between
        frames] */
    [[nodiscard]] juce::Image getImage (int stream) const;
    /** The border of the editor's window (top, left, bottom, right in editor units): zero without a
        document window around the editor. */
    [[nodiscard]] static juce::BorderSize<int> getWindowBorder (juce::Component& editor);

    std::array<PluginCaptureCamera, LoudnessCaptureFrames::numStreams> cameras;

    /** Where composing spends its time, in nanoseconds of the OpenGL thread's CPU summed over the
        composed frames (the capture benchmark prints them). [written on render, read on any] */
    struct Statistics
    {
        std::atomic<std::uint64_t> readbackNs { 0 }; ///< reading the OpenGL frame back into the full frame
        std::atomic<std::uint64_t> layerNs { 0 };    ///< the window's frame and the component layer
        std::atomic<std::uint64_t> streamsNs { 0 };  ///< the stream images (background, shadow, frame)
    };
    Statistics statistics;

private:
    void paintWindowFrame (juce::Graphics& g, juce::Component& editor);
    void drawBackgroundFrame (const LoudnessCaptureRun& run);

    mutable std::mutex imageMutex; ///< guards the image handles, held only to copy them
    std::array<juce::Image, LoudnessCaptureFrames::numStreams> images;
    std::array<juce::Image, LoudnessCaptureFrames::numStreams> backgrounds;
    /** What lies under the frame in each stream image (theme colour, background, the frame's shadow),
        kept while the colour, the frame's placement and its opacity stay: a frame copies it instead of
        painting it again. Not kept while numbered background frames change it every frame. */
    struct Underlay
    {
        juce::Image image;
        juce::Colour colour;
        juce::AffineTransform transform;
        float alpha = -1.0f;
    };
    std::array<Underlay, LoudnessCaptureFrames::numStreams> underlays;
    std::vector<juce::uint8> readback;
    juce::Point<int> builtSize;
    double builtScale = 0.0;
    std::array<bool, LoudnessCaptureFrames::numStreams> builtStreams {};
    juce::DropShadow shadow { juce::Colours::black.withAlpha (0.2f), 2, { 2, 2 } };
};

#pragma once

/** The editor's component layer: its controls painted in software, for the editor's own frame to
    compose.

    JUCE can paint an OpenGL-attached component's children into a layer of its own and draw that layer
    over the window after every frame. On a software rasteriser that costs milliseconds a frame whatever
    changed: one blended quad as large as the window, and the message manager lock taken for every frame
    (the frame waits for the message thread). This layer replaces it. It is the cached image of the
    component that holds the editor's content (`owner`), so every repaint of a control below it ends
    here: the area is noted, and the message thread paints the noted areas into a software image later
    (one paint for all the repaints of a message loop turn), copies them into the image the frame reads,
    and tells the editor (`onChanged`), which asks for a frame. The frame copies the changed areas into
    its texture and composes the layer only where it holds anything (its painted tiles).

    Composited or not: while the editor's frame composes the layer (`setComposited (true)`), repaints
    stop here, as they do at JUCE's own layer. Otherwise (no context, or one the frame cannot compose
    in) the layer stands aside: repaints travel on to the parent as for any component, and `paint`
    paints the content as the component itself would.

    Threads: the CachedComponentImage operations, paintInvalidated and the painting on the message
    thread; takeUpdate on the OpenGL thread; setComposited, isComposited and requestPixelSize on any.
    `updateMutex` guards the image the frame reads and what is pending for it; the message thread holds
    it only to copy painted areas, the OpenGL thread only to upload them. */

#include <juce_gui_basics/juce_gui_basics.h>

#include "framework/gui/opengl/PluginLayerTiles.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class LoudnessComponentLayer : public juce::CachedComponentImage, private juce::AsyncUpdater
{
public:
    /** The layer of `owner`, which must own it (juce::Component::setCachedComponentImage); `onChanged`
        runs on the message thread after a paint changed the layer. */
    LoudnessComponentLayer (juce::Component& owner, std::function<void()> onChanged);
    ~LoudnessComponentLayer() override;

    // juce::CachedComponentImage [message]
    /** Paints the owner and its children into `g` as the owner would without a cached image. */
    void paint (juce::Graphics& g) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override;

    /** See the class comment. Turning it on repaints the whole layer. [any] */
    void setComposited (bool composited);
    [[nodiscard]] bool isComposited() const noexcept { return composited.load(); }

    /** While paused (the editor hidden) repaints are only noted; resuming paints what they noted.
        [message] */
    void setPaused (bool shouldPause);

    /** The frame's size in pixels: a layer of another size is painted anew at this one (the frame
        composes the old one scaled meanwhile). [any] */
    void requestPixelSize (int width, int height);

    /** Paints every area noted since the last paint (the whole layer when its pixel size changes) and
        hands the changes to the frame; true when anything was painted. Runs by itself after repaints;
        public for tests. [message] */
    bool paintInvalidated();

    /** What changed for the frame since it last took an update. */
    struct Update
    {
        int width = 0, height = 0; ///< the layer's size in pixels
        bool whole = false;        ///< the texture must be made anew at that size and filled whole
        /** Areas to copy (pixels, y from the top), in the order painted. */
        std::vector<juce::Rectangle<int>> areas;
        /** The layer's tiles that hold anything (PluginLayerTiles::getPaintedAreas). */
        std::vector<juce::Rectangle<int>> painted;
    };
    /** Calls `copy (update, pixels)` with what changed since the last call, `pixels` being the layer
        (premultiplied ARGB, valid only inside the call), then forgets it. Nothing is called when
        nothing changed. [render] */
    template <typename Copy>
    bool takeUpdate (Copy&& copy)
    {
        const std::lock_guard lock (updateMutex);
        if (! pending.whole && pending.areas.empty() && ! paintedChanged)
            return false;
        const juce::Image::BitmapData pixels (shared, juce::Image::BitmapData::readOnly);
        copy (static_cast<const Update&> (pending), pixels);
        pending.whole = false;
        pending.areas.clear();
        paintedChanged = false;
        return true;
    }

private:
    void handleAsyncUpdate() override;
    /** The pixel size to paint at: the frame's, or the owner's size at its approximate display scale. */
    [[nodiscard]] juce::Point<int> getWantedPixelSize() const;

    juce::Component& owner;
    std::function<void()> onChanged;
    std::atomic<bool> composited { false };
    std::atomic<bool> wholeWanted { false }; ///< paint the whole layer next
    std::atomic<int> requestedWidth { 0 }, requestedHeight { 0 };

    // Message thread.
    bool paused = false;
    juce::RectangleList<int> dirty; ///< owner units
    juce::Image image;              ///< software, premultiplied ARGB, at the pixel size
    PluginLayerTiles tiles;

    // Under updateMutex.
    std::mutex updateMutex;
    juce::Image shared; ///< what the frame copies from: `image` as of the last paint
    Update pending;
    bool paintedChanged = false;
};

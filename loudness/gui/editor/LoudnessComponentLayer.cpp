#include "loudness/gui/editor/LoudnessComponentLayer.h"

#include "framework/gui/opengl/PluginOpenGL.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace
{
// Past this many separate areas waiting for the frame (a hidden editor whose controls keep repainting),
// the frame copies the whole layer instead: what waits stays bounded.
constexpr std::size_t maxPendingAreas = 64;
} // namespace

LoudnessComponentLayer::LoudnessComponentLayer (juce::Component& ownerIn, std::function<void()> onChangedIn)
    : owner (ownerIn),
      onChanged (std::move (onChangedIn))
{}

LoudnessComponentLayer::~LoudnessComponentLayer()
{
    cancelPendingUpdate();
}

void LoudnessComponentLayer::paint (juce::Graphics& g)
{
    // Reached only through a parent's paint: the software window while no context draws (or a top-level
    // editor's own window, under the context's), JUCE's own layer, a snapshot, or the capture frames.
    // Each gets the content painted at its own scale. JUCE's software text cache is shared with the
    // OpenGL thread's HUD painting.
    const std::lock_guard paintLock (pluginSoftwarePaintMutex());
    owner.paintEntireComponent (g, false);
}

bool LoudnessComponentLayer::invalidateAll()
{
    return invalidate (owner.getLocalBounds());
}

bool LoudnessComponentLayer::invalidate (const juce::Rectangle<int>& area)
{
    if (! composited.load())
        return true;
    const auto clipped = area.getIntersection (owner.getLocalBounds());
    if (! clipped.isEmpty())
    {
        dirty.add (clipped);
        // Many separate areas (a paused layer's) become one: the whole layer.
        if (dirty.getNumRectangles() > (int) maxPendingAreas)
            dirty = juce::RectangleList<int> (owner.getLocalBounds());
        if (! paused)
            triggerAsyncUpdate();
    }
    return false;
}

void LoudnessComponentLayer::releaseResources()
{
    image = {};
    tiles.reset (0, 0);
    dirty.clear();
    if (composited.load())
        dirty.add (owner.getLocalBounds());
}

void LoudnessComponentLayer::setComposited (bool shouldCompose)
{
    if (composited.exchange (shouldCompose) == shouldCompose || ! shouldCompose)
        return;
    // Whatever was repainted meanwhile went to the parent: the layer is painted whole.
    wholeWanted = true;
    triggerAsyncUpdate();
}

void LoudnessComponentLayer::setPaused (bool shouldPause)
{
    if (std::exchange (paused, shouldPause) && ! shouldPause)
        triggerAsyncUpdate();
}

void LoudnessComponentLayer::requestPixelSize (int width, int height)
{
    const bool changed = requestedWidth.exchange (width) != width;
    if (requestedHeight.exchange (height) != height || changed)
        triggerAsyncUpdate();
}

juce::Point<int> LoudnessComponentLayer::getWantedPixelSize() const
{
    const int width = requestedWidth.load(), height = requestedHeight.load();
    if (width > 0 && height > 0)
        return { width, height };
    const double scale = juce::Component::getApproximateScaleFactorForComponent (&owner);
    return { (int) (owner.getWidth() * scale), (int) (owner.getHeight() * scale) };
}

void LoudnessComponentLayer::handleAsyncUpdate()
{
    if (paintInvalidated() && onChanged != nullptr)
        onChanged();
}

bool LoudnessComponentLayer::paintInvalidated()
{
    if (paused || ! composited.load() || owner.getWidth() <= 0 || owner.getHeight() <= 0)
        return false;
    const auto size = getWantedPixelSize();
    if (size.x <= 0 || size.y <= 0)
        return false;
    const bool whole = wholeWanted.exchange (false) || ! image.isValid() || image.getWidth() != size.x ||
                       image.getHeight() != size.y;
    if (whole)
    {
        image = juce::Image (juce::Image::ARGB, size.x, size.y, true, juce::SoftwareImageType());
        tiles.reset (size.x, size.y);
        dirty = juce::RectangleList<int> (owner.getLocalBounds());
    }
    if (dirty.isEmpty())
        return false;

    // Owner units to layer pixels: each area grown outward to whole pixels.
    const float sx = (float) size.x / (float) owner.getWidth(),
                sy = (float) size.y / (float) owner.getHeight();
    juce::RectangleList<int> areas;
    for (const auto& r : dirty)
    {
        const auto pixels = juce::Rectangle<float> ((float) r.getX() * sx,
                                                    (float) r.getY() * sy,
                                                    (float) r.getWidth() * sx,
                                                    (float) r.getHeight() * sy)
                                .getSmallestIntegerContainer()
                                .getIntersection (image.getBounds());
        if (! pixels.isEmpty())
            areas.add (pixels);
    }
    dirty.clear();
    areas.consolidate();
    if (areas.isEmpty())
        return false;
    {
        // JUCE's software text cache is shared with the OpenGL thread's HUD painting.
        const std::lock_guard paintLock (pluginSoftwarePaintMutex());
        juce::Graphics g (image);
        auto& context = g.getInternalContext();
        context.clipToRectangleList (areas);
        context.addTransform (juce::AffineTransform::scale (sx, sy));
        // Premultiplied transparent first: the content paints only where it has anything.
        context.setFill (juce::Colours::transparentBlack);
        context.fillRect (owner.getLocalBounds(), true);
        context.setFill (juce::Colours::black);
        owner.paintEntireComponent (g, true);
    }
    tiles.update (image);

    {
        const std::lock_guard lock (updateMutex);
        if (whole || ! shared.isValid() || shared.getBounds() != image.getBounds())
        {
            shared = image.createCopy();
            pending.whole = true;
            pending.areas.clear();
        }
        else
        {
            const juce::Image::BitmapData from (image, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData to (shared, juce::Image::BitmapData::writeOnly);
            for (const auto& area : areas)
            {
                const auto rowBytes = (size_t) area.getWidth() * (size_t) from.pixelStride;
                for (int y = area.getY(); y < area.getBottom(); ++y)
                    std::memcpy (
                        to.getPixelPointer (area.getX(), y), from.getPixelPointer (area.getX(), y), rowBytes);
                if (! pending.whole)
                    pending.areas.push_back (area);
            }
            if (pending.areas.size() > maxPendingAreas)
            {
                pending.whole = true;
                pending.areas.clear();
            }
        }
        pending.width = size.x;
        pending.height = size.y;
        pending.painted = tiles.getPaintedAreas();
        paintedChanged = true;
    }
    return true;
}

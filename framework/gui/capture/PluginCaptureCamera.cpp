/*
 * Moves a capture rectangle smoothly towards the regions reported lately, or towards the whole
 * padded view when none is left. setRegion collects named regions; update then ages them, builds a
 * target around their union, fits it to the aspect ratio, advances a damped spring and validates
 * the outcome. The current rectangle and its velocity carry over between updates, so each result
 * depends on the one before. Nothing here is locked, so calls must not overlap.
 */
#include "framework/gui/capture/PluginCaptureCamera.h"

#include <algorithm>
#include <cmath>

namespace
{
juce::Rectangle<float> paddedView (juce::Point<float> position, juce::Point<float> size, float margin)
{
    return { position.x - margin,
             position.y - margin,
             std::max (0.0f, size.x + 2.0f * margin),
             std::max (0.0f, size.y + 2.0f * margin) };
}
} // namespace

void PluginCaptureCamera::setRegion (const char* name, juce::Point<float> position, juce::Point<float> size)
{
    // The size tests are negated comparisons so that NaN is rejected along with zero and negative
    // sizes.
    if (! enabled || name == nullptr || position.x < 0.0f || position.y < 0.0f || ! (size.x > 0.0f) ||
        ! (size.y > 0.0f))
        return;
    for (auto& region : regions)
    {
        // Reporting a known name again moves its region and restarts its lifetime instead of
        // adding a second entry.
        if (region.name == name)
        {
            region.position = position;
            region.size = size;
            region.remaining = focusLifetime;
            return;
        }
    }
    regions.push_back ({ name, position, size, focusLifetime });
}

juce::Rectangle<float> PluginCaptureCamera::update (double dt,
                                                    juce::Point<float> viewPosition,
                                                    juce::Point<float> viewSize,
                                                    float aspect)
{
    // Without a usable rectangle, as on a first update or after a reset to an empty one, start at
    // the padded view rather than growing from nothing.
    if (current.getWidth() <= 0.0f || current.getHeight() <= 0.0f)
        current = paddedView (viewPosition, viewSize, viewMargin);
    pruneRegions (dt);
    const auto target = fitAspect (computeTarget (viewPosition, viewSize), aspect);
    return validateRect (step (target, dt));
}

// Clearing the velocity keeps the old motion from carrying the new rectangle away.
void PluginCaptureCamera::reset (juce::Rectangle<float> rect)
{
    current = rect;
    velocity = {};
    regions.clear();
}

// A region that is not reported again drops out once the elapsed time uses up its focusLifetime.
void PluginCaptureCamera::pruneRegions (double dt)
{
    for (auto& region : regions)
        region.remaining -= dt;
    regions.erase (
        std::remove_if (regions.begin(), regions.end(), [] (const Region& r) { return r.remaining <= 0.0; }),
        regions.end());
}

juce::Rectangle<float> PluginCaptureCamera::computeTarget (juce::Point<float> viewPosition,
                                                           juce::Point<float> viewSize) const
{
    if (regions.empty())
        return paddedView (viewPosition, viewSize, viewMargin);

    // The first region starts the union whatever its size; later ones count only with positive sides.
    auto rectOf = [] (const Region& r) {
        return juce::Rectangle<float> (r.position.x, r.position.y, r.size.x, r.size.y);
    };
    auto unionRect = rectOf (regions.front());
    for (size_t i = 1; i < regions.size(); ++i)
    {
        const auto r = rectOf (regions[i]);
        if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
            continue;
        if (unionRect.getWidth() <= 0.0f || unionRect.getHeight() <= 0.0f)
            unionRect = r;
        else
            unionRect = unionRect.getUnion (r);
    }

    float w = std::max (0.0f, unionRect.getWidth() + 2.0f * focusMargin);
    float h = std::max (0.0f, unionRect.getHeight() + 2.0f * focusMargin);
    // The centre is fixed before the minimum size applies, so widening spreads evenly. With x 100,
    // width 200 and margin 20, w is 240 and cx is 80 + 120 = 200.
    const float cx = unionRect.getX() - focusMargin + w / 2.0f;
    const float cy = unionRect.getY() - focusMargin + h / 2.0f;

    // A maxZoom of 1 or less counts as 1, so the target never gets smaller than the view. At zoom
    // 4, a view 1000 wide allows no target narrower than 250.
    const float zoom = maxZoom > 1.0f ? maxZoom : 1.0f;
    const float minW = std::max (viewSize.x / zoom, minWidth);
    const float minH = std::max (viewSize.y / zoom, 1.0f);
    w = std::max (w, minW);
    h = std::max (h, minH);
    return { cx - w / 2.0f, cy - h / 2.0f, w, h };
}

// Only enlarges one side around the same centre, so nothing in the target is cut off: 200 x 100 at
// aspect 1 becomes 200 x 200.
juce::Rectangle<float> PluginCaptureCamera::fitAspect (juce::Rectangle<float> target, float aspect)
{
    if (! (target.getWidth() > 0.0f && target.getHeight() > 0.0f && aspect > 0.0f))
        return target;
    const auto centre = target.getCentre();
    float w = target.getWidth(), h = target.getHeight();
    if (w / h > aspect)
        h = w / aspect;
    else
        w = aspect * h;
    return juce::Rectangle<float> (w, h).withCentre (centre);
}

// Treats x, y, width and height as four independent springs. The velocity is updated first and the
// new value moves the position. From 0 towards 10 at rest, with omega 2 and 0.1 seconds, a is 40,
// the velocity 4 and the next value 0.4.
juce::Rectangle<float> PluginCaptureCamera::step (juce::Rectangle<float> target, double dt)
{
    const float seconds = (float) dt;
    const float omega = 2.0f * juce::MathConstants<float>::pi * springFrequency;
    const std::array<float, 4> p { current.getX(), current.getY(), current.getWidth(), current.getHeight() };
    const std::array<float, 4> t { target.getX(), target.getY(), target.getWidth(), target.getHeight() };
    std::array<float, 4> next {};
    for (size_t i = 0; i < 4; ++i)
    {
        const float a = -omega * omega * (p[i] - t[i]) - 2.0f * dampingRatio * omega * velocity[i];
        velocity[i] += a * seconds;
        next[i] = p[i] + velocity[i] * seconds;
    }
    return { next[0], next[1], next[2], next[3] };
}

juce::Rectangle<float> PluginCaptureCamera::validateRect (juce::Rectangle<float> rect)
{
    const float values[4] = { rect.getX(), rect.getY(), rect.getWidth(), rect.getHeight() };
    for (const float value : values)
        if (! std::isfinite (value))
            return current;
    // A side below 1 is raised to 1 so that update does not take the rectangle for an empty one.
    // Zeroing that side's velocity stops it from shrinking further on old momentum.
    if (rect.getWidth() < 1.0f)
    {
        rect.setWidth (1.0f);
        velocity[2] = 0.0f;
    }
    if (rect.getHeight() < 1.0f)
    {
        rect.setHeight (1.0f);
        velocity[3] = 0.0f;
    }
    current = rect;
    return current;
}

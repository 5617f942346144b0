/*
 * Folds the tags and arguments of drawing and state calls into one running hash, updates its own
 * transform and clip, then hands each call to the target if there is one. The caller's questions
 * about clip, font and scale are answered from what is tracked here. Transform and clip form one
 * State, which saves and transparency layers push on a shared stack and restores and layer ends
 * pop. Image calls add nothing to the hash but clear the repeatable flag, so a hash is worth
 * comparing only while isRepeatable() is true.
 */
#include "framework/gui/opengl/PluginPaintHash.h"

#include <bit>
#include <cmath>

PluginPaintHash::PluginPaintHash (juce::Rectangle<int> bounds, juce::LowLevelGraphicsContext* targetIn)
    : target (targetIn)
{
    // The transform starts as identity, so the bounds serve directly as the first clip in device
    // pixels. They also go into the hash, so the same calls on a layer of another size hash
    // differently.
    state.clip = bounds.toFloat();
    add (bounds);
}

//==============================================================================
void PluginPaintHash::add (std::uint64_t value) noexcept
{
    // FNV-1a over eight bytes, lowest first whatever the machine's byte order: 0x0102 feeds 02,
    // 01, then six zeros, which still multiply the hash. Each step builds on the last, so the
    // order of calls counts as well as their content.
    for (int i = 0; i < 8; ++i)
    {
        hash ^= (value >> (8 * i)) & 0xffu;
        hash *= 0x100000001b3ull;
    }
}

// Values that compare equal may still hash differently, as 0.0f and -0.0f do; that costs a repaint
// at most.
void PluginPaintHash::add (float value) noexcept
{
    // Bit for bit: any difference in a coordinate may change a pixel.
    add ((std::uint64_t) std::bit_cast<std::uint32_t> (value));
}

void PluginPaintHash::add (const juce::AffineTransform& t) noexcept
{
    for (const float v : { t.mat00, t.mat01, t.mat02, t.mat10, t.mat11, t.mat12 })
        add (v);
}

void PluginPaintHash::add (const juce::Rectangle<int>& r) noexcept
{
    for (const int v : { r.getX(), r.getY(), r.getWidth(), r.getHeight() })
        add (v);
}

void PluginPaintHash::add (const juce::Rectangle<float>& r) noexcept
{
    for (const float v : { r.getX(), r.getY(), r.getWidth(), r.getHeight() })
        add (v);
}

void PluginPaintHash::add (const juce::Path& path) noexcept
{
    // The winding rule decides which overlapping parts are filled, so equal outlines with
    // different rules must not match. Below, the element type goes in before the coordinates to
    // tell a line from a move to the same point.
    add (path.isUsingNonZeroWinding() ? 1 : 0);
    for (juce::Path::Iterator i (path); i.next();)
    {
        add ((int) i.elementType);
        for (const float v : { i.x1, i.y1, i.x2, i.y2, i.x3, i.y3 })
            add (v);
    }
}

void PluginPaintHash::add (const juce::String& text) noexcept
{
    // The length keeps neighbouring strings apart: "ab" then "c" gives 2 a b 1 c, while "a" then
    // "bc" gives 1 a 2 b c.
    add ((int) text.length());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        add ((std::uint32_t) p.getAndAdvance());
}

void PluginPaintHash::clipToDeviceArea (juce::Rectangle<float> area) noexcept
{
    // The clip can only shrink here; it grows back when popState() brings back an earlier state.
    state.clip = state.clip.getIntersection (area);
}

//==============================================================================
bool PluginPaintHash::isVectorDevice() const
{
    // The same answer whatever the target: both passes must take the same road.
    return false;
}

void PluginPaintHash::setOrigin (juce::Point<int> origin)
{
    add (CALL_ORIGIN);
    add (origin.x);
    add (origin.y);
    // The new origin applies first, then the transform so far. Under a scale of 2, origin (10, 0)
    // takes x = 1 to 11 and then 22; the other order would give 12.
    state.transform =
        juce::AffineTransform::translation ((float) origin.x, (float) origin.y).followedBy (state.transform);
    if (target != nullptr)
        target->setOrigin (origin);
}

void PluginPaintHash::addTransform (const juce::AffineTransform& t)
{
    add (CALL_TRANSFORM);
    add (t);
    state.transform = t.followedBy (state.transform);
    // The target gets the caller's own arguments, not the tracked transform, because it builds up
    // its transform from the same calls.
    if (target != nullptr)
        target->addTransform (t);
}

float PluginPaintHash::getPhysicalPixelScaleFactor()
{
    // The determinant is the change in area, so its root is a mean scale: 2 by 8 gives 4. The
    // absolute value covers mirrored transforms, whose determinant is negative.
    return std::sqrt (std::abs (state.transform.getDeterminant()));
}

bool PluginPaintHash::clipToRectangle (const juce::Rectangle<int>& r)
{
    add (CALL_CLIP_RECT);
    add (r);
    // A rotated rectangle is tracked as the box around its corners: a 10 by 10 square turned by 45
    // degrees counts as about 14.1 by 14.1.
    clipToDeviceArea (r.toFloat().transformedBy (state.transform));
    if (target != nullptr)
        target->clipToRectangle (r);
    return ! isClipEmpty();
}

bool PluginPaintHash::clipToRectangleList (const juce::RectangleList<int>& list)
{
    add (CALL_CLIP_LIST);
    add (list.getNumRectangles());
    for (const auto& r : list)
        add (r);
    // Gaps between the rectangles count as inside: spans 0 to 10 and 90 to 100 are tracked as 0 to
    // 100.
    clipToDeviceArea (list.getBounds().toFloat().transformedBy (state.transform));
    if (target != nullptr)
        target->clipToRectangleList (list);
    return ! isClipEmpty();
}

void PluginPaintHash::excludeClipRectangle (const juce::Rectangle<int>& r)
{
    // The tracked bounds stay as they are: an excluded part may leave any shape.
    add (CALL_EXCLUDE);
    add (r);
    if (target != nullptr)
        target->excludeClipRectangle (r);
}

void PluginPaintHash::clipToPath (const juce::Path& path, const juce::AffineTransform& t)
{
    add (CALL_CLIP_PATH);
    add (path);
    add (t);
    clipToDeviceArea (path.getBoundsTransformed (t.followedBy (state.transform)));
    if (target != nullptr)
        target->clipToPath (path, t);
}

void PluginPaintHash::clipToImageAlpha (const juce::Image& image, const juce::AffineTransform& t)
{
    // The pixels are not read, so a changed picture would leave the hash as it was. The flag is
    // not part of State, so no restore sets it back to true.
    repeatable = false;
    clipToDeviceArea (image.getBounds().toFloat().transformedBy (t.followedBy (state.transform)));
    if (target != nullptr)
        target->clipToImageAlpha (image, t);
}

bool PluginPaintHash::clipRegionIntersects (const juce::Rectangle<int>& r)
{
    // Questions are not hashed: they draw nothing, and whatever the caller draws because of the
    // answer is hashed itself.
    return r.toFloat().transformedBy (state.transform).intersects (state.clip);
}

juce::Rectangle<int> PluginPaintHash::getClipBounds() const
{
    // Rounding outwards could give an empty clip a size again: one of zero width at x = 2.5 would
    // become a pixel wide.
    if (state.clip.isEmpty())
        return {};
    // Maps the device clip back to the caller's coordinates and rounds outwards, so a partly
    // covered unit is kept: under a scale of 2, 0 to 5 becomes 0 to 2.5, then 0 to 3.
    return state.clip.transformedBy (state.transform.inverted()).getSmallestIntegerContainer();
}

bool PluginPaintHash::isClipEmpty() const
{
    return state.clip.isEmpty();
}

void PluginPaintHash::popState() noexcept
{
    // An unmatched restore keeps the current state, since back() on an empty vector is undefined.
    if (! saved.empty())
    {
        state = saved.back();
        saved.pop_back();
    }
}

void PluginPaintHash::saveState()
{
    add (CALL_SAVE);
    saved.push_back (state);
    if (target != nullptr)
        target->saveState();
}

void PluginPaintHash::restoreState()
{
    add (CALL_RESTORE);
    popState();
    if (target != nullptr)
        target->restoreState();
}

void PluginPaintHash::beginTransparencyLayer (float opacity)
{
    // The renderers keep their state across a layer, as save and restore do.
    add (CALL_BEGIN_LAYER);
    add (opacity);
    // Layers and saves must nest properly: a restore inside an open layer would pop the layer's
    // entry, not the save's.
    saved.push_back (state);
    if (target != nullptr)
        target->beginTransparencyLayer (opacity);
}

void PluginPaintHash::endTransparencyLayer()
{
    add (CALL_END_LAYER);
    popState();
    if (target != nullptr)
        target->endTransparencyLayer();
}

void PluginPaintHash::setFill (const juce::FillType& fill)
{
    add (CALL_FILL);
    add ((std::uint64_t) fill.colour.getARGB());
    add (fill.transform);
    if (fill.isTiledImage())
        repeatable = false;
    // Null for a plain colour. The number of stops goes in before the stops themselves, marking
    // where the list ends.
    if (const auto* gradient = fill.gradient.get())
    {
        add (gradient->point1.x);
        add (gradient->point1.y);
        add (gradient->point2.x);
        add (gradient->point2.y);
        add (gradient->isRadial ? 1 : 0);
        add (gradient->getNumColours());
        for (int i = 0; i < gradient->getNumColours(); ++i)
        {
            add ((float) gradient->getColourPosition (i));
            add ((std::uint64_t) gradient->getColour (i).getARGB());
        }
    }
    if (target != nullptr)
        target->setFill (fill);
}

void PluginPaintHash::setOpacity (float opacity)
{
    add (CALL_OPACITY);
    add (opacity);
    if (target != nullptr)
        target->setOpacity (opacity);
}

void PluginPaintHash::setInterpolationQuality (juce::Graphics::ResamplingQuality quality)
{
    add (CALL_QUALITY);
    add ((int) quality);
    if (target != nullptr)
        target->setInterpolationQuality (quality);
}

void PluginPaintHash::fillRect (const juce::Rectangle<int>& r, bool replaceExistingContents)
{
    add (CALL_FILL_RECT_INT);
    add (r);
    // Replacing overwrites what is there instead of blending, so with a translucent fill the same
    // rectangle can give other pixels.
    add (replaceExistingContents ? 1 : 0);
    if (target != nullptr)
        target->fillRect (r, replaceExistingContents);
}

void PluginPaintHash::fillRect (const juce::Rectangle<float>& r)
{
    add (CALL_FILL_RECT);
    add (r);
    if (target != nullptr)
        target->fillRect (r);
}

void PluginPaintHash::fillRectList (const juce::RectangleList<float>& list)
{
    add (CALL_FILL_LIST);
    add (list.getNumRectangles());
    for (const auto& r : list)
        add (r);
    if (target != nullptr)
        target->fillRectList (list);
}

void PluginPaintHash::fillPath (const juce::Path& path, const juce::AffineTransform& t)
{
    add (CALL_FILL_PATH);
    add (path);
    add (t);
    if (target != nullptr)
        target->fillPath (path, t);
}

void PluginPaintHash::drawImage (const juce::Image& image, const juce::AffineTransform& t)
{
    repeatable = false;
    if (target != nullptr)
        target->drawImage (image, t);
}

void PluginPaintHash::drawLine (const juce::Line<float>& line)
{
    add (CALL_LINE);
    for (const float v : { line.getStartX(), line.getStartY(), line.getEndX(), line.getEndY() })
        add (v);
    if (target != nullptr)
        target->drawLine (line);
}

void PluginPaintHash::setFont (const juce::Font& newFont)
{
    add (CALL_FONT);
    add (newFont.getTypefaceName());
    add (newFont.getTypefaceStyle());
    add (newFont.getHeight());
    add (newFont.getHorizontalScale());
    add (newFont.getExtraKerningFactor());
    // Different typefaces may share a name and style, so the object's address goes in too. This
    // makes the hash meaningful only within one run of the program; it must not be stored.
    add ((std::uint64_t) reinterpret_cast<std::uintptr_t> (newFont.getTypefacePtr().get()));
    font = newFont;
    if (target != nullptr)
        target->setFont (newFont);
}

const juce::Font& PluginPaintHash::getFont()
{
    return font;
}

void PluginPaintHash::drawGlyph (int glyphNumber, const juce::AffineTransform& t)
{
    // A glyph number picks a shape only within the current font, so this relies on setFont()
    // having hashed the typeface earlier.
    add (CALL_GLYPH);
    add (glyphNumber);
    add (t);
    if (target != nullptr)
        target->drawGlyph (glyphNumber, t);
}

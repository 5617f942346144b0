/*
 * Stands in for a JUCE renderer and logs the drawing calls it receives instead of producing
 * pixels. Setters change a current state of transform, clip, fill, font and layer opacity; each
 * logged operation takes a snapshot of what it needs from that state, so later changes don't alter
 * it. Geometry arrives in user coordinates and is logged in device coordinates, and the clip is
 * held in device coordinates too. Drawing calls are logged even when the clip is empty, so a test
 * that cares must compare an operation's bounds with its clip. Saving and restoring copies the
 * whole state but never removes anything from the log.
 */
#include "tests/support/RecordingGraphicsContext.h"

#include <cmath>

namespace
{
juce::String describeRectangle (juce::Rectangle<float> r)
{
    return "(" + juce::String (r.getX()) + ", " + juce::String (r.getY()) + ", " +
           juce::String (r.getWidth()) + " x " + juce::String (r.getHeight()) + ")";
}

// Gradients are only named and images only given by size, so two different gradients read the same
// in a description.
juce::String describeFill (const juce::FillType& fill)
{
    if (fill.isColour())
        return "colour #" + fill.colour.toDisplayString (true);
    if (fill.isGradient())
        return "gradient";
    if (fill.isTiledImage())
        return "image " + juce::String (fill.image.getWidth()) + " x " +
               juce::String (fill.image.getHeight());
    return "none";
}
} // namespace

juce::String toString (RecordingGraphicsContext::Kind kind)
{
    using K = RecordingGraphicsContext::Kind;
    // There is no default case, so a compiler that checks enum switches can point out a new kind
    // without a name.
    switch (kind)
    {
        case K::fillRect:
            return "fillRect";
        case K::fillPath:
            return "fillPath";
        case K::drawImage:
            return "drawImage";
        case K::drawLine:
            return "drawLine";
        case K::drawGlyph:
            return "drawGlyph";
        case K::clipToPath:
            return "clipToPath";
        case K::beginLayer:
            return "beginLayer";
        case K::endLayer:
            return "endLayer";
    }
    return "unknown";
}

juce::Colour RecordingGraphicsContext::Operation::getColour() const
{
    // Gradient and image fills have no single colour and give juce::Colour's default, transparent
    // black.
    return fill.isColour() ? fill.colour : juce::Colour();
}

float RecordingGraphicsContext::Operation::getAlpha() const
{
    // JUCE keeps a fill's opacity in the alpha of its colour, for colour, gradient and image fills alike.
    return fill.getOpacity();
}

juce::String RecordingGraphicsContext::Operation::toString() const
{
    // The alpha shown is the effective one, not the fill's own from getAlpha.
    auto text = ::toString (kind) + " " + describeRectangle (bounds) + " " + describeFill (fill) + " alpha " +
                juce::String (getEffectiveAlpha(), 4);
    if (clippedToPath)
        text << " clipped to a path";
    if (kind == Kind::drawGlyph)
        text << " glyph " << glyph << " height " << font.getHeight();
    return text;
}

RecordingGraphicsContext::RecordingGraphicsContext (juce::Rectangle<int> canvas)
{
    // The canvas is taken as device pixels and is the outer limit: clips can only shrink it, or
    // bring it back through restoreState.
    state.clip = canvas;
}

// Returns copies in the order of the calls, so the result stays valid while more is drawn.
std::vector<RecordingGraphicsContext::Operation> RecordingGraphicsContext::getOperations (Kind kind) const
{
    std::vector<Operation> result;
    for (const auto& operation : operations)
        if (operation.kind == kind)
            result.push_back (operation);
    return result;
}

std::vector<RecordingGraphicsContext::Operation> RecordingGraphicsContext::getFills() const
{
    std::vector<Operation> result;
    for (const auto& operation : operations)
        if (operation.isFill())
            result.push_back (operation);
    return result;
}

juce::String RecordingGraphicsContext::describe() const
{
    juce::StringArray lines;
    for (const auto& operation : operations)
        lines.add (operation.toString());
    return lines.joinIntoString ("\n");
}

// `bounds` must already be in device coordinates; the rest comes from the current state. Callers
// therefore update the state first and add the path, image, line or glyph afterwards.
RecordingGraphicsContext::Operation
RecordingGraphicsContext::makeOperation (Kind kind, juce::Rectangle<float> bounds) const
{
    Operation operation;
    operation.kind = kind;
    operation.bounds = bounds;
    operation.fill = state.fill;
    // Only the box around the clip region is kept: a hole cut by excludeClipRectangle doesn't show
    // here unless it moves an outer edge.
    operation.clip = state.clip.getBounds();
    operation.clippedToPath = state.clippedToPath;
    operation.layerOpacity = state.layerOpacity;
    return operation;
}

juce::Rectangle<int> RecordingGraphicsContext::toDevice (juce::Rectangle<int> r) const
{
    // Rounds outwards to whole pixels: at scale 1.5, (1, 1, 3 x 3) becomes (1.5, 1.5, 4.5 x 4.5)
    // and then (1, 1, 5 x 5). A rotated rectangle becomes the upright box around it.
    return r.toFloat().transformedBy (state.transform).getSmallestIntegerContainer();
}

//==============================================================================
void RecordingGraphicsContext::setOrigin (juce::Point<int> origin)
{
    // The new offset applies before the existing transform, so it is measured in current user
    // units: at scale 2, an origin of (10, 5) moves device output by (20, 10).
    state.transform = juce::AffineTransform::translation (origin.toFloat()).followedBy (state.transform);
}

void RecordingGraphicsContext::addTransform (const juce::AffineTransform& transform)
{
    state.transform = transform.followedBy (state.transform);
}

float RecordingGraphicsContext::getPhysicalPixelScaleFactor()
{
    // The geometric mean of the axis scales, as JUCE's renderers take it.
    return std::sqrt (std::abs (state.transform.getDeterminant()));
}

bool RecordingGraphicsContext::clipToRectangle (const juce::Rectangle<int>& r)
{
    // The clip region isn't transformed again later, so a clip keeps its place on the device when
    // the transform changes afterwards.
    state.clip.clipTo (toDevice (r));
    return ! state.clip.isEmpty();
}

bool RecordingGraphicsContext::clipToRectangleList (const juce::RectangleList<int>& list)
{
    // The rectangles are joined before clipping once. Clipping to them one after another would
    // leave only the part they all share.
    juce::RectangleList<int> device;
    for (const auto& r : list)
        device.add (toDevice (r));
    state.clip.clipTo (device);
    return ! state.clip.isEmpty();
}

void RecordingGraphicsContext::excludeClipRectangle (const juce::Rectangle<int>& r)
{
    // The outward rounding of toDevice means that pixels the rectangle only partly covers are
    // excluded as well.
    state.clip.subtract (toDevice (r));
}

void RecordingGraphicsContext::clipToPath (const juce::Path& path, const juce::AffineTransform& transform)
{
    // Works on a copy, as the caller's path is const. The path's own transform goes first, then
    // the current one.
    auto device = path;
    device.applyTransform (transform.followedBy (state.transform));
    // The clip keeps the path's bounds; the path itself is logged.
    state.clip.clipTo (device.getBounds().getSmallestIntegerContainer());
    // Set before the snapshot, so the logged clip operation carries the flag itself, as do later
    // operations until a restoreState brings back a state without it.
    state.clippedToPath = true;
    auto operation = makeOperation (Kind::clipToPath, device.getBounds());
    operation.path = device;
    operations.push_back (operation);
}

void RecordingGraphicsContext::clipToImageAlpha (const juce::Image& image,
                                                 const juce::AffineTransform& transform)
{
    // Narrows the clip to the box around the placed image; the alpha values aren't read, and
    // nothing is logged.
    state.clip.clipTo (image.getBounds()
                           .toFloat()
                           .transformedBy (transform.followedBy (state.transform))
                           .getSmallestIntegerContainer());
}

bool RecordingGraphicsContext::clipRegionIntersects (const juce::Rectangle<int>& r)
{
    return state.clip.intersectsRectangle (toDevice (r));
}

juce::Rectangle<int> RecordingGraphicsContext::getClipBounds() const
{
    // Callers expect user coordinates, so the device clip goes back through the inverse transform
    // and is rounded outwards: at scale 2, a device clip of 5 x 5 from the origin gives 3 x 3.
    return state.clip.getBounds()
        .toFloat()
        .transformedBy (state.transform.inverted())
        .getSmallestIntegerContainer();
}

bool RecordingGraphicsContext::isClipEmpty() const
{
    return state.clip.isEmpty();
}

void RecordingGraphicsContext::saveState()
{
    savedStates.push_back (state);
}

void RecordingGraphicsContext::restoreState()
{
    // A restore without a matching save leaves the state as it is, since back() on an empty vector
    // is undefined.
    if (savedStates.empty())
        return;
    state = savedStates.back();
    savedStates.pop_back();
}

void RecordingGraphicsContext::beginTransparencyLayer (float opacity)
{
    // The save pairs with the restore in endTransparencyLayer, so saves made inside a layer must
    // be restored before it ends; otherwise the wrong state comes back.
    saveState();
    // Nested layers multiply: 0.5 inside 0.5 gives drawings inside both a layer opacity of 0.25.
    state.layerOpacity *= opacity;
    auto operation = makeOperation (Kind::beginLayer, state.clip.getBounds().toFloat());
    // The snapshot holds the product with the outer layers; the layer's own entry records just the
    // opacity it was given.
    operation.layerOpacity = opacity;
    operations.push_back (operation);
}

void RecordingGraphicsContext::endTransparencyLayer()
{
    // Restoring first makes the closing entry carry the state from outside the layer, including
    // its clip and opacity.
    restoreState();
    operations.push_back (makeOperation (Kind::endLayer, state.clip.getBounds().toFloat()));
}

void RecordingGraphicsContext::setFill (const juce::FillType& fill)
{
    // Replaces the opacity along with the fill, so setOpacity has to come after setFill to have an
    // effect.
    state.fill = fill;
}

void RecordingGraphicsContext::setOpacity (float opacity)
{
    // As JUCE's renderers: the opacity belongs to the current fill, and a new fill starts opaque.
    state.fill.setOpacity (opacity);
}

//==============================================================================
void RecordingGraphicsContext::logRectangle (juce::Rectangle<float> userRect, bool replaceExistingContents)
{
    // The path keeps the true corners under a rotation or shear, where the logged bounds are just
    // the box around them.
    juce::Path path;
    path.addRectangle (userRect);
    path.applyTransform (state.transform);
    auto operation = makeOperation (Kind::fillRect, path.getBounds());
    operation.path = path;
    operation.replaceExistingContents = replaceExistingContents;
    operations.push_back (operation);
}

void RecordingGraphicsContext::fillRect (const juce::Rectangle<int>& r, bool replaceExistingContents)
{
    logRectangle (r.toFloat(), replaceExistingContents);
}

void RecordingGraphicsContext::fillRect (const juce::Rectangle<float>& r)
{
    logRectangle (r, false);
}

void RecordingGraphicsContext::fillRectList (const juce::RectangleList<float>& list)
{
    // Logs one fillRect per rectangle, so a test counting fills sees the length of the list, and
    // an empty list leaves no trace.
    for (const auto& r : list)
        logRectangle (r, false);
}

void RecordingGraphicsContext::fillPath (const juce::Path& path, const juce::AffineTransform& transform)
{
    auto device = path;
    device.applyTransform (transform.followedBy (state.transform));
    auto operation = makeOperation (Kind::fillPath, device.getBounds());
    operation.path = device;
    operations.push_back (operation);
}

void RecordingGraphicsContext::drawImage (const juce::Image& image, const juce::AffineTransform& transform)
{
    const auto toDeviceTransform = transform.followedBy (state.transform);
    // The snapshot also takes the current fill, through which an opacity set by setOpacity reaches
    // the image's entry.
    auto operation =
        makeOperation (Kind::drawImage, image.getBounds().toFloat().transformedBy (toDeviceTransform));
    operation.image = image;
    operation.transform = toDeviceTransform;
    operations.push_back (operation);
}

void RecordingGraphicsContext::drawLine (const juce::Line<float>& line)
{
    auto start = line.getStart(), end = line.getEnd();
    state.transform.transformPoints (start.x, start.y, end.x, end.y);
    // The box spans the two end points without any thickness, so a horizontal line has bounds of
    // zero height; `line` keeps the direction that the box loses.
    auto operation = makeOperation (Kind::drawLine, juce::Rectangle<float> (start, end));
    operation.line = { start, end };
    operations.push_back (operation);
}

void RecordingGraphicsContext::setFont (const juce::Font& font)
{
    state.font = font;
}

const juce::Font& RecordingGraphicsContext::getFont()
{
    return state.font;
}

void RecordingGraphicsContext::drawGlyph (int glyphNumber, const juce::AffineTransform& transform)
{
    const auto toDeviceTransform = transform.followedBy (state.transform);
    // The glyph's own (0, 0) is carried to the device. The bounds are that point with no size, as
    // the outline isn't measured, so testing them for overlap with an area needs a point test.
    auto origin = juce::Point<float>().transformedBy (toDeviceTransform);
    auto operation = makeOperation (Kind::drawGlyph, { origin.x, origin.y, 0.0f, 0.0f });
    operation.glyph = glyphNumber;
    // The font is copied with the glyph because glyph numbers only have meaning within their
    // typeface.
    operation.font = state.font;
    operation.transform = toDeviceTransform;
    operations.push_back (operation);
}

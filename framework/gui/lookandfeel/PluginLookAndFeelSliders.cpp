// Sliders: layout and value boxes, the dark linear slider (well, groove, range and thumbs), the light
// linear slider and the rotary knob.

#include "framework/gui/lookandfeel/PluginLookAndFeel.h"

#include "framework/gui/lookandfeel/PluginLookAndFeelDrawing.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "framework/gui/lookandfeel/PluginStyleFlags.h"

#include <cmath>

using namespace PluginDrawing;

namespace
{

// Sliders with a minimum and a maximum thumb but no main one.
bool isTwoValue (juce::Slider::SliderStyle style)
{
    return style == juce::Slider::TwoValueHorizontal || style == juce::Slider::TwoValueVertical;
}

// Sliders with a main thumb between a minimum and a maximum thumb.
bool isThreeValue (juce::Slider::SliderStyle style)
{
    return style == juce::Slider::ThreeValueHorizontal || style == juce::Slider::ThreeValueVertical;
}

/** The mouse is over or dragging on the slider itself, or the keyboard focus is in it or a child. */
bool isHot (juce::Slider& slider)
{
    // The mouse test leaves children out, so hovering over the value box does not light the
    // slider; the focus test includes them, so typing in that box does.
    return slider.isMouseOverOrDragging (false) || slider.hasKeyboardFocus (true);
}

// Gives a path for clipping and glows. PluginDrawing::rounded is a different function, which
// drawLinearSliderLight calls by its full name.
juce::Path rounded (juce::Rectangle<float> r, float corner)
{
    return roundedRectangle (r, corner);
}
} // namespace

//==============================================================================
juce::Slider::SliderLayout PluginLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    // JUCE's layout is the starting point; the steps below only move and resize its two
    // rectangles.
    auto layout = LookAndFeel_V4::getSliderLayout (slider);
    if (flag (slider, PluginStyleFlags::textboxOnly))
    {
        // With an empty track area, drawLinearSlider returns at its size test and the value box
        // fills the component.
        layout.sliderBounds = {};
        layout.textBoxBounds = slider.getLocalBounds();
        return layout;
    }
    if (slider.isRotary())
        return layout;
    auto& area = layout.sliderBounds;
    const bool twoValue = isTwoValue (slider.getSliderStyle());
    if (slider.isHorizontal())
    {
        // Too narrow for a track beside the value box. The condensed case below widens the area
        // again but leaves its height at 0, so drawLinearSlider still draws nothing.
        if (slider.getWidth() <= 80)
            area.setSize (0, 0);
        int textBoxWidth = 90;
        if (flag (slider, PluginStyleFlags::condensed))
        {
            // The 50 pixels by which the condensed value box is narrower than the usual 90 go to
            // the track: its left edge moves out by 50 and its right edge stays where it was.
            area = { area.getX() - 50,
                     area.getY(),
                     juce::jmax (0, area.getWidth() + 50),
                     juce::jmax (0, area.getHeight()) };
            textBoxWidth = 40;
        }
        // Changes the size only; the box keeps the top left corner that JUCE chose.
        layout.textBoxBounds.setSize (textBoxWidth, 22);
        // A single- or three-value track gives up 8 pixels at each end, which is how far the dark
        // well is drawn beyond it. An area from x 90 with width 200 becomes x 98 with width 184,
        // and the well then runs from 90 to 290 again. A two-value track keeps its length and
        // moves 4 pixels left.
        if (twoValue)
            area.translate (-4, 0);
        else
            area = { area.getX() + 8,
                     area.getY(),
                     juce::jmax (0, area.getWidth() - 16),
                     juce::jmax (0, area.getHeight()) };
    }
    else
    {
        // The vertical counterpart of the width test above: the value box alone is 22 pixels high.
        if (slider.getHeight() <= 24)
            area.setSize (0, 0);
        layout.textBoxBounds.setSize (90, 22);
        if (! twoValue)
            area = { area.getX(),
                     area.getY() - 2,
                     juce::jmax (0, area.getWidth()),
                     juce::jmax (0, area.getHeight()) };
    }
    return layout;
}

// Builds the value box on JUCE's own label and puts it on this look-and-feel's slot. The label is
// returned to the slider, which takes ownership.
juce::Label* PluginLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = LookAndFeel_V4::createSliderTextBox (slider);
    label->setJustificationType (juce::Justification::centred);
    label->setFont (manager.getFancyFont (13.0f));
    auto* own = manager.getLookAndFeel (colourIndex);
    // Goes through the manager instead of plain setLookAndFeel, so that the slot and counter are
    // recorded with it; refreshLookAndFeel would take a label without a slot to be on slot 1.
    manager.applyLookAndFeel (label, own, colourIndex, own != nullptr ? own->changeCounter : 0);
    // These are text editor colours set on a label: a Label hands its explicitly set colours to
    // the editor it opens, so the selection in that editor shows them.
    label->setColour (juce::TextEditor::highlightColourId, findColour (juce::TextEditor::highlightColourId));
    label->setColour (juce::TextEditor::highlightedTextColourId,
                      findColour (juce::TextEditor::highlightedTextColourId));
    label->getProperties().set (PluginStyleFlags::themed, true);
    return label;
}

//==============================================================================
void PluginLookAndFeel::drawLinearSlider (juce::Graphics& g,
                                          int x,
                                          int y,
                                          int width,
                                          int height,
                                          float sliderPos,
                                          float minSliderPos,
                                          float maxSliderPos,
                                          const juce::Slider::SliderStyle style,
                                          juce::Slider& slider)
{
    // Also the way out for the empty areas that getSliderLayout produces.
    if (width <= 0 || height <= 0)
        return;
    // The key must hold everything the art depends on, or the cache would go on showing an old
    // image. The changeCounter stands for the colours, so they need not be added one by one.
    auto key = PluginLayerCache::Key (layerLinearSlider).add (changeCounter).add (light);
    // The last entry is the position of the slider's minimum, from which a minRelative slider
    // starts its range. It can move while the positions passed in stay the same.
    addComponentState (key, slider)
        .add (x)
        .add (y)
        .add (width)
        .add (height)
        .add (sliderPos)
        .add (minSliderPos)
        .add (maxSliderPos)
        .add ((int) style)
        .add ((float) slider.getPositionOfValue (slider.getMinimum()));
    // On a miss the art below is drawn into the cache's image through the lambda's own g.
    layers.draw (
        g,
        key,
        slider.getLocalBounds().getUnion ({ x, y, width, height }).toFloat().expanded (16.0f),
        [&] (juce::Graphics& g) {
            // Both versions share this key and cache entry logic, so whatever
            // drawLinearSliderLight reads from the slider has to be covered by the key above as
            // well.
            if (light)
            {
                drawLinearSliderLight (
                    g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
                return;
            }
            const bool horizontal = slider.isHorizontal();
            if (horizontal && width < 21)
                return;
            // Three-value sliders are drawn like two-value ones with the main thumb added: JUCE's own drawing
            // would use the dark control and slot-1 accent colours, which equal the background.
            const bool twoValue = isTwoValue (style) || isThreeValue (style);
            // Where the filled range of a single-value slider begins; the two- and three-value
            // branch below works from the two limits instead.
            const float s0 = twoValue ? minSliderPos
                                      : (flag (slider, PluginStyleFlags::minRelative)
                                             ? (float) slider.getPositionOfValue (slider.getMinimum())
                                             : minSliderPos);
            // Collects the colours and state that the four paint methods share, so that the fading
            // of a disabled slider is decided here once.
            SliderPaint paint;
            paint.enabled = slider.isEnabled();
            paint.base = backgroundColour;
            paint.mix = textColour.interpolatedWith (accentColour, 0.5f);
            paint.accent = accentColour;
            if (! paint.enabled)
            {
                // The colours fade by different amounts, while alpha carries the fade to strokes
                // and highlights, which set an alpha of their own and would lose the one
                // multiplied in here.
                paint.base = paint.base.withMultipliedAlpha (0.55f);
                paint.mix = paint.mix.withMultipliedAlpha (0.35f);
                paint.accent = paint.accent.withMultipliedAlpha (0.45f);
                paint.alpha = 0.55f;
            }
            paint.hot = isHot (slider);
            paint.glow = textColour.interpolatedWith (backgroundColour, 0.6f);
            // Lets the body and the thumbs draw a shadow for the component; with a null pointer
            // they leave it out.
            paint.component = &slider;

            const float fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;
            juce::Rectangle<float> well, groove;
            float c = 0.0f, b = 0.0f;
            if (horizontal)
            {
                // The art is at most 28 pixels thick and is centred in a thicker area. With fy 0
                // and fh 40, b is 28 and c is 4: the well covers 11 to 27, the groove 13.5 to 24.5
                // and a thumb 7 to 31, all centred on 19.
                b = juce::jmin (fh, 28.0f);
                c = fh > 28.0f ? fy - 2.0f + (fh - 28.0f) / 2.0f : fy - 2.0f;
                well = { fx - 8.0f, c + 7.0f, fw + 16.0f, juce::jmax (0.0f, b - 12.0f) };
                groove = { fx - 5.5f, c + 9.5f, fw + 11.0f, juce::jmax (0.0f, b - 17.0f) };
            }
            else
            {
                // The same across the width, with slightly different insets: with fx 0 and fw 40,
                // c is 5 and the well, groove and thumbs are centred on 20.
                b = juce::jmin (fw, 28.0f);
                c = fw > 28.0f ? fx - 1.0f + (fw - 28.0f) / 2.0f : fx - 1.0f;
                well = { c + 8.0f, fy - 8.0f, juce::jmax (0.0f, b - 14.0f), fh + 16.0f };
                groove = { c + 10.5f, fy - 5.5f, juce::jmax (0.0f, b - 19.0f), fh + 11.0f };
            }
            // The amount by which the range is shortened at its rounded ends. A groove 11 pixels
            // thick gives 3.08.
            const float r =
                juce::jlimit (1.0f, 6.0f, 0.28f * juce::jmin (groove.getWidth(), groove.getHeight()));
            // A thumb is 12 pixels long and centred on p. At either end of the track it reaches 6
            // pixels beyond, which the well's 8 pixels still hold.
            const auto thumbAt = [&] (float p) {
                return horizontal
                           ? juce::Rectangle<float> (p - 6.0f, c + 3.0f, 12.0f, juce::jmax (0.0f, b - 4.0f))
                           : juce::Rectangle<float> (c + 3.0f, p - 6.0f, juce::jmax (0.0f, b - 4.0f), 12.0f);
            };

            // The value range along the axis; across it covers the groove.
            float lo = 0.0f, len = 0.0f;
            // Left set, this keeps the range rectangle at its default zero size, which
            // paintSliderRange skips.
            bool empty = false;
            if (twoValue)
            {
                lo = juce::jmin (minSliderPos, maxSliderPos);
                len = juce::jmax (0.0f, maxSliderPos - minSliderPos);
                const float start = horizontal ? groove.getX() : groove.getY();
                const float end = horizontal ? groove.getRight() : groove.getBottom();
                // Cuts the span to the groove, because limits can lie beyond its ends; a negative
                // length means that nothing of it is left.
                const float a = juce::jmax (lo, start), e = juce::jmin (lo + len, end);
                if (e - a < 0.0f)
                    empty = true;
                else
                {
                    lo = a, len = e - a;
                    // Both ends are pulled in by r if enough remains. On a horizontal slider with
                    // limits at 50 and 150 inside the groove and r at 3, the range starts at 53
                    // and is 94 long.
                    if (len > 2.0f * r)
                        lo += r, len -= 2.0f * r;
                }
            }
            else
            {
                // Taking the smaller position as the start makes this work on either side of s0.
                // With s0 at 10, the thumb at 60 and r at 3, the range starts at 10 and is 47
                // long, so its end at 57 lies under the thumb, which begins at 54.
                lo = juce::jmin (s0, sliderPos);
                len = std::abs (sliderPos - s0);
                if (len > r)
                    len = juce::jmax (0.0f, len - r);
            }
            juce::Rectangle<float> range;
            if (! empty)
                range = horizontal ? juce::Rectangle<float> (lo, groove.getY(), len, groove.getHeight())
                                   : juce::Rectangle<float> (groove.getX(), lo, groove.getWidth(), len);

            // Painted from back to front: well, groove, range, then the thumbs, which must cover
            // the ends of the range. The main thumb of a three-value slider comes last and lies on
            // top of its limits.
            paintSliderBody (g, paint, well);
            paintSliderTrack (g, paint, groove);
            paintSliderRange (g, paint, groove, range);
            if (twoValue)
            {
                paintSliderThumb (g, paint, thumbAt (minSliderPos));
                paintSliderThumb (g, paint, thumbAt (maxSliderPos));
                if (isThreeValue (style))
                    paintSliderThumb (g, paint, thumbAt (sliderPos));
            }
            else
                paintSliderThumb (g, paint, thumbAt (sliderPos));
        });
}

// Paints the well that the groove sits in: shadow, shaded fill, a bevel between two rounded
// outlines and a thin stroke on each of them.
void PluginLookAndFeel::paintSliderBody (juce::Graphics& g,
                                         const SliderPaint& paint,
                                         juce::Rectangle<float> well)
{
    const float x = well.getX(), y = well.getY(), w = well.getWidth(), h = well.getHeight();
    if (paint.component != nullptr)
        drawControlShadow (g, *paint.component, well);
    const auto& base = paint.base;
    g.setGradientFill (gradient (base.brighter (0.0825f),
                                 { x + 0.18f * w, y + 0.1f * h },
                                 base.darker (0.77f),
                                 { x + w, y + h },
                                 true,
                                 0.55,
                                 base.darker (0.385f)));
    g.fillRoundedRectangle (well, 6.0f);
    // Width of the bevel. A well 16 pixels thick gives 1.92, so the inner outline lies 2.42 pixels
    // in with a corner of 4.08. At 1 or less, the inner outline falls back to a fixed 1.5 pixels
    // and a corner of 5.
    const float c = 0.12f * juce::jmin (w, h);
    // Half a pixel in, so that the one-pixel stroke centred on this outline stays inside the well.
    const auto O = clamped (x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f);
    juce::Rectangle<float> I;
    float k = 5.0f;
    if (c > 1.0f)
    {
        I = clamped (x + c + 0.5f, y + c + 0.5f, w - 2.0f * c - 1.0f, h - 2.0f * c - 1.0f);
        // The inner corner shrinks by the bevel's width to run parallel to the outer one, but
        // stays at 1 or more.
        k = juce::jmax (6.0f - c, 1.0f);
    }
    else
        I = clamped (x + 1.5f, y + 1.5f, w - 3.0f, h - 3.0f);
    juce::Path ring;
    ring.addRoundedRectangle (O, 6.0f);
    ring.addRoundedRectangle (I, k);
    // Even-odd filling cuts the inner rectangle out of the outer one. With non-zero winding, both
    // run the same way round and the bevel would cover the whole well.
    ring.setUsingNonZeroWinding (false);
    g.setGradientFill (juce::ColourGradient (base.brighter (0.3025f).withAlpha (0.95f),
                                             O.getX() + 0.2f * O.getWidth(),
                                             O.getY() + 0.1f * O.getHeight(),
                                             base.darker (0.875f).withAlpha (0.95f),
                                             O.getRight(),
                                             O.getBottom(),
                                             false));
    g.fillPath (ring);
    strokeRounded (g, O, 6.0f, base.brighter (0.33f).withAlpha (0.45f * paint.alpha), 1.0f);
    strokeRounded (g, I, k, base.darker (0.735f).withAlpha (0.75f * paint.alpha), 1.0f);
}

// Paints the groove over the well. Hovering lightens it, and the theme's texture goes on last.
void PluginLookAndFeel::paintSliderTrack (juce::Graphics& g,
                                          const SliderPaint& paint,
                                          juce::Rectangle<float> groove)
{
    const float x = groove.getX(), y = groove.getY(), w = groove.getWidth(), h = groove.getHeight();
    // At most half the thinner side, since a larger corner would not fit; a groove 11 pixels thick
    // gets the limit of 5.
    const float d = juce::jmin (0.5f * juce::jmin (w, h), 5.0f);
    const auto& base = paint.base;
    const bool hot = paint.hot;
    // Scales the darkening at the far end of the gradient: 0.7 times 1.18 gives 0.826 when hot,
    // against 1.001 otherwise.
    const float m = hot ? 1.18f : 1.43f;
    g.setGradientFill (gradient (base.brighter (hot ? 0.055f : 0.033f),
                                 { x + 0.15f * w, y + 0.1f * h },
                                 base.darker (0.7f * m),
                                 { x + 0.5f * w, y + 1.15f * h },
                                 true,
                                 0.4,
                                 base.darker (hot ? 0.406f : 0.504f)));
    g.fillRoundedRectangle (groove, d);
    // This stroke runs just outside the groove's edge and the next one just inside it, so a dark
    // and a light line lie side by side.
    strokeRounded (g,
                   { x - 0.5f, y - 0.5f, w + 1.0f, h + 1.0f },
                   d,
                   base.darker (0.945f).withAlpha ((hot ? 0.5f : 0.62f) * paint.alpha),
                   1.0f);
    const auto inner = clamped (x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f);
    strokeRounded (g, inner, d, base.brighter (0.165f).withAlpha ((hot ? 0.2f : 0.12f) * paint.alpha), 1.0f);
    if (hot && paint.enabled)
    {
        // The saved state confines the lowered opacity to the glow.
        const juce::Graphics::ScopedSaveState saved (g);
        g.setOpacity (0.55f * paint.alpha);
        drawInnerGlow (g, rounded (inner, d), paint.glow);
    }
    // The texture is laid from the groove's corner at its own scale. The manager draws nothing if
    // it has no valid image or if the theme is a light one.
    manager.drawTexture (g,
                         groove,
                         false,
                         PluginLookAndFeelManager::TEXTURE_SLIDER,
                         PluginLookAndFeelManager::TEXTURE_SHAPE_ROUNDED,
                         hot ? 0.4416f : 0.3936f,
                         false);
}

// Paints the filled part of the groove. The track rectangle supplies the corner and the clip,
// while range is the part to fill.
void PluginLookAndFeel::paintSliderRange (juce::Graphics& g,
                                          const SliderPaint& paint,
                                          juce::Rectangle<float> track,
                                          juce::Rectangle<float> range)
{
    // Also catches the zero-size rectangle that stands for an empty range.
    if (range.getWidth() <= 1.0f || range.getHeight() <= 1.0f)
        return;
    const bool hot = paint.hot;
    // Moves the fill from the text and accent mixture towards the pure accent, further when hot.
    const auto fill = paint.mix.interpolatedWith (paint.accent, hot ? 0.28f : 0.18f);
    const float r = juce::jmin (0.5f * juce::jmin (track.getWidth(), track.getHeight()), 4.0f);
    const float a = paint.alpha;
    const juce::Graphics::ScopedSaveState saved (g);
    // Nothing of the range may show outside the groove's rounded shape. The saved state lifts this
    // clip on return; the thumbs painted next are wider than the groove and would otherwise be cut
    // off.
    g.reduceClipRegion (rounded (track, r));
    // The range fills the full thickness of the groove, so with the clip in place this halo shows
    // only just beyond the two ends of the range.
    const auto halo = range.expanded (2.0f).getIntersection (track.expanded (2.0f));
    if (halo.getWidth() > 0.0f && halo.getHeight() > 0.0f)
        fillRounded (g, halo, r, fill.withAlpha ((hot ? 0.2f : 0.14f) * a));
    g.setGradientFill (
        gradient (fill.brighter (0.099f).withAlpha (0.95f * a),
                  range.getPosition(),
                  fill.darker (0.77f).withAlpha (0.95f * a),
                  range.getBottomRight(),
                  true,
                  0.55,
                  fill.interpolatedWith (paint.base.brighter (0.33f), 0.35f).withAlpha (0.95f * a)));
    g.fillRoundedRectangle (range, r);
    strokeRounded (g, range, r, fill.brighter (0.2475f).withAlpha ((hot ? 0.2f : 0.14f) * a), 1.0f);
    manager.drawTexture (g,
                         range,
                         false,
                         PluginLookAndFeelManager::TEXTURE_SLIDER,
                         PluginLookAndFeelManager::TEXTURE_SHAPE_ROUNDED,
                         0.36f,
                         false);
    drawInnerGlow (g, rounded (range, r), paint.glow);
}

// Paints one thumb. Insets and corners derive from its shorter side, so the same code serves the
// upright thumb of a horizontal slider and the flat one of a vertical slider.
void PluginLookAndFeel::paintSliderThumb (juce::Graphics& g,
                                          const SliderPaint& paint,
                                          juce::Rectangle<float> thumb)
{
    const float x = thumb.getX(), y = thumb.getY(), w = thumb.getWidth(), h = thumb.getHeight();
    const float s = juce::jmin (w, h);
    // A thumb of 12 by 24 would allow 6 and gets the limit of 5.
    const float d = juce::jmin (0.5f * s, 5.0f);
    const auto& base = paint.base;
    const float a = paint.alpha;
    const bool hot = paint.hot;
    if (paint.component != nullptr)
        drawControlShadow (g, *paint.component, thumb);
    g.setGradientFill (juce::ColourGradient (base.brighter (0.055f),
                                             x + 0.25f * w,
                                             y + 0.1f * h,
                                             base.darker (0.805f),
                                             x + 0.5f * w,
                                             y + h,
                                             true));
    g.fillRoundedRectangle (thumb, d);
    strokeRounded (g, thumb, d, base.brighter (0.22f).withAlpha (0.16f * a), 1.0f);
    // A faint highlight set towards the top left. On a thumb of 12 by 24 it starts 1.2 pixels in
    // and 0.96 down and measures 7.68 by 19.68.
    fillRounded (g,
                 clamped (x + 0.1f * s, y + 0.08f * s, w - 0.36f * s, h - 0.36f * s),
                 juce::jmin (0.35f * s, d),
                 white.withAlpha ((paint.enabled ? 0.1f : 0.06f) * a));
    strokeRounded (g,
                   clamped (x + 2.0f, y + 2.0f, w - 4.0f, h - 4.0f),
                   d,
                   paint.mix.interpolatedWith (paint.accent, 0.35f).withAlpha ((hot ? 0.55f : 0.4f) * a),
                   1.0f);
    // The grip line is left out on a disabled slider.
    if (paint.enabled)
    {
        g.setColour (paint.mix.withAlpha ((hot ? 0.55f : 0.4f) * a));
        if (w >= h)
        {
            const float sx = x + 0.3f * s, length = juce::jmax (w - 0.6f * s, 0.0f);
            g.drawLine (sx, y + 0.5f * h, sx + length, y + 0.5f * h, 1.0f);
        }
        else
        {
            const float sy = y + 0.3f * s, length = juce::jmax (h - 0.6f * s, 0.0f);
            g.drawLine (x + 0.5f * w, sy, x + 0.5f * w, sy + length, 1.0f);
        }
    }
    manager.drawTexture (g,
                         thumb,
                         false,
                         PluginLookAndFeelManager::TEXTURE_SLIDER,
                         PluginLookAndFeelManager::TEXTURE_SHAPE_ROUNDED,
                         0.408f,
                         false);
    // Comes after the texture, so that the texture does not dull the glow.
    if (hot)
        drawInnerGlow (g, rounded (thumb, d), paint.glow);
}

//==============================================================================
void PluginLookAndFeel::drawLinearSliderLight (juce::Graphics& g,
                                               int x,
                                               int y,
                                               int width,
                                               int height,
                                               float sliderPos,
                                               float minSliderPos,
                                               float maxSliderPos,
                                               juce::Slider::SliderStyle style,
                                               juce::Slider& slider)
{
    // Runs inside the cached drawing of drawLinearSlider, after its size test, so width and height
    // are above 0 here.
    const bool horizontal = slider.isHorizontal();
    const bool twoValue = isTwoValue (style), threeValue = isThreeValue (style);
    const bool enabled = slider.isEnabled();
    // A disabled slider gets no hover outline, even with the mouse over it.
    const bool hot = enabled && isHot (slider);
    // Fades a disabled slider as a whole: each colour and alpha below is multiplied by it.
    const float m = enabled ? 1.0f : 0.42f;
    const float fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;
    const float cross = horizontal ? fh : fw;
    // Slot 1 marks its value with the emphasis colour, the other slots with their accent.
    const auto M = (colourIndex == 1 ? emphasisColour : accentColour).withMultipliedAlpha (m);

    // Thickness of the track: 18 percent of the area's thickness, within 4 to 6. An area of 28
    // gives 5.04, one of 40 the limit of 6. Half of it as the corner gives fully round ends.
    const float t = juce::jlimit (4.0f, 6.0f, 0.18f * cross);
    const float q = t / 2.0f;
    // Reaches 4 pixels beyond both ends of the thumb's travel, so that a thumb at its limit still
    // has track behind it.
    const auto T = PluginDrawing::rounded (
        horizontal ? juce::Rectangle<float> (fx - 4.0f, fy + fh / 2.0f - q, fw + 8.0f, t)
                   : juce::Rectangle<float> (fx + fw / 2.0f - q, fy - 4.0f, t, fh + 8.0f));
    fillRounded (g, T, q, trackColour.withMultipliedAlpha (m));
    strokeRounded (g,
                   clamped (T.getX() + 0.5f, T.getY() + 0.5f, T.getWidth() - 1.0f, T.getHeight() - 1.0f),
                   q,
                   textColour.withAlpha (0.12f * m),
                   1.0f);

    float a = minSliderPos, b = maxSliderPos;
    if (! twoValue && ! threeValue)
    {
        // A single value fills from the thumb back to its starting point instead of between two
        // limits.
        a = sliderPos;
        b = flag (slider, PluginStyleFlags::minRelative)
                ? (float) slider.getPositionOfValue (slider.getMinimum())
                : minSliderPos;
    }
    {
        // The ends are sorted first, because on a vertical slider larger values have smaller y
        // positions: ends at 180 and 60 fill 60 to 180. The result is then cut to the track.
        const float start = juce::jmin (a, b), end = juce::jmax (a, b);
        const float lo = horizontal ? juce::jmax (start, T.getX()) : juce::jmax (start, T.getY());
        const float hi = horizontal ? juce::jmin (end, T.getRight()) : juce::jmin (end, T.getBottom());
        const float across = horizontal ? T.getHeight() : T.getWidth();
        if (hi - lo > 0.0f && across > 0.0f)
            fillRounded (g,
                         horizontal ? juce::Rectangle<float> (lo, T.getY(), hi - lo, across)
                                    : juce::Rectangle<float> (T.getX(), lo, across, hi - lo),
                         q,
                         M);
    }

    // Limits a thumb side and rounds it to whole pixels. An area 28 thick gives 17.92 and 9.52, so
    // 18 across and 10 along; one of 40 gives the upper limits, 20 and 11.
    const auto thumbSize = [] (float value, float low, float high) {
        return value < low ? low : (value > high ? high : std::round (value));
    };
    const float acrossSize = thumbSize (0.64f * cross, 14.0f, 20.0f);
    const float alongSize = thumbSize (0.34f * cross, 8.0f, 11.0f);
    const auto drawThumb = [&] (float p, bool main) {
        auto thumb = horizontal
                         ? juce::Rectangle<float> (
                               p - alongSize / 2.0f, fy + (fh - acrossSize) / 2.0f, alongSize, acrossSize)
                         : juce::Rectangle<float> (
                               fx + (fw - acrossSize) / 2.0f, p - alongSize / 2.0f, acrossSize, alongSize);
        // The sizes are whole numbers already, so rounding the position puts all four edges on
        // pixel boundaries and keeps them sharp.
        thumb.setPosition (std::round (thumb.getX()), std::round (thumb.getY()));
        const float k = juce::jmin (0.45f * juce::jmin (thumb.getWidth(), thumb.getHeight()), 4.0f);
        // A soft shadow 1.5 pixels lower, painted first so that the thumb covers all but its lower
        // edge.
        fillRounded (g, thumb.translated (0.0f, 1.5f), k, black.withAlpha (0.1f * m));
        // The main thumb of a three-value slider has its own colour, which tells it apart from the
        // two limits.
        fillRounded (
            g, thumb, k, ((main && threeValue) ? controlOnColour : raisedColour).withMultipliedAlpha (m));
        const auto outline = clamped (
            thumb.getX() + 0.5f, thumb.getY() + 0.5f, thumb.getWidth() - 1.0f, thumb.getHeight() - 1.0f);
        if (hot)
            strokeRounded (g, outline, k, M.withAlpha (0.52f * m), 1.5f);
        else
            strokeRounded (g, outline, k, textColour.withAlpha (0.22f * m), 1.0f);
    };
    if (twoValue || threeValue)
    {
        drawThumb (minSliderPos, false);
        drawThumb (maxSliderPos, false);
    }
    // Last, so that the main thumb lies over the limits where they meet. A two-value slider has no
    // main thumb.
    if (! twoValue)
        drawThumb (sliderPos, true);
}

//==============================================================================
void PluginLookAndFeel::drawRotarySlider (
    juce::Graphics& g, int x, int y, int w, int h, float pos, float a0, float a1, juce::Slider& slider)
{
    // Leaves 6 pixels free on each side; a knob with nothing left returns before the cache is
    // asked.
    const float D = (float) w - 12.0f, E = (float) h - 12.0f;
    if (D <= 0.0f || E <= 0.0f)
        return;
    auto key = PluginLayerCache::Key (layerRotarySlider).add (changeCounter).add (light);
    // The last two entries tell whether zero lies inside the range and where, since that decides
    // the zero mark and the start of the value arc. The proportion is asked for only when the
    // range has a length, because working it out divides by that length.
    addComponentState (key, slider)
        .add (x)
        .add (y)
        .add (w)
        .add (h)
        .add (pos)
        .add (a0)
        .add (a1)
        .add (slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0)
        .add (slider.getMaximum() > slider.getMinimum() ? (float) slider.valueToProportionOfLength (0.0)
                                                        : 0.0f);
    // On a miss the art below is drawn into the cache's image through the lambda's own g.
    layers.draw (
        g,
        key,
        slider.getLocalBounds().getUnion ({ x, y, w, h }).toFloat().expanded (16.0f),
        [&] (juce::Graphics& g) {
            // The knob is the largest circle that fits, centred in the area. With x and y 0, w 100
            // and h 80, D is 88 and E is 68, so o is 68, left 16, top 6, and the centre lies at
            // 50, 40.
            const float o = juce::jmin (D, E);
            const float left = (float) x + 6.0f + (D - o) / 2.0f, top = (float) y + 6.0f + (E - o) / 2.0f;
            const float R = o / 2.0f, cx = left + R, cy = top + R;
            const bool enabled = slider.isEnabled();
            const float m = enabled ? 1.0f : 0.42f;
            const bool hot = enabled && isHot (slider);
            // On slot 1 the value arc takes the emphasis colour in light themes and the window
            // colour in dark ones; the other slots use their accent.
            const auto A = (colourIndex == 1 ? (light ? emphasisColour : windowColour) : accentColour)
                               .withMultipliedAlpha (m);
            // Angles are in radians, clockwise from the top. With a0 4, a1 8 and pos 0.75, the
            // value lies at 7.
            const float va = a0 + pos * (a1 - a0);
            float sa = a0;
            bool zeroMark = false;
            // A range that crosses zero fills from zero instead of from its start, unless the
            // slider is minRelative. For an evenly spaced range of -10 to 30, zero lies at 0.25;
            // with a0 4 and a1 8 that makes sa 5, and the value 20 fills 5 to 7.
            if (! flag (slider, PluginStyleFlags::minRelative) && slider.getMinimum() < 0.0 &&
                slider.getMaximum() > 0.0)
            {
                sa = a0 + (float) slider.valueToProportionOfLength (0.0) * (a1 - a0);
                zeroMark = true;
            }
            // Thickness of the arc. For R 34 it is 3.74, which puts the middle of the stroke at
            // radius 31.63 and its outer edge at 33.5, half a pixel inside the circle.
            const float t = juce::jlimit (3.0f, 7.0f, 0.11f * R);
            const float q = R - t / 2.0f - 0.5f;
            const juce::PathStrokeType stroke (
                t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
            juce::Path track;
            track.addCentredArc (cx, cy, q, q, 0.0f, a0, a1, true);
            g.setColour (textColour.withAlpha ((light ? 0.13f : 0.11f) * m));
            g.strokePath (track, stroke);
            if (zeroMark)
            {
                // The mark crosses the full thickness of the arc. Because angles count from the
                // top, x takes the sine and y the negative cosine.
                const float r1 = q - t / 2.0f, r2 = q + t / 2.0f;
                g.setColour (textColour.withAlpha (0.45f * m));
                g.drawLine (cx + r1 * std::sin (sa),
                            cy - r1 * std::cos (sa),
                            cx + r2 * std::sin (sa),
                            cy - r2 * std::cos (sa),
                            1.5f);
            }
            // Leaves out an arc of almost no length, so a knob resting at its start or at zero
            // shows just the track.
            if (std::abs (va - sa) > 0.001f)
            {
                juce::Path value;
                // Sorted, because a value below zero lies before sa.
                value.addCentredArc (cx, cy, q, q, 0.0f, juce::jmin (sa, va), juce::jmax (sa, va), true);
                g.setColour (hot ? A.interpolatedWith (textColour, 0.2f) : A);
                g.strokePath (value, stroke);
            }
            // Distance from the knob's edge to its face: the half pixel outside the arc, the arc
            // itself and a gap of at least 2 pixels. For t 3.74 the gap is about 2.8 and k about
            // 7.05, which leaves a face about 53.9 wide.
            const float k = juce::jmax (2.0f, 0.75f * t) + t + 0.5f;
            const auto K = juce::Rectangle<float> (
                left + k, top + k, juce::jmax (0.0f, o - 2.0f * k), juce::jmax (0.0f, o - 2.0f * k));
            g.setColour ((light ? raisedColour : backgroundColour.interpolatedWith (textColour, 0.08f))
                             .withMultipliedAlpha (m));
            g.fillEllipse (K);
            // The last argument scales the texture to cover the whole face and centres it, where
            // the linear sliders lay it at its own size.
            if (! light)
                manager.drawTexture (g,
                                     K,
                                     false,
                                     PluginLookAndFeelManager::TEXTURE_SLIDER,
                                     PluginLookAndFeelManager::TEXTURE_SHAPE_ELLIPSE,
                                     0.24f * m,
                                     true);
            const auto outline =
                clamped (K.getX() + 0.5f, K.getY() + 0.5f, K.getWidth() - 1.0f, K.getHeight() - 1.0f);
            if (hot)
            {
                g.setColour (A.withAlpha (0.55f * m));
                g.drawEllipse (outline, 1.5f);
            }
            else
            {
                g.setColour (textColour.withAlpha ((light ? 0.16f : 0.1f) * m));
                g.drawEllipse (outline, 1.0f);
            }
            const float n = K.getWidth() / 2.0f;
            juce::Path pointer;
            // The pointer runs from 40 to 84 percent of the face's radius in the direction of the
            // value, so it stays clear of both the centre and the rim: for a radius of 26.95, from
            // about 10.8 to 22.6.
            pointer.startNewSubPath (cx + 0.4f * n * std::sin (va), cy - 0.4f * n * std::cos (va));
            pointer.lineTo (cx + 0.84f * n * std::sin (va), cy - 0.84f * n * std::cos (va));
            g.setColour (textColour.withAlpha (0.88f * m));
            // The width grows with the knob within 2 to 3.5 pixels; R 34 gives 2.38.
            g.strokePath (pointer,
                          juce::PathStrokeType (juce::jlimit (2.0f, 3.5f, 0.07f * R),
                                                juce::PathStrokeType::curved,
                                                juce::PathStrokeType::rounded));
        });
}

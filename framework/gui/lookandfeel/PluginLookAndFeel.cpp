/*
 * Derives one theme's colours from the manager's slots and supplies the shared shadow, glow and
 * arrow painting, plus the alert box. updateColours has to run before the first paint and again
 * after each change of the manager's colours: it empties the layer cache, picks the light or dark
 * style, fills the colour table, then hands the results to JUCE as a scheme and colour ids. The
 * painting helpers read the table and the light flag, while the alert box looks its colours up
 * through JUCE's ids. Soft shadows and rounded glows end in the same loop of stacked rounded
 * rectangles; path glows use clipped strokes instead.
 */
#include "framework/gui/lookandfeel/PluginLookAndFeel.h"

#include "framework/core/resources/PluginResources.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelDrawing.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"

#include <cmath>

namespace
{
using PluginDrawing::lightThreshold;
// Counts the intervals between layers, not the layers: the loop in drawLayers includes both ends,
// so 6 steps paint seven rectangles.
constexpr int softShadowSteps = 6;
constexpr float softShadowAlphaScale = 0.8f;
constexpr float softShadowCorner = 5.0f;

/** A rounded rectangle at (x, y) of size (w, h), each side clamped at 0. */
void fillClampedRoundedRectangle (juce::Graphics& g, float x, float y, float w, float h, float corner)
{
    // The clamp matters for sizes only. A corner larger than half a side is passed on as it is.
    g.fillRoundedRectangle (x, y, juce::jmax (0.0f, w), juce::jmax (0.0f, h), corner);
}

/** The layers shared by drawSoftShadow and drawRoundedGlow: q runs over n / steps for n = steps .. 0. */
void drawLayers (juce::Graphics& g,
                 juce::Colour colour,
                 int steps,
                 juce::Point<float> position,
                 juce::Point<float> size,
                 float corner,
                 juce::Point<float> offset,
                 float spread)
{
    // Painted from the outermost layer inwards, each over the last, so the middle collects every
    // layer and ends denser than the colour's own alpha. With 6 steps and spread 6 the rectangles
    // grow by 6, 5, 4, 3, 2, 1 and 0 pixels, and their alpha factors are 0, 1/36, 4/36, 9/36,
    // 16/36, 25/36 and 1. `steps` must be at least 1, because q divides by it.
    const float alpha = colour.getFloatAlpha();
    for (int n = steps; n >= 0; --n)
    {
        const float q = (float) n / (float) steps;
        // Position moves out by `grow` and size gains twice that, so each layer stays centred on
        // the offset rectangle. The corner grows by the same amount, which keeps the rounded
        // outlines parallel.
        const float grow = spread * q;
        g.setColour (colour.withAlpha (alpha * (1.0f - q) * (1.0f - q)));
        fillClampedRoundedRectangle (g,
                                     position.x - grow + offset.x,
                                     position.y - grow + offset.y,
                                     size.x + 2.0f * grow,
                                     size.y + 2.0f * grow,
                                     grow + corner);
    }
}
} // namespace

// Reads nothing from the owner yet and keeps only a reference, so the manager has to outlive this
// object. Until updateColours runs, the light flag is false and the dark branches apply.
PluginLookAndFeel::PluginLookAndFeel (PluginLookAndFeelManager& owner, int slot)
    : manager (owner),
      colourIndex (slot)
{}

juce::Colour PluginLookAndFeel::getThemeColour() const noexcept
{
    // Asks the manager on each call, so after a colour change this can differ from accentColour
    // until updateColours has run.
    return manager.getColour (colourIndex);
}

juce::Colour PluginLookAndFeel::getThemeUserColour() const noexcept
{
    return manager.getUserColour (colourIndex);
}

juce::Colour PluginLookAndFeel::getHighlightFill() const
{
    // Fill and text must be changed as a pair. Light themes put white text on a darkened emphasis
    // colour; dark themes swap the ordinary pair, background-coloured text on a text-coloured
    // fill.
    return light ? emphasisColour.darker (0.12f) : textColour;
}

juce::Colour PluginLookAndFeel::getHighlightText() const
{
    return light ? juce::Colours::white : backgroundColour;
}

juce::Colour PluginLookAndFeel::getTableColour (int index) const noexcept
{
    // The order is the index contract: 0 is the accent and 14 the header text. A new colour needs
    // both a larger numTableColours and an entry here, since a slot without an initialiser would
    // be a null pointer that the last line dereferences.
    const juce::Colour* table[numTableColours] = { &accentColour,  &windowColour,   &backgroundColour,
                                                   &textColour,    &surfaceColour,  &raisedColour,
                                                   &controlColour, &trackColour,    &controlOnColour,
                                                   &outlineColour, &dividerColour,  &hoverColour,
                                                   &frameColour,   &emphasisColour, &headerTextColour };
    if (index < 0 || index >= numTableColours)
        return {};
    return *table[index];
}

void PluginLookAndFeel::updateColours()
{
    // Every cached image holds the old colours.
    layers.clear();
    namespace Colours = juce::Colours;
    // Slots 0, 1 and 3 give the window, background and text colours of every instance; the
    // instance's own slot gives only the accent.
    const auto c1 = manager.getColour (1);
    accentColour = getThemeColour();
    windowColour = manager.getColour (0);
    // A light background is lifted halfway to white: a channel of 200 becomes about 227. Dark ones
    // are taken unchanged. Brightening never lowers the brightness, so the test on the next line
    // reaches the same verdict as this one.
    backgroundColour = c1.getBrightness() < lightThreshold ? c1 : c1.brighter (1.0f);
    light = backgroundColour.getBrightness() >= lightThreshold;

    const auto c3 = manager.getColour (3);
    const auto& W = windowColour;
    const auto& B = backgroundColour;
    if (light)
    {
        // Text comes first because the track, outline, divider and frame colours below are derived
        // from it.
        textColour =
            c3.interpolatedWith (Colours::black, 0.045f).withMultipliedSaturation (1.04f).withAlpha (0.98f);
        // Surface, raised and control are rising steps from the background toward white. Before
        // the slight window tint, a background channel of 200 gives about 230, 240 and 245.
        // raisedColour starts from the finished surfaceColour, so the order of these lines counts.
        surfaceColour = B.interpolatedWith (Colours::white, 0.55f).interpolatedWith (W, 0.01f);
        raisedColour = surfaceColour.interpolatedWith (Colours::white, 0.42f);
        controlColour = B.interpolatedWith (Colours::white, 0.82f).interpolatedWith (W, 0.004f);
        trackColour = B.interpolatedWith (textColour, 0.1f).interpolatedWith (W, 0.008f);
        // Has to be set before controlOnColour, which mixes 16 percent of it into the control
        // colour.
        emphasisColour = W.darker (0.08f);
        controlOnColour = controlColour.interpolatedWith (emphasisColour, 0.16f);
        // withAlpha replaces the alpha instead of multiplying it, so this is exactly 0.22 and the
        // text's own 0.98 plays no part.
        outlineColour = textColour.withAlpha (0.22f);
        dividerColour = textColour.withAlpha (0.18f);
        hoverColour = W.withAlpha (0.13f);
        frameColour = textColour.withAlpha (0.3f);
    }
    else
    {
        textColour = c3;
        surfaceColour = B.withAlpha (0.91f);
        raisedColour = B.brighter (0.08f);
        // Control, track and outline all equal the background in dark themes, so a flat fill with
        // them does not stand out; drawControlShadow is one of the ways a control is set off.
        controlColour = B;
        trackColour = B;
        emphasisColour = accentColour;
        // An "on" button is filled with the text colour here, which is why the id table below
        // gives its text the background colour in dark themes.
        controlOnColour = textColour;
        outlineColour = B;
        dividerColour = textColour.withAlpha (0.2f);
        hoverColour = W.withAlpha (0.18f);
        frameColour = textColour;
    }
    headerTextColour = textColour.withAlpha (0.84f);

    const auto& T = textColour;
    // Both getters read the light flag, emphasisColour, textColour and backgroundColour, so they
    // can only be called once the table above is filled.
    const auto highlightFill = getHighlightFill();
    const auto highlightText = getHighlightText();

    // The scheme first (installing it re-runs JUCE's own colour-id set-up), then the ids that differ.
    using UI = juce::LookAndFeel_V4::ColourScheme::UIColour;
    // `auto` makes a copy, so the edits below have no effect until setColourScheme installs it.
    auto scheme = getCurrentColourScheme();
    scheme.setUIColour (UI::windowBackground, B);
    scheme.setUIColour (UI::widgetBackground, B.withAlpha (0.0f));
    scheme.setUIColour (UI::menuBackground, light ? controlColour : surfaceColour);
    scheme.setUIColour (UI::outline, T.withAlpha (light ? 0.22f : 0.1f));
    scheme.setUIColour (UI::defaultText, T);
    scheme.setUIColour (UI::defaultFill, light ? controlColour : T);
    scheme.setUIColour (UI::highlightedText, highlightText);
    scheme.setUIColour (UI::highlightedFill, highlightFill);
    scheme.setUIColour (UI::menuText, T);
    setColourScheme (scheme);

    // Overrides that must follow setColourScheme, since installing a scheme writes JUCE's defaults
    // over these ids. Entries that depend on the style choose with the light flag; the rest take
    // the table colour, which already differs by style.
    const struct
    {
        int id;
        juce::Colour colour;
    } ids[] = {
        { juce::BooleanPropertyComponent::backgroundColourId, B },
        { juce::ResizableWindow::backgroundColourId, B },
        { juce::TabbedButtonBar::tabOutlineColourId, B.interpolatedWith (T, light ? 0.14f : 0.2f) },
        { juce::TooltipWindow::backgroundColourId, controlColour },
        // The dark track colour equals the background, which would leave a progress bar without a
        // visible track: dark themes lift it toward the text colour as the light track is derived.
        { juce::ProgressBar::backgroundColourId, light ? trackColour : B.interpolatedWith (T, 0.1f) },
        { juce::AlertWindow::backgroundColourId, B },
        { juce::TextEditor::backgroundColourId, controlColour },
        { juce::ComboBox::backgroundColourId, controlColour },
        { juce::ComboBox::outlineColourId, outlineColour },
        { juce::ListBox::backgroundColourId, controlColour },
        { juce::ListBox::outlineColourId, dividerColour },
        { juce::TableHeaderComponent::backgroundColourId, raisedColour },
        { juce::TableHeaderComponent::outlineColourId, dividerColour },
        { juce::TableHeaderComponent::highlightColourId, hoverColour },
        { juce::Slider::backgroundColourId, controlColour },
        { juce::Slider::textBoxBackgroundColourId, controlColour },
        { juce::Slider::textBoxOutlineColourId, outlineColour },
        { juce::Slider::textBoxHighlightColourId, highlightFill },
        { juce::TextButton::buttonColourId, controlColour },
        { juce::TextButton::buttonOnColourId, controlOnColour },
        { juce::TabbedButtonBar::tabTextColourId, T },
        { juce::TabbedButtonBar::frontOutlineColourId, T.withAlpha (0.6f) },
        { juce::TabbedButtonBar::frontTextColourId, T },
        { juce::ScrollBar::thumbColourId, light ? T.withAlpha (0.46f) : T },
        { juce::TooltipWindow::textColourId, T },
        { juce::TooltipWindow::outlineColourId, frameColour },
        { juce::ToggleButton::textColourId, T },
        { juce::ProgressBar::foregroundColourId, light ? W.darker (0.08f) : T },
        { juce::AlertWindow::textColourId, T },
        { juce::AlertWindow::outlineColourId, frameColour },
        { juce::CaretComponent::caretColourId, T },
        { juce::TextEditor::outlineColourId, T.withAlpha (light ? 0.22f : 0.6f) },
        { juce::TextEditor::focusedOutlineColourId,
          light ? W.darker (0.08f).withAlpha (0.55f) : T.withAlpha (0.6f) },
        { juce::TextEditor::highlightColourId, highlightFill },
        { juce::TextEditor::highlightedTextColourId, highlightText },
        { juce::ComboBox::arrowColourId, T },
        { juce::ComboBox::textColourId, T },
        { juce::Label::textColourId, T },
        { juce::ListBox::textColourId, T },
        { juce::TableHeaderComponent::textColourId, headerTextColour },
        { juce::TextEditor::textColourId, T },
        { juce::TextButton::textColourOffId, T },
        { juce::TextButton::textColourOnId, light ? T : B },
        { juce::HyperlinkButton::textColourId, T },
        { juce::Slider::thumbColourId, accentColour },
    };
    for (const auto& entry : ids)
        setColour (entry.id, entry.colour);

    // Raised last, when the table and ids are complete. Cache keys that include the counter then
    // no longer match art drawn with the previous colours.
    ++changeCounter;
}

juce::Colour PluginLookAndFeel::towardsBackground (juce::Colour colour, float amount) const
{
    // JUCE's darker divides each channel by 1 + amount, and brighter divides its distance to white
    // by the same. In a dark theme, amount 1 takes a channel of 100 to about 59 (100 / 1.7). Alpha
    // is kept.
    return light ? colour.brighter (amount * 0.74f) : colour.darker (amount * 0.7f);
}

juce::Colour PluginLookAndFeel::awayFromBackground (juce::Colour colour, float amount) const
{
    // The opposite direction with smaller factors: in a dark theme, amount 1 takes a channel of
    // 100 to about 155, as the distance to white shrinks from 155 to 155 / 1.55 = 100.
    return light ? colour.darker (amount * 0.48f) : colour.brighter (amount * 0.55f);
}

// The layers fill the control's own area as well as its surroundings, so call this before painting
// the control's body. The component is consulted only for its enabled state, which weakens the
// shadow when off.
void PluginLookAndFeel::drawControlShadow (juce::Graphics& g,
                                           juce::Component& component,
                                           juce::Rectangle<float> r) const
{
    // Written as a negated comparison so that a NaN size is rejected along with zero and negative
    // ones.
    if (! (r.getWidth() > 0.0f && r.getHeight() > 0.0f))
        return;
    const bool enabled = component.isEnabled();
    if (! light)
    {
        // The rectangle is widened by one pixel on each side, and the offset pushes the shadow
        // right and down. After drawSoftShadow's 0.8 factor the innermost layer has alpha 0.336
        // when enabled (0.42 x 0.8).
        const auto colour = backgroundColour.interpolatedWith (juce::Colours::black, 0.42f)
                                .withAlpha (enabled ? 0.42f : 0.25f);
        drawSoftShadow (g,
                        colour,
                        { r.getX() - 1.0f, r.getY() - 1.0f },
                        { juce::jmax (0.0f, r.getWidth() + 2.0f), juce::jmax (0.0f, r.getHeight() + 2.0f) },
                        { 1.5f, 1.75f },
                        6.0f);
        return;
    }
    const auto shadow = juce::Colours::black.withAlpha (enabled ? 0.15f : 0.09f);
    const juce::Point<float> position { r.getX() - 0.5f, r.getY() - 0.5f };
    const juce::Point<float> size { juce::jmax (0.0f, r.getWidth() + 1.0f),
                                    juce::jmax (0.0f, r.getHeight() + 1.0f) };
    // A wide, centred halo at half strength, then a tighter shadow dropped 1.5 pixels, so the
    // lower edge comes out darker than the upper one.
    drawSoftShadow (g, shadow.withMultipliedAlpha (0.5f), position, size, { 0.0f, 0.0f }, 10.0f);
    drawSoftShadow (g, shadow, position, size, { 0.0f, 1.5f }, 8.0f);
}

void drawSoftShadow (juce::Graphics& g,
                     juce::Colour colour,
                     juce::Point<float> position,
                     juce::Point<float> size,
                     juce::Point<float> offset,
                     float spread)
{
    if (! (size.x > 0.0f && size.y > 0.0f && spread > 0.0f))
        return;
    drawLayers (g,
                colour.withMultipliedAlpha (softShadowAlphaScale),
                softShadowSteps,
                position,
                size,
                softShadowCorner,
                offset,
                spread);
}

void PluginLookAndFeel::drawRoundedGlow (juce::Graphics& g,
                                         juce::Colour colour,
                                         int layers,
                                         juce::Point<float> position,
                                         juce::Point<float> size,
                                         float corner,
                                         juce::Point<float> offset,
                                         float spread)
{
    if (! (size.x > 0.0f && size.y > 0.0f && spread > 0.0f) || layers < 1)
        return;
    // One layer has no interval to spread over and drawLayers would divide by zero, so the
    // rectangle is filled once at its own size and full colour. A spread of 0 still draws nothing,
    // because the check above comes first.
    if (layers == 1)
    {
        g.setColour (colour);
        fillClampedRoundedRectangle (g, position.x + offset.x, position.y + offset.y, size.x, size.y, corner);
        return;
    }
    // Layers become intervals: 7 layers pass 6 steps, the same stack as a soft shadow. With 2
    // layers the outer one is fully transparent and only the inner one shows.
    drawLayers (g, colour, layers - 1, position, size, corner, offset, spread);
}

void PluginLookAndFeel::drawPathGlow (juce::Graphics& g,
                                      const juce::Path& path,
                                      juce::Colour colour,
                                      int passes,
                                      float width,
                                      juce::Point<float> offset)
{
    if (! (width > 0.0f) || passes <= 0)
        return;
    // Restores the caller's clip region on return; without it everything drawn later would stay
    // confined to the path.
    const juce::Graphics::ScopedSaveState saved (g);
    // The clip uses the path before it is moved. With an offset of (-1, -1) the strokes along the
    // right and bottom edges shift inside and show more, while those at the left and top shift out
    // and are cut off.
    g.reduceClipRegion (path);
    auto moved = path;
    moved.applyTransform (juce::AffineTransform::translation (offset));
    const float alpha = colour.getFloatAlpha();
    // `width` is a fifth of the widest stroke, not the width of any one pass.
    const float widest = juce::jmax (5.0f * width, 1.0f);
    for (int i = 0; i < passes; ++i)
    {
        // With 3 passes and width 2 the strokes are 10, 5.5 and 1 pixels wide with alpha factors
        // 0.06, 0.17 and 0.28. A single pass is handled apart, since passes - 1 would be a zero
        // divisor.
        const float t = passes == 1 ? 0.0f : (float) i / (float) (passes - 1);
        const float strokeWidth = passes == 1 ? widest : widest + (1.0f - widest) * t;
        const float strokeAlpha = passes == 1 ? 0.22f : 0.06f + 0.22f * t;
        g.setColour (colour.withAlpha (strokeAlpha * alpha));
        g.strokePath (
            moved,
            juce::PathStrokeType (strokeWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

void drawInnerGlow (juce::Graphics& g, const juce::Path& path, juce::Colour colour)
{
    PluginLookAndFeel::drawPathGlow (g, path, colour, 3, 2.0f, { -1.0f, -1.0f });
}

void PluginLookAndFeel::drawUpDownArrows (juce::Graphics& g,
                                          juce::Colour colour,
                                          juce::Colour blendColour,
                                          juce::Point<float> position,
                                          juce::Point<float> size,
                                          float blend)
{
    const float half = size.y / 2.0f;
    const float cx = position.x + size.x / 2.0f;
    // Serves as both the height and the base of each triangle, so size.x only centres the pair.
    // For size.y 20 the up arrow spans 0 to 9 and the down arrow 11 to 20, leaving a gap of two
    // pixels around the middle.
    const float s = half - 1.0f;
    const float yUp = position.y + half - 1.0f;
    const float yDown = position.y + half + 1.0f;
    auto edge = colour.interpolatedWith (blendColour, 0.4f);
    constexpr int numPasses = 3;
    for (int i = 0; i < numPasses; ++i)
    {
        // Applied anew in each pass, so it compounds: blend 0.8 leaves 0.6 x 0.2 x 0.2 x 0.2,
        // about 0.005, of the original colour in `edge` by the last pass.
        if (blend > 0.0f)
            edge = edge.interpolatedWith (blendColour, blend);
        // Pass 0 is entirely blendColour, pass 1 the plain colour, and pass 2 `edge` moved another
        // third toward blendColour. All passes fill the same triangles, so with opaque colours the
        // last one decides the interior.
        g.setColour (i == 1 ? colour : edge.interpolatedWith (blendColour, 1.0f - (float) i / 3.0f));
        juce::Path up, down;
        up.addTriangle (cx - s / 2.0f, yUp, cx, yUp - s, cx + s / 2.0f, yUp);
        down.addTriangle (cx - s / 2.0f, yDown, cx, yDown + s, cx + s / 2.0f, yDown);
        g.fillPath (up);
        g.fillPath (down);
    }
}

void PluginLookAndFeel::drawInsetUpDownArrows (
    juce::Graphics& g, float x, float y, float width, float height) const
{
    // Two pairs around one centre. The first, with blend 0.8, ends up almost the background colour
    // and backs the second, which is two pixels smaller in each direction and must be painted
    // after it. With opaque colours the second ends at about 40 percent text colour.
    drawUpDownArrows (g,
                      textColour,
                      backgroundColour,
                      { x + 1.5f, y + 1.5f },
                      { juce::jmax (0.0f, width - 3.0f), juce::jmax (0.0f, height - 3.0f) },
                      0.8f);
    drawUpDownArrows (g,
                      textColour,
                      backgroundColour,
                      { x + 2.5f, y + 2.5f },
                      { juce::jmax (0.0f, width - 5.0f), juce::jmax (0.0f, height - 5.0f) },
                      0.0f);
}

juce::Font PluginLookAndFeel::getAudiowideFont (float height)
{
    return PluginResources::getAudiowideFont (height);
}

// Width and height are rounded by themselves, not derived from rounded edges, so the size does not
// depend on the position. x 1.4 with width 1.4 gives 1 and 1: the right edge lands on 2 although
// 2.8 is nearer to 3.
juce::Rectangle<float> snapToPixels (juce::Rectangle<float> r) noexcept
{
    // std::nearbyint rounds half to even in the default rounding mode.
    return { std::nearbyint (r.getX()),
             std::nearbyint (r.getY()),
             std::nearbyint (r.getWidth()),
             std::nearbyint (r.getHeight()) };
}

void PluginLookAndFeel::drawAlertBox (juce::Graphics& g,
                                      juce::AlertWindow& alert,
                                      const juce::Rectangle<int>& textArea,
                                      juce::TextLayout& textLayout)
{
    constexpr float cornerSize = 4.0f;
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    // The two-pixel stroke is centred on the window's edge, so half of it falls outside; the
    // background fill then covers everything from one pixel inwards, leaving a thin frame. The
    // clip set next stays in force for the icon and the text.
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), cornerSize, 2.0f);
    const auto bounds = alert.getLocalBounds().reduced (1);
    g.reduceClipRegion (bounds);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

    // The text starts right of an 80-pixel column (the width AlertWindow leaves for an icon); the icon
    // is centred in that column, level with the title.
    constexpr int iconColumn = 80;
    int iconSpaceUsed = 0;
    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        // Follows the text height between 16 and 48 pixels. At 48 the icon starts at x 17 (1 + 32
        // / 2) and ends at 65, clear of the text, which starts at 81.
        const int iconSize = juce::jmin (48, juce::jmax (16, textArea.getHeight()));
        const auto iconRect =
            juce::Rectangle<int> (
                bounds.getX() + (iconColumn - iconSize) / 2, bounds.getY() + 24, iconSize, iconSize)
                .toFloat();
        juce::Path icon;
        char character = '!';
        juce::Colour colour;
        if (alert.getAlertType() == juce::MessageBoxIconType::WarningIcon)
        {
            icon.addTriangle (iconRect.getCentreX(),
                              iconRect.getY(),
                              iconRect.getRight(),
                              iconRect.getBottom(),
                              iconRect.getX(),
                              iconRect.getBottom());
            icon = icon.createPathWithRoundedCorners (3.0f);
            colour = juce::Colour (0xffff2a00).withAlpha (0.55f);
        }
        else
        {
            // Every type other than a warning gets the round icon, with 'i' for information and
            // '?' for the rest; a warning keeps the initial '!'.
            icon.addEllipse (iconRect);
            character = alert.getAlertType() == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
            colour = juce::Colour (0xff00b0b9).withAlpha (0.55f);
        }
        g.setColour (colour);
        g.fillPath (icon);
        juce::GlyphArrangement glyph;
        // The text box starts a fifth of the way down and ends at 95 percent of the icon's height,
        // which sets the character low, toward the wide part of the warning triangle.
        glyph.addFittedText (juce::Font (iconRect.getHeight() * 0.6f, juce::Font::bold),
                             juce::String::charToString ((juce::juce_wchar) (juce::uint8) character),
                             iconRect.getX(),
                             iconRect.getY() + iconRect.getHeight() * 0.2f,
                             iconRect.getWidth(),
                             iconRect.getHeight() * 0.75f,
                             juce::Justification::centred,
                             1);
        g.setColour (alert.findColour (juce::AlertWindow::textColourId));
        glyph.draw (g);
        iconSpaceUsed = iconColumn;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // Without an icon the text takes the full width. The height leaves out the button row and 20
    // more pixels, and the top is a fixed 30 pixels from the window's edge.
    const juce::Rectangle<int> alertBounds (bounds.getX() + iconSpaceUsed,
                                            30,
                                            bounds.getWidth() - iconSpaceUsed,
                                            bounds.getHeight() - getAlertWindowButtonHeight() - 20);
    textLayout.draw (g, alertBounds.toFloat());
}

// Labels and their text layout, combo boxes and popup menus.

#include "framework/gui/lookandfeel/PluginLookAndFeel.h"

#include "framework/gui/lookandfeel/PluginLookAndFeelDrawing.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "framework/gui/lookandfeel/PluginStyleFlags.h"

using namespace PluginDrawing;

namespace
{

/** The fancy size for a height: 13 below 1, else height - 2 clamped to 3 .. 13. */
float fancySize (float height)
{
    // A label that has not been laid out yet has height 0 and so takes the full 13 instead of the
    // lower clamp of 3. Otherwise a height of 10 gives 8, 20 gives 13, and 4 gives 3, because 4 -
    // 2 falls below the range.
    return height < 1.0f ? 13.0f : juce::jlimit (3.0f, 13.0f, height - 2.0f);
}

/** The label's own colour for `id`, else the look-and-feel's (parents are not consulted). */
juce::Colour labelColour (const juce::Label& label, const juce::LookAndFeel& lookAndFeel, int id)
{
    return label.isColourSpecified (id) ? label.findColour (id, false) : lookAndFeel.findColour (id);
}

// Lays the text out as one line and returns the width of its bounding box. Passing -1 covers every
// glyph and `true` counts whitespace, so trailing spaces add to the width.
float singleLineWidth (const juce::String& text, const juce::Font& font)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}
} // namespace

//==============================================================================
juce::Font PluginLookAndFeel::getLabelFont (juce::Label& label)
{
    // A font that still carries the default sans-serif name counts as not chosen by the label's
    // owner. It is replaced by the manager's font, sized from the label's height, and the label's
    // own font height is dropped with it.
    auto font = label.getFont();
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
        return manager.getFancyFont (fancySize ((float) label.getHeight()));
    const auto border = label.getBorderSize();
    const float available = (float) (label.getHeight() - border.getTopAndBottom());
    // An explicit typeface is kept and can only shrink. A 20 pixel label with 1 pixel borders
    // leaves 18, so a font of height 24 becomes 18 while one of 12 stays as it is. With no room
    // left (0 or less) the font is returned untouched rather than given an invalid height.
    if (available > 0.0f && available < font.getHeight())
        font.setHeight (available);
    return font;
}

// Returns the text as it is when it fits, else searches by halving for the largest number k of
// kept characters whose shortened form fits. With the 10 characters "abcdefghij" and room for five
// plus the ellipsis, the search tries 5 (fits), 7 and 6 (both too wide), and returns "abc…ij".
juce::String
PluginLookAndFeel::getMiddleTruncatedText (const juce::String& text, const juce::Font& font, float maxWidth)
{
    if (singleLineWidth (text, font) <= maxWidth)
        return text;
    const int length = text.length();
    const auto candidate = [&] (int k) {
        // The front gets the extra character when k is odd: k = 5 keeps 3 at the start and 2 at
        // the end.
        const int head = (k + 1) / 2, tail = k / 2;
        // Trimming on both sides of the cut keeps spaces from sitting next to the ellipsis.
        return text.substring (0, head).trimEnd() + juce::String::charToString ((juce::juce_wchar) 0x2026) +
               text.substring (length - tail).trimStart();
    };
    // `lo` is the best count known to fit and `hi` is taken as too wide. Neither starting value is
    // measured: if even the bare ellipsis is too wide it is still returned, and `hi` starts at the
    // whole text, which has just failed the test. The search relies on the width growing with k.
    int lo = 0, hi = length;
    // The loop needs a gap of at least 2 between `lo` and `hi`, so that `mid` falls strictly
    // between them and each pass narrows the range. Both breaks fire once the gap would drop to 1.
    // A text of one character skips the search and becomes the ellipsis alone.
    if (length >= 2)
        for (;;)
        {
            const int mid = (lo + hi) / 2;
            if (singleLineWidth (candidate (mid), font) <= maxWidth)
            {
                lo = mid;
                if (hi - mid <= 1)
                    break;
            }
            else
            {
                if (mid - lo <= 1)
                    break;
                hi = mid;
            }
        }
    return candidate (lo);
}

// Picks one of four layouts, and the order of the tests sets the priority: word wrap, then
// separate lines, then middle truncation, then a plain single line. It draws and measures with the
// font and colour already set in `g`, so the caller has to set both first.
void PluginLookAndFeel::drawLabelText (juce::Graphics& g, juce::Label& label, juce::Rectangle<int> area)
{
    const auto text = label.getText();
    const auto justification = label.getJustificationType();
    if (flag (label, PluginStyleFlags::wordWrap))
    {
        // The line limit is the number of whole text lines that fit: 40 pixels at a font height of
        // 13 give 3. An area lower than one line still gets 1.
        const int lines = juce::jmax (1, (int) ((float) area.getHeight() / g.getCurrentFont().getHeight()));
        g.drawFittedText (text, area, justification, lines, label.getMinimumHorizontalScale());
        return;
    }
    // A line break in the text selects this layout even without the flag, since the layouts below
    // draw a single line. Such a text is therefore not truncated in the middle either.
    if (flag (label, PluginStyleFlags::multiline) || text.containsChar ('\n'))
    {
        juce::StringArray lines;
        lines.addLines (text);
        // Empty text splits into no lines, so one blank row is added.
        if (lines.isEmpty())
            lines.add ({});
        // Rows share the height evenly and the remainder stays unused at the bottom: 3 lines in 50
        // pixels get 16 each and leave 2. With more lines than pixels the division gives 0, and
        // the minimum of 1 keeps the rows moving down.
        const int rowHeight = juce::jmax (1, area.getHeight() / juce::jmax (1, lines.size()));
        for (int i = 0; i < lines.size(); ++i)
        {
            const int top = area.getY() + i * rowHeight;
            // Matters when the row height was raised to 1: 8 lines in a 5 pixel area draw five
            // rows, and the sixth would start at the bottom edge.
            if (top >= area.getBottom())
                break;
            g.drawText (lines[i], area.getX(), top, area.getWidth(), rowHeight, justification, true);
        }
        return;
    }
    if (flag (label, PluginStyleFlags::middleTruncate))
    {
        g.drawText (getMiddleTruncatedText (text, g.getCurrentFont(), (float) area.getWidth()),
                    area,
                    justification,
                    true);
        return;
    }
    g.drawText (text, area, justification, true);
}

// Labels without the `themed` flag take a flat path that returns early. Themed ones first get a
// light or dark panel, then share the code at the end for text and outline. While a label is being
// edited, each path returns before drawing text, because the label's text editor shows it instead.
void PluginLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const bool accent = flag (label, PluginStyleFlags::accent), muted = flag (label, PluginStyleFlags::muted),
               themed = flag (label, PluginStyleFlags::themed),
               noshadow = flag (label, PluginStyleFlags::noshadow),
               highlight = flag (label, PluginStyleFlags::highlight);
    // Later choices override earlier ones: the label's own text colour, then the highlight mix,
    // then the accent colour, which wins when both flags are set.
    auto T = labelColour (label, *this, juce::Label::textColourId);
    if (highlight)
        T = windowColour.interpolatedWith (textColour, 0.5f);
    if (accent)
        T = light ? windowColour.darker (0.08f) : windowColour;
    const float A = muted ? 0.84f : 1.0f;
    const bool enabled = label.isEnabled();
    const bool editing = label.isBeingEdited();
    const auto outline = labelColour (label, *this, juce::Label::outlineColourId);
    // The text area is the label minus its border; the themed path later moves it up by one pixel.
    const auto textArea = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());

    if (! themed)
    {
        g.fillAll (labelColour (label, *this, juce::Label::backgroundColourId));
        if (editing)
        {
            if (enabled)
                g.setColour (outline);
            g.drawRect (label.getLocalBounds());
            return;
        }
        // The fades multiply: a muted, disabled label is drawn at 0.84 * 0.5 = 0.42 of its
        // colour's alpha. The outline takes only the disabled factor.
        const float E = enabled ? 1.0f : 0.5f;
        g.setColour (T.withMultipliedAlpha (A * E));
        g.setFont (getLabelFont (label));
        drawLabelText (g, label, textArea);
        g.setColour (outline.withMultipliedAlpha (E));
        g.drawRect (label.getLocalBounds());
        return;
    }

    // True for the text box of a slider that is rotary or has its box above or below, provided the
    // slider's layout leaves some area for the slider itself. Such a label gets no panel and no
    // outline, just a faint wash while hot. A box at the left or right of a linear slider is
    // styled like any other themed label.
    bool valueBox = false;
    if (auto* slider = dynamic_cast<juce::Slider*> (label.getParentComponent()))
    {
        const auto position = slider->getTextBoxPosition();
        if (slider->isRotary() || position == juce::Slider::TextBoxAbove ||
            position == juce::Slider::TextBoxBelow)
        {
            const auto layout = slider->getLookAndFeel().getSliderLayout (*slider);
            valueBox = layout.sliderBounds.getWidth() > 0 && layout.sliderBounds.getHeight() > 0;
        }
    }
    // Focus held by a child counts too, so focus inside an open editor keeps the label hot, while
    // the mouse must be over the label itself. A disabled label is never hot.
    const bool hot = enabled && (label.hasKeyboardFocus (true) || label.isMouseOver (false));
    const int W = label.getWidth(), H = label.getHeight();
    const auto P = bodyOf (W, H);
    // The half pixel offset centres a 1 pixel stroke on a row of pixels instead of spreading it
    // over two.
    const auto Q = clamped (0.5f, 0.5f, (float) W - 2.0f, (float) H - 2.0f);
    // Set by both branches below and used again after them, so text and outline fade along with
    // the panel when the label is disabled.
    float F = 1.0f;
    if (light)
    {
        F = enabled ? 1.0f : 0.45f;
        if (editing)
        {
            if (enabled)
                strokeRounded (g, Q, 6.0f, emphasisColour.withAlpha (0.44f), 1.5f);
            return;
        }
        if (valueBox)
        {
            if (hot)
                fillRounded (g, P, 6.0f, textColour.withAlpha (0.07f));
        }
        else if (! noshadow)
        {
            if (hot)
            {
                // The fade F is left out here because hot implies enabled, where F is 1.
                fillRounded (
                    g,
                    P,
                    6.0f,
                    (highlight ? controlOnColour : controlColour).interpolatedWith (emphasisColour, 0.035f));
                strokeRounded (g, Q, 6.0f, emphasisColour.withAlpha (0.34f), 1.5f);
            }
            else if (highlight)
            {
                fillRounded (g, P, 6.0f, controlOnColour.withMultipliedAlpha (F));
                strokeRounded (g, Q, 6.0f, emphasisColour.withAlpha (0.25f).withMultipliedAlpha (F), 1.0f);
            }
            else
            {
                fillRounded (g, P, 6.0f, controlColour.withMultipliedAlpha (F));
                strokeRounded (g, Q, 6.0f, textColour.withAlpha (0.16f).withMultipliedAlpha (F), 1.0f);
            }
        }
    }
    else
    {
        if (editing)
        {
            if (enabled)
            {
                g.setColour (outline);
                g.drawRect (label.getLocalBounds());
            }
            return;
        }
        F = enabled ? 1.0f : 0.5f;
        if (valueBox)
        {
            if (hot)
                fillRounded (g, P, 6.0f, textColour.withAlpha (0.07f));
        }
        else if (! noshadow)
        {
            // The dark panel fades by its own factor of 0.55, while the text and outline of a
            // disabled label use F, which is 0.5.
            auto base = backgroundColour;
            if (! enabled)
                base = base.withMultipliedAlpha (0.55f);
            const auto R = roundedRectangle (P, 6.0f);
            // Both points share the same x, so the shading runs straight down the panel, with the
            // third colour placed at 45 percent of the way.
            g.setGradientFill (gradient (towardsBackground (base, 0.65f),
                                         { P.getX(), P.getY() },
                                         awayFromBackground (base, 0.06f),
                                         { P.getX(), P.getBottom() },
                                         false,
                                         0.45,
                                         towardsBackground (base, 0.4f)));
            g.fillPath (R);
            {
                // The clip to the rounded shape has to end with this block. If it stayed in force,
                // the strokes and text drawn afterwards would be cut at the panel's edge.
                const juce::Graphics::ScopedSaveState saved (g);
                g.reduceClipRegion (R);
                manager.drawTexture (g,
                                     P,
                                     false,
                                     PluginLookAndFeelManager::TEXTURE_BACKGROUND,
                                     PluginLookAndFeelManager::TEXTURE_SHAPE_ROUNDED,
                                     hot ? 0.0768f : 0.096f,
                                     false);
            }
            strokeRounded (g, P, 6.0f, black.withAlpha (0.3f), 1.0f);
            // The inner ring lies 1 pixel inside, so its radius is 5 instead of 6 to keep the
            // corners parallel. The pale copy one pixel lower gives the edge a lit lip.
            const auto inner = clamped (1.0f, 1.0f, (float) W - 3.0f, (float) H - 3.0f);
            strokeRounded (g, inner, 5.0f, black.withAlpha (0.26f), 1.0f);
            strokeRounded (g, inner.translated (0.0f, 1.0f), 5.0f, white.withAlpha (0.06f), 1.0f);
            if (enabled && (hot || highlight))
            {
                // The highlight ring takes the place of the plain hot ring; being hot only raises
                // its alpha from 0.14 to 0.18.
                if (highlight)
                    strokeRounded (
                        g,
                        Q,
                        6.0f,
                        windowColour.interpolatedWith (textColour, 0.5f).withAlpha (hot ? 0.18f : 0.14f),
                        1.5f);
                else
                    strokeRounded (g, Q, 6.0f, textColour.withAlpha (0.18f), 1.0f);
            }
        }
    }
    // Has to come before drawLabelText, which measures with the current font to count wrapped
    // lines and to truncate.
    g.setFont (getLabelFont (label));
    g.setColour (T.withMultipliedAlpha (A * F));
    drawLabelText (g, label, textArea.translated (0, -1));
    // A fully transparent outline colour means no outline. The `noshadow` flag removes the panel
    // but not this stroke.
    if (! valueBox && outline.getAlpha() != 0)
        strokeRounded (g, Q, 6.0f, outline.withMultipliedAlpha (F), 1.0f);
}

//==============================================================================
void PluginLookAndFeel::drawComboBox (
    juce::Graphics& g, int, int, bool isButtonDown, int, int, int, int, juce::ComboBox& box)
{
    const bool enabled = box.isEnabled();
    // The mouse test includes children, so pointing at the text label inside the box counts as
    // well. A press also makes the box hot, which is why drawComboBoxBody tests `down` before
    // `hot`.
    const bool hot = enabled && (box.isMouseOver (true) || box.hasKeyboardFocus (true) || isButtonDown);
    drawComboBoxBody (g,
                      box.findColour (juce::ComboBox::backgroundColourId),
                      enabled,
                      hot,
                      isButtonDown,
                      box.getLocalBounds().toFloat(),
                      flag (box, PluginStyleFlags::highlight),
                      true);
}

juce::Font PluginLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return manager.getFancyFont (fancySize ((float) box.getHeight()));
}

// Takes the label made by the base class and marks it so that drawLabel uses the themed path.
juce::Label* PluginLookAndFeel::createComboBoxTextBox (juce::ComboBox& box)
{
    auto* label = LookAndFeel_V4::createComboBoxTextBox (box);
    label->setJustificationType (juce::Justification::centredLeft);
    // A starting font; positionComboBoxText replaces it with one that follows the height of the
    // box.
    label->setFont (manager.getFancyFont (13.0f));
    auto* own = manager.getLookAndFeel (colourIndex);
    // The lookup may return null, in which case the counter passed on is 0.
    manager.applyLookAndFeel (label, own, colourIndex, own != nullptr ? own->changeCounter : 0);
    auto& properties = label->getProperties();
    properties.set (PluginStyleFlags::themed, true);
    // The box paints its own body, so the label must not paint a second panel over it.
    properties.set (PluginStyleFlags::noshadow, true);
    // Read once, when the label is created; a later change of the box's flag does not reach this
    // label by itself.
    if (flag (box, PluginStyleFlags::highlight))
        properties.set (PluginStyleFlags::highlight, true);
    return label;
}

void PluginLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setJustificationType (box.getJustificationType());
    label.setFont (getComboBoxFont (box));
    // A box of 100 by 24 gives a label of 80 by 22 at (2, 1), which leaves 18 pixels free on the
    // right, on the side where the arrows are drawn. The minimum of 1 keeps a tiny box from
    // producing a zero or negative size.
    label.setBounds (2, 1, juce::jmax (1, box.getWidth() - 20), juce::jmax (1, box.getHeight() - 2));
    // Copied each time the text is positioned, so the label follows the box's current setting.
    // drawLabelText reads it from the label.
    label.getProperties().set (PluginStyleFlags::middleTruncate,
                               box.getProperties()[PluginStyleFlags::middleTruncate]);
}

// Starts from the base class's options and then changes them, so the values set here win.
juce::PopupMenu::Options PluginLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box,
                                                                            juce::Label& label)
{
    auto options = LookAndFeel_V4::getOptionsForComboBoxPopupMenu (box, label);
    label.setFont (manager.getFancyFont (13.0f));
    label.getProperties().set (PluginStyleFlags::themed, true);
    // With a parent taller than 103 pixels the menu becomes a child of that parent; at 103 or less
    // the base options stand. The choice also decides how the menu is painted, since
    // drawPopupMenuBackgroundWithOptions checks for a parent component.
    if (auto* parent = box.getParentComponent(); parent != nullptr && parent->getHeight() > 103)
        options = options.withParentComponent (parent);
    // Rows are 26 high whatever the height of the box. Combo box items cannot use the id 0, so
    // passing it asks for no particular item to be scrolled into view.
    return options.withStandardItemHeight (26).withItemThatMustBeVisible (0);
}

void PluginLookAndFeel::drawComboBoxTextWhenNothingSelected (juce::Graphics& g,
                                                             juce::ComboBox& box,
                                                             juce::Label& label)
{
    // The font comes from the label's own look-and-feel, the same source that its real text uses.
    g.setFont (label.getLookAndFeel().getLabelFont (label));
    g.setColour (findColour (juce::ComboBox::textColourId));
    // `g` belongs to the box, so the label's bounds within its parent are used rather than its
    // local bounds. The shift of one pixel matches the themed text in drawLabel, so the text does
    // not jump when an item is selected.
    const auto area = label.getLookAndFeel()
                          .getLabelBorderSize (label)
                          .subtractedFrom (label.getBounds())
                          .translated (0, -1);
    g.drawText (box.getTextWhenNothingSelected(), area, label.getJustificationType(), true);
}

void PluginLookAndFeel::drawComboBoxBody (juce::Graphics& g,
                                          juce::Colour background,
                                          bool enabled,
                                          bool hot,
                                          bool down,
                                          juce::Rectangle<float> area,
                                          bool highlight,
                                          bool arrows)
{
    // The key has to hold whatever can change the picture, or an old image would be reused; a new
    // parameter read by the lambda belongs here as well. Palette colours are not listed, so a
    // change to them relies on `changeCounter`. The margin of 16 around the area leaves room for
    // strokes that reach past the body's edge.
    const auto key = PluginLayerCache::Key (layerComboBoxBody)
                         .add (changeCounter)
                         .add (light)
                         .add (background)
                         .add (enabled)
                         .add (hot)
                         .add (down)
                         .add (area)
                         .add (highlight)
                         .add (arrows);
    // On a miss the art below is drawn into the cache's image through the lambda's own g.
    layers.draw (g, key, area.expanded (16.0f), [&] (juce::Graphics& g) {
        // The art is laid out from the size of `area` alone; its position enters only the key and
        // the cached bounds. drawComboBox passes local bounds, which start at (0, 0).
        const auto P = bodyOf ((int) area.getWidth(), (int) area.getHeight());
        const float w = P.getWidth(), h = P.getHeight();
        const auto R = roundedRectangle (P, 6.0f);
        const auto drawArrows = [&] {
            // Rounding puts the arrows on a whole pixel. A body of 100 by 24 gets them at x = 80,
            // y = 5, in a square of 14.
            const float ax = std::round (w - 20.0f);
            drawInsetUpDownArrows (g, ax, (h - 14.0f) / 2.0f, 14.0f, 14.0f);
        };
        if (light)
        {
            const float F = enabled ? 1.0f : 0.42f;
            const auto A =
                highlight ? windowColour.darker (0.08f) : (colourIndex == 1 ? emphasisColour : accentColour);
            // Only 18 percent of the box's background colour remains in the mix. `down` is tested
            // before `hot` because a pressed, enabled box arrives with both set, and the stronger
            // tint should show.
            auto body = background.interpolatedWith (controlColour, 0.82f);
            if (down)
                body = body.interpolatedWith (A, 0.08f);
            else if (hot)
                body = body.interpolatedWith (A, 0.035f);
            g.setColour (body.withMultipliedAlpha (F));
            g.fillPath (R);
            const auto border =
                hot ? A.withAlpha (0.36f) : (highlight ? A.withAlpha (0.26f) : textColour.withAlpha (0.17f));
            strokePath (g, R, border.withMultipliedAlpha (F), hot ? 1.5f : 1.0f);
            if (arrows)
            {
                // A thin line marks off the arrow area; the dark style draws the arrows without
                // it.
                g.setColour (textColour.withAlpha (0.08f * F));
                g.fillRect (std::round (w - 20.0f), 0.0f, 1.0f, h);
                drawArrows();
            }
            // Leaves only the lambda, with the light picture complete.
            return;
        }
        auto C = background.interpolatedWith (black, 0.22f);
        if (! enabled)
            C = C.withMultipliedAlpha (0.55f);
        // A pressed box is usually hot too, so the press has to be tested first or it would never
        // darken.
        if (down)
            C = C.darker (0.1f);
        else if (hot)
            C = C.brighter (0.02f);
        // The end points are shifted sideways, from 34 percent of the width at the top to 66
        // percent at the bottom, so the shading leans to the right. The middle colour carries a
        // trace of the accent, twice as strong when highlighted.
        g.setGradientFill (
            gradient (awayFromBackground (C, 0.07f),
                      { 0.34f * w, 0.0f },
                      towardsBackground (C, 0.32f),
                      { 0.66f * w, h },
                      false,
                      0.55,
                      C.interpolatedWith (accentColour, highlight ? 0.06f : 0.03f).darker (0.08f)));
        g.fillPath (R);
        {
            // Limits the texture to the rounded body; the clip is lifted before the edge strokes,
            // which would otherwise lose their outer half.
            const juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (R);
            manager.drawTexture (g,
                                 P,
                                 false,
                                 PluginLookAndFeelManager::TEXTURE_BACKGROUND,
                                 PluginLookAndFeelManager::TEXTURE_SHAPE_ROUNDED,
                                 hot ? 0.0552f : 0.048f,
                                 false);
        }
        strokeRounded (g, P, 6.0f, black.withAlpha (0.32f), 1.0f);
        strokeRounded (g, clamped (1.0f, 1.0f, w - 2.0f, h - 2.0f), 5.0f, black.withAlpha (0.2f), 1.0f);
        strokeRounded (g, clamped (1.0f, 2.0f, w - 2.0f, h - 2.0f), 5.0f, white.withAlpha (0.06f), 1.0f);
        // The gloss covers the upper 42 percent of the inner height: 8.4 pixels for a body 24
        // high. At 4 or less its height is 0 instead of negative.
        fillGloss (g, clamped (2.0f, 2.0f, w - 4.0f, h > 4.0f ? 0.42f * (h - 4.0f) : 0.0f), 4.0f, 0.05f);
        if (enabled && (hot || highlight))
        {
            const auto K = highlight ? windowColour.interpolatedWith (textColour, 0.5f) : accentColour;
            // A wide faint stroke under a narrow stronger one gives a soft glow. A highlighted box
            // at rest uses alphas of 0.1 and 0.24; once hot they rise to 0.14 and 0.3.
            strokePath (g, R, K.withAlpha (highlight && ! hot ? 0.1f : 0.14f), 2.5f);
            strokePath (g, R, K.withAlpha (hot ? 0.3f : 0.24f), highlight ? 1.5f : 1.0f);
        }
        if (arrows)
            drawArrows();
    });
}

//==============================================================================
void PluginLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // No options are passed to this overload, so the menu is painted as one that has its own
    // window.
    drawPopupMenuPanel (g, width, height, false);
}

void PluginLookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g,
                                                            int width,
                                                            int height,
                                                            const juce::PopupMenu::Options& options)
{
    drawPopupMenuPanel (g, width, height, options.getParentComponent() != nullptr);
}

void PluginLookAndFeel::drawPopupMenuPanel (juce::Graphics& g, int width, int height, bool inParent)
{
    // A menu in its own window keeps a 2 pixel rim around the panel, so 200 by 100 gives a panel
    // of 196 by 96. Inside a parent it fills its whole area.
    const auto area = inParent ? clamped (0.0f, 0.0f, (float) width, (float) height)
                               : clamped (2.0f, 2.0f, (float) width - 4.0f, (float) height - 4.0f);
    // The radius reaches its limit of 7 at a height of about 39; a panel 20 high gets 3.6.
    const float r = juce::jmin (0.18f * area.getHeight(), 7.0f);
    // The corners outside the rounded panel need an opaque fill when nothing can show through
    // them: inside a parent, or where the desktop has no translucent windows.
    if (inParent || ! juce::Desktop::canUseSemiTransparentWindows())
        g.fillAll (backgroundColour.brighter (light ? 0.2f : 0.04f));
    const auto base =
        backgroundColour.brighter (light ? 0.24f : 0.05f).interpolatedWith (accentColour, 0.02f);
    const auto R = roundedRectangle (area, r);
    // The brightest point lies near the upper left, a fifth of the way across and a tenth down,
    // and the colour darkens towards the bottom right corner.
    g.setGradientFill (
        gradient (base.brighter (light ? 0.03f : 0.055f),
                  { area.getX() + 0.2f * area.getWidth(), area.getY() + 0.1f * area.getHeight() },
                  base.darker (light ? 0.14f : 0.245f),
                  { area.getRight(), area.getBottom() },
                  true,
                  0.55,
                  base.darker (light ? 0.06f : 0.126f)));
    g.fillPath (R);
    {
        // The saved state restores the clip before the rings are stroked, so they are not cut at
        // the panel's edge.
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (R);
        manager.drawTexture (g,
                             area,
                             false,
                             PluginLookAndFeelManager::TEXTURE_BACKGROUND,
                             PluginLookAndFeelManager::TEXTURE_SHAPE_ROUNDED,
                             light ? 0.0384f : 0.0576f,
                             false);
    }
    strokeRounded (g, area, r, black.withAlpha (light ? 0.12f : 0.42f), 1.0f);
    // One less than the outer radius, to match the ring's inset of 1 pixel, but at least 1 for
    // very low panels.
    const float r2 = juce::jmax (1.0f, r - 1.0f);
    const auto inner =
        clamped (area.getX() + 1.0f, area.getY() + 1.0f, area.getWidth() - 2.0f, area.getHeight() - 2.0f);
    strokeRounded (g, inner, r2, black.withAlpha (light ? 0.1f : 0.28f), 1.0f);
    strokeRounded (g, inner.translated (0.0f, 1.0f), r2, white.withAlpha (light ? 0.12f : 0.06f), 1.0f);
}

juce::Font PluginLookAndFeel::getPopupMenuFont()
{
    // A fixed size; drawPopupMenuItem reduces it for rows too low to hold it.
    return manager.getFancyFont (14.0f);
}

void PluginLookAndFeel::preparePopupMenuWindow (juce::Component& window)
{
    // Lets the unpainted rim and corners of drawPopupMenuPanel show what lies behind. The
    // translucency test is the same one that makes the panel skip its opaque fill.
    if (window.isOnDesktop() && juce::Desktop::canUseSemiTransparentWindows())
        window.setOpaque (false);
}

// All drawing sits in the lambda `art`, which runs either directly or through the layer cache. It
// paints the highlight plate first, then divides the row from the outside in: icon column on the
// left, submenu arrow on the right, shortcut beside it, and the item's text in what remains.
void PluginLookAndFeel::drawPopupMenuItem (juce::Graphics& g,
                                           const juce::Rectangle<int>& area,
                                           bool isSeparator,
                                           bool isActive,
                                           bool isHighlighted,
                                           bool isTicked,
                                           bool hasSubMenu,
                                           const juce::String& text,
                                           const juce::String& shortcutKeyText,
                                           const juce::Drawable* icon,
                                           const juce::Colour* textColourToUse)
{
    // The art, drawn through the lambda's own g: into the cache's image on a miss.
    const auto art = [&] (juce::Graphics& g) {
        const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
        if (isSeparator)
        {
            // Integer halving puts the line on a whole pixel offset: a row 9 high draws it 4 below
            // the top. It stops 8 pixels short of each side, and a row narrower than 16 gets a
            // length of 0.
            const float ly = (float) y + (h == 0 ? 0.0f : (float) (juce::roundToInt ((float) h) / 2));
            const float x1 = (float) x + 8.0f, length = (float) juce::jmax (0, w - 16);
            g.setColour (black.withAlpha (light ? 0.1f : 0.35f));
            g.drawLine (x1, ly, x1 + length, ly, 1.0f);
            if (! light)
            {
                g.setColour (white.withAlpha (0.05f));
                g.drawLine (x1, ly + 1.0f, x1 + length, ly + 1.0f, 1.0f);
            }
            return;
        }
        if (isHighlighted)
        {
            const auto plate =
                clamped ((float) x + 3.0f, (float) y + 1.0f, (float) w - 6.0f, (float) h - 2.0f);
            // Row height 26 gives a plate of 24 and the full radius of 6; a row of 10 gives a
            // plate of 8 and a radius of 3.6.
            const float L = juce::jmin (6.0f, 0.45f * plate.getHeight());
            // Builds a vertical marker at the plate's left edge, 4 pixels shorter than the plate
            // at top and bottom. `dx` is measured from that edge.
            const auto bar = [&] (float dx, float width) {
                return clamped (plate.getX() + dx, plate.getY() + 4.0f, width, plate.getHeight() - 8.0f);
            };
            if (light)
            {
                const auto U = windowColour.darker (0.08f);
                const auto V = backgroundColour.interpolatedWith (white, 0.58f);
                if (isActive)
                {
                    fillRounded (g, plate, L, V.interpolatedWith (U, 0.13f));
                    strokeRounded (g, plate, L, U.withAlpha (0.32f), 1.0f);
                    fillRounded (g, bar (0.0f, 2.0f), 1.0f, U.withAlpha (0.82f));
                }
                else
                {
                    // An inactive item under the mouse gets a paler plate and no marker bar, so it
                    // does not look selectable.
                    fillRounded (g,
                                 plate,
                                 L,
                                 backgroundColour.interpolatedWith (V.interpolatedWith (U, 0.05f), 0.48f));
                    strokeRounded (g, plate, L, U.withAlpha (0.14f), 1.0f);
                }
            }
            else
            {
                auto base = backgroundColour.brighter (0.06f).interpolatedWith (accentColour, 0.1f);
                if (! isActive)
                    base = base.withMultipliedAlpha (0.6f);
                const auto R = roundedRectangle (plate, L);
                g.setGradientFill (gradient (
                    awayFromBackground (base, 0.1f),
                    { plate.getX() + 0.2f * plate.getWidth(), plate.getY() + 0.1f * plate.getHeight() },
                    towardsBackground (base, 0.34f),
                    plate.getBottomRight(),
                    true,
                    0.55,
                    towardsBackground (base, 0.18f)));
                g.fillPath (R);
                {
                    const juce::Graphics::ScopedSaveState saved (g);
                    g.reduceClipRegion (R);
                    manager.drawTexture (g,
                                         plate,
                                         false,
                                         PluginLookAndFeelManager::TEXTURE_BACKGROUND,
                                         PluginLookAndFeelManager::TEXTURE_SHAPE_ROUNDED,
                                         0.0528f,
                                         false);
                }
                strokePath (g, R, black.withAlpha (0.28f), 1.0f);
                if (isActive)
                {
                    // The faint bar spans -1 to 4 and the strong one 0 to 3, which leaves a 1
                    // pixel halo on each side.
                    fillRounded (g, bar (-1.0f, 5.0f), 1.0f, accentColour.withAlpha (0.35f));
                    fillRounded (g, bar (0.0f, 3.0f), 1.0f, accentColour.withAlpha (0.8f));
                }
            }
        }
        auto font = getPopupMenuFont();
        const float h2 = (float) juce::jmax (0, h - 2);
        // Keeps the text within the row: a height of 26 allows 24 / 1.3 = 18.5, so the font of 14
        // stays, while a height of 16 allows about 10.8 and shrinks it.
        const float maxFont = juce::jmax (1.0f, h2 / 1.3f);
        if (font.getHeight() > maxFont)
            font.setHeight (maxFont);
        // Side padding is a twentieth of the width, at most 5. For a row of 200 by 26 at x = 0:
        // `avail` is 198 - 10 = 188, `left` is 6, the icon column is 18 wide, and the text starts
        // at 24 with 170 pixels.
        const int pad = juce::jmin (5, w / 20);
        const int avail = juce::jmax (0, juce::jmax (0, w - 2) - 2 * pad);
        const int left = x + 1 + pad;
        const int T = juce::jmin (avail, juce::jmax (1, juce::roundToInt (maxFont)));
        const int ih = (int) h2;
        // The column is set aside whether or not there is an icon or tick, so the texts of such
        // rows line up.
        const juce::Rectangle<int> iconColumn (left, y + 1, T, ih);
        juce::Rectangle<int> textBox (left + T, y + 1, avail - T, ih);
        juce::Rectangle<int> arrowBox, shortcutBox;
        if (hasSubMenu)
        {
            const int aw = juce::jmax (1, (int) std::ceil (0.6f * font.getAscent()));
            // If the space left is narrower than the arrow, the arrow takes all of it and the text
            // gets none. Otherwise the text gives up the arrow's width plus a gap of 3.
            if (textBox.getWidth() < aw)
            {
                arrowBox = textBox;
                textBox.setWidth (0);
            }
            else
            {
                arrowBox = { left + avail - aw, y + 1, aw, ih };
                textBox.setWidth (juce::jmax (0, textBox.getWidth() - aw - 3));
            }
        }
        if (shortcutKeyText.isNotEmpty())
        {
            // Runs after the arrow has taken its share, so the shortcut ends to the left of it. It
            // is cut to the space available and can leave the text no room.
            const int sw =
                juce::jmin (textBox.getWidth(), (int) std::ceil (font.getStringWidthFloat (shortcutKeyText)));
            // Uses the text box's right edge, so it has to be computed before the box is narrowed.
            // The box then loses a further gap of three spaces, limited to the width it still has.
            shortcutBox = { textBox.getRight() - sw, y + 1, sw, ih };
            textBox.setWidth (textBox.getWidth() - sw);
            textBox.setWidth (
                textBox.getWidth() -
                juce::jmin (textBox.getWidth(), (int) std::ceil (font.getStringWidthFloat ("   "))));
        }
        auto tc = textColourToUse != nullptr ? *textColourToUse : textColour;
        // An active item has its alpha replaced, so a translucent custom colour does not stay
        // translucent. An inactive one is multiplied, which keeps the colour's own alpha in play.
        tc = isActive ? tc.withAlpha (isHighlighted ? 1.0f : 0.86f) : tc.withMultipliedAlpha (0.45f);
        // An icon takes the place of the tick, so an item that has both shows just the icon.
        if (icon != nullptr)
        {
            g.setOpacity (isActive ? 1.0f : 0.45f);
            icon->drawWithin (g,
                              clamped ((float) iconColumn.getX() + 2.0f,
                                       (float) iconColumn.getY() + 2.0f,
                                       (float) T - 4.0f,
                                       h2 - 4.0f),
                              juce::RectanglePlacement::centred,
                              1.0f);
            g.setOpacity (1.0f);
        }
        else if (isTicked)
        {
            // Insets keep the tick clear of the column's edges. For an 18 wide column and `h2` of
            // 24 they are 3.24 and 6, which leaves a box of 12 by 12 after rounding. The tick's
            // three points are fractions of that box.
            const float ix = juce::jmax (1.0f, 0.18f * (float) T), iy = juce::jmax (1.0f, 0.25f * h2);
            const float tw = std::round (juce::jmax (0.0f, (float) T - 2.0f * ix)),
                        th = std::round (juce::jmax (0.0f, h2 - 2.0f * iy));
            const float ox = std::round ((float) iconColumn.getX() + ix),
                        oy = std::round ((float) y + 1.0f + iy);
            juce::Path tick;
            tick.startNewSubPath (ox + 0.18f * tw, oy + 0.5f * th);
            tick.lineTo (ox + 0.42f * tw, oy + 0.78f * th);
            tick.lineTo (ox + 0.86f * tw, oy + 0.22f * th);
            const auto tickColour = textColour.interpolatedWith (accentColour, 0.25f);
            g.setColour (isActive ? tickColour.withAlpha (0.95f)
                                  : tickColour.withAlpha (0.95f).withMultipliedAlpha (0.45f));
            g.strokePath (
                tick,
                juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
        g.setFont (font);
        g.setColour (tc);
        g.drawText (text, textBox, juce::Justification::centredLeft, true);
        // Empty when the item has no shortcut or when the arrow and icon column left no width for
        // one.
        if (! shortcutBox.isEmpty())
        {
            // withAlpha replaces the alpha chosen for `tc`, so the two do not compound.
            g.setColour (tc.withAlpha (isActive ? (isHighlighted ? 0.85f : 0.65f) : 0.35f));
            g.drawText (shortcutKeyText, shortcutBox, juce::Justification::centredRight, true);
        }
        if (hasSubMenu)
        {
            const auto c = arrowBox.toFloat().getCentre();
            juce::Path arrow;
            // The triangle points right and has a fixed size of 5 by 6 pixels, centred in its box
            // whatever the font.
            arrow.addTriangle (c.x - 2.5f, c.y - 3.0f, c.x + 2.5f, c.y, c.x - 2.5f, c.y + 3.0f);
            g.setColour (tc.withAlpha (isActive ? (isHighlighted ? 0.9f : 0.7f) : 0.35f));
            g.fillPath (arrow);
        }
    };
    // An icon is a drawable of the caller's, which the key cannot describe.
    if (icon != nullptr)
    {
        art (g);
        return;
    }
    // Texts enter as 64-bit hashes. The area includes its position, so equal rows at different
    // places have separate entries. Whether a colour was passed is added separately, because a
    // null pointer and a pointer to a default Colour would otherwise give the same key although
    // they draw differently.
    const auto key = PluginLayerCache::Key (layerPopupMenuItem)
                         .add (changeCounter)
                         .add (light)
                         .add (area.toFloat())
                         .add (isSeparator)
                         .add (isActive)
                         .add (isHighlighted)
                         .add (isTicked)
                         .add (hasSubMenu)
                         .add ((std::uint64_t) text.hashCode64())
                         .add ((std::uint64_t) shortcutKeyText.hashCode64())
                         .add (textColourToUse != nullptr)
                         .add (textColourToUse != nullptr ? *textColourToUse : juce::Colour());
    layers.draw (g, key, area.toFloat().expanded (16.0f), art);
}

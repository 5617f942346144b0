// Tabs, window borders and title bars, tooltips, group outlines and table-header columns.

#include "framework/gui/lookandfeel/PluginLookAndFeel.h"

#include "framework/gui/lookandfeel/PluginLookAndFeelDrawing.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "framework/gui/lookandfeel/PluginStyleFlags.h"

#include <cmath>

using namespace PluginDrawing;

namespace
{
// Shared by getTabButtonBestWidth and createTabTextLayout, so a tab is measured at the size it is
// drawn. Changing the size in only one of them would clip names or leave gaps.
constexpr float tabFontSize = 13.0f;
constexpr float tooltipFontSize = 13.0f;

// Wraps the text at maxWidth. Both getTooltipBounds and drawTooltip go through here, so the box is
// sized from the same line breaks that are later painted.
juce::TextLayout
tooltipLayout (const juce::String& text, const juce::Font& font, juce::Colour colour, float maxWidth)
{
    juce::AttributedString string;
    string.setJustification (juce::Justification::topLeft);
    string.append (text, font, colour);
    juce::TextLayout layout;
    layout.createLayout (string, maxWidth);
    return layout;
}
} // namespace

//==============================================================================
int PluginLookAndFeel::getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth)
{
    // The name is trimmed exactly as createTabTextLayout trims it, and its width is rounded up so
    // the last glyph fits. A 41.3 px name with an overlap of 3 gives 42 + 6 + 20 = 68.
    int width = (int) std::ceil (
                    manager.getFancyFont (tabFontSize).getStringWidthFloat (button.getButtonText().trim())) +
                2 * getTabButtonOverlap (tabDepth) + 20;
    // In a vertical bar the tab's length runs down the screen, so the extra component adds its
    // height instead of its width.
    if (auto* extra = button.getExtraComponent())
        width += button.getTabbedButtonBar().isVertical() ? extra->getHeight() : extra->getWidth();
    return width;
}

juce::Rectangle<int> PluginLookAndFeel::getTabButtonExtraComponentBounds (const juce::TabBarButton&,
                                                                          juce::Rectangle<int>& textArea,
                                                                          juce::Component&)
{
    // The component gets the leftmost 24 px, or the whole width if there is less. Its bounds must
    // be taken before textArea, which is also an output, is overwritten below.
    const int d = juce::jmin (textArea.getWidth(), 24);
    const juce::Rectangle<int> bounds (textArea.getX(), textArea.getY() + 2, d, textArea.getHeight());
    // The text keeps what is left, starting on the component's last pixel column: x 10 and width
    // 100 become x 33 and width 76.
    textArea = {
        textArea.getX() + d - 1, textArea.getY() + 1, textArea.getWidth() - d, textArea.getHeight()
    };
    return bounds;
}

void PluginLookAndFeel::drawTabbedButtonBarBackground (juce::TabbedButtonBar& bar, juce::Graphics& g)
{
    const int w = bar.getWidth(), h = bar.getHeight();
    g.setColour (textColour.withAlpha (light ? 0.1f : 0.08f));
    // The one-pixel line goes on the edge facing the page content, so tabs at the top get it along
    // the bottom of the bar.
    switch (bar.getOrientation())
    {
        case juce::TabbedButtonBar::TabsAtTop:
            g.fillRect (0, h - 1, w, 1);
            break;
        case juce::TabbedButtonBar::TabsAtBottom:
            g.fillRect (0, 0, w, 1);
            break;
        case juce::TabbedButtonBar::TabsAtLeft:
            g.fillRect (w - 1, 0, 1, h);
            break;
        case juce::TabbedButtonBar::TabsAtRight:
            g.fillRect (0, 0, 1, h);
            break;
    }
}

// The underline marks keyboard focus. maxWidth is measured along the reading direction, so for
// vertical tabs drawTabButton passes the height of the text area.
void PluginLookAndFeel::createTabTextLayout (const juce::TabBarButton& button,
                                             juce::Colour colour,
                                             juce::TextLayout& layout,
                                             float maxWidth)
{
    auto font = manager.getFancyFont (tabFontSize);
    font.setUnderline (button.hasKeyboardFocus (false));
    juce::AttributedString string;
    string.setJustification (juce::Justification::centred);
    string.append (button.getButtonText().trim(), font, colour);
    layout.createLayout (string, maxWidth);
}

// Paints back to front: hover fill, focus ring, indicator of the front tab, then the name. The
// name comes last because it is drawn under a transform that must not affect the other shapes.
void PluginLookAndFeel::drawTabButton (juce::TabBarButton& button,
                                       juce::Graphics& g,
                                       bool isMouseOver,
                                       bool isMouseDown)
{
    auto& bar = button.getTabbedButtonBar();
    const auto orientation = bar.getOrientation();
    const bool vertical = bar.isVertical();
    const bool front = button.getIndex() == bar.getCurrentTabIndex();
    const bool enabled = button.isEnabled();
    const bool focused = button.hasKeyboardFocus (false);
    const bool hot = enabled && (isMouseOver || isMouseDown || focused);
    const auto A = light ? emphasisColour : windowColour;

    const auto active = button.getActiveArea().toFloat();
    const float c = vertical ? 2.0f : 2.5f;
    // The tab body is inset 2 px at the sides and c at top and bottom, then snapped to whole
    // pixels. In a vertical bar an active area of 30 x 80 at the origin becomes 26 x 76 at (2, 2).
    // Tiny tabs stop at zero size instead of going negative.
    const juce::Rectangle<float> P ((float) juce::roundToInt (active.getX() + 2.0f),
                                    (float) juce::roundToInt (active.getY() + c),
                                    (float) juce::jmax (0, juce::roundToInt (active.getWidth() - 4.0f)),
                                    (float) juce::jmax (0, juce::roundToInt (active.getHeight() - 2.0f * c)));
    // The corner radius is 42% of the shorter side, capped at 6: a side of 10 gives 4.2, and the
    // cap applies from about 14.3 upwards.
    const float k =
        P.getHeight() == 0.0f ? 0.0f : juce::jmin (0.42f * juce::jmin (P.getWidth(), P.getHeight()), 6.0f);
    // The front tab gets no hover fill, as the indicator below already marks it.
    if (hot && ! front)
        fillRounded (g, P, k, textColour.withAlpha (isMouseDown ? 0.08f : 0.05f));
    // The half-pixel inset centres the 1 px stroke on whole pixels, keeping it sharp and inside
    // the tab body.
    if (focused)
        strokeRounded (g,
                       clamped (P.getX() + 0.5f, P.getY() + 0.5f, P.getWidth() - 1.0f, P.getHeight() - 1.0f),
                       k,
                       A.withAlpha (0.42f),
                       1.0f);
    // Disabled takes precedence, so even a disabled front tab loses its indicator and gets 35%
    // text. An enabled front tab gets opaque, slightly tinted text, and other tabs get 88% when
    // hot and 62% otherwise.
    juce::Colour colour;
    if (front && enabled)
    {
        // The indicator is shortened at both ends by 18% of the tab's length, at most 8 px: a 30
        // px wide tab loses 5.4 px per end, one of 100 px loses 8.
        const float i = juce::jmin (0.18f * P.getWidth(), 8.0f), j = juce::jmin (0.18f * P.getHeight(), 8.0f);
        juce::Rectangle<float> indicator;
        // The 2 px bar lies on the side facing the content, the same side as the line from
        // drawTabbedButtonBarBackground.
        switch (orientation)
        {
            case juce::TabbedButtonBar::TabsAtTop:
                indicator = clamped (P.getX() + i, P.getBottom() - 2.0f, P.getWidth() - 2.0f * i, 2.0f);
                break;
            case juce::TabbedButtonBar::TabsAtBottom:
                indicator = clamped (P.getX() + i, P.getY(), P.getWidth() - 2.0f * i, 2.0f);
                break;
            case juce::TabbedButtonBar::TabsAtLeft:
                indicator = clamped (P.getRight() - 2.0f, P.getY() + j, 2.0f, P.getHeight() - 2.0f * j);
                break;
            case juce::TabbedButtonBar::TabsAtRight:
                indicator = clamped (P.getX(), P.getY() + j, 2.0f, P.getHeight() - 2.0f * j);
                break;
        }
        fillRounded (g, PluginDrawing::rounded (indicator), 1.0f, A.withAlpha (0.92f));
        colour = textColour.interpolatedWith (A, 0.18f).withAlpha (1.0f);
    }
    else
        colour = textColour.withAlpha (! enabled ? 0.35f : (front ? 1.0f : (hot ? 0.88f : 0.62f)));

    const auto area = button.getTextArea();
    const float x = (float) area.getX(), y = (float) area.getY(), w = (float) area.getWidth(),
                h = (float) area.getHeight();
    // Text is laid out horizontally and rotated afterwards, so the sides swap for vertical tabs: a
    // 30 x 120 area gives a layout 120 wide and 30 high.
    const float layoutWidth = vertical ? h : w, layoutHeight = vertical ? w : h;
    juce::TextLayout layout;
    createTabTextLayout (button, colour, layout, layoutWidth);
    juce::AffineTransform transform;
    // Rotation is about the origin, so the translation has to bring the layout back into the text
    // area. On the left, text starts at the bottom-left corner and reads upwards; on the right, it
    // starts at the top-right corner and reads downwards.
    switch (orientation)
    {
        case juce::TabbedButtonBar::TabsAtLeft:
            transform =
                juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi).translated (x, y + h);
            break;
        case juce::TabbedButtonBar::TabsAtRight:
            transform =
                juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi).translated (x + w, y);
            break;
        default:
            transform = juce::AffineTransform::translation (x, y);
            break;
    }
    // Restores the graphics state on leaving the scope, so the rotation does not leak into
    // whatever is painted next.
    const juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (transform);
    layout.draw (g, { 0.0f, 0.0f, layoutWidth, layoutHeight });
}

//==============================================================================
void PluginLookAndFeel::drawResizableWindowBorder (
    juce::Graphics& g, int w, int h, const juce::BorderSize<int>&, juce::ResizableWindow&)
{
    // The border size is ignored and the full w x h area is painted. The light style is a flat
    // fill, while the dark style lays a texture over its base colour and so must fill first.
    if (light)
    {
        g.setColour (backgroundColour.interpolatedWith (windowColour, 0.018f));
        g.fillRect (0, 0, w, h);
        return;
    }
    g.setColour (backgroundColour);
    g.fillRect (0, 0, w, h);
    manager.drawTexture (g,
                         { 0.0f, 0.0f, (float) w, (float) h },
                         false,
                         PluginLookAndFeelManager::TEXTURE_PANEL,
                         PluginLookAndFeelManager::TEXTURE_SHAPE_RECTANGLE,
                         0.12f,
                         false);
}

void PluginLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window,
                                                    juce::Graphics& g,
                                                    int w,
                                                    int h,
                                                    int titleSpaceX,
                                                    int titleSpaceW,
                                                    const juce::Image* icon,
                                                    bool drawTitleTextOnLeft)
{
    if (w * h == 0)
        return;
    if (light)
    {
        g.setColour (backgroundColour.interpolatedWith (juce::Colours::white, 0.24f)
                         .interpolatedWith (windowColour, 0.018f));
        g.fillRect (0, 0, w, h);
        g.setColour (textColour.withAlpha (0.16f));
        g.fillRect (0, h - 1, w, 1);
    }
    else
        manager.drawTexture (g,
                             { 0.0f, 0.0f, (float) w, (float) h },
                             true,
                             PluginLookAndFeelManager::TEXTURE_PANEL,
                             PluginLookAndFeelManager::TEXTURE_SHAPE_ROUNDED,
                             0.12f,
                             false);
    // Tested only after the background is painted: the flag suppresses the icon and the name,
    // while the bar itself stays.
    if (flag (window, PluginStyleFlags::hideDocumentWindowTitle))
        return;
    auto font = getAudiowideFont (13.0f);
    // Replaces the size requested above, so the title scales with the bar: a height of 40 gives
    // 26. The icon takes its height from this font too.
    font.setHeight (0.65f * (float) h);
    const auto name = window.getName();
    int textW = (int) std::ceil (font.getStringWidthFloat (name));
    int iconW = 0, iconH = 0;
    if (icon != nullptr && icon->isValid())
    {
        iconH = (int) font.getHeight();
        // Keeps the icon's aspect ratio and adds 4 px of room. Multiplying before the integer
        // division preserves precision: a 64 x 32 icon at height 26 gives 26 * 64 / 32 + 4 = 56.
        iconW = iconH * icon->getWidth() / juce::jmax (1, icon->getHeight()) + 4;
        textW += iconW;
    }
    // Icon and name are placed as one block, centred on the whole bar and then pushed left if it
    // overruns the title space. With w 400, a title space of 250 from x 10 and a block of 200, x
    // moves from 100 to 60. Capping textW first ensures that this push never goes past
    // titleSpaceX.
    textW = juce::jmin (textW, titleSpaceW);
    int textX = drawTitleTextOnLeft ? titleSpaceX : juce::jmax (titleSpaceX, (w - textW) / 2);
    if (textX + textW > titleSpaceX + titleSpaceW)
        textX = titleSpaceX + titleSpaceW - textW;
    if (iconW > 0)
    {
        // Dims only the icon of an inactive window; the setColour call below replaces this opacity
        // for the name.
        g.setOpacity (window.isActiveWindow() ? 1.0f : 0.6f);
        g.drawImageWithin (
            *icon, textX, (h - iconH) / 2, iconW, iconH, juce::RectanglePlacement::centred, false);
        textX += iconW;
        textW -= iconW;
    }
    // A colour set on either the window or this look-and-feel wins; the scheme's default text
    // colour applies only when neither has one.
    const bool specified = window.isColourSpecified (juce::DocumentWindow::textColourId) ||
                           isColourSpecified (juce::DocumentWindow::textColourId);
    g.setColour (specified ? window.findColour (juce::DocumentWindow::textColourId)
                           : getCurrentColourScheme().getUIColour (ColourScheme::UIColour::defaultText));
    g.setFont (font);
    g.drawText (name, textX, 0, textW, h, juce::Justification::centredLeft, true);
}

//==============================================================================
juce::Rectangle<int> PluginLookAndFeel::getTooltipBounds (const juce::String& tipText,
                                                          juce::Point<int> mouse,
                                                          juce::Rectangle<int> parent)
{
    // Matches the fallback parent below, 400 - 12. With a real parent, a width of 300 allows 288,
    // while 100 and 1000 are limited to 120 and 420.
    float maxWidth = 388.0f;
    if (parent.getWidth() <= 0 || parent.getHeight() <= 0)
        parent = { mouse.x - 200, mouse.y - 200, 400, 400 };
    else
        maxWidth = (float) juce::jlimit (120, 420, parent.getWidth() - 12);
    const auto layout =
        tooltipLayout (tipText, manager.getRegularFont (tooltipFontSize), juce::Colours::black, maxWidth);
    // drawTooltip wraps at the box width minus 12, so the 14 added here leaves slack for the
    // truncation to int. A 100.7 px layout gives a box of 114 and 102 px for the text, which keeps
    // the line breaks the same.
    const int tw = (int) (layout.getWidth() + 14.0f), th = (int) (layout.getHeight() + 6.0f);
    // The tip opens towards the roomier side of the parent. With a parent 800 wide at x 0, a mouse
    // at 700 and a 150 px tip, x is 700 - 150 - 12 = 538.
    int x = mouse.x > parent.getCentreX() ? mouse.x - tw - 12 : mouse.x + 24;
    int y = mouse.y > parent.getCentreY() ? mouse.y - th - 6 : mouse.y + 6;
    // Slides the box back inside the parent: 700 with extent 150 in 0 to 800 becomes 650. A box
    // larger than the parent is pinned to its start, and the returned size is then cut to fit.
    const auto clampAxis = [] (int v, int start, int size, int extent) {
        if (v < start)
            return start;
        return extent > size ? start : juce::jmin (v, start + size - extent);
    };
    x = clampAxis (x, parent.getX(), parent.getWidth(), tw);
    y = clampAxis (y, parent.getY(), parent.getHeight(), th);
    return { x, y, juce::jmin (parent.getWidth(), tw), juce::jmin (parent.getHeight(), th) };
}

void PluginLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRect (0, 0, width, height);
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRect (0, 0, width, height, 1);
    const float textWidth = (float) juce::jmax (0, width - 12);
    const auto layout = tooltipLayout (text,
                                       manager.getRegularFont (tooltipFontSize),
                                       findColour (juce::TooltipWindow::textColourId),
                                       textWidth);
    layout.draw (g, { 6.0f, 2.0f, textWidth, (float) juce::jmax (0, height - 8) });
}

//==============================================================================
void PluginLookAndFeel::drawGroupComponentOutline (juce::Graphics& g,
                                                   int w,
                                                   int h,
                                                   const juce::String& text,
                                                   const juce::Justification& justification,
                                                   juce::GroupComponent& group)
{
    const bool enabled = group.isEnabled();
    const auto D = textColour.withAlpha (enabled ? (light ? 0.1f : 0.08f) : (light ? 0.05f : 0.04f));
    const float f = enabled ? 1.0f : 0.5f;
    // A group with text is drawn as a heading, with no outline around its contents, and returns
    // before the separator code below.
    if (text.isNotEmpty())
    {
        if (flag (group, PluginStyleFlags::groupDivider))
        {
            g.setColour (D);
            g.fillRect (0, 2, 1, h - 2);
        }
        const auto font = manager.getFancyFont (12.0f).withExtraKerningFactor (0.12f);
        const auto upper = text.toUpperCase();
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, upper, 0.0f, 0.0f);
        // Measures the upper-cased string in the spaced font, because that is what gets drawn. The
        // cap keeps 7 px free on each side, so a group 200 wide allows 186.
        const int tw = (int) juce::jmin (glyphs.getBoundingBox (0, -1, true).getWidth() + 2.0f,
                                         (float) juce::jmax (0, w - 14));
        // The box is only as wide as the text, so alignment comes from x and not from drawText.
        // For w 200 and tw 60, x is 7 for left, 70 for centred and 133 for right.
        int x = 7;
        if (justification.testFlags (juce::Justification::horizontallyCentred))
            x = (w - tw) / 2;
        else if (justification.testFlags (juce::Justification::right))
            x = w - 7 - tw;
        g.setFont (font);
        g.setColour (group.findColour (juce::GroupComponent::textColourId).withMultipliedAlpha (0.62f * f));
        g.drawText (upper, x, -1, tw, 15, juce::Justification::centredLeft, true);
        return;
    }
    g.setColour (D);
    // Without text the group acts as a separator along its longer direction: 200 x 10 gives a
    // horizontal line at y 5. Height is tested first, so a group small both ways also gets a
    // horizontal line, and one of at least 40 both ways draws nothing.
    if (h < 40)
        g.fillRect (2, h / 2, w - 4, 1);
    else if (w < 40)
        g.fillRect (w / 2, 2, 1, h - 4);
}

void PluginLookAndFeel::drawTableHeaderColumn (juce::Graphics& g,
                                               juce::TableHeaderComponent& header,
                                               const juce::String& name,
                                               int,
                                               int width,
                                               int height,
                                               bool isMouseOver,
                                               bool isMouseDown,
                                               int flags)
{
    const auto highlightColour = header.findColour (juce::TableHeaderComponent::highlightColourId);
    if (isMouseDown)
        g.fillAll (highlightColour);
    else if (isMouseOver)
        g.fillAll (highlightColour.withMultipliedAlpha (0.625f));
    juce::Rectangle<int> area (4, 0, juce::jmax (0, width - 8), juce::jmax (0, height));
    const auto textColourOfHeader = header.findColour (juce::TableHeaderComponent::textColourId);
    if ((flags &
         (juce::TableHeaderComponent::sortedForwards | juce::TableHeaderComponent::sortedBackwards)) != 0)
    {
        // Reserves a slot at the right for the arrow, half the header height wide. For a 100 x 24
        // column the slot is 12, the arrow is fitted into an 8 x 20 box at x 86, and the name
        // keeps 80 px.
        const int s = juce::jmin (area.getWidth(), height / 2);
        juce::Path arrow;
        // As y grows downwards, the apex at -0.8 points up for a forward sort and the one at 0.8
        // points down. Only the proportions matter, since the path is scaled to fit below.
        arrow.addTriangle (0.0f,
                           0.0f,
                           0.5f,
                           (flags & juce::TableHeaderComponent::sortedForwards) != 0 ? -0.8f : 0.8f,
                           1.0f,
                           0.0f);
        g.setColour (textColourOfHeader);
        g.fillPath (arrow,
                    arrow.getTransformToScaleToFit (clamped ((float) (4 + area.getWidth() - s + 2),
                                                             2.0f,
                                                             (float) s - 4.0f,
                                                             (float) height - 4.0f),
                                                    true));
        // Must come before the name is drawn, so that long names are shortened ahead of the arrow
        // and do not run under it.
        area.removeFromRight (s);
    }
    g.setColour (textColourOfHeader);
    // The font shrinks with low headers: height 10 gives 8, and from 15 upwards it stays at 13. A
    // height below 1 uses 13 directly.
    g.setFont (manager.getFancyFont (height < 1 ? 13.0f : juce::jlimit (3.0f, 13.0f, (float) height - 2.0f))
                   .boldened());
    g.drawText (name, area, juce::Justification::centredLeft, true);
}

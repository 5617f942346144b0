// Text buttons (body and text), toggle buttons, tick boxes and text-editor frames.

#include "framework/gui/lookandfeel/PluginLookAndFeel.h"

#include "framework/gui/lookandfeel/PluginLookAndFeelDrawing.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "framework/gui/lookandfeel/PluginStyleFlags.h"

using namespace PluginDrawing;

namespace
{

// One shared test for the three leveler flags, used by the dark body, the light body and the text
// routine. They have to agree on which buttons count as leveler buttons, so a new leveler flag
// belongs here rather than at the call sites.
bool hasLevelerKey (const juce::Component& c)
{
    return flag (c, PluginStyleFlags::levelerLimiterMode) || flag (c, PluginStyleFlags::levelerContourMode) ||
           flag (c, PluginStyleFlags::levelerCompensationAction);
}

// Accepts either JUCE setting: a button can be marked toggleable while its state is set from code,
// or it can flip itself on a click. Both need the on/off look.
bool isToggleable (const juce::Button& b)
{
    return b.isToggleable() || b.getClickingTogglesState();
}

// The connected edges form a bit mask, so any non-zero value means at least one side is joined to
// a neighbour.
bool isConnected (const juce::Button& b)
{
    return b.getConnectedEdgeFlags() != 0;
}

// Read together with isConnectedVertically to place a segment's "on" bar: only a button joined
// vertically and not sideways gets the bar on its right edge; the rest get it along the bottom.
bool isConnectedSideways (const juce::Button& b)
{
    return b.isConnectedOnLeft() || b.isConnectedOnRight();
}

bool isConnectedVertically (const juce::Button& b)
{
    return b.isConnectedOnTop() || b.isConnectedOnBottom();
}

/** The texture drawn over `area` clipped to `clip`: background texture, rounded shape, no cover. */
void textureIn (juce::Graphics& g,
                PluginLookAndFeelManager& manager,
                const juce::Path& clip,
                juce::Rectangle<float> area,
                float opacity,
                int index = PluginLookAndFeelManager::TEXTURE_BACKGROUND)
{
    // The saved state ends with this function, which undoes the clip. Without it the narrowed
    // region would stay in force and cut off the outlines and glows that callers draw next.
    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (clip);
    manager.drawTexture (
        g, area, false, index, PluginLookAndFeelManager::TEXTURE_SHAPE_ROUNDED, opacity, false);
}

/** The subpage marker's vertical extent for a body of height H: (offset from the top, height). */
std::pair<float, float> subpageMarkerSpan (float H)
{
    // The top inset is 18% of the height, held between 4 and 7, and the length leaves the same
    // inset at the bottom. A height of 20 gives 3.6, raised to 4, so the span is (4, 12); 30 gives
    // (5.4, 19.2); 50 gives 9, lowered to 7, so (7, 36). Below a height of 8 the length is
    // negative, and callers pass it through clamped().
    float s = 0.18f * H, d = 2.0f * s;
    if (s < 4.0f)
        s = 4.0f, d = 8.0f;
    else if (s > 7.0f)
        s = 7.0f, d = 14.0f;
    return { s, H - d };
}
} // namespace

// Works out the state in two stages. The toggle state or the caption gives a first answer, then a
// property on the button may replace it. The body and text routines both ask here, so cap and
// caption light up together.
bool PluginLookAndFeel::isLevelerActive (juce::Button& button)
{
    bool active = false;
    if (isToggleable (button))
        active = button.getToggleState();
    else
    {
        // A button that cannot toggle is judged by its caption, ignoring case and outer spaces: "
        // Bypass " becomes "bypass" and counts as inactive, as does an empty caption, while any
        // caption not in this list counts as active. New wording for an off state has to be added
        // to the list.
        const auto text = button.getButtonText().trim().toLowerCase();
        active = ! (text.isEmpty() || text == "off" || text == "byp" || text == "bypass" || text == "out" ||
                    text == "disabled" || text == "none");
    }
    const auto& properties = button.getProperties();
    // The first answer is passed as the default, so it stands when the property is absent. With
    // both flags set, limiter mode is tested first and the compensation property is not read. A
    // button with only the contour flag keeps the first answer.
    if (flag (button, PluginStyleFlags::levelerLimiterMode))
        active = (bool) properties.getWithDefault (PluginStyleFlags::levelerLimiterActive, active);
    else if (flag (button, PluginStyleFlags::levelerCompensationAction))
        active = (bool) properties.getWithDefault (PluginStyleFlags::levelerCompensationActionActive, active);
    return active;
}

//==============================================================================
void PluginLookAndFeel::drawButtonBackground (
    juce::Graphics& g, juce::Button& button, const juce::Colour& background, bool highlighted, bool down)
{
    // Without the themed flag the stock JUCE body is used, but only in the dark scheme; in the
    // light scheme these buttons are still drawn by the code below. This test comes first, so an
    // unthemed button in the dark scheme ignores its other style flags.
    if (! flag (button, PluginStyleFlags::themed) && ! light)
    {
        LookAndFeel_V4::drawButtonBackground (g, button, background, highlighted, down);
        return;
    }
    const bool enabled = button.isEnabled();
    // Passing true counts the mouse or the keyboard focus being on a child component as being on
    // the button, so the button stays lit while the pointer is over something placed inside it.
    const bool mouseOver = button.isMouseOver (true);
    const bool focus = button.hasKeyboardFocus (true);
    // Handled before the light scheme branches off, so one call serves both schemes and
    // drawButtonBackgroundLight does not need to know this flag.
    if (flag (button, PluginStyleFlags::comboBoxLike))
    {
        const bool hot = enabled && (mouseOver || focus || highlighted || down);
        drawComboBoxBody (g,
                          findColour (juce::ComboBox::backgroundColourId),
                          enabled,
                          hot,
                          down,
                          button.getLocalBounds().toFloat(),
                          flag (button, PluginStyleFlags::highlight),
                          true);
        return;
    }
    if (light)
    {
        drawButtonBackgroundLight (g, button, highlighted, down);
        return;
    }

    const bool highlight = flag (button, PluginStyleFlags::highlight);
    const bool subpage = flag (button, PluginStyleFlags::subpage);
    const bool lev = hasLevelerKey (button);
    const bool toggleable = isToggleable (button);
    const bool connected = isConnected (button);
    const int edges = button.getConnectedEdgeFlags();
    // Each layer below is placed relative to this body rectangle rather than the component bounds.
    // drawButtonText calls bodyOf with the same size to line its leveler caption up with the cap
    // drawn here.
    const auto B = bodyOf (button.getWidth(), button.getHeight());
    const float X = B.getX(), Y = B.getY(), W = B.getWidth(), H = B.getHeight();
    const bool hot = enabled && (mouseOver || focus || highlighted || down);

    enum class Style
    {
        segment,
        leveler,
        plain
    } style;
    bool toggleOn = false;
    // The order decides overlaps. A leveler flag wins even over a joined toggle; next, a button is
    // a segment if it carries the flag or is a toggle joined to a neighbour; the rest are plain.
    // toggleOn stays false for leveler buttons, which use isLevelerActive instead.
    if (lev)
        style = Style::leveler;
    else if (flag (button, PluginStyleFlags::segmented) || (toggleable && connected))
        style = Style::segment;
    else
    {
        style = Style::plain;
        toggleOn = toggleable && button.getToggleState();
    }

    if (style == Style::segment)
    {
        toggleOn = toggleable && button.getToggleState();
        const auto P = connectedRoundedRectangle (B, 6.0f, edges);
        const auto A = highlight ? windowColour : accentColour;
        const auto F = backgroundColour.darker (0.2f);
        // A segment that is on takes its tint from A and ignores hover here; only one that is off
        // brightens when hot. Hover on an "on" segment shows in the texture strength further down.
        auto C = toggleOn ? F.brighter (0.08f).interpolatedWith (A, highlight ? 0.1f : 0.07f)
                          : (hot ? F.brighter (0.03f) : F);
        if (! enabled)
            C = C.withMultipliedAlpha (0.55f);
        if (down)
            C = C.darker (0.1f);
        // An off segment at rest gets a quiet fill with one outline. On or hot segments take the
        // richer branch with texture and a double edge. A disabled segment is never hot, so it
        // comes here unless it is on.
        if (! toggleOn && ! hot)
        {
            g.setGradientFill (gradient (towardsBackground (C, 0.55f),
                                         { X, Y },
                                         awayFromBackground (C, 0.06f),
                                         { X, Y + H },
                                         false,
                                         0.45,
                                         towardsBackground (C, 0.35f)));
            g.fillPath (P);
            strokePath (g, P, black.withAlpha (0.26f), 1.0f);
        }
        else
        {
            // R weakens the whole effect for a segment that is merely hot. When on, R is 1 and the
            // end colour moves 0.28 + 0.3 = 0.58 towards the background; when hot but off, it
            // moves 0.28 + 0.165 = 0.445, and the white edge drops from 0.08 to 0.044.
            const float R = toggleOn ? 1.0f : 0.55f;
            g.setGradientFill (gradient (awayFromBackground (C, toggleOn ? 0.2f : 0.146f),
                                         { X + 0.2f * W, Y + 0.1f * H },
                                         towardsBackground (C, 0.28f + 0.3f * R),
                                         { X + W, Y + H },
                                         true,
                                         0.55,
                                         towardsBackground (C, 0.18f + 0.14f * R)));
            g.fillPath (P);
            textureIn (g, manager, P, B, 0.048f * R * (hot ? 1.1f : 1.0f));
            const auto P2 = roundedRectangle (clamped (X + 1.0f, Y + 1.0f, W - 2.0f, H - 2.0f), 5.0f);
            strokePath (g, P, white.withAlpha (0.08f * R), 1.0f);
            strokePath (g, P2, black.withAlpha (0.3f * R), 1.0f);
        }
        if (toggleOn && enabled)
        {
            // The gloss covers the upper 55% of the body less a 2 pixel margin. At a height of 4
            // or less nothing remains inside the margin, so the height becomes 0 instead of
            // negative.
            fillGloss (g,
                       clamped (X + 2.0f, Y + 2.0f, W - 4.0f, H <= 4.0f ? 0.0f : 0.55f * (H - 4.0f)),
                       4.0f,
                       0.08f);
            // A wide faint stroke under a narrower, stronger one makes the edge appear to glow.
            // The same pairing is used for the other lit outlines below.
            strokePath (g, P, A.withAlpha (0.12f), 2.5f);
            strokePath (g, P, A.withAlpha (0.3f), 1.5f);
        }
        // Only the right-hand or lower of two joined segments draws the seam, as a dark line with
        // a faint light one beside it, so a shared edge is not drawn twice. A segment joined both
        // on the left and on top gets just the left seam.
        if (button.isConnectedOnLeft())
        {
            g.setColour (black.withAlpha (0.32f));
            g.fillRect (X, Y, 1.0f, H);
            g.setColour (white.withAlpha (0.05f));
            g.fillRect (X + 1.0f, Y, 1.0f, H);
        }
        else if (button.isConnectedOnTop())
        {
            g.setColour (black.withAlpha (0.32f));
            g.fillRect (X, Y, W, 1.0f);
            g.setColour (white.withAlpha (0.05f));
            g.fillRect (X, Y + 1.0f, W, 1.0f);
        }
        if (toggleOn && enabled)
        {
            // The rectangle starts empty and stays so when the side is too short, which skips the
            // drawing below. A body 30 high gives a bar 18 long in a vertical stack; at 13 or less
            // there is none.
            juce::Rectangle<float> bar;
            // Bars in a vertical stack run down the right edge, since a bottom bar would sit on
            // the seam to the next segment. A segment also joined sideways keeps the bottom bar.
            if (isConnectedVertically (button) && ! isConnectedSideways (button))
            {
                if (H - 12.0f > 1.0f)
                    bar = { X + W - 3.0f, Y + 6.0f, 3.0f, H - 12.0f };
            }
            else if (W - 12.0f > 1.0f)
                bar = { X + 6.0f, Y + H - 3.0f, W - 12.0f, 3.0f };
            if (! bar.isEmpty())
            {
                // The halo goes down first and reaches 2 pixels above and below the bar, so a 3
                // pixel bottom bar has a halo 7 pixels high.
                fillRounded (g,
                             bar.withY (bar.getY() - 2.0f).withHeight (bar.getHeight() + 4.0f),
                             1.0f,
                             A.withAlpha (0.28f));
                fillRounded (g, bar, 1.0f, A.withAlpha (0.9f));
            }
        }
        if (enabled)
        {
            // A highlighted segment has a ring even at rest, and focus only strengthens it from
            // 0.16 to 0.22. An ordinary one gets a thinner ring, and only while focused.
            if (highlight)
                strokePath (g, P, A.withAlpha (focus ? 0.22f : 0.16f), 1.5f);
            else if (focus)
                strokePath (g, P, A.withAlpha (0.22f), 1.0f);
        }
        return;
    }

    if (style == Style::leveler)
    {
        const bool active = isLevelerActive (button);
        // E fades the black and white edge lines of a disabled button. The fills have factors of
        // their own, so a change to the disabled look has to touch both.
        const float E = enabled ? 1.0f : 0.55f;
        // h is the opacity of the outer body, so whatever is behind the button shows through.
        // Active wins over hot: 0.68, 0.6 or 0.52. A disabled button cannot be hot, so it ends at
        // 0.374 when active and 0.286 when not.
        float h = active ? 0.68f : (hot ? 0.6f : 0.52f);
        if (! enabled)
            h *= 0.55f;
        auto V = active ? backgroundColour.interpolatedWith (windowColour, 0.07f) : backgroundColour;
        if (hot)
            V = V.brighter (0.02f);
        if (down)
            V = V.darker (0.08f);
        if (! enabled)
            V = V.withMultipliedAlpha (0.55f);
        const float m = juce::jmin (W, H);
        // The radius is 35% of the shorter side and stops at 6: a side of 10 gives 3.5, while a
        // side of 18 would give 6.3 and is held at 6.
        const float r = juce::jmin (0.35f * m, 6.0f);
        const auto P = connectedRoundedRectangle (B, r, edges);
        if (! connected)
            drawControlShadow (g, button, B);
        g.setGradientFill (gradient (V.brighter (0.022f).withAlpha (h),
                                     { X + 0.2f * W, Y },
                                     towardsBackground (V, 0.12f).withAlpha (h),
                                     { X + W, Y + H },
                                     true,
                                     0.55,
                                     V.interpolatedWith (windowColour, active ? 0.1f : (hot ? 0.05f : 0.02f))
                                         .darker (0.1f)
                                         .withAlpha (0.92f * h)));
        g.fillPath (P);
        textureIn (g, manager, P, B, hot ? 0.01848f : 0.0168f);
        strokePath (g, P, black.withAlpha (0.24f * E), 1.0f);
        const auto inner = clamped (X + 1.0f, Y + 1.0f, W - 2.0f, H - 2.0f);
        // The inner outlines sit one pixel in, so their radius is one less than the outer one,
        // which keeps the curves parallel; jmax stops it at 1 for very small buttons.
        const auto P2 = connectedRoundedRectangle (inner, juce::jmax (1.0f, r - 1.0f), edges);
        strokePath (g, P2, black.withAlpha (0.15f * E), 1.0f);
        strokePath (
            g,
            connectedRoundedRectangle (inner.translated (0.0f, 1.0f), juce::jmax (1.0f, r - 1.0f), edges),
            white.withAlpha (0.05f * E),
            1.0f);

        // From here on the inner display is placed. Its sides are inset by s, top and bottom by
        // 0.85 s. For a body of 80 by 30, s is 3.6, so the display starts 3.6 in and 3.06 down and
        // measures 72.8 by 23.88. drawButtonText repeats this arithmetic to place the caption, so
        // a change here must be made there too.
        const float s = juce::jlimit (2.0f, 5.0f, 0.12f * m);
        float x0 = X + s, y0 = Y + 0.85f * s, w0 = juce::jmax (0.0f, W - 2.0f * s), h0 = H - 1.7f * s,
              r0 = 0.0f;
        if (h0 <= 0.0f)
            h0 = 0.0f, r0 = 0.0f;
        else if (h0 > 6.0f)
        {
            // Taking a pixel off the height and moving down by half a pixel keeps the display
            // centred. In the 80 by 30 example the height becomes 22.88 and the top 3.56. Displays
            // 6 high or less keep their full height.
            h0 = juce::jmax (0.0f, h0 - 1.0f);
            y0 += 0.5f;
            r0 = 0.45f * h0;
        }
        else
            r0 = 0.45f * h0;
        // A pressed display sinks by one pixel while the outer body stays put; the caption makes
        // the same move in drawButtonText.
        if (down)
            y0 += 1.0f;
        // The display's radius may not exceed the outer radius less 2, so its corners stay tighter
        // than the body's. With a height of 22.88, 45% would be 10.3, but an outer radius of 6
        // limits it to 4.
        r0 = juce::jmin (r0, juce::jmax (1.0f, r - 2.0f));
        const auto P4 = roundedRectangle ({ x0, y0, w0, h0 }, r0);
        const auto L0 = backgroundColour.interpolatedWith (black, 0.55f);
        // The darkened display picks up 10% of the window colour when active and only a trace of
        // the text colour otherwise, so the state can be seen even on a button without a caption.
        auto L = active ? L0.interpolatedWith (windowColour, 0.1f) : L0.interpolatedWith (textColour, 0.04f);
        if (hot)
            L = L.brighter (0.01f);
        if (! enabled)
            L = L.withMultipliedAlpha (0.6f);
        g.setGradientFill (gradient (L.brighter (0.055f),
                                     { x0, y0 },
                                     towardsBackground (L, 0.55f),
                                     { x0, y0 + h0 },
                                     false,
                                     0.55,
                                     L.interpolatedWith (black, 0.18f)));
        g.fillPath (P4);
        strokePath (g, P4, black.withAlpha (0.85f * E), 1.0f);
        const auto inner5 = clamped (x0 + 1.0f, y0 + 1.0f, w0 - 2.0f, h0 - 2.0f);
        const float r5 = juce::jmax (1.0f, r0 - 1.0f);
        // A dark line and, one pixel lower, a faint light one make the display look sunk into the
        // body.
        strokePath (g, roundedRectangle (inner5, r5), black.withAlpha (0.55f * E), 1.0f);
        strokePath (
            g, roundedRectangle (inner5.translated (0.0f, 1.0f), r5), white.withAlpha (0.04f * E), 1.0f);
        fillGloss (g,
                   clamped (x0 + 1.0f, y0 + 1.0f, w0 - 2.0f, 0.55f * juce::jmax (0.0f, h0 - 2.0f)),
                   r5,
                   0.05f * E);
        if (enabled && (active || hot))
        {
            // An active button glows at full strength and one that is merely hot at 65%. With
            // focus, the inner ring is 0.22 when active and 0.143 when only hot.
            const float k = active ? 1.0f : 0.65f;
            strokePath (g, P, windowColour.withAlpha ((focus ? 0.12f : 0.08f) * k), 1.5f);
            strokePath (g, P, windowColour.withAlpha ((focus ? 0.22f : 0.15f) * k), 1.0f);
        }
        return;
    }

    // Plain style.
    auto K = toggleOn
                 ? textColour
                 : (subpage ? backgroundColour.interpolatedWith (windowColour, 0.045f) : backgroundColour);
    if (! enabled)
        K = K.withMultipliedAlpha (0.55f);
    const auto P = connectedRoundedRectangle (B, 6.0f, edges);
    // Pressed is tested before highlighted, because a button under the mouse is normally both
    // while it is held down.
    if (down)
        K = towardsBackground (K, 0.15f);
    else if (highlighted)
        K = awayFromBackground (K, 0.02f);
    g.setGradientFill (gradient (K.brighter (0.0275f),
                                 { X, Y },
                                 K.darker (0.175f),
                                 { X + W, Y + H },
                                 true,
                                 0.55,
                                 towardsBackground (K, 0.1f)));
    g.fillPath (P);
    textureIn (g, manager, P, B, highlighted ? 0.24f : 0.192f);
    // The outline colour is chosen apart from the fill, so a highlighted button can have a 2 pixel
    // edge in a window and text colour mix while its body stays the same as that of its
    // neighbours.
    auto K1 = highlight ? windowColour.interpolatedWith (textColour, 0.5f) : K;
    if (! enabled)
        K1 = K1.withMultipliedAlpha (0.55f);
    const auto c = K1.brighter (0.22f).withAlpha (0.3f);
    const auto second = highlight ? awayFromBackground (K1, 0.1f).withAlpha (0.4f)
                                  : towardsBackground (K1, 0.6f).withAlpha (0.4f);
    const float width = highlight ? 2.0f : 1.0f;
    strokePath (g, P, c, width);
    // A second stroke of the same width goes over the flat one. The gradient is radial, centred on
    // the top-left corner and reaching its second colour at the bottom-right one, so the edge
    // changes tone across the button.
    g.setGradientFill (juce::ColourGradient (c, X, Y, second, X + W, Y + H, true));
    g.strokePath (P, juce::PathStrokeType (width));
    // The "on" underline: a 4 pixel halo that extends 1 pixel below the body, then a 2 pixel line
    // that ends exactly at its bottom. It is left out when disabled, where the fill alone shows
    // the state.
    if (toggleOn && enabled)
    {
        const auto T = highlight ? windowColour : accentColour;
        fillRounded (g, clamped (X + 6.0f, Y + H - 3.0f, W - 12.0f, 4.0f), 1.0f, T.withAlpha (0.3f));
        fillRounded (g, clamped (X + 6.0f, Y + H - 2.0f, W - 12.0f, 2.0f), 1.0f, T.withAlpha (0.65f));
    }
    if (subpage)
    {
        const auto [offset, length] = subpageMarkerSpan (H);
        // The marker is 2.5 wide and sits 1 pixel inside either edge: X + W - 3.5 + 2.5 ends at X
        // + W - 1. A back button has it on the right, opposite the arrow that drawButtonText puts
        // on the left; a forward button is the mirror image.
        const float x = flag (button, PluginStyleFlags::subpageBack) ? X + W - 3.5f : X + 1.0f;
        const float y = Y + offset;
        // Brightness has three levels: 0.92 when lit, 0.64 at rest and 0.24 when disabled. The
        // halo behind the marker uses 18% of the same value, so the two fade together.
        const bool lit = enabled && (down || highlighted || focus);
        const float u = lit ? 0.92f : (enabled ? 0.64f : 0.24f);
        fillRounded (
            g, clamped (x - 1.0f, y - 1.5f, 4.5f, length + 3.0f), 2.0f, windowColour.withAlpha (0.18f * u));
        fillRounded (g, clamped (x, y, 2.5f, length), 1.25f, windowColour.withAlpha (u));
    }
    if (enabled && (highlighted || focus))
        strokePath (g, P, textColour.withAlpha (0.12f), highlight ? 1.5f : 1.0f);
}

// The light scheme's body: flat fills, one outline and no textures or gradients. It is called from
// drawButtonBackground once combo-box-like buttons have been dealt with. A leveler flag does not
// select a separate shape here; it only changes how the active state is found.
void PluginLookAndFeel::drawButtonBackgroundLight (juce::Graphics& g,
                                                   juce::Button& button,
                                                   bool highlighted,
                                                   bool down)
{
    const bool enabled = button.isEnabled();
    // One factor fades the fill, outline and seam of a disabled button. The bar is not drawn at
    // all in that state, and the subpage marker has its own disabled opacity.
    const float m = enabled ? 1.0f : 0.42f;
    const bool focus = button.hasKeyboardFocus (true);
    const bool hot = enabled && (button.isMouseOver (true) || highlighted || down || focus);
    const bool toggleable = isToggleable (button);
    const bool segmentLook =
        flag (button, PluginStyleFlags::segmented) || (toggleable && isConnected (button));
    const bool highlight = flag (button, PluginStyleFlags::highlight);
    const bool subpage = flag (button, PluginStyleFlags::subpage);
    // Leveler buttons take their state from isLevelerActive, so captions and properties count. The
    // others need to be toggleable as well as switched on.
    const bool active =
        hasLevelerKey (button) ? isLevelerActive (button) : (toggleable && button.getToggleState());
    // A subpage button rests on the surface colour only while it is off. Once on, it falls through
    // to the common active fill.
    const bool markerBase = subpage && ! active;
    // b is the tint for fill, outline, bar and marker alike. The highlight flag is tested first,
    // so it overrides the colour that colourIndex would select.
    const auto b =
        highlight ? windowColour.darker (0.08f) : (colourIndex == 1 ? emphasisColour : accentColour);
    const auto Fb = segmentLook ? surfaceColour : controlColour;
    juce::Colour fill;
    if (markerBase)
        fill = hot ? Fb.interpolatedWith (b, 0.055f)
                   : (highlight ? surfaceColour.interpolatedWith (b, 0.03f) : surfaceColour);
    else if (active)
        fill = controlOnColour.interpolatedWith (b, 0.035f);
    else if (hot)
        fill = Fb.interpolatedWith (b, 0.055f);
    else
        fill = highlight ? Fb.interpolatedWith (b, 0.03f) : Fb;
    // Applied after the choice above, so pressing still shows on an active button, whose fill does
    // not react to hover.
    if (down)
        fill = fill.interpolatedWith (textColour, 0.055f);

    const auto B = bodyOf (button.getWidth(), button.getHeight());
    const float X = B.getX(), Y = B.getY(), W = B.getWidth(), H = B.getHeight();
    const auto P = connectedRoundedRectangle (B, 6.0f, button.getConnectedEdgeFlags());
    g.setColour (fill.withMultipliedAlpha (m));
    g.fillPath (P);
    juce::Colour outline;
    // Being active comes first and hides the hover change in the outline colour. Focus is kept
    // apart from this: it widens the line to 1.5, so it can be seen in each of these states.
    if (active)
        outline = b.withAlpha (0.42f);
    else if (highlight)
        outline = b.withAlpha (hot ? 0.3f : 0.22f);
    else if (hot)
        outline = b.withAlpha (0.3f);
    else
        outline = textColour.withAlpha (0.15f);
    strokePath (g, P, outline.withMultipliedAlpha (m), focus ? 1.5f : 1.0f);
    g.setColour (textColour.withAlpha (0.1f * m));
    // As in the dark scheme, the seam is drawn only by the segment to the right of or below the
    // shared edge, and the left side is tested before the top.
    if (button.isConnectedOnLeft())
        g.fillRect (X, Y, 1.0f, H);
    else if (button.isConnectedOnTop())
        g.fillRect (X, Y, W, 1.0f);
    if (enabled && segmentLook && active)
    {
        // The bar follows the dark scheme's placement rule: right edge in a purely vertical stack,
        // bottom edge otherwise. It is 2 pixels thick instead of 3 and has no halo.
        const auto bar = isConnectedVertically (button) && ! isConnectedSideways (button)
                             ? clamped (X + W - 2.0f, Y + 6.0f, 2.0f, H - 12.0f)
                             : clamped (X + 6.0f, Y + H - 2.0f, W - 12.0f, 2.0f);
        fillRounded (g, bar, 1.0f, b.withAlpha (0.88f));
    }
    if (subpage)
    {
        // Both schemes take the span from the same helper, so the marker keeps its height when the
        // scheme changes. It is 2 wide here, hence the 3.0 offset that again leaves 1 pixel to the
        // right edge.
        const auto [offset, length] = subpageMarkerSpan (H);
        const float x = flag (button, PluginStyleFlags::subpageBack) ? X + W - 3.0f : X + 1.0f;
        fillRounded (g,
                     clamped (x, Y + offset, 2.0f, length),
                     1.0f,
                     b.withAlpha (enabled ? (hot ? 0.9f : 0.62f) : 0.22f));
    }
}

//==============================================================================
juce::Font PluginLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    // The size follows the height less 2, between 3 and 13: a height of 12 gives 10, and 15 or
    // more gives 13. A height of zero or less means none is known and gives 13, not the minimum of
    // 3.
    const float size = buttonHeight <= 0 ? 13.0f : (float) juce::jlimit (3, 13, buttonHeight - 2);
    return flag (button, PluginStyleFlags::symbolic) ? manager.getSymbolicFont (size)
                                                     : manager.getFancyFont (size);
}

void PluginLookAndFeel::drawButtonText (juce::Graphics& g,
                                        juce::TextButton& button,
                                        bool highlighted,
                                        bool down)
{
    // The caption takes one of four routes, tested in this order: unthemed, combo-box-like,
    // leveler in the dark scheme, and general. The order has to stay in step with
    // drawButtonBackground, or a caption will not suit the body under it. In the light scheme a
    // leveler button uses the general route.
    const int width = button.getWidth(), height = button.getHeight();
    const bool enabled = button.isEnabled();
    const bool focus = button.hasKeyboardFocus (true);
    const bool mouseOver = button.isMouseOver (true);
    const bool hot = enabled && (mouseOver || focus || highlighted || down);

    if (! flag (button, PluginStyleFlags::themed))
    {
        const auto font = getTextButtonFont (button, height);
        g.setFont (font);
        // Unthemed buttons ask the button itself for its colours, so per-button overrides work.
        // The themed routes use this class's own palette instead.
        g.setColour (button
                         .findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                              : juce::TextButton::textColourOffId)
                         .withMultipliedAlpha (enabled ? 1.0f : 0.5f));
        const int yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
        // The side margins grow with half the shorter side and are limited by f. For a button 80
        // by 24, corner is 12, so a free side asks for 6 and a joined side for 2 + 3 = 5.
        const int corner = juce::jmin (height, width) / 2;
        const int f = juce::roundToInt (font.getHeight() * 0.6f);
        const int left = juce::jmin (f, button.isConnectedOnLeft() ? 2 + corner / 4 : corner / 2);
        const int right = juce::jmin (f, button.isConnectedOnRight() ? 2 + corner / 4 : corner / 2);
        const int textWidth = width - left - right;
        if (textWidth > 0)
            g.drawText (button.getButtonText(),
                        left,
                        yIndent,
                        textWidth,
                        height - 2 * yIndent,
                        juce::Justification::centred,
                        true);
        return;
    }
    if (flag (button, PluginStyleFlags::comboBoxLike))
    {
        g.setFont (getTextButtonFont (button, height));
        // The caption starts 7 pixels in and is 30 narrower than the button, which leaves 23
        // pixels free on the right: a width of 100 puts the text between 7 and 77. jmax keeps the
        // size at zero or more on tiny buttons.
        g.setColour (findColour (juce::ComboBox::textColourId).withMultipliedAlpha (enabled ? 1.0f : 0.5f));
        g.drawText (button.getButtonText(),
                    juce::Rectangle<int> (7, 1, juce::jmax (0, width - 30), juce::jmax (0, height - 4)),
                    juce::Justification::centredLeft,
                    true);
        return;
    }
    if (hasLevelerKey (button) && ! light)
    {
        // With no caption there is nothing to place, but the body has still been drawn, and an
        // empty caption also counts as inactive in isLevelerActive unless a property says
        // otherwise.
        const auto text = button.getButtonText().trim();
        if (text.isEmpty())
            return;
        const bool active = isLevelerActive (button);
        const float E = enabled ? 1.0f : 0.45f;
        const auto B = bodyOf (width, height);
        const float m = juce::jmin (B.getWidth(), B.getHeight());
        // Repeats the display geometry from the leveler part of drawButtonBackground, including
        // the one pixel trim and the pressed shift. If the two drift apart, the caption no longer
        // sits centred in its display.
        const float s = juce::jlimit (2.0f, 5.0f, 0.12f * m);
        const float x0 = B.getX() + s, w0 = juce::jmax (0.0f, B.getWidth() - 2.0f * s);
        float y0 = B.getY() + 0.85f * s, h0 = B.getHeight() - 1.7f * s;
        if (h0 > 6.0f)
        {
            h0 = juce::jmax (0.0f, h0 - 1.0f);
            y0 += 0.5f;
        }
        if (h0 > 0.0f && down)
            y0 += 1.0f;
        // Margins scale with the display but have minimums of 2 and 4. For the 72.8 by 22.88
        // display of an 80 by 30 body, pad is about 3.66 and side about 4.37, which leaves roughly
        // 64 by 15.6 for the text.
        const float pad = juce::jmax (0.16f * h0, 2.0f), side = juce::jmax (0.06f * w0, 4.0f);
        const auto area =
            rounded (clamped (x0 + side, y0 + pad, w0 - 2.0f * side, h0 <= 0.0f ? 0.0f : h0 - 2.0f * pad))
                .toNearestInt();
        // The font follows the display height instead of using getTextButtonFont: 62% of 22.88
        // gives about 14.2. The limits are 10 and 18.
        g.setFont (
            manager.getFancyFont (juce::jlimit (10.0f, 18.0f, 0.62f * h0)).withExtraKerningFactor (0.08f));
        auto colour = active ? windowColour : textColour.withMultipliedAlpha (0.7f);
        if (hot)
            colour = colour.brighter (0.07f);
        colour = colour.withMultipliedAlpha (E);
        const auto draw = [&] (juce::Colour c, int dx, int dy) {
            g.setColour (c);
            g.drawText (text, area.translated (dx, dy), juce::Justification::centred, true);
        };
        // An inactive caption gets a dark copy one pixel below and a faint light copy one pixel
        // above, so it looks embossed rather than lit. These go down first because later draws
        // cover them.
        if (! active && enabled)
        {
            draw (black.withAlpha (0.55f * E), 0, 1);
            draw (white.withAlpha (0.04f * E), 0, -1);
        }
        // Opacity is the product of the two values. An active caption gets 0.26, or 0.32 when hot;
        // an inactive but hot one gets 0.32 x 0.3 = 0.096. Both cases need an enabled button, so
        // for a disabled one glow stays 0 and the block below is skipped.
        float glow = 0.0f, glowFactor = 0.0f;
        if (active && enabled)
            glow = hot ? 0.32f : 0.26f, glowFactor = E;
        else if (! active && hot)
            glow = 0.32f, glowFactor = 0.3f * E;
        if (glow > 0.0f)
        {
            const auto c = windowColour.withAlpha (glow * glowFactor);
            // Four copies, each shifted by one pixel, form a soft outline without a blur. The
            // centred copy fills the middle, and the caption proper has to come last to stay sharp
            // on top.
            draw (c, 0, -1);
            draw (c, 0, 1);
            draw (c, -1, 0);
            draw (c, 1, 0);
            draw (windowColour.withAlpha ((hot ? 0.18f : 0.14f) * glowFactor), 0, 0);
        }
        draw (colour, 0, 0);
        return;
    }

    // General text.
    const bool highlight = flag (button, PluginStyleFlags::highlight);
    const bool subpage = flag (button, PluginStyleFlags::subpage);
    const bool back = flag (button, PluginStyleFlags::subpageBack);
    const bool toggleable = isToggleable (button);
    const bool on = button.getToggleState();
    // The colour has to contrast with the body chosen in drawButtonBackground. A plain toggle that
    // is on is filled with the text colour in the dark scheme, so its caption switches to the
    // background colour. The light scheme has no such inversion and keeps the text colour.
    juce::Colour colour;
    if (! toggleable)
        colour = textColour.withMultipliedAlpha (enabled ? 1.0f : 0.5f);
    else if (! flag (button, PluginStyleFlags::segmented) && ! isConnected (button))
        colour = ((on && ! light) ? backgroundColour : textColour)
                     .withMultipliedAlpha (! enabled ? 0.5f : (on ? 1.0f : 0.85f));
    else
    {
        auto M = highlight ? windowColour : accentColour;
        if (light)
            M = M.darker (0.2f);
        // An enabled "on" segment mixes 28% of the accent into the text colour, and the final
        // withAlpha makes the result opaque. The other states are told apart by opacity alone,
        // from 0.45 when disabled up to 0.92 when hot.
        if (enabled && on)
        {
            colour = textColour.interpolatedWith (M, 0.28f);
            if (light)
                colour = colour.darker (0.05f);
            colour = colour.withAlpha (1.0f);
        }
        else if (! light)
            colour = textColour.withAlpha (enabled ? (hot ? 0.88f : 0.7f) : 0.45f);
        else if (! enabled && on)
            colour = textColour.darker (0.05f).withAlpha (0.45f);
        else
            colour = textColour.withAlpha (enabled ? (hot ? 0.92f : 0.78f) : 0.45f);
    }
    // One colour serves both the tint of the caption and the arrow, darkened in the light scheme
    // to stand out from the pale body.
    const auto mark = light ? windowColour.darker (0.12f) : windowColour;
    const bool lit = mouseOver || focus || down || highlighted;
    if (subpage && enabled)
        colour = colour.interpolatedWith (mark, lit ? 0.34f : 0.18f);
    const auto font = getTextButtonFont (button, height);
    g.setFont (font);
    g.setColour (colour);
    const int yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    const int f = juce::roundToInt (font.getHeight() * 0.6f);
    // A joined side needs only 3 pixels of margin and a free one 5; f lowers both when the font is
    // very small.
    int left = juce::jmin (f, button.isConnectedOnLeft() ? 3 : 5);
    int right = juce::jmin (f, button.isConnectedOnRight() ? 3 : 5);
    int extra = 0;
    if (subpage)
    {
        // Reserves room for the arrow on its own side, so the caption is centred in what remains.
        // Up to a height of 25 the reserve is 13; above that it is half the height but no more
        // than 18, so 30 gives 15 and 36 or more gives 18.
        extra = height > 25 ? juce::jmin (height / 2, 18) : 13;
        (back ? left : right) += extra;
    }
    const int textWidth = width - left - right;
    if (textWidth > 0)
        g.drawText (button.getButtonText(),
                    left - 1,
                    yIndent + (flag (button, PluginStyleFlags::symbolic) ? 1 : 0),
                    textWidth,
                    height - 2 * yIndent,
                    juce::Justification::centred,
                    true);
    if (subpage)
    {
        // The arrow is centred 65% of the way into its reserve. With a reserve of 15 that is 9.75
        // from the edge, so at a width of 100 a forward arrow sits at 90.25.
        const float px = back ? 0.65f * (float) extra : (float) width - 0.65f * (float) extra;
        const float midY = (float) height / 2.0f + (down ? 1.0f : 0.0f);
        // hh is half the arrow's height and depth half its width, at a fixed ratio of 0.55; the
        // constants 1.925 and 2.75 are that ratio applied to the limits 3.5 and 5. A height of 30
        // gives 4.2 and 2.31.
        float hh = 0.14f * (float) height, depth = 0.0f;
        if (hh < 3.5f)
            hh = 3.5f, depth = 1.925f;
        else if (hh > 5.0f)
            hh = 5.0f, depth = 2.75f;
        else
            depth = 0.55f * hh;
        // The sign mirrors the three points, so one path serves both directions: the tip lies at
        // px + dir * depth, on the right for forward and on the left for back.
        const float dir = back ? -1.0f : 1.0f;
        juce::Path chevron;
        chevron.startNewSubPath (px - dir * depth, midY - hh);
        chevron.lineTo (px + dir * depth, midY);
        chevron.lineTo (px - dir * depth, midY + hh);
        g.setColour (mark.withAlpha (! enabled ? 0.3f : (lit ? 0.95f : 0.72f)));
        g.strokePath (
            chevron,
            juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

//==============================================================================
void PluginLookAndFeel::drawToggleButton (juce::Graphics& g,
                                          juce::ToggleButton& button,
                                          bool highlighted,
                                          bool down)
{
    // The finished art is cached under this key. Anything the lambda below reads that can change
    // has to reach the key, here or through addComponentState; otherwise an old image would be
    // shown after the change. The caption enters as a hash. The 16 pixel margin around the bounds
    // leaves room for art that extends past them, such as the underline's halo.
    auto key = PluginLayerCache::Key (layerToggleButton).add (changeCounter).add (light);
    addComponentState (key, button)
        .add (highlighted)
        .add (down)
        .add (button.getToggleState())
        .add ((std::uint64_t) button.getButtonText().hashCode64())
        .add (button.findColour (juce::ToggleButton::textColourId));
    // On a miss the art below is drawn into the cache's image through the lambda's own g.
    layers.draw (g, key, button.getLocalBounds().toFloat().expanded (16.0f), [&] (juce::Graphics& g) {
        const auto bounds = button.getLocalBounds().toFloat();
        const float x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
        const float hr = std::round (h);
        const bool on = button.getToggleState();
        const bool enabled = button.isEnabled();
        const bool hot =
            enabled && (button.isMouseOver (true) || button.hasKeyboardFocus (true) || highlighted || down);
        const bool highlight = flag (button, PluginStyleFlags::highlight);
        const auto M = light ? windowColour.darker (0.08f) : (highlight ? windowColour : accentColour);

        auto labelColour =
            button.findColour (juce::ToggleButton::textColourId).withMultipliedAlpha (enabled ? 1.0f : 0.5f);
        // The caption takes on a little of the accent when on. This happens after the disabled
        // fade, which is why it is limited to enabled buttons.
        if (enabled && on)
            labelColour = labelColour.interpolatedWith (M, hot ? 0.18f : 0.12f);

        // Despite its name, the flag drops the whole plate behind the button, including outline,
        // glow and underline. The tick box and caption are still drawn.
        if (! flag (button, PluginStyleFlags::noshadow))
        {
            if (light)
            {
                // In the light scheme the plate is only a hover tint; at rest nothing is painted
                // here and the parent shows through.
                if (hot)
                    fillRounded (g,
                                 clamped (x + 0.5f, y + 0.5f, w - 1.0f, hr - 1.0f),
                                 6.0f,
                                 M.withAlpha (down ? 0.075f : 0.045f));
            }
            else
            {
                const auto B = bodyOf (button.getWidth(), button.getHeight());
                const float X = B.getX(), Y = B.getY(), W = B.getWidth(), H = B.getHeight();
                const auto P = roundedRectangle (B, 6.0f);
                auto K = backgroundColour.interpolatedWith (black, 0.18f);
                if (! enabled)
                    K = K.withMultipliedAlpha (0.55f);
                if (down)
                    K = K.darker (0.1f);
                else if (hot)
                    K = K.brighter (0.02f);
                // The accent's share in the middle of the gradient: 8 to 10% when on, 2 to 4% when
                // off, with the higher value on hover.
                const float t = on ? (hot ? 0.1f : 0.08f) : (hot ? 0.04f : 0.02f);
                g.setGradientFill (gradient (K.brighter (0.055f),
                                             { X + 0.18f * W, Y },
                                             K.darker (0.294f),
                                             { X + 0.82f * W, Y + H },
                                             false,
                                             0.55,
                                             K.interpolatedWith (M, t).darker (0.1f)));
                g.fillPath (P);
                textureIn (g, manager, P, B, hot ? 0.0552f : 0.048f);
                strokeRounded (g, B, 6.0f, black.withAlpha (0.32f), 1.0f);
                const auto inner = clamped (X + 1.0f, Y + 1.0f, W - 2.0f, H - 2.0f);
                strokeRounded (g, inner, 5.0f, black.withAlpha (0.2f), 1.0f);
                strokeRounded (g, inner.translated (0.0f, 1.0f), 5.0f, white.withAlpha (0.06f), 1.0f);
                fillGloss (g,
                           clamped (X + 2.0f, Y + 2.0f, W - 4.0f, H <= 4.0f ? 0.0f : 0.55f * (H - 4.0f)),
                           4.0f,
                           0.07f);
                if (enabled && (hot || highlight))
                {
                    strokePath (g, P, M.withAlpha (hot ? 0.12f : 0.09f), 2.5f);
                    strokePath (g, P, M.withAlpha (hot ? 0.26f : 0.2f), highlight ? 1.5f : 1.0f);
                }
                if (on && enabled)
                {
                    // The halo is 7 high and extends 2 pixels below the body, while the 3 pixel
                    // line ends at the body's bottom edge.
                    fillRounded (
                        g, clamped (X + 10.0f, Y + H - 5.0f, W - 20.0f, 7.0f), 1.0f, M.withAlpha (0.26f));
                    fillRounded (
                        g, clamped (X + 10.0f, Y + H - 3.0f, W - 20.0f, 3.0f), 1.0f, M.withAlpha (0.85f));
                }
            }
        }
        // The box keeps its size whatever the button's height and is centred by rounding: a height
        // of 24 gives 4.3, so 4. It ends about 21.4 from the left, and the caption starts at 29,
        // so enlarging the box means moving the caption as well.
        constexpr float tickSize = 15.4f;
        drawTickBox (g,
                     button,
                     6.0f,
                     std::round ((hr - tickSize) * 0.5f),
                     tickSize,
                     tickSize,
                     on,
                     enabled,
                     highlighted,
                     down);
        g.setFont (manager.getFancyFont (13.0f));
        g.setColour (labelColour);
        g.drawText (button.getButtonText(),
                    clamped (x + 29.0f, y - 1.0f, w - 31.0f, h),
                    juce::Justification::centredLeft,
                    false);
    });
}

void PluginLookAndFeel::drawTickBox (juce::Graphics& g,
                                     juce::Component& component,
                                     float x,
                                     float y,
                                     float w,
                                     float h,
                                     bool ticked,
                                     bool enabled,
                                     bool highlighted,
                                     bool down)
{
    const auto R = rounded ({ x, y, w, h });
    const float X = R.getX(), Y = R.getY(), W = R.getWidth(), H = R.getHeight();
    const float s = juce::jmin (W, H);
    const float r = juce::jmin (0.35f * s, 6.0f);
    const float m = enabled ? 1.0f : 0.55f;
    // Hover and focus are read from the component passed in as well as from the arguments. When
    // drawToggleButton calls this, that is the whole button, so pointing at the caption lights up
    // the box too.
    const bool hot =
        enabled && (component.isMouseOver (true) || component.hasKeyboardFocus (true) || highlighted || down);
    const auto M = light ? windowColour.darker (0.08f)
                         : (flag (component, PluginStyleFlags::highlight) ? windowColour : accentColour);
    if (light)
    {
        // The light box has tighter corners than the dark one: a quarter of the side up to 3,
        // reached at a side of 12.
        const float r2 = juce::jmin (0.25f * s, 3.0f);
        juce::Colour fill, outline;
        float thickness = hot ? 1.5f : 1.0f;
        // An unticked box shows hover through a slight tint and a stronger outline. A ticked one
        // is already filled with M, so hover only widens its outline.
        if (! ticked)
        {
            fill = down ? controlColour.interpolatedWith (textColour, 0.04f)
                        : (hot ? controlColour.interpolatedWith (M, 0.055f) : controlColour);
            outline = hot ? M.withAlpha (0.42f) : textColour.withAlpha (0.24f);
        }
        else
        {
            fill = down ? M.interpolatedWith (textColour, 0.1f) : M;
            outline = M.withAlpha (0.72f);
        }
        fillRounded (g, R, r2, fill.withMultipliedAlpha (m));
        strokeRounded (g,
                       clamped (X + 0.5f, Y + 0.5f, W - 1.0f, H - 1.0f),
                       r2,
                       outline.withMultipliedAlpha (m),
                       thickness);
        if (ticked)
        {
            // The tick is inset by 23% of the shorter side and drawn in fractions of what remains,
            // so it scales with the box: start at the left middle, go down to 40% across, then up
            // to the top right.
            const float i = 0.23f * s;
            const auto c = rounded (clamped (X + i, Y + i, W - 2.0f * i, H - 2.0f * i));
            juce::Path check;
            check.startNewSubPath (c.getX() + 0.08f * c.getWidth(), c.getY() + 0.5f * c.getHeight());
            check.lineTo (c.getX() + 0.4f * c.getWidth(), c.getY() + c.getHeight() - 0.08f * c.getHeight());
            check.lineTo (c.getX() + c.getWidth(), c.getY() + 0.06f * c.getHeight());
            g.setColour (white.withAlpha (0.95f * m));
            g.strokePath (
                check,
                juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
        return;
    }

    // Dark: a recessed frame ...
    const auto P = roundedRectangle (R, r);
    // The frame is darker than the surroundings and does not depend on the ticked state; that
    // shows only in the cap drawn on top of it.
    auto O = backgroundColour.interpolatedWith (black, 0.24f);
    if (! enabled)
        O = O.withMultipliedAlpha (0.55f);
    if (down)
        O = O.darker (0.1f);
    else if (hot)
        O = O.brighter (0.02f);
    g.setGradientFill (gradient (O.brighter (0.055f),
                                 { X + 0.18f * W, Y },
                                 O.darker (0.294f),
                                 { X + 0.82f * W, Y + H },
                                 false,
                                 0.55,
                                 O.darker (0.126f)));
    g.fillPath (P);
    textureIn (g, manager, P, R, hot ? 0.0552f : 0.048f);
    strokeRounded (g, R, r, black.withAlpha (0.3f), 1.0f);
    const auto R1 = clamped (X + 1.0f, Y + 1.0f, W - 2.0f, H - 2.0f);
    strokeRounded (g, R1, juce::jmax (1.0f, r - 1.0f), black.withAlpha (0.18f), 1.0f);
    strokeRounded (g, R1.translated (0.0f, 1.0f), juce::jmax (1.0f, r - 1.0f), white.withAlpha (0.06f), 1.0f);

    // ... holding a key cap.
    auto C = rounded (clamped (X + 2.0f, Y + 2.0f, W - 4.0f, H - 4.0f));
    // Only the cap moves when pressed. The frame stays still, so the cap seems to be pushed in.
    // Everything placed on the cap is measured from cx and cy and moves along with it.
    if (down)
        C = C.translated (1.0f, 1.0f);
    const float cx = C.getX(), cy = C.getY(), cw = C.getWidth(), ch = C.getHeight();
    const float rc = juce::jmax (1.0f, r - 2.0f);
    // A ticked cap uses the accent, brightened once, or twice when hot. An unticked one is a
    // darkened background with 3% of the accent, or 6% when hot.
    auto Cc = ticked ? (hot ? M.brighter (0.06f).brighter (0.06f) : M.brighter (0.06f))
                     : backgroundColour.darker (0.18f)
                           .interpolatedWith (black, 0.22f)
                           .interpolatedWith (M, hot ? 0.06f : 0.03f);
    if (! enabled)
        Cc = Cc.withMultipliedAlpha (0.65f);
    {
        // Clips everything in this block to the cap, so the enlarged glow and the bar cannot spill
        // onto the frame. The clip ends with the block, which lets the hover ring at the end reach
        // the outer edge.
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (roundedRectangle (C, rc));
        if (ticked && enabled)
            fillRounded (
                g, { cx - 2.0f, cy - 2.0f, cw + 4.0f, ch + 4.0f }, rc + 2.0f, Cc.withAlpha (0.22f * m));
        g.setGradientFill (juce::ColourGradient (Cc.brighter (ticked ? 0.099f : 0.055f).withAlpha (0.95f * m),
                                                 cx,
                                                 cy,
                                                 Cc.darker (ticked ? 0.385f : 0.28f).withAlpha (0.95f * m),
                                                 cx + cw,
                                                 cy + ch,
                                                 false));
        g.fillRoundedRectangle (C, rc);
        manager.drawTexture (g,
                             C,
                             false,
                             PluginLookAndFeelManager::TEXTURE_SLIDER,
                             PluginLookAndFeelManager::TEXTURE_SHAPE_ROUNDED,
                             (ticked ? 0.168f : 0.0864f) * m,
                             false);
        // A small highlight near the cap's top-left corner, sized from the cap less 40% of the
        // full box. With a box side of 15 and a cap 11 wide and high, it is 3 by 2 pixels. On a
        // cap smaller than that 40% the size becomes 0 and the ellipse is skipped.
        const float ex = std::round (cx + 0.2f * s), ey = std::round (cy + 0.15f * s);
        const float ew = juce::jmax (0.0f, std::round (0.55f * (cw - 0.4f * s)));
        const float eh = juce::jmax (0.0f, std::round (0.4f * (ch - 0.4f * s)));
        if (ew > 0.0f && eh > 0.0f)
        {
            g.setGradientFill (juce::ColourGradient (white.withAlpha (ticked ? 0.28f : 0.1f),
                                                     ex,
                                                     ey,
                                                     white.withAlpha (0.0f),
                                                     ex + ew,
                                                     ey + eh,
                                                     false));
            g.fillEllipse (ex, ey, ew, eh);
        }
        strokeRounded (g,
                       clamped (cx + 0.5f, cy + 0.5f, cw - 1.0f, ch - 1.0f),
                       rc,
                       Cc.brighter (0.22f).withAlpha ((hot ? 0.45f : (ticked ? 0.32f : 0.16f)) * m),
                       1.0f);
        strokeRounded (g, C, rc, black.withAlpha (0.26f), 1.0f);
        if (ticked && enabled)
        {
            // The lit bar runs along the bottom of the cap, 2 pixels in from each side: a 4 pixel
            // halo first, then a 2 pixel line that ends 1 pixel above the cap's edge.
            const float bx = std::round (cx + 2.0f), bw = std::round (juce::jmax (0.0f, cw - 4.0f));
            fillRounded (g, { bx, cy + ch - 4.0f, bw, 4.0f }, 1.0f, M.withAlpha (0.3f));
            fillRounded (g, { bx, cy + ch - 3.0f, bw, 2.0f }, 1.0f, M.withAlpha (0.8f));
        }
        // Unlike the bar, the tick is also drawn when disabled, fainter through m at 0.9 x 0.55 =
        // 0.495, so the state can still be read.
        if (ticked)
        {
            const auto k = rounded (clamped (cx + 4.0f, cy + 4.0f, cw - 8.0f, ch - 8.0f));
            juce::Path check;
            check.startNewSubPath (k.getX() + 0.18f * k.getWidth(), k.getY() + 0.5f * k.getHeight());
            check.lineTo (k.getX() + 0.42f * k.getWidth(), k.getY() + k.getHeight() - 0.22f * k.getHeight());
            check.lineTo (k.getX() + k.getWidth() - 0.14f * k.getWidth(), k.getY() + 0.22f * k.getHeight());
            g.setColour (white.withAlpha (0.9f * m));
            g.strokePath (
                check,
                juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }
    if (enabled && hot)
        strokeRounded (g, clamped (X + 0.5f, Y + 0.5f, W - 1.0f, H - 1.0f), r, M.withAlpha (0.18f), 1.0f);
}

//==============================================================================
void PluginLookAndFeel::fillTextEditorBackground (juce::Graphics& g,
                                                  int width,
                                                  int height,
                                                  juce::TextEditor& editor)
{
    // Flat editors get a plain rectangular fill and bypass the cache, since a single fill costs
    // little. drawTextEditorOutline tests the same flag, so background and frame stay matched.
    if (flag (editor, PluginStyleFlags::flat))
    {
        g.fillAll (editor.findColour (juce::TextEditor::backgroundColourId));
        return;
    }
    // Width and height are added because the art is laid out from these arguments, not from the
    // editor's own bounds. The cached area is the union of both sizes plus a margin, so neither is
    // cut off if they differ.
    auto key = PluginLayerCache::Key (layerTextEditorBackground).add (changeCounter).add (light);
    addComponentState (key, editor)
        .add (width)
        .add (height)
        .add (editor.findColour (juce::TextEditor::backgroundColourId));
    // On a miss the art below is drawn into the cache's image through the lambda's own g.
    layers.draw (
        g,
        key,
        editor.getLocalBounds().getUnion ({ width, height }).toFloat().expanded (16.0f),
        [&] (juce::Graphics& g) {
            const bool enabled = editor.isEnabled();
            // Focus counts when it is on a child, but the mouse only when it is directly over the
            // editor itself, unlike the buttons above. drawTextEditorOutline uses the same
            // condition, so fill and frame light up together.
            const bool active = enabled && (editor.hasKeyboardFocus (true) || editor.isMouseOver (false));
            // The editor's own background colour stays the starting point, so a colour set on one
            // editor still shows. The dark scheme deepens it by 28% black, the light one by barely
            // 1%.
            auto bg = editor.findColour (juce::TextEditor::backgroundColourId)
                          .interpolatedWith (black, light ? 0.012f : 0.28f);
            if (! enabled)
                bg = bg.withMultipliedAlpha (0.55f);
            const auto R = bodyOf (width, height);
            const float W = R.getWidth(), H = R.getHeight();
            if (light)
            {
                // The light scheme mixes in 78% of the control colour, so only a hint of the
                // editor's own colour remains, and it returns before the shadow, texture and
                // gloss.
                auto fill = bg.interpolatedWith (controlColour, 0.78f);
                if (active)
                    fill = fill.interpolatedWith (emphasisColour, 0.025f);
                fillRounded (g, R, 6.0f, fill);
                return;
            }
            // The shadow has to come before the body, which then covers the part of it lying
            // inside the frame.
            drawControlShadow (g, editor, R);
            const auto P = roundedRectangle (R, 6.0f);
            g.setGradientFill (gradient (bg.brighter (0.055f),
                                         { 0.18f * W, 0.0f },
                                         bg.darker (0.294f),
                                         { 0.82f * W, H },
                                         false,
                                         0.55,
                                         bg.interpolatedWith (accentColour, 0.04f).darker (0.1f)));
            g.fillPath (P);
            textureIn (g, manager, P, R, active ? 0.0552f : 0.048f);
            fillGloss (g, clamped (2.0f, 2.0f, W - 4.0f, H <= 4.0f ? 0.0f : 0.55f * (H - 4.0f)), 4.0f, 0.07f);
        });
}

void PluginLookAndFeel::drawTextEditorOutline (juce::Graphics& g,
                                               int width,
                                               int height,
                                               juce::TextEditor& editor)
{
    // JUCE asks for the frame separately from the background, after the text has been painted.
    // That is why it is a routine and a cached layer of its own: drawn with the background, its
    // lines could be covered by the content.
    const bool enabled = editor.isEnabled();
    if (flag (editor, PluginStyleFlags::flat))
    {
        // A disabled flat editor has no frame at all, whereas the styled variants below still draw
        // theirs.
        if (enabled)
        {
            g.setColour (editor.findColour (juce::TextEditor::outlineColourId));
            g.drawRect (0, 0, width, height, 1);
        }
        return;
    }
    // The layer id differs from the background's, so the two images of one editor do not replace
    // each other in the cache even though the rest of the key is built from much the same values.
    auto key = PluginLayerCache::Key (layerTextEditorOutline).add (changeCounter).add (light);
    addComponentState (key, editor).add (width).add (height);
    // On a miss the art below is drawn into the cache's image through the lambda's own g.
    layers.draw (
        g,
        key,
        editor.getLocalBounds().getUnion ({ width, height }).toFloat().expanded (16.0f),
        [&] (juce::Graphics& g) {
            const bool active = enabled && (editor.hasKeyboardFocus (true) || editor.isMouseOver (false));
            const auto R = bodyOf (width, height);
            const float W = R.getWidth(), H = R.getHeight();
            const auto half = clamped (0.5f, 0.5f, W - 1.0f, H - 1.0f);
            if (light)
            {
                // The active frame changes in both colour and width, from 1 to 1.5. The disabled
                // fade multiplies the alpha already chosen: 0.18 x 0.42 is about 0.076.
                const auto colour = active ? emphasisColour.withAlpha (0.4f) : textColour.withAlpha (0.18f);
                strokeRounded (
                    g, half, 6.0f, colour.withMultipliedAlpha (enabled ? 1.0f : 0.42f), active ? 1.5f : 1.0f);
                return;
            }
            strokeRounded (g, R, 6.0f, black.withAlpha (0.34f), 1.0f);
            const auto inner = clamped (1.0f, 1.0f, W - 2.0f, H - 2.0f);
            strokeRounded (g, inner, 5.0f, black.withAlpha (0.2f), 1.0f);
            strokeRounded (g, inner.translated (0.0f, 1.0f), 5.0f, white.withAlpha (0.06f), 1.0f);
            if (active)
            {
                // Mixing 35% of the text colour into the accent lifts the ring off the dark body.
                // The wide faint stroke goes first and the narrower one on top, as with the button
                // glows.
                const auto ring = accentColour.interpolatedWith (textColour, 0.35f);
                strokeRounded (g, half, 6.0f, ring.withAlpha (0.14f), 2.5f);
                strokeRounded (g, half, 6.0f, ring.withAlpha (0.3f), 1.5f);
            }
        });
}

#pragma once

/** The framework's one look-and-feel class; the manager creates one per theme colour slot. Each turns
    the manager's four current theme colours into a table of fifteen named colours, a JUCE colour
    scheme and 45 JUCE colour ids, and decides whether it draws in the light style (background
    brightness 0.5 or more) or the dark one. The drawing overrides read the table, the light flag and
    the manager's fonts and textures; the small helpers below are the drawing they share.

    Threads: `updateColours` writes the table and the JUCE colour ids on the message thread (where the
    manager's colours change); drawing reads them on the message thread, or on the OpenGL thread while
    it holds the message-manager lock. */

#include <juce_gui_basics/juce_gui_basics.h>

class PluginLookAndFeelManager;

class PluginLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** An instance for `slot` of `owner`; all colours transparent black until updateColours. [message] */
    PluginLookAndFeel (PluginLookAndFeelManager& owner, int slot);

    /** Recomputes the colour table, the scheme and the colour ids from the manager's current colours
        and raises `changeCounter`. [message] */
    void updateColours();

    /** The manager's current (user) colour of `colourIndex`, slot 1 for an index outside 0..3. [any] */
    [[nodiscard]] juce::Colour getThemeColour() const noexcept;
    [[nodiscard]] juce::Colour getThemeUserColour() const noexcept;

    /** Light: brighter by amount x 0.74; dark: darker by amount x 0.7. [message] */
    [[nodiscard]] juce::Colour towardsBackground (juce::Colour colour, float amount) const;
    /** Light: darker by amount x 0.48; dark: brighter by amount x 0.55. [message] */
    [[nodiscard]] juce::Colour awayFromBackground (juce::Colour colour, float amount) const;

    /** A soft shadow under a control's rectangle (dark: one layered shadow; light: two). [message] */
    void drawControlShadow (juce::Graphics& g, juce::Component& component, juce::Rectangle<float> r) const;
    /** `layers` rounded rectangles growing by `spread` around the rectangle at (position + offset), the
        outermost transparent and the innermost at the colour's alpha; corner spread x q + `corner`.
        [message] */
    static void drawRoundedGlow (juce::Graphics& g,
                                 juce::Colour colour,
                                 int layers,
                                 juce::Point<float> position,
                                 juce::Point<float> size,
                                 float corner,
                                 juce::Point<float> offset,
                                 float spread);
    /** `passes` strokes of the path moved by `offset`, clipped to the path, from wide and faint to
        narrow and strong. [message] */
    static void drawPathGlow (juce::Graphics& g,
                              const juce::Path& path,
                              juce::Colour colour,
                              int passes,
                              float width,
                              juce::Point<float> offset);
    /** Up and down triangles in three passes blending `colour` toward `blendColour`. [message] */
    static void drawUpDownArrows (juce::Graphics& g,
                                  juce::Colour colour,
                                  juce::Colour blendColour,
                                  juce::Point<float> position,
                                  juce::Point<float> size,
                                  float blend);
    /** The combo-box arrow pair in textColour over backgroundColour. [message] */
    void drawInsetUpDownArrows (juce::Graphics& g, float x, float y, float width, float height) const;

    /** The window-title face (the embedded Audiowide font, built once per process) at `height`. [any] */
    [[nodiscard]] static juce::Font getAudiowideFont (float height);

    /** The owner and slot, fixed at creation. */
    PluginLookAndFeelManager& manager;
    const int colourIndex;

    // The colour table (entries 0 to 14 in this order), the light flag and the change counter:
    // written by updateColours only.
    juce::Colour accentColour, windowColour, backgroundColour, textColour, surfaceColour, raisedColour,
        controlColour, trackColour, controlOnColour, outlineColour, dividerColour, hoverColour, frameColour,
        emphasisColour, headerTextColour;
    bool light = false;
    int changeCounter = 0;

    /** Highlight fill and highlighted text of text selections and menus (derived by updateColours). */
    [[nodiscard]] juce::Colour getHighlightFill() const;
    [[nodiscard]] juce::Colour getHighlightText() const;

    static constexpr int numTableColours = 15;
    /** Entry `index` (0..14) of the colour table; transparent black outside. [message] */
    [[nodiscard]] juce::Colour getTableColour (int index) const noexcept;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginLookAndFeel)
};

/** Seven layered rounded rectangles of `colour` (alpha x 0.8) around (position + offset), growing by
    `spread`; nothing when the size or spread is not positive. [message] */
void drawSoftShadow (juce::Graphics& g,
                     juce::Colour colour,
                     juce::Point<float> position,
                     juce::Point<float> size,
                     juce::Point<float> offset,
                     float spread);

/** PluginLookAndFeel::drawPathGlow with 3 passes, width 2 and offset (-1, -1). [message] */
void drawInnerGlow (juce::Graphics& g, const juce::Path& path, juce::Colour colour);

/** Each of x, y, width and height rounded to the nearest integer, ties to even. [any] */
[[nodiscard]] juce::Rectangle<float> snapToPixels (juce::Rectangle<float> r) noexcept;

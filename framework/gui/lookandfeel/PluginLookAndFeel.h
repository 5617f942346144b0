#pragma once

/** The framework's one look-and-feel class; the manager creates one per theme colour slot. Each turns
    the manager's four current theme colours into a table of fifteen named colours, a JUCE colour
    scheme and 45 JUCE colour ids, and decides whether it draws in the light style (background
    brightness 0.5 or more) or the dark one. The drawing overrides read the table, the light flag and
    the manager's fonts and textures; the small helpers below are the drawing they share.

    Threads: `updateColours` writes the table and the JUCE colour ids on the message thread (where the
    manager's colours change); drawing reads them on the message thread, or on the OpenGL thread while
    it holds the message-manager lock. */

#include "framework/gui/lookandfeel/PluginLayerCache.h"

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

    /** The alert's frame, background, icon and text. The icon stands inside the alert, in the column
        left of the text (JUCE's own drawing puts a large icon partly outside the window and behind the
        title). [message] */
    void drawAlertBox (juce::Graphics& g,
                       juce::AlertWindow& alert,
                       const juce::Rectangle<int>& textArea,
                       juce::TextLayout& textLayout) override;

    //==============================================================================
    // Buttons, toggles and tick boxes. Text buttons are steered by boolean component properties:
    // "themed" (dark themes: this look-and-feel's drawing instead of JUCE's), "comboBoxLike",
    // "segmented", the leveler keys "levelerLimiterMode", "levelerContourMode" and
    // "levelerCompensationAction" (with "levelerLimiterActive" and "levelerCompensationActionActive"),
    // "highlight", "subpage", "subpageBack" and "symbolic".
    void drawButtonBackground (juce::Graphics&,
                               juce::Button&,
                               const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;
    /** The light style of every text button (themed or not). [message] */
    void drawButtonBackgroundLight (juce::Graphics&, juce::Button&, bool highlighted, bool down);
    /** 13 for a height of 0 or less, else height - 2 clamped to 3 .. 13; the symbolic face with
        "symbolic", else the fancy face. [message] */
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&,
                         juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&,
                           juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void drawTickBox (juce::Graphics&,
                      juce::Component&,
                      float x,
                      float y,
                      float w,
                      float h,
                      bool ticked,
                      bool isEnabled,
                      bool shouldDrawButtonAsHighlighted,
                      bool shouldDrawButtonAsDown) override;
    /** Whether a leveler-style button counts as active: its toggle state when toggleable, else its
        trimmed text is not empty nor one of off, byp, bypass, out, disabled, none (any case); the
        "levelerLimiterActive" or "levelerCompensationActionActive" property overrides it. [message] */
    [[nodiscard]] static bool isLevelerActive (juce::Button&);

    // Text editors: a rounded themed field, or a plain one with "flat".
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    //==============================================================================
    // Popup menus and combo boxes.
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuBackgroundWithOptions (juce::Graphics&,
                                             int width,
                                             int height,
                                             const juce::PopupMenu::Options&) override;
    void drawPopupMenuItem (juce::Graphics&,
                            const juce::Rectangle<int>& area,
                            bool isSeparator,
                            bool isActive,
                            bool isHighlighted,
                            bool isTicked,
                            bool hasSubMenu,
                            const juce::String& text,
                            const juce::String& shortcutKeyText,
                            const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    /** No window flags: no native drop shadow. */
    int getMenuWindowFlags() override { return 0; }
    void preparePopupMenuWindow (juce::Component&) override;
    void drawComboBox (juce::Graphics&,
                       int width,
                       int height,
                       bool isButtonDown,
                       int buttonX,
                       int buttonY,
                       int buttonW,
                       int buttonH,
                       juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Label* createComboBoxTextBox (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;
    void drawComboBoxTextWhenNothingSelected (juce::Graphics&, juce::ComboBox&, juce::Label&) override;
    /** The rounded combo-box body (also of "comboBoxLike" buttons) over a component's local bounds,
        with the up-down arrows at its right when `arrows`. [message] */
    void drawComboBoxBody (juce::Graphics&,
                           juce::Colour background,
                           bool enabled,
                           bool hot,
                           bool down,
                           juce::Rectangle<float> area,
                           bool highlight,
                           bool arrows);
    /** The popup panel: the whole area when `inParent`, else inside a 2-pixel margin. [message] */
    void drawPopupMenuPanel (juce::Graphics&, int width, int height, bool inParent);

    //==============================================================================
    // Labels: plain JUCE labels, or themed plates with "themed"; text layout by "wordWrap",
    // "multiline" and "middleTruncate"; "accent", "highlight", "muted" and "noshadow" styles.
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;
    /** The label's text in `area` with g's current font and colour. [message] */
    void drawLabelText (juce::Graphics&, juce::Label&, juce::Rectangle<int> area);
    /** `text`, or a copy with characters from its middle replaced by one ellipsis, no wider than
        `maxWidth` in `font`. [any] */
    [[nodiscard]] static juce::String
    getMiddleTruncatedText (const juce::String& text, const juce::Font& font, float maxWidth);

    //==============================================================================
    // Sliders. Properties: "minRelative" (the fill starts at the range minimum), "condensed" and
    // "textboxOnly" (layout).
    void drawLinearSlider (juce::Graphics&,
                           int x,
                           int y,
                           int width,
                           int height,
                           float sliderPos,
                           float minSliderPos,
                           float maxSliderPos,
                           const juce::Slider::SliderStyle,
                           juce::Slider&) override;
    /** The light themes' flat track, range fill and small thumbs. [message] */
    void drawLinearSliderLight (juce::Graphics&,
                                int x,
                                int y,
                                int width,
                                int height,
                                float sliderPos,
                                float minSliderPos,
                                float maxSliderPos,
                                juce::Slider::SliderStyle,
                                juce::Slider&);
    void drawRotarySlider (juce::Graphics&,
                           int x,
                           int y,
                           int width,
                           int height,
                           float sliderPosProportional,
                           float rotaryStartAngle,
                           float rotaryEndAngle,
                           juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    /** What the dark linear-slider painters share for one paint. */
    struct SliderPaint
    {
        juce::Colour base, mix, accent, glow;
        float alpha = 1.0f;
        bool hot = false;
        bool enabled = true;
        juce::Component* component = nullptr;
    };
    /** The dark slider's well, groove, value range and thumb. [message] */
    void paintSliderBody (juce::Graphics&, const SliderPaint&, juce::Rectangle<float> well);
    void paintSliderTrack (juce::Graphics&, const SliderPaint&, juce::Rectangle<float> groove);
    void paintSliderRange (juce::Graphics&,
                           const SliderPaint&,
                           juce::Rectangle<float> track,
                           juce::Rectangle<float> range);
    void paintSliderThumb (juce::Graphics&, const SliderPaint&, juce::Rectangle<float> thumb);

    //==============================================================================
    // Tabs, window frames, tooltips, group outlines and table headers.
    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;
    juce::Rectangle<int> getTabButtonExtraComponentBounds (const juce::TabBarButton&,
                                                           juce::Rectangle<int>& textArea,
                                                           juce::Component& extraComp) override;
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    void drawTabbedButtonBarBackground (juce::TabbedButtonBar&, juce::Graphics&) override;
    /** The tab's trimmed text, centred, fancy 13 (underlined with keyboard focus), in `colour`. */
    void createTabTextLayout (const juce::TabBarButton&,
                              juce::Colour colour,
                              juce::TextLayout& layout,
                              float maxWidth);
    void drawResizableWindowBorder (
        juce::Graphics&, int w, int h, const juce::BorderSize<int>& border, juce::ResizableWindow&) override;
    void drawDocumentWindowTitleBar (juce::DocumentWindow&,
                                     juce::Graphics&,
                                     int w,
                                     int h,
                                     int titleSpaceX,
                                     int titleSpaceW,
                                     const juce::Image* icon,
                                     bool drawTitleTextOnLeft) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText,
                                           juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
    void drawGroupComponentOutline (juce::Graphics&,
                                    int w,
                                    int h,
                                    const juce::String& text,
                                    const juce::Justification&,
                                    juce::GroupComponent&) override;
    void drawTableHeaderColumn (juce::Graphics&,
                                juce::TableHeaderComponent&,
                                const juce::String& columnName,
                                int columnId,
                                int width,
                                int height,
                                bool isMouseOver,
                                bool isMouseDown,
                                int columnFlags) override;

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

    /** The rendered art of sliders, toggles, text fields, combo-box bodies and menu items, reused
        while nothing it depends on changes; emptied by updateColours. [message, OpenGL] */
    [[nodiscard]] PluginLayerCache& getLayerCache() noexcept { return layers; }

    static constexpr int numTableColours = 15;
    /** Entry `index` (0..14) of the colour table; transparent black outside. [message] */
    [[nodiscard]] juce::Colour getTableColour (int index) const noexcept;

private:
    PluginLayerCache layers;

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

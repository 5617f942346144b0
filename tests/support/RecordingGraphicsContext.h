#pragma once

// A graphics context that draws nothing and records what it is asked to draw, so that tests assert
// geometry, colours and alphas of drawing code exactly, without pixel goldens:
//
//     RecordingGraphicsContext context ({ 0, 0, 400, 300 });
//     juce::Graphics g (context);
//     lookAndFeel.drawSoftShadow (g, ...);
//     const auto fills = context.getFills();
//     EXPECT_EQ (fills[0].bounds, ...);  EXPECT_NEAR (fills[0].getAlpha(), 0.25f, 1e-6f);
//
// It keeps the state JUCE's software renderer keeps (origin and transform, clip, fill, opacity, font,
// transparency layers, saved states) and logs every drawing call in device coordinates (after the
// origin and transforms). Strokes reach a graphics context as fills of the stroked outline (JUCE strokes
// a path into an outline first), so a stroke is a path fill whose bounds exceed the path's by half the
// stroke width on each side. Glyphs are logged one by one with their font and position.
//
// Threads: like juce::Graphics, one thread at a time.

#include <juce_graphics/juce_graphics.h>

#include <vector>

class RecordingGraphicsContext : public juce::LowLevelGraphicsContext
{
public:
    /** What a logged operation did. */
    enum class Kind
    {
        fillRect,   ///< a filled rectangle (also each rectangle of a rectangle list)
        fillPath,   ///< a filled path (shapes, strokes, rounded rectangles, ellipses)
        drawImage,  ///< an image drawn with a transform
        drawLine,   ///< a one-pixel line
        drawGlyph,  ///< one glyph of text
        clipToPath, ///< the clip reduced to a path
        beginLayer, ///< a transparency layer opened (its opacity in `layerOpacity`)
        endLayer    ///< the innermost transparency layer closed
    };

    /** One logged call, in device coordinates. */
    struct Operation
    {
        Kind kind = Kind::fillRect;
        /** The area drawn: the rectangle, the path's or image's bounds, the line's or glyph's position. */
        juce::Rectangle<float> bounds;
        /** The fill in effect: a colour, a gradient or an image, with its opacity. */
        juce::FillType fill;
        /** fillPath and clipToPath: the path; fillRect: the rectangle as a path. */
        juce::Path path;
        /** Device clip bounds when the call was made, and whether a path clip was part of it. */
        juce::Rectangle<int> clip;
        bool clippedToPath = false;
        /** The product of the opacities of the open transparency layers (1 outside any). */
        float layerOpacity = 1.0f;
        /** drawImage and drawGlyph: the transform from image or glyph space to the device. */
        juce::AffineTransform transform;
        juce::Image image;
        juce::Line<float> line;
        int glyph = 0;
        juce::Font font;
        /** fillRect: whether the call replaced the existing contents (JUCE's opaque fill). */
        bool replaceExistingContents = false;

        /** The plain colour of the fill (transparent black for a gradient or image fill). */
        [[nodiscard]] juce::Colour getColour() const;
        /** The fill's alpha as drawn, before transparency layers: a colour fill's alpha, a gradient's or
            image's opacity. As in JUCE, Graphics::setOpacity replaces a colour's alpha (it does not
            multiply it). */
        [[nodiscard]] float getAlpha() const;
        /** getAlpha times the layers' opacity. */
        [[nodiscard]] float getEffectiveAlpha() const { return getAlpha() * layerOpacity; }
        [[nodiscard]] bool isFill() const noexcept
        {
            return kind == Kind::fillRect || kind == Kind::fillPath;
        }
        /** One line describing the operation, for failure messages. */
        [[nodiscard]] juce::String toString() const;
    };

    /** A canvas of the given device area (the initial clip). */
    explicit RecordingGraphicsContext (juce::Rectangle<int> canvas = { 0, 0, 1024, 1024 });

    /** Every logged operation in call order. */
    [[nodiscard]] const std::vector<Operation>& getOperations() const noexcept { return operations; }
    /** The operations of one kind, in call order. */
    [[nodiscard]] std::vector<Operation> getOperations (Kind kind) const;
    /** The fills (rectangles and paths) in call order. */
    [[nodiscard]] std::vector<Operation> getFills() const;
    /** Forgets what was logged (the state stays). */
    void clear() noexcept { operations.clear(); }
    /** All operations, one per line. */
    [[nodiscard]] juce::String describe() const;

    // juce::LowLevelGraphicsContext
    /** A vector device: what draws into it records its shapes, never a raster image of them (the
        look-and-feel's layer cache draws its art directly here). */
    bool isVectorDevice() const override { return true; }
    void setOrigin (juce::Point<int>) override;
    void addTransform (const juce::AffineTransform&) override;
    float getPhysicalPixelScaleFactor() override;
    bool clipToRectangle (const juce::Rectangle<int>&) override;
    bool clipToRectangleList (const juce::RectangleList<int>&) override;
    void excludeClipRectangle (const juce::Rectangle<int>&) override;
    void clipToPath (const juce::Path&, const juce::AffineTransform&) override;
    void clipToImageAlpha (const juce::Image&, const juce::AffineTransform&) override;
    bool clipRegionIntersects (const juce::Rectangle<int>&) override;
    juce::Rectangle<int> getClipBounds() const override;
    bool isClipEmpty() const override;
    void saveState() override;
    void restoreState() override;
    void beginTransparencyLayer (float opacity) override;
    void endTransparencyLayer() override;
    void setFill (const juce::FillType&) override;
    void setOpacity (float) override;
    void setInterpolationQuality (juce::Graphics::ResamplingQuality) override {}
    void fillRect (const juce::Rectangle<int>&, bool replaceExistingContents) override;
    void fillRect (const juce::Rectangle<float>&) override;
    void fillRectList (const juce::RectangleList<float>&) override;
    void fillPath (const juce::Path&, const juce::AffineTransform&) override;
    void drawImage (const juce::Image&, const juce::AffineTransform&) override;
    void drawLine (const juce::Line<float>&) override;
    void setFont (const juce::Font&) override;
    const juce::Font& getFont() override;
    void drawGlyph (int glyphNumber, const juce::AffineTransform&) override;

private:
    struct State
    {
        juce::AffineTransform transform;
        juce::RectangleList<int> clip;
        bool clippedToPath = false;
        juce::FillType fill;
        juce::Font font;
        float layerOpacity = 1.0f;
    };

    Operation makeOperation (Kind kind, juce::Rectangle<float> bounds) const;
    juce::Rectangle<int> toDevice (juce::Rectangle<int> r) const;
    void logRectangle (juce::Rectangle<float> userRect, bool replaceExistingContents);

    State state;
    std::vector<State> savedStates;
    std::vector<Operation> operations;
};

/** The kind's name ("fillRect", ...). */
[[nodiscard]] juce::String toString (RecordingGraphicsContext::Kind kind);

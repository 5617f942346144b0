#pragma once

/** A graphics context that hashes every drawing call with all its arguments, and passes the calls on to
    another context when it is given one.

    A layer painted every frame (the editor's HUD over the plot) is kept when the frame would paint it
    exactly as before: a probe pass paints into a context without a target and yields the hash of the
    call sequence; when it equals the hash of the sequence that painted the layer last, the layer is
    still right and nothing is painted. When it differs, the layer is cleared and painted through a
    context that forwards to the real one, and the hash of what was painted is kept.

    Both passes must see the same answers to their questions (clip bounds, clip tests, the font, the
    pixel scale) or their sequences would differ: they are answered here, from the context's own
    rectangle-level tracking of the transform and clip, never from the target. The answers are
    conservative (a clip test may pass where the target's exact clip would fail); the target still
    clips what it is given, so the painting is the same.

    A call whose effect the hash cannot capture (an image drawn, filled or clipped to) marks the
    sequence unrepeatable: such a layer is painted every time.

    Threads: one context belongs to the thread that paints with it. */

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

class PluginPaintHash : public juce::LowLevelGraphicsContext
{
public:
    /** A context of `bounds` device pixels; calls are forwarded to `target` when it is not null. */
    explicit PluginPaintHash (juce::Rectangle<int> bounds, juce::LowLevelGraphicsContext* target = nullptr);

    /** Adds values of the caller's own to the hash (the inputs of a layer drawn without this context). */
    void addValue (std::uint64_t value) noexcept { add (value); }
    void addValues (std::initializer_list<float> values) noexcept
    {
        for (const float v : values)
            add (v);
    }

    /** The hash of the calls so far. */
    [[nodiscard]] std::uint64_t getHash() const noexcept { return hash; }
    /** False once a call was made whose effect the hash does not capture. */
    [[nodiscard]] bool isRepeatable() const noexcept { return repeatable; }

    //==============================================================================
    bool isVectorDevice() const override;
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
    void setInterpolationQuality (juce::Graphics::ResamplingQuality) override;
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
    enum Call : std::uint32_t
    {
        CALL_ORIGIN = 1,
        CALL_TRANSFORM,
        CALL_CLIP_RECT,
        CALL_CLIP_LIST,
        CALL_EXCLUDE,
        CALL_CLIP_PATH,
        CALL_SAVE,
        CALL_RESTORE,
        CALL_BEGIN_LAYER,
        CALL_END_LAYER,
        CALL_FILL,
        CALL_OPACITY,
        CALL_QUALITY,
        CALL_FILL_RECT_INT,
        CALL_FILL_RECT,
        CALL_FILL_LIST,
        CALL_FILL_PATH,
        CALL_LINE,
        CALL_FONT,
        CALL_GLYPH
    };

    /** What save and restore keep: the transform and the clip's bounds in device pixels. */
    struct State
    {
        juce::AffineTransform transform;
        juce::Rectangle<float> clip;
    };

    void add (std::uint64_t value) noexcept;
    void add (std::uint32_t value) noexcept { add ((std::uint64_t) value); }
    void add (int value) noexcept { add ((std::uint64_t) (std::uint32_t) value); }
    void add (float value) noexcept;
    void add (const juce::AffineTransform& t) noexcept;
    void add (const juce::Rectangle<int>& r) noexcept;
    void add (const juce::Rectangle<float>& r) noexcept;
    void add (const juce::Path& path) noexcept;
    void add (const juce::String& text) noexcept;
    void clipToDeviceArea (juce::Rectangle<float> area) noexcept;
    void popState() noexcept;

    juce::LowLevelGraphicsContext* target;
    std::uint64_t hash = 0xcbf29ce484222325ull;
    bool repeatable = true;
    State state;
    std::vector<State> saved;
    juce::Font font;
};

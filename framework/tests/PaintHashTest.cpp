/*
 * Checks a graphics context that folds the drawing calls made on it into a 64-bit hash, alone or
 * while forwarding them to another context. hudLike builds a painting as a callable, and hashOf
 * replays it on a context without a target and hands back the hash. The tests compare such hashes
 * and the pixels of software images: forwarding must alter neither, and a changed painting must
 * change the hash. A painting that uses an image must be reported as unrepeatable, and clip
 * queries must give the same answers with and without a target.
 */
#include "framework/gui/opengl/PluginPaintHash.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace
{
using Paint = std::function<void (juce::Graphics&)>;
const juce::Rectangle<int> bounds (0, 0, 160, 90);

/** Text, strokes, a gradient, a clip, a transform and a transparency layer: what a HUD paints. */
Paint hudLike (juce::String text = "-24 dB", juce::Colour colour = juce::Colours::orange, float x = 10.0f)
{
    // Captures by value, because the callable outlives the parameters of hudLike.
    return [=] (juce::Graphics& g) {
        const juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (4, 4, 150, 80);
        g.setColour (colour);
        g.setFont (juce::Font (13.0f));
        g.drawText (text, juce::Rectangle<float> (x, 8.0f, 100.0f, 16.0f), juce::Justification::left, false);
        g.setGradientFill (juce::ColourGradient (
            juce::Colours::white, 0.0f, 0.0f, juce::Colours::blue.withAlpha (0.5f), 0.0f, 60.0f, false));
        g.fillRoundedRectangle (juce::Rectangle<float> (x, 30.0f, 60.0f, 20.0f), 4.0f);
        g.addTransform (juce::AffineTransform::translation (2.0f, 1.0f));
        g.setColour (juce::Colours::black.withAlpha (0.4f));
        g.drawLine (0.0f, 60.0f, 120.0f, 70.0f, 1.5f);
        g.beginTransparencyLayer (0.5f);
        g.fillEllipse (90.0f, 20.0f, 20.0f, 20.0f);
        g.endTransparencyLayer();
    };
}

std::uint64_t hashOf (const Paint& paint, bool* repeatable = nullptr)
{
    PluginPaintHash probe (bounds);
    {
        juce::Graphics g (probe);
        paint (g);
    }
    if (repeatable != nullptr)
        *repeatable = probe.isRepeatable();
    return probe.getHash();
}

juce::Image blankImage()
{
    // The image starts cleared, so a pixel with alpha above zero was painted.
    return juce::Image (
        juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true, juce::SoftwareImageType());
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    // Reads b at a's coordinates, so both images must have the same size.
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace

TEST (PaintHash, ForwardingPaintsWhatTheTargetAloneWouldAndHashesAsTheProbeDoes)
{
    const auto paint = hudLike();
    auto direct = blankImage();
    {
        juce::Graphics g (direct);
        paint (g);
    }
    auto forwarded = blankImage();
    std::uint64_t forwardedHash = 0;
    {
        // The painter draws into this object's internal context, so it is declared first and
        // destroyed last.
        juce::Graphics image (forwarded);
        PluginPaintHash painter (bounds, &image.getInternalContext());
        {
            juce::Graphics g (painter);
            paint (g);
        }
        forwardedHash = painter.getHash();
        EXPECT_TRUE (painter.isRepeatable());
    }
    int painted = 0;
    for (int y = 0; y < direct.getHeight(); ++y)
        for (int x = 0; x < direct.getWidth(); ++x)
            painted += direct.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    // Two blank images would also compare equal; this floor, out of 14400 pixels, shows that the
    // comparison below has content.
    ASSERT_GT (painted, 500) << "text, fills and a stroke were painted";
    EXPECT_TRUE (samePixels (direct, forwarded));
    EXPECT_EQ (forwardedHash, hashOf (paint)) << "the probe without a target hashes the same calls";
    EXPECT_EQ (hashOf (paint), hashOf (hudLike())) << "the same painting twice";
}

TEST (PaintHash, AnyChangeToWhatIsPaintedChangesTheHash)
{
    const auto reference = hashOf (hudLike());
    struct Case
    {
        const char* what;
        Paint paint;
    };
    const std::vector<Case> cases = {
        { "another text", hudLike ("-25 dB") },
        { "another colour", hudLike ("-24 dB", juce::Colours::orange.withAlpha (0.99f)) },
        { "a coordinate moved by a fraction", hudLike ("-24 dB", juce::Colours::orange, 10.001f) },
        { "more painted after",
          [] (juce::Graphics& g) {
              hudLike() (g);
              // hudLike has restored its saved state by now, so its clip no longer hides this
              // corner pixel.
              g.fillRect (1, 1, 1, 1);
          } },
        { "another font",
          [] (juce::Graphics& g) {
              // hudLike sets its own font before drawing text, so the pixels stay the same; the
              // hash must differ all the same.
              g.setFont (juce::Font (14.0f));
              hudLike() (g);
          } },
        { "another clip",
          [] (juce::Graphics& g) {
              // Together with hudLike's own clip this leaves x from 4 to 100 instead of 4 to 154.
              g.reduceClipRegion (0, 0, 100, 90);
              hudLike() (g);
          } },
    };
    for (const auto& c : cases)
        EXPECT_NE (hashOf (c.paint), reference) << c.what;
}

TEST (PaintHash, ImagesMakeThePaintingUnrepeatableAndQuestionsAreAnsweredAlike)
{
    bool repeatable = true;
    auto picture = blankImage();
    (void) hashOf ([&] (juce::Graphics& g) { g.drawImageAt (picture, 0, 0); }, &repeatable);
    EXPECT_FALSE (repeatable) << "the hash does not see an image's pixels";
    (void) hashOf ([&] (juce::Graphics& g) { g.setTiledImageFill (picture, 0, 0, 1.0f); }, &repeatable);
    EXPECT_FALSE (repeatable);
    (void) hashOf (hudLike(), &repeatable);
    EXPECT_TRUE (repeatable);

    // Clip questions come from the context's own tracking, with or without a target.
    auto image = blankImage();
    juce::Graphics target (image);
    for (auto* forwardTo : { (juce::LowLevelGraphicsContext*) nullptr, &target.getInternalContext() })
    {
        PluginPaintHash context (bounds, forwardTo);
        juce::Graphics g (context);
        // Later coordinates are relative to this origin, so the clip set next covers 10..60 by
        // 5..45 of the bounds but is reported as 0, 0, 50, 40.
        g.setOrigin (10, 5);
        g.reduceClipRegion (0, 0, 50, 40);
        EXPECT_EQ (g.getClipBounds(), juce::Rectangle<int> (0, 0, 50, 40));
        // Overlaps the 50 by 40 clip in the single pixel at 49, 39.
        EXPECT_TRUE (g.clipRegionIntersects ({ 49, 39, 5, 5 }));
        EXPECT_FALSE (g.clipRegionIntersects ({ 60, 0, 5, 5 }));
        g.reduceClipRegion (100, 100, 5, 5);
        EXPECT_TRUE (g.isClipEmpty());
    }
}
} // namespace MARIVANE_UNITY_ID

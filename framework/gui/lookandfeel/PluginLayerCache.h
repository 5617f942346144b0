#pragma once

/** Rendered images of widget art that is costly to draw: the themes' layered bodies, shadows, glows,
    strokes and textures take dozens of path and gradient fills per widget, and each fill makes the
    renderer allocate its edge table and gradient lookup. A repaint of an unchanged widget draws its
    cached image instead (a few allocations, as JUCE's own plain drawing of the widget would make).

    The caller builds a `Key` from everything the art depends on (kind, size, state, colours, the
    look-and-feel's change counter); the cache adds the device's pixel scale. A miss renders the art
    into a new image at that scale. At most `maxEntries` images and `maxPixels` pixels are kept; the
    least recently drawn goes first. A vector device (printing, the tests' recording context) is given
    the art itself, so it sees every layer.

    Threads: painting runs on the message thread, or on the OpenGL thread while it holds the
    message-manager lock; the cache's own short lock covers only finding, inserting and evicting
    entries, never rendering. */

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

class PluginLayerCache
{
public:
    /** A 64-bit FNV-1a hash of the values added, in order. */
    class Key
    {
    public:
        explicit Key (std::uint32_t kind) noexcept { add (kind); }

        Key& add (std::uint64_t value) noexcept
        {
            for (int i = 0; i < 8; ++i)
            {
                hash ^= (value >> (8 * i)) & 0xffu;
                hash *= 0x100000001b3ull;
            }
            return *this;
        }
        Key& add (int value) noexcept { return add ((std::uint64_t) (std::uint32_t) value); }
        Key& add (std::uint32_t value) noexcept { return add ((std::uint64_t) value); }
        Key& add (bool value) noexcept { return add ((std::uint64_t) (value ? 1 : 0)); }
        /** A coordinate or amount, to 1/256 (finer than any rendering difference). */
        Key& add (float value) noexcept
        {
            return add ((std::uint64_t) (std::int64_t) std::llround ((double) value * 256.0));
        }
        Key& add (juce::Colour colour) noexcept { return add ((std::uint64_t) colour.getARGB()); }
        Key& add (juce::Rectangle<float> r) noexcept
        {
            return add (r.getX()).add (r.getY()).add (r.getWidth()).add (r.getHeight());
        }

        [[nodiscard]] std::uint64_t get() const noexcept { return hash; }

    private:
        std::uint64_t hash = 0xcbf29ce484222325ull;
    };

    static constexpr std::size_t maxEntries = 256;
    static constexpr std::int64_t maxPixels = 4 * 1024 * 1024;

    PluginLayerCache() { entries.reserve (maxEntries); }

    /** Draws what `paint` (a callable taking juce::Graphics&) draws inside `area` (component
        coordinates; nothing drawn outside it is kept), through the image cached under `key`. */
    template <typename Paint>
    void draw (juce::Graphics& g, const Key& key, juce::Rectangle<float> area, Paint&& paint)
    {
        auto& context = g.getInternalContext();
        const auto bounds = area.getSmallestIntegerContainer();
        // On the OpenGL thread the widgets paint through JUCE's OpenGL renderer into the context's
        // component layer, where an image brush from this cache left the whole layer off the screen:
        // there the art is drawn directly.
        if (! enabled.load (std::memory_order_relaxed) || context.isVectorDevice() || bounds.isEmpty() ||
            isOpenGLThread())
        {
            paint (g);
            return;
        }
        const float scale = quantisedScale (context.getPhysicalPixelScaleFactor());
        const auto fullKey = Key (key)
                                 .add (scale)
                                 .add (bounds.getX())
                                 .add (bounds.getY())
                                 .add (bounds.getWidth())
                                 .add (bounds.getHeight())
                                 .get();
        auto image = find (fullKey);
        if (! image.isValid())
        {
            image = juce::Image (juce::Image::ARGB,
                                 juce::jmax (1, (int) std::ceil ((float) bounds.getWidth() * scale)),
                                 juce::jmax (1, (int) std::ceil ((float) bounds.getHeight() * scale)),
                                 true,
                                 juce::SoftwareImageType());
            {
                juce::Graphics layer (image);
                layer.addTransform (
                    juce::AffineTransform::translation ((float) -bounds.getX(), (float) -bounds.getY())
                        .scaled (scale));
                paint (layer);
            }
            insert (fullKey, image);
        }
        // Filled as an image brush over the art's bounds, which the renderers do with fewer
        // allocations than drawing the image.
        const auto placement = juce::AffineTransform::scale (1.0f / scale)
                                   .translated ((float) bounds.getX(), (float) bounds.getY());
        g.setFillType (juce::FillType (image, placement));
        g.fillRect (bounds);
        // The brush must not outlive the art: drawing that follows without a colour of its own gets
        // black, as from a fresh context.
        g.setColour (juce::Colours::black);
    }

    /** Off, every widget's art is drawn directly (for comparing the two); on by default. */
    void setEnabled (bool shouldCache) noexcept { enabled.store (shouldCache, std::memory_order_relaxed); }

    /** Drops every image (a theme or texture change makes them all stale anyway). */
    void clear();

    [[nodiscard]] std::size_t getNumEntries() const;
    [[nodiscard]] std::int64_t getNumPixels() const;

private:
    struct Entry
    {
        std::uint64_t key = 0;
        juce::Image image;
        std::uint64_t lastUse = 0;
    };

    static bool isOpenGLThread() noexcept;
    static float quantisedScale (float scale) noexcept
    {
        return juce::jlimit (0.25f, 8.0f, std::round (scale * 64.0f) / 64.0f);
    }

    juce::Image find (std::uint64_t key);
    void insert (std::uint64_t key, const juce::Image& image);

    std::atomic<bool> enabled { true };
    mutable std::mutex mutex;
    std::vector<Entry> entries;
    std::int64_t pixels = 0;
    std::uint64_t clock = 0;
};

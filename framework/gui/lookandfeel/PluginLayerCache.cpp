#include "framework/gui/lookandfeel/PluginLayerCache.h"

#include <juce_opengl/juce_opengl.h>

#include <algorithm>

bool PluginLayerCache::isOpenGLThread() noexcept
{
    return juce::OpenGLContext::getCurrentContext() != nullptr;
}

void PluginLayerCache::clear()
{
    // The images are released outside the lock: the last reference frees their pixels.
    std::vector<Entry> released;
    {
        const std::lock_guard lock (mutex);
        released.swap (entries);
        entries.reserve (maxEntries);
        pixels = 0;
    }
}

std::size_t PluginLayerCache::getNumEntries() const
{
    const std::lock_guard lock (mutex);
    return entries.size();
}

std::int64_t PluginLayerCache::getNumPixels() const
{
    const std::lock_guard lock (mutex);
    return pixels;
}

juce::Image PluginLayerCache::find (std::uint64_t key)
{
    const std::lock_guard lock (mutex);
    for (auto& entry : entries)
        if (entry.key == key)
        {
            entry.lastUse = ++clock;
            return entry.image;
        }
    return {};
}

void PluginLayerCache::insert (std::uint64_t key, const juce::Image& image)
{
    const auto size = (std::int64_t) image.getWidth() * image.getHeight();
    // An image larger than the whole budget is drawn but never kept.
    if (size > maxPixels)
        return;
    const std::lock_guard lock (mutex);
    // Another thread may have rendered the same art meanwhile: keep the first.
    for (const auto& entry : entries)
        if (entry.key == key)
            return;
    while (! entries.empty() && (entries.size() >= maxEntries || pixels + size > maxPixels))
    {
        const auto oldest =
            std::min_element (entries.begin(), entries.end(), [] (const auto& a, const auto& b) {
                return a.lastUse < b.lastUse;
            });
        pixels -= (std::int64_t) oldest->image.getWidth() * oldest->image.getHeight();
        // Swapped to the back and dropped; vector order does not matter.
        std::iter_swap (oldest, entries.end() - 1);
        entries.pop_back();
    }
    entries.push_back ({ key, image, ++clock });
    pixels += size;
}

// The manager's theme textures: one software image per texture and one OpenGL copy per context, all
// under `textureMutex`. Copies are made, used and released on their context's thread only.

#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"

#include "framework/core/media/PluginImageFileReader.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelDrawing.h"

#include <juce_opengl/juce_opengl.h>

namespace
{
using PluginDrawing::lightThreshold;
// No theme texture comes near this; a larger request is a caller's fault and builds nothing.
constexpr int maxTextureSidePixels = 16384;
constexpr float roundedTextureCorner = 5.0f;

bool isValidIndex (int index) noexcept
{
    return index >= 0 && index < PluginLookAndFeelManager::numTextures;
}
} // namespace

void PluginLookAndFeelManager::buildSoftwareImage (
    TextureCache& record, const juce::String& key, int width, int height, const void* data, int size)
{
    juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    record.problem.clear();
    if (key.isNotEmpty())
    {
        // A theme names the file: untrusted, read through the bounded reader only.
        PluginImageFileReader::Result file;
        if (juce::File::isAbsolutePath (key))
            file = PluginImageFileReader::readFile (juce::File (key));
        else
            file.error = "The path is not absolute.";
        if (file.wasOk())
        {
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImage (file.image, image.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
            record.image = image;
            return;
        }
        record.problem = "The texture file \"" + key + "\" cannot be used (" +
                         file.error.trimCharactersAtEnd (".") + "); the built-in texture is shown instead.";
    }
    if (data != nullptr && size > 0)
    {
        const auto embedded = PluginImageFileReader::readMemory (data, (size_t) size);
        if (embedded.wasOk())
            g.drawImageAt (embedded.image, 0, 0);
    }
    record.image = image;
}

bool PluginLookAndFeelManager::updateTexture (
    int index, const juce::String& key, int width, int height, const void* data, int size)
{
    if (! isValidIndex (index) || width <= 0 || height <= 0 || width > maxTextureSidePixels ||
        height > maxTextureSidePixels)
        return false;
    const std::scoped_lock lock (textureMutex);
    auto& record = textures[(size_t) index];
    bool changed = false;
    if (key != record.key || ! record.image.isValid())
    {
        buildSoftwareImage (record, key, width, height, data, size);
        record.key = key;
        ++record.version;
        changed = true;
    }
    auto* context = juce::OpenGLContext::getCurrentContext();
    if (context != nullptr && ! getOpenGLImage (record, context).isValid())
    {
        // The copy is drawn from the software image: the same pixels, without decoding the file again.
        juce::Image copy (juce::Image::RGB, width, height, true, juce::OpenGLImageType());
        if (copy.isValid())
        {
            juce::Graphics g (copy);
            g.drawImageAt (record.image, 0, 0);
        }
        record.openGLImages[context] = { copy, record.version };
        changed = true;
    }
    return changed;
}

juce::Image PluginLookAndFeelManager::getOpenGLImage (const TextureCache& record,
                                                      juce::OpenGLContext* context)
{
    if (context == nullptr)
        return {};
    const auto found = record.openGLImages.find (context);
    if (found == record.openGLImages.end() || found->second.second != record.version)
        return {};
    const auto& image = found->second.first;
    auto* frameBuffer = juce::OpenGLImageType::getFrameBufferFrom (image);
    if (frameBuffer == nullptr || ! frameBuffer->isValid())
        return {};
    return image;
}

juce::Image PluginLookAndFeelManager::getTexture (int index, bool forOpenGL)
{
    if (! isValidIndex (index))
        return {};
    const std::scoped_lock lock (textureMutex);
    const auto& record = textures[(size_t) index];
    if (forOpenGL)
        return getOpenGLImage (record, juce::OpenGLContext::getCurrentContext());
    return record.image;
}

bool PluginLookAndFeelManager::hasOpenGLImages()
{
    auto* context = juce::OpenGLContext::getCurrentContext();
    if (context == nullptr)
        return false;
    const std::scoped_lock lock (textureMutex);
    for (const auto& record : textures)
        if (! getOpenGLImage (record, context).isValid())
            return false;
    return true;
}

void PluginLookAndFeelManager::releaseOpenGLImages()
{
    auto* context = juce::OpenGLContext::getCurrentContext();
    const std::scoped_lock lock (textureMutex);
    for (auto& record : textures)
    {
        if (context != nullptr)
        {
            record.openGLImages.erase (context);
        }
        else
        {
            record.key = forceReloadKey;
            ++record.version;
        }
    }
}

std::vector<juce::Image> PluginLookAndFeelManager::takeOpenGLImages (juce::OpenGLContext* context)
{
    std::vector<juce::Image> images;
    const std::scoped_lock lock (textureMutex);
    for (auto& record : textures)
    {
        const auto found = record.openGLImages.find (context);
        if (found == record.openGLImages.end())
            continue;
        images.push_back (found->second.first);
        record.openGLImages.erase (found);
    }
    return images;
}

juce::String PluginLookAndFeelManager::getTextureProblem (int index) const
{
    if (! isValidIndex (index))
        return {};
    const std::scoped_lock lock (textureMutex);
    return textures[(size_t) index].problem;
}

juce::String PluginLookAndFeelManager::getTextureKey (int index) const
{
    if (! isValidIndex (index))
        return {};
    const std::scoped_lock lock (textureMutex);
    return textures[(size_t) index].key;
}

std::uint64_t PluginLookAndFeelManager::getTextureVersion (int index) const
{
    if (! isValidIndex (index))
        return 0;
    const std::scoped_lock lock (textureMutex);
    return textures[(size_t) index].version;
}

int PluginLookAndFeelManager::getNumOpenGLImages (juce::OpenGLContext* context) const
{
    const std::scoped_lock lock (textureMutex);
    int count = 0;
    for (const auto& record : textures)
        count +=
            context == nullptr ? (int) record.openGLImages.size() : (int) record.openGLImages.count (context);
    return count;
}

void PluginLookAndFeelManager::drawTexture (juce::Graphics& g,
                                            juce::Rectangle<float> area,
                                            bool flip,
                                            int index,
                                            int shape,
                                            float opacity,
                                            bool cover)
{
    juce::Image image;
    if (juce::OpenGLContext::getCurrentContext() != nullptr)
        image = getTexture (index, true);
    if (! image.isValid())
        image = getTexture (index, false);
    // Textures belong to dark themes only.
    if (! image.isValid() || getColour (1).getBrightness() >= lightThreshold)
        return;

    const auto w = (float) image.getWidth(), h = (float) image.getHeight();
    juce::AffineTransform transform;
    if (cover)
    {
        const float scale = juce::jmax (area.getHeight() / h, area.getWidth() / w);
        const float u = area.getX() + (area.getWidth() - w * scale) / 2.0f;
        const float v = area.getY() + (area.getHeight() - h * scale) / 2.0f;
        if (flip)
            transform = juce::AffineTransform::scale (-1.0f, -1.0f, w / 2.0f, h / 2.0f);
        transform = transform.scaled (scale).translated (u, v);
    }
    else
    {
        if (flip)
            transform = juce::AffineTransform::rotation (juce::MathConstants<float>::pi, w / 2.0f, h / 2.0f);
        transform = transform.translated (area.getX(), area.getY());
    }

    // The fill and opacity are the texture's own: the caller's graphics state is left as it was.
    const juce::Graphics::ScopedSaveState saved (g);
    g.setFillType (juce::FillType (image, transform));
    g.setOpacity (opacity);
    if (shape == TEXTURE_SHAPE_RECTANGLE)
        g.fillRect (area);
    else if (shape == TEXTURE_SHAPE_ELLIPSE)
        g.fillEllipse (area);
    else
        g.fillRoundedRectangle (area, roundedTextureCorner);
}

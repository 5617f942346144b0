// The manager's theme textures: one software image per texture and one OpenGL copy per context, all
// under `textureMutex`. Copies are made, used and released on their context's thread only.

#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"

#include "framework/core/media/PluginImageFileReader.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelDrawing.h"

#include <juce_opengl/juce_opengl.h>

#include <algorithm>
#include <new>
#include <vector>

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

/** Writes `source` into the texture of `target`, an OpenGL image of the current context: its top-left
    part as large as both share. False when `target` has no frame buffer or the upload failed. [render] */
bool uploadToOpenGLImage (const juce::Image& source, const juce::Image& target)
{
    using namespace juce::gl;
    auto* frameBuffer = juce::OpenGLImageType::getFrameBufferFrom (target);
    if (frameBuffer == nullptr || ! source.isValid())
        return false;
    const auto image = source.getFormat() == juce::Image::RGB || source.getFormat() == juce::Image::ARGB
                           ? source
                           : source.convertedToFormat (juce::Image::ARGB);
    const int width = std::min (image.getWidth(), target.getWidth());
    const int height = std::min (image.getHeight(), target.getHeight());
    // An OpenGL image keeps its rows from the bottom up, its pixels premultiplied BGRA, as JUCE's
    // renderer leaves them: written straight into its texture (drawing the image into it through JUCE's
    // renderer would make, fill and draw a second texture of the same size, and build that renderer's
    // shader programs before the first frame needs them). The rows go through a small buffer a band at
    // a time: memory touched for the first time is what costs most here, not the calls.
    constexpr int bandBytes = 256 * 1024;
    const int bandRows = std::clamp (bandBytes / std::max (1, width * 4), 1, std::max (1, height));
    std::vector<juce::PixelARGB> band;
    try
    {
        band.resize ((size_t) width * (size_t) bandRows);
    }
    catch (const std::bad_alloc&)
    {
        return false; // tried again with the next frame
    }
    GLint boundTexture = 0, alignment = 4, rowLength = 0;
    glGetIntegerv (GL_TEXTURE_BINDING_2D, &boundTexture);
    glGetIntegerv (GL_UNPACK_ALIGNMENT, &alignment);
    glGetIntegerv (GL_UNPACK_ROW_LENGTH, &rowLength);
    // Errors of earlier calls are not this upload's (bounded: a lost context may keep reporting one).
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i)
    {}
    glBindTexture (GL_TEXTURE_2D, frameBuffer->getTextureID());
    glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei (GL_UNPACK_ROW_LENGTH, 0);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int top = 0; top < height; top += bandRows)
    {
        // Image rows top .. top + rows - 1, the lowest of them first.
        const int rows = std::min (bandRows, height - top);
        for (int r = 0; r < rows; ++r)
        {
            const int y = top + rows - 1 - r;
            auto* row = band.data() + (size_t) r * (size_t) width;
            if (data.pixelFormat == juce::Image::RGB)
            {
                const auto* in = reinterpret_cast<const juce::PixelRGB*> (data.getLinePointer (y));
                for (int x = 0; x < width; ++x)
                {
                    const auto& p = *juce::addBytesToPointer (in, x * data.pixelStride);
                    row[x].setARGB (255, p.getRed(), p.getGreen(), p.getBlue());
                }
            }
            else
            {
                const auto* in = reinterpret_cast<const juce::PixelARGB*> (data.getLinePointer (y));
                for (int x = 0; x < width; ++x)
                    row[x] = *juce::addBytesToPointer (in, x * data.pixelStride);
            }
        }
        glTexSubImage2D (GL_TEXTURE_2D,
                         0,
                         0,
                         target.getHeight() - top - rows,
                         width,
                         rows,
                         GL_BGRA,
                         GL_UNSIGNED_BYTE,
                         band.data());
    }
    glPixelStorei (GL_UNPACK_ALIGNMENT, alignment);
    glPixelStorei (GL_UNPACK_ROW_LENGTH, rowLength);
    const bool uploaded = glGetError() == GL_NO_ERROR;
    glBindTexture (GL_TEXTURE_2D, (GLuint) boundTexture);
    return uploaded;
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
        // The copy holds the software image's pixels, without decoding the file again.
        juce::Image copy (juce::Image::RGB, width, height, false, juce::OpenGLImageType());
        if (copy.isValid() && ! uploadToOpenGLImage (record.image, copy))
            copy = {};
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

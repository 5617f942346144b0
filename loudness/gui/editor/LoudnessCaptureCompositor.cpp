#include "loudness/gui/editor/LoudnessCaptureCompositor.h"

#include "framework/core/media/PluginImageFileReader.h"
#include "framework/core/resources/PluginResources.h"

#include <cmath>
#include <cstring>
#include <ctime>

using namespace juce::gl;

namespace
{
/** Side of the common background image. */
constexpr int commonBackgroundSide = 2048;
/** Seconds a composed frame advances the cameras (the capture asks 60 frames per second of audio). */
constexpr double cameraStep = 1.0 / 60.0;
/** Bytes of one read-back pixel (BGRA). */
constexpr int readbackPixelBytes = 4;

/** CPU time of the calling thread in nanoseconds: what composing costs, whatever else the machine runs. */
std::uint64_t threadCpuNs() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (std::uint64_t) now.tv_sec * 1000000000u + (std::uint64_t) now.tv_nsec;
}

std::uint64_t nanosecondsSince (std::uint64_t start) noexcept
{
    return threadCpuNs() - start;
}

juce::Image newImage (int width, int height)
{
    return juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
}

/** Copies `source` into `target`, both software ARGB images of one size. */
void copyPixels (const juce::Image& source, juce::Image& target)
{
    const juce::Image::BitmapData from (source, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (target, juce::Image::BitmapData::writeOnly);
    const auto rowBytes = (size_t) from.width * (size_t) from.pixelStride;
    for (int y = 0; y < from.height; ++y)
        std::memcpy (to.getLinePointer (y), from.getLinePointer (y), rowBytes);
}

/** True when two placements put the frame's shadow within 1/64 pixel of each other: the camera's spring
    approaches its rest only asymptotically, and a shadow moved by less than that looks the same. */
bool sameTransform (const juce::AffineTransform& a, const juce::AffineTransform& b) noexcept
{
    constexpr float scaleTolerance = 1.0e-5f, offsetTolerance = 1.0f / 64.0f;
    return std::abs (a.mat00 - b.mat00) < scaleTolerance && std::abs (a.mat01 - b.mat01) < scaleTolerance &&
           std::abs (a.mat10 - b.mat10) < scaleTolerance && std::abs (a.mat11 - b.mat11) < scaleTolerance &&
           std::abs (a.mat02 - b.mat02) < offsetTolerance && std::abs (a.mat12 - b.mat12) < offsetTolerance;
}

/** An image file through the bounded reader (invalid when missing or unreadable). */
juce::Image readImage (const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile())
        return {};
    auto result = PluginImageFileReader::readFile (file);
    return result.wasOk() ? result.image : juce::Image();
}
} // namespace

juce::BorderSize<int> LoudnessCaptureCompositor::getWindowBorder (juce::Component& editor)
{
    if (auto* window = editor.findParentComponentOfClass<juce::DocumentWindow>())
        return window->getContentComponentBorder();
    return {};
}

bool LoudnessCaptureCompositor::rebuild (juce::Component& editor, double scale, const LoudnessCaptureRun& run)
{
    const auto border = getWindowBorder (editor);
    const int editorPixelsW = (int) (editor.getWidth() * scale);
    const int editorPixelsH = (int) (editor.getHeight() * scale);
    const juce::Point<int> full { (int) ((border.getLeft() + border.getRight()) * scale) + editorPixelsW,
                                  (int) ((border.getTop() + border.getBottom()) * scale) + editorPixelsH };
    if (full == builtSize && juce::approximatelyEqual (scale, builtScale) && run.streams == builtStreams &&
        images[0].isValid())
        return false;
    if (full.x <= 0 || full.y <= 0)
        return false;

    std::array<juce::Image, LoudnessCaptureFrames::numStreams> newImages, newBackgrounds;
    newBackgrounds[0] = newImage (commonBackgroundSide, commonBackgroundSide);
    if (const auto file = readImage (run.backgroundFile); file.isValid())
    {
        juce::Graphics g (newBackgrounds[0]);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (file, newBackgrounds[0].getBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    }
    newImages[0] = newImage (full.x, full.y);
    for (int k = 1; k < LoudnessCaptureFrames::numStreams; ++k)
    {
        if (! run.streams[(size_t) k])
            continue;
        const auto size = LoudnessCaptureFrames::getStreamSize (k);
        auto& background = newBackgrounds[(size_t) k];
        background = newImage (size.x, size.y);
        {
            juce::Graphics g (background);
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImage (newBackgrounds[0],
                         background.getBounds().toFloat(),
                         juce::RectanglePlacement::fillDestination);
        }
        newImages[(size_t) k] = newImage (size.x, size.y);
    }
    readback.assign ((size_t) full.x * (size_t) full.y * readbackPixelBytes, 0);
    {
        const std::lock_guard lock (imageMutex);
        images.swap (newImages);
    }
    backgrounds.swap (newBackgrounds);
    underlays = {};
    builtSize = full;
    builtScale = scale;
    builtStreams = run.streams;
    return true;
}

void LoudnessCaptureCompositor::release()
{
    {
        const std::lock_guard lock (imageMutex);
        for (auto& image : images)
            image = {};
    }
    for (auto& image : backgrounds)
        image = {};
    underlays = {};
    readback.clear();
    readback.shrink_to_fit();
    builtSize = {};
    builtScale = 0.0;
}

juce::Image LoudnessCaptureCompositor::getImage (int stream) const
{
    if (stream < 0 || stream >= LoudnessCaptureFrames::numStreams)
        return {};
    const std::lock_guard lock (imageMutex);
    return images[(size_t) stream];
}

void LoudnessCaptureCompositor::paintWindowFrame (juce::Graphics& g, juce::Component& editor)
{
    auto* window = editor.findParentComponentOfClass<juce::DocumentWindow>();
    if (window == nullptr)
        return;
    const auto border = window->getContentComponentBorder();
    window->paint (g);
    // The title bar's parts: the window's children above its content.
    for (auto* child : window->getChildren())
    {
        if (! child->isVisible() || child->getY() >= border.getTop())
            continue;
        const juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (child->getPosition());
        child->paintEntireComponent (g, true);
    }
}

void LoudnessCaptureCompositor::drawBackgroundFrame (const LoudnessCaptureRun& run)
{
    auto& common = backgrounds[0];
    if (! common.isValid())
        return;
    const auto name =
        LoudnessCaptureFrames::getBackgroundFrameName (run.frameIndex, run.backgroundFrameCount);
    const auto file = readImage (run.backgroundDirectory.getChildFile (name));
    juce::Graphics g (common);
    if (file.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (file, common.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
        return;
    }
    // A missing frame shows the embedded panel texture in its own size.
    const auto panel = PluginResources::find ("panel_jpg");
    if (panel.data == nullptr)
        return;
    const auto embedded = PluginImageFileReader::readMemory (panel.data, (size_t) panel.sizeBytes);
    if (embedded.wasOk())
        g.drawImageAt (embedded.image, 0, 0);
}

bool LoudnessCaptureCompositor::compose (juce::Component& editor,
                                         double scale,
                                         GLuint windowFrameBuffer,
                                         const LoudnessCaptureRun& run,
                                         juce::Colour themeBackground)
{
    auto frame = images[0];
    if (! frame.isValid())
        return false;

    const auto border = getWindowBorder (editor);
    const auto s = (float) scale;
    const int fw = frame.getWidth(), fh = frame.getHeight();
    const float aspect = (float) fw / (float) fh;
    std::array<juce::Rectangle<float>, LoudnessCaptureFrames::numStreams> cameraAreas;
    for (size_t k = 0; k < (size_t) LoudnessCaptureFrames::numStreams; ++k)
        if (run.streams[k])
        {
            cameras[k].enabled = run.autoPanZoom[k];
            cameraAreas[k] = cameras[k].update (cameraStep,
                                                { 0.0f, 0.0f },
                                                { (float) editor.getWidth(), (float) editor.getHeight() },
                                                aspect);
        }

    const int ew = (int) (editor.getWidth() * scale), eh = (int) (editor.getHeight() * scale);
    const int left = (int) ((float) border.getLeft() * s), top = (int) ((float) border.getTop() * s);
    const int rows = std::min (eh, fh - top), columns = std::min (ew, fw - left);
    const bool readingBack =
        ew > 0 && eh > 0 && readback.size() >= (size_t) ew * (size_t) eh * readbackPixelBytes;

    // The window's frame around the editor. The read-back covers the editor's area opaquely, so the
    // window's background is painted only around it: under the editor it took half the composing.
    auto start = threadCpuNs();
    frame.clear (frame.getBounds());
    {
        juce::Graphics g (frame);
        if (readingBack && rows > 0 && columns > 0)
            g.excludeClipRegion ({ left, top, columns, rows });
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.addTransform (juce::AffineTransform::scale (s));
        paintWindowFrame (g, editor);
    }

    statistics.layerNs += nanosecondsSince (start);

    // The OpenGL frame as the window holds it: rows from the bottom, BGRA, made opaque.
    start = threadCpuNs();
    if (readingBack)
    {
        glUseProgram (0);
        glBindFramebuffer (GL_READ_FRAMEBUFFER, windowFrameBuffer);
        glPixelStorei (GL_PACK_ALIGNMENT, 4);
        glReadPixels (0, 0, ew, eh, GL_BGRA, GL_UNSIGNED_BYTE, readback.data());
        glBindFramebuffer (GL_FRAMEBUFFER, windowFrameBuffer);
        const juce::Image::BitmapData data (frame, juce::Image::BitmapData::readWrite);
        // An ARGB image's pixel lies in memory as B, G, R, A, like the read-back: each pixel is one
        // 32-bit word whose top byte is the alpha on this (little-endian) machine.
        static_assert (juce::PixelARGB::indexA == 3, "BGRA pixels with the alpha last");
        for (int y = 0; y < rows; ++y)
        {
            const auto* source = readback.data() + (size_t) (eh - 1 - y) * (size_t) ew * readbackPixelBytes;
            auto* target = data.getLinePointer (top + y) + (size_t) left * (size_t) data.pixelStride;
            for (int x = 0; x < columns; ++x)
            {
                std::uint32_t word;
                std::memcpy (&word, source + (size_t) x * readbackPixelBytes, sizeof (word));
                word |= 0xff000000u;
                std::memcpy (target + (size_t) x * readbackPixelBytes, &word, sizeof (word));
            }
        }
    }

    statistics.readbackNs += nanosecondsSince (start);

    // The component layer, which JUCE draws over the window after the frame.
    start = threadCpuNs();
    {
        juce::Graphics g (frame);
        g.addTransform (juce::AffineTransform::translation ((float) border.getLeft(), (float) border.getTop())
                            .scaled (s));
        editor.paintEntireComponent (g, false);
    }
    statistics.layerNs += nanosecondsSince (start);
    start = threadCpuNs();

    float alpha = 1.0f;
    if (run.backgroundFrameCount > 0)
    {
        drawBackgroundFrame (run);
        alpha = LoudnessCaptureFrames::getFadeAlpha (run.frameIndex, run.frameCount);
    }

    for (int k = 1; k < LoudnessCaptureFrames::numStreams; ++k)
    {
        auto image = images[(size_t) k];
        if (! run.streams[(size_t) k] || ! image.isValid())
            continue;
        const int w = image.getWidth(), h = image.getHeight();
        const auto placement = LoudnessCaptureFrames::place (
            k, w, h, fw, fh, s, cameraAreas[(size_t) k], (float) border.getLeft(), (float) border.getTop());
        auto& underlay = underlays[(size_t) k];
        const bool keep = run.backgroundFrameCount <= 0;
        if (! keep || ! underlay.image.isValid() || underlay.colour != themeBackground ||
            ! sameTransform (underlay.transform, placement.transform) || underlay.alpha != alpha)
        {
            if (! underlay.image.isValid())
                underlay.image = newImage (w, h);
            juce::Graphics g (underlay.image);
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.setOpacity (1.0f);
            g.fillAll (themeBackground);
            const auto& background =
                backgrounds[(size_t) k].isValid() ? backgrounds[(size_t) k] : backgrounds[0];
            if (background.isValid())
                g.drawImage (background,
                             juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h),
                             juce::RectanglePlacement::fillDestination);
            if (alpha > 0.0f)
            {
                g.setOpacity (alpha);
                juce::Path outline;
                outline.addRectangle (0.0f, 0.0f, (float) fw, (float) fh);
                outline.applyTransform (placement.transform);
                shadow.drawForPath (g, outline);
            }
            underlay.colour = themeBackground;
            underlay.transform = placement.transform;
            underlay.alpha = alpha;
        }
        copyPixels (underlay.image, image);
        if (alpha > 0.0f)
        {
            juce::Graphics g (image);
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.setOpacity (alpha);
            g.drawImageTransformed (frame, placement.transform);
        }
    }
    statistics.streamsNs += nanosecondsSince (start);
    return true;
}

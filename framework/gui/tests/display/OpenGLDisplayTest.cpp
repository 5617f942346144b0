// Under Xvfb with Mesa: the capability check on a real context, a quad drawn through the vertex buffer
// into a small framebuffer and read back, and the theme textures' per-context copies, made on the
// render thread and released when their context closes.

#include "GLHarness.h"
#include "framework/core/resources/PluginResources.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "framework/gui/opengl/PluginGLVertexBuffer.h"
#include "framework/gui/opengl/PluginOpenGL.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

namespace MARIVANE_UNITY_ID
{

using namespace juce::gl;

namespace
{
// Each test gives GLHarness a callback that runs on the render thread with a context current, has
// it record what it sees in locals, and checks those locals on the test thread once waitForRender
// has returned. OpenGL calls and reads of texture copies therefore sit in the callbacks, and the
// expectations stay outside them. A manager under test is declared before its harness, so it is
// destroyed after it. Closing work goes in onClosing, which still runs where the context's
// textures can be released.
constexpr int target = 8;

const char* const vertexShader = R"(#version 150
in vec2 position;
in vec4 colorAttr;
out vec4 colour;
void main()
{
    colour = colorAttr;
    gl_Position = vec4 (position, 0.0, 1.0);
})";

const char* const fragmentShader = R"(#version 150
in vec4 colour;
out vec4 fragColour;
void main()
{
    fragColour = colour;
})";

using Pixels = std::array<juce::uint8, target * target * 4>;

/** RGBA of pixel (x, y), y counted from the bottom row as OpenGL reads them. */
std::array<int, 4> pixelAt (const Pixels& pixels, int x, int y)
{
    // Four bytes a pixel, rows packed without gaps: pixel (5, 2) starts at byte (2 * 8 + 5) * 4 =
    // 84. A row is 32 bytes, so OpenGL's default pack alignment of 4 adds no padding to it.
    const auto* p = pixels.data() + (y * target + x) * 4;
    return { p[0], p[1], p[2], p[3] };
}

struct TextureSet
{
    const char* name;
    int width, height;
};
// The position in this array is the texture index handed to updateTexture, so reordering the
// entries would load images into other slots.
constexpr TextureSet textureSet[] = {
    { "background_jpg", 1024, 1024 },
    { "panel_jpg", 1024, 576 },
    { "meter_jpg", 1024, 1024 },
    { "slider_jpg", 1024, 1024 },
};

// True when at least one of the four updates reports a change, so false means that all four were
// already up to date.
bool loadTextures (PluginLookAndFeelManager& manager)
{
    bool changed = false;
    for (int i = 0; i < 4; ++i)
    {
        const auto resource = PluginResources::find (textureSet[i].name);
        // The call stands left of the || on purpose: with `changed` first, the first true would
        // short-circuit and the remaining textures would never be loaded.
        changed = manager.updateTexture (
                      i, {}, textureSet[i].width, textureSet[i].height, resource.data, resource.sizeBytes) ||
                  changed;
    }
    return changed;
}
} // namespace

TEST (OpenGLDisplay, CapabilityCheckPassesOnMesa)
{
    GLHarness harness;
    // The results start at values that fail the expectations below, so a callback that filled in
    // nothing cannot pass.
    bool passed = false;
    float versionTimes10 = 0.0f;
    int maxTextureSize = -1;
    juce::String version;
    harness.onRender = [&] {
        passed = PluginOpenGL::checkCapabilities (versionTimes10, maxTextureSize);
        // glGetString needs the current context, so the text is copied into a String here and
        // printed later from the test thread.
        version = juce::String::fromUTF8 (reinterpret_cast<const char*> (glGetString (GL_VERSION)));
    };
    ASSERT_TRUE (harness.waitForRender());
    // Printed ahead of the expectations, so the log shows which context the machine offered even
    // when one of them fails.
    std::printf ("OpenGL: \"%s\" -> versionTimes10 %.0f, maximum texture size %d\n",
                 version.toRawUTF8(),
                 versionTimes10,
                 maxTextureSize);
    EXPECT_TRUE (passed);
    EXPECT_GE (versionTimes10, 21.0f);
    // 1024 is the longest side in textureSet; a context with a smaller limit could not hold those
    // textures whole.
    EXPECT_GE (maxTextureSize, 1024);
}

TEST (OpenGLDisplay, QuadsDrawnThroughTheVertexBufferReadBackAsDrawn)
{
    GLHarness harness;
    bool shaderLinked = false, attributesFound = false;
    Pixels first {}, second {};
    GLsizeiptr bytesAfterFirst = 0, bytesAfterSecond = 0, indexBytesAfterSecond = 0;
    GLint arrayBindingAfterEmptyDraw = -1;
    GLenum error = GL_NO_ERROR;

    harness.onRender = [&] {
        // Program, attributes and framebuffer are locals of the callback: they are created and
        // destroyed while the context is current, which their OpenGL objects need.
        juce::OpenGLShaderProgram program (harness.context);
        shaderLinked = program.addVertexShader (vertexShader) && program.addFragmentShader (fragmentShader) &&
                       program.link();
        // The early return leaves the other results at their initial values; the ASSERT on
        // shaderLinked after the wait stops the test before they are compared.
        if (! shaderLinked)
        {
            std::printf ("shader: %s\n", program.getLastError().toRawUTF8());
            return;
        }
        juce::OpenGLShaderProgram::Attribute position (program, "position"), colour (program, "colorAttr");
        // A name missing from the linked program gives location -1, kept in an unsigned field.
        // Cast back to GLint it is negative again; unsigned, it would pass as a huge valid number.
        attributesFound = (GLint) position.attributeID >= 0 && (GLint) colour.attributeID >= 0;
        PluginGLVertexBuffer::Attributes attributes;
        attributes.position = &position;
        attributes.colour = &colour;

        juce::OpenGLFrameBuffer frameBuffer;
        frameBuffer.initialise (harness.context, target, target);
        frameBuffer.makeCurrentRenderingTarget();
        glViewport (0, 0, target, target);
        // With blending off, the half-transparent quad is stored as it is, 255, 255, 255, 128,
        // instead of being mixed with the blue below. Depth and scissor tests are switched off
        // too, as either could drop pixels.
        glDisable (GL_BLEND);
        glDisable (GL_DEPTH_TEST);
        glDisable (GL_SCISSOR_TEST);
        GLuint vertexArray = 0, buffers[2] = {};
        // A core profile context keeps attribute pointers and the index buffer binding in a vertex
        // array object and refuses to draw without one, so it is bound before the first draw.
        glGenVertexArrays (1, &vertexArray);
        glBindVertexArray (vertexArray);
        glGenBuffers (2, buffers);
        program.use();

        // Left half red, bottom-right quadrant green, top-right quadrant white at half alpha, over blue.
        PluginGLVertexBuffer quads;
        // With the drawing area as large as the framebuffer, one unit of a rectangle is one pixel,
        // and whole numbers fall on pixel edges. That is what lets the readback be compared
        // exactly.
        quads.width = target;
        quads.height = target;
        quads.addRect ({ 0.0f, 0.0f, 4.0f, 8.0f }, juce::Colours::red, 0, 0.0f, 0.0f);
        // y runs upwards here: y 0 to 4 covers the four rows that glReadPixels delivers first, so
        // green is expected where y < 4.
        quads.addRect ({ 4.0f, 0.0f, 4.0f, 4.0f }, juce::Colour (0xff00ff00), 0, 0.0f, 0.0f);
        quads.addRect (
            { 4.0f, 4.0f, 4.0f, 4.0f }, juce::Colours::white.withAlpha ((juce::uint8) 128), 0, 0.0f, 0.0f);
        // Blue is in none of the quads, so a pixel they miss shows up as B in the printed picture.
        glClearColor (0.0f, 0.0f, 1.0f, 1.0f);
        glClear (GL_COLOR_BUFFER_BIT);
        // Both sizes live across the three draws. They start at 0 and carry the buffers' sizes
        // from one draw to the next, so resetting them in between would lose what the second draw
        // is tested for.
        GLsizeiptr vertexBytes = 0, indexBytes = 0;
        quads.draw (buffers[0], buffers[1], vertexBytes, indexBytes, attributes);
        glReadPixels (0, 0, target, target, GL_RGBA, GL_UNSIGNED_BYTE, first.data());
        bytesAfterFirst = vertexBytes;

        // Fewer vertices: the buffer is updated in place and keeps its size; one yellow quad covers all.
        quads.reset (false);
        // There is no clear between the draws: a pixel this quad missed would keep its red, green
        // or white and fail the comparison with yellow.
        quads.addRect ({ 0.0f, 0.0f, 8.0f, 8.0f }, juce::Colours::yellow, 0, 0.0f, 0.0f);
        quads.draw (buffers[0], buffers[1], vertexBytes, indexBytes, attributes);
        glReadPixels (0, 0, target, target, GL_RGBA, GL_UNSIGNED_BYTE, second.data());
        bytesAfterSecond = vertexBytes;
        indexBytesAfterSecond = indexBytes;

        // An empty buffer binds nothing.
        glBindBuffer (GL_ARRAY_BUFFER, 0);
        quads.reset (false);
        // Binding 0 was set just before, so a draw that bound its vertex buffer in spite of having
        // no vertices would leave a nonzero name for the query below.
        quads.draw (buffers[0], buffers[1], vertexBytes, indexBytes, attributes);
        glGetIntegerv (GL_ARRAY_BUFFER_BINDING, &arrayBindingAfterEmptyDraw);

        // OpenGL keeps an error until it is read, so this one check, made before the clean-up,
        // also catches errors from the earlier calls.
        error = glGetError();
        glBindVertexArray (0);
        glDeleteBuffers (2, buffers);
        glDeleteVertexArrays (1, &vertexArray);
        frameBuffer.releaseAsRenderingTarget();
    };
    ASSERT_TRUE (harness.waitForRender());
    ASSERT_TRUE (shaderLinked);
    ASSERT_TRUE (attributesFound);
    EXPECT_EQ (error, (GLenum) GL_NO_ERROR);

    std::printf ("readback of the 8 x 8 framebuffer, top row first (R = red, G = green, W = white at alpha "
                 "128, B = blue):\n");
    // Row 7 comes first because y counts from the bottom. A correct picture is four lines RRRRWWWW
    // followed by four lines RRRRGGGG.
    for (int y = target - 1; y >= 0; --y)
    {
        juce::String row;
        for (int x = 0; x < target; ++x)
        {
            const auto p = pixelAt (first, x, y);
            row << (p == std::array<int, 4> { 255, 0, 0, 255 }       ? "R"
                    : p == std::array<int, 4> { 0, 255, 0, 255 }     ? "G"
                    : p == std::array<int, 4> { 255, 255, 255, 128 } ? "W"
                    : p == std::array<int, 4> { 0, 0, 255, 255 }     ? "B"
                                                                     : "?");
        }
        std::printf ("  %s\n", row.toRawUTF8());
    }
    for (int y = 0; y < target; ++y)
        for (int x = 0; x < target; ++x)
        {
            SCOPED_TRACE (juce::String (x) + ", " + juce::String (y));
            // For example (2, 6) is red, (5, 2) is green and (5, 6) is the white with alpha 128.
            const std::array<int, 4> expected = x < 4   ? std::array<int, 4> { 255, 0, 0, 255 }
                                                : y < 4 ? std::array<int, 4> { 0, 255, 0, 255 }
                                                        : std::array<int, 4> { 255, 255, 255, 128 };
            EXPECT_EQ (pixelAt (first, x, y), expected);
            EXPECT_EQ (pixelAt (second, x, y), (std::array<int, 4> { 255, 255, 0, 255 }));
        }
    // Three quads of four vertices each make 12.
    EXPECT_EQ (bytesAfterFirst, (GLsizeiptr) (12 * sizeof (PluginGLVertexBuffer::Vertex)));
    EXPECT_EQ (bytesAfterSecond, bytesAfterFirst) << "updated in place, not shrunk";
    // Three quads of six indices make 18. The second draw needed only 6, so the index buffer also
    // kept its larger size.
    EXPECT_EQ (indexBytesAfterSecond, (GLsizeiptr) (18 * sizeof (std::uint32_t)));
    EXPECT_EQ (arrayBindingAfterEmptyDraw, 0);
}

TEST (OpenGLDisplay, TextureCopiesLiveOnTheirContextAndGoWhenItCloses)
{
    PluginLookAndFeelManager manager;
    GLHarness harness;
    juce::OpenGLContext* context = nullptr;
    // changedAgain and copiesAfterClosing start at values their expectations reject, so they pass
    // only if the callbacks really set them.
    bool changedFirst = false, changedAgain = true, completeBefore = false, completeAfter = false;
    int copiesWhileRendering = 0, copiesAfterClosing = -1;
    juce::PixelARGB copyPixel, softwarePixel;
    harness.onRender = [&] {
        context = juce::OpenGLContext::getCurrentContext();
        // The order of these calls is the test: completeness before loading, a first load that
        // must change something, a second with the same keys that must not, then completeness
        // again.
        completeBefore = manager.hasOpenGLImages();
        changedFirst = loadTextures (manager);
        changedAgain = loadTextures (manager);
        completeAfter = manager.hasOpenGLImages();
        copiesWhileRendering = manager.getNumOpenGLImages (context);
        // The second argument chooses between the copy for the current context (true) and the
        // software image (false).
        const auto copy = manager.getTexture (PluginLookAndFeelManager::TEXTURE_PANEL, true);
        if (copy.isValid())
        {
            // Reading an OpenGL image's pixels goes through the context, so this has to happen
            // inside the callback. (700, 300) lies within the 1024 x 576 panel.
            copyPixel = juce::Image::BitmapData (copy, juce::Image::BitmapData::readOnly)
                            .getPixelColour (700, 300)
                            .getPixelARGB();
            softwarePixel = manager.getTexture (PluginLookAndFeelManager::TEXTURE_PANEL, false)
                                .getPixelAt (700, 300)
                                .getPixelARGB();
        }
    };
    harness.onClosing = [&] {
        // The last moment at which this context's textures can be deleted on its own thread; the
        // count is taken straight after, while the pointer still names that context.
        manager.releaseOpenGLImages();
        copiesAfterClosing = manager.getNumOpenGLImages (context);
    };
    ASSERT_TRUE (harness.waitForRender());
    EXPECT_FALSE (completeBefore);
    EXPECT_TRUE (changedFirst);
    EXPECT_FALSE (changedAgain) << "nothing is rebuilt for the same keys and context";
    EXPECT_TRUE (completeAfter);
    EXPECT_EQ (copiesWhileRendering, 4);
    EXPECT_NEAR (copyPixel.getRed(), softwarePixel.getRed(), 2);
    EXPECT_NEAR (copyPixel.getGreen(), softwarePixel.getGreen(), 2);
    EXPECT_NEAR (copyPixel.getBlue(), softwarePixel.getBlue(), 2);
    EXPECT_FALSE (manager.getTexture (PluginLookAndFeelManager::TEXTURE_PANEL, true).isValid())
        << "no copy off the render thread";

    // Detaching closes the context, which runs onClosing. copiesAfterClosing has no meaning before
    // this call returns.
    harness.detach();
    EXPECT_TRUE (harness.closed.load());
    EXPECT_EQ (copiesAfterClosing, 0) << "the closing context's copies are released on its thread";
    EXPECT_EQ (manager.getNumOpenGLImages (nullptr), 0);
    EXPECT_TRUE (manager.getTexture (PluginLookAndFeelManager::TEXTURE_PANEL, false).isValid())
        << "the software images stay";
}

TEST (OpenGLDisplay, ATextureCopyHoldsEverySoftwarePixelTheRightWayUp)
{
    // Every pixel differs from every other: a copy upside down, mirrored, with red and blue swapped or
    // a band of rows out of place shows in the comparison. 150 rows of 1024 pixels are written in bands
    // of 64, the last one partial.
    constexpr int width = 1024, height = 150;
    // Red and the blue steps of 50 together give x, green gives y. Pixel (1023, 149) gets red 255,
    // green 149 and blue 3 * 50 + 4 = 154; the heights stay below 256, so y fits its byte. The
    // bands are 64, 64 and 22 rows.
    juce::Image pattern (juce::Image::RGB, width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pattern.setPixelAt (x,
                                y,
                                juce::Colour ((juce::uint8) (x & 255),
                                              (juce::uint8) y,
                                              (juce::uint8) ((x >> 8) * 50 + y % 5)));
    // PNG is lossless, so the decoded texture can be compared for equality, without a tolerance.
    juce::MemoryOutputStream png;
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (pattern, png));

    PluginLookAndFeelManager manager;
    GLHarness harness;
    juce::Image software, copy;
    // Stays at -1 when the callback leaves early because the copy is invalid or has the wrong
    // size, and so fails the check for 0.
    int mismatches = -1;
    harness.onRender = [&] {
        (void) manager.updateTexture (PluginLookAndFeelManager::TEXTURE_PANEL,
                                      {},
                                      width,
                                      height,
                                      png.getData(),
                                      (int) png.getDataSize());
        software = manager.getTexture (PluginLookAndFeelManager::TEXTURE_PANEL, false);
        copy = manager.getTexture (PluginLookAndFeelManager::TEXTURE_PANEL, true);
        if (! copy.isValid() || copy.getWidth() != width || copy.getHeight() != height)
            return;
        // Read on the render thread, through JUCE's own reading of an OpenGL image.
        const juce::Image::BitmapData read (copy, juce::Image::BitmapData::readOnly);
        mismatches = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (read.getPixelColour (x, y) != pattern.getPixelAt (x, y))
                    ++mismatches;
        // `copy` is declared outside the callback. Emptied here, it gives up its reference on the
        // render thread; otherwise it would hold the texture until the test's end on another
        // thread.
        copy = {};
    };
    harness.onClosing = [&] { manager.releaseOpenGLImages(); };
    ASSERT_TRUE (harness.waitForRender());
    ASSERT_TRUE (software.isValid());
    // The corner farthest from the origin, in the last and partial band.
    EXPECT_EQ (software.getPixelAt (1023, 149), pattern.getPixelAt (1023, 149))
        << "the software image is the file's";
    EXPECT_EQ (mismatches, 0) << "the OpenGL copy differs from the software image";
    harness.detach();
}

TEST (OpenGLDisplay, AForcedReleaseMakesEveryCopyStaleAndTakenCopiesLeaveTheManager)
{
    PluginLookAndFeelManager manager;
    juce::OpenGLContext* context = nullptr;
    {
        GLHarness harness;
        harness.onRender = [&] {
            context = juce::OpenGLContext::getCurrentContext();
            (void) loadTextures (manager);
        };
        ASSERT_TRUE (harness.waitForRender());
        EXPECT_EQ (manager.getNumOpenGLImages (context), 4);

        // The host selects another program: released on the message thread, without a context.
        const auto version = manager.getTextureVersion (0);
        // Called with no context current: the version goes up, which makes the copies stale, but
        // their textures cannot be deleted from here and so remain counted.
        manager.releaseOpenGLImages();
        EXPECT_EQ (manager.getTextureVersion (0), version + 1);
        EXPECT_EQ (manager.getNumOpenGLImages (context), 4)
            << "the copies themselves stay for their own thread";

        // The starting values are the opposite of what is expected, so a second callback that
        // never ran would fail.
        bool completeBefore = true, rebuilt = false, completeAfter = false;
        std::vector<juce::Image> taken;
        int left = -1;
        // The harness is the same, so this callback meets the context whose four copies have just
        // become stale.
        harness.onRender = [&] {
            completeBefore = manager.hasOpenGLImages();
            // The keys have not changed since the first load; only the raised version makes this
            // load rebuild.
            rebuilt = loadTextures (manager);
            completeAfter = manager.hasOpenGLImages();
            // A switch to another manager: the copies are taken out and let go here, on their thread.
            taken = manager.takeOpenGLImages (juce::OpenGLContext::getCurrentContext());
            // Counted while `taken` still holds the images: the manager's count falls because they
            // were handed over, not because they were destroyed.
            left = manager.getNumOpenGLImages (nullptr);
            taken.clear();
        };
        ASSERT_TRUE (harness.waitForRender());
        EXPECT_FALSE (completeBefore) << "stale after the forced release";
        EXPECT_TRUE (rebuilt);
        EXPECT_TRUE (completeAfter);
        EXPECT_EQ (left, 0);
        EXPECT_EQ (manager.getTextureKey (0), "") << "reloaded";
    }
}
} // namespace MARIVANE_UNITY_ID

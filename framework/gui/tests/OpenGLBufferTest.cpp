// The OpenGL capability check on given facts and the vertex buffer's contents, without a context
// (the drawing itself and the check on a real context run under Xvfb).

#include "framework/gui/opengl/PluginGLVertexBuffer.h"
#include "framework/gui/opengl/PluginOpenGL.h"

#include <gtest/gtest.h>

#include <set>

namespace MARIVANE_UNITY_ID
{

TEST (OpenGLCapabilities, VersionAndEntryPoints)
{
    struct Case
    {
        const char* version;
        bool entryPoints;
        float versionTimes10;
        bool result;
    };
    // The lowest accepted version is 2.1, and even that fails without the entry points. The number
    // is read from the start of the string, so text after it does no harm, while text before it,
    // as in "OpenGL ES 3.2", gives 0. The tenfold value is a whole number: 3.05 gives 30.5 and is
    // expected as 31.
    const Case cases[] = {
        { nullptr, true, 0.0f, false },
        { "2.0", true, 20.0f, false },
        { "2.1", true, 21.0f, true },
        { "2.1", false, 21.0f, false },
        { "4.6.0 NVIDIA 550", true, 46.0f, true },
        { "4.5 (Core Profile) Mesa 22.3.6", true, 45.0f, true },
        { "3.05", true, 31.0f, true },
        { "OpenGL ES 3.2", true, 0.0f, false },
        { "", true, 0.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.version != nullptr ? c.version : "(null)");
        // Both start values are ones the function would not produce, so the checks below can tell
        // "written" from "left alone". The version is written in every case, with 0 for a null
        // string, the texture size only on success.
        float versionTimes10 = -1.0f;
        int maxTextureSize = -7;
        EXPECT_EQ (PluginOpenGL::evaluateCapabilities (
                       c.version, c.entryPoints, 8192, versionTimes10, maxTextureSize),
                   c.result);
        EXPECT_FLOAT_EQ (versionTimes10, c.versionTimes10);
        EXPECT_EQ (maxTextureSize, c.result ? 8192 : -7) << "left alone on every false result";
    }

    const auto names = PluginOpenGL::getRequiredEntryPointNames();
    EXPECT_EQ (names.size(), 17u);
    // A set drops duplicates, so an equal size proves that the 17 names are distinct.
    EXPECT_EQ (std::set<std::string> (names.begin(), names.end()).size(), 17u);
    EXPECT_FALSE (PluginOpenGL::areRequiredEntryPointsLoaded())
        << "no context has loaded them in this process";
}

TEST (GLVertexBuffer, LayoutOfTheFifteenFloats)
{
    EXPECT_EQ (sizeof (PluginGLVertexBuffer::Vertex), 60u);
    // Pairs of byte offset and float count. Each offset is the one before plus 4 bytes per float,
    // as in 8 + 4 * 4 = 24, and the last ends at 56 + 4 = 60, the size of the vertex, so there is
    // no padding.
    const std::pair<size_t, int> expected[] = { { 0, 2 },  { 8, 4 },  { 24, 2 }, { 32, 4 },
                                                { 48, 1 }, { 52, 1 }, { 56, 1 } };
    for (size_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ (PluginGLVertexBuffer::attributeLayout[i].offsetBytes, expected[i].first) << i;
        EXPECT_EQ (PluginGLVertexBuffer::attributeLayout[i].numFloats, expected[i].second) << i;
    }
}

TEST (GLVertexBuffer, RectanglesBecomeTwoTrianglesInClipSpace)
{
    PluginGLVertexBuffer buffer;
    buffer.width = 100;
    buffer.height = 100;
    // Colours are stored with 8 bits a channel, which is why 0.5 comes back as 128 / 255 and 0.25
    // as 64 / 255 below. Red stays at 1.0 beside that alpha, so the vertex colour is not
    // premultiplied.
    const auto colour = juce::Colour::fromFloatRGBA (1.0f, 0.5f, 0.0f, 0.25f);
    buffer.addRect ({ 10.0f, 20.0f, 30.0f, 40.0f }, colour, 3, 64.0f, 2.0f);
    ASSERT_EQ (buffer.vertices.size(), 4u);
    // A pixel maps to 2 * p / size - 1 on both axes, and y is not flipped. The first two vertices
    // lie on the rectangle's lower edge, y = 20 + 40 = 60, giving 0.2; the last two on y = 20,
    // giving -0.6.
    const float positions[4][2] = { { -0.8f, 0.2f }, { -0.2f, 0.2f }, { -0.2f, -0.6f }, { -0.8f, -0.6f } };
    // The first coordinate runs against x, from 1 at the left edge to 0 at the right one. The
    // second is 1 at y = 60 and 0 at y = 20.
    const float texcoords[4][2] = { { 1.0f, 1.0f }, { 0.0f, 1.0f }, { 0.0f, 0.0f }, { 1.0f, 0.0f } };
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        const auto& v = buffer.vertices[i];
        EXPECT_NEAR (v.position[0], positions[i][0], 1e-6f);
        EXPECT_NEAR (v.position[1], positions[i][1], 1e-6f);
        EXPECT_EQ (v.texcoord[0], texcoords[i][0]);
        EXPECT_EQ (v.texcoord[1], texcoords[i][1]);
        // The rectangle is carried as left, top, right, bottom in pixels, so the last two values
        // are 10 + 30 and 20 + 40, not width and height.
        EXPECT_EQ (v.rect[0], 10.0f);
        EXPECT_EQ (v.rect[1], 20.0f);
        EXPECT_EQ (v.rect[2], 40.0f);
        EXPECT_EQ (v.rect[3], 60.0f);
        EXPECT_NEAR (v.colour[0], 1.0f, 1e-6f);
        EXPECT_NEAR (v.colour[1], 128.0f / 255.0f, 1e-6f);
        EXPECT_NEAR (v.colour[3], 64.0f / 255.0f, 1e-6f);
        EXPECT_EQ (v.textureRow, 3.0f);
        EXPECT_EQ (v.bucketCount, 64.0f);
        EXPECT_EQ (v.bucketOffset, 2.0f);
    }
    buffer.addRect ({ 0.0f, 0.0f, 1.0f, 1.0f }, colour, 0, 0.0f, 0.0f);
    // Each rectangle adds four vertices and six indices, its two triangles sharing the diagonal
    // from the first to the third vertex. The second rectangle's indices start at 4, the number of
    // vertices already there.
    EXPECT_EQ (buffer.indices, (std::vector<std::uint32_t> { 0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7 }));

    // A single vertex without a rectangle carries 1, 1, 1, 1.
    buffer.addVertex (colour, nullptr, 1, 50.0f, 50.0f, 0.5f, 0.5f, 0.0f, 0.0f);
    EXPECT_EQ (buffer.vertices.back().rect[0], 1.0f);
    EXPECT_EQ (buffer.vertices.back().position[0], 0.0f);
    EXPECT_EQ (buffer.indices.size(), 12u) << "addVertex adds no index";

    // reset keeps the storage; the full-screen quad is four white corners.
    const auto capacity = buffer.vertices.capacity();
    buffer.reset (false);
    EXPECT_TRUE (buffer.vertices.empty());
    EXPECT_TRUE (buffer.indices.empty());
    EXPECT_EQ (buffer.vertices.capacity(), capacity);
    buffer.reset (true);
    ASSERT_EQ (buffer.vertices.size(), 4u);
    const float corners[4][2] = { { -1.0f, 1.0f }, { 1.0f, 1.0f }, { 1.0f, -1.0f }, { -1.0f, -1.0f } };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (buffer.vertices[i].position[0], corners[i][0]);
        EXPECT_EQ (buffer.vertices[i].position[1], corners[i][1]);
        EXPECT_EQ (buffer.vertices[i].colour[2], 1.0f);
        // The full-screen corners carry 0 here, unlike a vertex added without a rectangle, which
        // carries 1.
        EXPECT_EQ (buffer.vertices[i].rect[0], 0.0f);
    }
    EXPECT_EQ (buffer.indices, (std::vector<std::uint32_t> { 0, 1, 2, 0, 2, 3 }));
}

TEST (GLVertexBuffer, DrawingAnEmptyBufferTouchesNoOpenGLAtAll)
{
    // No context exists here: any GL call would go through a null entry point.
    PluginGLVertexBuffer buffer;
    GLsizeiptr vertexBytes = 0, indexBytes = 0;
    // With no indices collected, draw has to return before its first GL call and leave both byte
    // counts as they were.
    buffer.draw (1, 2, vertexBytes, indexBytes, {});
    EXPECT_EQ (vertexBytes, 0);
    EXPECT_EQ (indexBytes, 0);
}
} // namespace MARIVANE_UNITY_ID

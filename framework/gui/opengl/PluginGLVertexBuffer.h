#pragma once

// Textured, coloured rectangles collected as triangles in the vertex format of the product's vertex
// shader, drawn with one upload and one indexed draw call. Used on the OpenGL render thread with the
// context current ([render]); not shared between threads.

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class PluginGLVertexBuffer
{
public:
    /** One vertex: 15 floats, 60 bytes, each group one attribute of the vertex shader. */
    struct Vertex
    {
        float position[2];  ///< "position": x, y in clip space (-1 to 1)
        float colour[4];    ///< "colorAttr": red, green, blue, alpha, 0 to 1
        float texcoord[2];  ///< "texcoord": the rectangle's corner coordinates u, v
        float rect[4];      ///< "rect": left, top, right, bottom in pixels, or 1, 1, 1, 1
        float textureRow;   ///< "textureRow": an integer selector passed as a float
        float bucketCount;  ///< "bucketCount": free parameter
        float bucketOffset; ///< "bucketOffset": free parameter
    };

    /** The seven shader attributes in vertex order; a null one is not fed. */
    struct Attributes
    {
        juce::OpenGLShaderProgram::Attribute* position = nullptr;
        juce::OpenGLShaderProgram::Attribute* colour = nullptr;
        juce::OpenGLShaderProgram::Attribute* texcoord = nullptr;
        juce::OpenGLShaderProgram::Attribute* rect = nullptr;
        juce::OpenGLShaderProgram::Attribute* textureRow = nullptr;
        juce::OpenGLShaderProgram::Attribute* bucketCount = nullptr;
        juce::OpenGLShaderProgram::Attribute* bucketOffset = nullptr;
    };

    /** Offset in bytes and float count of each attribute, in Attributes order. */
    struct AttributeLayout
    {
        size_t offsetBytes;
        int numFloats;
    };
    static const std::array<AttributeLayout, 7> attributeLayout;

    /** Empties the vertices and indices, keeping their storage; with `fullScreenQuad` the buffer then
        holds the four corners (-1, 1), (1, 1), (1, -1), (-1, -1) in white (other floats 0) and the
        indices 0, 1, 2, 0, 2, 3. */
    void reset (bool fullScreenQuad);

    /** Appends one vertex at pixel (x, y) of the target (position x / width * 2 - 1, y / height * 2 - 1),
        with the colour, the rectangle (null: 1, 1, 1, 1), texcoord (u, v), textureRow and the two
        parameters. No index is added. */
    void addVertex (const juce::Colour& colour,
                    const float* rect,
                    int textureRow,
                    float x,
                    float y,
                    float u,
                    float v,
                    float bucketCount,
                    float bucketOffset);

    /** Appends the rectangle as four vertices (left-bottom, right-bottom, right-top, left-top with
        texcoords (1, 1), (0, 1), (0, 0), (1, 0)) and two triangles. */
    void addRect (const juce::Rectangle<float>& r,
                  const juce::Colour& colour,
                  int textureRow,
                  float bucketCount,
                  float bucketOffset);

    /** Appends the part `area` of the rectangle `whole` as addRect would draw it: four vertices whose
        texcoords are those of `whole` at their positions, `whole` as their rectangle, two triangles. */
    void addRectWithin (const juce::Rectangle<float>& area,
                        const juce::Rectangle<float>& whole,
                        const juce::Colour& colour,
                        int textureRow,
                        float bucketCount,
                        float bucketOffset);

    /** Appends the full-screen quad's corners limited to `area` (pixels of a `targetWidth` x
        `targetHeight` target, y from the bottom): white, the other floats 0, two triangles. */
    void addScreenArea (juce::Rectangle<int> area, int targetWidth, int targetHeight);

    /** Uploads and draws the triangles through the caller's two buffer objects, whose current sizes in
        bytes the caller keeps (0 for a new buffer): a buffer grows with glBufferData when the data
        outgrows it, else is overwritten with glBufferSubData. Nothing at all, not even a binding, for an
        empty buffer. A vertex array object must be bound (core profiles). */
    void draw (GLuint vertexBuffer,
               GLuint indexBuffer,
               GLsizeiptr& vertexBufferBytes,
               GLsizeiptr& indexBufferBytes,
               const Attributes& attributes);

    /** Target size in pixels that positions refer to; set by the owner before adding rectangles. */
    int width = 0;
    int height = 0;
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
};

static_assert (sizeof (PluginGLVertexBuffer::Vertex) == 60, "the vertex shader reads 15 packed floats");

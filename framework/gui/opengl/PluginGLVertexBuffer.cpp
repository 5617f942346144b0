/*
 * Collects rectangles as vertices and triangle indices in memory, then sends them to OpenGL in one
 * indexed draw. Each add function appends four vertices and six indices that count from the
 * vertices already held, so rectangles draw in the order they were added. Pixel positions become
 * clip-space positions as they are added, so width and height must be set and non-zero first; a
 * later change does not move vertices already stored. Drawing leaves the lists as they are, and
 * the same triangles are drawn again until reset empties them.
 */
#include "framework/gui/opengl/PluginGLVertexBuffer.h"

using namespace juce::gl;

// draw pairs these entries by index with the caller's attributes, so the order must match its
// array there. With 4-byte floats the offsets are 0, 8, 24, 32, 48, 52 and 56.
const std::array<PluginGLVertexBuffer::AttributeLayout, 7> PluginGLVertexBuffer::attributeLayout { {
    { offsetof (Vertex, position), 2 },
    { offsetof (Vertex, colour), 4 },
    { offsetof (Vertex, texcoord), 2 },
    { offsetof (Vertex, rect), 4 },
    { offsetof (Vertex, textureRow), 1 },
    { offsetof (Vertex, bucketCount), 1 },
    { offsetof (Vertex, bucketOffset), 1 },
} };

void PluginGLVertexBuffer::reset (bool fullScreenQuad)
{
    vertices.clear();
    indices.clear();
    // A 1 x 1 area of a 1 x 1 target spans -1 to 1 on both axes, so the quad does not depend on
    // width and height.
    if (fullScreenQuad)
        addScreenArea ({ 0, 0, 1, 1 }, 1, 1);
}

void PluginGLVertexBuffer::addScreenArea (juce::Rectangle<int> area, int targetWidth, int targetHeight)
{
    // Returning here keeps zero out of the divisions below and adds no vertices without indices.
    if (area.isEmpty() || targetWidth <= 0 || targetHeight <= 0)
        return;
    // Pixel edge 0 gives -1 and edge size gives 1; 200 of 800 gives -0.5. The casts come before
    // the division because an integer division would drop the fraction.
    const auto toClip = [] (int pixel, int size) { return (float) pixel / (float) size * 2.0f - 1.0f; };
    const float left = toClip (area.getX(), targetWidth), right = toClip (area.getRight(), targetWidth);
    // With y counted from the bottom, the rectangle's smaller y is the lower edge on screen and
    // getBottom() the upper one.
    const float bottom = toClip (area.getY(), targetHeight), top = toClip (area.getBottom(), targetHeight);
    const float corners[4][2] = { { left, top }, { right, top }, { right, bottom }, { left, bottom } };
    // Taken before the corners are pushed, so that the indices point at them: with 8 vertices
    // held, they are 8, 9, 10, 8, 10, 11.
    const auto n = (std::uint32_t) vertices.size();
    for (const auto& corner : corners)
    {
        // The empty braces zero the texcoord, rect and the last three floats, which are not set
        // here.
        Vertex vertex {};
        vertex.position[0] = corner[0];
        vertex.position[1] = corner[1];
        for (auto& component : vertex.colour)
            component = 1.0f;
        vertices.push_back (vertex);
    }
    indices.insert (indices.end(), { n, n + 1, n + 2, n, n + 2, n + 3 });
}

void PluginGLVertexBuffer::addVertex (const juce::Colour& colour,
                                      const float* rect,
                                      int textureRow,
                                      float x,
                                      float y,
                                      float u,
                                      float v,
                                      float bucketCount,
                                      float bucketOffset)
{
    Vertex vertex {};
    // At width 800, x 200 gives -0.5. A zero width or height is not caught and would give infinite
    // or NaN positions.
    vertex.position[0] = x / (float) width * 2.0f - 1.0f;
    // There is no flip: y 0 lands at -1, the bottom of clip space, and larger y values land
    // higher.
    vertex.position[1] = y / (float) height * 2.0f - 1.0f;
    vertex.colour[0] = colour.getFloatRed();
    vertex.colour[1] = colour.getFloatGreen();
    vertex.colour[2] = colour.getFloatBlue();
    vertex.colour[3] = colour.getFloatAlpha();
    vertex.texcoord[0] = u;
    vertex.texcoord[1] = v;
    for (int i = 0; i < 4; ++i)
        vertex.rect[i] = rect != nullptr ? rect[i] : 1.0f;
    vertex.textureRow = (float) textureRow;
    vertex.bucketCount = bucketCount;
    vertex.bucketOffset = bucketOffset;
    vertices.push_back (vertex);
}

void PluginGLVertexBuffer::addRect (const juce::Rectangle<float>& r,
                                    const juce::Colour& colour,
                                    int textureRow,
                                    float bucketCount,
                                    float bucketOffset)
{
    // With part and whole equal, every corner matches an edge exactly, so the texcoords are
    // exactly 0 or 1 even for a rectangle of no width.
    addRectWithin (r, r, colour, textureRow, bucketCount, bucketOffset);
}

void PluginGLVertexBuffer::addRectWithin (const juce::Rectangle<float>& area,
                                          const juce::Rectangle<float>& whole,
                                          const juce::Colour& colour,
                                          int textureRow,
                                          float bucketCount,
                                          float bucketOffset)
{
    // The right and bottom edges are the same sums as the area's below, so equal rectangles give
    // edges that compare equal.
    const float rect[4] = {
        whole.getX(), whole.getY(), whole.getX() + whole.getWidth(), whole.getY() + whole.getHeight()
    };
    // The whole rectangle's corners carry texcoords u 1 at its left, 0 at its right, v 0 at its top
    // (its y), 1 at its bottom (y + height); the part's corners carry them at their positions.
    const auto u = [&] (float x) {
        // The exact comparisons avoid rounding at the edges and a division by a zero width there.
        // For a whole from x 100 to 300, x 150 gives (300 - 150) / 200 = 0.75.
        return x == rect[0] ? 1.0f : x == rect[2] ? 0.0f : (rect[2] - x) / whole.getWidth();
    };
    const auto v = [&] (float y) {
        // For a whole from y 50 to 150, y 75 gives 0.25. The area is not clipped, so a part
        // reaching outside the whole gets texcoords outside 0 to 1.
        return y == rect[1] ? 0.0f : y == rect[3] ? 1.0f : (y - rect[1]) / whole.getHeight();
    };
    const float left = area.getX(), top = area.getY(), right = area.getX() + area.getWidth(),
                bottom = area.getY() + area.getHeight();
    const auto n = (std::uint32_t) vertices.size();
    addVertex (colour, rect, textureRow, left, bottom, u (left), v (bottom), bucketCount, bucketOffset);
    addVertex (colour, rect, textureRow, right, bottom, u (right), v (bottom), bucketCount, bucketOffset);
    addVertex (colour, rect, textureRow, right, top, u (right), v (top), bucketCount, bucketOffset);
    addVertex (colour, rect, textureRow, left, top, u (left), v (top), bucketCount, bucketOffset);
    indices.insert (indices.end(), { n, n + 1, n + 2, n, n + 2, n + 3 });
}

void PluginGLVertexBuffer::draw (GLuint vertexBuffer,
                                 GLuint indexBuffer,
                                 GLsizeiptr& vertexBufferBytes,
                                 GLsizeiptr& indexBufferBytes,
                                 const Attributes& attributes)
{
    if (vertices.empty())
        return;
    // Both bindings must come before the calls below: uploads go to the bound buffer, and
    // glVertexAttribPointer records the array buffer bound at that moment.
    glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
    glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, indexBuffer);

    // Buffers only grow: re-specified when the data outgrows them, else overwritten in place.
    auto upload = [] (GLenum target, const void* data, GLsizeiptr bytes, GLsizeiptr& capacity) {
        // The capacity is the caller's own variable and must follow its buffer object; a replaced
        // buffer needs it back at 0. One rectangle takes 240 vertex bytes, two take 480 and
        // re-specify the buffer, and one again overwrites only the first 240.
        if (capacity < bytes)
        {
            glBufferData (target, bytes, data, GL_DYNAMIC_DRAW);
            capacity = bytes;
        }
        else
        {
            glBufferSubData (target, 0, bytes, data);
        }
    };
    upload (GL_ARRAY_BUFFER,
            vertices.data(),
            (GLsizeiptr) (vertices.size() * sizeof (Vertex)),
            vertexBufferBytes);
    upload (GL_ELEMENT_ARRAY_BUFFER,
            indices.data(),
            (GLsizeiptr) (indices.size() * sizeof (std::uint32_t)),
            indexBufferBytes);

    // Same order as attributeLayout, which the loop below reads with the same index.
    const std::array<juce::OpenGLShaderProgram::Attribute*, 7> fed {
        attributes.position,   attributes.colour,      attributes.texcoord,    attributes.rect,
        attributes.textureRow, attributes.bucketCount, attributes.bucketOffset
    };
    for (size_t i = 0; i < fed.size(); ++i)
    {
        // Skipping one does not shift the others, since the offsets and the stride describe the
        // full vertex.
        if (fed[i] == nullptr)
            continue;
        glVertexAttribPointer (fed[i]->attributeID,
                               attributeLayout[i].numFloats,
                               GL_FLOAT,
                               GL_FALSE,
                               (GLsizei) sizeof (Vertex),
                               reinterpret_cast<const void*> (attributeLayout[i].offsetBytes));
        glEnableVertexAttribArray (fed[i]->attributeID);
    }
    // With an index buffer bound, the null pointer means byte offset 0 in it.
    glDrawElements (GL_TRIANGLES, (GLsizei) indices.size(), GL_UNSIGNED_INT, nullptr);
    // The enabled state stays in the bound vertex array object, so it is undone here for whatever
    // draws with that object next.
    for (auto* attribute : fed)
        if (attribute != nullptr)
            glDisableVertexAttribArray (attribute->attributeID);
}

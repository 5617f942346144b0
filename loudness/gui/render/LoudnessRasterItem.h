#pragma once

/** One raster item: what a renderer hands the editor to draw a row of data through a raster program.
    Rectangles are (x, y, width, height) in render-target pixels with y measured from the bottom. */

#include <juce_graphics/juce_graphics.h>

#include <array>

struct LoudnessRasterItem
{
    std::array<float, 4> overscan {}; ///< "rectOverscan", and the quad drawn
    std::array<float, 4> inner {};    ///< "rectInner"
    std::array<float, 4> outer {};    ///< "rectOuter"; without area the inner rectangle is used
    juce::Colour colour;              ///< vertex colour of the quad
    float bucketCount = 0.0f;         ///< data texels (whole number) and attribute "bucketCount"
    float bucketOffset = 0.0f;        ///< attribute "bucketOffset": scrolls by this fraction of the item
    const float* data =
        nullptr;             ///< bucketCount RGBA float texels: g first value, b second, a > 0 second trace
    bool rotated = false;    ///< the bucket axis runs along y
    bool unmirrored = false; ///< false: the meter texture is mirrored across the bucket axis
    bool noFill = false;     ///< no fill between the two values
    bool hasData = false;    ///< upload `data` before drawing
    bool dotted = false;     ///< the trace as dots
    bool newestDot = false;  ///< a glowing dot on the newest sample
    float factor = 1.0f;     ///< multiplies "shaderParam3" (trace thickness)
    std::array<float, 2> bandBounds {};
    juce::Colour bandColour;
    bool bandOn = false;
    bool bandAcrossX = false; ///< the band's bounds are x coordinates (else y)
};

// Table accessor over the generated response data (tools/contour writes the data file into the build
// tree; it defines loudnessContourResponseData and loudnessContourResponseOffsets).
#include "loudness/contour/LoudnessContourType.h"

#include <array>
#include <cmath>

extern const float loudnessContourResponseData[];
extern const int loudnessContourResponseOffsets[LOUDNESS_CONTOUR_COUNT];

namespace
{
// The alternate variant: nothing in the product reads it, so every type's is flat.
const std::array<float, numContourLevels * numContourFrequencies> flatTable {};
} // namespace

const float* contourResponseTable (int type, bool alternate) noexcept
{
    if (alternate || type < 0 || type >= LOUDNESS_CONTOUR_COUNT || type == LOUDNESS_CONTOUR_NONE)
        return flatTable.data();
    return loudnessContourResponseData + loudnessContourResponseOffsets[type];
}

std::pair<float, float>
interpolateContourResponse (int type, bool alternate, float frequencyHz, float phon) noexcept
{
    return interpolateContourTable (type, contourResponseTable (type, alternate), frequencyHz, phon);
}

float contourResponseGain (int type, bool alternate, float frequencyHz, float phon) noexcept
{
    return std::pow (10.0f, interpolateContourResponse (type, alternate, frequencyHz, phon).first / 20.0f);
}

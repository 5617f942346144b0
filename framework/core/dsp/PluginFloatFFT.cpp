#include "framework/core/dsp/PluginFloatFFT.h"

#include <cmath>

namespace
{
// The smallest real transform with vector passes; shorter requests get no transform.
constexpr int minimumTransformSize = 32;
// Largest transform we plan: 2^30 floats is already 4 GiB per buffer.
constexpr int maximumTransformSize = 1 << 30;
} // namespace

int PluginFloatFFT::transformSizeFor (int length) noexcept
{
    if (length <= 0)
        return 0;
    const auto exponent = std::ceil (std::log2 (4.0 * (double) length));
    if (exponent > std::log2 ((double) maximumTransformSize))
        return 0;
    return 1 << (int) exponent;
}

bool PluginFloatFFT::prepare (int length)
{
    release();
    requestedLength = std::max (0, length);
    transformSize = transformSizeFor (length);
    if (transformSize == 0)
        return false;

    const auto m = (std::size_t) transformSize;
    if (! input.allocate (m) || ! output.allocate (m) || ! work.allocate (m))
    {
        release();
        return false;
    }
    if (transformSize < minimumTransformSize)
        return false; // buffers exist, but no transform: the caller sees isPrepared() false
    if (! transform.prepare (transformSize))
    {
        release();
        return false;
    }
    return true;
}

void PluginFloatFFT::release() noexcept
{
    transform.release();
    (void) input.allocate (0);
    (void) output.allocate (0);
    (void) work.allocate (0);
    requestedLength = 0;
    transformSize = 0;
}

void PluginFloatFFT::performForward (const float* in, float* out) noexcept
{
    transform.forward (in, out);
}

void PluginFloatFFT::performInverse (const float* in, float* out) noexcept
{
    transform.inverse (in, out);
}

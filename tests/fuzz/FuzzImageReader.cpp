// Fuzz target: the bounded image reader (the theme textures a user or a shared theme file names). Reads
// the input as a PNG or JPEG from memory with the default limits, and with small limits so that the
// refusals before decoding are exercised too.

#include "framework/core/media/PluginImageFileReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto result = PluginImageFileReader::readMemory (data, size);
    if (result.wasOk() && (result.image.getWidth() <= 0 || result.image.getHeight() <= 0))
        __builtin_trap();

    PluginImageFileReader::Limits small;
    small.maxSidePixels = 64;
    small.maxPixels = 64 * 32;
    const auto bounded = PluginImageFileReader::readMemory (data, size, small);
    if (bounded.wasOk() && (bounded.image.getWidth() > 64 || bounded.image.getHeight() > 64))
        __builtin_trap();
    return 0;
}

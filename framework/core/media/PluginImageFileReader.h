#pragma once

// The one way the product reads an image file that a user or a shared theme names (theme textures):
// a bounded reader of our own in front of the system's PNG and JPEG decoders.
//
// Every file is untrusted. Only a regular file is opened (through the audio reader's checked byte
// source: a pipe, device or folder is refused without a blocking open); its size is capped before a
// byte is read; the format is judged by content (PNG or JPEG signature, never the file name); the
// width and height are read from the header and checked against the limits before any pixel memory is
// allocated; then libpng or libjpeg decodes with errors caught (a damaged file fails its read, it never
// ends the process) and the decoded size is checked against the header. JUCE's own image loaders are
// not used on these bytes.
//
// Threads: every function runs on the calling thread ([any]) and keeps no state.

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

/** What an image read accepts. The defaults suit theme textures: a 1024-pixel texture is 4 MB decoded,
    and nothing near 4096 x 4096 is needed to cover it. */
struct PluginImageFileLimits
{
    /** Largest file read, in bytes. */
    juce::int64 maxFileBytes = 32 * 1024 * 1024;
    /** Largest width or height, in pixels. */
    int maxSidePixels = 8192;
    /** Largest width x height, in pixels (64 MB of ARGB pixels). */
    juce::int64 maxPixels = 4096 * 4096;
};

class PluginImageFileReader
{
public:
    /** What a read accepts (PluginImageFileLimits). */
    using Limits = PluginImageFileLimits;

    /** A decoded image (ARGB, premultiplied as JUCE keeps it) or the reason there is none. */
    struct Result
    {
        juce::Image image;
        /** One sentence naming the problem; empty on success. */
        juce::String error;

        [[nodiscard]] bool wasOk() const noexcept { return image.isValid() && error.isEmpty(); }
    };

    /** Image formats recognised by their signature. */
    enum class Format
    {
        UNKNOWN = 0,
        PNG = 1,
        JPEG = 2
    };

    /** [any] Reads and decodes a PNG or JPEG file within `limits`. On failure the image is null and
        `error` says why (e.g. "The image file does not exist.", "Not a PNG or JPEG image.",
        "The image is 20000 x 20000 pixels; at most 8192 pixels a side and 16777216 in all are read."). */
    [[nodiscard]] static Result readFile (const juce::File& file, const Limits& limits = {});

    /** [any] As readFile, over bytes in memory (the size cap applies to `numBytes`). */
    [[nodiscard]] static Result readMemory (const void* data, size_t numBytes, const Limits& limits = {});

    /** [any] The format announced by the first bytes. */
    [[nodiscard]] static Format detectFormat (const void* data, size_t numBytes) noexcept;

    /** [any] Width and height from the header of a PNG (IHDR) or JPEG (first frame marker) without
        decoding; false when the header is missing or damaged. */
    [[nodiscard]] static bool
    readDimensions (const void* data, size_t numBytes, int& widthPixels, int& heightPixels) noexcept;
};

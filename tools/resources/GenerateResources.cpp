// Build-time generator of the embedded images, textures, calibration signals and the calibration
// document that describes those signals.
//
// Usage: marivane_resource_gen <output folder>
//
// Everything is computed from fixed seeds, so two runs write identical files. The logos and
// textures are procedural artwork of our own; the calibration signals are generated test
// signals (pink noise, band-limited pink noise, a 1 kHz sine) and two synthetic speech-like
// stand-ins for the dialog recordings, labelled as such in their FLAC comments.
//
// "calibration.json" holds the measured levels of the signals actually shipped: the stand-ins are
// measured here, as the decoder will read them back, with the product's R128 meter state; the sine
// keeps the product's published levels, which the engine tests check against the same meter.
//
// The tool links libpng, libjpeg and libFLAC directly and not JUCE: it runs before the
// framework libraries (which embed its output) exist. The meter state needs no JUCE and is compiled in.

#include "CalibrationLevels.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

namespace
{

namespace fs = std::filesystem;

/** The temporary file a writer fills before it replaces `path`. */
fs::path partialPathFor (const fs::path& path)
{
    auto partial = path;
    // Appended to the whole name, so "panel.jpg" becomes "panel.jpg.part". It stays in the same
    // folder, which keeps the later rename within one file system.
    partial += ".part";
    return partial;
}

/** Moves a completely written temporary file over the target, or removes it after a failed write, so an
    interrupted or failed run never leaves a half-written resource that a later build would embed. */
bool finishWrite (const fs::path& partial, const fs::path& path, bool written)
{
    std::error_code error;
    if (written)
    {
        // Replaces an existing target. If the rename fails, control falls through to the removal
        // below and the old target stays in place.
        fs::rename (partial, path, error);
        if (! error)
            return true;
    }
    // The removal's own error is ignored, since the result is a failure either way and the
    // temporary file may not exist at all.
    fs::remove (partial, error);
    return false;
}

//==============================================================================
// Deterministic random numbers (xorshift64*), so the generated files never change.
class Random
{
public:
    // A zero state would stay zero through all the shifts and yield nothing but zeros, so seed 0
    // is replaced by a fixed non-zero value.
    explicit Random (std::uint64_t seed) : state (seed != 0 ? seed : 0x9E3779B97F4A7C15ull) {}

    // The multiplication shapes only the returned value; the state itself advances by the shifts
    // alone. Changing a shift, or adding a draw anywhere in a generator function, changes
    // everything drawn after it and so the file's contents.
    std::uint64_t next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }

    /** Uniform in [0, 1). */
    double uniform() { return static_cast<double> (next() >> 11) * (1.0 / 9007199254740992.0); }

    /** Standard normal (Box-Muller). */
    double gaussian()
    {
        // uniform() can return exactly 0, whose logarithm is infinite. With the floor the largest
        // possible magnitude is about 37.
        const double u1 = std::max (uniform(), 1.0e-300);
        // Drawn in a statement of its own so the order of the two draws is fixed. Each normal
        // value uses up two numbers of the sequence.
        const double u2 = uniform();
        return std::sqrt (-2.0 * std::log (u1)) * std::cos (2.0 * std::numbers::pi * u2);
    }

private:
    std::uint64_t state;
};

double clamp01 (double v)
{
    return std::clamp (v, 0.0, 1.0);
}

std::uint8_t toByte (double v)
{
    return static_cast<std::uint8_t> (std::lround (clamp01 (v) * 255.0));
}

// Rises from 0 at edge0 to 1 at edge1 with zero slope at both ends; the edges must differ because
// their distance is a divisor. With edges 0 and 1, x = 0.25 gives 0.0625 * 2.5 = 0.156.
double smoothStep (double edge0, double edge1, double x)
{
    const double t = clamp01 ((x - edge0) / (edge1 - edge0));
    return t * t * (3.0 - 2.0 * t);
}

// Channels run from 0 to 1 and the colour is not premultiplied by alpha. The default is opaque
// black, so a sum has to clear the alpha explicitly.
struct Rgba
{
    double r = 0, g = 0, b = 0, a = 1;
};

// Blends alpha along with the colour, so fading an opaque colour over a transparent one also fades
// its coverage. The weight t is not clamped; callers pass 0..1.
Rgba mix (const Rgba& x, const Rgba& y, double t)
{
    return { x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t };
}

//==============================================================================
// Writers

bool writePngFile (const fs::path& path,
                   int width,
                   int height,
                   int colourType,
                   int bytesPerPixel,
                   const std::vector<std::uint8_t>& pixels,
                   const std::vector<png_color>& palette)
{
    FILE* file = std::fopen (path.c_str(), "wb");
    if (file == nullptr)
        return false;

    png_structp png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct (png) : nullptr;
    // libpng reports errors by jumping back to this setjmp, which then returns non-zero and runs
    // the cleanup. The null tests come first so that png_jmpbuf is not applied to a null pointer.
    // Both pointers are set before the jump point and left alone until the final destroy, so they
    // are still valid here after a jump.
    if (png == nullptr || info == nullptr || setjmp (png_jmpbuf (png)))
    {
        png_destroy_write_struct (&png, &info);
        std::fclose (file);
        return false;
    }

    png_init_io (png, file);
    png_set_IHDR (png,
                  info,
                  static_cast<png_uint_32> (width),
                  static_cast<png_uint_32> (height),
                  8,
                  colourType,
                  PNG_INTERLACE_NONE,
                  PNG_COMPRESSION_TYPE_DEFAULT,
                  PNG_FILTER_TYPE_DEFAULT);
    // The palette has to be set before png_write_info writes the header chunks. Only the
    // indexed-colour image passes one.
    if (! palette.empty())
        png_set_PLTE (png, info, palette.data(), static_cast<int> (palette.size()));
    png_set_compression_level (png, 9);
    png_write_info (png, info);

    // Rows are packed without padding, so the pixel vector must hold height * width *
    // bytesPerPixel bytes.
    const auto rowBytes = static_cast<std::size_t> (width * bytesPerPixel);
    for (int y = 0; y < height; ++y)
        png_write_row (png, pixels.data() + static_cast<std::size_t> (y) * rowBytes);

    png_write_end (png, nullptr);
    png_destroy_write_struct (&png, &info);
    // Closing flushes the last buffered bytes, so a full disk may show up only here; the result
    // therefore decides success.
    return std::fclose (file) == 0;
}

// Encodes into the temporary file and moves it over the target only when encoding succeeded.
bool writePng (const fs::path& path,
               int width,
               int height,
               int colourType,
               int bytesPerPixel,
               const std::vector<std::uint8_t>& pixels,
               const std::vector<png_color>& palette = {})
{
    const auto partial = partialPathFor (path);
    return finishWrite (
        partial, path, writePngFile (partial, width, height, colourType, bytesPerPixel, pixels, palette));
}

bool writeJpegFile (const fs::path& path, int width, int height, const std::vector<std::uint8_t>& rgb)
{
    static constexpr int quality = 90;

    FILE* file = std::fopen (path.c_str(), "wb");
    if (file == nullptr)
        return false;

    jpeg_compress_struct cinfo {};
    jpeg_error_mgr jerr {};
    // The error manager must be attached before jpeg_create_compress, which can already report
    // errors through it.
    cinfo.err = jpeg_std_error (&jerr);
    jpeg_create_compress (&cinfo);
    jpeg_stdio_dest (&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION> (width);
    cinfo.image_height = static_cast<JDIMENSION> (height);
    // The input format has to be known before jpeg_set_defaults, which derives the file's colour
    // space from it. The quality follows the defaults because they would overwrite its
    // quantisation tables.
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults (&cinfo);
    jpeg_set_quality (&cinfo, quality, TRUE);
    jpeg_start_compress (&cinfo, TRUE);

    const auto rowBytes = static_cast<std::size_t> (width * 3);
    // libjpeg advances next_scanline itself as rows are written, so the loop needs no counter of
    // its own.
    while (cinfo.next_scanline < cinfo.image_height)
    {
        // The cast only satisfies the interface, which takes non-const rows; the compressor reads
        // them and does not change them.
        auto* row = const_cast<JSAMPLE*> (rgb.data() + cinfo.next_scanline * rowBytes);
        jpeg_write_scanlines (&cinfo, &row, 1);
    }

    jpeg_finish_compress (&cinfo);
    jpeg_destroy_compress (&cinfo);
    return std::fclose (file) == 0;
}

bool writeJpeg (const fs::path& path, int width, int height, const std::vector<std::uint8_t>& rgb)
{
    const auto partial = partialPathFor (path);
    return finishWrite (partial, path, writeJpegFile (partial, width, height, rgb));
}

bool writeTextFile (const fs::path& path, const std::string& text)
{
    // Binary mode keeps the line ends as LF on each platform.
    std::ofstream file (path, std::ios::binary);
    file << text;
    // Closed before the check so that a failed flush of the buffered text is still seen by good().
    file.close();
    return file.good();
}

/** Writes a text file through a temporary file beside it. */
bool writeText (const fs::path& path, const std::string& text)
{
    const auto partial = partialPathFor (path);
    return finishWrite (partial, path, writeTextFile (partial, text));
}

/** Full scale of the 16-bit FLAC samples: the writer scales by 32767, and decoders (libFLAC's and
    JUCE's) divide the integers by 32768. */
constexpr double flacWriteScale = 32767.0;
// Differs from the write scale on purpose: a sample of 1.0 is stored as 32767 and reads back as
// 32767 / 32768, about 0.99997.
constexpr double flacReadScale = 32768.0;

// Clamps, scales and rounds: 0.1 gives 3276.7 and so 3277. The result stays within -32767..32767;
// -32768 does not occur.
FLAC__int32 toFlacSample (double s)
{
    return static_cast<FLAC__int32> (std::lround (std::clamp (s, -1.0, 1.0) * flacWriteScale));
}

/** The samples a decoder reads back from the FLAC file of `samples`. */
std::vector<float> asDecoded (const std::vector<double>& samples)
{
    // Uses the same conversion as writeFlac(), so the measured levels include the rounding and
    // clamping of the stored file. FLAC is lossless and adds no further change.
    std::vector<float> decoded (samples.size());
    std::transform (samples.begin(), samples.end(), decoded.begin(), [] (double s) {
        return static_cast<float> (toFlacSample (s) / flacReadScale);
    });
    return decoded;
}

/** Writes 16-bit mono FLAC with a fixed block size of 4096 and the given Vorbis comments. */
bool writeFlac (const fs::path& path,
                unsigned sampleRate,
                const std::vector<double>& samples,
                const std::vector<std::string>& comments)
{
    static constexpr unsigned blockSizeSamples = 4096;
    static constexpr unsigned compressionLevel = 8;

    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    if (encoder == nullptr)
        return false;

    FLAC__StreamMetadata* tags = FLAC__metadata_object_new (FLAC__METADATA_TYPE_VORBIS_COMMENT);
    for (const auto& text : comments)
    {
        FLAC__StreamMetadata_VorbisComment_Entry entry {};
        // The entry only borrows the string's characters, and its length leaves out the
        // terminating null. Passing true to the append call makes libFLAC take its own copy, so
        // nothing is written through the cast pointer and the tags do not depend on the string
        // afterwards.
        entry.length = static_cast<FLAC__uint32> (text.size());
        entry.entry = reinterpret_cast<FLAC__byte*> (const_cast<char*> (text.c_str()));
        FLAC__metadata_object_vorbiscomment_append_comment (tags, entry, true);
    }

    // The encoder accepts settings only before it is initialised. The chain stops at the first
    // rejected one, and initialisation is then skipped.
    bool ok = FLAC__stream_encoder_set_channels (encoder, 1) &&
              FLAC__stream_encoder_set_bits_per_sample (encoder, 16) &&
              FLAC__stream_encoder_set_sample_rate (encoder, sampleRate) &&
              FLAC__stream_encoder_set_compression_level (encoder, compressionLevel) &&
              FLAC__stream_encoder_set_blocksize (encoder, blockSizeSamples) &&
              FLAC__stream_encoder_set_total_samples_estimate (encoder, samples.size()) &&
              FLAC__stream_encoder_set_metadata (encoder, &tags, 1);

    const auto partial = partialPathFor (path);
    ok = ok && FLAC__stream_encoder_init_file (encoder, partial.c_str(), nullptr, nullptr) ==
                   FLAC__STREAM_ENCODER_INIT_STATUS_OK;

    if (ok)
    {
        // The encoder takes 32-bit integers whatever the sample depth; the values already fit 16
        // bits.
        std::vector<FLAC__int32> pcm (samples.size());
        std::transform (samples.begin(), samples.end(), pcm.begin(), toFlacSample);
        ok = FLAC__stream_encoder_process_interleaved (
            encoder, pcm.data(), static_cast<unsigned> (pcm.size()));
        // finish stands first in the condition so that it runs even when processing failed. It
        // writes out the last block, completes the stream header and closes the file, so it must
        // come before the rename.
        ok = FLAC__stream_encoder_finish (encoder) && ok;
    }

    // The encoder was given a pointer to the tags, so it goes first and the tags after it.
    FLAC__stream_encoder_delete (encoder);
    FLAC__metadata_object_delete (tags);
    return finishWrite (partial, path, ok);
}

//==============================================================================
// Images

/** Renders an image by supersampling a colour function over normalised coordinates (0..1). */
std::vector<Rgba> render (int width, int height, const std::function<Rgba (double, double)>& shade)
{
    static constexpr int subSamples = 2; // 2 x 2 per pixel smooths the logo's edges
    std::vector<Rgba> out (static_cast<std::size_t> (width * height));

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // Alpha is cleared explicitly because a default Rgba is opaque and would add one to
            // the sum.
            Rgba sum { 0, 0, 0, 0 };
            for (int sy = 0; sy < subSamples; ++sy)
                for (int sx = 0; sx < subSamples; ++sx)
                {
                    // Samples sit at a quarter and three quarters of the pixel. The first one in a
                    // 48-pixel row is at 0.25 / 48, about 0.005.
                    const double u = (x + (sx + 0.5) / subSamples) / width;
                    const double v = (y + (sy + 0.5) / subSamples) / height;
                    const Rgba c = shade (u, v);
                    // Premultiplied accumulation keeps transparent edges free of dark fringes.
                    sum.r += c.r * c.a;
                    sum.g += c.g * c.a;
                    sum.b += c.b * c.a;
                    sum.a += c.a;
                }
            const double n = subSamples * subSamples;
            Rgba& p = out[static_cast<std::size_t> (y * width + x)];
            // Alpha is averaged over all samples, while colour is divided by the summed alpha to
            // undo the premultiplication. One opaque white sample among three transparent ones
            // gives alpha 0.25 and still pure white. A fully transparent pixel has no colour to
            // recover and becomes black, which also avoids a division by zero.
            p.a = sum.a / n;
            p.r = sum.a > 0 ? sum.r / sum.a : 0;
            p.g = sum.a > 0 ? sum.g / sum.a : 0;
            p.b = sum.a > 0 ? sum.b / sum.a : 0;
        }
    return out;
}

// Projects the point onto the line and clamps the foot to the segment. Beyond an end the distance
// is measured to the end point, which gives strokes round caps. The two ends must differ, or the
// division is by zero.
double distanceToSegment (double px, double py, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    const double t = clamp01 (((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy));
    return std::hypot (px - (ax + t * dx), py - (ay + t * dy));
}

/** The product mark: a "Z" of three strokes over a round badge with a gradient ring. */
Rgba shadeLogo (double u, double v, bool withBorder)
{
    const Rgba background { 0.07, 0.08, 0.10, withBorder ? 0.0 : 1.0 };
    const Rgba badgeTop { 0.13, 0.16, 0.22, 1 };
    const Rgba badgeBottom { 0.05, 0.06, 0.09, 1 };
    const Rgba ringA { 0.10, 0.78, 0.86, 1 };
    const Rgba ringB { 0.55, 0.35, 0.95, 1 };
    const Rgba stroke { 0.94, 0.96, 0.98, 1 };

    const double x = u - 0.5, y = v - 0.5;
    const double radius = std::hypot (x, y);
    // With the border variant the badge stops short of the image edge and leaves a transparent
    // margin; without it the badge touches all four sides.
    const double outer = withBorder ? 0.47 : 0.5;
    const double ringWidth = 0.045;
    const double edge = 0.004;

    Rgba colour = background;
    // The square gets the same gradient as the badge, so the corners blend in and only the ring
    // marks the circle.
    if (! withBorder)
        colour = mix (badgeTop, badgeBottom, v);

    const double inBadge = 1.0 - smoothStep (outer - edge, outer, radius);
    colour = mix (colour, mix (badgeTop, badgeBottom, v), inBadge);

    const double angle = std::atan2 (y, x);
    // The product of two ramps: the inner one opens 0.045 inside the rim and the badge's own mask
    // closes it at the rim. The ring therefore cannot spill past the badge.
    const double inRing = inBadge * smoothStep (outer - ringWidth - edge, outer - ringWidth, radius);
    // v grows downwards, so the sine is -1 at the top and 1 at the bottom: the ring runs from
    // ringA at the top to ringB at the bottom, alike on both sides.
    colour = mix (colour, mix (ringA, ringB, 0.5 + 0.5 * std::sin (angle)), inRing);

    const double strokeHalfWidth = 0.045;
    // Top bar, diagonal and bottom bar. Taking the smallest distance joins them into one shape, so
    // overlaps at the corners are not painted twice.
    const double d = std::min ({ distanceToSegment (u, v, 0.32, 0.32, 0.68, 0.32),
                                 distanceToSegment (u, v, 0.68, 0.32, 0.32, 0.68),
                                 distanceToSegment (u, v, 0.32, 0.68, 0.68, 0.68) });
    // The soft edge is 0.004 of the image width: about 4 pixels at 1024 but only a fifth of a
    // pixel at 48, where the supersampling does the smoothing.
    const double inStroke = 1.0 - smoothStep (strokeHalfWidth - edge, strokeHalfWidth, d);
    return mix (colour, stroke, inStroke);
}

bool writeLogoRgba (const fs::path& path, int size)
{
    const auto image = render (size, size, [] (double u, double v) { return shadeLogo (u, v, true); });
    std::vector<std::uint8_t> bytes;
    bytes.reserve (image.size() * 4);
    for (const auto& p : image)
        bytes.insert (bytes.end(), { toByte (p.r), toByte (p.g), toByte (p.b), toByte (p.a) });
    return writePng (path, size, size, PNG_COLOR_TYPE_RGBA, 4, bytes);
}

// Dropping alpha loses nothing here: without the border the background and all colours mixed over
// it are opaque.
bool writeLogoRgb (const fs::path& path, int size)
{
    const auto image = render (size, size, [] (double u, double v) { return shadeLogo (u, v, false); });
    std::vector<std::uint8_t> bytes;
    bytes.reserve (image.size() * 3);
    for (const auto& p : image)
        bytes.insert (bytes.end(), { toByte (p.r), toByte (p.g), toByte (p.b) });
    return writePng (path, size, size, PNG_COLOR_TYPE_RGB, 3, bytes);
}

/** A neutral, clearly generic badge (framed panel with an audio-wave glyph) in a small palette. */
bool writeAudioDriverBadge (const fs::path& path, int width, int height)
{
    const std::vector<png_color> palette {
        { 255, 255, 255 }, { 0, 0, 0 }, { 96, 96, 96 }, { 200, 200, 200 }
    };
    // Each pixel is a position in the palette above: 0 white ground, 1 black frame, 2 dark grey
    // wave, 3 light grey bar. Reordering the palette recolours the picture.
    std::vector<std::uint8_t> indices (static_cast<std::size_t> (width * height), 0);

    const double border = 0.04;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const double u = (x + 0.5) / width, v = (y + 0.5) / height;
            std::uint8_t index = 0;
            if (u < border || u > 1.0 - border || v < border || v > 1.0 - border)
                index = 1;
            else if (v > 0.78 && v < 0.86 && u > 0.15 && u < 0.85)
                index = 3;
            else
            {
                // Three sine periods across the width under an envelope that falls to zero at both
                // sides. The curve stays between 0.23 and 0.67 of the height, clear of the bar
                // that starts at 0.78.
                const double wave =
                    0.45 + 0.22 * std::sin (u * 6.0 * std::numbers::pi) * std::sin (u * std::numbers::pi);
                if (std::abs (v - wave) < 0.02 && u > 0.1 && u < 0.9)
                    index = 2;
            }
            indices[static_cast<std::size_t> (y * width + x)] = index;
        }
    return writePng (path, width, height, PNG_COLOR_TYPE_PALETTE, 1, indices, palette);
}

/** Smooth value noise on a periodic lattice; the textures tile without seams. */
class ValueNoise
{
public:
    // Draws one random brightness per lattice point, row by row, so a seed and a cell count
    // together fix the whole pattern.
    ValueNoise (std::uint64_t seed, int cells)
        : cellCount (cells),
          values (static_cast<std::size_t> (cells * cells))
    {
        Random random (seed);
        for (auto& value : values)
            value = random.uniform();
    }

    // Blends the four surrounding lattice values, so the result stays within 0..1. With 8 cells, u
    // = 0.99 lies at x = 7.92 between columns 7 and 8, and column 8 wraps to column 0; that is
    // what joins the right edge to the left.
    double at (double u, double v) const
    {
        const double x = u * cellCount, y = v * cellCount;
        const int x0 = static_cast<int> (std::floor (x)), y0 = static_cast<int> (std::floor (y));
        // Smoothing the fractions makes the slope zero at lattice points, which hides the grid a
        // plain linear blend would show.
        const double fx = smoothStep (0, 1, x - x0), fy = smoothStep (0, 1, y - y0);
        const double a = lattice (x0, y0), b = lattice (x0 + 1, y0);
        const double c = lattice (x0, y0 + 1), d = lattice (x0 + 1, y0 + 1);
        return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
    }

private:
    double lattice (int x, int y) const
    {
        // The remainder of a negative number is negative in C++, so the cell count is added and
        // the remainder taken again: with 8 cells, -1 becomes 7.
        const int wx = ((x % cellCount) + cellCount) % cellCount;
        const int wy = ((y % cellCount) + cellCount) % cellCount;
        return values[static_cast<std::size_t> (wy * cellCount + wx)];
    }

    int cellCount;
    std::vector<double> values;
};

using TextureShader = std::function<double (double u, double v, Random& grain)>;

/** Writes a grey texture tinted by a base colour; shade returns a brightness of about 0..1. */
bool writeTexture (
    const fs::path& path, int width, int height, Rgba tint, const TextureShader& shade, std::uint64_t seed)
{
    // One generator serves the whole image and is handed to the shader by reference, so the grain
    // depends on the order in which pixels are visited.
    Random grain (seed);
    std::vector<std::uint8_t> rgb;
    rgb.reserve (static_cast<std::size_t> (width * height * 3));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const double level = shade ((x + 0.5) / width, (y + 0.5) / height, grain);
            // The tint's alpha is not used. Levels above 1 would simply saturate, as toByte()
            // clamps.
            rgb.insert (rgb.end(),
                        { toByte (tint.r * level), toByte (tint.g * level), toByte (tint.b * level) });
        }
    return writeJpeg (path, width, height, rgb);
}

bool writeTextures (const fs::path& folder)
{
    const ValueNoise coarse (11, 8), fine (12, 64), streaks (13, 256);

    // The terms add up to a dark level between about 0.11 and 0.26, slightly darker towards the
    // bottom. Subtracting 0.5 from the grain centres it, so it does not shift the mean.
    const auto background = [&] (double u, double v, Random& grain) {
        return 0.16 + 0.06 * coarse.at (u, v) + 0.03 * fine.at (u, v) + 0.015 * (grain.uniform() - 0.5) -
               0.04 * v;
    };
    const auto panel = [&] (double u, double v, Random& grain) {
        // Brushed look: noise stretched along x.
        return 0.22 + 0.05 * streaks.at (u * 0.02, v) + 0.03 * fine.at (u, v) +
               0.02 * (grain.uniform() - 0.5);
    };
    // Falls from about 0.80 at the top to 0.35 at the bottom, before the noise and grain.
    const auto meter = [&] (double u, double v, Random& grain) {
        return 0.35 + 0.45 * (1.0 - v) + 0.03 * fine.at (u, v) + 0.01 * (grain.uniform() - 0.5);
    };
    const auto slider = [&] (double u, double v, Random& grain) {
        const double radius = std::hypot (u - 0.5, v - 0.5);
        // The streak noise is read by distance from the centre alone, so it forms concentric
        // rings, as on a turned knob.
        return 0.45 + 0.12 * streaks.at (radius * 0.5, 0.5) + 0.08 * coarse.at (u, v) +
               0.03 * (grain.uniform() - 0.5);
    };

    return writeTexture (folder / "background.jpg", 1024, 1024, { 0.85, 0.9, 1.0 }, background, 21) &&
           writeTexture (folder / "panel.jpg", 1024, 576, { 0.9, 0.95, 1.0 }, panel, 22) &&
           writeTexture (folder / "meter.jpg", 1024, 1024, { 0.8, 1.0, 0.9 }, meter, 23) &&
           writeTexture (folder / "slider.jpg", 1024, 1024, { 1.0, 1.0, 1.0 }, slider, 24);
}

//==============================================================================
// Calibration signals

/** Biquad in direct form I (RBJ cookbook designs). */
struct Biquad
{
    // The defaults pass the signal through unchanged. The coefficients are already divided by a0,
    // which is why a0 is not stored.
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    // The last two inputs and outputs. They belong to one signal, so a filter must not be shared
    // between signals or replaced by a copy halfway through.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    static Biquad make (double b0, double b1, double b2, double a0, double a1, double a2)
    {
        // Leaves the four memory values at zero, so assigning a newly made filter also clears the
        // old one's history.
        return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
    }

    // The frequency must lie below half the sample rate. Gain at 0 Hz is 1: the b terms sum to 2 -
    // 2c, and so do the a terms.
    static Biquad lowPass (double rate, double frequency, double q)
    {
        const double w = 2.0 * std::numbers::pi * frequency / rate, alpha = std::sin (w) / (2.0 * q),
                     c = std::cos (w);
        return make ((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
    }

    static Biquad highPass (double rate, double frequency, double q)
    {
        const double w = 2.0 * std::numbers::pi * frequency / rate, alpha = std::sin (w) / (2.0 * q),
                     c = std::cos (w);
        return make ((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
    }

    // This form has a gain of 1 at the centre frequency whatever q is, so a narrower band does not
    // become louder there.
    static Biquad bandPass (double rate, double frequency, double q)
    {
        const double w = 2.0 * std::numbers::pi * frequency / rate, alpha = std::sin (w) / (2.0 * q),
                     c = std::cos (w);
        return make (alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha);
    }

    double process (double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The older value is moved first; in the other order both slots would hold the newest
        // sample.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

/** Pink (1/f) noise from white noise through Paul Kellet's refined pinking filter. */
std::vector<double> pinkNoise (std::size_t length, std::uint64_t seed)
{
    Random random (seed);
    std::array<double, 7> b {};
    std::vector<double> out (length);
    for (auto& sample : out)
    {
        const double white = random.gaussian();
        b[0] = 0.99886 * b[0] + white * 0.0555179;
        b[1] = 0.99332 * b[1] + white * 0.0750759;
        b[2] = 0.96900 * b[2] + white * 0.1538520;
        b[3] = 0.86650 * b[3] + white * 0.3104856;
        b[4] = 0.55000 * b[4] + white * 0.5329522;
        b[5] = -0.7616 * b[5] - white * 0.0168980;
        // b[6] is read before it is updated below, so it contributes the previous white sample.
        // The overall level is arbitrary and is set later by normalise().
        sample = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362;
        b[6] = white * 0.115926;
    }
    return out;
}

/** Scales to the given RMS (dBFS, full-scale sine = -3.01 dBFS convention: plain 20 log10 of RMS),
    then softly limits peaks to the given ceiling and restores the RMS. */
void normalise (std::vector<double>& signal, double rmsDb, double peakCeilingDb)
{
    // Refers to the signal itself, so each call measures its present state, including the limiting
    // of earlier passes.
    const auto rms = [&] {
        double sum = 0;
        for (double s : signal)
            sum += s * s;
        return std::sqrt (sum / static_cast<double> (signal.size()));
    };

    const double ceiling = std::pow (10.0, peakCeilingDb / 20.0);
    // Limiting takes away a little energy, which the next pass makes up with more gain, so the RMS
    // closes in on its target. Each pass ends with the limiter, so the ceiling holds at the end
    // even if the RMS is then slightly low.
    for (int pass = 0; pass < 4; ++pass)
    {
        // The floor prevents a division by zero for a silent signal, which then stays silent.
        const double gain = std::pow (10.0, rmsDb / 20.0) / std::max (rms(), 1.0e-12);
        for (auto& s : signal)
        {
            s *= gain;
            // Samples up to 90 % of the ceiling pass unchanged; the excess is squeezed by tanh
            // into the last 10 %, without a kink at the joint. With a ceiling of 1, an input of
            // 1.0 becomes 0.9 + 0.1 * tanh(1) = 0.976, and larger inputs approach 1 without
            // passing it.
            if (std::abs (s) > ceiling * 0.9)
                s = std::copysign (ceiling * 0.9 +
                                       ceiling * 0.1 *
                                           std::tanh ((std::abs (s) - ceiling * 0.9) / (ceiling * 0.1)),
                                   s);
        }
    }
}

/** Short raised-cosine fades at both ends so the loop point does not click. */
void fadeEnds (std::vector<double>& signal, std::size_t fadeSamples)
{
    // At most half the signal, so the two fades cannot overlap and attenuate the same sample
    // twice.
    fadeSamples = std::min (fadeSamples, signal.size() / 2);
    for (std::size_t i = 0; i < fadeSamples; ++i)
    {
        // Starts at exactly 0, so the first and last samples both become zero. With 960 fade
        // samples the gain reaches 0.5 at sample 480.
        const double g = 0.5 - 0.5 * std::cos (std::numbers::pi * static_cast<double> (i) /
                                               static_cast<double> (fadeSamples));
        signal[i] *= g;
        signal[signal.size() - 1 - i] *= g;
    }
}

/** Speech-like stand-in: a jittered glottal pulse train through three moving formant resonators,
    shaped into syllables of about 4 per second with pauses between phrases. */
std::vector<double> syntheticDialog (
    double rate, std::size_t length, double fundamentalHz, double formantScale, std::uint64_t seed)
{
    // One row per vowel, holding its three resonance frequencies from low to high; formantScale
    // shifts them all by the same factor.
    static constexpr std::array<std::array<double, 3>, 5> vowelFormantsHz { { { 730, 1090, 2440 },
                                                                              { 530, 1840, 2480 },
                                                                              { 270, 2290, 3010 },
                                                                              { 570, 840, 2410 },
                                                                              { 300, 870, 2240 } } };
    static constexpr double syllableSeconds = 0.24;
    static constexpr double phraseSeconds = 2.2;
    static constexpr double pauseSeconds = 0.45;

    Random random (seed);
    std::vector<double> out (length);
    // Position within the current glottal cycle, counted in cycles rather than radians.
    double phase = 0;
    int vowel = 0;
    std::array<Biquad, 3> formants;
    std::size_t nextSyllable = 0;
    const auto syllableSamples = static_cast<std::size_t> (syllableSeconds * rate);

    for (std::size_t i = 0; i < length; ++i)
    {
        // Syllables start at multiples of the same length that the envelope uses, 5760 samples at
        // 24 kHz. The filters are therefore replaced just where the envelope is zero, which hides
        // the jump from clearing their memory.
        if (i == nextSyllable)
        {
            vowel = static_cast<int> (random.next() % vowelFormantsHz.size());
            for (std::size_t f = 0; f < formants.size(); ++f)
                formants[f] =
                    Biquad::bandPass (rate,
                                      vowelFormantsHz[static_cast<std::size_t> (vowel)][f] * formantScale,
                                      6.0 + 2.0 * static_cast<double> (f));
            nextSyllable += syllableSamples;
        }

        const double t = static_cast<double> (i) / rate;
        // A cycle of 2.65 s: 2.2 s of phrase followed by 0.45 s of pause.
        const double inPhrase = std::fmod (t, phraseSeconds + pauseSeconds);
        const double syllablePos =
            static_cast<double> (i % syllableSamples) / static_cast<double> (syllableSamples);
        // The position stays below 1, so the sine is not negative and the power of 1.5 is defined.
        // In a pause only the output is muted; pulses, filters and random draws carry on.
        const double envelope =
            inPhrase < phraseSeconds ? std::pow (std::sin (std::numbers::pi * syllablePos), 1.5) : 0.0;

        // A slow swing of 8 % at 0.7 Hz plus a random jitter of about 1 % per sample. Around 115
        // Hz the swing alone covers roughly 106 to 124 Hz.
        const double pitch = fundamentalHz * (1.0 + 0.08 * std::sin (2.0 * std::numbers::pi * 0.7 * t) +
                                              0.01 * random.gaussian());
        phase += pitch / rate;
        double excitation = 0;
        if (phase >= 1.0)
        {
            // Subtracting one cycle instead of resetting to zero keeps the fraction left over, so
            // rounding to whole samples does not lower the pitch. At 115 Hz and 24 kHz a pulse
            // comes about every 209 samples.
            phase -= 1.0;
            excitation = 1.0;
        }
        excitation += 0.02 * random.gaussian(); // breath noise

        double voiced = 0;
        // The resonators run side by side on the same excitation, not in series, with weights 1,
        // 1/2 and 1/3.
        for (std::size_t f = 0; f < formants.size(); ++f)
            voiced += formants[f].process (excitation) / static_cast<double> (f + 1);
        out[i] = voiced * envelope;
    }
    return out;
}

bool writeCalibrationSignals (const fs::path& folder)
{
    static constexpr unsigned speakerRate = 96000;
    static constexpr std::size_t speakerLength = 480000; // 5 s
    static constexpr unsigned dialogRate = 24000;
    static constexpr std::size_t maleLength = 253440;   // 10.56 s
    static constexpr std::size_t femaleLength = 231936; // 9.664 s
    static constexpr double calibrationRmsDb = -23.01;  // -20 dBFS on the sine-referenced scale
    static constexpr double fadeSeconds = 0.01;

    const std::string generator = "ENCODER=marivane_resource_gen";

    auto pink = pinkNoise (speakerLength, 31);
    normalise (pink, calibrationRmsDb, -9.5);

    // Band-limited pink noise for speaker calibration: 500 Hz to 2 kHz, 4th-order Butterworth
    // edges (two cascaded 2nd-order sections per edge).
    auto band = pinkNoise (speakerLength, 32);
    {
        // The two q values of each edge belong together: only as a pair do the sections give the
        // flat Butterworth response, so neither should be changed alone.
        std::array<Biquad, 4> filters { Biquad::highPass (speakerRate, 500, 0.5412),
                                        Biquad::highPass (speakerRate, 500, 1.3066),
                                        Biquad::lowPass (speakerRate, 2000, 0.5412),
                                        Biquad::lowPass (speakerRate, 2000, 1.3066) };
        // Each sample passes through all four sections in turn. The filters are taken by reference
        // because a copy would lose its memory after one sample.
        for (auto& s : band)
            for (auto& f : filters)
                s = f.process (s);
    }
    // Comes after filtering, which removes much of the noise energy and so changes the RMS.
    normalise (band, calibrationRmsDb, -9.71);

    std::vector<double> sine (speakerLength);
    static constexpr double sineAmplitude = 0.1; // -20 dBFS peak, RMS -23.01 dBFS
    // One cycle is exactly 96 samples and the signal holds 5000 whole cycles, so the end runs into
    // the start without a jump. A different rate, length or frequency must keep that whole number.
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = sineAmplitude *
                  std::sin (2.0 * std::numbers::pi * 1000.0 * static_cast<double> (i) / speakerRate);

    auto male = syntheticDialog (dialogRate, maleLength, 115.0, 1.0, 41);
    normalise (male, -21.6, -1.0);
    auto female = syntheticDialog (dialogRate, femaleLength, 210.0, 1.17, 42);
    normalise (female, -22.03, -5.62);

    // Fades follow normalisation, which would otherwise be free to rescale the ends. The sine is
    // left out: it loops cleanly already, and a fade would disturb its steady level.
    for (auto* signal : { &pink, &band })
        fadeEnds (*signal, static_cast<std::size_t> (fadeSeconds * speakerRate));
    for (auto* signal : { &male, &female })
        fadeEnds (*signal, static_cast<std::size_t> (fadeSeconds * dialogRate));

    const std::string standIn =
        "COMMENT=SYNTHETIC STAND-IN: generated speech-like signal (pulse train through formant "
        "filters), not a recording of speech";

    const bool written =
        writeFlac (folder / "pink_noise_cal.flac",
                   speakerRate,
                   pink,
                   { "TITLE=Pink noise, full bandwidth", generator }) &&
        writeFlac (folder / "pink_noise_cal_band_limited.flac",
                   speakerRate,
                   band,
                   { "TITLE=Pink noise, band-limited 500 Hz to 2 kHz", generator }) &&
        writeFlac (
            folder / "sine_1khz_cal.flac", speakerRate, sine, { "TITLE=Sine 1 kHz, -20 dBFS", generator }) &&
        writeFlac (folder / "headphones_calibration_male_header_fixed_optimized.flac",
                   dialogRate,
                   male,
                   { "TITLE=Synthetic stand-in for male dialog", standIn, generator }) &&
        writeFlac (folder / "headphones_calibration_female_header_fixed_optimized.flac",
                   dialogRate,
                   female,
                   { "TITLE=Synthetic stand-in for female dialog", standIn, generator });
    if (! written)
        return false;

    // The product's published levels of its 1 kHz sine at -20 dBFS (the engine tests check that the
    // meter reads our sine within 0.1 dB of them).
    calibration_levels::Levels sineLevels;
    // Rows are momentary, short-term and integrated; columns follow the weighting order of
    // Levels::windowed.
    sineLevels.windowed = { { { -23.02, -23.64, -23.7, -23.7, -23.7 },
                              { -23.02, -23.64, -23.7, -23.7, -23.7 },
                              { -23.05, -23.65, -23.65, -23.75, -23.75 } } };
    sineLevels.peak = -20.0;
    sineLevels.rms = -23.01;
    sineLevels.truePeak = -20.0;

    std::vector<calibration_levels::Entry> entries { { "sine_1khz_cal.flac", sineLevels } };
    // Points to the signals above without copying them. The names must equal those given to
    // writeFlac(), since they are the keys by which the document refers to the files.
    const std::array<std::tuple<const char*, const std::vector<double>*, unsigned>, 4> measured { {
        { "pink_noise_cal.flac", &pink, speakerRate },
        { "pink_noise_cal_band_limited.flac", &band, speakerRate },
        { "headphones_calibration_male_header_fixed_optimized.flac", &male, dialogRate },
        { "headphones_calibration_female_header_fixed_optimized.flac", &female, dialogRate },
    } };
    for (const auto& [fileName, signal, rate] : measured)
    {
        calibration_levels::Entry entry { fileName, {} };
        // Measures the faded, quantised samples, not the targets given to normalise(), so the
        // document describes the files as written.
        if (! calibration_levels::measure (asDecoded (*signal), rate, entry.levels))
        {
            std::fprintf (stderr, "marivane_resource_gen: cannot measure %s\n", fileName);
            return false;
        }
        entries.push_back (entry);
    }
    // Written last, after all signals were stored and measured. A failure before this point leaves
    // an earlier calibration.json untouched, though some signal files may have been replaced by
    // then.
    return writeText (folder / "calibration.json", calibration_levels::writeDocument (entries));
}

} // namespace

// Exits with 2 for wrong usage, 1 when the folder or a file could not be produced, and 0 when
// everything was written, so a build step can stop on failure.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: marivane_resource_gen <output folder>\n");
        return 2;
    }

    const fs::path folder (argv[1]);
    std::error_code error;
    fs::create_directories (folder, error);
    // The error code is tested and not the return value, because create_directories also returns
    // false when the folder already exists.
    if (error)
    {
        std::fprintf (
            stderr, "marivane_resource_gen: cannot create %s: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }

    // Stops at the first failure. Files finished before it stay in the folder, each complete in
    // itself.
    const bool ok = writeLogoRgba (folder / "zem-48x48.png", 48) &&
                    writeLogoRgba (folder / "zem-256x256.png", 256) &&
                    writeLogoRgba (folder / "zem-512x512.png", 512) &&
                    writeLogoRgb (folder / "zem-1024x1024-no-border.png", 1024) &&
                    writeAudioDriverBadge (folder / "ASIO-compatible-logo-Steinberg-TM-BW.png", 474, 443) &&
                    writeTextures (folder) && writeCalibrationSignals (folder);

    if (! ok)
    {
        std::fprintf (stderr, "marivane_resource_gen: writing into %s failed\n", folder.c_str());
        return 1;
    }
    return 0;
}

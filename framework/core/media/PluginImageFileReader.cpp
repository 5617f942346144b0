/*
 * Turns PNG or JPEG bytes into a premultiplied juce::Image and refuses input outside the caller's
 * limits. readFile loads a whole file and hands it to readMemory, which checks byte count,
 * signature and header size, in that order, before it picks decodePng or decodeJpeg. Both fill the
 * same Decoded record with plain RGBA rows, or leave a message in it and return false; toImage
 * then converts the rows. The record must outlive the decoder call, because the C error callbacks
 * write into it just before they jump.
 */
#include "framework/core/media/PluginImageFileReader.h"

#include "framework/core/media/PluginAudioFileReader.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

// Both decoders report errors through a C callback that must not return: libpng and libjpeg are
// left with longjmp. The frames jumped over are the libraries' own C frames; everything of ours that
// changes after setjmp lives in a record the caller owns (its address is what the decoder sees), so
// nothing with a destructor is skipped and nothing the jump leaves behind is indeterminate.
#include <jpeglib.h>
#include <png.h>

namespace
{
using Limits = PluginImageFileReader::Limits;

constexpr std::uint8_t pngSignature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
// The third byte is the 0xff that opens the next marker, so a bare start-of-image marker is not
// enough to count as JPEG.
constexpr std::uint8_t jpegSignature[] = { 0xff, 0xd8, 0xff };
// Progressive JPEGs can hold thousands of tiny scans, each a pass over the whole image: a few
// hundred bytes would keep the decoder busy for minutes. Real encoders write at most a few dozen.
constexpr int maxJpegScans = 256;
// Memory libjpeg may take for its own tables and buffers (the pixels are ours).
constexpr long maxJpegWorkingBytes = 64L * 1024 * 1024;
// Largest ancillary PNG chunk libpng keeps (text, ICC profile); the pixel data is not counted.
constexpr png_alloc_size_t maxPngChunkBytes = 4 * 1024 * 1024;
constexpr int bytesPerPixel = 4;

/** What a decoder leaves behind: RGBA rows, top first, 8 bits per component. */
struct Decoded
{
    // One contiguous block of width x height x 4 bytes. It must not be resized after reserveRows,
    // since rowPointers point into it.
    std::vector<std::uint8_t> rgba;
    // Scratch for one RGB scan line, used by decodeJpeg; decodePng writes through rowPointers
    // straight into rgba.
    std::vector<std::uint8_t> row;
    std::vector<png_bytep> rowPointers;
    int width = 0;
    int height = 0;
    // A fixed array, so an error callback can store its text without allocating. It is large
    // enough for libjpeg's longest formatted message.
    char message[JMSG_LENGTH_MAX > 256 ? JMSG_LENGTH_MAX : 256] = {};

    void setMessage (const char* text) noexcept
    {
        // Longer text is cut to fit and still ends in a null byte.
        std::snprintf (message, sizeof (message), "%s", text != nullptr ? text : "unknown error");
    }
};

// Each byte is widened to unsigned before the shift, so a top byte of 0x80 or more does not
// overflow a signed int. Bytes 00 00 04 00 give 1024.
std::uint32_t readBigEndian32 (const std::uint8_t* p) noexcept
{
    return (std::uint32_t (p[0]) << 24) | (std::uint32_t (p[1]) << 16) | (std::uint32_t (p[2]) << 8) | p[3];
}

int readBigEndian16 (const std::uint8_t* p) noexcept
{
    return (int (p[0]) << 8) | p[1];
}

juce::String describeLimits (const Limits& limits)
{
    return "at most " + juce::String (limits.maxSidePixels) + " pixels a side and " +
           juce::String (limits.maxPixels) + " in all are read";
}

/** The pixel size is within the limits; else an error sentence. */
juce::String checkSize (int width, int height, const Limits& limits)
{
    if (width <= 0 || height <= 0)
        return "The image has no pixels.";
    // The product is taken in 64 bits, as two int sides can overflow 32. With the default limits
    // 8192 x 2048 is exactly 16777216 pixels and passes, while 8192 x 8192 passes the side test
    // and fails this one.
    if (width > limits.maxSidePixels || height > limits.maxSidePixels ||
        (juce::int64) width * height > limits.maxPixels)
        return "The image is " + juce::String (width) + " x " + juce::String (height) + " pixels; " +
               describeLimits (limits) + ".";
    return {};
}

// Needs width and height set and checked by checkSize first. Allocation failure is caught here and
// becomes a message plus false, so the decoders can release their library state before returning.
bool reserveRows (Decoded& decoded, int rowComponents) noexcept
{
    try
    {
        decoded.rgba.assign ((size_t) decoded.width * (size_t) decoded.height * bytesPerPixel, 0);
        decoded.row.assign ((size_t) decoded.width * (size_t) rowComponents, 0);
        decoded.rowPointers.resize ((size_t) decoded.height);
        // Filled after the assign, which may move the storage. For a width of 100, row 2 starts at
        // byte 800.
        for (int y = 0; y < decoded.height; ++y)
            decoded.rowPointers[(size_t) y] = decoded.rgba.data() + (size_t) y * (size_t) decoded.width * 4;
        return true;
    }
    catch (const std::bad_alloc&)
    {
        decoded.setMessage ("not enough memory for the pixels");
        return false;
    }
}

//==============================================================================
// PNG through libpng.

struct PngInput
{
    // Borrowed from the caller: the bytes must stay valid until decodePng returns.
    const std::uint8_t* data = nullptr;
    size_t size = 0;
    // Never passes size, because pngRead checks before it advances; the subtraction there
    // therefore cannot wrap.
    size_t offset = 0;
    Decoded* decoded = nullptr;
    const Limits* limits = nullptr;
};

void pngRead (png_structp png, png_bytep destination, png_size_t numBytes)
{
    auto* input = static_cast<PngInput*> (png_get_io_ptr (png));
    // Compares with what remains instead of adding to offset, which could wrap for a huge request.
    // png_error does not return, so the copy below runs only when all the bytes are there.
    if (numBytes > input->size - input->offset)
        png_error (png, "the image data ends early");
    std::memcpy (destination, input->data + input->offset, numBytes);
    input->offset += numBytes;
}

void pngFail (png_structp png, png_const_charp text)
{
    // The text is saved before the jump because decodePng's landing point only cleans up and
    // returns false.
    static_cast<PngInput*> (png_get_error_ptr (png))->decoded->setMessage (text);
    png_longjmp (png, 1);
}

// An empty callback keeps libpng from printing warnings to stderr; decoding carries on after one.
void pngWarn (png_structp, png_const_charp) {}

bool decodePng (PngInput& input)
{
    auto& decoded = *input.decoded;
    // The same record serves as error pointer here and as read pointer below, so pngFail can reach
    // Decoded before the read function is installed.
    png_structp png = png_create_read_struct (PNG_LIBPNG_VER_STRING, &input, pngFail, pngWarn);
    if (png == nullptr)
    {
        decoded.setMessage ("the PNG decoder could not start");
        return false;
    }
    png_infop info = png_create_info_struct (png);
    if (info == nullptr)
    {
        png_destroy_read_struct (&png, nullptr, nullptr);
        decoded.setMessage ("the PNG decoder could not start");
        return false;
    }
    // Every png_error from here on lands in this branch. Both png and info are created before
    // setjmp and keep their values until they are destroyed, so they can still be released after a
    // jump.
    if (setjmp (png_jmpbuf (png)))
    {
        png_destroy_read_struct (&png, &info, nullptr);
        return false;
    }
    png_set_read_fn (png, &input, pngRead);
    // Makes libpng itself refuse an oversized side while reading the header. It knows nothing of
    // maxPixels, hence the checkSize call below.
    png_set_user_limits (
        png, (png_uint_32) input.limits->maxSidePixels, (png_uint_32) input.limits->maxSidePixels);
    png_set_chunk_malloc_max (png, maxPngChunkBytes);
    png_read_info (png, info);

    decoded.width = (int) png_get_image_width (png, info);
    decoded.height = (int) png_get_image_height (png, info);
    if (checkSize (decoded.width, decoded.height, *input.limits).isNotEmpty())
        png_error (png, "the image is larger than allowed");

    // Any PNG (palette, grey, 16-bit, transparency chunk, interlaced) as 8-bit RGBA.
    png_set_expand (png);
    png_set_strip_16 (png);
    png_set_gray_to_rgb (png);
    // Adds an opaque alpha byte after RGB only where the image has no alpha of its own; existing
    // transparency is kept.
    png_set_add_alpha (png, 0xff, PNG_FILLER_AFTER);
    // The returned pass count is not needed, as png_read_image runs all the passes itself.
    png_set_interlace_handling (png);
    // Must follow the transforms above: it updates info so that the row size tested next is that
    // of the converted rows.
    png_read_update_info (png, info);
    // reserveRows gives each row exactly width x 4 bytes, so a longer libpng row would overrun the
    // buffer.
    if (png_get_rowbytes (png, info) != (size_t) decoded.width * bytesPerPixel)
        png_error (png, "unexpected row layout");
    if (! reserveRows (decoded, bytesPerPixel))
    {
        png_destroy_read_struct (&png, &info, nullptr);
        return false;
    }
    png_read_image (png, decoded.rowPointers.data());
    // png_read_end is not called, so chunks after the pixel data are not parsed.
    png_destroy_read_struct (&png, &info, nullptr);
    return true;
}

//==============================================================================
// JPEG through libjpeg.

struct JpegErrors
{
    // Must stay the first member: libjpeg holds a pointer to it, and jpegFail casts that pointer
    // back to JpegErrors.
    jpeg_error_mgr base {};
    std::jmp_buf jump {};
    Decoded* decoded = nullptr;
};

struct JpegProgress
{
    // First for the same reason; jpegProgress casts it back to JpegProgress.
    jpeg_progress_mgr base {};
    JpegErrors* errors = nullptr;
};

// Replaces libjpeg's default handler, which exits the process. The message is formatted while info
// is still intact, and decodeJpeg destroys it after the jump.
[[noreturn]] void jpegFail (j_common_ptr info)
{
    auto* errors = reinterpret_cast<JpegErrors*> (info->err);
    char text[JMSG_LENGTH_MAX] = {};
    (*info->err->format_message) (info, text);
    errors->decoded->setMessage (text);
    std::longjmp (errors->jump, 1);
}

// Keeps libjpeg's messages off stderr; fatal ones still reach the caller through jpegFail.
void jpegQuiet (j_common_ptr) {}

void jpegProgress (j_common_ptr info)
{
    if (! info->is_decompressor)
        return;
    auto* progress = reinterpret_cast<JpegProgress*> (info->progress);
    // Scan 256 is still accepted and scan 257 stops the decode. The monitor has no return value to
    // refuse with, so it jumps.
    if (reinterpret_cast<j_decompress_ptr> (info)->input_scan_number > maxJpegScans)
    {
        progress->errors->decoded->setMessage ("the image holds too many scans");
        std::longjmp (progress->errors->jump, 1);
    }
}

struct JpegState
{
    jpeg_decompress_struct info {};
    JpegErrors errors;
    JpegProgress progress;
};

bool decodeJpeg (
    JpegState& state, const std::uint8_t* data, size_t size, Decoded& decoded, const Limits& limits)
{
    auto& info = state.info;
    info.err = jpeg_std_error (&state.errors.base);
    state.errors.base.error_exit = jpegFail;
    state.errors.base.output_message = jpegQuiet;
    state.errors.decoded = &decoded;
    state.progress.errors = &state.errors;
    state.progress.base.progress_monitor = jpegProgress;
    // Set before jpeg_create_decompress because creation can fail too. The info struct starts
    // zeroed, so destroying it is valid even if nothing was allocated.
    if (setjmp (state.errors.jump))
    {
        jpeg_destroy_decompress (&info);
        return false;
    }
    jpeg_create_decompress (&info);
    info.mem->max_memory_to_use = maxJpegWorkingBytes;
    // Has to come after jpeg_create_decompress, which clears the struct apart from a few fields
    // such as err.
    info.progress = &state.progress.base;
    jpeg_mem_src (&info, data, (unsigned long) size);
    jpeg_read_header (&info, TRUE);

    decoded.width = (int) info.image_width;
    decoded.height = (int) info.image_height;
    if (checkSize (decoded.width, decoded.height, limits).isNotEmpty())
    {
        decoded.setMessage ("the image is larger than allowed");
        jpeg_destroy_decompress (&info);
        return false;
    }
    // Grey and YCbCr images are converted by libjpeg; a colour space it cannot turn into RGB ends
    // in jpegFail.
    info.out_color_space = JCS_RGB;
    // For a multi-scan file this call reads all the scans, so the scan limit in jpegProgress
    // mostly takes effect here.
    jpeg_start_decompress (&info);
    constexpr int rgbComponents = 3;
    // The scratch row holds width x 3 bytes, so any other layout must be refused before a line is
    // read.
    if (info.output_components != rgbComponents || (int) info.output_width != decoded.width ||
        (int) info.output_height != decoded.height)
    {
        decoded.setMessage ("unexpected decoded layout");
        jpeg_destroy_decompress (&info);
        return false;
    }
    if (! reserveRows (decoded, rgbComponents))
    {
        jpeg_destroy_decompress (&info);
        return false;
    }
    while (info.output_scanline < info.output_height)
    {
        // Taken before the read, which advances output_scanline; that advance is also what ends
        // the loop.
        const auto y = (size_t) info.output_scanline;
        JSAMPROW row = decoded.row.data();
        if (jpeg_read_scanlines (&info, &row, 1) != 1)
        {
            decoded.setMessage ("the image data ends early");
            jpeg_destroy_decompress (&info);
            return false;
        }
        auto* out = decoded.rowPointers[y];
        for (int x = 0; x < decoded.width; ++x)
        {
            // Pixel 2 reads row bytes 6 to 8 and writes output bytes 8 to 11, the last one opaque
            // alpha.
            out[4 * x] = row[3 * x];
            out[4 * x + 1] = row[3 * x + 1];
            out[4 * x + 2] = row[3 * x + 2];
            out[4 * x + 3] = 0xff;
        }
    }
    // Whatever follows the last scan line (trailing markers or junk) is not read.
    jpeg_destroy_decompress (&info);
    return true;
}

//==============================================================================
juce::Image toImage (const Decoded& decoded, juce::String& error)
{
    try
    {
        // The image is not cleared, since the loops below write each pixel.
        juce::Image image (juce::Image::ARGB, decoded.width, decoded.height, false);
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < decoded.height; ++y)
        {
            const auto* in = decoded.rgba.data() + (size_t) y * (size_t) decoded.width * bytesPerPixel;
            for (int x = 0; x < decoded.width; ++x, in += bytesPerPixel)
            {
                juce::PixelARGB pixel;
                pixel.setARGB (in[3], in[0], in[1], in[2]);
                // JUCE's ARGB images hold colour already scaled by alpha, while the decoders
                // deliver it unscaled: red 200 at alpha 128 becomes about 100.
                pixel.premultiply();
                *reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y)) = pixel;
            }
        }
        return image;
    }
    catch (const std::bad_alloc&)
    {
        error = "Not enough memory for the image.";
        return {};
    }
}
} // namespace

//==============================================================================
PluginImageFileReader::Format PluginImageFileReader::detectFormat (const void* data, size_t numBytes) noexcept
{
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    if (bytes == nullptr)
        return Format::UNKNOWN;
    // The length test comes first so that memcmp never reads past a short buffer.
    if (numBytes >= sizeof (pngSignature) && std::memcmp (bytes, pngSignature, sizeof (pngSignature)) == 0)
        return Format::PNG;
    if (numBytes >= sizeof (jpegSignature) && std::memcmp (bytes, jpegSignature, sizeof (jpegSignature)) == 0)
        return Format::JPEG;
    return Format::UNKNOWN;
}

bool PluginImageFileReader::readDimensions (const void* data,
                                            size_t numBytes,
                                            int& widthPixels,
                                            int& heightPixels) noexcept
{
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    const auto format = detectFormat (data, numBytes);
    if (format == Format::PNG)
    {
        // Signature, then the IHDR chunk: length 13, type, width, height (big-endian).
        constexpr size_t ihdrEnd = 24;
        constexpr std::uint32_t ihdrLength = 13;
        // Offsets from the start of the file: chunk length at 8, type at 12, width at 16, height
        // at 20, so 24 bytes must be present.
        if (numBytes < ihdrEnd || readBigEndian32 (bytes + 8) != ihdrLength ||
            std::memcmp (bytes + 12, "IHDR", 4) != 0)
            return false;
        const auto width = readBigEndian32 (bytes + 16), height = readBigEndian32 (bytes + 20);
        // A value above 0x7fffffff would turn negative in the casts below.
        if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu)
            return false;
        widthPixels = (int) width;
        heightPixels = (int) height;
        return true;
    }
    if (format != Format::JPEG)
        return false;

    // Walk the marker segments up to the first start-of-frame (SOF0..SOF15 without DHT, JPG and DAC).
    size_t pos = 2;
    while (pos + 1 < numBytes)
    {
        if (bytes[pos] != 0xff)
            return false;
        // A marker may be preceded by any number of 0xff fill bytes; the first other byte is its
        // code.
        while (pos < numBytes && bytes[pos] == 0xff)
            ++pos;
        if (pos >= numBytes)
            return false;
        const std::uint8_t marker = bytes[pos++];
        // These markers carry no length field, so the walk goes straight on to the next one.
        const bool standalone = marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8);
        if (standalone)
            continue;
        // The end of the image or the start of scan data before any frame header means there is no
        // size to find. Otherwise two length bytes must follow.
        if (marker == 0xd9 || marker == 0xda || pos + 2 > numBytes)
            return false;
        const int length = readBigEndian16 (bytes + pos);
        // The length counts its own two bytes, so less than 2 is invalid. Refusing it also
        // guarantees that each step moves forward.
        if (length < 2 || pos + (size_t) length > numBytes)
            return false;
        const bool frame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame)
        {
            constexpr int frameHeaderBytes = 7; // length (2), precision (1), height (2), width (2)
            if (length < frameHeaderBytes)
                return false;
            // Height comes before width. A segment starting 00 11 08 02 58 03 20 has length 17,
            // precision 8, height 600 and width 800.
            heightPixels = readBigEndian16 (bytes + pos + 3);
            widthPixels = readBigEndian16 (bytes + pos + 5);
            return widthPixels > 0 && heightPixels > 0;
        }
        pos += (size_t) length;
    }
    return false;
}

PluginImageFileReader::Result
PluginImageFileReader::readMemory (const void* data, size_t numBytes, const Limits& limits)
{
    Result result;
    if (data == nullptr || numBytes == 0)
    {
        result.error = "The image file is empty.";
        return result;
    }
    // Repeated from readFile because callers may come here directly with bytes in memory.
    if ((juce::int64) numBytes > limits.maxFileBytes)
    {
        result.error = "The image file is " + juce::String ((juce::int64) numBytes) + " bytes; at most " +
                       juce::String (limits.maxFileBytes) + " are read.";
        return result;
    }
    const auto format = detectFormat (data, numBytes);
    if (format == Format::UNKNOWN)
    {
        result.error = "Not a PNG or JPEG image.";
        return result;
    }
    int width = 0, height = 0;
    if (! readDimensions (data, numBytes, width, height))
    {
        result.error = format == Format::PNG ? "Damaged PNG image: no image header."
                                             : "Damaged JPEG image: no frame header.";
        return result;
    }
    // Runs before a decoder is started, and its message names the actual size; the decoders' own
    // checks only say that the image is too large.
    if (const auto sizeError = checkSize (width, height, limits); sizeError.isNotEmpty())
    {
        result.error = sizeError;
        return result;
    }

    Decoded decoded;
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    bool ok = false;
    if (format == Format::PNG)
    {
        PngInput input { bytes, numBytes, 0, &decoded, &limits };
        ok = decodePng (input);
    }
    else
    {
        // On the heap, so the fields libjpeg changes after setjmp are not locals of decodeJpeg,
        // whose values a jump could leave indeterminate.
        auto state = std::make_unique<JpegState>();
        ok = decodeJpeg (*state, bytes, numBytes, decoded, limits);
    }
    const char* kind = format == Format::PNG ? "PNG" : "JPEG";
    if (! ok)
    {
        result.error = "Damaged " + juce::String (kind) + " image: " + juce::String (decoded.message) + ".";
        return result;
    }
    // The header walk and the library parse the bytes separately, so a file could give them
    // different sizes; such a file is refused.
    if (decoded.width != width || decoded.height != height)
    {
        result.error = "Damaged " + juce::String (kind) + " image: the header and the image data disagree.";
        return result;
    }
    // If memory runs out, toImage sets the error and returns a null image, so wasOk is false.
    result.image = toImage (decoded, result.error);
    return result;
}

PluginImageFileReader::Result PluginImageFileReader::readFile (const juce::File& file, const Limits& limits)
{
    Result result;
    if (! file.exists())
    {
        result.error = "The image file does not exist.";
        return result;
    }
    juce::String error;
    auto source = PluginAudioFileReader::openFileSource (file, error);
    if (source == nullptr)
    {
        result.error = error;
        return result;
    }
    const auto size = source->getSize();
    if (size <= 0)
    {
        result.error = "The image file is empty.";
        return result;
    }
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (size > limits.maxFileBytes)
    {
        result.error = "The image file is " + juce::String (size) + " bytes; at most " +
                       juce::String (limits.maxFileBytes) + " are read.";
        return result;
    }
    std::vector<std::uint8_t> bytes;
    try
    {
        bytes.resize ((size_t) size);
    }
    catch (const std::bad_alloc&)
    {
        result.error = "Not enough memory to read the image file.";
        return result;
    }
    // A short read and a negative result both differ from size, so partial data never reaches a
    // decoder.
    if (source->readAt (0, bytes.data(), bytes.size()) != size)
    {
        result.error = "The image file could not be read completely.";
        return result;
    }
    // The buffer is freed on return; the Result does not depend on it, since decoding has copied
    // the pixels out.
    return readMemory (bytes.data(), bytes.size(), limits);
}

// The bounded image reader: PNG and JPEG decoded within limits, headers read without decoding, and
// every damaged or oversized input refused with a message (never a crash).

#include "framework/core/media/PluginImageFileReader.h"
#include "framework/core/resources/PluginResources.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace MARIVANE_UNITY_ID
{

namespace
{
// Writes the image through the given format into a fresh block, so the tests need no image files
// on disk. The format is taken as an rvalue because writing is a non-const call, and this lets a
// temporary such as PNGImageFormat() be passed straight in.
juce::MemoryBlock encode (juce::ImageFileFormat&& format, const juce::Image& image)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    // A failed write is recorded without stopping, so the caller still gets a block, whose
    // contents then fail in the checks that follow.
    EXPECT_TRUE (format.writeImageToStream (image, out));
    // The stream grows the block ahead of what it has written, and flush() trims it to the written
    // size. Without it the block would be returned before the stream's destructor trims it, and
    // getSize() could count bytes that are not part of the image.
    out.flush();
    return block;
}

// Red grows with x and green with y, so a swapped, shifted or mirrored decode shows up as wrong
// colours. The division keeps the values below 255: at width 37 the last column has red 36 * 255 /
// 37 = 248. In ARGB, alpha falls by one per column (219 in that last column), which fits a byte
// for widths up to 256.
juce::Image gradientImage (int width, int height, juce::Image::PixelFormat format)
{
    juce::Image image (format, width, height, true);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (
                x,
                y,
                juce::Colour ((juce::uint8) (x * 255 / width),
                              (juce::uint8) (y * 255 / height),
                              (juce::uint8) 90,
                              format == juce::Image::ARGB ? (juce::uint8) (255 - x) : (juce::uint8) 255));
    return image;
}
} // namespace

// Encodes known pixels and reads them back, with a tolerance chosen for each kind of image:
// premultiplied PNG, opaque PNG and lossy JPEG. The ASSERT lines stop the test before pixels are
// taken from an image that was not decoded.
TEST (ImageFileReader, DecodesPngAndJpegExactlyAsWritten)
{
    const auto argb = gradientImage (37, 21, juce::Image::ARGB);
    const auto png = encode (juce::PNGImageFormat(), argb);
    // The format is found from the bytes alone, as no file name is passed.
    EXPECT_EQ (PluginImageFileReader::detectFormat (png.getData(), png.getSize()),
               PluginImageFileReader::Format::PNG);
    // Both are used again for the JPEG below, where 64 and 48 differ from the values left here, so
    // a call that wrote nothing would be noticed.
    int w = 0, h = 0;
    ASSERT_TRUE (PluginImageFileReader::readDimensions (png.getData(), png.getSize(), w, h));
    EXPECT_EQ (w, 37);
    EXPECT_EQ (h, 21);
    const auto fromPng = PluginImageFileReader::readMemory (png.getData(), png.getSize());
    ASSERT_TRUE (fromPng.wasOk()) << fromPng.error;
    // Exact up to the rounding of premultiplied alpha, which both images pass through (two steps at most).
    for (int y = 0; y < 21; y += 5)
        for (int x = 0; x < 37; x += 6)
        {
            // The steps of 6 and 5 land on the last column (36) and the last row (20), so the far
            // edges are compared as well as the inside.
            const auto a = fromPng.image.getPixelAt (x, y), b = argb.getPixelAt (x, y);
            // Alpha is compared exactly because premultiplying scales the colour channels and
            // leaves alpha as it is.
            EXPECT_EQ (a.getAlpha(), b.getAlpha()) << x << ", " << y;
            EXPECT_NEAR (a.getRed(), b.getRed(), 2) << x << ", " << y;
            EXPECT_NEAR (a.getGreen(), b.getGreen(), 2) << x << ", " << y;
            EXPECT_NEAR (a.getBlue(), b.getBlue(), 2) << x << ", " << y;
        }
    // An opaque image comes back exactly.
    const auto opaque = gradientImage (19, 7, juce::Image::RGB);
    const auto opaquePng = encode (juce::PNGImageFormat(), opaque);
    const auto fromOpaque = PluginImageFileReader::readMemory (opaquePng.getData(), opaquePng.getSize());
    ASSERT_TRUE (fromOpaque.wasOk()) << fromOpaque.error;
    // With alpha at 255 premultiplying changes nothing, so each pixel can be compared for equality
    // here.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 19; ++x)
            EXPECT_EQ (fromOpaque.image.getPixelAt (x, y), opaque.getPixelAt (x, y)) << x << ", " << y;

    const auto rgb = gradientImage (64, 48, juce::Image::RGB);
    juce::JPEGImageFormat jpegFormat;
    // The highest quality keeps the compression loss small enough for the tolerance of 12 below; a
    // lower setting could exceed it with a correct reader.
    jpegFormat.setQuality (1.0f);
    // A named object is needed to set the quality, and std::move only turns it into the rvalue
    // that encode() accepts.
    const auto jpeg = encode (std::move (jpegFormat), rgb);
    EXPECT_EQ (PluginImageFileReader::detectFormat (jpeg.getData(), jpeg.getSize()),
               PluginImageFileReader::Format::JPEG);
    ASSERT_TRUE (PluginImageFileReader::readDimensions (jpeg.getData(), jpeg.getSize(), w, h));
    EXPECT_EQ (w, 64);
    EXPECT_EQ (h, 48);
    const auto fromJpeg = PluginImageFileReader::readMemory (jpeg.getData(), jpeg.getSize());
    ASSERT_TRUE (fromJpeg.wasOk()) << fromJpeg.error;
    for (int y = 0; y < 48; y += 7)
        for (int x = 0; x < 64; x += 9)
        {
            const auto a = fromJpeg.image.getPixelAt (x, y), b = rgb.getPixelAt (x, y);
            EXPECT_NEAR (a.getRed(), b.getRed(), 12);
            EXPECT_NEAR (a.getGreen(), b.getGreen(), 12);
            EXPECT_NEAR (a.getBlue(), b.getBlue(), 12);
            // JPEG carries no alpha, so the reader has to deliver opaque pixels.
            EXPECT_EQ (a.getAlpha(), 255);
        }

    // The embedded theme textures are read by the same reader.
    for (const char* name : { "background_jpg", "panel_jpg", "meter_jpg", "slider_jpg" })
    {
        const auto resource = PluginResources::find (name);
        const auto result = PluginImageFileReader::readMemory (resource.data, (size_t) resource.sizeBytes);
        // EXPECT rather than ASSERT lets the loop go on, so one run names each texture that fails.
        EXPECT_TRUE (result.wasOk()) << name << ": " << result.error;
    }
}

// One image is read under four sets of limits. Each refused case breaks a single limit by one unit
// and leaves the others wide, so a refusal can be traced to that limit.
TEST (ImageFileReader, LimitsAreCheckedBeforeDecoding)
{
    // 40 x 30 gives 1200 pixels and a longest side of 40, the numbers the cases below are built
    // around.
    const auto png = encode (juce::PNGImageFormat(), gradientImage (40, 30, juce::Image::RGB));
    struct Case
    {
        // Filled by position in the table: file bytes, longest side, then pixels. Reordering the
        // fields of Limits would change what the cases test.
        PluginImageFileReader::Limits limits;
        bool ok;
        const char* label;
    };
    // The first case shows that the limits are inclusive: side 40 and 1200 pixels pass, while 39
    // or 1199 is refused. The byte limit of the last case comes from the encoded size, so it stays
    // one short whatever the encoder produces.
    const Case cases[] = {
        { { 1 << 20, 40, 1200 }, true, "exactly at the limits" },
        { { 1 << 20, 39, 1 << 20 }, false, "a side too long" },
        { { 1 << 20, 8192, 1199 }, false, "too many pixels" },
        { { (juce::int64) png.getSize() - 1, 8192, 1 << 20 }, false, "a byte too large" },
    };
    for (const auto& c : cases)
    {
        const auto result = PluginImageFileReader::readMemory (png.getData(), png.getSize(), c.limits);
        // Success, an empty error and a valid image must agree, so callers may test any one of the
        // three.
        EXPECT_EQ (result.wasOk(), c.ok) << c.label << ": " << result.error;
        EXPECT_EQ (result.error.isEmpty(), c.ok) << c.label;
        EXPECT_EQ (result.image.isValid(), c.ok) << c.label;
    }
}

// Collects damaged inputs first and then runs them through one loop, which accepts either of two
// outcomes: a refusal with a message and no image, or an image of 50 x 40.
TEST (ImageFileReader, DamagedInputsAreRefusedWithAMessage)
{
    const auto png = encode (juce::PNGImageFormat(), gradientImage (50, 40, juce::Image::ARGB));
    juce::JPEGImageFormat jpegFormat;
    const auto jpeg = encode (std::move (jpegFormat), gradientImage (50, 40, juce::Image::RGB));

    struct Case
    {
        // Each case owns a copy of its bytes, so later damage to another copy cannot reach it.
        juce::MemoryBlock bytes;
        const char* label;
    };
    std::vector<Case> cases;
    // 24 is the length of the text without its terminating zero.
    cases.push_back ({ juce::MemoryBlock ("plain text, not an image", 24), "text" });
    cases.push_back ({ juce::MemoryBlock(), "empty" });
    // Eight bytes are the whole PNG signature, so the format is recognisable but no header
    // follows.
    cases.push_back ({ juce::MemoryBlock (png.getData(), 8), "PNG signature only" });
    cases.push_back ({ juce::MemoryBlock (jpeg.getData(), 3), "JPEG signature only" });
    // Truncated at many points, and with single bytes flipped through the data: never a crash, and a
    // damaged file is either refused or decoded at its header's size.
    for (const auto* source : { &png, &jpeg })
        for (size_t cut = 10; cut < source->getSize(); cut += source->getSize() / 13)
            cases.push_back ({ juce::MemoryBlock (source->getData(), cut), "truncated" });
    // Every 17th byte from offset 2 is damaged, in one copy each. In the PNG, offset 19 is the low
    // byte of the width: 50 becomes 50 ^ 0x5a = 104 and the header's checksum no longer matches.
    // Decoding that copy at the altered width would fail the size check below.
    for (const auto* source : { &png, &jpeg })
        for (size_t at = 2; at < source->getSize(); at += 17)
        {
            juce::MemoryBlock flipped (*source);
            // XOR with a nonzero mask changes the byte whatever its value, so no case is an
            // undamaged copy by accident.
            static_cast<juce::uint8*> (flipped.getData())[at] ^= 0x5a;
            cases.push_back ({ flipped, "flipped" });
        }

    // Counted because a decoded result is also allowed above; without the final check, a reader
    // that refused nothing but kept the right size would pass.
    int refused = 0;
    for (const auto& c : cases)
    {
        const auto result = PluginImageFileReader::readMemory (c.bytes.getData(), c.bytes.getSize());
        if (result.wasOk())
        {
            EXPECT_EQ (result.image.getWidth(), 50) << c.label;
            EXPECT_EQ (result.image.getHeight(), 40) << c.label;
        }
        else
        {
            ++refused;
            EXPECT_FALSE (result.image.isValid()) << c.label;
            // Messages are whole sentences, and the closing full stop is the part of that rule
            // checked here.
            EXPECT_TRUE (result.error.endsWithChar ('.')) << c.label << ": " << result.error;
        }
    }
    // The bound is more than a third, by integer division: with 40 cases at least 14 must be
    // refused.
    EXPECT_GT (refused, (int) cases.size() / 3) << "most damaged inputs are refused";
}

TEST (ImageFileReader, FilesThatAreNotRegularImagesAreRefused)
{
    // The process id keeps test runs at the same time apart, and a free name is chosen if that one
    // is taken. This only picks a name; the folder is made by the call below.
    const auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getNonexistentChildFile ("marivane-images-" + juce::String (::getpid()), {}, false);
    ASSERT_TRUE (folder.createDirectory());
    const auto png = encode (juce::PNGImageFormat(), gradientImage (8, 8, juce::Image::RGB));
    const auto good = folder.getChildFile ("good.png");
    ASSERT_TRUE (good.replaceWithData (png.getData(), png.getSize()));
    // The intact file must load first, so the refusals below can be put down to what each path is
    // and not to the folder or the PNG.
    EXPECT_TRUE (PluginImageFileReader::readFile (good).wasOk());

    const auto empty = folder.getChildFile ("empty.png");
    ASSERT_TRUE (empty.create());
    struct Case
    {
        juce::File file;
        // A part of the message is enough, which leaves the rest of its wording free to change.
        const char* expected;
    };
    const Case cases[] = {
        { folder.getChildFile ("missing.png"), "does not exist" },
        { empty, "empty" },
        { folder, "Not a regular file" },
    };
    for (const auto& c : cases)
    {
        const auto result = PluginImageFileReader::readFile (c.file);
        EXPECT_FALSE (result.wasOk()) << c.file.getFullPathName();
        EXPECT_TRUE (result.error.contains (c.expected)) << result.error;
    }
    PluginImageFileReader::Limits small;
    small.maxFileBytes = 10;
    // The 10 in the message is the limit set above, so the text must be built from the limits
    // passed in and not from the defaults.
    EXPECT_TRUE (PluginImageFileReader::readFile (good, small).error.contains ("at most 10"))
        << "the size cap holds before reading";
    folder.deleteRecursively();
}
} // namespace MARIVANE_UNITY_ID

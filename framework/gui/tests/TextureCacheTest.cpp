// Theme textures without an OpenGL context: building, keys and versions, forced reloads, user files
// stretched over the texture, and every kind of bad file falling back to the built-in image with a
// message. (The per-context copies are tested under Xvfb.)

#include "framework/core/media/PluginImageFileReader.h"
#include "framework/core/resources/PluginResources.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace MARIVANE_UNITY_ID
{

namespace
{
constexpr int panel = PluginLookAndFeelManager::TEXTURE_PANEL;

/** A unique temporary folder removed with the fixture. */
struct TempFolder
{
    // The process id and the search for an unused name keep parallel test runs apart. The search
    // only picks a name; the folder itself is made in the body.
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("marivane-textures-" + juce::String (::getpid()), {}, false))
    {
        folder.createDirectory();
    }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File folder;
};

// Returns the file so that a caller can create and use it in one expression. The stream is closed
// on leaving, so the caller gets a complete file.
juce::File writePng (const juce::File& file, const juce::Image& image)
{
    // A JUCE FileOutputStream continues at the end of an existing file, so an old file has to be
    // removed first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}

/** 4 x 2 pixels: the left half red, the right half blue. */
juce::Image twoColourImage()
{
    juce::Image image (juce::Image::RGB, 4, 2, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::red);
    g.fillRect (0, 0, 2, 2);
    g.setColour (juce::Colours::blue);
    g.fillRect (2, 0, 2, 2);
    return image;
}

PluginResources::Resource embeddedPanel()
{
    return PluginResources::find ("panel_jpg");
}
} // namespace

TEST (TextureCache, BuiltOncePerKeyAndReloadedAfterAForcedRelease)
{
    PluginLookAndFeelManager manager;
    const auto data = embeddedPanel();
    ASSERT_TRUE (data.isValid());
    // The initial key differs from the empty key of the embedded image, so even a first update
    // with an empty key is seen as a change and builds.
    EXPECT_EQ (manager.getTextureKey (panel), "<force>");
    EXPECT_EQ (manager.getTextureVersion (panel), 0u);
    EXPECT_FALSE (manager.getTexture (panel, false).isValid());

    // An empty key selects the embedded data passed along with it; the result is true because a
    // texture was built.
    EXPECT_TRUE (manager.updateTexture (panel, {}, 1024, 576, data.data, data.sizeBytes));
    const auto image = manager.getTexture (panel, false);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1024);
    EXPECT_EQ (image.getHeight(), 576);
    EXPECT_EQ (image.getFormat(), juce::Image::RGB);
    EXPECT_EQ (manager.getTextureKey (panel), "");
    // The version counts changes of the texture. In this test it goes from 0 to 1 here, to 2 at
    // the release and to 3 at the rebuild, while a skipped update leaves it alone.
    EXPECT_EQ (manager.getTextureVersion (panel), 1u);
    EXPECT_TRUE (manager.getTextureProblem (panel).isEmpty());

    // The image is the embedded one, unscaled: the same pixels as decoding it directly.
    const auto decoded = PluginImageFileReader::readMemory (data.data, (size_t) data.sizeBytes);
    ASSERT_TRUE (decoded.wasOk()) << decoded.error;
    // First pixel, one near the middle, and the last one: 1023, 575 is the bottom right corner of
    // 1024 x 576.
    for (const auto& p :
         { juce::Point<int> (0, 0), juce::Point<int> (511, 300), juce::Point<int> (1023, 575) })
        EXPECT_EQ (image.getPixelAt (p.x, p.y), decoded.image.getPixelAt (p.x, p.y)) << p.toString();

    EXPECT_FALSE (manager.updateTexture (panel, {}, 1024, 576, data.data, data.sizeBytes))
        << "same key, no context";
    EXPECT_EQ (manager.getTextureVersion (panel), 1u);
    // True asks for the OpenGL copy, which is invalid here although the plain image exists.
    EXPECT_FALSE (manager.getTexture (panel, true).isValid()) << "no OpenGL copy without a context";
    EXPECT_FALSE (manager.hasOpenGLImages());

    // Released on a thread without a context: every texture is rebuilt at its next update, even with
    // an unchanged key.
    manager.releaseOpenGLImages();
    EXPECT_EQ (manager.getTextureKey (panel), "<force>");
    // The release itself raises the version, so a user comparing versions notices it before the
    // rebuild.
    EXPECT_EQ (manager.getTextureVersion (panel), 2u);
    EXPECT_TRUE (manager.updateTexture (panel, {}, 1024, 576, data.data, data.sizeBytes));
    EXPECT_EQ (manager.getTextureVersion (panel), 3u);
    EXPECT_TRUE (manager.takeOpenGLImages (nullptr).empty());

    // Indices and sizes outside the contract build nothing.
    EXPECT_FALSE (manager.updateTexture (4, {}, 16, 16, data.data, data.sizeBytes));
    EXPECT_FALSE (manager.updateTexture (-1, {}, 16, 16, data.data, data.sizeBytes));
    EXPECT_FALSE (manager.updateTexture (0, {}, 0, 16, data.data, data.sizeBytes));
    EXPECT_FALSE (manager.getTexture (7, false).isValid());
}

TEST (TextureCache, AUserFileIsStretchedOverTheTexture)
{
    // Declared before the manager, so the folder is still there for as long as the manager lives.
    TempFolder temp;
    const auto file = writePng (temp.folder.getChildFile ("texture.png"), twoColourImage());
    PluginLookAndFeelManager manager;
    const auto data = embeddedPanel();
    EXPECT_TRUE (manager.updateTexture (panel, file.getFullPathName(), 64, 32, data.data, data.sizeBytes));
    EXPECT_TRUE (manager.getTextureProblem (panel).isEmpty()) << manager.getTextureProblem (panel);
    const auto image = manager.getTexture (panel, false);
    ASSERT_EQ (image.getWidth(), 64);
    ASSERT_EQ (image.getHeight(), 32);
    // The 4 x 2 image is enlarged 16 times, so red covers x from 0 to 31 and blue 32 to 63. The
    // samples at 8 and 56 lie in the middle of the outer source pixels, away from the seam where
    // resampling may mix the colours.
    const auto left = image.getPixelAt (8, 16), right = image.getPixelAt (56, 16);
    // Loose limits instead of exact colours leave room for rounding while scaling.
    EXPECT_GT (left.getRed(), 200);
    EXPECT_LT (left.getBlue(), 50);
    EXPECT_GT (right.getBlue(), 200);
    EXPECT_LT (right.getRed(), 50);

    // Switching back to the embedded image (empty key) rebuilds it.
    EXPECT_TRUE (manager.updateTexture (panel, {}, 64, 32, data.data, data.sizeBytes));
    // The same coordinates are read in the full-size embedded image, so the embedded texture is
    // not shrunk to 64 x 32. Scaled down, pixel 8, 16 would come from around 128, 288 of the 1024
    // x 576 source.
    EXPECT_EQ (manager.getTexture (panel, false).getPixelAt (8, 16),
               juce::Image (PluginImageFileReader::readMemory (data.data, (size_t) data.sizeBytes).image)
                   .getPixelAt (8, 16));
}

TEST (TextureCache, BadFilesFallBackToTheBuiltInTextureWithAMessage)
{
    TempFolder temp;
    const auto& folder = temp.folder;
    const auto data = embeddedPanel();
    const auto builtIn = PluginImageFileReader::readMemory (data.data, (size_t) data.sizeBytes).image;

    // Fixtures, each made here.
    folder.getChildFile ("notes.png").replaceWithText ("not an image at all\n");
    {
        juce::MemoryBlock png;
        juce::MemoryOutputStream out (png, false);
        juce::PNGImageFormat().writeImageToStream (twoColourImage(), out);
        // The stream may reserve more memory than it has written; flushing trims the block to the
        // written size, which the halving below relies on.
        out.flush();
        // Keeps the first half of a real PNG, so the file starts correctly and breaks off later.
        folder.getChildFile ("cut.png").replaceWithData (png.getData(), png.getSize() / 2);
    }
    {
        // A valid PNG header claiming 20000 x 20000 pixels in a file of 33 bytes.
        const unsigned char header[] = { 0x89, 'P',  'N', 'G', '\r', '\n', 0x1a, '\n', 0,    0, 0,
                                         13,   'I',  'H', 'D', 'R',  0,    0,    0x4e, 0x20, 0, 0,
                                         0x4e, 0x20, 8,   6,   0,    0,    0,    0,    0,    0, 0 };
        // The width and height bytes 0x4e 0x20 are 78 * 256 + 32 = 20000. With so small a file, a
        // limit on file size cannot catch it; the pixel count has to.
        folder.getChildFile ("huge-pixels.png").replaceWithData (header, sizeof (header));
    }
    {
        // 40 MB (sparse): refused by its size before anything is read.
        std::ofstream big (folder.getChildFile ("huge-file.png").getFullPathName().toStdString(),
                           std::ios::binary);
        // Seeking past the end and writing one byte gives a size of 40 * 1024 * 1024 + 1 bytes
        // without writing the gap. The stream closes at the end of the block, before the file is
        // used.
        big.seekp (40 * 1024 * 1024);
        big.put (0);
    }
    // A folder with an image's name: the path exists but is no regular file.
    folder.getChildFile ("folder.png").createDirectory();
    const auto fifo = folder.getChildFile ("fifo.png");
    // Opening a named pipe for reading normally blocks until a writer appears, and none does here,
    // so code that simply opened this path would hang the test.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    const juce::String keys[] = {
        folder.getChildFile ("missing.png").getFullPathName(),
        folder.getChildFile ("notes.png").getFullPathName(),
        folder.getChildFile ("cut.png").getFullPathName(),
        folder.getChildFile ("huge-pixels.png").getFullPathName(),
        folder.getChildFile ("huge-file.png").getFullPathName(),
        folder.getChildFile ("folder.png").getFullPathName(),
        fifo.getFullPathName(),
        "relative/texture.png",
    };
    for (const auto& key : keys)
    {
        SCOPED_TRACE (key);
        // A new manager per key, so each case starts from the initial key and has no texture left
        // over from the previous one.
        PluginLookAndFeelManager manager;
        // True although the file is unusable: the result tells that a texture was built, and the
        // failure is reported through getTextureProblem().
        EXPECT_TRUE (manager.updateTexture (panel, key, 1024, 576, data.data, data.sizeBytes));
        const auto image = manager.getTexture (panel, false);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getPixelAt (300, 200), builtIn.getPixelAt (300, 200))
            << "the built-in texture is shown";
        // Keeping the failed path as the key is what lets the repeated update below compare equal
        // and return false.
        EXPECT_EQ (manager.getTextureKey (panel), key) << "the key stays the path";
        const auto problem = manager.getTextureProblem (panel);
        EXPECT_TRUE (problem.contains (key)) << problem;
        EXPECT_TRUE (problem.contains ("built-in")) << problem;
        // The same key again is not retried (the file is read once per source change).
        EXPECT_FALSE (manager.updateTexture (panel, key, 1024, 576, data.data, data.sizeBytes));
    }
}

TEST (TextureCache, EmbeddedTexturesHaveTheirSizesAndAVaryingBrightness)
{
    // The four generated textures: deterministic noise and brushed patterns whose brightness (what the
    // renderer's shaders and the dark-theme overlays read) varies across the image around a dark mid level.
    struct Texture
    {
        const char* name;
        int width, height;
    };
    const Texture textures[] = {
        { "background_jpg", 1024, 1024 },
        { "panel_jpg", 1024, 576 },
        { "meter_jpg", 1024, 1024 },
        { "slider_jpg", 1024, 1024 },
    };
    for (const auto& t : textures)
    {
        SCOPED_TRACE (t.name);
        const auto resource = PluginResources::find (t.name);
        ASSERT_TRUE (resource.isValid());
        const auto result = PluginImageFileReader::readMemory (resource.data, (size_t) resource.sizeBytes);
        ASSERT_TRUE (result.wasOk()) << result.error;
        EXPECT_EQ (result.image.getWidth(), t.width);
        EXPECT_EQ (result.image.getHeight(), t.height);
        // Lowest and highest start at the opposite ends of the 0 to 1 brightness range, so the
        // first sample replaces both.
        double sum = 0.0, sumSquares = 0.0, lowest = 1.0, highest = 0.0;
        int count = 0;
        // Every fourth pixel in both directions is enough for the statistics: 256 x 256 = 65536
        // samples for a 1024 x 1024 image, 256 x 144 = 36864 for the panel.
        for (int y = 0; y < t.height; y += 4)
            for (int x = 0; x < t.width; x += 4)
            {
                const double brightness = result.image.getPixelAt (x, y).getBrightness();
                sum += brightness;
                sumSquares += brightness * brightness;
                lowest = std::min (lowest, brightness);
                highest = std::max (highest, brightness);
                ++count;
            }
        // The deviation is the root of the mean square minus the squared mean. For a nearly flat
        // image rounding can make that difference slightly negative, and the clamp to 0 keeps the
        // root from becoming NaN.
        const double mean = sum / count,
                     deviation = std::sqrt (std::max (0.0, sumSquares / count - mean * mean));
        std::printf ("%-15s %4d x %4d  %6d bytes  brightness mean %.3f  sd %.3f  range %.3f .. %.3f\n",
                     t.name,
                     t.width,
                     t.height,
                     resource.sizeBytes,
                     mean,
                     deviation,
                     lowest,
                     highest);
        EXPECT_GT (mean, 0.1) << "not black";
        EXPECT_LT (mean, 0.9) << "not white";
        EXPECT_GT (deviation, 0.005) << "a texture, not a flat fill";
        // About 8 of 255 brightness steps between the darkest and the brightest sample. This
        // complements the deviation, which says nothing about the extremes.
        EXPECT_GT (highest - lowest, 0.03);
        EXPECT_LT (resource.sizeBytes, 1024 * 1024) << "generated at build time, under a megabyte";
    }
}
} // namespace MARIVANE_UNITY_ID

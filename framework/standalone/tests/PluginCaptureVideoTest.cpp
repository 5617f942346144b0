#include "framework/standalone/capture/PluginCaptureOutput.h"
#include "framework/standalone/tests/FakeFfmpeg.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace MARIVANE_UNITY_ID
{

/** A scratch folder with a stand-in `ffmpeg` first on PATH: it records its argument vector in
    "<last argument>.argv" and copies its standard input into the last argument (the video file), or
    behaves as FAKE_FFMPEG_MODE says ("early": exits 3 without reading, "fail": reads, then exits 5,
    "stall": never reads and never exits, "linger": reads everything, then never exits).
    ZEM_TEMP_RUN points at the folder. Everything is restored afterwards. */
struct FakeEncoder : FakeFfmpeg
{
    // The argument vector is written before the mode is looked at, so it exists even for an
    // encoder that fails. The sleeping modes use exec, which replaces the shell under the same
    // process id, so ending the encoder ends the sleep too and leaves no child behind.
    FakeEncoder()
        : FakeFfmpeg ("zem-capture-video-",
                      "printf '%s\\n' \"$0\" \"$@\" > \"$last.argv\"\n"
                      "case \"$FAKE_FFMPEG_MODE\" in\n"
                      "  early) exit 3 ;;\n"
                      "  fail) cat > \"$last\"; exit 5 ;;\n"
                      "  stall) exec sleep 600 ;;\n"
                      "  linger) cat > \"$last\"; exec sleep 600 ;;\n"
                      "esac\n"
                      "exec cat > \"$last\"\n")
    {
        // The folder with blanks around it, as a shell might hand it over: the writer trims it.
        setenv ("ZEM_TEMP_RUN", (" " + folder.getFullPathName() + "\n").toRawUTF8(), 1);
        // Clears a mode inherited from the environment, so a test that sets none gets the plain
        // copying encoder.
        unsetenv ("FAKE_FFMPEG_MODE");
    }
    ~FakeEncoder() { unsetenv ("FAKE_FFMPEG_MODE"); }

    static juce::Image frame (int w, int h, juce::Colour colour)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        image.clear (image.getBounds(), colour);
        // One corner pixel with three different channel values makes the image asymmetric: swapped
        // channels, a flip or a shifted row would change the bytes.
        image.setPixelAt (0, 0, juce::Colour (1, 2, 3));
        return image;
    }
    // Builds the expected bytes pixel by pixel, apart from the converter under test: rows from top
    // to bottom, three bytes per pixel, no alpha and no padding at the row ends.
    static juce::MemoryBlock rgbOf (const juce::Image& image)
    {
        juce::MemoryBlock bytes;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                const juce::uint8 rgb[] = { c.getRed(), c.getGreen(), c.getBlue() };
                bytes.append (rgb, 3);
            }
        return bytes;
    }
};

TEST (PluginCaptureVideo, FramesAreDueByAudioTime)
{
    const struct
    {
        double rate;
        // Audio positions in samples, passed to advance one after another. A frame is due once the
        // position reaches its start, the start included: at 44100 Hz frame 1 starts at 735, so
        // 734 renders one frame and 735 renders two.
        std::vector<std::uint64_t> blockEnds;
        int framesRendered;
        // Upper limit on frames; the rows that leave it at 0 have no limit. In the first row frame
        // 120 starts exactly at sample 96000 and would be due as a 121st frame, so only the limit
        // of 120 holds it back.
        int frameCount = 0;
    } cases[] = {
        { 48000.0, { 96000, 97000 }, 120, 120 }, // 2 s of input: the padding after it renders no frame
        { 48000.0, { 1024 }, 2 },                // frames at 0 and 800; 1600 not yet
        { 44100.0, { 0 }, 1 },                   // frame 0 is due at once
        { 44100.0, { 734, 735 }, 2 },            // frame 1 at 735
        { 44100.0, { 44100 }, 61 },              // frames 0 to 60
        { 44100.0, { 100, 200, 300 }, 1 },       // blocks shorter than a frame period render nothing new
        { 0.0, { 48000 }, 0 },                   // no rate: nothing
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, first end " << c.blockEnds.front());
        PluginCaptureOutput output;
        output.videoWrite = false;
        output.frameCount = c.frameCount;
        int renders = 0;
        // The render callback counts its calls and, as the count is then above zero, also returns
        // true. With videoWrite off, an empty image is enough.
        for (const auto end : c.blockEnds)
            EXPECT_TRUE (output.advance (
                end, [&] { return ++renders > 0; }, [] (CaptureType) { return juce::Image(); }, c.rate));
        EXPECT_EQ (renders, c.framesRendered);
        EXPECT_EQ (output.frameIndex, c.framesRendered);
    }
    // Frames run at 60 per second, so frame n starts at n * rate / 60: 60 * 44100 / 60 = 44100,
    // and 44100 / 60 = 735.
    EXPECT_EQ (PluginCaptureOutput::getFramePosition (60, 44100.0), 44100u);
    EXPECT_EQ (PluginCaptureOutput::getFramePosition (1, 44100.0), 735u);

    PluginCaptureOutput off;
    // Ten seconds of audio would make hundreds of frames due, so a count of zero shows that the
    // switch stops rendering itself and not just writing.
    off.video = false;
    int renders = 0;
    EXPECT_TRUE (off.advance (
        480000, [&] { return ++renders > 0; }, [] (CaptureType) { return juce::Image(); }, 48000.0));
    EXPECT_EQ (renders, 0) << "video off and no screenshot: nothing is rendered";
}

TEST (PluginCaptureVideo, EveryStreamGetsItsOwnEncoderWithArgumentsAndBytes)
{
    FakeEncoder fake;
    PluginCaptureOutput output;
    output.streams = { true, true, false, true, false };
    // Indexed by the CaptureType value, so the order must match the stream order.
    const juce::String suffixes[] = { "", "-720p", "-rda-landscape", "-rda-square", "-rda-vertical" };
    ASSERT_EQ (output.openVideoWriters ("run1", [&] (CaptureType t) { return suffixes[(int) t]; }), "");
    // The files are later looked up under "run1", so this call must neither rename nor replace the
    // open writers.
    ASSERT_EQ (output.openVideoWriters ("other", [&] (CaptureType t) { return suffixes[(int) t]; }), "")
        << "a second call keeps the writers of the first";

    const juce::Colour colours[] = { juce::Colours::red, juce::Colours::green, juce::Colours::blue };
    std::map<int, juce::MemoryBlock> expected;
    // Positions 0, 800 and 1600 at 48000 Hz are the starts of frames 0, 1 and 2, so each call
    // makes exactly one frame due.
    for (int frame = 0; frame < 3; ++frame)
    {
        ASSERT_TRUE (output.advance (
            (std::uint64_t) frame * 800,
            [] { return true; },
            [&] (CaptureType t) {
                // Width and hue depend on the stream: streams 0, 1 and 3 are 6, 8 and 12 pixels
                // wide. Frames sent to the wrong encoder would therefore show in both the size
                // argument and the bytes.
                const auto image =
                    FakeEncoder::frame (6 + 2 * (int) t, 4, colours[frame].withRotatedHue (0.1f * (float) t));
                // The length is width * 4 rows * 3 bytes, 72 for stream 0. Appending in call order
                // gives the byte stream that the encoder should have received.
                expected[(int) t].append (FakeEncoder::rgbOf (image).getData(), image.getWidth() * 4 * 3);
                return image;
            },
            48000.0))
            << output.getError();
    }
    EXPECT_EQ (output.frameIndex, 3);
    // Closing has to come before the files are read: frames may still be queued and the encoder
    // still writing until then.
    ASSERT_TRUE (output.closeWriters()) << output.getError();

    for (const auto& [stream, suffix] :
         std::vector<std::pair<int, juce::String>> { { 0, "" }, { 1, "-720p" }, { 3, "-rda-square" } })
    {
        SCOPED_TRACE (stream);
        const auto video = fake.folder.getChildFile ("tmp.run1" + suffix + ".mkv");
        juce::MemoryBlock bytes;
        ASSERT_TRUE (video.loadFileAsData (bytes));
        EXPECT_EQ (bytes, expected[stream]);

        juce::StringArray argv;
        // The extension is replaced, not added, so "tmp.run1.mkv" leads to "tmp.run1.mkv.argv",
        // the name the script writes.
        argv.addLines (video.withFileExtension (".mkv.argv").loadFileAsString());
        argv.removeEmptyStrings();
        const auto size = juce::String (6 + 2 * stream) + "x4";
        const juce::StringArray want { fake.bin.getChildFile ("ffmpeg").getFullPathName(),
                                       "-y",
                                       "-r",
                                       "60",
                                       "-f",
                                       "rawvideo",
                                       "-pixel_format",
                                       "rgb24",
                                       "-video_size",
                                       size,
                                       "-i",
                                       "-",
                                       "-c:v",
                                       "libx265",
                                       "-crf",
                                       "0",
                                       "-pix_fmt",
                                       "yuv420p",
                                       "-r",
                                       "60",
                                       video.getFullPathName() };
        EXPECT_EQ (argv, want);
    }
    // Stream 2 was off, so its suffix must not have produced a file.
    EXPECT_FALSE (fake.folder.getChildFile ("tmp.run1-rda-landscape.mkv").exists());
}

TEST (PluginCaptureVideo, EncoderFailuresAreReportedNeverFatal)
{
    const struct
    {
        const char* label;
        const char* mode; // FAKE_FFMPEG_MODE, or "missing" for no encoder on PATH
        // Size of the first frame, and in w2 the width of the frames after it; only the last case
        // makes them differ.
        int w, h, w2;
        const char* error;
    } cases[] = {
        { "exits before reading", "early", 256, 256, 256, "exited early" }, // frames larger than a pipe
                                                                            // buffer
        { "ends with an error", "fail", 8, 8, 8, "failed with status 5" },
        { "not installed", "missing", 8, 8, 8, "Cannot start the video encoder ffmpeg" },
        { "size changes", "", 8, 8, 10, "frame size changed" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        FakeEncoder fake;
        // Replaces PATH completely, so an ffmpeg installed on the machine is not found either.
        // This has to follow the construction of the fake, which puts its own folder on PATH.
        if (juce::String (c.mode) == "missing")
            setenv ("PATH", fake.folder.getChildFile ("empty").getFullPathName().toRawUTF8(), 1);
        else if (*c.mode != 0)
            setenv ("FAKE_FFMPEG_MODE", c.mode, 1);

        PluginCaptureOutput output;
        // Opening succeeds even with no encoder installed. The encoder needs the frame size among
        // its arguments, so a failed start shows up only once frames arrive.
        ASSERT_EQ (output.openVideoWriters ("run", [] (CaptureType) { return juce::String(); }), "");
        bool ok = true;
        // Frames are queued for another thread, so a failure may surface some frames after its
        // cause; up to 40 are offered, and the loop ends at the first refusal.
        for (int frame = 0; frame < 40 && ok; ++frame)
            ok = output.advance ((std::uint64_t) frame * 800,
                                 [] { return true; },
                                 [&] (CaptureType) {
                                     return FakeEncoder::frame (
                                         frame == 0 ? c.w : c.w2, c.h, juce::Colours::grey);
                                 },
                                 48000.0);
        const bool closed = output.closeWriters();
        // Either step may report the failure. An encoder that reads everything and then exits with
        // 5, for example, can accept the frames and fail only at the close.
        EXPECT_FALSE (ok && closed);
        EXPECT_TRUE (output.getError().contains (c.error)) << output.getError();
    }
}

TEST (PluginCaptureVideo, AnEncoderThatStopsReadingOrNeverFinishesEndsTheCaptureWithAnError)
{
    // Short time-outs for the test (the defaults are a minute and five minutes).
    struct RestoreTimeouts
    {
        // The time-outs are static and would carry over into later tests. A destructor restores
        // them even when an ASSERT leaves the test early.
        ~RestoreTimeouts()
        {
            PluginCaptureVideoWriter::setTimeouts (PluginCaptureVideoWriter::defaultStallTimeoutMs,
                                                   PluginCaptureVideoWriter::defaultFinishTimeoutMs);
        }
    } restore;
    // Stall limit first, then finish limit, in milliseconds; the expected messages show them as
    // 0.3 s and 0.5 s.
    PluginCaptureVideoWriter::setTimeouts (300, 500);

    const struct
    {
        const char* mode;
        // Tells whether advance itself must fail. A stalled encoder blocks the frames during the
        // run, while a lingering one takes them all and is noticed only when closing.
        bool framesFail;
        const char* error;
    } cases[] = {
        // Frames of 196 kB fill the pipe at once: the first write stalls.
        { "stall", true, "stopped reading its frames (nothing taken for 0.3 s)" },
        { "linger", false, "did not finish its file within 0.5 s and was ended" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        FakeEncoder fake;
        setenv ("FAKE_FFMPEG_MODE", c.mode, 1);
        PluginCaptureOutput output;
        ASSERT_EQ (output.openVideoWriters ("run", [] (CaptureType) { return juce::String(); }), "");
        bool ok = true;
        int frames = 0;
        for (; frames < 40 && ok; ++frames)
            ok = output.advance (
                (std::uint64_t) frames * 800,
                [] { return true; },
                [] (CaptureType) { return FakeEncoder::frame (256, 256, juce::Colours::grey); },
                48000.0);
        EXPECT_EQ (! ok, c.framesFail) << output.getError();
        if (c.framesFail)
        {
            EXPECT_LT (frames, 40) << "the run stops at the stall";
        }
        // Closing fails in both cases: after a stall the earlier error stands, and with "linger"
        // the finish limit runs out here.
        EXPECT_FALSE (output.closeWriters());
        EXPECT_TRUE (output.getError().contains (c.error)) << output.getError();
        EXPECT_FALSE (output.getWriter (0)->isOpen()) << "the encoder was ended and reaped";
    }
}

TEST (PluginCaptureVideo, NamesStayInsideTheVideoFolder)
{
    FakeEncoder fake;
    const struct
    {
        const char* name;
        const char* suffix;
        // Path separators of either kind and ".." are refused, in the name as well as in the
        // suffix. Blanks, quotes and semicolons pass, since they cannot lead out of the folder.
        bool accepted;
    } cases[] = {
        { "demo", "-720p", true }, { "a b'c;rm", "", true }, { "../up", "", false },
        { "sub/name", "", false }, { "..", "", false },      { "back\\slash", "", false },
        { "ok", "/x", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PluginCaptureOutput output;
        const auto error =
            output.openVideoWriters (c.name, [&] (CaptureType) { return juce::String (c.suffix); });
        EXPECT_EQ (error.isEmpty(), c.accepted) << error;
        // A refused name must leave no writer behind, not just return an error.
        EXPECT_EQ (output.getWriter (0) != nullptr, c.accepted);
        if (c.accepted)
        {
            EXPECT_EQ (output.getWriter (0)->getVideoFile().getParentDirectory(), fake.folder);
        }
    }

    // Without the variable the videos go to the working directory; a variable that names a missing
    // folder is an error, with no fallback.
    unsetenv ("ZEM_TEMP_RUN");
    EXPECT_EQ (PluginCaptureOutput::getVideoDirectory(), juce::File::getCurrentWorkingDirectory());
    setenv ("ZEM_TEMP_RUN", fake.folder.getChildFile ("missing").getFullPathName().toRawUTF8(), 1);
    PluginCaptureOutput output;
    EXPECT_TRUE (output.openVideoWriters ("x", [] (CaptureType) { return juce::String(); })
                     .startsWith ("Capture video folder does not exist"));

    // ZEM_TEMP_RUN still names the missing folder here, so the empty error also shows that the
    // folder does not matter when nothing is written.
    PluginCaptureOutput notWriting;
    notWriting.videoWrite = false;
    EXPECT_EQ (notWriting.openVideoWriters ("x", [] (CaptureType) { return juce::String(); }), "");
    EXPECT_EQ (notWriting.getWriter (0), nullptr);
}

TEST (PluginCaptureVideo, ScreenshotIsTheFirstFrameOnly)
{
    FakeEncoder fake;
    const auto previous = juce::File::getCurrentWorkingDirectory();
    // The screenshot path is relative to the working directory, so the test moves into the scratch
    // folder to keep the picture out of the real one.
    ASSERT_TRUE (fake.folder.setAsCurrentWorkingDirectory());

    PluginCaptureOutput output;
    output.videoWrite = false;
    output.screenshotPending = true;
    output.streams = { false, true, true, false, false };
    int renders = 0, frame = 0;
    for (std::uint64_t end : { 0, 800, 1600 })
        ASSERT_TRUE (output.advance (
            end,
            [&] { return ++renders > 0; },
            [&] (CaptureType t) {
                // The counter advances per image, not per frame, so only the very first image is
                // orange. Its width is 4 + 1 = 5 for stream 1; stream 2 would give 6, and a later
                // frame would be black.
                return FakeEncoder::frame (
                    4 + (int) t, 3, frame++ == 0 ? juce::Colours::orange : juce::Colours::black);
            },
            48000.0));
    // Goes back before the checks below, since a failing ASSERT there would leave the test inside
    // the scratch folder.
    previous.setAsCurrentWorkingDirectory();

    EXPECT_EQ (renders, 3) << "later frames are still rendered";
    EXPECT_FALSE (output.screenshotPending);
    const auto png = fake.folder.getChildFile ("agents/Marivane.png");
    ASSERT_TRUE (png.existsAsFile());
    const auto image = juce::PNGImageFormat::loadFrom (png);
    ASSERT_EQ (image.getWidth(), 5) << "the first enabled stream of the first frame";
    EXPECT_EQ (image.getPixelAt (2, 2), juce::Colours::orange);
}

TEST (PluginCaptureVideo, RgbConversionDropsAlphaAndUnpremultiplies)
{
    juce::Image argb (juce::Image::ARGB, 2, 1, true);
    argb.setPixelAt (0, 0, juce::Colour (10, 20, 30));
    // ARGB pixels are stored premultiplied: red 200 at alpha 128 is kept as about 100, and
    // dividing the alpha out again gives about 199. The rounding loss is why the checks allow a
    // difference of 2.
    argb.setPixelAt (1, 0, juce::Colour ((juce::uint8) 200, 100, 50, (juce::uint8) 128));
    juce::Image rgb (juce::Image::RGB, 1, 1, true);
    rgb.setPixelAt (0, 0, juce::Colour (7, 8, 9));

    std::uint8_t out[6] {};
    PluginCaptureVideoWriter::convertToRgb (argb, out);
    EXPECT_EQ (std::vector<int> (out, out + 3), (std::vector<int> { 10, 20, 30 }));
    EXPECT_NEAR (out[3], 200, 2);
    EXPECT_NEAR (out[4], 100, 2);
    EXPECT_NEAR (out[5], 50, 2);
    // Reuses the buffer: a single RGB pixel, which has no alpha to undo, must overwrite the first
    // three bytes exactly.
    PluginCaptureVideoWriter::convertToRgb (rgb, out);
    EXPECT_EQ (std::vector<int> (out, out + 3), (std::vector<int> { 7, 8, 9 }));
}

} // namespace MARIVANE_UNITY_ID

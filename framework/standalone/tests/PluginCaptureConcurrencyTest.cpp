// The capture thread and the video writers' own threads: frames queued into the writers' rings while
// their encoders read slowly or stop reading, several streams at once. Run under ThreadSanitizer too
// (tests/tsan), where the rings, the failure flags and the close path are checked for races.

#include "framework/standalone/capture/PluginCaptureOutput.h"
#include "framework/standalone/tests/FakeFfmpeg.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace MARIVANE_UNITY_ID
{

/** A stand-in `ffmpeg` first on PATH, per stream suffix: "-slow" streams sleep before copying their
    input into the video file, "-short" streams copy 5000 bytes and exit (the pipe then breaks under
    the writer), any other copies everything. ZEM_TEMP_RUN names the scratch folder. */
struct ConcurrencyEncoders : FakeFfmpeg
{
    ConcurrencyEncoders()
        : FakeFfmpeg ("zem-capture-threads-",
                      "case \"$last\" in\n"
                      "  *-slow.mkv) sleep 0.3; exec cat > \"$last\" ;;\n"
                      "  *-short.mkv) exec head -c 5000 > \"$last\" ;;\n"
                      "esac\n"
                      "exec cat > \"$last\"\n")
    {}
};

/** Frame `index` of stream `stream`: a w x h image whose every pixel encodes both numbers. */
juce::Image numberedFrame (int stream, int index, int w, int h)
{
    juce::Image image (juce::Image::RGB, w, h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt (
                x, y, juce::Colour ((juce::uint8) index, (juce::uint8) stream, (juce::uint8) (x + y)));
    return image;
}

TEST (PluginCaptureConcurrency, RingsKeepEveryFrameInOrderWhileEncodersLagOrStop)
{
    const struct
    {
        const char* label;
        std::array<bool, 5> streams;
        std::array<const char*, 5> suffixes;
        bool succeeds;
    } cases[] = {
        // More frames than the ring holds reach an encoder that starts reading late: the capture
        // thread waits for free slots while the writer thread drains them.
        { "slow and fast encoders", { true, true, true, false, false }, { "", "-slow", "-b", "", "" }, true },
        // An encoder stops reading after a few frames: its writer thread meets a broken pipe while the
        // capture thread keeps queuing; the failure is reported and the other stream is complete.
        { "one encoder exits early",
          { true, false, false, true, false },
          { "", "", "", "-short", "" },
          false },
    };
    // 30 frames of 9216 bytes: more than a pipe's buffer, so a stopped encoder breaks the pipe.
    constexpr int w = 64, h = 48, frames = 30;
    constexpr size_t frameBytes = (size_t) w * h * 3;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ConcurrencyEncoders encoders;
        PluginCaptureOutput output;
        output.streams = c.streams;
        ASSERT_EQ (output.openVideoWriters (
                       "threads", [&] (CaptureType t) { return juce::String (c.suffixes[(size_t) t]); }),
                   "");
        bool advancing = true;
        for (int frame = 0; frame < frames && advancing; ++frame)
            advancing = output.advance ((std::uint64_t) frame * 800,
                                        [] { return true; },
                                        [&] (CaptureType t) { return numberedFrame ((int) t, frame, w, h); },
                                        48000.0);
        const bool closed = output.closeWriters();
        EXPECT_EQ (advancing && closed, c.succeeds) << output.getError();
        if (! c.succeeds)
        {
            EXPECT_TRUE (output.getError().contains ("exited early")) << output.getError();
        }

        for (size_t stream = 0; stream < c.streams.size(); ++stream)
        {
            if (! c.streams[stream] || juce::String (c.suffixes[stream]) == "-short")
                continue;
            SCOPED_TRACE (stream);
            juce::MemoryBlock bytes;
            ASSERT_TRUE (
                encoders.folder.getChildFile (juce::String ("tmp.threads") + c.suffixes[stream] + ".mkv")
                    .loadFileAsData (bytes));
            ASSERT_EQ (bytes.getSize() % frameBytes, 0u);
            const int written = (int) (bytes.getSize() / frameBytes);
            // A failed frame still reached the streams before the failing one.
            if (c.succeeds)
            {
                EXPECT_EQ (written, frames);
            }
            else
            {
                EXPECT_TRUE (written == output.frameIndex || written == output.frameIndex + 1) << written;
            }
            const auto* rgb = static_cast<const juce::uint8*> (bytes.getData());
            for (int frame = 0; frame < written; ++frame)
            {
                const auto* first = rgb + (size_t) frame * frameBytes;
                ASSERT_EQ (first[0], frame) << "frames reach the encoder in order";
                ASSERT_EQ (first[1], (int) stream);
            }
        }
    }
}

} // namespace MARIVANE_UNITY_ID

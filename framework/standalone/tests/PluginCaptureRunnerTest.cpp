/*
 * Checks how command-line arguments become capture options, a video name and timed automation, and
 * how a run ends when there is no editor. The first two tests are tables: each row of arguments
 * goes through the parser or the name builder and is compared with the expected result. The
 * automation test turns arguments into ranges with addAutomationParameters, then steps
 * processAutomation through times 0, 2, 3 and 4. That order matters, because a range spent by one
 * call must stay silent in the later ones.
 */
#include "framework/standalone/capture/PluginCapture.h"
#include "framework/standalone/capture/PluginCaptureOutput.h"

#include "framework/plugin/PluginAudioProcessor.h"

#include <gtest/gtest.h>

namespace MARIVANE_UNITY_ID
{

TEST (PluginCaptureRunner, OptionsFromTheCommandLine)
{
    const struct
    {
        juce::StringArray args;
        const char* inputPath;
        // Leading digits count and the rest is dropped: "12x" gives 12, while "abc" has none and
        // gives 0 without an error.
        int backgroundFrameCount;
        // The two video switches are independent: --novideo clears video but leaves videoWrite
        // set, and --novideo-write does the reverse.
        bool video, videoWrite, screenshot;
    } cases[] = {
        { {}, "", 0, true, true, false },
        { { "--novideo-write" }, "", 0, true, false, false },
        { { "--novideo" }, "", 0, false, true, false },
        { { "--novideo=1", "--screenshot" }, "", 0, false, true, true },
        { { "--backgroundFrameCount=abc" }, "", 0, true, true, false },
        { { "--backgroundFrameCount=12x", "--inputPath=in.wav" }, "in.wav", 12, true, true, false },
        { { "--inputPath", "in.wav" }, "", 0, true, true, false }, // a separate value is not taken
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        PluginCapture capture ("Capture", c.args);
        const auto& o = capture.getOptions();
        EXPECT_EQ (o.inputPath, c.inputPath);
        EXPECT_EQ (o.sidechainPath, "");
        EXPECT_EQ (o.outputPath, "");
        EXPECT_EQ (o.exportPath, "");
        EXPECT_EQ (o.backgroundDir, "");
        EXPECT_EQ (o.backgroundFrameCount, c.backgroundFrameCount);
        EXPECT_EQ (o.video, c.video);
        EXPECT_EQ (o.videoWrite, c.videoWrite);
        EXPECT_EQ (o.screenshot, c.screenshot);
        EXPECT_EQ (o.streams, (std::array<bool, 5> { true, false, false, false, false }));
        EXPECT_EQ (capture.getSampleRate(), 44100.0f);
        EXPECT_EQ (capture.getLoopCount(), 1);
    }

    // Chosen formats add up: 1 and then 3 leaves both streams on with stream 0 off, and 7, beyond
    // the five streams, changes nothing.
    PluginCaptureOptions options;
    options.setOutputFormat (1);
    options.setOutputFormat (3);
    options.setOutputFormat (7);
    EXPECT_EQ (options.streams, (std::array<bool, 5> { false, true, false, true, false }));
}

// Records the rates handed to the hook. The override does not call the base, so the 48000 that
// getSampleRate() is later expected to return has to be kept outside this hook.
class RateRecordingCapture : public PluginCapture
{
public:
    using PluginCapture::PluginCapture;
    void setSampleRate (float rate) override { rates.push_back (rate); }
    std::vector<float> rates;
};

TEST (PluginCaptureRunner, VideosAreNamedAfterTheRunWithoutACaptureName)
{
    const struct
    {
        juce::StringArray args;
        // An explicit --captureName wins. Otherwise the input's folder and last extension go and
        // other special characters become underscores, so "Final Mix (v2).flac" gives
        // "Final_Mix__v2_". With no usable character left ("~~~") the name falls back to
        // "capture", and an overlong name is cut.
        const char* name;
    } cases[] = {
        { { "--captureName=promo", "--inputPath=/music/song.wav" }, "promo" },
        { { "--capture", "--inputPath=/music/Final Mix (v2).flac" }, "Final_Mix__v2_" },
        { { "--capture", "--inputPath=take.1.wav" }, "take_1" },
        { { "--capture", "--inputPath=/tmp/../../etc/passwd" }, "passwd" },
        { { "--capture", "--inputPath=/music/.wav" }, "capture" },
        { { "--capture", "--inputPath=/music/~~~.wav" }, "capture" },
        { { "--capture" }, "capture" },
        { { "--capture", "--inputPath=/" + juce::String::repeatedString ("a", 300) + ".wav" },
          "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto name = PluginCapture::makeVideoName (juce::ArgumentList ("zem-marivane", c.args));
        EXPECT_EQ (name, juce::String (c.name));
        EXPECT_EQ (PluginCaptureOutput::checkFileNamePart (name, "name"), "")
            << "the name joins a path safely";
    }
}

TEST (PluginCaptureRunner, TheRunnerHandlesTerminateSampleRateAndLoop)
{
    PluginAudioProcessor processor;
    // Takes the first index that has a float parameter, since some indices may have none; -1 makes
    // the assertion below end the test.
    const int floatIndex = [&] {
        for (int i = 0; i < PluginParams::numFloats; ++i)
            if (processor.getFloatParameter (i) != nullptr)
                return i;
        return -1;
    }();
    ASSERT_GE (floatIndex, 0);
    const juce::String id = PluginParams::getFloatId (floatIndex);
    const float target =
        processor.getParams().clampFloat (floatIndex, processor.getParams().getFloat (floatIndex) + 1.0f);

    // The second number is the time from which a word applies: the sample rate, loop and zoom are
    // due from 1, terminate from 3, and the parameter without a time at once.
    RateRecordingCapture capture ("Capture",
                                  { "--" + id + "=" + juce::String (target),
                                    "--sampleRate=48000,1",
                                    "--loop=3,1",
                                    "--zoom=1,1",
                                    "--terminate=1,3",
                                    "--unknown=1" });
    juce::StringArray unhandled;
    capture.addAutomationParameters (processor, [&] (const juce::String& a) {
        unhandled.add (a);
        return true;
    });
    EXPECT_TRUE (unhandled.contains ("--unknown=1"));
    // The parameter and the four known words each give one range; the unknown argument went to the
    // callback instead.
    ASSERT_EQ (capture.getParameters().ranges.size(), 5u);

    std::vector<int> productWords;
    // Stands in for the product's own handler. Setting kindDone marks the range as spent.
    const auto handler = [&] (PluginCaptureAutomation::Range& range, float) {
        productWords.push_back (range.index);
        range.kind = PluginCaptureAutomation::kindDone;
        return true;
    };
    EXPECT_TRUE (capture.processAutomation (processor, 0.0f, false, handler));
    EXPECT_FLOAT_EQ (processor.getParams().getFloat (floatIndex), target) << "set in the processor's store";

    // Time 2 lies past the three words due at 1 but before terminate at 3, so the run goes on.
    EXPECT_TRUE (capture.processAutomation (processor, 2.0f, true, handler));
    EXPECT_EQ (capture.getSampleRate(), 48000.0f);
    EXPECT_EQ (capture.rates, std::vector<float> { 48000.0f });
    EXPECT_EQ (capture.getLoopCount(), 3);
    EXPECT_EQ (productWords, std::vector<int> { PluginCaptureAutomation::SPECIAL_ZOOM })
        << "only the product's words reach its handler";

    EXPECT_FALSE (capture.processAutomation (processor, 3.0f, true, handler)) << "terminate stops the run";
    EXPECT_TRUE (capture.processAutomation (processor, 4.0f, true, handler)) << "a terminate is handled once";
}

TEST (PluginCaptureRunner, ANullEditorEndsTheRunUntouched)
{
    PluginCapture capture ("Capture", {});
    bool onEditor = false, processed = false;
    // The factory returns null, so neither later callback may run; each would set its flag.
    EXPECT_FALSE (capture.runWithEditor ([] { return nullptr; },
                                         [&] (juce::AudioProcessorEditor*) { onEditor = true; },
                                         [&] { return processed = true; }));
    EXPECT_FALSE (onEditor);
    EXPECT_FALSE (processed);
    EXPECT_EQ (capture.getError(), "The processor has no editor to capture");
    EXPECT_EQ (capture.showEditor (nullptr), nullptr);
    EXPECT_FALSE (capture.isOnDesktop());
}

} // namespace MARIVANE_UNITY_ID

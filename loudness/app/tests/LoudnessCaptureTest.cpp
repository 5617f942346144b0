// The product's capture program without a display: its views, streams, script words and an
// audio-only run (no video) with the measurement log.

#include "loudness/app/LoudnessCapture.h"

#include "framework/core/media/PluginAudioFileReader.h"
#include "framework/core/params/PluginParams.h"
#include "loudness/engine/LoudnessOptimizationState.h"
#include "loudness/files/player/LoudnessAudioFilePlayer.h"
#include "loudness/gui/content/LoudnessGui.h"
#include "loudness/gui/editor/LoudnessAudioProcessorEditor.h"
#include "loudness/gui/presets/LoudnessPresetBrowser.h"
#include "loudness/gui/surface/LoudnessGuiStandard.h"

#include <gtest/gtest.h>

namespace MARIVANE_UNITY_ID
{

// Calls the static parser directly, so neither a capture nor an editor is needed. An empty error
// column marks a name that has to parse; the other rows expect no view and the exact message,
// which quotes the name.
TEST (LoudnessCapture, ViewNamesSelectPagesOrNameTheProblem)
{
    // The number of a leveling sub-tab depends on the standalone flag: in the plug-in, sidechain
    // takes 3 and lowlevel follows at 4, while in the standalone lowlevel moves up to 3 and
    // sidechain is refused. The rows " Theme " and "SETTINGS" cover trimming and letter case.
    const struct
    {
        const char* name;
        bool standalone;
        int mainTab, levelingTab, limiterTab;
        bool presets;
        const char* error;
    } cases[] = {
        { "meters", true, 0, -1, -1, false, "" },
        { "limiting.ballistics", true, 0, -1, -1, false, "" },
        { "loudness", true, 1, -1, -1, false, "" },
        { "visualization", true, 2, -1, -1, false, "" },
        { " Theme ", true, 3, -1, -1, false, "" },
        { "SETTINGS", true, 4, -1, -1, false, "" },
        { "update", true, 5, -1, -1, false, "" },
        { "presets", true, 0, -1, -1, true, "" },
        { "LEVELING.Target", true, 0, 0, -1, false, "" },
        { "leveling.look-ahead", true, 0, 2, -1, false, "" },
        { "leveling.lowlevel", true, 0, 3, -1, false, "" }, // the standalone offers no sidechain sub-view
        { "leveling.lowlevel", false, 0, 4, -1, false, "" },
        { "leveling.sidechain", false, 0, 3, -1, false, "" },
        { "leveling.sidechain", true, 0, -1, -1, false, "Capture view is unavailable: leveling.sidechain" },
        { "limiter.integrated", true, 0, -1, 0, false, "" },
        { "limiter.short-term", true, 0, -1, 1, false, "" },
        { "limiter.momentary", true, 0, -1, 2, false, "" },
        { "limiter.rms", true, 0, -1, 3, false, "" },
        { "limiter.peak", true, 0, -1, 4, false, "" },
        { "limiter.truepeak", true, 0, -1, 5, false, "" },
        { "limiter.loud", true, 0, -1, -1, false, "Unknown capture view: limiter.loud" },
        { "leveling.", true, 0, -1, -1, false, "Unknown capture view: leveling." },
        { "nowhere", true, 0, -1, -1, false, "Unknown capture view: nowhere" },
    };
    for (const auto& c : cases)
    {
        // The trace names the flavour as well, because "leveling.lowlevel" and
        // "leveling.sidechain" occur once for each.
        SCOPED_TRACE (testing::Message() << c.name << (c.standalone ? " standalone" : " plug-in"));
        juce::String error;
        const auto view = LoudnessCapture::parseCaptureView (c.name, c.standalone, error);
        EXPECT_EQ (error, c.error);
        // The first character of an empty text is its terminating zero, so the right side is true
        // exactly for rows without an error. A mismatch ends the test here, before the value is
        // read.
        ASSERT_EQ (view.has_value(), *c.error == 0);
        // For refused names the page and sub-tab columns are not compared.
        if (! view.has_value())
            continue;
        EXPECT_EQ (view->mainTab, c.mainTab);
        EXPECT_EQ (view->levelingTab, c.levelingTab);
        EXPECT_EQ (view->limiterTab, c.limiterTab);
        EXPECT_EQ (view->presets, c.presets);
    }
}

// Constructing the capture is enough to read the layout options; nothing is run. Stream 0 is on
// when no layout is named. Naming another layout turns it off unless "--normal" is given too, as
// the "--720p" and "--rda-square" rows show. Layouts add up: vertical with landscape gives streams
// 2 and 4.
TEST (LoudnessCapture, LayoutOptionsChooseTheStreams)
{
    const struct
    {
        juce::StringArray args;
        std::array<bool, 5> streams;
    } cases[] = {
        { { "--novideo" }, { true, false, false, false, false } },
        { { "--novideo", "--720p", "--normal" }, { true, true, false, false, false } },
        { { "--novideo", "--rda-square" }, { false, false, false, true, false } },
        { { "--novideo", "--rda-vertical", "--rda-landscape" }, { false, false, true, false, true } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        LoudnessCapture capture (c.args);
        EXPECT_EQ (capture.getCaptureOutput().streams, c.streams);
        EXPECT_FALSE (capture.getCaptureOutput().video);
        EXPECT_FALSE (capture.isOnDesktop()) << "without video the window stays off the desktop";
    }
    // The numbers 0 to 4 are the positions in the streams array above; 7 lies beyond them and must
    // get the fallback suffix.
    const std::pair<int, const char*> suffixes[] = { { 0, "" },
                                                     { 1, "-720p" },
                                                     { 2, "-rda-landscape" },
                                                     { 3, "-rda-square" },
                                                     { 4, "-rda-vertical" },
                                                     { 7, "-unknown" } };
    for (const auto& [type, suffix] : suffixes)
        EXPECT_EQ (LoudnessCapture::getStreamSuffix ((CaptureType) type), suffix);
}

// Calls handleRange directly with no editor adopted, so it covers what the script words leave in
// the capture itself: the status text, the current view and the error.
TEST (LoudnessCapture, TextBubbleShowsOverItsIntervalAndFailedViewsStopTheRun)
{
    LoudnessCapture capture ({ "--novideo" });
    PluginCaptureAutomation::Range bubble;
    bubble.kind = PluginCaptureAutomation::kindSpecial;
    bubble.index = PluginCaptureAutomation::SPECIAL_TEXT_BUBBLE;
    bubble.start = 5.0f;
    bubble.end = 8.0f;
    bubble.text = "Hello, world";
    // The interval includes its start and excludes its end: at 5.0 the text is there, at 7.9 it
    // still is, and at 8.0 it is empty.
    const std::pair<float, const char*> steps[] = { { 5.0f, "Hello, world" },
                                                    { 7.9f, "Hello, world" },
                                                    { 8.0f, "" } };
    for (const auto& [time, text] : steps)
    {
        SCOPED_TRACE (time);
        EXPECT_TRUE (capture.handleRange (bubble, time));
        EXPECT_EQ (capture.getStatusText(), text);
        // The word has to be handled again at its end time to remove the text. If it were marked
        // done at 5.0, the bubble would stay on.
        EXPECT_EQ (bubble.kind, PluginCaptureAutomation::kindSpecial) << "a text bubble stays active";
    }

    // The copy keeps the bubble's start of 5, yet the word acts when called with time 0, so for
    // this word handleRange does not wait for the start itself.
    PluginCaptureAutomation::Range view = bubble;
    view.index = PluginCaptureAutomation::SPECIAL_CAPTURE_VIEW;
    view.text = "limiter.momentary";
    EXPECT_TRUE (capture.handleRange (view, 0.0f));
    // Unlike the bubble, a view word is a single action and is marked done once it has been
    // carried out.
    EXPECT_EQ (view.kind, PluginCaptureAutomation::kindDone);
    ASSERT_TRUE (capture.getCurrentView().has_value());
    EXPECT_EQ (capture.getCurrentView()->limiterTab, 2);

    // The first call marked the range done, so it is set back to a pending special word before it
    // is used again.
    view.kind = PluginCaptureAutomation::kindSpecial;
    view.text = "leveling.sidechain";
    EXPECT_FALSE (capture.handleRange (view, 0.0f));
    // The refusal also shows that the capture resolves view names as the standalone, since the
    // plug-in flavour would accept this one.
    EXPECT_EQ (capture.getError(), "Capture view is unavailable: leveling.sidechain");
}

/** A script word as the command line gives it: kind special, its code, value and text, start 0. */
PluginCaptureAutomation::Range word (int code, float value, const char* text = "")
{
    PluginCaptureAutomation::Range range;
    range.kind = PluginCaptureAutomation::kindSpecial;
    range.index = code;
    range.value = value;
    range.text = text;
    return range;
}

// Drives the words against a real editor, without processing an input file. The options enable
// streams 1 and 3, which the camera check further down relies on.
TEST (LoudnessCapture, ScriptWordsReachTheRunsEditor)
{
    using Automation = PluginCaptureAutomation;
    using Surface = LoudnessGuiStandard;
    LoudnessCapture capture ({ "--novideo", "--720p", "--rda-square" });
    // The three callbacks create the editor, make it known to the capture, and hold the checks.
    // The value returned by the last one is expected back as the result, so a false from the
    // checks fails the test after the run.
    const bool result = capture.runWithEditor (
        [&] { return capture.createEditor(); },
        [&] (juce::AudioProcessorEditor* created) { capture.adoptEditor (created); },
        [&] {
            // GoogleTest's ASSERT macros return without a value and cannot be used in a lambda
            // that returns bool, so an absent editor or content leaves through false.
            auto* editor = dynamic_cast<LoudnessAudioProcessorEditor*> (capture.getContentComponent());
            if (editor == nullptr || editor->getContent() == nullptr)
                return false;
            auto& surface = editor->getContent()->getSurface();
            EXPECT_TRUE (surface.isBuilt());

            // zoom: the visualisation fills the surface while the value is above one half.
            const std::pair<float, bool> zooms[] = { { 1.0f, true }, { 0.7f, true }, { 0.5f, false } };
            // The order matters: 0.5 comes after two values that turned the full size on, so its
            // row shows that the surface leaves that state, not merely that it was never entered.
            for (const auto& [value, full] : zooms)
            {
                SCOPED_TRACE (testing::Message() << "zoom " << value);
                // Each value gets a new word, because a handled one is marked done.
                auto range = word (Automation::SPECIAL_ZOOM, value);
                EXPECT_TRUE (capture.handleRange (range, 0.0f));
                EXPECT_EQ (range.kind, Automation::kindDone);
                EXPECT_EQ (surface.isFullSizeVisualization(), full);
            }

            // captureView: the page of the main tab bar, and the sub-tab the name selects.
            const struct
            {
                const char* name;
                int mainTab, levelingTab, limiterTab;
            } views[] = {
                { "visualization", 2, -1, -1 },    { "settings", 4, -1, -1 },
                { "limiter.momentary", 0, -1, 2 }, { "limiter.integrated", 0, -1, 0 },
                { "LEVELING.Target", 0, 0, -1 },   { "leveling.look-ahead", 0, 2, -1 },
                { " Theme ", 3, -1, -1 },          { "dynamics", 0, -1, -1 },
            };
            // The rows share one surface, so its tabs carry over from row to row. That is why
            // "limiter.integrated", tab 0, follows "limiter.momentary", tab 2: the 0 has to be
            // selected and cannot be a leftover. A column of -1 is not compared, since the sub-tab
            // then keeps what an earlier row chose.
            for (const auto& v : views)
            {
                SCOPED_TRACE (v.name);
                auto range = word (Automation::SPECIAL_CAPTURE_VIEW, 0.0f, v.name);
                EXPECT_TRUE (capture.handleRange (range, 1.0f));
                EXPECT_EQ (surface.getTabBars().getRememberedTab (Surface::TABS_MAIN), v.mainTab);
                // The remembered tab and the tab bar's own index are compared separately, so one
                // cannot change without the other.
                EXPECT_EQ (surface.getTabBars().getTabs (Surface::TABS_MAIN)->getCurrentTabIndex(), v.mainTab)
                    << "the main tab bar shows the page";
                if (v.levelingTab >= 0)
                {
                    EXPECT_EQ (surface.getTabBars().getRememberedTab (Surface::TABS_LEVELER), v.levelingTab);
                }
                if (v.limiterTab >= 0)
                {
                    EXPECT_EQ (surface.getTabBars().getRememberedTab (Surface::TABS_LIMITER), v.limiterTab);
                }
            }
            auto presets = word (Automation::SPECIAL_CAPTURE_VIEW, 0.0f, "presets");
            EXPECT_TRUE (capture.handleRange (presets, 2.0f));
            // An absent browser is recorded as a failure without leaving the lambda, so the words
            // after it are still checked.
            if (auto* browser = surface.getPresets().getPresetBrowser())
            {
                EXPECT_TRUE (browser->isVisible()) << "the preset browser opens";
                const auto panel = browser->getPanelBounds();
                // The panel keeps 8 pixels from the left, top and right edges. The width of 620
                // and height of 390 are upper bounds, so a smaller panel passes too.
                EXPECT_GE (panel.getX(), 8);
                EXPECT_GE (panel.getY(), 8);
                EXPECT_LE (panel.getRight(), surface.getWidth() - 8);
                EXPECT_LE (panel.getWidth(), 620);
                EXPECT_LE (panel.getHeight(), 390);
            }
            else
                ADD_FAILURE() << "the surface has no preset browser";

            // autoPanZoom: the cameras of the run's enabled streams (1 and 3) follow the flag.
            const std::pair<float, std::array<bool, 5>> pans[] = {
                { 1.0f, { false, true, false, true, false } },
                { 0.2f, { false, false, false, false, false } },
            };
            // With the flag on, streams 0, 2 and 4 stay false because this capture does not record
            // them. The second row comes after the first so that it tests switching the cameras
            // off again.
            for (const auto& [value, flags] : pans)
            {
                auto range = word (Automation::SPECIAL_AUTO_PAN_ZOOM, value);
                EXPECT_TRUE (capture.handleRange (range, 3.0f));
                EXPECT_EQ (capture.getAutoPanZoom(), flags) << value;
            }

            // startPlayback: the transport runs from the position (aligned down to an engine block);
            // -1 keeps the pending position.
            auto& state = capture.getPlayer().getPlaybackState();
            // The block size is read from the engine, so the expected positions follow it. The
            // five extra frames put the request inside the fourth block: with blocks of 1000
            // frames, 3005 would become 3000.
            const int block = capture.getEngine().getBlockSize();
            auto start = word (Automation::SPECIAL_START_PLAYBACK, (float) (3 * block + 5));
            EXPECT_TRUE (capture.handleRange (start, 4.0f));
            EXPECT_TRUE (state.running.load());
            EXPECT_EQ (state.pendingSeek.load(), 3 * block);
            // The earlier seek is still pending here, which makes the rule for -1 visible: a
            // position taken literally would replace 3 * block.
            auto keep = word (Automation::SPECIAL_START_PLAYBACK, -1.0f);
            EXPECT_TRUE (capture.handleRange (keep, 5.0f));
            EXPECT_EQ (state.pendingSeek.load(), 3 * block);
            return true;
        });
    EXPECT_TRUE (result);
    // Null tells the capture that its editor is gone, as at the end of a run. The zoom word that
    // follows must still count as handled, because a false would stop the script.
    capture.adoptEditor (nullptr);
    auto late = word (PluginCaptureAutomation::SPECIAL_ZOOM, 1.0f);
    EXPECT_TRUE (capture.handleRange (late, 6.0f)) << "without an editor the view words do nothing";
}

// Gives each test a temporary folder of its own and deletes it with its contents, also when an
// ASSERT leaves the test early. The random name keeps test processes running side by side apart.
// The tests declare it before their captures, so the captures are destroyed first and the folder
// goes last.
struct CaptureScratch
{
    CaptureScratch()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("zem-capture-app-" + juce::Uuid().toString());
        folder.createDirectory();
    }
    ~CaptureScratch() { folder.deleteRecursively(); }

    // Writes a stereo 24-bit WAV file with a quiet sine, the second channel at twice the frequency
    // of the first. The step is fixed per frame, so the pitch follows the rate: 0.05 radians per
    // frame is about 382 Hz at 48000 Hz. The length is truncated to whole frames; 4 seconds at 8
    // Hz make 32.
    juce::File writeTone (const juce::String& name, double seconds, double rate) const
    {
        const auto file = folder.getChildFile (name);
        const int frames = (int) (seconds * rate);
        juce::AudioBuffer<float> buffer (2, frames);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, 0.25f * std::sin (0.05f * (float) i * (float) (c + 1)));
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
        // The writer deletes the stream it was created with, so the unique_ptr has to give it up;
        // otherwise the stream would be deleted twice.
        stream.release();
        // The writer is destroyed when this function returns, which completes the WAV header and
        // closes the file, so the caller gets a file that can be read at once.
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
        return file;
    }
    juce::File folder;
};

// Goes through the complete run() and then reads both results back from disk. "--novideo" is what
// lets it work without a display.
TEST (LoudnessCapture, AudioOnlyRunWritesTheProcessedFileAndTheLog)
{
    CaptureScratch scratch;
    const auto input = scratch.writeTone ("in.wav", 1.0, 48000.0);
    const auto output = scratch.folder.getChildFile ("out.wav");
    const auto log = scratch.folder.getChildFile ("log.csv");

    LoudnessCapture capture ({ "--capture",
                               "--novideo",
                               "--inputPath=" + input.getFullPathName(),
                               "--outputPath=" + output.getFullPathName(),
                               "--measurementsPath=" + log.getFullPathName() });
    ASSERT_EQ (capture.run(), "");

    juce::String error;
    const auto reader = PluginAudioFileReader::open (output, error);
    ASSERT_NE (reader, nullptr) << error;
    // One second at 48000 Hz goes in and the same number of frames must come out, with nothing cut
    // off or appended.
    EXPECT_EQ (reader->lengthInSamples, 48000);
    EXPECT_EQ (reader->numChannels, 2u);
    // The output has 32 bits per sample although the input has 24, so its format does not follow
    // the input's.
    EXPECT_EQ (reader->bitsPerSample, 32u);

    juce::StringArray lines;
    lines.addLines (log.loadFileAsString());
    // Empty lines are dropped so that the number of lines equals the number of logged blocks.
    lines.removeEmptyStrings();
    ASSERT_GT (lines.size(), 0);
    int measured = 0;
    for (int i = 0; i < lines.size(); ++i)
    {
        juce::StringArray fields;
        fields.addTokens (lines[i], ",", "");
        ASSERT_EQ (fields.size(), 6) << lines[i];
        // The first field counts the blocks from 0 without gaps, so it has to match the line's
        // position.
        EXPECT_EQ (fields[0].getIntValue(), i);
        // The last two fields are compared as text, which also pins the six decimals that "%f"
        // prints.
        EXPECT_EQ (fields[4], "0.000000");
        EXPECT_EQ (fields[5], "0.000000");
        // A block with a measured source has the level the engine aimed at and the one it output.
        if (fields[1].getDoubleValue() > 0.0)
        {
            // Lines with a source of zero skip the two level checks, so the count is needed
            // afterwards to show that the checks applied to more than a few lines.
            ++measured;
            EXPECT_GT (fields[2].getDoubleValue(), 0.0) << lines[i];
            EXPECT_GT (fields[3].getDoubleValue(), 0.0) << lines[i];
        }
    }
    EXPECT_GT (measured, lines.size() / 2) << "the tone is measured in most blocks";
    // 1.0 / 0.030 is 33.3, rounded up to 34: the incomplete last block gets a line too. The check
    // before it therefore needs at least 18 measured lines.
    EXPECT_EQ (lines.size(), (int) std::ceil (1.0 / 0.030)) << "one line per 30 ms block of the input";
    EXPECT_EQ (capture.getCaptureOutput().frameIndex, 0) << "no video: no frame rendered";
}

// Each row makes run() fail for another reason and checks two things: the message names the cause,
// and a file already at the output path keeps its content.
TEST (LoudnessCapture, FailedRunsNameTheirCause)
{
    CaptureScratch scratch;
    // The two inputs differ in rate, 44100 and 48000 Hz, for the row that pairs them as main and
    // sidechain.
    const auto input = scratch.writeTone ("in.wav", 0.5, 44100.0);
    const auto input48 = scratch.writeTone ("in48.wav", 0.5, 48000.0);
    const auto output = scratch.folder.getChildFile ("out.wav");
    // The first row gives no input file, yet the message has to name the preset. The view word is
    // due at 0.2 s, within the 0.5 s input, so that row covers a script word that ends the run.
    const struct
    {
        juce::StringArray args;
        const char* error;
    } cases[] = {
        { { "--capturePreset=No Such Preset" }, "Capture preset not found: No Such Preset" },
        { { "--inputPath=" + scratch.folder.getChildFile ("none.wav").getFullPathName() },
          "Cannot read capture audio file" },
        { { "--inputPath=" + input.getFullPathName(), "--sidechainPath=" + input48.getFullPathName() },
          "Capture main and sidechain files must have the same sample rate." },
        { { "--inputPath=" + input.getFullPathName(), "--captureView=nowhere,0.2" },
          "Unknown capture view: nowhere" },
        { { "--inputPath=" + input.getFullPathName(),
            "--outputPath=" + scratch.folder.getFullPathName() + "/no/out.wav" },
          "Capture output folder does not exist" },
        // The meters measure 16 Hz to 2.8224 MHz: a file outside is refused before it is processed.
        { { "--inputPath=" + scratch.writeTone ("slow.wav", 4.0, 8.0).getFullPathName() },
          "The capture input's sample rate of 8 Hz is outside the supported rates (16 to 2822400 Hz)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.error);
        // Written anew for each row. The content is plain text and not audio, so a replaced or
        // truncated file shows in the comparison at the end.
        ASSERT_TRUE (output.replaceWithText ("previous output"));
        // The first value of an option counts: the case's own options come first.
        juce::StringArray args (c.args);
        // The row with the nonexistent folder depends on this order: its own "--outputPath" has to
        // win over the shared one added here.
        args.addArray (
            juce::StringArray { "--capture", "--novideo", "--outputPath=" + output.getFullPathName() });
        LoudnessCapture capture (args);
        const auto error = capture.run();
        // Looks for the cause inside the message, which leaves room for details such as a path
        // around it.
        EXPECT_TRUE (error.contains (c.error)) << error;
        EXPECT_EQ (output.loadFileAsString(), "previous output");
    }
}

// Covers the argument check at the start of run(). The input is valid and the output can be
// written, so the one extra argument is the sole reason for each failure.
TEST (LoudnessCapture, EveryArgumentIsCheckedBeforeTheRunTouchesAFile)
{
    CaptureScratch scratch;
    const auto input = scratch.writeTone ("in.wav", 0.5, 48000.0);
    const auto output = scratch.folder.getChildFile ("out.wav");

    // A parameter of the store that the host does not see, so no capture can automate it.
    juce::String hidden;
    {
        // A capture made just for the lookup: a store parameter for which getFloatParameter gives
        // null is not offered to the host. The search stops at the first one.
        LoudnessCapture probe ({ "--novideo" });
        for (int i = 0; i < PluginParams::numFloats && hidden.isEmpty(); ++i)
            if (probe.getFloatParameter (i) == nullptr)
                hidden = PluginParams::getFloatId (i);
    }
    // Without such a parameter the row built from it would read "--=1" and test something else, so
    // the test stops here.
    ASSERT_TRUE (hidden.isNotEmpty());

    // The rows separate unknown words from known words without a value: "--special:12=1" is
    // unknown, "--special:8" only lacks its value. Number 8 is the sample rate word, as its range
    // message shows. The limits are inclusive: 15.9 and 2822401 are refused here, while 16 and
    // 2822400 pass in the list at the end.
    const struct
    {
        juce::String argument;
        juce::String error; // the start of the message; every message ends with the argument
    } cases[] = {
        { "--frobnicate=1,0", "Unknown capture option or script word" },
        { "--frobnicate", "Unknown capture option or script word" },
        { "stray", "Unknown capture option or script word" },
        { "--special:12=1", "Unknown capture option or script word" },
        { "--loop", "Script word without a value" },
        { "--special:8", "Script word without a value" },
        { "--sampleRate=1e30,0",
          "Capture sample rate 1e+30 Hz is outside the supported rates (16 to 2822400 Hz)" },
        { "--sampleRate=0", "Capture sample rate 0 Hz is outside the supported rates" },
        { "--sampleRate=15.9", "Capture sample rate 15.9 Hz is outside the supported rates" },
        { "--special:8=2822401,1", "Capture sample rate 2822401 Hz is outside the supported rates" },
        { "--" + hidden + "=1", "Capture cannot automate this parameter (it is not a host parameter)" },
        { "--attackMs", "Capture parameter without a value" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.argument);
        ASSERT_TRUE (output.replaceWithText ("previous output"));
        LoudnessCapture capture ({ "--capture",
                                   "--novideo",
                                   "--inputPath=" + input.getFullPathName(),
                                   "--outputPath=" + output.getFullPathName(),
                                   c.argument });
        const auto error = capture.run();
        EXPECT_TRUE (error.startsWith (c.error)) << error;
        // The argument is repeated as it was typed, so the user can find it in a long command
        // line: "--sampleRate=0" ends the message with ": --sampleRate=0".
        EXPECT_TRUE (error.endsWith (": " + c.argument)) << error;
        EXPECT_EQ (output.loadFileAsString(), "previous output");
    }

    // Every option, word and parameter the program knows passes; so do the rates the meters measure.
    LoudnessCapture known ({ "--capture",
                             "--captureName=x",
                             "--novideo",
                             "--novideo-write",
                             "--screenshot",
                             "--inputPath=a.wav",
                             "--sidechainPath=b.wav",
                             "--outputPath=c.wav",
                             "--exportPath=d.wav",
                             "--measurementsPath=e.csv",
                             "--referencePath=f.wav",
                             "--backgroundDir=g",
                             "--backgroundFrameCount=3",
                             "--720p",
                             "--rda-landscape",
                             "--rda-square",
                             "--rda-vertical",
                             "--normal",
                             "--nolimiting",
                             "--capturePreset=Full Reset",
                             "--miniMode=1",
                             "--attackMs=20,1,2",
                             "--sampleRate=16",
                             "--special:8=2822400,1",
                             "--loop=2",
                             "--textBubble='a, b',1,2",
                             "--captureView=meters,1",
                             "--terminate=1,0:0:3" });
    // Only the argument check is called and not run(), so the made-up file names in the list are
    // never opened.
    EXPECT_EQ (known.checkArguments (LoudnessCapture::getProductOptions()), "");
}

// Covers checkPaths through run(): an output must not name an input or another output, however the
// path is written. Each row has to fail before anything is written.
TEST (LoudnessCapture, NoOutputMayReplaceAnInputOrAnotherOutput)
{
    CaptureScratch scratch;
    const auto input = scratch.writeTone ("in.wav", 0.5, 48000.0);
    // The bytes are kept so that each row can prove the input is unchanged, which a test for
    // existence could not.
    juce::MemoryBlock original;
    ASSERT_TRUE (input.loadFileAsData (original));
    const auto linked = scratch.folder.getChildFile ("linked.wav");
    // A second name for the same file, used by the first row: comparing the path texts alone would
    // miss that clash.
    ASSERT_TRUE (input.createSymbolicLink (linked, false));
    const auto out = scratch.folder.getChildFile ("out.wav").getFullPathName();
    const auto in = input.getFullPathName();

    // The "/./in.wav" row spells the input's path differently. In the last two rows the shared
    // path does not exist yet, so the clash has to be found without a file on disk.
    const struct
    {
        juce::StringArray args;
        const char* error;
    } cases[] = {
        { { "--outputPath=" + linked.getFullPathName() },
          "Capture output --outputPath would replace the file of --inputPath" },
        { { "--outputPath=" + out, "--measurementsPath=" + in },
          "Capture output --measurementsPath would replace the file of --inputPath" },
        { { "--outputPath=" + out, "--exportPath=" + scratch.folder.getFullPathName() + "/./in.wav" },
          "Capture output --exportPath would replace the file of --inputPath" },
        { { "--outputPath=" + out, "--sidechainPath=" + out },
          "Capture output --outputPath would replace the file of --sidechainPath" },
        { { "--outputPath=" + out, "--measurementsPath=" + out },
          "Capture outputs --outputPath and --measurementsPath name the same file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.error);
        juce::StringArray args { "--capture", "--novideo", "--inputPath=" + in };
        args.addArray (c.args);
        LoudnessCapture capture (args);
        const auto error = capture.run();
        EXPECT_TRUE (error.startsWith (c.error)) << error;
        juce::MemoryBlock now;
        // Read again after each run, because a later row would otherwise start from an input that
        // an earlier one had damaged.
        ASSERT_TRUE (input.loadFileAsData (now));
        EXPECT_EQ (now, original);
        EXPECT_FALSE (juce::File (out).exists()) << "nothing was written";
    }
}

// Calls the file words one by one without run() and follows the log flag: load, export, optimise,
// export, reference, export, load. The flag may be true only after an export that follows the
// optimisation, and it drops again when the reference or the file changes.
TEST (LoudnessCapture, FileWordsLoadOptimiseAndExportAndTheExportWritesTheLog)
{
    using Automation = PluginCaptureAutomation;
    CaptureScratch scratch;
    const auto input = scratch.writeTone ("in.wav", 1.0, 48000.0);
    const auto exported = scratch.folder.getChildFile ("export.wav");
    const auto log = scratch.folder.getChildFile ("log.csv");
    // The reference file named here is not created by the test; the reference word is still
    // expected to succeed further down.
    LoudnessCapture capture ({ "--novideo",
                               "--inputPath=" + input.getFullPathName(),
                               "--exportPath=" + exported.getFullPathName(),
                               "--referencePath=reference.wav",
                               "--measurementsPath=" + log.getFullPathName() });

    auto load = word (Automation::SPECIAL_LOAD, 1.0f);
    ASSERT_TRUE (capture.handleRange (load, 0.0f)) << capture.getError();
    EXPECT_EQ (load.kind, Automation::kindDone);
    EXPECT_TRUE (capture.getPlayer().isFileOpen());

    // Before any optimisation the export runs, but the log waits for an optimised analysis.
    auto early = word (Automation::SPECIAL_EXPORT, 1.0f);
    // The two results are separate: the word succeeds and the audio is exported, while the log is
    // neither written nor reported as written.
    ASSERT_TRUE (capture.handleRange (early, 0.1f)) << capture.getError();
    EXPECT_TRUE (exported.existsAsFile());
    EXPECT_FALSE (capture.isLogWritten());
    EXPECT_FALSE (log.exists());

    auto optimise = word (Automation::SPECIAL_OPTIMIZE, 1.0f);
    EXPECT_TRUE (capture.handleRange (optimise, 0.2f));
    // Relies on the order of the state constants, where values above OPTIMIZING mean the
    // optimisation has ended. It is checked as soon as the word returns, so the word has to finish
    // the work itself and not just start it.
    ASSERT_GT (capture.getEngine().getOptimizationState(), LOUDNESS_OPTIMIZATION_STATE_OPTIMIZING);
    // Removes the first export, so that the file found after the second one must have been written
    // by it.
    ASSERT_TRUE (exported.deleteFile());
    auto late = word (Automation::SPECIAL_EXPORT, 1.0f);
    ASSERT_TRUE (capture.handleRange (late, 0.3f)) << capture.getError();
    EXPECT_TRUE (exported.existsAsFile());
    EXPECT_TRUE (capture.isLogWritten());
    juce::StringArray lines;
    lines.addLines (log.loadFileAsString());
    lines.removeEmptyStrings();
    // One second gives at least 34 blocks of 30 ms. Here the number is a lower bound, whereas the
    // complete run above expects it exactly.
    EXPECT_GE (lines.size(), (int) std::ceil (1.0 / 0.030));

    // A reference (with --referencePath) and a load clear the flag again: the log no longer reflects
    // the analysis.
    auto reference = word (Automation::SPECIAL_REFERENCE, 1.0f);
    EXPECT_TRUE (capture.handleRange (reference, 0.35f));
    EXPECT_FALSE (capture.isLogWritten());
    // No new optimisation is needed: the reference word cleared the flag, but the next export
    // writes the log again.
    auto again = word (Automation::SPECIAL_EXPORT, 1.0f);
    ASSERT_TRUE (capture.handleRange (again, 0.36f)) << capture.getError();
    EXPECT_TRUE (capture.isLogWritten());
    auto reload = word (Automation::SPECIAL_LOAD, 1.0f);
    ASSERT_TRUE (capture.handleRange (reload, 0.4f));
    EXPECT_FALSE (capture.isLogWritten());

    // A target that cannot be written stops the run with its reason.
    LoudnessCapture broken ({ "--novideo",
                              "--inputPath=" + input.getFullPathName(),
                              "--exportPath=" + scratch.folder.getFullPathName() + "/none/x.wav" });
    auto brokenLoad = word (Automation::SPECIAL_LOAD, 1.0f);
    // The load must succeed, so that the failure after it comes from the export target, whose
    // folder does not exist.
    ASSERT_TRUE (broken.handleRange (brokenLoad, 0.0f));
    auto brokenExport = word (Automation::SPECIAL_EXPORT, 1.0f);
    EXPECT_FALSE (broken.handleRange (brokenExport, 0.1f));
    EXPECT_TRUE (broken.getError().startsWith ("The capture script cannot export to")) << broken.getError();
}

} // namespace MARIVANE_UNITY_ID

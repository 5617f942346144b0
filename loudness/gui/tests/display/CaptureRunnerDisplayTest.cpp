// The capture runner's window on a display: the editor shown off-screen at its own size, the window
// closed (and the editor deleted) whatever the processing returned, the general editor path that
// snapshots the editor for every frame due by audio time and feeds it to a stand-in `ffmpeg` on PATH,
// and a frame wait that gives up at its time-out when the frame cannot be composed.

#include "framework/plugin/PluginAudioProcessor.h"
#include "framework/standalone/capture/PluginCapture.h"
#include "loudness/gui/editor/LoudnessAudioProcessorEditor.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

namespace MARIVANE_UNITY_ID
{

/** A plain editor of a fixed size that paints one colour. */
struct FixedEditor : juce::AudioProcessorEditor
{
    FixedEditor (juce::AudioProcessor& p, int w, int h) : juce::AudioProcessorEditor (p) { setSize (w, h); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkcyan); }
};

/** Passes its input through with a latency of `latency` samples reported by the caller. */
struct PassThrough : juce::AudioProcessor
{
    PassThrough()
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo())
                                    .withOutput ("Output", juce::AudioChannelSet::stereo()))
    {}
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override { ++blocks; }
    const juce::String getName() const override { return "PassThrough"; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    int blocks = 0;
};

TEST (CaptureRunnerDisplay, TheEditorLivesOffScreenAndGoesWithTheWindow)
{
    PassThrough processor;
    PluginCapture capture ("Capture", {});
    capture.addToDesktop(); // what the product does when video is on
    juce::Component::SafePointer<juce::Component> editor;
    juce::Point<int> position;
    int minimumWidth = 0, minimumHeight = 0;
    const bool result = capture.runWithEditor ([&] { return new FixedEditor (processor, 900, 600); },
                                               [&] (juce::AudioProcessorEditor* e) {
                                                   editor = e;
                                                   position = capture.getPosition();
                                                   minimumWidth = capture.getConstrainer()->getMinimumWidth();
                                                   minimumHeight =
                                                       capture.getConstrainer()->getMinimumHeight();
                                                   EXPECT_TRUE (capture.isOnDesktop());
                                                   EXPECT_TRUE (capture.isVisible());
                                                   EXPECT_EQ (capture.getContentComponent(), e);
                                                   EXPECT_EQ (e->getWidth(), 900);
                                                   EXPECT_EQ (e->getHeight(), 600);
                                               },
                                               [] { return false; });
    EXPECT_FALSE (result);
    EXPECT_EQ (position, juce::Point<int> (-900, -600));
    EXPECT_EQ (minimumWidth, 900);
    EXPECT_EQ (minimumHeight, 600);
    EXPECT_EQ (editor.getComponent(), nullptr) << "closing the window deleted the editor";
    EXPECT_FALSE (capture.isOnDesktop());
}

TEST (CaptureRunnerDisplay, TheGeneralPathRecordsOneSnapshotPerFrame)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("zem-capture-runner-" + juce::Uuid().toString());
    const auto bin = folder.getChildFile ("bin");
    ASSERT_TRUE (bin.createDirectory().wasOk());
    const auto script = bin.getChildFile ("ffmpeg");
    ASSERT_TRUE (script.replaceWithText (
        "#!/bin/sh\nfor last; do :; done\nexec cat > \"$last\"\n", false, false, "\n"));
    script.setExecutePermission (true);
    const std::string oldPath = std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "";
    setenv ("PATH", (bin.getFullPathName().toStdString() + ":" + oldPath).c_str(), 1);
    setenv ("ZEM_TEMP_RUN", folder.getFullPathName().toRawUTF8(), 1);

    // 0.25 s at 48 kHz: 15 frames (the block padding after the input renders none).
    const auto input = folder.getChildFile ("in.wav");
    {
        juce::AudioBuffer<float> buffer (2, 12000);
        buffer.clear();
        auto stream = std::make_unique<juce::FileOutputStream> (input);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), 48000.0, 2, 16, {}, 0));
        stream.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    PassThrough processor;
    PluginCapture capture ("Capture",
                           { "--captureName=general",
                             "--inputPath=" + input.getFullPathName(),
                             "--outputPath=" + folder.getChildFile ("out.wav").getFullPathName() });
    const bool result = capture.runWithEditor (
        [&] { return new FixedEditor (processor, 64, 48); },
        [] (juce::AudioProcessorEditor*) {},
        [&] {
            auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (capture.getContentComponent());
            return capture.processEditorFile (
                processor,
                *editor,
                [] (const PluginCaptureAudioFile::InputInfo&) {
                    return std::optional<PluginCaptureAudioFile::ProcessingInfo> ({ 0, 1000 });
                },
                {},
                {},
                {});
        });
    setenv ("PATH", oldPath.c_str(), 1);
    unsetenv ("ZEM_TEMP_RUN");
    EXPECT_TRUE (result) << capture.getError();

    const auto video = folder.getChildFile ("tmp.general.mkv");
    EXPECT_EQ (video.getSize(), (juce::int64) 15 * 64 * 48 * 3);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (video.loadFileAsData (bytes));
    ASSERT_GE (bytes.getSize(), (size_t) 3);
    const auto cyan = juce::Colours::darkcyan;
    const auto* first = static_cast<const juce::uint8*> (bytes.getData()) + (24 * 64 + 32) * 3;
    EXPECT_EQ (juce::Colour (first[0], first[1], first[2]), cyan) << "the snapshot shows the editor's paint";
    EXPECT_EQ (processor.blocks, 12);
    folder.deleteRecursively();
}

TEST (CaptureRunnerDisplay, AFrameWaitEndsAtItsTimeOutWhenTheFrameCannotBeComposed)
{
    constexpr int patientMs = 60000;
    LoudnessAudioProcessor processor;
    LoudnessAudioProcessorEditor::install (processor);
    std::unique_ptr<LoudnessAudioProcessorEditor> editor (
        dynamic_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
    ASSERT_NE (editor, nullptr);
    LoudnessCaptureRun run;
    run.active = true;
    run.screenshot = true; // a composed frame paints the window's components under the message thread's lock
    editor->setCaptureRun (run);
    juce::DocumentWindow window ("Capture", juce::Colours::black, juce::DocumentWindow::closeButton, true);
    window.setUsingNativeTitleBar (false);
    window.setContentNonOwned (editor.get(), true);
    window.setVisible (true);

    // The first frames may find the context not ready yet: ask until one was composed.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) patientMs;
    while (editor->getCaptureFramesComposed() == 0 && juce::Time::getMillisecondCounter() < end)
        ASSERT_TRUE (editor->waitForCaptureFrame (patientMs));
    ASSERT_GT (editor->getCaptureFramesComposed(), 0u);

    // The message thread is busy (joining the waiter), so the frame cannot take its lock: the waiter on
    // another thread returns at its time-out instead of hanging, and the frame stays due.
    const auto composed = editor->getCaptureFramesComposed();
    bool waited = true;
    std::thread waiter ([&] { waited = editor->waitForCaptureFrame (300); });
    waiter.join();
    EXPECT_FALSE (waited);
    EXPECT_TRUE (editor->isCaptureFrameDue());
    EXPECT_EQ (editor->getCaptureFramesComposed(), composed);

    // A wait on the message thread keeps dispatching, so the frame takes the lock and is composed.
    EXPECT_TRUE (editor->waitForCaptureFrame (patientMs));
    EXPECT_GT (editor->getCaptureFramesComposed(), composed);
    window.clearContentComponent();
    editor.reset();
}

} // namespace MARIVANE_UNITY_ID

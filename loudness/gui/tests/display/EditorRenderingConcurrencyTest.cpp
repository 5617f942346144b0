// The editor rendering through its OpenGL context on the Xvfb desktop while the host automates the
// parameters the frame reads from its audio thread and processes blocks, and the message thread moves
// the plot, the mouse and the editor's size. Built with ThreadSanitizer as well (tests/tsan): a race
// between the OpenGL thread, the audio thread and the message thread fails it there.

#include "framework/core/params/PluginParamIds.h"
#include "loudness/gui/editor/LoudnessAudioProcessorEditor.h"
#include "loudness/gui/visualisation/LoudnessVisualizationComponent.h"
#include "loudness/processor/tests/ProcessorTestSupport.h"
#include "tests/support/MessagePumping.h"
#include "tests/support/MouseEvents.h"
#include "tests/support/SanitizerScale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace MARIVANE_UNITY_ID
{

TEST (EditorRenderingConcurrency, FramesDrawWhileTheHostAutomatesAndTheMessageThreadMovesThePlot)
{
    LoudnessAudioProcessor processor;
    LoudnessAudioProcessorEditor::install (processor);
    processor.getParams().setInt (PARAM_INT_FFT_WINDOW_SIZE, 2, false, nullptr); // short spectra
    prepareProcessor (processor, 22050.0, 256);
    std::unique_ptr<LoudnessAudioProcessorEditor> editor (
        dynamic_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<int> darkModeSwitches { 0 };
    std::thread audio ([&] {
        juce::Random random (7);
        juce::AudioBuffer<float> buffer (blockChannels (processor), 256);
        const auto noise = makeNoise (blockChannels (processor), 256, 0.3f);
        juce::MidiBuffer midi;
        // What the frame reads every time: the panel and delta switches and amounts, bar and milk modes.
        juce::AudioProcessorParameter* automated[] = {
            processor.getFloatParameter (PARAM_FLOAT_PANEL_PARAM1),
            processor.getFloatParameter (PARAM_FLOAT_DELTA_X),
            processor.getFloatParameter (PARAM_FLOAT_DRY_WET),
            processor.getBoolParameter (PARAM_BOOL_BAR_MODE),
            processor.getBoolParameter (PARAM_BOOL_DELTA_FIELD),
            processor.getBoolParameter (PARAM_BOOL_MILK_MODE),
            // What the visualisation reads: bands, strip, ranges and buckets.
            processor.getBoolParameter (PARAM_BOOL_SHOW_THRESHOLDS),
            processor.getBoolParameter (PARAM_BOOL_SHOW_TRANSFER),
            processor.getBoolParameter (PARAM_BOOL_RANGE_AUTO),
            processor.getFloatParameter (PARAM_FLOAT_LOUDNESS_MIN),
            processor.getFloatParameter (PARAM_FLOAT_BUCKET_SIZE),
            processor.getFloatParameter (PARAM_FLOAT_THRESHOLD_LUFS),
        };
        // The dark-mode switch rebuilds every look-and-feel and lays the surface out again: a host
        // automates it now and then, not at every block of an audio thread running faster than real time.
        juce::AudioProcessorParameter* darkMode = processor.getBoolParameter (PARAM_BOOL_PREFER_DARK);
        // Blocks come at the pace a host gives them (256 samples at 48 kHz), and the automation ends by
        // itself after a while: an audio thread automating faster than real time floods the message
        // thread with deliveries and repaints, and while the OpenGL thread holds the message-manager lock
        // for each frame the message thread never gets back to this test on a loaded machine.
        const auto period = std::chrono::microseconds (5333);
        const auto automationEnd = std::chrono::steady_clock::now() + std::chrono::seconds (150);
        auto next = std::chrono::steady_clock::now();
        for (int block = 0; ! stop.load(); ++block)
        {
            const bool automate = std::chrono::steady_clock::now() < automationEnd;
            for (auto* parameter : automated)
                if (automate && parameter != nullptr && random.nextInt (4) == 0)
                    parameter->setValueNotifyingHost (random.nextFloat());
            if (automate && darkMode != nullptr && block % 128 == 127)
            {
                darkMode->setValueNotifyingHost (darkMode->getValue() < 0.5f ? 1.0f : 0.0f);
                ++darkModeSwitches;
            }
            buffer.makeCopyOf (noise, true);
            processor.processBlock (buffer, midi);
            ++blocks;
            next += period;
            std::this_thread::sleep_until (next);
        }
    });

    // Under ThreadSanitizer llvmpipe draws many times slower: fewer moves and frames there.
    const int moves = sanitizer_scale::rounds (100, 12);
    const auto frames = static_cast<unsigned> (sanitizer_scale::rounds (60, 10));
    const int resizeEvery = sanitizer_scale::rounds (25, 3);
    const auto rebuilds = static_cast<unsigned> (sanitizer_scale::rounds (2, 1));
    const auto& gl = editor->getGLRenderer();
    const auto end = juce::Time::getMillisecondCounter() + 120000;
    juce::Random random (11);
    for (int i = 0; (gl.getFramesDrawn() < frames || i < moves || darkModeSwitches.load() == 0) &&
                    juce::Time::getMillisecondCounter() < end;
         ++i)
    {
        editor->setPlotRect (random.nextFloat() * 100.0f, 40.0f, 800.0f, 400.0f);
        editor->setPlotCentre (random.nextFloat() * 1024.0f, random.nextFloat() * 576.0f);
        // The mouse over the visualisation (hover, tooltips and drags read on the OpenGL thread).
        auto& vis = *editor->getVisualization();
        const juce::Point<float> at (random.nextFloat() * (float) vis.getWidth(),
                                     random.nextFloat() * (float) vis.getHeight());
        const auto event = makeMouseEvent (vis, at);
        if (i % 7 == 3)
            vis.mouseExit (event);
        else if (i % 5 == 0)
            vis.mouseDown (event);
        else if (i % 5 == 1)
            vis.mouseDrag (event);
        else if (i % 5 == 2)
            vis.mouseUp (event);
        else
            vis.mouseMove (event);
        editor->getOpenGLContext().triggerRepaint();
        pumpMessages (5);
        const int width = 1024 + (i / resizeEvery % 2) * 64;
        if (i % resizeEvery == 0 && width != editor->getWidth())
        {
            // A new size, then a frame drawn at it: the render targets are rebuilt for that size.
            const auto rebuiltBefore = gl.getTargetRebuilds();
            editor->setSize (width, 576);
            pumpUntil ([&] { return gl.getTargetRebuilds() > rebuiltBefore; },
                       60000,
                       [&] { editor->getOpenGLContext().triggerRepaint(); });
        }
    }
    stop = true;
    audio.join();
    EXPECT_GE (gl.getFramesDrawn(), frames) << "frames were drawn while the host automated";
    EXPECT_GT (blocks.load(), 100);
    EXPECT_GT (darkModeSwitches.load(), 0) << "the theme changed under the frames";
    EXPECT_GE (gl.getTargetRebuilds(), rebuilds) << "the resizes rebuilt the render targets meanwhile";
    EXPECT_GE (editor->getVisualization()->getFramesCollected(), frames)
        << "the visualisation drew in those frames";
    editor.reset();
    EXPECT_FALSE (processor.getEngine().isPublicationWanted());
}
} // namespace MARIVANE_UNITY_ID

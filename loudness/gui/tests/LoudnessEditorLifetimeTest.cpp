// The editor's lifetimes (LoudnessAudioProcessorEditor.h): an editor opened and closed 100 times while an
// audio thread processes blocks and automates parameters, each editor rendering on its own thread while it
// is open; the look-and-feel manager borrowed by every editor and owned by the processor until the engine
// goes. Run under ThreadSanitizer by scripts/tsan.sh as well: a race between the render thread, the relays'
// deliveries, the audio thread and an editor closing fails it there.

#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "loudness/gui/editor/LoudnessAudioProcessorEditor.h"
#include "loudness/measurement/LoudnessLockOrder.h"
#include "loudness/processor/tests/ProcessorTestSupport.h"
#include "tests/support/SanitizerScale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace MARIVANE_UNITY_ID
{

namespace
{
/** What a stand-in manager saw, kept outside it (it is gone when the test looks). */
struct ManagerRecord
{
    std::atomic<int> themeCalls { 0 };
    std::atomic<int> destroyed { 0 };
    std::atomic<bool> detachedWhenDestroyed { false };
    std::atomic<int> editorsOpenWhenDestroyed { -1 };
};

/** The GUI framework's look-and-feel manager, recording the theme calls and its own end. */
class StandInLookAndFeel : public PluginLookAndFeelManager
{
public:
    StandInLookAndFeel (ManagerRecord& recordToUse, LoudnessAudioProcessor& processorToWatch)
        : record (recordToUse),
          processor (processorToWatch)
    {}
    ~StandInLookAndFeel() override
    {
        // The engine still exists here (the slot goes just before it) and no longer points at this.
        record.detachedWhenDestroyed = processor.getEngine().getThemeTarget() == nullptr;
        record.editorsOpenWhenDestroyed = processor.getNumEditors();
        ++record.destroyed;
    }
    void floatParameterChanged (PluginParams& params, int index) override
    {
        ++record.themeCalls;
        PluginLookAndFeelManager::floatParameterChanged (params, index);
    }
    void boolParameterChanged (int index, bool value) override
    {
        ++record.themeCalls;
        PluginLookAndFeelManager::boolParameterChanged (index, value);
    }
    void setColoursFromParameters (PluginParams& params) override
    {
        ++record.themeCalls;
        PluginLookAndFeelManager::setColoursFromParameters (params);
    }

private:
    ManagerRecord& record;
    LoudnessAudioProcessor& processor;
};

PluginLookAndFeelManager* managerView (StandInLookAndFeel* object)
{
    return object;
}
} // namespace

TEST (LoudnessEditorLifetime, OpenedAndClosedAHundredTimesWhileBlocksAreProcessed)
{
    const int opens = sanitizer_scale::rounds (100, 4);
    ManagerRecord record;
    const auto violations = LoudnessLockOrder::getViolationCount();
    const auto renderViolations = LoudnessLockOrder::getRenderViolationCount();
    std::uint64_t framesRendered = 0;
    {
        LoudnessAudioProcessor processor;
        auto& store = processor.getParams();
        store.setInt (PARAM_INT_FFT_WINDOW_SIZE, 2, false, nullptr); // 512-point spectra: short frames
        prepareProcessor (processor, 22050.0, 256);
        auto manager = std::make_unique<StandInLookAndFeel> (record, processor);
        auto* view = managerView (manager.get());
        processor.adoptLookAndFeelManager (std::move (manager), view);
        EXPECT_EQ (processor.getLookAndFeelManager(), view);
        EXPECT_NE (processor.getEngine().getThemeTarget(), nullptr);

        std::atomic<bool> stop { false };
        std::atomic<int> blocks { 0 };
        std::thread audio ([&] {
            juce::Random random (3);
            juce::AudioBuffer<float> buffer (blockChannels (processor), 256);
            const auto noise = makeNoise (blockChannels (processor), 256, 0.3f);
            juce::MidiBuffer midi;
            auto* dryWet = processor.getFloatParameter (PARAM_FLOAT_DRY_WET);
            auto* darkMode = processor.getBoolParameter (PARAM_BOOL_PREFER_DARK);
            while (! stop.load())
            {
                if (dryWet != nullptr)
                    dryWet->setValueNotifyingHost (random.nextFloat());
                // Dark mode flips a few times a second of flat-out blocks: each flip that reaches the
                // message thread restyles the whole surface, and at every eighth block those restylings
                // alone kept the message thread busy for the whole run under ThreadSanitizer.
                if (darkMode != nullptr && blocks.load() % 256 == 0)
                    darkMode->setValueNotifyingHost (random.nextBool() ? 1.0f : 0.0f);
                buffer.makeCopyOf (noise, true);
                processor.processBlock (buffer, midi);
                ++blocks;
            }
        });

        // A hundred opens (four under ThreadSanitizer, where building and laying out the surface takes
        // some forty seconds an open on a loaded machine; the races show within the first).
        for (int i = 0; i < opens; ++i)
        {
            auto editor = std::make_unique<LoudnessAudioProcessorEditor> (processor);
            EXPECT_EQ (editor->getLookAndFeelManager(), view) << "borrowed, the same every time";
            EXPECT_EQ (processor.getNumEditors(), 1);
            EXPECT_TRUE (processor.getEngine().isPublicationWanted()) << "the editor's model reads";
            EXPECT_TRUE (processor.getEngine().areCurvesWanted());
            editor->startRendering();
            // The theme changes from the message thread too, and the relays deliver while it renders.
            store.setFloat (PARAM_FLOAT_SOURCE_R + i % 12, false, nullptr, (float) (i % 255));
            pumpMessages (i % 10 == 0 ? 40 : 3);
            if (i % 10 == 0)
                editor->renderFrame(); // a frame from the message thread meets the render thread's
            framesRendered += editor->getNumFramesRendered();
            editor.reset();
            EXPECT_EQ (processor.getNumEditors(), 0);
        }
        EXPECT_FALSE (processor.getEngine().isPublicationWanted());
        EXPECT_FALSE (processor.getEngine().areCurvesWanted());
        stop = true;
        audio.join();
        EXPECT_GT (blocks.load(), 0);
        EXPECT_EQ (record.destroyed.load(), 0) << "the manager outlives every editor";
        EXPECT_EQ (processor.getParamsRelay().getNumListeners(), 0);
        EXPECT_EQ (processor.getEngineEventRelay().getNumListeners(), 0);
    }
    EXPECT_EQ (record.destroyed.load(), 1) << "owned by the processor, gone with the engine";
    EXPECT_TRUE (record.detachedWhenDestroyed.load()) << "the engine stopped calling it first";
    EXPECT_EQ (record.editorsOpenWhenDestroyed.load(), 0);
    EXPECT_GT (record.themeCalls.load(), opens);
    EXPECT_GT (framesRendered, 0u);
    EXPECT_EQ (LoudnessLockOrder::getViolationCount(), violations);
    EXPECT_EQ (LoudnessLockOrder::getRenderViolationCount(), renderViolations)
        << "no FFT ran while a render thread held an engine mutex";
}
} // namespace MARIVANE_UNITY_ID

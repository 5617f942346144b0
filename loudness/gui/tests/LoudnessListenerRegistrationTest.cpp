// Who listens where: with editors open (and GUI-shaped listeners on the relays), the parameter store's
// listener list holds exactly the engine, the processor and the parameter relay, and the engine's holds
// exactly the processor and the engine-event relay. A GUI class that registers on the store or the engine
// itself (and would then run on the audio thread) fails here.

#include "loudness/gui/editor/LoudnessAudioProcessorEditor.h"
#include "loudness/processor/tests/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace
{
/** A class written for the store, as a page's control would be: it registers on the relay. */
struct StoreShapedControl : PluginParamsListener
{
    void floatChanged (int, bool, float, float) override { ++changes; }
    int changes = 0;
};

/** A class written for the engine's notifications, as a page would be: it registers on the relay. */
struct EngineShapedPage : LoudnessListener
{
    void parametersChanged() override { ++changes; }
    int changes = 0;
};

void expectOnlyTheRealTimeListeners (LoudnessAudioProcessor& processor)
{
    auto& store = processor.getParams();
    auto& engine = processor.getEngine();
    const PluginParamsListener* engineAsStoreListener = &engine;
    const PluginParamsListener* processorAsStoreListener = &processor;
    const LoudnessListener* processorAsEngineListener = &processor;

    EXPECT_EQ (store.getNumListeners(), 3) << "the store's listeners: engine, processor, parameter relay";
    EXPECT_EQ (store.countListener (engineAsStoreListener), 1);
    EXPECT_EQ (store.countListener (processorAsStoreListener), 1);
    EXPECT_EQ (store.countListener (processor.getParamsRelay().asStoreListener()), 1);

    EXPECT_EQ (engine.getListeners().size(), 2) << "the engine's listeners: processor, engine-event relay";
    EXPECT_EQ (engine.getListeners().count (processorAsEngineListener), 1);
    EXPECT_EQ (engine.getListeners().count (processor.getEngineEventRelay().asEngineListener()), 1);
}
} // namespace

TEST (LoudnessListenerRegistration, OnlyTheEngineTheProcessorAndTheRelaysListenToTheStoreAndTheEngine)
{
    LoudnessAudioProcessor processor;
    prepareProcessor (processor);
    expectOnlyTheRealTimeListeners (processor);

    // Editors open, rendering, with GUI-shaped listeners on the relays.
    std::vector<std::unique_ptr<LoudnessAudioProcessorEditor>> editors;
    for (int i = 0; i < 2; ++i)
    {
        editors.push_back (std::make_unique<LoudnessAudioProcessorEditor> (processor));
        editors.back()->startRendering();
    }
    StoreShapedControl control;
    EngineShapedPage page;
    processor.getParamsRelay().addListener (&control);
    processor.getEngineEventRelay().addListener (&page);
    EXPECT_EQ (processor.getNumEditors(), 2);
    // Per editor: the editor and the binding set of its controls (the surface's controls and the title
    // row's switch) on the parameter relay, the editor (which hands its visualisation the settings
    // notices) and its surface on the engine-event relay; and the two test listeners.
    EXPECT_EQ (processor.getParamsRelay().getNumListeners(), 2 * 2 + 1);
    EXPECT_EQ (processor.getEngineEventRelay().getNumListeners(), 2 * 2 + 1);
    expectOnlyTheRealTimeListeners (processor);

    // They hear changes, on the message thread, through the relays.
    processor.getParams().setFloat (PARAM_FLOAT_DRY_WET, false, nullptr, 42.0f);
    processor.getEngine().broadcastParametersChanged();
    pumpMessages (100);
    EXPECT_GE (control.changes, 1);
    EXPECT_GE (page.changes, 1);
    for (auto& editor : editors)
    {
        EXPECT_GE (editor->getNumRelayedParameterChanges(), 1);
        EXPECT_GE (editor->getNumRelayedEngineEvents(), 1);
    }

    processor.getEngineEventRelay().removeListener (&page);
    processor.getParamsRelay().removeListener (&control);
    editors.clear();
    EXPECT_EQ (processor.getNumEditors(), 0);
    EXPECT_EQ (processor.getParamsRelay().getNumListeners(), 0);
    EXPECT_EQ (processor.getEngineEventRelay().getNumListeners(), 0);
    expectOnlyTheRealTimeListeners (processor);
}
} // namespace MARIVANE_UNITY_ID

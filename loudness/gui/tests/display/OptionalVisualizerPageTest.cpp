// The visualiser-only content (compiled, never constructed by this product): the root attaches its page
// to the same interface manager, the page parks foreign visualisation components and lays its own over
// the whole page, answers only the refresh command, and replaces its visualisation on a second build.

#include "loudness/engine/tests/TemporarySettings.h"
#include "loudness/gui/editor/LoudnessAudioProcessorEditor.h"
#include "loudness/gui/optional/VisualizerGui.h"
#include "loudness/gui/visualisation/LoudnessVisualizationComponent.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

namespace MARIVANE_UNITY_ID
{
// Walks one page through its states in order: no processor, attached to a processor, resized, sent
// commands, detached. The foreign component serves as a counter, because each parking step shifts
// it by another 10000 in x and y from wherever it stands, so its position tells how many steps
// have run.
TEST (OptionalVisualizerPage, AttachParkAndCommands)
{
    ScopedTemporaryHome home;
    LoudnessAudioProcessor processor;
    // Declared after the processor, so it is destroyed first; the test also takes it off the
    // observer list before that.
    VisualizerGui root;
    auto& page = root.getPage();
    EXPECT_EQ (root.getBounds(), juce::Rectangle<int> (0, 0, 800, 420));
    EXPECT_EQ (page.getBounds(), juce::Rectangle<int> (0, 0, 800, 420));
    EXPECT_EQ (page.getVisualization(), nullptr);

    // It carries the id of a visualisation but was not made by the page, which is what the parking
    // step looks for.
    juce::Component foreign;
    foreign.setComponentID (VisualizerGuiStandard::visualizationId);
    foreign.setBounds (30, 40, 100, 50);
    page.addChildComponent (foreign);
    page.setSize (700, 400);
    EXPECT_EQ (foreign.getPosition(), juce::Point<int> (30, 40)) << "no processor: nothing moves";

    // The processor may have observers of its own, so the counts are compared with this baseline
    // instead of fixed numbers.
    const auto observersBefore = processor.getNumObservers();
    processor.addObserver (&root);
    EXPECT_EQ (processor.getNumObservers(), observersBefore + 2) << "the page joins with the root";
    EXPECT_EQ (page.interfaces.processor, &processor);

    // The size differs from the 700 x 400 set above, so the page is really resized and parks once:
    // (30, 40) goes to (-9970, -9960).
    root.setSize (640, 360);
    EXPECT_EQ (page.getBounds(), juce::Rectangle<int> (0, 0, 640, 360));
    EXPECT_EQ (foreign.getPosition(), juce::Point<int> (30 - 10000, 40 - 10000));
    root.handleCommandMessage (1);
    page.handleCommandMessage (2);
    EXPECT_EQ (foreign.getPosition(), juce::Point<int> (30 - 10000, 40 - 10000)) << "other commands: nothing";
    page.handleCommandMessage (0);
    EXPECT_EQ (foreign.getPosition(), juce::Point<int> (30 - 20000, 40 - 20000));
    // Command 0 sent to the root reaches the page too, which makes this the third shift.
    root.handleCommandMessage (0);
    EXPECT_EQ (foreign.getPosition(), juce::Point<int> (30 - 30000, 40 - 30000));

    page.createVisualization();
    EXPECT_EQ (page.getVisualization(), nullptr) << "no editor attached: no visualisation";

    processor.removeObserver (&root);
    EXPECT_EQ (processor.getNumObservers(), observersBefore) << "the page leaves with the root";
    page.removeChildComponent (&foreign);
}

// Gives the page a real editor, so that it can build a visualisation, then builds twice and
// resizes.
TEST (OptionalVisualizerPage, OwnVisualisationFillsThePageAndIsReplaced)
{
    ScopedTemporaryHome home;
    LoudnessAudioProcessor processor;
    // Has to come before createEditor(), whose result is cast to this editor type and checked for
    // null below.
    LoudnessAudioProcessorEditor::install (processor);
    std::unique_ptr<LoudnessAudioProcessorEditor> editor (
        dynamic_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
    ASSERT_NE (editor, nullptr);
    {
        // The inner scope ends the root and its page before the editor is reset, since the page
        // holds a plain pointer to that editor.
        VisualizerGui root;
        processor.addObserver (&root);
        auto& page = root.getPage();
        // This product's editor does not publish itself in the processor's pointer block; an editor
        // that uses this page hands itself over, as here.
        page.interfaces.editor = editor.get();
        page.createVisualization();
        auto* first = page.getVisualization();
        ASSERT_NE (first, nullptr);
        EXPECT_EQ (first->getBounds(), page.getLocalBounds());
        EXPECT_TRUE (first->isVisible());

        // The second build destroys the first visualisation, so `first` must not be used from here
        // on; the page is asked again instead.
        page.createVisualization();
        ASSERT_NE (page.getVisualization(), nullptr);
        int visualisations = 0;
        // Counting by id finds a leftover child that getVisualization() would not reveal.
        for (auto* child : page.getChildren())
            visualisations += child->getComponentID() == VisualizerGuiStandard::visualizationId ? 1 : 0;
        EXPECT_EQ (visualisations, 1) << "the old one is destroyed, not left as a second child";

        root.setSize (500, 300);
        EXPECT_EQ (page.getVisualization()->getBounds(), juce::Rectangle<int> (0, 0, 500, 300))
            << "its own visualisation comes back after the parking step";
        processor.removeObserver (&root);
    }
    editor.reset();
}
} // namespace MARIVANE_UNITY_ID

/*
 * Shows the loudness visualisation at full size through two nested components: an outer one, and a
 * page that fills it and owns the visualisation. The outer component registers the page with the
 * manager it is attached to and unregisters it on detach. Building the visualisation needs both an
 * editor and a processor, laying it out only a processor. A resize, or command message 0 to either
 * component, ends in the same layout step.
 */
#include "loudness/gui/optional/VisualizerGui.h"

#include "loudness/gui/editor/LoudnessAudioProcessorEditor.h"
#include "loudness/gui/visualisation/LoudnessVisualizationComponent.h"
#include "loudness/processor/LoudnessAudioProcessor.h"
#include "loudness/processor/LoudnessInterfaceManager.h"

VisualizerGuiStandard::VisualizerGuiStandard() : LoudnessInterfaceObserver ("VisualizerGuiStandard")
{
    setSize (800, 420);
}

VisualizerGuiStandard::~VisualizerGuiStandard() = default;

// Builds the new component before removing the old one; without an editor or processor the current
// one stays.
void VisualizerGuiStandard::createVisualization()
{
    if (interfaces.editor == nullptr || interfaces.processor == nullptr)
        return;
    auto replacement = std::make_unique<LoudnessVisualizationComponent> (
        *interfaces.editor, *interfaces.processor, interfaces.editor->getMeterFeed());
    replacement->setComponentID (visualizationId);
    if (visualization != nullptr)
        removeChildComponent (visualization.get());
    visualization = std::move (replacement);
    addAndMakeVisible (*visualization);
    // Keeps the page's other children in front of the visualisation.
    visualization->toBack();
    layoutVisualization();
}

void VisualizerGuiStandard::layoutVisualization()
{
    if (interfaces.processor == nullptr)
        return;
    // Moves every child with this id away, the current one included; only that one is brought back
    // by setBounds below. Another child at (0, 0) goes to (-10000, -10000), then (-20000, -20000)
    // on the next pass.
    for (auto* child : getChildren())
        if (child->getComponentID() == visualizationId)
            child->setTopLeftPosition (child->getPosition().translated (-10000, -10000));
    if (visualization != nullptr)
        visualization->setBounds (0, 0, getWidth(), getHeight());
}

void VisualizerGuiStandard::handleCommandMessage (int commandId)
{
    if (commandId == 0 && interfaces.processor != nullptr)
        layoutVisualization();
}

void VisualizerGuiStandard::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (50, 62, 68));
}

void VisualizerGuiStandard::resized()
{
    layoutVisualization();
}

//==============================================================================
VisualizerGui::VisualizerGui() : LoudnessInterfaceObserver ("VisualizerGui")
{
    addAndMakeVisible (page);
    setSize (800, 420);
}

VisualizerGui::~VisualizerGui() = default;

void VisualizerGui::managerAttached (LoudnessInterfaceManager* manager)
{
    if (manager != nullptr)
        manager->addObserver (&page);
}

void VisualizerGui::managerDetached (LoudnessInterfaceManager* manager)
{
    if (manager != nullptr)
        manager->removeObserver (&page);
}

void VisualizerGui::handleCommandMessage (int commandId)
{
    // Tests the page's own pointer, since the page observes the manager separately.
    if (commandId == 0 && page.interfaces.processor != nullptr)
        page.layoutVisualization();
}

void VisualizerGui::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (80, 80, 80));
}

void VisualizerGui::resized()
{
    page.setBounds (getLocalBounds());
}

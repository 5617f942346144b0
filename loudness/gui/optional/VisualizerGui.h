#pragma once

/** An alternative editor content that shows the loudness visualisation alone, without the control
    surface: the root VisualizerGui holds one page, VisualizerGuiStandard, which owns a single
    visualisation and lets it fill the page. Both are interface observers; attaching the root to a
    manager attaches the page too.

    This product compiles both classes but never constructs them (its editor's content is LoudnessGui).
    An editor configured to use the page calls createVisualization once the page is attached and has a
    parent. Threads: [message]. */

#include "loudness/measurement/LoudnessInterfaces.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class LoudnessVisualizationComponent;

class VisualizerGuiStandard : public LoudnessInterfaceObserver, public juce::Component
{
public:
    /** Component ID of visualisation components; any child with it is parked by a layout. */
    static constexpr const char* visualizationId = "LoudnessVisualizationComponent";

    /** 800 x 420, no visualisation. */
    VisualizerGuiStandard();
    ~VisualizerGuiStandard() override;

    /** Builds a new visualisation for the attached editor (none without an editor and a processor),
        replaces and destroys the old one, adds it as a visible child at the back and lays the page
        out. */
    virtual void createVisualization();
    /** Parks every child with the visualisation ID 10000 px up and left, then brings the page's own
        visualisation back to fill the page. Nothing while no processor is attached. */
    void layoutVisualization();
    [[nodiscard]] LoudnessVisualizationComponent* getVisualization() const noexcept
    {
        return visualization.get();
    }

    /** Command 0 (the editor refresh) lays the page out again when a processor is attached. */
    void handleCommandMessage (int commandId) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    std::unique_ptr<LoudnessVisualizationComponent> visualization;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VisualizerGuiStandard)
};

class VisualizerGui : public LoudnessInterfaceObserver, public juce::Component
{
public:
    /** 800 x 420 with its page. */
    VisualizerGui();
    ~VisualizerGui() override;

    /** Attaches the page to the same manager. */
    void managerAttached (LoudnessInterfaceManager* manager) override;
    /** Detaches the page from it. */
    void managerDetached (LoudnessInterfaceManager* manager) override;

    VisualizerGuiStandard& getPage() noexcept { return page; }

    /** Command 0 lays the page's visualisation out when the page has a processor. */
    void handleCommandMessage (int commandId) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    VisualizerGuiStandard page;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VisualizerGui)
};

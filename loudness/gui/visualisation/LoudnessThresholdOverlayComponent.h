#pragma once

/** A transparent child laid over the whole visualisation that hands the pointer to hooks its owner
    installs. It draws nothing. Its hit test asks `hitTestHook`, and with none installed (or one that
    says no, as the visualisation's does: no band can be taken with the pointer) JUCE delivers every
    pointer event to the visualisation underneath; the other hooks run only for events the overlay
    itself receives, converted into the coordinates of the target component.

    Threads: [message]. */

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class LoudnessThresholdOverlayComponent : public juce::Component
{
public:
    using PointerHook = std::function<void (const juce::MouseEvent&)>;

    /** The overlay's events are converted into `target`'s coordinates for the hooks (none: unchanged). */
    explicit LoudnessThresholdOverlayComponent (juce::Component* target = nullptr);
    ~LoudnessThresholdOverlayComponent() override;

    std::function<bool (juce::Point<float>)> hitTestHook;
    PointerHook onMouseDown, onMouseDrag, onMouseUp, onMouseDoubleClick, onMouseMove, onMouseExit;

    /** `e` in the target component's coordinates (an unchanged copy without a target). */
    [[nodiscard]] juce::MouseEvent eventFor (const juce::MouseEvent& e) const;

    bool hitTest (int x, int y) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    void call (const PointerHook& hook, const juce::MouseEvent& e) const;

    juce::Component* target;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessThresholdOverlayComponent)
};

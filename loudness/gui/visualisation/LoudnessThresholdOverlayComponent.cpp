/*
 * Routes the mouse events that JUCE delivers to the overlay into optional hooks. A point first has
 * to pass hitTest; each handler then hands its own hook to call(), which skips an empty one and
 * converts the event through eventFor().
 */
#include "loudness/gui/visualisation/LoudnessThresholdOverlayComponent.h"

LoudnessThresholdOverlayComponent::LoudnessThresholdOverlayComponent (juce::Component* targetComponent)
    : target (targetComponent)
{
    setComponentID ("LoudnessThresholdOverlay");
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (false);
}

LoudnessThresholdOverlayComponent::~LoudnessThresholdOverlayComponent()
{
    // The hooks capture their owner: they go in the reverse order of their declaration.
    onMouseExit = nullptr;
    onMouseMove = nullptr;
    onMouseDoubleClick = nullptr;
    onMouseUp = nullptr;
    onMouseDrag = nullptr;
    onMouseDown = nullptr;
    hitTestHook = nullptr;
}

juce::MouseEvent LoudnessThresholdOverlayComponent::eventFor (const juce::MouseEvent& e) const
{
    // The target is not owned and must outlive event delivery. With the overlay at (10, 20) inside
    // it, a press at (5, 5) reaches the hook as (15, 25).
    return target != nullptr ? e.getEventRelativeTo (target) : e;
}

bool LoudnessThresholdOverlayComponent::hitTest (int x, int y)
{
    // The point stays in the overlay's own coordinates, unlike the events given to the other
    // hooks.
    return hitTestHook ? hitTestHook ({ (float) x, (float) y }) : false;
}

void LoudnessThresholdOverlayComponent::call (const PointerHook& hook, const juce::MouseEvent& e) const
{
    // Calling an empty std::function would throw.
    if (hook)
        hook (eventFor (e));
}

void LoudnessThresholdOverlayComponent::mouseMove (const juce::MouseEvent& e)
{
    call (onMouseMove, e);
}

void LoudnessThresholdOverlayComponent::mouseExit (const juce::MouseEvent& e)
{
    call (onMouseExit, e);
}

void LoudnessThresholdOverlayComponent::mouseDown (const juce::MouseEvent& e)
{
    call (onMouseDown, e);
}

void LoudnessThresholdOverlayComponent::mouseDrag (const juce::MouseEvent& e)
{
    // JUCE keeps sending drags to the component that took the press, so positions can lie outside
    // its bounds.
    call (onMouseDrag, e);
}

void LoudnessThresholdOverlayComponent::mouseUp (const juce::MouseEvent& e)
{
    call (onMouseUp, e);
}

void LoudnessThresholdOverlayComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    call (onMouseDoubleClick, e);
}

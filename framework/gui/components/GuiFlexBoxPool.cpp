/*
 * Hands out preallocated flex boxes in order, resetting each as it leaves the pool, until the
 * cursor is rewound.
 */
#include "framework/gui/components/GuiFlexBoxPool.h"

// At least one box must exist, because next falls back to boxes.back().
GuiFlexBoxPool::GuiFlexBoxPool (size_t numBoxes) : boxes (juce::jmax<size_t> (1, numBoxes)) {}

juce::FlexBox& GuiFlexBoxPool::next (int direction)
{
    if (cursor >= boxes.size())
        return boxes.back();
    auto& box = boxes[cursor++];
    // Drops the items and settings of the previous pass.
    box = juce::FlexBox();
    box.flexDirection = static_cast<juce::FlexBox::Direction> (juce::jlimit (0, 3, direction));
    return box;
}

juce::FlexBox& GuiFlexBoxPool::nextWithItem (juce::Component& component)
{
    auto& box = next (static_cast<int> (juce::FlexBox::Direction::row));
    box.items.add (juce::FlexItem (component).withFlex (1.0f));
    return box;
}

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <vector>

/** Reusable flex boxes for a page's layout passes: the editor rebuilds its rows and columns on every
    relayout (each resize, many parameter changes), and handing out boxes from this pool means no box is
    created or destroyed after construction; only a box's item array is released on reuse.

    The owner sets `cursor` to 0 at the start of each layout pass (rewind); a box handed out belongs to
    the current pass. Threads: the owner's ([message]). */
class GuiFlexBoxPool
{
public:
    static constexpr size_t defaultNumBoxes = 1024;

    /** A pool of `numBoxes` boxes (at least one), never resized afterwards. */
    explicit GuiFlexBoxPool (size_t numBoxes = defaultNumBoxes);

    /** The next box, reset to a default flex box (no wrapping, content and items stretched, justified to
        the start, no items, item storage released) with `direction` (juce::FlexBox::Direction: 0 row,
        1 row reversed, 2 column, 3 column reversed). Once every box is out, the last box again, not
        reset. [message] */
    juce::FlexBox& next (int direction);
    /** `next (0)` with one item for `component` appended, flex-grow 1. [message] */
    juce::FlexBox& nextWithItem (juce::Component& component);
    /** Starts a layout pass: cursor = 0. [message] */
    void rewind() noexcept { cursor = 0; }

    /** The boxes; references stay valid for the pool's life. */
    std::vector<juce::FlexBox> boxes;
    /** Index of the next box to hand out. */
    size_t cursor = 0;
};

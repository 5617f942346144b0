#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** A row of buttons kept at the top right of a parent (the editor's root component): placed left to
    right at y 5 with 4 pixels after each, so the row ends 4 pixels left of the parent's right edge. A
    null entry is a 4-pixel space. Non-owning; threads: [message]. */
class PluginButtonRow
{
public:
    /** The sum of (button width + 4) over the entries, a null entry counting 4. [message] */
    [[nodiscard]] int getTotalWidth() const;
    /** Places the buttons from x = parent width - total width, keeping their sizes, each brought to the
        front without taking keyboard focus. Nothing without a parent. [message] */
    void layout();
    /** Adds every button to the parent as a visible child in front of the others, then layout. [message] */
    void attach();
    /** Shows or hides the buttons whose visibility differs; when any changed, lays out again and, when
        showing, brings them to the front again. [message] */
    void setButtonsVisible (bool visible);

    juce::Component* parent = nullptr;
    std::vector<juce::Component*> buttons;

    static constexpr int gapPixels = 4;
    static constexpr int topPixels = 5;
};

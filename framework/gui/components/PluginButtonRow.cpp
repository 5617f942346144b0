/*
 * Keeps a row of buttons right-aligned in its parent by measuring the row first and then placing
 * it from left to right.
 */
#include "framework/gui/components/PluginButtonRow.h"

int PluginButtonRow::getTotalWidth() const
{
    int total = 0;
    for (auto* button : buttons)
        total += (button != nullptr ? button->getWidth() : 0) + gapPixels;
    return total;
}

void PluginButtonRow::layout()
{
    if (parent == nullptr)
        return;
    // In a parent 800 wide, buttons of 60 and 40 total 108: they start at 692 and 756, and the row
    // ends at 796.
    int x = parent->getWidth() - getTotalWidth();
    for (auto* button : buttons)
    {
        if (button != nullptr)
        {
            button->setTopLeftPosition (x, topPixels);
            button->toFront (false);
            x += button->getWidth();
        }
        x += gapPixels;
    }
}

void PluginButtonRow::attach()
{
    if (parent == nullptr)
        return;
    for (auto* button : buttons)
        if (button != nullptr)
            parent->addAndMakeVisible (button);
    layout();
}

void PluginButtonRow::setButtonsVisible (bool visible)
{
    bool changed = false;
    for (auto* button : buttons)
    {
        if (button != nullptr && button->isVisible() != visible)
        {
            button->setVisible (visible);
            changed = true;
        }
    }
    // Without a visibility change the row is neither moved nor raised, so repeated calls leave the
    // z-order alone.
    if (! changed)
        return;
    layout();
    if (visible)
        for (auto* button : buttons)
            if (button != nullptr)
                button->toFront (false);
}

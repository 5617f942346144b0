#pragma once

#include "framework/gui/components/GuiComponentManager.h"

class PluginLookAndFeelManager;

/** The product's named-component store: the framework's GuiComponentManager with the product's font
    and theme. Every control page is one. Components it creates take the theme's fancy font at height
    13 and, by kind: group frames and text editors the look of colour slot 1, hyperlinks the look of
    slot 3, list boxes the theme's output colour as outline and text, the normal colour at alpha 0.6 as
    background, and the look of slot 3.

    The look-and-feel manager is borrowed (it lives with the engine, longer than any page); without one
    the framework's defaults stay. Threads: [message]. */
class LoudnessGuiComponentManager : public GuiComponentManager
{
public:
    explicit LoudnessGuiComponentManager (PluginLookAndFeelManager* manager);
    ~LoudnessGuiComponentManager() override;

    /** The theme's fancy font at height 13 (the framework font without a manager). [message] */
    [[nodiscard]] juce::Font getFont() const override;
    /** Themes a new component by kind (see the class comment); other kinds are left alone. [message] */
    void styleComponent (juce::Component* component, int kind) override;

    /** The borrowed look-and-feel manager (null: none). */
    [[nodiscard]] PluginLookAndFeelManager* getLookAndFeelManager() const noexcept
    {
        return lookAndFeelManager;
    }

    /** Alpha of the list-box background over the normal colour. */
    static constexpr float listBoxBackgroundAlpha = 0.6f;

protected:
    PluginLookAndFeelManager* const lookAndFeelManager;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessGuiComponentManager)
};

#pragma once

/** The theme page's colour pickers on the control surface (source, normal, target, output) and the
    colour chooser each opens. A chosen colour is written into that slot's three colour parameters. In
    dark mode the user is asked first (asynchronously) whether to leave it, keeping the dark colours.

    Threads: [message] throughout. */

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class PluginLookAndFeelManager;
class PluginParams;

class LoudnessSurfaceThemeControls : private juce::ChangeListener
{
public:
    static constexpr int numSlots = 4;

    LoudnessSurfaceThemeControls (PluginParams& params,
                                  juce::Component& surface,
                                  PluginLookAndFeelManager* manager);
    ~LoudnessSurfaceThemeControls() override;

    /** The four pickers, children of the surface. */
    void buildPickers();
    /** Their click handlers, style flags and themes. */
    void connectPickers();
    /** Hides the pickers (a page shows what it places). */
    void hide();

    /** The colour chooser of theme slot 0 to 3 at `picker` (dark mode asks first, asynchronously). */
    void showThemeColourChooser (juce::Button* picker, int slot);

    juce::TextButton* getColourPicker (int slot) const noexcept
    {
        return colourPickers[static_cast<size_t> (slot)].get();
    }

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    PluginParams& params;
    juce::Component& surface;
    PluginLookAndFeelManager* const manager;
    std::array<std::unique_ptr<juce::TextButton>, numSlots> colourPickers;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LoudnessSurfaceThemeControls)
    JUCE_DECLARE_NON_COPYABLE (LoudnessSurfaceThemeControls)
};

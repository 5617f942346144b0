#pragma once

/** The windows the control surface opens and owns: at most one preset manager and one theme manager
    window (each new one replaces the previous of its type) and the file actions (the file-check
    window and the audio export), created on first use. They are deleted with the surface.

    A manager window's edits reach the surface through `listChanged` (every change of a shared list:
    the surface refills both selectors) and `reloadCurrent` (Save as Default and Factory Reset: the
    current preset or theme is loaded again, forced). The preset manager's Load goes through
    `loadPreset`, the page's selector, as the browser's does.

    Threads: [message] throughout. */

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class LoudnessAudioProcessor;
class LoudnessFileActions;
class LoudnessPresetManagerHolder;
class PluginLookAndFeelManager;

class LoudnessSurfaceWindows
{
public:
    struct Owner
    {
        std::function<void()> listChanged;
        std::function<void (bool themes)> reloadCurrent;
        /** The preset manager's Load: the preset of `id` (list index + 1) chosen in the page's selector;
            false when the selector cannot choose it. */
        std::function<bool (int id)> loadPreset;
    };

    /** Windows of `processor`, themed by `manager` (null: no file actions), centred on `surface`. */
    LoudnessSurfaceWindows (LoudnessAudioProcessor& processor,
                            PluginLookAndFeelManager* manager,
                            juce::Component& surface,
                            Owner owner);
    ~LoudnessSurfaceWindows();

    /** Opens a new preset manager window (themes: the theme manager), replacing the previous one. */
    void openManagerWindow (bool themes);
    [[nodiscard]] LoudnessPresetManagerHolder* getManagerWindow (bool themes) const noexcept
    {
        return themes ? themeManagerWindow.get() : presetManagerWindow.get();
    }
    /** The file-check window and the audio export, created on first use (null without a look-and-feel
        manager). */
    [[nodiscard]] LoudnessFileActions* getFileActions();
    /** The theme again for the windows that exist. */
    void refreshLookAndFeel();

private:
    LoudnessAudioProcessor& processor;
    PluginLookAndFeelManager* const manager;
    juce::Component& surface;
    Owner owner;
    std::unique_ptr<LoudnessPresetManagerHolder> presetManagerWindow, themeManagerWindow;
    /** Owns the file-check window (opened on demand) and the batch export dialog. */
    std::unique_ptr<LoudnessFileActions> fileActions;
    JUCE_DECLARE_WEAK_REFERENCEABLE (LoudnessSurfaceWindows)
    JUCE_DECLARE_NON_COPYABLE (LoudnessSurfaceWindows)
};

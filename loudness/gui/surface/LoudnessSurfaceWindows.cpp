/*
 * Creates, replaces and deletes the surface's secondary windows, and passes what happens in a
 * manager window on to the callbacks in `owner`. Each of those callbacks may be empty and is
 * tested when called. Closing is deferred through the message loop, so the close handler has to
 * cope with this object, or the window, being gone by then.
 */
#include "loudness/gui/surface/LoudnessSurfaceWindows.h"

#include "loudness/gui/dialogs/LoudnessFileActions.h"
#include "loudness/gui/presets/LoudnessPresetManager.h"

LoudnessSurfaceWindows::LoudnessSurfaceWindows (LoudnessAudioProcessor& processorToUse,
                                                PluginLookAndFeelManager* managerToUse,
                                                juce::Component& surfaceToUse,
                                                Owner ownerToUse)
    : processor (processorToUse),
      manager (managerToUse),
      surface (surfaceToUse),
      owner (std::move (ownerToUse))
{}

LoudnessSurfaceWindows::~LoudnessSurfaceWindows()
{
    fileActions.reset();
    themeManagerWindow.reset();
    presetManagerWindow.reset();
}

void LoudnessSurfaceWindows::openManagerWindow (bool themes)
{
    auto& window = themes ? themeManagerWindow : presetManagerWindow;
    // The old window is destroyed before its successor is built, so two of one type never coexist.
    window.reset();
    window = std::make_unique<LoudnessPresetManagerHolder> (processor, getPresetType (themes), manager);
    auto& page = window->getManager();
    // Capturing `this` plainly works because the window belongs to this object and is deleted with
    // it.
    page.onListChanged = [this] {
        if (owner.listChanged)
            owner.listChanged();
    };
    page.onReloadCurrent = [this, themes] {
        if (owner.reloadCurrent)
            owner.reloadCurrent (themes);
    };
    // An unset loadPreset counts as a failed load and returns false.
    if (! themes)
        page.loadThroughSelector = [this] (int id) { return owner.loadPreset && owner.loadPreset (id); };
    juce::WeakReference<LoudnessSurfaceWindows> safe (this);
    auto* opened = window.get();
    // `opened` is only compared, never dereferenced. If the window was replaced before the
    // deferred call runs, the pointers differ and the new window stays open.
    window->onCloseRequested = [safe, themes, opened] {
        // Deleted from the message loop, after the close button's handler returned.
        juce::MessageManager::callAsync ([safe, themes, opened] {
            if (safe == nullptr)
                return;
            auto& w = themes ? safe->themeManagerWindow : safe->presetManagerWindow;
            if (w.get() == opened)
                w.reset();
        });
    };
    window->setVisible (true);
}

LoudnessFileActions* LoudnessSurfaceWindows::getFileActions()
{
    // Without a manager nothing is created, so callers must expect null; a later call returns the
    // same object.
    if (fileActions == nullptr && manager != nullptr)
        fileActions = std::make_unique<LoudnessFileActions> (processor, *manager, surface);
    return fileActions.get();
}

void LoudnessSurfaceWindows::refreshLookAndFeel()
{
    // File actions not yet in use are not created just to be restyled.
    if (fileActions != nullptr)
        fileActions->refreshLookAndFeel();
}

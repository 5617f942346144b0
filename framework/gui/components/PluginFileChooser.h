#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** Keeps one asynchronous file dialog and its callback alive: JUCE's asynchronous chooser must outlive
    its dialog, and the callback what it captures. A new launch replaces both (an open dialog of the
    previous chooser closes). Threads: [message]. */
class PluginFileChooser
{
public:
    using Callback = std::function<void (const juce::FileChooser&)>;

    /** Makes a new chooser (title, initial file, patterns, native dialog, packages as folders, parent)
        the held one and launches it asynchronously with `flags` (juce::FileBrowserComponent flags) and a
        copy of `callback`. */
    void launch (const juce::String& title,
                 const juce::File& initialFile,
                 const juce::String& patterns,
                 int flags,
                 Callback&& newCallback,
                 bool useNativeDialog,
                 bool treatFilePackagesAsDirectories,
                 juce::Component* parent);

    /** The held chooser (null before the first launch). */
    [[nodiscard]] juce::FileChooser* getChooser() const noexcept { return chooser.get(); }

    Callback callback;
    std::unique_ptr<juce::FileChooser> chooser;
};

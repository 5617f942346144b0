/*
 * Opens a file dialog without blocking, keeping the chooser and its callback beyond the launch
 * call.
 */
#include "framework/gui/components/PluginFileChooser.h"

void PluginFileChooser::launch (const juce::String& title,
                                const juce::File& initialFile,
                                const juce::String& patterns,
                                int flags,
                                Callback&& newCallback,
                                bool useNativeDialog,
                                bool treatFilePackagesAsDirectories,
                                juce::Component* parent)
{
    callback = std::move (newCallback);
    // The chooser must outlive this call, as destroying it ends the dialog; a new launch therefore
    // replaces the one before.
    chooser = std::make_unique<juce::FileChooser> (
        title, initialFile, patterns, useNativeDialog, treatFilePackagesAsDirectories, parent);
    chooser->launchAsync (flags, callback, nullptr);
}

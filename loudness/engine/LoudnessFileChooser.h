#pragma once

/** The engine's seam to an asynchronous file chooser.

    Snapshot import and export ask the user for a file. The dialogs live with the GUI (which may not be
    included here), so the engine holds an implementation of this interface that the GUI layer provides
    over its own asynchronous chooser; tests provide a fake that answers at once.

    Threads: [message]. The callback runs on the message thread once the user has confirmed or cancelled.
*/

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace juce
{
class Component;
}

class LoudnessFileChooser
{
public:
    enum class Mode
    {
        open, ///< choose an existing file
        save  ///< choose a file to write
    };

    struct Request
    {
        juce::String title;
        juce::File initialFile;
        juce::String patterns;
        Mode mode = Mode::open;
        bool useNativeDialog = true;
        bool treatFilePackagesAsDirectories = false;
        juce::Component* parent = nullptr;
    };

    /** Receives the chosen local file, or nothing when the user cancelled or chose something that is not
        a local file. */
    using Callback = std::function<void (std::optional<juce::File>)>;

    virtual ~LoudnessFileChooser() = default;

    /** Replaces any chooser still open with a new one and launches it asynchronously. [message] */
    virtual void launch (const Request& request, Callback callback) = 0;
};

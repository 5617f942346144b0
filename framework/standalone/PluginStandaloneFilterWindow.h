#pragma once

/** The standalone program's window and the plug-in holder inside it.

    `PluginStandalonePluginHolder` is JUCE's standalone plug-in holder (plug-in instance, audio device
    manager, processor player) that can carry a plug-in state across a re-creation of the plug-in.
    `PluginStandaloneFilterWindow` is the framework's own document window around a holder it is given:
    it shows the plug-in's editor, carries an "Options" button in its title bar with the Options menu,
    remembers its position in the settings ("windowX", "windowY") and hands its close button and the
    "Reset to defaults..." command back to the application through callbacks instead of quitting.

    Everything the window shows (menu, audio settings dialog, file choosers, alerts) is asynchronous:
    no nested modal loop runs. Everything here runs on the message thread; the holder's audio callback
    runs on the audio device's thread inside JUCE. */

#include "framework/core/PluginStateValues.h"

#include <juce_audio_utils/juce_audio_utils.h>

// JUCE's standalone holder header relies on the modules above being included first.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PluginStandalonePluginHolder : public juce::StandalonePluginHolder
{
public:
    /** JUCE's holder on `settings` (not owned): restores "audioSetup", "shouldMuteInput" and
        "filterState", opens the audio devices (a machine without any goes on without one) and starts
        the player. MIDI devices are not opened automatically. */
    explicit PluginStandalonePluginHolder (juce::PropertySet* settings);
    /** Stores "audioSetup" and "shouldMuteInput", deletes the plug-in. */
    ~PluginStandalonePluginHolder() override;

    /** Creates the plug-in through the product's creation entry, prepares it for 44100 Hz and 512
        samples, and gives it the pending state when one was set. */
    void createPlugin() override;

    /** The state the next createPlugin applies. */
    juce::MemoryBlock pendingState;
    bool hasPendingState = false;

    JUCE_DECLARE_NON_COPYABLE (PluginStandalonePluginHolder)
};

//==============================================================================
class PluginStandaloneFilterWindow : public juce::DocumentWindow
{
public:
    static constexpr const char* windowXKey = "windowX";
    static constexpr const char* windowYKey = "windowY";
    static constexpr const char* filterStateKey = "filterState";
    /** The value of "windowX" or "windowY" that stands for none saved. */
    static constexpr int noSavedPosition = -100;

    enum MenuItem
    {
        audioSettingsItem = 1,
        saveStateItem = 2,
        loadStateItem = 3,
        resetItem = 4
    };

    /** Takes the holder; `onReset` runs for "Reset to defaults...", `onClose` for the close button.
        The window is placed from the saved position (see placeWindow) but not shown. */
    PluginStandaloneFilterWindow (const juce::String& title,
                                  juce::Colour backgroundColour,
                                  std::unique_ptr<PluginStandalonePluginHolder> holder,
                                  std::function<void()> onReset,
                                  std::function<void()> onClose);
    /** Stores "windowX" and "windowY", stops the audio, removes the editor and deletes the holder. */
    ~PluginStandaloneFilterWindow() override;

    /** Where a window of this size opens: with no saved position (either value absent or -100)
        centred on the primary display's user area; a saved position that lies on no display at all
        (a monitor that is gone) also centres it; otherwise the saved position in the user area of the
        display it overlaps most, pulled back inside that area whenever the window fits. With no
        displays (0, 0). `userAreas[0]` is the primary display. [any] */
    [[nodiscard]] static juce::Point<int> placeWindow (std::optional<juce::Point<int>> saved,
                                                       juce::Point<int> size,
                                                       const std::vector<juce::Rectangle<int>>& userAreas);
    /** The saved position in `settings`, if both keys hold a value other than -100. */
    [[nodiscard]] static std::optional<juce::Point<int>> readSavedPosition (juce::PropertySet* settings);

    [[nodiscard]] PluginStandalonePluginHolder* getPluginHolder() const noexcept { return holder.get(); }
    [[nodiscard]] juce::AudioProcessor* getAudioProcessor() const noexcept;
    [[nodiscard]] juce::TextButton& getOptionsButton() noexcept { return optionsButton; }
    /** The editor shown in the window (null when there is no content). */
    [[nodiscard]] juce::Component* getEditor() const noexcept;

    /** What "Load a saved state..." accepts (a bounded read, like "--loadPreset"). */
    void setStateFileLimits (const PluginStateValues::XmlLimits& limits) { stateLimits = limits; }

    /** The Options menu at the Options button, shown without blocking. */
    void showOptionsMenu();
    /** Carries out a menu item (0 and unknown ids do nothing). */
    void handleMenuResult (int result);

    /** Stops playing, removes the editor, deletes the plug-in, removes "filterState", creates the
        plug-in again (with the holder's pending state, if any), shows its editor and plays again. */
    void resetToDefaultState();
    /** Removes "windowX" and "windowY" and centres the window on its display, keeping its size. */
    void forgetPositionAndCentre();
    /** Detaches the plug-in from the player and removes the editor (before a rebuild). */
    void detachContent();

    /** The close button: calls onClose; never quits by itself. */
    void closeButtonPressed() override;
    void resized() override;

    /** The last error of a state file command (empty when none): also shown in an alert. */
    [[nodiscard]] juce::String getLastStateFileError() const { return lastStateFileError; }
    /** Loads or saves a state file as the menu's commands do after their chooser (errors alerted). */
    void loadStateFile (const juce::File& file);
    void saveStateFile (const juce::File& file);

private:
    class Content;

    void updateContent();
    void layoutOptionsButton();
    [[nodiscard]] juce::File getLastStateFile() const;
    void setLastStateFile (const juce::File& file);
    void showStateFileError (const juce::String& title, const juce::String& error);

    std::unique_ptr<PluginStandalonePluginHolder> holder;
    std::function<void()> onReset;
    std::function<void()> onClose;
    juce::TextButton optionsButton { "Options" };
    std::unique_ptr<juce::FileChooser> chooser;
    PluginStateValues::XmlLimits stateLimits;
    juce::String lastStateFileError;

    JUCE_DECLARE_NON_COPYABLE (PluginStandaloneFilterWindow)
};

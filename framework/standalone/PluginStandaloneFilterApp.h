#pragma once

/** The framework's standalone application: command line first, window only when needed.

    Start-up reads the process arguments once, before any window or audio device exists, and either
    prints the usage, runs a registered command-line handler, dumps the parameter traits, runs a
    capture, or creates and shows the window (PluginStandaloneFilterWindow around the plug-in holder).
    Headless command-line modes therefore work on machines without a display.

    A product derives from this class and overrides the virtual operations it needs (usage text,
    traits dump, option handlers, window hooks). Everything here runs on the message thread.
*/

#include "framework/core/PluginCliHelpers.h"
#include "framework/core/PluginStateValues.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "framework/standalone/PluginStandaloneFilterWindow.h"

#include <functional>
#include <memory>
#include <vector>

/** Options that start-up reads from the command line. */
struct StandaloneOptions
{
    bool help = false;
    juce::String loadPreset;
    juce::String savePreset;
};

/** A command-line mode that runs without a window: given the arguments and an exit code to set,
    returns true when it handled the run (the application then quits with that code). */
using StandaloneOptionHandler = std::function<bool (const juce::ArgumentList& args, int& exitCode)>;

/** Ordered list of option handlers; the registration hook runs once. */
struct StandaloneOptionRegistry
{
    std::vector<StandaloneOptionHandler> handlers;
    bool registered = false;

    /** Appends a handler. [message] */
    void add (StandaloneOptionHandler handler) { handlers.push_back (std::move (handler)); }
};

//==============================================================================
class PluginStandaloneFilterApp : public juce::JUCEApplication
{
public:
    PluginStandaloneFilterApp();
    ~PluginStandaloneFilterApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    /** The start-up sequence; the command-line text is not read (the argument array is). */
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    /** Saves the plug-in state under "filterState", then quits (retried while modal components are
        being dismissed). A termination signal (SIGTERM, SIGINT: a session ending, a service manager)
        takes the same path once the window is shown. */
    void systemRequestedQuit() override;

    //==============================================================================
    /** Builds the plug-in holder on the settings file and the window around it (its close button
        calls requestQuit, its reset command resetToDefaults). Needs a display. */
    virtual PluginStandaloneFilterWindow* createWindow();
    /** Reads "--help", "--loadPreset=" and "--savePreset=". */
    virtual StandaloneOptions parseOptions (const juce::ArgumentList& args);
    /** The application name followed by the usage text; every line ends with a line feed. */
    virtual juce::String printUsage();
    /** Called after the option handlers declined, before the traits dump; nothing by default. */
    virtual void prepareStartup (const juce::ArgumentList& args);
    /** "--dump-param-traits": writes the framework processor's traits to "--dump-param-traits-path="
        (or the default path); exit code 0 on success, 1 on failure. False without the option. */
    virtual bool dumpParameterTraits (const juce::ArgumentList& args, int& exitCode);
    /** Scripted capture; false by default (not handled). */
    virtual bool runCapture (const juce::ArgumentList& args, int& exitCode);
    /** Asked before the window is created; true by default. False leaves the application running
        without a window. */
    virtual bool shouldCreateWindow (const juce::ArgumentList& args);
    /** The window's close button goes through here; calls systemRequestedQuit. */
    virtual void requestQuit();
    /** Called once the new window exists; nothing by default. */
    virtual void windowCreated (const juce::ArgumentList& args);
    /** Applies "--loadPreset" (loadStatePresetOption), then "--savePreset" (saveStatePresetOption)
        to `processor` (the window's plug-in, or the windowless one of a save run); returns the first
        error text (ending in a line feed), empty on success. Empty option values are skipped. */
    virtual juce::String applyPresetOptions (juce::AudioProcessor* processor,
                                             const StandaloneOptions& options);
    /** The framework's preset step on a given processor (may be null). */
    static juce::String applyStatePresetOptions (juce::AudioProcessor* processor,
                                                 const StandaloneOptions& options,
                                                 const PluginStateValues::XmlLimits& limits);
    /** What a state file loaded with "--loadPreset" may hold (PluginStateValues::readBinaryXml). */
    virtual PluginStateValues::XmlLimits getStateFileLimits();
    /** Adjusts the window before it is first shown: the Options button is drawn in theme colours
        (component property "themed"), and the title bar carries minimise, maximise and close on the
        right. */
    virtual void configureWindow (const juce::ArgumentList& args);
    /** Rebuilds the window's plug-in in its default state, forgets the window position and centres
        the window ("Reset to defaults..."). */
    virtual void resetToDefaults();
    /** Called the first time the window is shown; nothing by default. */
    virtual void windowShown (const juce::ArgumentList& args);
    /** The last step of shutdown; nothing by default. */
    virtual void afterShutdown();
    /** The product's hook for command-line modes that run without a window; adds none here. */
    virtual void registerStandaloneOptionHandlers (StandaloneOptionRegistry& registry);

    //==============================================================================
    /** Creates the window once and applies the preset options; an error text (window deleted) or
        empty. */
    juce::String createAndConfigureWindow (const juce::ArgumentList& args);
    /** Shows the window and brings it to the front. */
    void showWindow (const juce::ArgumentList& args);
    /** The plug-in of the window's holder, or nullptr. */
    juce::AudioProcessor* getProcessor() const;
    /** The window (null before createAndConfigureWindow and after shutdown). */
    PluginStandaloneFilterWindow* getWindow() const noexcept { return window.get(); }
    /** The window's Options button, or nullptr without a window. */
    juce::Button* findOptionsButton() const;
    /** Re-creates the window's plug-in: without `reset` the new instance gets the old one's state and
        the window stays where it is; with `reset` it starts from its defaults and the window forgets
        its position and is centred. `duringRebuild` runs between taking the plug-in down and creating
        the new one; its text is returned ("The standalone window is unavailable" without a window). */
    juce::String rebuildWindow (bool reset, const std::function<juce::String()>& duringRebuild);
    /** The theme record of the window (slot 3 becomes JUCE's default look-and-feel once a window is
        made). */
    PluginLookAndFeelManager& getLookAndFeelManager() noexcept { return lookAndFeelManager; }
    /** Stores the plug-in state under "filterState" and hides the window. */
    void savePluginState();
    /** Sets the return value and quits. */
    void quitWithExitCode (int exitCode);
    /** Runs the registration hook once, then the handlers in order until one returns true. */
    bool runOptionHandlers (const juce::ArgumentList& args, int& exitCode);

protected:
    /** Usage lines shared by the framework and products (after the application name). */
    static juce::String frameworkUsageText();

    PluginLookAndFeelManager lookAndFeelManager;
    juce::ApplicationProperties properties;
    std::unique_ptr<PluginStandaloneFilterWindow> window;
    bool windowWasShown = false;
    /** Set once a window was made: only then is there a desktop (with its look-and-feel) to tear down. */
    bool desktopUsed = false;

private:
    class QuitSignalWatcher;

    void storeFilterState();
    /** "--savePreset" without a window: a plug-in made as the window's holder makes it, given the
        remembered state, then the preset options; the exit code (1 with the error on stderr). */
    int savePresetWithoutWindow (const StandaloneOptions& options);
    StandaloneOptionRegistry optionRegistry;
    std::unique_ptr<QuitSignalWatcher> quitSignalWatcher;

    JUCE_DECLARE_NON_COPYABLE (PluginStandaloneFilterApp)
};

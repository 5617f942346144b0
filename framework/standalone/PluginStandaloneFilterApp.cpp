/*
 * Runs the plug-in as a desktop application. Start-up tries the windowless command-line modes in a
 * fixed order and goes on to create, configure and show a window when none of them ends the run.
 * The plug-in state is remembered between runs as text in the user settings: quitting with a
 * window stores it, and a windowless preset save reads it back. The window's quit callback and
 * termination signals meet in one quit path, which stores the state before it stops the message
 * loop. Teardown then releases the window before the settings it uses.
 */
#include "framework/standalone/PluginStandaloneFilterApp.h"

#include "framework/core/PluginFiles.h"
#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/lookandfeel/PluginStyleFlags.h"
#include "framework/plugin/PluginAudioProcessor.h"
#include "framework/standalone/PluginStateFiles.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <iostream>

#if JUCE_LINUX || JUCE_BSD
#include <sys/eventfd.h>
#include <unistd.h>
#endif

namespace
{
constexpr const char* applicationVersion = "6.1.6";
// Settings key of the remembered plug-in state. storeFilterState writes it and
// savePresetWithoutWindow reads it, so renaming it would orphan the state that earlier runs
// stored.
constexpr const char* filterStateKey = "filterState";
// Delay before a quit request is retried while modal components are being dismissed.
constexpr int quitRetryDelayMs = 100;
#if ! (JUCE_LINUX || JUCE_BSD)
// How often the message thread looks for a termination signal where it cannot be woken by one.
constexpr int signalPollMs = 50;
#endif
constexpr const char* unavailableWindowText = "The standalone window is unavailable";

using SignalAction = struct sigaction;

// Raised by the signal handler (a lock-free store is all it may do), read on the message thread.
std::atomic<bool> quitSignalled { false };
// An atomic built on a lock could deadlock here, if the signal interrupted the very thread that
// holds the lock.
static_assert (std::atomic<bool>::is_always_lock_free);
#if JUCE_LINUX || JUCE_BSD
// The descriptor the handler writes to wake the message thread's event loop (write is
// async-signal-safe); -1 while no watcher exists.
std::atomic<int> quitSignalDescriptor { -1 };
static_assert (std::atomic<int>::is_always_lock_free);
#endif

extern "C" void onQuitSignal (int)
{
    // The flag is set before the descriptor is written, so the message thread finds it raised when
    // the write wakes it.
    quitSignalled.store (true);
#if JUCE_LINUX || JUCE_BSD
    if (const int fd = quitSignalDescriptor.load(); fd >= 0)
    {
        // write may change errno, and the interrupted code may be about to read its own value, so
        // it is put back afterwards.
        const int savedErrno = errno;
        // An eventfd accepts 8-byte integers and adds them to its counter, hence the fixed-width
        // type.
        const std::uint64_t one = 1;
        (void) ! ::write (fd, &one, sizeof (one));
        errno = savedErrno;
    }
#endif
}

/** The theme of the standalone window until the plug-in's own parameters say otherwise. */
const std::array<juce::Colour, PluginLookAndFeelManager::numColourSlots> standaloneColours {
    juce::Colour (0xff3d6882), juce::Colour (0xfff1f1f1), juce::Colour (0xff728997), juce::Colour (0xff4a4f54)
};

/** JUCE's standalone window needs an X11 display; without one it would crash. */
bool hasDisplay()
{
#if JUCE_LINUX || JUCE_BSD
    // An empty DISPLAY counts as no display, just like an unset one.
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
#else
    return true;
#endif
}
} // namespace

/** Turns SIGTERM and SIGINT into the application's quit request, on the message thread: the state is
    saved and the window closes as if its close button had been pressed. On Linux the handler wakes the
    message thread through an eventfd that JUCE's event loop watches, so nothing polls while no signal
    comes. */
class PluginStandaloneFilterApp::QuitSignalWatcher
#if ! (JUCE_LINUX || JUCE_BSD)
    : private juce::Timer
#endif
{
public:
    // Prepares the flag and the wake-up descriptor first and installs the handlers last, so a
    // signal that comes right after installation finds both ready. The earlier signal actions are
    // kept for the destructor.
    explicit QuitSignalWatcher (PluginStandaloneFilterApp& appToUse) : app (appToUse)
    {
        quitSignalled.store (false);
#if JUCE_LINUX || JUCE_BSD
        // Non-blocking, so neither the handler's write nor the read in signalArrived can stall;
        // close-on-exec keeps child processes from inheriting the descriptor.
        event = eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (event >= 0)
        {
            juce::LinuxEventLoop::registerFdCallback (event, [this] (int fd) { signalArrived (fd); });
            // Published after the callback is registered, so a write by the handler has a
            // listener.
            quitSignalDescriptor.store (event);
        }
#endif
        SignalAction action {};
        action.sa_handler = onQuitSignal;
        sigemptyset (&action.sa_mask);
        sigaction (SIGTERM, &action, &previousTerm);
        sigaction (SIGINT, &action, &previousInt);
#if ! (JUCE_LINUX || JUCE_BSD)
        startTimer (signalPollMs);
#endif
    }

    ~QuitSignalWatcher()
    {
        // The old actions come back first, so new signals no longer reach onQuitSignal while the
        // rest is taken down.
        sigaction (SIGTERM, &previousTerm, nullptr);
        sigaction (SIGINT, &previousInt, nullptr);
#if JUCE_LINUX || JUCE_BSD
        if (event >= 0)
        {
            // The descriptor is withdrawn before it is closed, because the system may give a
            // closed number to another file, which the handler would then write to.
            quitSignalDescriptor.store (-1);
            juce::LinuxEventLoop::unregisterFdCallback (event);
            close (event);
        }
#else
        stopTimer();
#endif
    }

    // Not copyable: the registered callback captures this, and a copy would restore the signal
    // actions and close the descriptor a second time.
    QuitSignalWatcher (const QuitSignalWatcher&) = delete;
    QuitSignalWatcher& operator= (const QuitSignalWatcher&) = delete;

private:
#if JUCE_LINUX || JUCE_BSD
    void signalArrived (int fd)
    {
        // The read sets the counter back to zero; otherwise the descriptor would stay readable and
        // the event loop would call back again and again.
        eventfd_t value = 0;
        (void) eventfd_read (fd, &value);
        // exchange reads and clears the flag in one step. quitRequested lets a single quit request
        // through, so a second Ctrl+C during the quit is ignored.
        if (quitSignalled.exchange (false) && ! quitRequested)
        {
            quitRequested = true;
            app.requestQuit();
        }
    }

    int event = -1;
    bool quitRequested = false;
#else
    void timerCallback() override
    {
        if (! quitSignalled.exchange (false))
            return;
        // Stopping the timer does the job quitRequested does on Linux: one signal, one quit
        // request.
        stopTimer();
        app.requestQuit();
    }
#endif

    // Outlives the watcher: the application owns it and drops it at the start of shutdown().
    PluginStandaloneFilterApp& app;
    SignalAction previousTerm {};
    SignalAction previousInt {};
};

//==============================================================================
PluginStandaloneFilterApp::PluginStandaloneFilterApp()
{
    // Set before any processor exists, so code that asks JUCE's PluginHostType during construction
    // gets the standalone answer, also for the processor that dumpParameterTraits creates
    // directly.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;

    // These options decide where the settings file lies: on Linux, the application name plus
    // ".settings" under ~/.config. Changing them makes the application lose sight of the state it
    // remembered.
    juce::PropertiesFile::Options options;
    options.applicationName = getApplicationName();
    options.filenameSuffix = ".settings";
    options.folderName = "~/.config";
    options.osxLibrarySubFolder = "Application Support";
    properties.setStorageParameters (options);
}

PluginStandaloneFilterApp::~PluginStandaloneFilterApp()
{
    // The window goes before the members it relies on, such as properties, whatever order they are
    // declared in.
    window = nullptr;
}

const juce::String PluginStandaloneFilterApp::getApplicationName()
{
    return PluginIdentity::pluginName;
}

const juce::String PluginStandaloneFilterApp::getApplicationVersion()
{
    return applicationVersion;
}

bool PluginStandaloneFilterApp::moreThanOneInstanceAllowed()
{
    // A second start is a process of its own, so a command-line mode can run while a window is
    // open elsewhere.
    return true;
}

void PluginStandaloneFilterApp::anotherInstanceStarted (const juce::String&) {}

void PluginStandaloneFilterApp::initialise (const juce::String&)
{
    const auto args = getProcessCliArguments();
    const auto options = parseOptions (args);

    if (options.help)
    {
        std::cout << printUsage() << std::flush;
        // quit only asks the message loop to stop and then comes back, so each branch that calls
        // quitWithExitCode also has to return.
        quitWithExitCode (0);
        return;
    }

    // Replacement files that an interrupted earlier run left behind (its state file, capture output,
    // reports) are removed before this run writes anything.
    (void) PluginReplacementFile::sweepInterruptedWrites();

    // Command-line modes that need no window run here, before any window or audio device exists.
    int exitCode = 0;
    if (runOptionHandlers (args, exitCode))
    {
        quitWithExitCode (exitCode);
        return;
    }

    prepareStartup (args);

    // Reset because a handler that declined the run may still have changed the value.
    exitCode = 0;
    if (dumpParameterTraits (args, exitCode))
    {
        quitWithExitCode (exitCode);
        return;
    }

    exitCode = 0;
    const bool captureRequested = hasCliOption (args, "--capture") || hasCliOption (args, "--captureName");
    // Asking for a capture is not enough: when runCapture returns false, start-up goes on towards
    // the window.
    if (captureRequested && runCapture (args, exitCode))
    {
        quitWithExitCode (exitCode);
        return;
    }

    // A save run needs no window (nor a display): the plug-in alone takes the remembered state and the
    // preset options, and writes the file.
    if (options.savePreset.isNotEmpty())
    {
        quitWithExitCode (savePresetWithoutWindow (options));
        return;
    }

    // Returns without quitting, so the application keeps running with no window.
    if (! shouldCreateWindow (args))
        return;

    // Tested this late so that the windowless modes above also work without a display.
    if (! hasDisplay())
    {
        std::cerr << "No display available: the window of " << getApplicationName()
                  << " needs an X11 display (DISPLAY is not set). Use --help for the command-line modes."
                  << std::endl;
        quitWithExitCode (1);
        return;
    }

    if (const auto error = createAndConfigureWindow (args); error.isNotEmpty())
    {
        std::cerr << error << std::flush;
        quitWithExitCode (1);
        return;
    }

    showWindow (args);
}

void PluginStandaloneFilterApp::shutdown()
{
    // Only a run that made a window has a desktop whose look-and-feel to reset: asking a headless
    // run's would create the desktop, and with it JUCE's window-system and theme queries (a
    // "gsettings" child process on Linux).
    quitSignalWatcher = nullptr;
    if (desktopUsed)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    // The window's holder was given the settings object that properties owns, and closeFiles
    // deletes that object, so the window has to go first.
    window = nullptr;
    windowWasShown = false;
    properties.closeFiles();
    afterShutdown();
}

void PluginStandaloneFilterApp::systemRequestedQuit()
{
    // Stored before anything is dismissed, and again on each retry, so the last attempt keeps the
    // latest state.
    storeFilterState();

    // True means modal components were open. They need the message loop to finish closing, so the
    // quit is tried again after 100 ms instead of pulling the window away beneath them.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay (quitRetryDelayMs, [] {
            // The application is looked up again instead of being captured, since it may be gone
            // when the timer fires.
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
        return;
    }

    quit();
}

void PluginStandaloneFilterApp::storeFilterState()
{
    // Runs without a window or without settings leave the remembered state as it was.
    if (window == nullptr || window->getPluginHolder() == nullptr)
        return;

    auto& holder = *window->getPluginHolder();
    if (holder.settings == nullptr || holder.processor == nullptr)
        return;

    juce::MemoryBlock state;
    holder.processor->getStateInformation (state);
    // JUCE's own base64 form, which carries the block size, so it must be read with
    // MemoryBlock::fromBase64Encoding. The settings file is brought up to date at the latest by
    // closeFiles in shutdown().
    holder.settings->setValue (filterStateKey, state.toBase64Encoding());
}

//==============================================================================
PluginStandaloneFilterWindow* PluginStandaloneFilterApp::createWindow()
{
    auto holder = std::make_unique<PluginStandalonePluginHolder> (properties.getUserSettings());
    // Taken before the application installs its own default look-and-feel.
    const auto background =
        juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    // Ownership passes to the caller, which puts the pointer into window. The callbacks capture
    // this, which is sound because the application outlives its window.
    auto* created = new PluginStandaloneFilterWindow (
        getApplicationName(),
        background,
        std::move (holder),
        [this] { resetToDefaults(); },
        [this] { requestQuit(); });
    created->setStateFileLimits (getStateFileLimits());
    return created;
}

StandaloneOptions PluginStandaloneFilterApp::parseOptions (const juce::ArgumentList& args)
{
    // An empty path stands for "option not given" wherever these fields are tested.
    StandaloneOptions options;
    options.help = hasCliOption (args, "--help");
    options.loadPreset = getCliOptionValue (args, "--loadPreset");
    options.savePreset = getCliOptionValue (args, "--savePreset");
    return options;
}

juce::String PluginStandaloneFilterApp::frameworkUsageText()
{
    // Starts with a space because printUsage puts the application name directly before it.
    return " standalone CLI\n"
           "\n"
           "Usage:\n"
           "  <standalone-app> [--help] [--loadPreset=<path>] [--savePreset=<path>] [--dump-param-traits]\n"
           "\n"
           "Options:\n"
           "  --help               Show this help and exit.\n"
           "  --loadPreset=<path>  Load a preset/state file before opening the window.\n"
           "  --savePreset=<path>  Save the resulting preset/state file and exit.\n"
           "  --dump-param-traits  Write parameter metadata to JSON and exit.\n"
           "  --dump-param-traits-path=<path>\n"
           "                       Override the parameter metadata output path.\n"
           "\n"
           "Notes:\n"
           "  --loadPreset and --savePreset use the same file format as the standalone\n"
           "  app's \"Save current state...\" and \"Load a saved state...\" commands.\n";
}

juce::String PluginStandaloneFilterApp::printUsage()
{
    return getApplicationName() + frameworkUsageText();
}

void PluginStandaloneFilterApp::prepareStartup (const juce::ArgumentList&) {}

bool PluginStandaloneFilterApp::dumpParameterTraits (const juce::ArgumentList& args, int& exitCode)
{
    // A false return means the option is absent and start-up continues; exitCode is then left
    // alone.
    if (! hasCliOption (args, "--dump-param-traits"))
        return false;

    const auto path = getCliOptionValue (args, "--dump-param-traits-path");
    // A processor made for this run alone; no remembered state is loaded into it here.
    PluginAudioProcessor processor;
    exitCode = processor.dumpParamTraits (path) ? 0 : 1;
    return true;
}

bool PluginStandaloneFilterApp::runCapture (const juce::ArgumentList&, int&)
{
    // Claims nothing, so initialise goes on as if no capture had been asked for.
    return false;
}

bool PluginStandaloneFilterApp::shouldCreateWindow (const juce::ArgumentList&)
{
    return true;
}

void PluginStandaloneFilterApp::requestQuit()
{
    // Shared by the window's quit callback and the signal watcher, so both store the state and
    // wait for modal components.
    systemRequestedQuit();
}

void PluginStandaloneFilterApp::windowCreated (const juce::ArgumentList&) {}

juce::String PluginStandaloneFilterApp::applyPresetOptions (juce::AudioProcessor* processor,
                                                            const StandaloneOptions& options)
{
    return applyStatePresetOptions (processor, options, getStateFileLimits());
}

int PluginStandaloneFilterApp::savePresetWithoutWindow (const StandaloneOptions& options)
{
    // The plug-in as the window's holder makes it, with the state the last window run remembered.
    std::unique_ptr<juce::AudioProcessor> processor (
        createPluginFilterOfType (juce::AudioProcessor::wrapperType_Standalone));
    if (processor == nullptr)
    {
        std::cerr << "Failed to create the standalone processor." << std::endl;
        return 1;
    }
    processor->disableNonMainBuses();
    // No audio device sets the format in this run, so a fixed rate and block size are given before
    // any state is loaded.
    processor->setRateAndBufferSizeDetails (44100.0, 512);
    if (auto* settings = properties.getUserSettings())
    {
        juce::MemoryBlock remembered;
        // Text that does not decode, or decodes to nothing, is skipped and the processor keeps its
        // initial state.
        if (remembered.fromBase64Encoding (settings->getValue (filterStateKey)) && remembered.getSize() > 0)
            processor->setStateInformation (remembered.getData(), (int) remembered.getSize());
    }
    // Comes after the remembered state, so a preset given with --loadPreset is applied on top of
    // it before the save.
    if (const auto error = applyPresetOptions (processor.get(), options); error.isNotEmpty())
    {
        std::cerr << error << std::flush;
        return 1;
    }
    return 0;
}

juce::String PluginStandaloneFilterApp::applyStatePresetOptions (juce::AudioProcessor* processor,
                                                                 const StandaloneOptions& options,
                                                                 const PluginStateValues::XmlLimits& limits)
{
    // Loading comes before saving, so giving both options writes the loaded state to the new file.
    // A failed load returns its message before the save target is touched.
    if (options.loadPreset.isNotEmpty())
        if (auto error = loadStatePresetOption (processor, options.loadPreset, limits); error.isNotEmpty())
            return error;
    if (options.savePreset.isEmpty())
        return {};
    return saveStatePresetOption (processor, options.savePreset);
}

PluginStateValues::XmlLimits PluginStandaloneFilterApp::getStateFileLimits()
{
    // The default limits; the window and both preset paths ask here, so they follow the same ones.
    return {};
}

void PluginStandaloneFilterApp::configureWindow (const juce::ArgumentList&)
{
    if (auto* button = findOptionsButton())
        button->getProperties().set (PluginStyleFlags::themed, true);
    // The false puts the title bar buttons on the right-hand side.
    if (window != nullptr)
        window->setTitleBarButtonsRequired (juce::DocumentWindow::allButtons, false);
}

void PluginStandaloneFilterApp::resetToDefaults()
{
    // The text can be dropped: with no function to run in between, it is empty unless there is no
    // window to rebuild.
    juce::ignoreUnused (rebuildWindow (true, {}));
}

juce::Button* PluginStandaloneFilterApp::findOptionsButton() const
{
    return window != nullptr ? &window->getOptionsButton() : nullptr;
}

// Resets the window, either keeping the plug-in state (reset false) or dropping it together with
// the window position. duringRebuild runs while the content is detached, and its text is returned;
// a missing window, holder or processor returns a fixed message instead.
juce::String PluginStandaloneFilterApp::rebuildWindow (bool reset,
                                                       const std::function<juce::String()>& duringRebuild)
{
    auto* holder = window != nullptr ? window->getPluginHolder() : nullptr;
    if (holder == nullptr || holder->processor == nullptr)
        return unavailableWindowText;

    // The state is taken while the content is still attached and handed over through pendingState.
    // The block is emptied first, and hasPendingState is raised once it is filled.
    if (! reset)
    {
        holder->pendingState.reset();
        holder->processor->getStateInformation (holder->pendingState);
        holder->hasPendingState = true;
    }
    window->detachContent();
    juce::String text;
    // An empty std::function would throw when called, and resetToDefaults passes one.
    if (duringRebuild)
        text = duringRebuild();
    window->resetToDefaultState();
    if (reset)
        window->forgetPositionAndCentre();
    return text;
}

void PluginStandaloneFilterApp::windowShown (const juce::ArgumentList&) {}

void PluginStandaloneFilterApp::afterShutdown() {}

void PluginStandaloneFilterApp::registerStandaloneOptionHandlers (StandaloneOptionRegistry&) {}

//==============================================================================
juce::String PluginStandaloneFilterApp::createAndConfigureWindow (const juce::ArgumentList& args)
{
    // An existing window counts as success, so a repeated call neither replaces it nor applies the
    // presets twice.
    if (window != nullptr)
        return {};

    // Set before the window is made, so shutdown() resets the default look-and-feel even when the
    // preset options fail below.
    desktopUsed = true;
    window.reset (createWindow());
    lookAndFeelManager.setUserColours (standaloneColours, false);
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeelManager.getLookAndFeel (3));
    windowCreated (args);

    if (auto error = applyPresetOptions (getProcessor(), parseOptions (args)); error.isNotEmpty())
    {
        // The window is dropped on failure, so later calls that test it for null do nothing, and
        // the caller gets the message.
        window = nullptr;
        return error;
    }
    return {};
}

void PluginStandaloneFilterApp::showWindow (const juce::ArgumentList& args)
{
    if (window == nullptr)
        return;

    // Configuration, the signal watcher and windowShown belong to the first showing; later calls
    // merely bring the window back to the front.
    const bool firstTime = ! windowWasShown;
    if (firstTime)
        configureWindow (args);

    window->setMinimised (false);
    window->setVisible (true);
    window->toFront (true);
    window->grabKeyboardFocus();

    if (firstTime)
    {
        windowWasShown = true;
        // Installed once the window is up; until then SIGTERM and SIGINT keep the action they had
        // at start.
        quitSignalWatcher = std::make_unique<QuitSignalWatcher> (*this);
        windowShown (args);
    }
}

juce::AudioProcessor* PluginStandaloneFilterApp::getProcessor() const
{
    return window != nullptr ? window->getAudioProcessor() : nullptr;
}

void PluginStandaloneFilterApp::savePluginState()
{
    if (window == nullptr)
        return;
    // Stores the state and hides the window without destroying it, so showWindow can bring it
    // back.
    storeFilterState();
    window->setVisible (false);
}

void PluginStandaloneFilterApp::quitWithExitCode (int exitCode)
{
    // The return value is set before quit, which starts the end of the message loop.
    setApplicationReturnValue (exitCode);
    quit();
}

bool PluginStandaloneFilterApp::runOptionHandlers (const juce::ArgumentList& args, int& exitCode)
{
    // Handlers are registered on first use. The flag is raised before the call, so a nested call
    // from registration would not register them twice.
    if (! optionRegistry.registered)
    {
        optionRegistry.registered = true;
        registerStandaloneOptionHandlers (optionRegistry);
    }

    // Handlers run in registration order, and the first to return true claims the run; the ones
    // after it are not asked.
    for (const auto& handler : optionRegistry.handlers)
        if (handler (args, exitCode))
            return true;
    return false;
}

#pragma once

/** The product's update check behind the update page's "Check for updates .." button.

    It fetches the maker's update feed on the framework's check worker (PluginUpdateCheck) and hands the
    page its table rows: the feed's products in feed order, or the single row "update check failed", "-"
    and the maker's web site. It compares no versions. Around the fetch it keeps the check's state
    (idle, checking, done) in a state machine whose listeners hear every change, keeps the products of
    the last successful check, and calls onSettingsChanged when a check starts and again when it ends,
    so what shows the settings (the update page) lays itself out again. That call is local to the
    editor that owns the checker: nothing is broadcast through the engine.

    Nothing here blocks or runs a modal loop: the page shows the progress text and a Cancel button
    while the worker fetches, and a cancel ends the check at once (its rows: the failure row). The
    checker is an interface observer of the manager it was built with, from which it takes the engine.

    Threads: [message] throughout; the worker only fetches, and its result is delivered on the message
    thread. State listeners are therefore called on the message thread with the state mutex held. */

#include "framework/core/PluginStateMachine.h"
#include "framework/core/update/PluginUpdateCheck.h"
#include "loudness/measurement/LoudnessInterfaces.h"

#include <functional>
#include <vector>

class LoudnessUpdateChecker : public LoudnessInterfaceObserver, public StateMachine<UpdateCheckState>
{
public:
    static constexpr const char* observerName = "LoudnessUpdateChecker";
    static constexpr const char* initialText = "initializing ...";
    static constexpr const char* fetchingText = "fetching update info ...";

    using RowsCallback = PluginUpdateCheck::RowsCallback;

    /** Registers with `manager` (which hands it the engine) and starts idle. */
    LoudnessUpdateChecker (LoudnessInterfaceManager& manager, PluginUpdateService service);
    /** Cancels a running check (its rows are not delivered), waits for the worker and unregisters. */
    ~LoudnessUpdateChecker() override;

    /** Starts a check, cancelling one that runs. `onRows` receives the table's rows once, on the
        message thread; never after this checker is gone. */
    void checkForUpdates (RowsCallback onRows);
    /** Ends the running check at once: the failure row with the cancel reason, state idle. */
    void cancel();

    [[nodiscard]] bool isChecking() const noexcept { return check.isChecking(); }
    /** The products of the last successful check, in feed order (empty before one and during one). */
    [[nodiscard]] const std::vector<PluginUpdateService::Project>& getEntries() const noexcept
    {
        return entries;
    }
    [[nodiscard]] const juce::String& getProgressText() const noexcept { return progressText; }

    /** Called when a check starts and when it ends, on the message thread (the page: a layout pass). */
    std::function<void()> onSettingsChanged;

private:
    void finish (const PluginUpdateService::Result& result, const RowsCallback& onRows);
    void notifySettingsChanged();

    LoudnessInterfaceManager& manager;
    PluginUpdateCheck check;
    std::vector<PluginUpdateService::Project> entries;
    juce::String progressText { initialText };

    JUCE_DECLARE_NON_COPYABLE (LoudnessUpdateChecker)
};

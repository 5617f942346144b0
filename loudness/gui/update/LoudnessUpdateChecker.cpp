#include "loudness/gui/update/LoudnessUpdateChecker.h"

#include "loudness/processor/LoudnessInterfaceManager.h"

LoudnessUpdateChecker::LoudnessUpdateChecker (LoudnessInterfaceManager& managerToObserve,
                                              PluginUpdateService service)
    : LoudnessInterfaceObserver (observerName),
      manager (managerToObserve),
      check (std::move (service))
{
    manager.addObserver (this);
    reset();
}

LoudnessUpdateChecker::~LoudnessUpdateChecker()
{
    // The check's own destructor (after this body) stops the worker and waits for it without calling
    // back: the page that asked is going too.
    manager.removeObserver (this);
}

void LoudnessUpdateChecker::checkForUpdates (RowsCallback onRows)
{
    check.cancel(); // a running check ends first, with its own rows and notices
    entries.clear();
    progressText = fetchingText;
    setState (UpdateCheckState::UPDATE_CHECK_STATE_CHECKING);
    notifySettingsChanged();
    check.startWithResult ([this, onRows = std::move (onRows)] (const PluginUpdateService::Result& result) {
        finish (result, onRows);
    });
}

void LoudnessUpdateChecker::cancel()
{
    check.cancel();
}

void LoudnessUpdateChecker::finish (const PluginUpdateService::Result& result, const RowsCallback& onRows)
{
    if (result.error.isEmpty())
    {
        entries = result.projects;
        setState (UpdateCheckState::UPDATE_CHECK_STATE_DONE);
    }
    else
    {
        entries.clear();
        reset();
    }
    notifySettingsChanged();
    if (onRows)
        onRows (PluginUpdateCheck::rowsFor (result));
}

void LoudnessUpdateChecker::notifySettingsChanged()
{
    if (onSettingsChanged)
        onSettingsChanged();
}

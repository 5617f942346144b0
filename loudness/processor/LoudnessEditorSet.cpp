/*
 * Keeps a list of open editors and turns change requests into JUCE command messages for them. A
 * request made on the message thread walks the list under the mutex; one from another thread
 * leaves a mark that deliverPending later turns into the same messages. Per-editor flags hold back
 * repeated refreshes until takeRefreshRequest clears them.
 */
#include "loudness/processor/LoudnessEditorSet.h"

#include <algorithm>

LoudnessEditorSet::~LoudnessEditorSet()
{
    for (auto& entry : entries)
        entry->editor->removeComponentListener (this);
}

void LoudnessEditorSet::add (juce::Component* editor)
{
    if (editor == nullptr)
        return;
    {
        // The lock ends before the listener is registered, so no JUCE component call runs under
        // the mutex here.
        const std::lock_guard lock (mutex);
        const bool known = std::any_of (
            entries.begin(), entries.end(), [editor] (const auto& e) { return e->editor == editor; });
        if (known)
            return;
        auto entry = std::make_unique<Entry>();
        entry->editor = editor;
        entries.push_back (std::move (entry));
        // Mirrors the list's length so that size and postsNow can read it without the mutex.
        count.store ((int) entries.size(), std::memory_order_release);
    }
    editor->addComponentListener (this);
}

bool LoudnessEditorSet::remove (juce::Component* editor)
{
    bool removed = false;
    {
        const std::lock_guard lock (mutex);
        const auto last = std::remove_if (
            entries.begin(), entries.end(), [editor] (const auto& e) { return e->editor == editor; });
        removed = last != entries.end();
        entries.erase (last, entries.end());
        count.store ((int) entries.size(), std::memory_order_release);
    }
    // An unknown or null pointer matches no entry, so it is never dereferenced here.
    if (removed)
        editor->removeComponentListener (this);
    return size() > 0;
}

void LoudnessEditorSet::componentBeingDeleted (juce::Component& component)
{
    (void) remove (&component);
}

bool LoudnessEditorSet::postsNow (PendingBit bit) noexcept
{
    // With no editor open the request is dropped, not marked: an editor added later gets no
    // message for it.
    if (size() == 0)
        return false;
    if (juce::MessageManager::existsAndIsCurrentThread())
        return true;
    pending.mark (bit);
    return false;
}

void LoudnessEditorSet::postRefreshLocked (bool settings)
{
    for (auto& entry : entries)
    {
        // With settings pending clear and refresh already pending, a settings request posts only
        // message 1.
        if (settings && ! entry->settingsPending.exchange (true, std::memory_order_acq_rel))
            entry->editor->postCommandMessage (COMMAND_SETTINGS_CHANGED);
        if (! entry->refreshPending.exchange (true, std::memory_order_acq_rel))
            entry->editor->postCommandMessage (COMMAND_REFRESH);
    }
}

void LoudnessEditorSet::requestRefresh()
{
    if (! postsNow (PENDING_REFRESH))
        return;
    const std::lock_guard lock (mutex);
    postRefreshLocked (false);
}

void LoudnessEditorSet::requestSettingsRefresh()
{
    if (! postsNow (PENDING_SETTINGS))
        return;
    const std::lock_guard lock (mutex);
    postRefreshLocked (true);
}

void LoudnessEditorSet::post (Command command)
{
    // Off the message thread any command but mini mode is marked as A/B slots, so pass only those
    // two.
    if (! postsNow (command == COMMAND_MINI_MODE_CHANGED ? PENDING_MINI_MODE : PENDING_AB_SLOTS))
        return;
    const std::lock_guard lock (mutex);
    for (auto& entry : entries)
        entry->editor->postCommandMessage (command);
}

LoudnessEditorSet::RefreshRequest LoudnessEditorSet::takeRefreshRequest (juce::Component* editor)
{
    const std::lock_guard lock (mutex);
    for (auto& entry : entries)
        if (entry->editor == editor)
            return { entry->refreshPending.exchange (false, std::memory_order_acq_rel),
                     entry->settingsPending.exchange (false, std::memory_order_acq_rel) };
    return {};
}

void LoudnessEditorSet::deliverPending()
{
    // Three mini mode requests marked between two deliveries arrive as one message per editor.
    const auto bits = pending.take();
    if (! bits.any())
        return;
    const std::lock_guard lock (mutex);
    // A settings mark covers a refresh mark too, so one pass serves both.
    if (bits.test (PENDING_REFRESH) || bits.test (PENDING_SETTINGS))
        postRefreshLocked (bits.test (PENDING_SETTINGS));
    for (const auto& [bit, command] : { std::pair { PENDING_MINI_MODE, COMMAND_MINI_MODE_CHANGED },
                                        std::pair { PENDING_AB_SLOTS, COMMAND_AB_SLOTS_CHANGED } })
        if (bits.test (bit))
            for (auto& entry : entries)
                entry->editor->postCommandMessage (command);
}

#pragma once

/** The processor's slot for the look-and-feel manager: it owns the manager for the engine's lifetime.

    The manager (the GUI framework's PluginLookAndFeelManager, which this layer only names) holds the
    theme colours, fonts and texture caches that every window of the processor shares; the editor only
    borrows it, so closing and reopening the editor keeps the theme. The GUI layer makes the manager and
    hands it over once, right after the processor is built (adopt); the slot then
      - points the engine at it as its theme target (theme parameter changes reach it on their thread)
        and as the engine's interface pointer (observers receive it with the engine), and
      - keeps it until the processor destroys the engine: the slot is the member declared right after
        the engine, so it is destroyed just before it. Its destructor first detaches the manager from
        the engine; Loudness::setThemeTarget returns only once no theme call is in flight on any
        thread, and the slot then waits for a running block to end, so no thread reaches the manager
        when it is deleted.
    The slot owns the object through its theme-target interface (complete here, with a virtual
    destructor) and keeps the manager's own type as a second, borrowed view of the same object.

    Threads: message thread (construction, adopt, destruction).
*/

#include "framework/core/PluginThemeTarget.h"

#include <memory>

class Loudness;
class PluginLookAndFeelManager;

class LoudnessLookAndFeelSlot
{
public:
    /** An empty slot of `engine`, which outlives it. [message] */
    explicit LoudnessLookAndFeelSlot (Loudness& engine) noexcept : engine (engine) {}
    /** Detaches the manager from the engine, waits for a running block, then deletes it. [message] */
    ~LoudnessLookAndFeelSlot();

    LoudnessLookAndFeelSlot (const LoudnessLookAndFeelSlot&) = delete;
    LoudnessLookAndFeelSlot& operator= (const LoudnessLookAndFeelSlot&) = delete;

    /** Takes the manager: `owner` is it as a theme target, `manager` the same object as the GUI
        framework's class (may be null where only the theme target matters). A manager already held is
        detached and deleted first. The new one reads the theme parameters once, then hears their
        changes. [message] */
    void adopt (std::unique_ptr<PluginThemeTarget> owner, PluginLookAndFeelManager* manager);

    /** The manager the editors borrow (null: none). [message] */
    PluginLookAndFeelManager* getManager() const noexcept { return manager; }
    /** The held object as a theme target (null: none). [message] */
    PluginThemeTarget* getThemeTarget() const noexcept { return owner.get(); }

private:
    void release();

    Loudness& engine;
    std::unique_ptr<PluginThemeTarget> owner;
    PluginLookAndFeelManager* manager = nullptr;
};

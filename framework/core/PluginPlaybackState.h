#pragma once

/** Whether, and how, the host's transport runs: one atomic integer set by the processor per block.

    The engine derives from it; the block processing reads isOffline (a full spectrum queue is then
    computed instead of dropped) and the audio-file playback reads isRunning.

    Threads: the state is one atomic word; set on the audio thread, read anywhere.
*/

#include <atomic>

/** Values of the playback state. */
enum PluginPlaybackStateValue : int
{
    PLUGIN_PLAYBACK_INITIAL = 0,     ///< nothing processed yet
    PLUGIN_PLAYBACK_NOT_RUNNING = 1, ///< no running host position
    PLUGIN_PLAYBACK_REAL_TIME = 2,   ///< running in real time
    PLUGIN_PLAYBACK_OFFLINE = 3      ///< running offline (non-realtime host, file fade or export)
};

class PluginPlaybackState
{
public:
    virtual ~PluginPlaybackState() = default;

    /** The state (PluginPlaybackStateValue). [any] */
    virtual int getPlaybackState() const noexcept { return state.load (std::memory_order_acquire); }
    /** Stores a state; the engine overrides it to tell its listeners of real transitions. [audio] */
    virtual void setPlaybackState (int newState) { exchangePlaybackState (newState); }
    /** Running in real time or offline. [any] */
    virtual bool isRunning() const noexcept
    {
        const int s = getPlaybackState();
        return s == PLUGIN_PLAYBACK_REAL_TIME || s == PLUGIN_PLAYBACK_OFFLINE;
    }
    /** Running offline. [any] */
    virtual bool isOffline() const noexcept { return getPlaybackState() == PLUGIN_PLAYBACK_OFFLINE; }

protected:
    /** Stores the new state and returns the one it replaced. [any] */
    int exchangePlaybackState (int newState) noexcept
    {
        return state.exchange (newState, std::memory_order_acq_rel);
    }

private:
    std::atomic<int> state { PLUGIN_PLAYBACK_INITIAL };
};

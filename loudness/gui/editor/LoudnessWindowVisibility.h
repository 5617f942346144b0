#pragma once

/** Whether an editor's window is on screen, as the X server sees it.

    JUCE tells a component when it or a parent component is hidden or minimised, but not when a host
    unmaps the native window it embedded the editor in (hosts hide an editor that way rather than close
    it). The X server knows: a window is viewable only while it and every ancestor are mapped. The query
    runs on a connection of its own, opened at the first call and kept for the process.

    Threads: [message]. */

#include <juce_gui_basics/juce_gui_basics.h>

namespace LoudnessWindowVisibility
{
/** What the X server says of a window. */
enum class MapState
{
    viewable,   ///< it and every ancestor are mapped
    unviewable, ///< it or an ancestor is unmapped (or the window is gone)
    unknown     ///< no X connection (headless), or no window
};

/** The map state of the X window `nativeWindow` (a peer's native handle). [message] */
[[nodiscard]] MapState getMapState (void* nativeWindow);

/** True when `component` shows on screen: it and its parents are visible, it has a peer that is not
    minimised, and the X server does not report the peer's window unviewable (unknown counts as
    shown, so a run without X draws as before). [message] */
[[nodiscard]] bool isOnScreen (const juce::Component& component);
} // namespace LoudnessWindowVisibility

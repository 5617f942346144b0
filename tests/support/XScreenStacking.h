#pragma once

// Which window the X screen shows over an area: a test that grabs the screen under its window checks
// that no other program's window (another test's, on the shared Xvfb display) lies over it, so what it
// grabs is its own window and not one that looks alike.
//
// Threads: any (it opens its own connection to the display).

namespace XScreenStacking
{
/** Whether the top-level window that holds `window` (an X window id, e.g. a JUCE peer's native handle)
    is the uppermost viewable window over every pixel of the area (x, y, width, height in screen pixels).
    False when the display named by DISPLAY cannot be opened or the window is not on it. */
bool isUppermostOver (unsigned long window, int x, int y, int width, int height);

/** Raises the top-level window that holds `window` over every other. JUCE's toFront only asks a window
    manager to do so, and Xvfb runs without one. False when the display cannot be opened or the window
    is not on it. */
bool raise (unsigned long window);

/** Moves the display's pointer to (x, y) in screen pixels and waits until the server has done it, so the
    windows under the old and the new place get their crossing and motion events at once (JUCE's own
    pointer move is a request its connection may hold back for seconds). False when the display cannot be
    opened. */
bool warpPointer (int x, int y);

/** Maps or unmaps `window` itself (not its top level), as a host hides the window it embedded an editor
    in, and waits until the server has done it. False when the display cannot be opened. */
bool setMapped (unsigned long window, bool mapped);
} // namespace XScreenStacking

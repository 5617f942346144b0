#pragma once

// What a program needs before it opens windows on an X display without a desktop (Xvfb with Mesa, as
// the display tests and the editor benchmark run): the window-manager atoms a desktop would announce,
// and an X error handler that survives queries about windows already gone.
//
// Threads: call both from main, before JUCE opens its display.

namespace XDisplaySetup
{
/** Xvfb runs without a window manager, so the atoms a desktop announces do not exist there; JUCE 7
    then sets a window property with a null atom for windows without a native title bar (alert
    windows, plain components on the desktop) and Xlib ends the process. Creating the atoms, as any
    window manager does, gives the program the setting the product runs in. The connection that made
    them stays open until the process ends, so a server that resets when its last client leaves (Xvfb
    without -noreset) keeps them. False when the display named by DISPLAY cannot be opened. */
bool announceWindowManagerAtoms();

/** Xlib's default error handler ends the process. JUCE installs its own while its display is open and
    puts back whatever was there before when it closes it; a window that has just been destroyed can
    still be asked about by a query in flight (BadWindow, BadDrawable), which then ended the whole
    program. This handler logs and ignores those two; any other X error still ends the run, loudly. */
void installErrorHandler();
} // namespace XDisplaySetup

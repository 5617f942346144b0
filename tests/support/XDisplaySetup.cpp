#include "XDisplaySetup.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace XDisplaySetup
{
namespace
{
int handleXError (Display* display, XErrorEvent* event)
{
    char text[128] = {};
    XGetErrorText (display, event->error_code, text, (int) sizeof (text));
    if (event->error_code == BadWindow || event->error_code == BadDrawable)
    {
        std::fprintf (stderr,
                      "X error ignored (a window already gone): %s, request %d\n",
                      text,
                      (int) event->request_code);
        return 0;
    }
    std::fprintf (stderr, "X error: %s, request %d\n", text, (int) event->request_code);
    std::abort();
}
} // namespace

bool announceWindowManagerAtoms()
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    // The ones JUCE looks up without creating them.
    const char* names[] = { "WM_PROTOCOLS",        "WM_TAKE_FOCUS",
                            "WM_DELETE_WINDOW",    "_NET_WM_PING",
                            "WM_CHANGE_STATE",     "WM_STATE",
                            "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
                            "_NET_WM_STATE",       "_NET_WM_STATE_HIDDEN" };
    for (const char* name : names)
        XInternAtom (display, name, False);
    XSync (display, False);
    // The connection stays open for the process's life: an X server started without -noreset (a plain
    // xvfb-run) resets when its last client leaves and forgets every atom, and JUCE's own connection
    // opens only after this one would have closed, so the atoms were gone again (BadAtom).
    static Display* const keptOpen = display;
    if (keptOpen != display)
        XCloseDisplay (display);
    return true;
}

void installErrorHandler()
{
    XSetErrorHandler (handleXError);
}
} // namespace XDisplaySetup

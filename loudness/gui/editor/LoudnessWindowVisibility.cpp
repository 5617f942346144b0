#include "loudness/gui/editor/LoudnessWindowVisibility.h"

// Xlib's macros (None, Bool, Status, ...) clash with names elsewhere: this file builds on its own, never
// in a unity batch, and includes Xlib after everything else.
#include <X11/Xlib.h>

namespace
{
/** The process's own connection for the queries: opened once, closed at exit. */
class QueryConnection
{
public:
    QueryConnection() : display (XOpenDisplay (nullptr)) {}
    ~QueryConnection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }
    QueryConnection (const QueryConnection&) = delete;
    QueryConnection& operator= (const QueryConnection&) = delete;

    Display* const display;
};

Display* getQueryDisplay()
{
    static QueryConnection connection;
    return connection.display;
}

/** Swallows the error of a query on a window that went away (Xlib's own handler would end the
    process). */
int ignoreError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

namespace LoudnessWindowVisibility
{
MapState getMapState (void* nativeWindow)
{
    if (nativeWindow == nullptr)
        return MapState::unknown;
    auto* display = getQueryDisplay();
    if (display == nullptr)
        return MapState::unknown;
    XWindowAttributes attributes {};
    const auto previous = XSetErrorHandler (ignoreError);
    const auto ok =
        XGetWindowAttributes (display, (Window) (juce::pointer_sized_uint) nativeWindow, &attributes);
    XSetErrorHandler (previous);
    if (ok == 0)
        return MapState::unviewable;
    return attributes.map_state == IsViewable ? MapState::viewable : MapState::unviewable;
}

bool isOnScreen (const juce::Component& component)
{
    if (! component.isShowing())
        return false;
    auto* peer = component.getPeer();
    if (peer == nullptr || peer->isMinimised())
        return false;
    return getMapState (peer->getNativeHandle()) != MapState::unviewable;
}
} // namespace LoudnessWindowVisibility

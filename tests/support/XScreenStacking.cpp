/*
 * Each public function opens its own short-lived Xlib connection and closes it before returning,
 * so calls share no state. Stacking is decided among the root's children, so the stacking query
 * and the raise first climb from the given window to its ancestor at that level. The functions
 * that change something sync before closing, so the server has processed the request when they
 * return.
 */
#include "XScreenStacking.h"

#include <X11/Xlib.h>

namespace XScreenStacking
{
namespace
{
/** The child of the root that holds `window` (itself when it is one); 0 when it is not on the display. */
Window topLevelOf (Display* display, Window window)
{
    for (;;)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        // A destroyed window raises BadWindow; 0 is returned only if the installed error handler
        // returns, since Xlib's default one exits.
        if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
            return 0;
        // Only the parent matters here, but Xlib allocates the child list on every step of the
        // climb.
        if (children != nullptr)
            XFree (children);
        if (parent == root)
            return window;
        window = parent;
    }
}

bool overlaps (const XWindowAttributes& a, int x, int y, int width, int height)
{
    // Width and height exclude the border: x 10, width 100, border 2 gives right 114, so an area
    // starting at 114 does not overlap.
    const int right = a.x + a.width + 2 * a.border_width, bottom = a.y + a.height + 2 * a.border_width;
    return a.x < x + width && x < right && a.y < y + height && y < bottom;
}
} // namespace

bool isUppermostOver (unsigned long window, int x, int y, int width, int height)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    bool uppermost = false;
    if (const auto ours = topLevelOf (display, (Window) window); ours != 0)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0)
        {
            // The root's children come bottom to top: walk down from the top until ours.
            for (unsigned int i = count; i-- > 0;)
            {
                // Reaching ours means no window above it overlapped; an earlier break leaves the
                // result false.
                if (children[i] == ours)
                {
                    uppermost = true;
                    break;
                }
                XWindowAttributes attributes {};
                // A window gone meanwhile fails the query (its BadWindow is only logged): it covers nothing.
                if (XGetWindowAttributes (display, children[i], &attributes) != 0 &&
                    attributes.map_state == IsViewable && overlaps (attributes, x, y, width, height))
                    break;
            }
            if (children != nullptr)
                XFree (children);
        }
    }
    XCloseDisplay (display);
    return uppermost;
}

bool raise (unsigned long window)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    const auto topLevel = topLevelOf (display, (Window) window);
    if (topLevel != 0)
        XRaiseWindow (display, topLevel);
    XSync (display, False);
    XCloseDisplay (display);
    return topLevel != 0;
}

bool warpPointer (int x, int y)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    // With no source window the move is unconditional, and the root as destination makes x and y
    // absolute.
    XWarpPointer (display, None, DefaultRootWindow (display), 0, 0, 0, 0, x, y);
    XSync (display, False);
    XCloseDisplay (display);
    return true;
}

bool setMapped (unsigned long window, bool mapped)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    if (mapped)
        XMapWindow (display, (Window) window);
    else
        XUnmapWindow (display, (Window) window);
    XSync (display, False);
    XCloseDisplay (display);
    // True does not prove the window existed: a bad id reaches only the error handler.
    return true;
}
} // namespace XScreenStacking

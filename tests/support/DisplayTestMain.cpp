// Entry point of the test executables that need a display (windows, OpenGL contexts). They run under
// Xvfb with Mesa, which scripts/test.sh starts through scripts/xvfb.sh and names in DISPLAY. Without a
// display every test is skipped with a message saying so, unless MARIVANE_REQUIRE_DISPLAY=1 (set by
// scripts/test.sh whenever Xvfb is installed), in which case the missing display fails the run.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>

namespace
{
constexpr const char* noDisplayMessage = "no X display (DISPLAY is not set): these tests need one; "
                                         "scripts/test.sh starts Xvfb through scripts/xvfb.sh";

class SkipWithoutDisplay : public ::testing::Environment
{
public:
    void SetUp() override { GTEST_SKIP() << noDisplayMessage; }
};

bool isSet (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr && *value != 0;
}

/** Xvfb runs without a window manager, so the atoms a desktop announces do not exist there; JUCE 7
    then sets a window property with a null atom for windows without a native title bar (alert
    windows, plain components on the desktop) and Xlib ends the process. Creating the atoms, as any
    window manager does, gives these tests the setting the product runs in. */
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
    XCloseDisplay (display);
    return true;
}
/** Xlib's default error handler ends the process. JUCE installs its own while its display is open and
    puts back whatever was there before when it closes it; a window that a test has just destroyed can
    still be asked about by a query in flight (BadWindow, BadDrawable), which then ended the whole test
    program. Those are logged and ignored; any other X error still ends the run, loudly. */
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

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    if (! isSet ("DISPLAY"))
    {
        const char* required = std::getenv ("MARIVANE_REQUIRE_DISPLAY");
        if (required != nullptr && std::strcmp (required, "1") == 0 && ! ::testing::GTEST_FLAG (list_tests))
        {
            std::fprintf (stderr, "%s\n", noDisplayMessage);
            return 1;
        }
        ::testing::AddGlobalTestEnvironment (new SkipWithoutDisplay());
    }
    else if (! ::testing::GTEST_FLAG (list_tests) && ! announceWindowManagerAtoms())
    {
        std::fprintf (stderr, "the X display %s cannot be opened\n", std::getenv ("DISPLAY"));
        return 1;
    }
    XSetErrorHandler (handleXError);
    juce::ScopedJuceInitialiser_GUI juceInit;
    return RUN_ALL_TESTS();
}

// Entry point of the test executables that need a display (windows, OpenGL contexts). They run under
// Xvfb with Mesa, which scripts/test.sh starts through scripts/xvfb.sh and names in DISPLAY. Without a
// display every test is skipped with a message saying so, unless MARIVANE_REQUIRE_DISPLAY=1 (set by
// scripts/test.sh whenever Xvfb is installed), in which case the missing display fails the run. Each
// process has a home folder of its own (ProcessTemporaryHome).
#include "ProcessTemporaryHome.h"
#include "XDisplaySetup.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdio>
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
} // namespace

int main (int argc, char** argv)
{
    const ProcessTemporaryHome home;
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
    else if (! ::testing::GTEST_FLAG (list_tests) && ! XDisplaySetup::announceWindowManagerAtoms())
    {
        std::fprintf (stderr, "the X display %s cannot be opened\n", std::getenv ("DISPLAY"));
        return 1;
    }
    XDisplaySetup::installErrorHandler();
    juce::ScopedJuceInitialiser_GUI juceInit;
    return RUN_ALL_TESTS();
}

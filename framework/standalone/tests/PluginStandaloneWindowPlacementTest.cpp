// Where the standalone window opens: the saved position ("windowX", "windowY") read from the
// settings, kept, pulled back onto its display, or replaced by the centre of the primary display.

#include "framework/standalone/PluginStandaloneFilterWindow.h"

#include <gtest/gtest.h>

// The framework's standalone tests build no product: the holder's plug-in creation entry makes none.
// (It is the global function JUCE's holder calls, so it stands outside the file's namespace.)
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return nullptr;
}

namespace MARIVANE_UNITY_ID
{

namespace
{
using Point = juce::Point<int>;
using Area = juce::Rectangle<int>;
} // namespace

TEST (StandaloneWindowPlacement, SavedPositionIsKeptPulledBackOrCentred)
{
    const Area primary (0, 0, 1280, 800);
    const Area second (1280, 0, 1920, 1080);
    const Point size (900, 600);
    struct Case
    {
        const char* label;
        std::optional<Point> saved;
        std::vector<Area> displays;
        Point expected;
    };
    const Case cases[] = {
        { "nothing saved: centred on the primary display", std::nullopt, { primary, second }, { 190, 100 } },
        { "inside the primary display: kept", Point (100, 50), { primary, second }, { 100, 50 } },
        { "partly off the right edge: pulled back", Point (700, 100), { primary }, { 380, 100 } },
        { "partly above and left: pulled back", Point (-200, -30), { primary }, { 0, 0 } },
        { "mostly on the second display: kept there", Point (1500, 200), { primary, second }, { 1500, 200 } },
        { "past the second display's bottom: pulled up",
          Point (1500, 900),
          { primary, second },
          { 1500, 480 } },
        { "on no display at all: centred", Point (-5000, -5000), { primary, second }, { 190, 100 } },
        { "second display gone: centred", Point (2000, 200), { primary }, { 190, 100 } },
        { "window larger than the display: top-left", Point (50, 50), { Area (0, 0, 800, 500) }, { 0, 0 } },
        { "no displays", Point (100, 100), {}, { 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (PluginStandaloneFilterWindow::placeWindow (c.saved, size, c.displays), c.expected);
    }
}

TEST (StandaloneWindowPlacement, SavedPositionNeedsBothKeysAndNotTheAbsentMark)
{
    struct Case
    {
        const char* x;
        const char* y;
        std::optional<Point> expected;
    };
    const Case cases[] = {
        { nullptr, nullptr, std::nullopt }, { "120", nullptr, std::nullopt },
        { "-100", "40", std::nullopt },     { "40", "-100", std::nullopt },
        { "120", "40", Point (120, 40) },   { "-300", "-20", Point (-300, -20) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.x ? c.x : "absent") + " " + (c.y ? c.y : "absent"));
        juce::PropertySet settings;
        if (c.x != nullptr)
            settings.setValue (PluginStandaloneFilterWindow::windowXKey, c.x);
        if (c.y != nullptr)
            settings.setValue (PluginStandaloneFilterWindow::windowYKey, c.y);
        EXPECT_EQ (PluginStandaloneFilterWindow::readSavedPosition (&settings), c.expected);
    }
    EXPECT_EQ (PluginStandaloneFilterWindow::readSavedPosition (nullptr), std::nullopt);
}
} // namespace MARIVANE_UNITY_ID

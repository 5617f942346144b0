// The screen-grab tests' raising of their window and their check that nothing lies over it: two windows
// of this process on the Xvfb display, one raised over the other, in a corner other tests leave alone.

#include "tests/support/ScreenGrab.h"

#include <gtest/gtest.h>

namespace MARIVANE_UNITY_ID
{
namespace
{
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

unsigned long handleOf (juce::Component& window)
{
    return (unsigned long) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle();
}

bool uppermost (juce::Component& window, juce::Rectangle<int> area)
{
    return XScreenStacking::isUppermostOver (
        handleOf (window), area.getX(), area.getY(), area.getWidth(), area.getHeight());
}
} // namespace

TEST (ScreenStacking, AWindowRaisedOverAnotherCoversItOnlyWhereTheyOverlap)
{
    const ScreenGrab::ScreenLock screenLock;
    juce::Component lower, upper;
    lower.setBounds (1120, 680, 100, 60);
    upper.setBounds (1170, 700, 100, 60);
    for (auto* window : { &lower, &upper })
    {
        window->addToDesktop (0);
        window->setVisible (true);
        ASSERT_NE (window->getPeer(), nullptr);
        ASSERT_TRUE (XScreenStacking::raise (handleOf (*window)));
        pump (100);
    }
    const auto both = lower.getScreenBounds(), lowerOnly = both.withWidth (40);
    EXPECT_TRUE (uppermost (upper, upper.getScreenBounds()));
    EXPECT_FALSE (uppermost (lower, both)) << "the upper window lies over its right part";
    EXPECT_TRUE (uppermost (lower, lowerOnly)) << "and not over its left part";

    ASSERT_TRUE (XScreenStacking::raise (handleOf (lower)));
    pump (100);
    EXPECT_TRUE (uppermost (lower, both));
    EXPECT_FALSE (uppermost (upper, upper.getScreenBounds()));

    ASSERT_TRUE (XScreenStacking::raise (handleOf (upper)));
    upper.setVisible (false);
    pump (100);
    EXPECT_TRUE (uppermost (lower, both)) << "a hidden window covers nothing";
}
} // namespace MARIVANE_UNITY_ID

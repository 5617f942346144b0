// Entry point of every GoogleTest executable: JUCE's message manager and singletons exist
// for the whole run (processor and state tests need them), then GoogleTest runs.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}

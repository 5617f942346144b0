// Entry point of every GoogleTest executable: a home folder of the process's own (ProcessTemporaryHome),
// JUCE's message manager and singletons for the whole run (processor and state tests need them), then
// GoogleTest runs.
#include "ProcessTemporaryHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    const ProcessTemporaryHome home;
    juce::ScopedJuceInitialiser_GUI juceInit;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}

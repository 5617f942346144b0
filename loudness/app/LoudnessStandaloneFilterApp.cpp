#include <juce_gui_basics/juce_gui_basics.h>
#include <iostream>

namespace
{
class LoudnessStandaloneFilterApp : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "ZEM Marivane"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise (const juce::String&) override
    {
        std::cout << "ZEM Marivane\n";
        setApplicationReturnValue (0);
        quit();
    }
    void shutdown() override {}
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new LoudnessStandaloneFilterApp();
}

#include "loudness/app/LoudnessUnitTests.h"

#include "framework/PluginTests/PluginHeadlessTests.h"
#include "framework/PluginTests/PluginTest.h"
#include "framework/standalone/PluginStandaloneFilterApp.h"
#include "loudness/files/player/LoudnessAudioFilePlayer.h"
#include "loudness/measurement/RunningExtremum.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

namespace
{
constexpr const char* processorGroup = "Marivane processor";

/** The meters' count-timed lanes as the framework's running-statistics test sees them. The capacity
    of a lane is its window here, so a reset takes the window alone. */
template <RunningOrder order>
class LaneBank : public PluginTest::ExtremumBank
{
public:
    void reset (int, int window, int numLanes) override
    {
        lanes = numLanes;
        bank.reset ((uint64_t) window, (uint64_t) numLanes);
    }
    void setWindow (int window) override { bank.setWindow ((uint64_t) window); }
    void clear() override { bank.reset (bank.getWindow(), (uint64_t) lanes); }
    void push (int lane, float value) override { bank.push ((size_t) lane, value); }
    float getOldest (int lane) const override { return bank.getLane ((size_t) lane).getCurrent(); }
    float getNewest (int lane) const override { return bank.getLane ((size_t) lane).getNewest(); }

private:
    RunningCountBank<order> bank;
    int lanes = 0;
};

std::unique_ptr<PluginTest::ExtremumBank> makeExtremumBank (bool maximum)
{
    if (maximum)
        return std::make_unique<LaneBank<RunningOrder::RUNNING_ORDER_MAXIMUM>>();
    return std::make_unique<LaneBank<RunningOrder::RUNNING_ORDER_MINIMUM>>();
}

std::unique_ptr<PluginAudioProcessor> makeProductProcessor()
{
    // The product as the plug-in entry builds it: the processor with its audio-file player.
    auto processor = std::make_unique<LoudnessAudioProcessor>();
    LoudnessAudioFilePlayer::attach (*processor);
    return processor;
}

/** The framework's processor suites on the product's processor. */
void queueProcessorTests (PluginTests* runner)
{
    runner->queueTest (processorGroup, "Processor registered parameter reset coverage", [] {
        PluginTests::runTestOnMessageThread (
            [] { PluginTest::runParameterResetCoverageTest (&makeProductProcessor); });
    });
    runner->queueTest (processorGroup, "Processor audio processor state", [] {
        PluginTests::runTestOnMessageThread (
            [] { PluginTest::runAudioProcessorStateTest (&makeProductProcessor); });
    });
}
} // namespace

void LoudnessUnitTests::queueTests (PluginTests* runner)
{
    PluginTest::CommonTestServices services;
    services.makeExtremumBank = &makeExtremumBank;
    PluginTest::queueCommonTests (runner, services);
    queueProcessorTests (runner);
}

bool LoudnessUnitTests::runIfRequested (const juce::ArgumentList& args, int& exitCode)
{
    if (! hasCliOption (args, "--unit-tests"))
        return false;

    exitCode = runHeadlessUnitTests ({ &LoudnessUnitTests::queueTests });
    return true;
}

juce::String LoudnessUnitTests::helpText()
{
    return "\n"
           "Unit tests:\n"
           "  --unit-tests         Run the built-in unit tests without a window and exit:\n"
           "                       0 when every test passed, 1 otherwise.\n"
           "  --test-substr=<text> Run only tests whose name contains the text.\n"
           "  --test-thread-count=<n>\n"
           "                       Worker threads (default: half the physical cores).\n"
           "  --test-junit-path=<path>\n"
           "                       Write the JUnit XML report there (log: <path>.log);\n"
           "                       default: report and log on standard output.\n"
           "  --test-timeout=<seconds>\n"
           "                       Fail a test still running after this time (default 600).\n";
}

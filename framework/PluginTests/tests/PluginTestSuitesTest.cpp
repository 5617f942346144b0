// The framework's suites: the queue order, every body passing on the framework's own objects, and
// the failure texts of the checks where a broken implementation can be handed in.

#include "framework/PluginTests/PluginTest.h"
#include "framework/PluginTests/tests/RunnerTestSupport.h"
#include "framework/plugin/PluginAudioProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <stdexcept>

namespace MARIVANE_UNITY_ID
{

namespace
{
/** Failure text of a body, empty when it passed. */
std::string failureOf (const std::function<void()>& body)
{
    // Only std::exception is turned into text, which covers the std::runtime_error of the
    // framework's checks; anything else passes through to GoogleTest.
    try
    {
        body();
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    return {};
}

/** A plain sliding extremum (a monotonic deque per lane), with one fault that can be switched on. */
class SimpleBank : public PluginTest::ExtremumBank
{
public:
    // Each fault breaks one property and leaves the others intact, so that a body gets past its
    // other checks and stops at the one meant for that fault.
    enum class Fault
    {
        none,
        wrongNewest,
        noExpiryOnShrink,
        dropOnGrow,
        offByOne
    };

    SimpleBank (bool isMaximum, Fault faultToUse) : maximum (isMaximum), fault (faultToUse) {}

    void reset (int, int newWindow, int numLanes) override
    {
        window = newWindow;
        lanes.assign ((size_t) numLanes, {});
        counters.assign ((size_t) numLanes, 0);
    }
    void setWindow (int newWindow) override
    {
        // Has to run before window is overwritten, because growth is recognised by comparing the
        // new size with the old. The front entry is the lane's current extremum, so dropping it
        // loses a sample the larger window should still hold.
        if (newWindow > window && fault == Fault::dropOnGrow)
            for (auto& lane : lanes)
                if (! lane.empty())
                    lane.pop_front();
        window = newWindow;
        // Shrinking must expire entries at once. Without this step they would stay readable until
        // the next push to the same lane, which is what noExpiryOnShrink shows.
        if (fault != Fault::noExpiryOnShrink)
            for (size_t i = 0; i < lanes.size(); ++i)
                expire (i);
    }
    void clear() override { reset (0, window, (int) lanes.size()); }
    void push (int laneIndex, float value) override
    {
        const auto i = (size_t) laneIndex;
        auto& lane = lanes[i];
        // Counts the pushes of this lane; the count is stored with the value as its sample number,
        // from which expire works out the age.
        ++counters[i];
        // An entry that the new value equals or beats can never be the extremum again, because it
        // also expires sooner. For a maximum, pushing 3, 1, 2 leaves 3, 2: the 1 goes when 2
        // arrives. The front is therefore the extremum and the back the latest sample.
        while (! lane.empty() && (maximum ? value >= lane.back().first : value <= lane.back().first))
            lane.pop_back();
        lane.emplace_back (value, counters[i]);
        expire (i);
    }
    // Returns the oldest entry still kept, which is the extremum of the window because push keeps
    // each lane ordered.
    float getOldest (int lane) const override
    {
        const auto& entries = lanes[(size_t) lane];
        return entries.empty() ? empty() : entries.front().first;
    }
    float getNewest (int lane) const override
    {
        const auto& entries = lanes[(size_t) lane];
        // The back is the last pushed sample: push appends it after removing others, and with a
        // window of at least 1 expire cannot reach it, its age being 0.
        const float newest = entries.empty() ? empty() : entries.back().first;
        return fault == Fault::wrongNewest ? newest + 1.0f : newest;
    }

private:
    // The value of a lane without samples is one that any finite sample beats: minus infinity for
    // a maximum, plus infinity for a minimum.
    float empty() const
    {
        return maximum ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    }
    void expire (size_t i)
    {
        // A sample stays while its age is below the window. With window 3 and 5 pushes, samples 3,
        // 4 and 5 stay, and sample 2 goes because 5 - 2 is not below 3. With offByOne the limit is
        // 4, so sample 2 stays one push too long.
        const long long kept = fault == Fault::offByOne ? window + 1 : window;
        while (! lanes[i].empty() && counters[i] - lanes[i].front().second >= kept)
            lanes[i].pop_front();
    }

    bool maximum;
    Fault fault;
    int window = 1;
    std::vector<std::deque<std::pair<float, long long>>> lanes;
    std::vector<long long> counters;
};

PluginTest::CommonTestServices servicesWith (SimpleBank::Fault fault)
{
    PluginTest::CommonTestServices services;
    // The fault is captured by value because the factory is called after this function has
    // returned.
    services.makeExtremumBank = [fault] (bool maximum) {
        return std::make_unique<SimpleBank> (maximum, fault);
    };
    return services;
}

/** A processor of the framework with no host parameters. */
class BareProcessor : public PluginAudioProcessor
{
public:
    BareProcessor() : PluginAudioProcessor (createBusesProperties (false, false), "Bare") {}
};

/** The framework's processor ignoring any state it is given. */
class ForgetfulProcessor : public PluginAudioProcessor
{
public:
    // Saving still works and the parameters are registered as usual, so only the restoring half of
    // a state round trip fails.
    void setStateInformation (const void*, int) override {}
};
} // namespace

TEST (PluginTestSuites, QueueOrderAndNameFilter)
{
    // The order matters twice: it is compared with the order of queuing, and the cases below pick
    // their expected tests by index.
    const std::vector<std::string> everything = {
        "SQLite test :: SQLite",
        "ZEM Common :: Common parameter reset exclusions",
        "ZEM Common :: Common registered parameter reset coverage",
        "ZEM Common :: Common audio processor state",
        "ZEM Common :: Common running statistics",
        "ZEM Common :: Common plugin window pool",
        "ZEM Common :: Common ramp crossfade",
        "ZEM Common :: Common update feed parsing",
        "ZEM Common :: Common settings file sync",
        "ZEM Common :: Common editor instances across threads",
    };
    struct Case
    {
        std::string filter;
        std::vector<std::string> queued;
    };
    // The filter keeps only the tests whose names contain it; the SQLite case, which runs at once on
    // the queuing thread, is filtered like every other.
    const Case cases[] = {
        { "", everything },
        { "reset", { everything[1], everything[2] } },
        { "Common", { everything.begin() + 1, everything.end() } },
        { "SQLite", { everything[0] } },
        { "nothing-matches", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("filter '" + c.filter + "'");
        auto options = quietOptions ({}, 2);
        // The filter has to be set before the runner is built, since the runner takes its options
        // in the constructor and applies the filter while tests are queued.
        options.nameFilter = c.filter;
        RecordingRunner runner (options);
        PluginTest::queueCommonTests (&runner, servicesWith (SimpleBank::Fault::none));
        // Without this call the run never completes, even when every queued test has finished.
        runner.setTestsQueued();
        ASSERT_TRUE (runUntilComplete (runner));
        // The order is taken from the runner's own record, because getResults is sorted by name
        // and does not show it.
        EXPECT_EQ (runner.getQueued(), c.queued);

        int numFailed = 0;
        for (const auto& [group, tests] : runner.getResults())
            for (const auto& [name, result] : tests)
            {
                EXPECT_TRUE (result.passed) << group << " :: " << name << ": " << result.message;
                numFailed += result.passed ? 0 : 1;
            }
        EXPECT_EQ (numFailed, 0);
        // When nothing matches, the results are empty and the loop above checks nothing; the exit
        // code alone shows that a run without tests does not count as passed.
        EXPECT_EQ (runner.getExitCode(), c.filter == "nothing-matches" ? 1 : 0);
    }
}

TEST (PluginTestSuites, RunningStatisticsFailsOnEveryKindOfBrokenExtremum)
{
    struct Case
    {
        SimpleBank::Fault fault;
        std::string failure;
    };
    // The body stops at its first failed check, so every expected text also shows that the faulty
    // bank got through the checks before it. The row without a fault proves that the bank itself
    // is correct.
    const Case cases[] = {
        { SimpleBank::Fault::none, "" },
        { SimpleBank::Fault::wrongNewest, "expected running extremum to retain its latest sample" },
        { SimpleBank::Fault::offByOne, "expected running extremum to match direct calculation" },
        { SimpleBank::Fault::noExpiryOnShrink,
          "expected shrinking a running extremum to expire old samples" },
        { SimpleBank::Fault::dropOnGrow, "expected growing a running extremum to preserve retained samples" },
    };
    for (const auto& c : cases)
    {
        const auto services = servicesWith (c.fault);
        EXPECT_EQ (failureOf ([&] { PluginTest::runRunningStatisticsTest (services); }), c.failure);
    }
    // Services without a factory must fail with a message of their own; skipping the check would
    // let an incomplete setup pass.
    EXPECT_EQ (failureOf ([] { PluginTest::runRunningStatisticsTest ({}); }),
               "expected a sliding extremum implementation");
}

TEST (PluginTestSuites, ProcessorStateFailsWithoutParametersOrWithoutRestoring)
{
    // The unchanged framework processor has to pass first, otherwise the two failures below would
    // say nothing about their processors.
    EXPECT_EQ (
        failureOf ([] { PluginTest::runAudioProcessorStateTest (&PluginTest::makeFrameworkProcessor); }), "");
    EXPECT_EQ (failureOf ([] {
                   // With no parameter to probe, the body must fail instead of passing on an empty
                   // set.
                   PluginTest::runAudioProcessorStateTest ([] { return std::make_unique<BareProcessor>(); });
               }),
               "expected generic processor parameters to accept probe values");
    EXPECT_EQ (failureOf ([] {
                   // This processor accepts the probe values, so the failure comes only after its
                   // state has been handed back and ignored.
                   PluginTest::runAudioProcessorStateTest (
                       [] { return std::make_unique<ForgetfulProcessor>(); });
               }),
               "expected in-memory processor state to restore every registered parameter");
}

TEST (PluginTestSuites, ResetCoverageNamesTheParameterWhoseMirrorIsWrong)
{
    // Builds a body whose factory applies the change to each new processor before handing it over,
    // so the mismatch is in place when the checks begin. The lambdas capture by reference, which
    // holds because the body runs to its end inside failureOf.
    const auto failureWith = [] (std::function<void (PluginParams&)> change) {
        return failureOf ([&] {
            PluginTest::runParameterResetCoverageTest ([&] {
                auto processor = PluginTest::makeFrameworkProcessor();
                change (processor->getParams());
                return processor;
            });
        });
    };
    EXPECT_EQ (failureWith ([] (PluginParams&) {}), "");
    EXPECT_EQ (failureOf ([] {
                   PluginTest::runParameterResetCoverageTest (
                       [] { return std::make_unique<BareProcessor>(); });
               }),
               "expected at least one registered parameter to be dirtied");

    // The first registered parameter of each kind, its range changed behind the host's back.
    PluginAudioProcessor reference;
    // An index without a registered host parameter gives a null pointer and is skipped. The loops
    // have no upper bound, so they rely on the framework's processor registering at least one
    // parameter of each kind.
    int firstFloat = 0, firstInt = 0, firstBool = 0;
    while (reference.getFloatParameter (firstFloat) == nullptr)
        ++firstFloat;
    while (reference.getIntParameter (firstInt) == nullptr)
        ++firstInt;
    while (reference.getBoolParameter (firstBool) == nullptr)
        ++firstBool;

    // Only the range in the parameter store changes, while the host's parameter keeps its own. The
    // two then disagree, and the message must name the id of exactly this parameter.
    EXPECT_EQ (failureWith ([&] (PluginParams& store) {
                   store.setFloatRange (firstFloat, -12345.0f, 12345.0f, 0.0f);
               }),
               std::string ("expected matching float range for ") + PluginParams::getFloatId (firstFloat));
    EXPECT_EQ (failureWith ([&] (PluginParams& store) { store.setIntRange (firstInt, -1000, 1000); }),
               std::string ("expected matching int range for ") + PluginParams::getIntId (firstInt));
    EXPECT_EQ (failureWith ([&] (PluginParams& store) { store.setBoolRange (firstBool, true, true); }),
               std::string ("expected standard bool range for ") + PluginParams::getBoolId (firstBool));
}

TEST (PluginTestSuites, SelfContainedBodiesPass)
{
    // These seven bodies take no argument and run here directly on the test's thread, without a
    // runner. The other three queued tests need a processor factory or services and are covered by
    // the tests above.
    const std::pair<const char*, std::function<void()>> bodies[] = {
        { "SQLite", &PluginTest::runSQLiteTest },
        { "reset exclusions", &PluginTest::runParameterResetExclusionTest },
        { "window pool", &PluginTest::runWindowPoolTest },
        { "crossfade", &PluginTest::runCrossfadeTest },
        { "update feed", &PluginTest::runUpdateFeedTest },
        { "settings file sync", &PluginTest::runGlobalsStorageTest },
        { "editor instances", &PluginTest::runEditorInstancesTest },
    };
    for (const auto& [label, body] : bodies)
        EXPECT_EQ (failureOf (body), "") << label;
}
} // namespace MARIVANE_UNITY_ID

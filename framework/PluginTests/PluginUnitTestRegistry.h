#pragma once

#include <vector>

class PluginTests;

/** The suite functions of one test run and the start of that run.

    A suite function takes the runner and queues its tests on it (PluginTests::queueTest). The
    product registers its one suite function, which in turn queues the framework's suites. A
    registry lives for one start: filled, used once by startAllTests, destroyed; the runner and its
    tests outlive it. Used by one thread, without locking. [message] */
class PluginUnitTestRegistry
{
public:
    using SuiteFunction = void (*) (PluginTests*);

    /** Appends a suite function; a null pointer or one already registered is ignored. */
    void registerSuite (SuiteFunction suite);

    /** Calls every suite function in registration order with the runner, then tells the runner that
        queuing is complete. An empty registry queues nothing: the run then reports that no test ran
        and fails. Returns when every suite function has returned; the tests may still be running. */
    void startAllTests (PluginTests* runner) const;

    /** The registered suite functions, in order. */
    const std::vector<SuiteFunction>& getSuites() const noexcept { return suites; }

private:
    std::vector<SuiteFunction> suites;
};

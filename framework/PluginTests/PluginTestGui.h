#pragma once

/** The test window: every queued test case as a row of a table with its live status, while the runner
    works through its queue on its worker pool.

    PluginTestGuiStandard is the table and the runner at once: it takes the runner's command-line options
    and keeps one row per queued case through the runner's hooks (queued on the queuing thread, started
    and finished on the workers). PluginTestGui frames it at 1280 x 720; PluginUnitTestWindow is a
    desktop window that hosts one, registers a suite function and starts every test.

    Destroying the table first waits for every queued test (a test that then asks for the message thread
    is refused rather than left waiting for it), so no worker meets a half-destroyed table.
    Threads: [message] unless a hook says otherwise. */

#include "framework/PluginTests/PluginTests.h"
#include "framework/PluginTests/PluginUnitTestRegistry.h"
#include "framework/gui/components/PluginTestTable.h"

#include <juce_gui_basics/juce_gui_basics.h>

class PluginTestGuiStandard : public PluginTestTable, public PluginTests
{
public:
    /** A runner with the process command line's options. */
    PluginTestGuiStandard();
    /** A runner with given options (tests). */
    explicit PluginTestGuiStandard (const PluginTests::Options& options);
    /** Waits for every queued test, then releases the table. */
    ~PluginTestGuiStandard() override;

    /** A row for the case (status "Queued"); returns its handle. [queuing thread] */
    int testQueued (const std::string& group, const std::string& name) override;
    /** The base hook, then status "Running...". [worker] */
    void testStarted (const std::string& group, const std::string& name, int id) override;
    /** The base hook, then status "Success" or "Failure". [worker] */
    void testFinished (const std::string& group,
                       const std::string& name,
                       int id,
                       bool passed,
                       std::int64_t elapsedMs,
                       const std::string& message) override;
};

/** A plain frame of 1280 x 720 around one PluginTestGuiStandard. */
class PluginTestGui : public juce::Component
{
public:
    PluginTestGui();
    explicit PluginTestGui (const PluginTests::Options& options);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage (int commandId) override;

    [[nodiscard]] PluginTestGuiStandard& getRunner() noexcept { return standard; }

    static constexpr juce::uint32 fillColour = 0xff505050;

private:
    PluginTestGuiStandard standard;
};

/** The desktop window "ZEM Marivane" that shows a PluginTestGui and starts the given suite (the
    product's suite function) on its runner. Its close button asks the application to quit. */
class PluginUnitTestWindow : public juce::DocumentWindow
{
public:
    /** Shows the window centred at 1280 x 720, registers `suite` and starts every test before it
        returns. Options absent: those of the process command line. */
    explicit PluginUnitTestWindow (PluginUnitTestRegistry::SuiteFunction suite);
    PluginUnitTestWindow (PluginUnitTestRegistry::SuiteFunction suite, const PluginTests::Options& options);

    /** Asks the running application to quit; nothing without one. */
    void closeButtonPressed() override;

    [[nodiscard]] PluginTestGui& getTestGui() const;

private:
    void start (PluginTestGui* content, PluginUnitTestRegistry::SuiteFunction suite);
};

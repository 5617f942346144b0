/*
 * Shows a test run live: each queued case becomes a table row whose status follows the case from
 * start to result. The handle that addRow returns at queuing comes back as the id in the start and
 * finish hooks, which is how a worker's report finds its row. Table and runner are one object held
 * by value in the frame, and the window owns the frame, so destroying the window blocks until the
 * queued tests have ended.
 */
#include "framework/PluginTests/PluginTestGui.h"

PluginTestGuiStandard::PluginTestGuiStandard() = default;

PluginTestGuiStandard::PluginTestGuiStandard (const PluginTests::Options& options) : PluginTests (options) {}

PluginTestGuiStandard::~PluginTestGuiStandard()
{
    // The workers call the hooks, which touch the table: they must have ended before it goes.
    joinQueuedTests();
}

int PluginTestGuiStandard::testQueued (const std::string& group, const std::string& name)
{
    return addRow (group, name);
}

void PluginTestGuiStandard::testStarted (const std::string& group, const std::string& name, int id)
{
    PluginTests::testStarted (group, name, id);
    setStatus (id, "Running...");
}

void PluginTestGuiStandard::testFinished (const std::string& group,
                                          const std::string& name,
                                          int id,
                                          bool passed,
                                          std::int64_t elapsedMs,
                                          const std::string& message)
{
    PluginTests::testFinished (group, name, id, passed, elapsedMs, message);
    setStatus (id, passed ? "Success" : "Failure");
}

//==============================================================================
PluginTestGui::PluginTestGui()
{
    addAndMakeVisible (standard);
    // The size change calls resized(), which lays out the table added just before.
    setSize (1280, 720);
}

PluginTestGui::PluginTestGui (const PluginTests::Options& options) : standard (options)
{
    addAndMakeVisible (standard);
    setSize (1280, 720);
}

void PluginTestGui::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (fillColour));
}

void PluginTestGui::resized()
{
    standard.setBounds (getLocalBounds());
}

void PluginTestGui::handleCommandMessage (int commandId)
{
    standard.handleCommandMessage (commandId);
}

//==============================================================================
PluginUnitTestWindow::PluginUnitTestWindow (PluginUnitTestRegistry::SuiteFunction suite)
    : juce::DocumentWindow (
          "ZEM Marivane",
          juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
          juce::DocumentWindow::closeButton,
          true)
{
    start (new PluginTestGui(), suite);
}

PluginUnitTestWindow::PluginUnitTestWindow (PluginUnitTestRegistry::SuiteFunction suite,
                                            const PluginTests::Options& options)
    : juce::DocumentWindow (
          "ZEM Marivane",
          juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
          juce::DocumentWindow::closeButton,
          true)
{
    start (new PluginTestGui (options), suite);
}

void PluginUnitTestWindow::start (PluginTestGui* content, PluginUnitTestRegistry::SuiteFunction suite)
{
    setContentOwned (content, true);
    setResizable (true, false);
    centreWithSize (content->getWidth(), content->getHeight());
    setVisible (true);

    // The registry ends with this method while tests may still be running, so they must not refer
    // to it; the runner lives on in the content.
    PluginUnitTestRegistry registry;
    registry.registerSuite (suite);
    registry.startAllTests (&content->getRunner());
}

PluginTestGui& PluginUnitTestWindow::getTestGui() const
{
    // The window keeps its content as a plain component, hence the cast back. It holds as long as
    // the frame set by start() stays the content; another type of content gives null.
    auto* content = dynamic_cast<PluginTestGui*> (getContentComponent());
    jassert (content != nullptr);
    return *content;
}

void PluginUnitTestWindow::closeButtonPressed()
{
    // Nothing is hidden or deleted here: the window stays until the application acts on the
    // request.
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->systemRequestedQuit();
}

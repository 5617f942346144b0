// The standalone window around the product's plug-in holder, on a display: placement and the saved
// position, the Options button in the title bar, the close button handing back to the application,
// "Reset to defaults..." and a rebuild that keeps the state (through the window and through the
// application's rebuildWindow and resetToDefaults), state files through the window's
// commands, and the gallery sheets of the window and the update table (light and dark) in
// <build>/gallery/standalone-<theme>.png. No sound card is needed: the holder goes on without one.

#include "DialogTestSupport.h"

#include "framework/gui/components/PluginUpdatePanel.h"
#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/standalone/PluginStandaloneFilterApp.h"
#include "framework/standalone/PluginStandaloneFilterWindow.h"
#include "framework/standalone/PluginStateFiles.h"
#include "loudness/files/tests/LoudnessFileCheckFixtures.h"
#include "loudness/gui/editor/LoudnessAudioProcessorEditor.h"
#include "tests/support/GallerySheets.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace MARIVANE_UNITY_ID
{

using namespace DialogTestSupport;

namespace
{
constexpr int margin = 16, captionHeight = 24;

struct WindowFixture
{
    explicit WindowFixture (juce::PropertySet& settingsToUse) : settings (settingsToUse)
    {
        window = std::make_unique<PluginStandaloneFilterWindow> (
            "ZEM Marivane",
            juce::Colours::darkgrey,
            std::make_unique<PluginStandalonePluginHolder> (&settings),
            [this] { ++resets; },
            [this] { ++closes; });
    }

    juce::PropertySet& settings;
    std::unique_ptr<PluginStandaloneFilterWindow> window;
    int resets = 0;
    int closes = 0;
};

/** The first parameter that takes a value in the middle of its range as it is. */
juce::AudioProcessorParameter* freeParameter (juce::AudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        const float before = parameter->getValue();
        parameter->setValueNotifyingHost (0.37f);
        const bool moves = std::abs (parameter->getValue() - 0.37f) < 0.01f;
        parameter->setValueNotifyingHost (before);
        if (moves && std::abs (before - 0.37f) > 0.05f)
            return parameter;
    }
    return nullptr;
}

} // namespace

TEST (StandaloneWindow, PlacementOptionsButtonCloseAndSavedPosition)
{
    juce::PropertySet settings;
    settings.setValue (PluginStandaloneFilterWindow::windowXKey, 40);
    settings.setValue (PluginStandaloneFilterWindow::windowYKey, 30);
    juce::Point<int> placed;
    {
        WindowFixture fixture (settings);
        auto& window = *fixture.window;
        ASSERT_NE (window.getAudioProcessor(), nullptr);
        ASSERT_NE (window.getEditor(), nullptr) << "the product's editor is shown";
        window.setVisible (true);
        settle();

        const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        ASSERT_NE (display, nullptr);
        const auto expected = PluginStandaloneFilterWindow::placeWindow (
            juce::Point<int> (40, 30), { window.getWidth(), window.getHeight() }, { display->userArea });
        EXPECT_EQ (window.getPosition(), expected);

        auto& options = window.getOptionsButton();
        EXPECT_TRUE (options.isVisible());
        EXPECT_EQ (options.getButtonText(), "Options");
        EXPECT_EQ (options.getBounds(), juce::Rectangle<int> (8, 6, 60, window.getTitleBarHeight() - 8));
        EXPECT_TRUE (window.getLocalBounds().contains (options.getBounds()));

        // The close button hands over to the application and closes nothing itself.
        window.closeButtonPressed();
        EXPECT_EQ (fixture.closes, 1);
        EXPECT_TRUE (window.isVisible());
        window.handleMenuResult (PluginStandaloneFilterWindow::resetItem);
        EXPECT_EQ (fixture.resets, 1);
        window.handleMenuResult (0); // a dismissed menu does nothing
        EXPECT_EQ (fixture.resets, 1);

        window.setTopLeftPosition (70, 55);
        placed = window.getPosition();
    }
    EXPECT_EQ (settings.getIntValue (PluginStandaloneFilterWindow::windowXKey), placed.x);
    EXPECT_EQ (settings.getIntValue (PluginStandaloneFilterWindow::windowYKey), placed.y);
    EXPECT_TRUE (settings.containsKey ("shouldMuteInput")) << "the holder stores the mute switch";
}

TEST (StandaloneWindow, ResetForgetsTheStateAndARebuildWithAPendingStateKeepsIt)
{
    juce::PropertySet settings;
    WindowFixture fixture (settings);
    auto& window = *fixture.window;
    auto* parameter = freeParameter (*window.getAudioProcessor());
    ASSERT_NE (parameter, nullptr);
    const int index = parameter->getParameterIndex();
    const float defaultValue = parameter->getValue();
    parameter->setValueNotifyingHost (0.37f);
    const float moved = parameter->getValue();
    settings.setValue (PluginStandaloneFilterWindow::filterStateKey, "stale");

    // A rebuild that carries the state: what the application does for a rebuild without reset.
    auto* holder = window.getPluginHolder();
    window.getAudioProcessor()->getStateInformation (holder->pendingState);
    holder->hasPendingState = true;
    window.resetToDefaultState();
    EXPECT_FALSE (holder->hasPendingState);
    ASSERT_NE (window.getAudioProcessor(), nullptr);
    ASSERT_NE (window.getEditor(), nullptr);
    EXPECT_FLOAT_EQ (window.getAudioProcessor()->getParameters()[index]->getValue(), moved);
    EXPECT_FALSE (settings.containsKey (PluginStandaloneFilterWindow::filterStateKey));

    // A reset: defaults, and the window forgets where it was.
    settings.setValue (PluginStandaloneFilterWindow::windowXKey, 5);
    settings.setValue (PluginStandaloneFilterWindow::windowYKey, 5);
    window.resetToDefaultState();
    window.forgetPositionAndCentre();
    EXPECT_FLOAT_EQ (window.getAudioProcessor()->getParameters()[index]->getValue(), defaultValue);
    EXPECT_FALSE (settings.containsKey (PluginStandaloneFilterWindow::windowXKey));
    EXPECT_FALSE (settings.containsKey (PluginStandaloneFilterWindow::windowYKey));
}

TEST (StandaloneWindow, StateFileCommandsCheckWhatTheyLoad)
{
    juce::PropertySet settings;
    WindowFixture fixture (settings);
    auto& window = *fixture.window;
    window.setStateFileLimits ({});
    LoudnessFileCheckFixtures::TemporaryFolder folder;
    auto* parameter = freeParameter (*window.getAudioProcessor());
    ASSERT_NE (parameter, nullptr);
    parameter->setValueNotifyingHost (0.37f);
    const float moved = parameter->getValue();

    const auto saved = folder.getFile ("saved.state");
    window.saveStateFile (saved);
    EXPECT_EQ (window.getLastStateFileError(), "");
    juce::MemoryBlock bytes;
    ASSERT_EQ (readStateFile (saved, bytes), "");
    ASSERT_GT (bytes.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), 4), "VC2!");
    EXPECT_EQ (settings.getValue ("lastStateFile"), saved.getFullPathName());

    const auto plain = folder.getFile ("plain.xml");
    ASSERT_TRUE (plain.replaceWithText ("<ZEMMarivane/>"));
    parameter->setValueNotifyingHost (0.8f);
    const float changed = parameter->getValue();
    window.loadStateFile (plain);
    EXPECT_EQ (window.getLastStateFileError(),
               "Preset file is not a valid standalone state file: " + plain.getFullPathName());
    EXPECT_FLOAT_EQ (parameter->getValue(), changed) << "a refused file changes nothing";
    settle();
    // The error is shown in an alert without blocking; close it.
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
            alert->exitModalState (0);
    settle();

    window.loadStateFile (saved);
    EXPECT_EQ (window.getLastStateFileError(), "");
    EXPECT_FLOAT_EQ (window.getAudioProcessor()->getParameters()[parameter->getParameterIndex()]->getValue(),
                     moved);
}

namespace
{
/** HOME pointed at a temporary folder for one test: the application keeps its settings file under it. */
struct TemporaryHome
{
    TemporaryHome()
    {
        if (const char* home = std::getenv ("HOME"))
            previous = home;
        const auto home = folder.getFile ("home");
        (void) home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }
    ~TemporaryHome()
    {
        if (previous.isEmpty())
            ::unsetenv ("HOME");
        else
            ::setenv ("HOME", previous.toRawUTF8(), 1);
    }

    LoudnessFileCheckFixtures::TemporaryFolder folder;
    juce::String previous;
};
} // namespace

TEST (StandaloneApp, ARebuildKeepsStateAndPlaceAndAResetStartsFromDefaultsCentred)
{
    const TemporaryHome home;
    PluginStandaloneFilterApp app;
    EXPECT_EQ (app.rebuildWindow (false, [] { return juce::String ("not run"); }),
               "The standalone window is unavailable");

    ASSERT_EQ (app.createAndConfigureWindow (juce::ArgumentList ("zem-marivane", juce::StringArray())), "");
    auto* window = app.getWindow();
    ASSERT_NE (window, nullptr);
    window->setVisible (true);
    window->setTopLeftPosition (70, 55);
    settle();
    const auto placed = window->getPosition();
    auto* parameter = freeParameter (*app.getProcessor());
    ASSERT_NE (parameter, nullptr);
    const int index = parameter->getParameterIndex();
    const float defaultValue = parameter->getValue();
    parameter->setValueNotifyingHost (0.37f);
    const float moved = parameter->getValue();

    // Without reset: the new plug-in gets the old one's state, and the window stays where it was. The
    // callback runs while the plug-in is down, and its text is what the rebuild returns.
    bool editorGoneMeanwhile = false;
    const auto text = app.rebuildWindow (false, [&] {
        editorGoneMeanwhile = app.getWindow()->getEditor() == nullptr;
        return juce::String ("rebuilt");
    });
    settle();
    EXPECT_EQ (text, "rebuilt");
    EXPECT_TRUE (editorGoneMeanwhile) << "the editor is taken down before the callback";
    ASSERT_NE (app.getProcessor(), nullptr);
    EXPECT_NE (app.getWindow()->getEditor(), nullptr);
    EXPECT_FLOAT_EQ (app.getProcessor()->getParameters()[index]->getValue(), moved);
    EXPECT_EQ (app.getWindow()->getPosition(), placed);

    // "Reset to defaults...": defaults, and the window forgets its place and is centred.
    app.resetToDefaults();
    settle();
    ASSERT_NE (app.getProcessor(), nullptr);
    EXPECT_FLOAT_EQ (app.getProcessor()->getParameters()[index]->getValue(), defaultValue);
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto centre = app.getWindow()->getBounds().getCentre();
    EXPECT_LE (std::abs (centre.x - display->userArea.getCentreX()), 1);
    EXPECT_LE (std::abs (centre.y - display->userArea.getCentreY()), 1);
    app.shutdown();
    EXPECT_EQ (app.getWindow(), nullptr);
}

TEST (Gallery, StandaloneSheetsLightAndDark)
{
    const auto folder = GallerySheets::folder (MARIVANE_BINARY_DIR);
    ASSERT_TRUE (folder.isDirectory());
    for (const bool dark : { false, true })
    {
        const juce::String themeName = dark ? "dark" : "light";
        SCOPED_TRACE (themeName);
        PluginLookAndFeelManager manager;
        applyTheme (manager, dark);
        auto& lookAndFeel = *manager.getLookAndFeel (3);
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        std::vector<GallerySheets::Cell> cells;
        {
            juce::PropertySet settings;
            WindowFixture fixture (settings);
            // As the application configures its window: a themed Options button and all three
            // title-bar buttons.
            fixture.window->getOptionsButton().getProperties().set ("themed", true);
            fixture.window->setTitleBarButtonsRequired (juce::DocumentWindow::allButtons, false);
            fixture.window->setVisible (true);
            settle();
            // The title bar with its Options button (the editor below draws through OpenGL, which a
            // component snapshot does not capture).
            const auto title =
                juce::Rectangle<int> (0, 0, fixture.window->getWidth(), fixture.window->getTitleBarHeight());
            cells.push_back ({ "standalone window: title bar with the Options button",
                               fixture.window->createComponentSnapshot (title) });
            // Mini mode: no title, no minimise or maximise button (the close button stays).
            LoudnessAudioProcessorEditor::applyWindowTitleBar (*fixture.window, true);
            settle();
            cells.push_back (
                { "standalone window in mini mode: title bar without title, minimise and maximise",
                  fixture.window->createComponentSnapshot (title) });
            LoudnessAudioProcessorEditor::applyWindowTitleBar (*fixture.window, false);
        }
        {
            PluginUpdatePanel panel (PluginUpdateService {});
            panel.setSize (860, 180);
            const auto rows = PluginUpdateCheck::rowsFor (PluginUpdateService::parseLatest (
                R"({"projects":[{"name":"ZEM Marivane","version":"6.2.0","download":"https://zem-software.example/marivane"},
                                {"name":"ZEM Other","version":"1.0.1","download":"http://zem-software.example/other"}]})"));
            ASSERT_EQ (rows.size(), 2u);
            panel.showRows (rows);
            panel.setVisible (true);
            cells.push_back ({ "update table: two products, only the https address is a link",
                               panel.createComponentSnapshot (panel.getLocalBounds()) });
        }
        {
            PluginUpdatePanel panel (PluginUpdateService ("https://127.0.0.1:1"));
            panel.setSize (860, 180);
            panel.startCheck();
            ASSERT_TRUE (pumpUntil ([&] { return ! panel.isChecking(); }));
            cells.push_back ({ "update table after a failed check: one row that says why",
                               panel.createComponentSnapshot (panel.getLocalBounds()) });
        }
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

        std::vector<juce::Rectangle<int>> areas;
        const auto sheet = GallerySheets::stackCells (cells,
                                                      lookAndFeel.backgroundColour.darker (0.2f),
                                                      lookAndFeel.textColour,
                                                      manager.getRegularFont (16.0f),
                                                      margin,
                                                      captionHeight,
                                                      areas);
        const auto checked = GallerySheets::writeCheckingCells (
            sheet, folder.getChildFile ("standalone-" + themeName + ".png"), cells, areas);
        EXPECT_TRUE (checked.wasOk()) << checked.getErrorMessage();
    }
}
} // namespace MARIVANE_UNITY_ID

// The editor's title row and the standalone window's title bar in mini mode: the mini-mode button is
// the surface's icon button, the light/dark switch is the surface's control of "preferDark", both stay
// shown through the surface's layout passes; a reset of the comparison slots sends the sub-tab bars
// back and lays the surface out; mini mode hides the window's title and its minimise and maximise
// buttons and leaving it brings them back.

#include "framework/core/params/PluginParamIds.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "framework/gui/lookandfeel/PluginStyleFlags.h"
#include "loudness/engine/tests/TemporarySettings.h"
#include "loudness/gui/content/LoudnessGui.h"
#include "loudness/gui/editor/LoudnessAudioProcessorEditor.h"
#include "loudness/gui/surface/LoudnessGuiStandard.h"
#include "loudness/processor/LoudnessAudioProcessor.h"
#include "tests/support/MessagePumping.h"

#include <gtest/gtest.h>

namespace MARIVANE_UNITY_ID
{

namespace
{
// A bare LoudnessGui on its own processor, with no editor or desktop window around it. root is
// built from references to processor and manager, so it is declared last: members are constructed
// in order and destroyed in reverse.
struct RootFixture
{
    RootFixture() : root (processor, &manager) { root.setSize (1024, 576); }
    // Flushes by hand what is still queued: the two relays deliver first, then the surface applies
    // the pending parameter changes. Call it after setting a parameter and before checking a
    // control that follows it.
    void synchronise()
    {
        processor.getParamsRelay().deliverPendingChanges();
        processor.getEngineEventRelay().deliverPendingEvents();
        root.getSurface().applyPendingParameterChanges();
    }
    // Declared before the processor, so the temporary home is in place when the processor is
    // constructed and goes only after it.
    ScopedTemporaryHome home;
    LoudnessAudioProcessor processor;
    PluginLookAndFeelManager manager;
    LoudnessGui root;
};
} // namespace

TEST (TitleRow, TheMiniModeIconButtonAndTheDarkModeControlAreTheSurfacesAndStayShown)
{
    RootFixture f;
    auto& surface = f.root.getSurface();
    auto& params = f.processor.getParams();

    auto& mini = f.root.getMiniModeButton();
    // Addresses are compared, so a second button that merely looks the same would fail.
    EXPECT_EQ (&mini, surface.getIconButton ("Mini mode", "<fullscreen_exit>", ""))
        << "the icon button of the surface's named store";
    EXPECT_TRUE ((bool) mini.getProperties()[PluginStyleFlags::symbolic]);
    EXPECT_EQ (mini.getTooltip(), "switch to mini mode");
    EXPECT_EQ (mini.getBounds().getWidth(), 28);

    auto& dark = f.root.getDarkModeButton();
    EXPECT_EQ (&dark, surface.getControls().toggleButtons[PARAM_BOOL_PREFER_DARK].get())
        << "the parameter control of preferDark";
    EXPECT_EQ (dark.getTooltip(), "switch between light/dark mode");

    // The surface's layout passes hide what pages place; the borrowed title-row controls stay.
    for (int tab : { 0, 3, 4, 6 })
    {
        surface.getTabBars().setRememberedTab (LoudnessGuiStandard::TABS_MAIN, tab);
        surface.updateLayout();
        EXPECT_TRUE (mini.isVisible()) << tab;
        EXPECT_TRUE (dark.isVisible()) << tab;
        // The layout passes must not take the button away from the root either.
        EXPECT_EQ (mini.getParentComponent(), &f.root);
    }

    // The switch writes the parameter and follows it, once each way.
    const bool before = params.getBool (PARAM_BOOL_PREFER_DARK);
    // triggerClick only posts the click, so messages are pumped until the parameter flips. The
    // wait's result is not used: after a timeout the next check reports the failure.
    dark.triggerClick();
    pumpUntil ([&] { return params.getBool (PARAM_BOOL_PREFER_DARK) != before; }, 5000);
    EXPECT_NE (params.getBool (PARAM_BOOL_PREFER_DARK), before);
    // The way back goes through the parameter, not a click. If it began false, the click made it
    // true, and this false must reach the button's toggle state.
    params.setBool (PARAM_BOOL_PREFER_DARK, before, false, nullptr);
    f.synchronise();
    EXPECT_EQ (dark.getToggleState(), before);

    // The mini-mode button switches mini mode on; the row then hides.
    mini.triggerClick();
    pumpUntil ([&] { return params.getBool (PARAM_BOOL_MINI_MODE); }, 5000);
    EXPECT_TRUE (params.getBool (PARAM_BOOL_MINI_MODE));
    f.synchronise();
    surface.updateLayout();
    EXPECT_FALSE (mini.isVisible());
    EXPECT_FALSE (dark.isVisible());
    // The button is hidden now, so the parameter itself ends mini mode.
    params.setBool (PARAM_BOOL_MINI_MODE, false, false, nullptr);
    f.synchronise();
    surface.updateLayout();
    EXPECT_TRUE (mini.isVisible());
}

TEST (TitleRow, ASlotResetSendsTheSubTabsBackAndLaysTheSurfaceOut)
{
    RootFixture f;
    auto& surface = f.root.getSurface();
    auto& bars = surface.getTabBars();
    using Bars = LoudnessSurfaceTabBars;
    // The main bar starts at 2 and is expected to stay there. The other four start away from their
    // expected tabs (limiter 0 to 5, gate 0 to 1, leveler 2 to 0, ballistics 1 to 0), so a reset
    // that did nothing would fail.
    bars.setRememberedTab (Bars::TABS_MAIN, 2);
    bars.setRememberedTab (Bars::TABS_LIMITER, 0);
    bars.setRememberedTab (Bars::TABS_GATE, 0);
    bars.setRememberedTab (Bars::TABS_LEVELER, 2);
    bars.setRememberedTab (Bars::TABS_LEVELER_BALLISTICS, 1);
    surface.updateLayout();
    int passes = 0;
    auto synchronised = surface.onSynchronised;
    // The wrapper counts and then calls the handler it replaces, so that handler's work still
    // happens. It captures two locals by reference, which is why the old handler is put back
    // before the test ends.
    surface.onSynchronised = [&] {
        ++passes;
        synchronised();
    };

    f.root.refreshABSlots();
    EXPECT_GT (passes, 0) << "the surface was laid out again";
    struct Expected
    {
        Bars::TabBar bar;
        int index;
    };
    for (const auto& e : { Expected { Bars::TABS_MAIN, 2 },
                           Expected { Bars::TABS_LIMITER, 5 },
                           Expected { Bars::TABS_GATE, 1 },
                           Expected { Bars::TABS_LEVELER, 0 },
                           Expected { Bars::TABS_LEVELER_BALLISTICS, 0 } })
    {
        // The remembered index and the tab the bar really shows are checked separately, since one
        // could change without the other.
        EXPECT_EQ (bars.getRememberedTab (e.bar), e.index) << e.bar;
        EXPECT_EQ (bars.getTabs (e.bar)->getCurrentTabIndex(), e.index) << e.bar;
    }
    surface.onSynchronised = synchronised;
}

TEST (StandaloneTitleBar, MiniModeHidesTheTitleAndTheMinimiseAndMaximiseButtonsAndLeavingBringsThemBack)
{
    juce::DocumentWindow window ("Marivane", juce::Colours::darkgrey, juce::DocumentWindow::allButtons, true);
    // JUCE creates its own title bar buttons only without the native title bar; otherwise the
    // three getters return null.
    window.setUsingNativeTitleBar (false);
    window.setBounds (50, 50, 600, 400);
    window.setVisible (true);
    auto* minimise = window.getMinimiseButton();
    auto* maximise = window.getMaximiseButton();
    auto* close = window.getCloseButton();
    ASSERT_TRUE (minimise != nullptr && maximise != nullptr && close != nullptr);
    const auto minimiseBounds = minimise->getBounds(), maximiseBounds = maximise->getBounds();
    // With empty bounds at the start, the later checks for emptied and restored bounds would prove
    // nothing.
    ASSERT_FALSE (minimiseBounds.isEmpty());

    LoudnessAudioProcessorEditor::applyWindowTitleBar (window, true);
    EXPECT_TRUE ((bool) window.getProperties()[PluginStyleFlags::hideDocumentWindowTitle]);
    for (auto* b : { minimise, maximise })
    {
        EXPECT_FALSE (b->isVisible());
        EXPECT_TRUE (b->getBounds().isEmpty());
    }
    EXPECT_TRUE (close->isVisible()) << "the window can still be closed";

    LoudnessAudioProcessorEditor::applyWindowTitleBar (window, false);
    // A property that is absent also reads as false, so removing the flag and clearing it both
    // pass.
    EXPECT_FALSE ((bool) window.getProperties()[PluginStyleFlags::hideDocumentWindowTitle]);
    EXPECT_TRUE (minimise->isVisible());
    EXPECT_TRUE (maximise->isVisible());
    EXPECT_EQ (minimise->getBounds(), minimiseBounds) << "the window laid its title bar out again";
    EXPECT_EQ (maximise->getBounds(), maximiseBounds);
}
} // namespace MARIVANE_UNITY_ID

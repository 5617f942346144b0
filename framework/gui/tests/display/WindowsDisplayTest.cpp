// Windows under Xvfb: themed alert windows (buttons and keys, modal and asynchronous, callbacks dropped
// for deleted components, no nested loop inside a plug-in host), the progress window with its window
// (completed, cancelled, a slow task waited for rather than killed), the editor's normal size, and the
// file chooser holder.

#include "framework/gui/components/PluginFileChooser.h"
#include "framework/gui/components/PluginWindowUtilities.h"
#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "framework/gui/progress/PluginProgressWindow.h"
#include "tests/support/RecordingGraphicsContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace MARIVANE_UNITY_ID
{

namespace
{
// One opaque set of four colours (alpha ff in each), shared by the alert tests through
// setUserColours, so that they differ only in the flag passed beside it.
const std::array<juce::Colour, 4> theme {
    juce::Colour (0xff3d6882), juce::Colour (0xfff1f1f1), juce::Colour (0xff728997), juce::Colour (0xff4a4f54)
};

// Collects the text buttons among the window's direct children, in child order; nested ones are
// not searched. The tests rely on that order: index 0 is the confirming button and index 1 the
// cancelling one, as the shortcut checks in ButtonsKeysAndTheme show. The pointers are not owned
// and are good only while the window exists.
std::vector<juce::TextButton*> buttonsOf (juce::Component& window)
{
    std::vector<juce::TextButton*> buttons;
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            buttons.push_back (button);
    return buttons;
}

// Index 0 is the front-most modal component. The result is null both when nothing is modal and
// when the front one is not an AlertWindow, so callers test it before use or keep polling.
juce::AlertWindow* currentAlert()
{
    auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
    return dynamic_cast<juce::AlertWindow*> (modal);
}

/** Clicks button `index` of the front alert window once it is there (checked every 20 ms). */
void clickAlertButtonSoon (int index)
{
    // Must be called before the blocking call it is meant to answer: the timer only fires once
    // that call's own message loop runs. Each attempt is a one-shot timer that queues the next if
    // there is no alert yet or it has too few buttons, and the chain ends with the first click.
    // Queue one call per alert expected.
    juce::Timer::callAfterDelay (50, [index] {
        if (auto* alert = currentAlert())
        {
            const auto buttons = buttonsOf (*alert);
            if (index < (int) buttons.size())
            {
                buttons[(size_t) index]->triggerClick();
                return;
            }
        }
        clickAlertButtonSoon (index);
    });
}

// Pumps messages in 10 ms slices until done() holds or the time is up. done() is asked first, so a
// condition already met dispatches nothing, and once more at the end, so the result is the real
// state and not merely "timed out". With a predicate that is always false it simply pumps for the
// given time, which is how the tests give a late or second callback the chance to show itself.
template <typename Done>
bool dispatchUntil (Done&& done, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return done();
}

/** Sets the process's plug-in wrapper type for a scope, as a host-loaded module has it. */
struct ScopedWrapperType
{
    // The wrapper type is a process-wide static, so the old value is saved in the initialiser list
    // before the body overwrites it. The destructor puts it back even when a failed ASSERT leaves
    // the test early; otherwise later tests would also run as if inside a host.
    explicit ScopedWrapperType (juce::AudioProcessor::WrapperType type)
        : previous (juce::PluginHostType::jucePlugInClientCurrentWrapperType)
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = type;
    }
    ~ScopedWrapperType() { juce::PluginHostType::jucePlugInClientCurrentWrapperType = previous; }
    juce::AudioProcessor::WrapperType previous;
};
} // namespace

TEST (AlertWindows, ButtonsKeysAndTheme)
{
    // Declared before the windows and so destroyed after them: they draw with look-and-feel
    // objects obtained from it.
    PluginLookAndFeelManager manager;
    manager.setUserColours (theme, false);
    // The empty label in second place gives a window with one button. That button must answer to
    // both Return and Escape, since there is no other to take the dismissing key.
    auto one = manager.createAlertWindow (
        1, juce::MessageBoxIconType::WarningIcon, "Title", "Message", "OK", {}, nullptr);
    auto buttons = buttonsOf (*one);
    ASSERT_EQ (buttons.size(), 1u);
    EXPECT_EQ (buttons[0]->getButtonText(), "OK");
    EXPECT_TRUE (buttons[0]->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (buttons[0]->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE ((bool) buttons[0]->getProperties()["themed"]) << "drawn in the theme's own style";
    EXPECT_EQ (&one->getLookAndFeel(), manager.getLookAndFeel (1));
    EXPECT_EQ ((int) one->getProperties()["lookAndFeelKey"], 1);

    // With two buttons the keys are split: Return stays with the first, and Escape moves to the
    // second so that it can never confirm. Key 3 instead of 1 also shows that the look-and-feel
    // follows the key passed in.
    auto two = manager.createAlertWindow (
        3, juce::MessageBoxIconType::QuestionIcon, "Apply settings changes", "?", "OK", "Cancel", nullptr);
    buttons = buttonsOf (*two);
    ASSERT_EQ (buttons.size(), 2u);
    EXPECT_TRUE (buttons[0]->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_FALSE (buttons[0]->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (buttons[1]->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (&two->getLookAndFeel(), manager.getLookAndFeel (3));
}

TEST (AlertWindows, TheIconStandsInsideTheWindowLeftOfTheText)
{
    PluginLookAndFeelManager manager;
    // Two themes by three icon types, so six windows are laid out and painted. The trace names the
    // combination in any failure message.
    for (const bool light : { true, false })
    {
        manager.setUserColours (theme, ! light);
        for (const auto type : { juce::MessageBoxIconType::WarningIcon,
                                 juce::MessageBoxIconType::InfoIcon,
                                 juce::MessageBoxIconType::QuestionIcon })
        {
            SCOPED_TRACE ((light ? "light " : "dark ") + juce::String ((int) type).toStdString());
            auto alert = manager.createAlertWindow (1,
                                                    type,
                                                    "Apply settings changes",
                                                    "The new block size rebuilds the engine.",
                                                    "OK",
                                                    "Cancel",
                                                    nullptr);
            ASSERT_NE (alert, nullptr);
            const auto local = alert->getLocalBounds().toFloat();
            // Records the drawing operations instead of producing pixels, so positions and colours
            // can be checked one by one.
            RecordingGraphicsContext context (alert->getLocalBounds());
            {
                // Paints the window together with its children, which is why the buttons' labels
                // and the screen-reader label also turn up among the glyphs and have to be
                // filtered out below. The inner scope ends the Graphics object before the
                // recording is read.
                juce::Graphics g (context);
                alert->paintEntireComponent (g, false);
            }
            // The icon: the first path filled after the frame and background, in neither of their colours.
            const auto background = alert->findColour (juce::AlertWindow::backgroundColourId);
            const auto outline = alert->findColour (juce::AlertWindow::outlineColourId);
            // Stays empty if no fill has a third colour; the ASSERT below then stops the test
            // before the optional is dereferenced and prints the whole recording.
            std::optional<juce::Rectangle<float>> icon;
            for (const auto& fill : context.getOperations (RecordingGraphicsContext::Kind::fillPath))
                if (fill.getColour() != background && fill.getColour() != outline)
                {
                    icon = fill.bounds;
                    break;
                }
            ASSERT_TRUE (icon.has_value()) << context.describe();
            // The icon must keep at least one pixel from each edge: in a window 400 wide it has to
            // lie between x = 1 and x = 399.
            EXPECT_TRUE (local.reduced (1.0f).contains (*icon))
                << icon->toString() << " in " << local.toString();
            // Every glyph is the icon's own (inside it) or text right of it.
            int textGlyphs = 0;
            for (const auto& glyph : context.getOperations (RecordingGraphicsContext::Kind::drawGlyph))
            {
                // Only the glyph's top-left corner is tested, here and for the buttons, so a glyph
                // belongs to the area it starts in.
                if (icon->contains (glyph.bounds.getPosition()))
                    continue;
                // JUCE keeps the title and message a second time in a label for screen readers, drawn
                // fully transparent over the whole window: nothing a person sees.
                if (glyph.getEffectiveAlpha() <= 0.0f)
                    continue;
                // The buttons' labels are the buttons' business.
                bool onChild = false;
                // A button's area is widened by 4 pixels on each side, so a label glyph whose box
                // starts slightly outside the button still counts as the button's.
                for (auto* child : alert->getChildren())
                    onChild =
                        onChild ||
                        (dynamic_cast<juce::Button*> (child) != nullptr &&
                         child->getBounds().toFloat().expanded (4.0f).contains (glyph.bounds.getPosition()));
                if (onChild)
                    continue;
                // With an icon ending at x = 90, a glyph starting at 95 passes and one starting at
                // 60 fails as text running into the icon.
                EXPECT_GE (glyph.bounds.getX(), icon->getRight()) << glyph.bounds.toString();
                ++textGlyphs;
            }
            // Keeps the loop from passing with nothing checked. Without spaces the title has 20
            // characters and the message 33, so the title alone would not be enough.
            EXPECT_GT (textGlyphs, 20) << "the title and message are drawn";
        }
    }
}

TEST (AlertWindows, ModalQuestionsAnswerWithTheButtonChosen)
{
    PluginLookAndFeelManager manager;
    manager.setUserColours (theme, false);
    // A precondition for the rest: the boxes return the user's answer only if they may block in a
    // modal loop.
    ASSERT_TRUE (PluginLookAndFeelManager::areModalLoopsAllowed());
    // Queued first because showOkCancelBox holds this thread until a button is pressed; queued
    // after it, the click would never come.
    clickAlertButtonSoon (0);
    EXPECT_TRUE (manager.showOkCancelBox (
        1, juce::MessageBoxIconType::WarningIcon, "Apply settings changes", "?", "OK", "Cancel", nullptr));
    clickAlertButtonSoon (1);
    EXPECT_FALSE (manager.showOkCancelBox (
        1, juce::MessageBoxIconType::WarningIcon, "Apply settings changes", "?", "OK", "Cancel", nullptr));
    clickAlertButtonSoon (0);
    manager.showMessageBox (1, juce::MessageBoxIconType::InfoIcon, "Done", "Saved.", "OK", nullptr);
    // Each box has to leave the modal stack when it closes. One left behind would be taken for the
    // front alert by the next click.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST (AlertWindows, InsideAPluginHostNoNestedLoopRuns)
{
    PluginLookAndFeelManager manager;
    manager.setUserColours (theme, false);
    // From here to the end of the test the process counts as a loaded VST3 module, which is what
    // turns areModalLoopsAllowed to false.
    const ScopedWrapperType plugin (juce::AudioProcessor::wrapperType_VST3);
    ASSERT_FALSE (PluginLookAndFeelManager::areModalLoopsAllowed());

    // Without anything clicking, a modal loop would never return: these return at once.
    manager.showMessageBox (1, juce::MessageBoxIconType::InfoIcon, "Done", "Saved.", "OK", nullptr);
    // Exactly one modal component means the message was still shown, not silently skipped,
    // although the call has already returned.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1)
        << "shown without blocking";
    // Cancelling only asks the window to close; the modal state is taken down by a later message,
    // so the loop has to run before the count can reach 0.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    dispatchUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST (AlertWindows, AsyncCallbacksRunOnceForButtonOneAndOnlyWhileTheComponentExists)
{
    PluginLookAndFeelManager manager;
    manager.setUserColours (theme, false);
    auto* mcm = juce::ModalComponentManager::getInstance();
    int calls = 0;

    // Button 1 with the component alive: called once.
    juce::Component owner;
    manager.showAlertAsync (
        1, juce::MessageBoxIconType::WarningIcon, "Apply settings changes", "?", "OK", "Cancel", &owner, [&] {
            ++calls;
        });
    ASSERT_NE (currentAlert(), nullptr);
    // triggerClick only posts the click, so nothing happens until messages are dispatched.
    buttonsOf (*currentAlert())[0]->triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return mcm->getNumModalComponents() == 0; }));
    // Goes on dispatching for 100 ms after the window has closed, so that a callback made late or
    // twice would be counted.
    dispatchUntil ([] { return false; }, 100);
    EXPECT_EQ (calls, 1);

    // Button 2: not called.
    manager.showAlertAsync (
        1, juce::MessageBoxIconType::WarningIcon, "Apply settings changes", "?", "OK", "Cancel", &owner, [&] {
            ++calls;
        });
    buttonsOf (*currentAlert())[1]->triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return mcm->getNumModalComponents() == 0; }));
    dispatchUntil ([] { return false; }, 100);
    EXPECT_EQ (calls, 1);

    // The component is deleted (the host closed the editor) before the user answers: dropped.
    auto doomed = std::make_unique<juce::Component>();
    manager.showAlertAsync (1,
                            juce::MessageBoxIconType::WarningIcon,
                            "Apply settings changes",
                            "?",
                            "OK",
                            "Cancel",
                            doomed.get(),
                            [&] { ++calls; });
    auto* alert = currentAlert();
    ASSERT_NE (alert, nullptr);
    // Deleted while the alert is still open. The alert belongs to no component here, so its
    // pointer stays usable and the first button can still be clicked. That button would normally
    // run the callback, so a count still at 1 shows that the call was dropped.
    doomed.reset();
    buttonsOf (*alert)[0]->triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return mcm->getNumModalComponents() == 0; }));
    dispatchUntil ([] { return false; }, 100);
    EXPECT_EQ (calls, 1);

    // An empty callback is skipped.
    manager.showAlertAsync (1, juce::MessageBoxIconType::WarningIcon, "t", "m", "OK", "Cancel", &owner, {});
    // Calling an empty std::function throws std::bad_function_call, so the first button, the one
    // that leads to the callback, is the one to press here.
    buttonsOf (*currentAlert())[0]->triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return mcm->getNumModalComponents() == 0; }));
}

//==============================================================================
TEST (ProgressWindowDisplay, ACompletedTaskReturnsItsResult)
{
    // The remaining checks need a real window, so the test stops here if the process counts as a
    // headless command line.
    ASSERT_FALSE (PluginProgressWindow::isHeadlessCommandLine());
    PluginProgressWindow progress ("Loading", nullptr);
    ASSERT_TRUE (progress.hasWindow());
    ASSERT_NE (progress.getAlertWindow(), nullptr);
    EXPECT_EQ (progress.getStatusMessage(), "initializing ...");
    PluginLookAndFeelManager manager;
    manager.setUserColours (theme, false);
    auto* lf = manager.getLookAndFeel (1);
    manager.applyLookAndFeel (progress.getAlertWindow(), lf, 1, lf->changeCounter);

    const auto caller = std::this_thread::get_id();
    // Atomic because the worker thread writes it and this thread reads it; the same holds for the
    // flags and counters in the tests below.
    std::atomic<bool> onWorker { false };
    const bool result = progress.run ([&] {
        onWorker = std::this_thread::get_id() != caller;
        for (int i = 0; i <= 10; ++i)
        {
            if (progress.threadShouldExit())
                return false;
            // Eleven steps from 0.0 to 1.0, both ends included, at 5 ms each: the task lasts at
            // least about 55 ms while the window is up.
            progress.setProgress (i / 10.0);
            progress.setStatusMessage ("loading audio source ...");
            juce::Thread::sleep (5);
        }
        return true;
    });
    EXPECT_TRUE (result);
    EXPECT_TRUE (onWorker.load()) << "with a window the task runs on the window's thread";
    // The window is hidden after the run but not deleted, so its pointer and the last status
    // message can still be read.
    EXPECT_FALSE (progress.getAlertWindow()->isVisible());
    EXPECT_EQ (progress.getStatusMessage(), "loading audio source ...");

    // A second run replaces the task.
    EXPECT_FALSE (progress.run ([] { return false; }));
}

TEST (ProgressWindowDisplay, CancelStopsAPollingTask)
{
    PluginProgressWindow progress ("Exporting", nullptr);
    std::atomic<int> polls { 0 };
    // The progress window is itself the front modal alert, so the same helper reaches it; its
    // button 0 is the cancel button.
    clickAlertButtonSoon (0);
    const bool result = progress.run ([&] {
        while (! progress.threadShouldExit())
        {
            ++polls;
            juce::Thread::sleep (10);
        }
        return false;
    });
    EXPECT_FALSE (result);
    // At least one poll shows that the task was really running before the cancel, and did not find
    // the request already there.
    EXPECT_GT (polls.load(), 0);
}

TEST (ProgressWindowDisplay, ATaskStillRunningAfterTheTimeOutIsWaitedForNotKilled)
{
    PluginProgressWindow progress ("Optimising", nullptr);
    // Far shorter than the 1200 ms the task sleeps after the cancel, so the time-out is sure to
    // pass while the task is still busy.
    progress.setCancelTimeout (200);
    std::atomic<bool> sawCancel { false }, finished { false };
    clickAlertButtonSoon (0);
    const auto started = juce::Time::getMillisecondCounter();
    const bool result = progress.run ([&] {
        while (! progress.threadShouldExit())
            juce::Thread::sleep (5);
        sawCancel = true;
        // Ignores the request for well over the time-out (as a task holding a lock for a slow step would),
        // then finishes its work: a killed thread would never get here.
        juce::Thread::sleep (1200);
        finished = true;
        return true;
    });
    const auto elapsed = juce::Time::getMillisecondCounter() - started;
    EXPECT_TRUE (sawCancel.load());
    EXPECT_TRUE (finished.load()) << "run returned only after the task had finished";
    // A cancel does not overwrite the result: run hands back what the task itself returned.
    EXPECT_TRUE (result) << "the task returned true before it could notice";
    EXPECT_GE (elapsed, 1200u);
    // Set by the window, not by the task, once the time-out has passed with the task still
    // running.
    EXPECT_EQ (progress.getStatusMessage(), "waiting for the task to stop ...");
}

TEST (ProgressWindowDisplay, WaitForUserReturnsWhenTheUserCloses)
{
    PluginProgressWindow progress ("Loading", nullptr);
    clickAlertButtonSoon (0);
    std::atomic<bool> waited { false };
    EXPECT_FALSE (progress.run ([&] {
        progress.setStatusMessage ("Unsupported file");
        // Blocks the worker, not the message loop, until the button is clicked. The flag after it
        // is set only if the wait comes back, and run cannot return before that.
        progress.waitForUser();
        waited = true;
        return false;
    }));
    EXPECT_TRUE (waited.load());
}

TEST (ProgressWindowDisplay, AnExceptionOfTheTaskEndsTheTaskNotTheProcess)
{
    PluginProgressWindow progress ("Export", nullptr);
    // The return type is spelled out because a lambda that only throws would be deduced as void.
    // An exception leaving a thread's function would end the process, so it has to be caught
    // around the task and turned into a false result, with its text placed in the status message.
    EXPECT_FALSE (progress.run ([]() -> bool { throw std::runtime_error ("no channel layout"); }));
    EXPECT_EQ (progress.getStatusMessage(), "failed: no channel layout");
}

TEST (ProgressWindowDisplay, WithoutBlockingTheResultArrivesThroughTheCallback)
{
    // The form a plug-in editor uses: runAsync returns at once, the message loop keeps running, and the
    // callback (which may delete the progress window) gets the result.
    auto progress = std::make_unique<PluginProgressWindow> ("Exporting", nullptr);
    // The task uses this pointer and leaves the unique_ptr alone, which the callback resets on the
    // message thread. After that reset it dangles, so it is not touched again until it is assigned
    // anew.
    auto* raw = progress.get();
    std::atomic<bool> taskRan { false };
    // Not atomic, unlike taskRan: the callback runs from the message loop, on the same thread that
    // reads the value.
    std::optional<bool> outcome;
    raw->runAsync (
        [&] {
            // Up to ten steps of 10 ms keep the task busy for about 100 ms, so the checks straight
            // after runAsync find it still running.
            for (int i = 0; i < 10 && ! raw->threadShouldExit(); ++i)
                juce::Thread::sleep (10);
            taskRan = true;
            return true;
        },
        [&] (bool result) {
            outcome = result;
            progress.reset();
        });
    EXPECT_FALSE (outcome.has_value()) << "returned before the task finished";
    EXPECT_TRUE (raw->isRunning());
    ASSERT_TRUE (dispatchUntil ([&] { return outcome.has_value(); }));
    EXPECT_TRUE (*outcome);
    EXPECT_TRUE (taskRan.load());
    EXPECT_EQ (progress, nullptr) << "deleted from inside its own callback";

    // Cancelled: the callback hears false.
    progress = std::make_unique<PluginProgressWindow> ("Exporting", nullptr);
    raw = progress.get();
    // Cleared before each new run; with the old value still in place, dispatchUntil would return
    // at once without waiting for the new result.
    outcome.reset();
    clickAlertButtonSoon (0);
    raw->runAsync (
        [&] {
            while (! raw->threadShouldExit())
                juce::Thread::sleep (5);
            return false;
        },
        [&] (bool result) { outcome = result; });
    ASSERT_TRUE (dispatchUntil ([&] { return outcome.has_value(); }));
    EXPECT_FALSE (*outcome);
    // Reading through the pointer is valid here because this callback, unlike the first, does not
    // delete the window.
    EXPECT_FALSE (raw->isRunning());

    // "Cancel" pressed after the task has returned but before the window's next turn noticed: the result
    // is the task's, and the window reports the cancel so that the caller keeps nothing of the work.
    outcome.reset();
    EXPECT_TRUE (raw->wasCancelled()) << "the run before was cancelled";
    raw->runAsync ([] { return true; }, [&] (bool result) { outcome = result; });
    EXPECT_FALSE (raw->wasCancelled()) << "a new run starts uncancelled";
    // Sleeps instead of dispatching on purpose: the task ends on its own thread while the window
    // gets no message and so cannot report it yet. Pumping here would deliver the callback before
    // the click.
    while (raw->isRunning())
        juce::Thread::sleep (1);
    {
        const auto buttons = buttonsOf (*raw->getAlertWindow());
        ASSERT_FALSE (buttons.empty());
        ASSERT_TRUE (buttons[0]->onClick);
        buttons[0]->onClick(); // the click itself, without the message that triggerClick would post
    }
    ASSERT_TRUE (dispatchUntil ([&] { return outcome.has_value(); }));
    // Both facts are kept apart: the task's true comes through the callback, while wasCancelled
    // tells of the click. A caller has to look at both before keeping the work.
    EXPECT_TRUE (*outcome);
    EXPECT_TRUE (raw->wasCancelled());

    // Its owner goes while the task runs: the task is asked to stop and waited for; no callback.
    outcome.reset();
    std::atomic<bool> stopped { false };
    raw->runAsync (
        [&] {
            while (! raw->threadShouldExit())
                juce::Thread::sleep (5);
            juce::Thread::sleep (200);
            stopped = true;
            return true;
        },
        [&] (bool result) { outcome = result; });
    // Gives the run 50 ms to get under way, so the owner goes in the middle of it.
    dispatchUntil ([] { return false; }, 50);
    // The destructor has to wait for the task, which still calls threadShouldExit on this very
    // object. The flag is set 200 ms after the stop request, so finding it true right after the
    // reset shows that the destructor did not return early.
    progress.reset();
    EXPECT_TRUE (stopped.load()) << "waited for, not killed";
    // A callback already posted would arrive in this time; outcome staying empty shows that none
    // outlives the window.
    dispatchUntil ([] { return false; }, 50);
    EXPECT_FALSE (outcome.has_value());
}

//==============================================================================
TEST (WindowUtilitiesDisplay, AFullScreenSizeIsNeverRemembered)
{
    juce::Component editor;
    editor.setSize (640, 360);
    // Only a component on the desktop has a peer of its own, and the full-screen state belongs to
    // the peer.
    editor.addToDesktop (juce::ComponentPeer::windowIsResizable);
    editor.setVisible (true);
    juce::Point<int> size;
    getEditorNormalBounds (size, editor);
    EXPECT_EQ (size, juce::Point<int> (640, 360));

    auto* peer = editor.getPeer();
    ASSERT_NE (peer, nullptr);
    peer->setFullScreen (true);
    ASSERT_TRUE (peer->isFullScreen());
    // Gives the component a different size while full screen. A function that simply copied the
    // current size would now write 1280 x 800; the expected 640 x 360 is what the earlier call
    // left in the variable.
    editor.setSize (1280, 800);
    getEditorNormalBounds (size, editor);
    EXPECT_EQ (size, juce::Point<int> (640, 360)) << "left unchanged";
    peer->setFullScreen (false);
    editor.removeFromDesktop();
}

TEST (WindowUtilitiesDisplay, ASecondLaunchReplacesTheChooserAndItsCallback)
{
    PluginFileChooser holder;
    EXPECT_EQ (holder.getChooser(), nullptr);
    int first = 0, second = 0;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    // Opens the chooser and returns without waiting for a choice, so the second launch below
    // happens while the first is still pending.
    holder.launch (
        "Import snapshot...",
        folder,
        "*.xml",
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
        [&] (const juce::FileChooser&) { ++first; },
        false,
        false,
        nullptr);
    auto* firstChooser = holder.getChooser();
    ASSERT_NE (firstChooser, nullptr);
    holder.launch (
        "Export snapshot...",
        folder,
        "*.xml",
        juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
        [&] (const juce::FileChooser&) { ++second; },
        false,
        false,
        nullptr);
    ASSERT_NE (holder.getChooser(), nullptr);
    ASSERT_TRUE (holder.callback);
    // Nobody picks a file in this test, so the stored callback is called by hand to see which of
    // the two is held.
    holder.callback (*holder.getChooser());
    EXPECT_EQ (first, 0) << "the first callback is gone";
    EXPECT_EQ (second, 1) << "the held callback is the second";
    // Lets messages from the launches run while the chooser still exists, then closes it and lets
    // those of the closing run too, before the holder goes.
    dispatchUntil ([] { return false; }, 200);
    holder.chooser.reset();
    dispatchUntil ([] { return false; }, 200);
}
} // namespace MARIVANE_UNITY_ID

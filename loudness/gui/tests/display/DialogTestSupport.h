#pragma once

// Shared pieces of the dialog tests: a themed look-and-feel manager, generated audio files, a check
// run through headless progress callbacks (the task then runs at once on the test's thread), and a
// wait that keeps the message loop turning.

#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "framework/gui/progress/PluginProgressWindow.h"
#include "loudness/files/tests/LoudnessFileCheckFixtures.h"
#include "loudness/gui/dialogs/LoudnessFileCheckDialog.h"
#include "tests/support/MessagePumping.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

namespace DialogTestSupport
{
/** A manager with the product's default colours, light or dark. */
inline void applyTheme (PluginLookAndFeelManager& manager, bool dark)
{
    manager.setUserColours ({ juce::Colour (0xff3d6882),
                              juce::Colour (0xfff1f1f1),
                              juce::Colour (0xff728997),
                              juce::Colour (0xff4a4f54) },
                            dark);
}

/** Two seconds of a 1 kHz stereo sine at `levelDbfs` (about the same integrated loudness in LUFS). */
inline juce::File writeTone (const LoudnessFileCheckFixtures::TemporaryFolder& folder,
                             const juce::String& name,
                             double levelDbfs,
                             juce::int64 frames = 96000)
{
    const auto file = folder.getFile (name);
    EXPECT_TRUE (
        LoudnessFileCheckFixtures::writeWav (file,
                                             48000.0,
                                             juce::AudioChannelSet::stereo(),
                                             frames,
                                             LoudnessFileCheckFixtures::sine (1000.0, levelDbfs, 48000.0)));
    return file;
}

/** Headless progress reporting that records the status texts and stops when `stopWhen` says so. */
struct HeadlessProgress
{
    std::function<bool (const juce::String& status)> stopWhen = [] (const juce::String&) { return false; };
    juce::StringArray statuses;
    PluginProgressWindow::Callbacks callbacks {
        [this] { return stopWhen (statuses.isEmpty() ? juce::String() : statuses[statuses.size() - 1]); },
        [] (double) {},
        [this] (const juce::String& status) { statuses.add (status); },
    };
};

/** Checks the files headless (on this thread) and returns once their results are merged. */
inline void
checkNow (LoudnessFileCheckDialog& dialog, const juce::StringArray& paths, HeadlessProgress& progress)
{
    dialog.setHeadlessCallbacks (&progress.callbacks);
    dialog.checkFiles (paths);
    EXPECT_FALSE (dialog.isChecking());
}

inline void checkNow (LoudnessFileCheckDialog& dialog, const juce::StringArray& paths)
{
    HeadlessProgress progress;
    checkNow (dialog, paths, progress);
    dialog.setHeadlessCallbacks (nullptr);
}

/** Delivers the messages already posted (a text editor reports a change through one). */
inline void settle()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
}
} // namespace DialogTestSupport

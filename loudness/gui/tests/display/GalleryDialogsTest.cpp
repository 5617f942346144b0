// The gallery sheets of the dialogs and windows, light and dark: the file-check window with three checked
// files (one outside the profile), the dialog with custom limits (one of them invalid), the batch export
// dialog, the export's progress window, and the test window after a run with a failure. Written to
// <build>/gallery/loudness-dialogs- <theme>.png for a person to look at; the test fails when a cell draws
// nothing.

#include "DialogTestSupport.h"
#include "tests/support/GallerySheets.h"

#include "framework/PluginTests/PluginTestGui.h"
#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/progress/PluginProgressWindow.h"
#include "loudness/engine/LoudnessUserSettings.h"
#include "loudness/gui/dialogs/LoudnessAudioFileExportDialog.h"
#include "loudness/gui/dialogs/LoudnessFileActions.h"
#include "loudness/gui/dialogs/LoudnessFileCheckWindow.h"
#include "loudness/gui/presets/LoudnessPresetBrowser.h"
#include "loudness/gui/presets/LoudnessPresetManager.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

namespace MARIVANE_UNITY_ID
{

using namespace DialogTestSupport;

namespace
{
// Passed to stackCells when the sheet is laid out: the space around cells and the height of each
// caption line.
constexpr int margin = 16, captionHeight = 24;

// Finds the profile by id and selects the selector entry at the same index, so it relies on the
// selector listing the profiles in getProfiles() order. An unknown id leaves the selection as it
// was. The synchronous notification makes the dialog's change handling run before this returns.
void selectProfile (LoudnessFileCheckDialog& dialog, const juce::String& id)
{
    const auto& profiles = dialog.getProfiles();
    for (size_t i = 0; i < profiles.size(); ++i)
        if (profiles[i].id == id)
            dialog.getTargetSelector().setSelectedItemIndex ((int) i, juce::sendNotificationSync);
}

// Makes the component visible, and leaves it so, then renders its whole local area into an image
// that no longer depends on the component.
juce::Image snapshot (juce::Component& component)
{
    component.setVisible (true);
    return component.createComponentSnapshot (component.getLocalBounds());
}

/** A component painted over the theme's window background (for overlays that draw no background). */
juce::Image snapshotOver (juce::Component& component, juce::LookAndFeel& lookAndFeel)
{
    // The image is RGB and has no alpha channel, so the background has to be filled in first;
    // whatever the component leaves unpainted shows that colour.
    juce::Image image (juce::Image::RGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId));
    // Passing false keeps the component's own alpha level in effect, so a translucent overlay
    // blends with the fill.
    component.paintEntireComponent (g, false);
    return image;
}

/** The shared themes list as catalog items (the catalog browser with another catalog). */
std::vector<PluginCatalogBrowser::Item> themeItems()
{
    std::vector<PluginCatalogBrowser::Item> items;
    const auto list = LoudnessPresets::getSharedList (PRESET_TYPE_THEMES);
    for (int i = 0; i < list.size(); ++i)
    {
        PluginCatalogBrowser::Item item;
        // Ids are one-based positions in the list: the first theme gets "1", the second "2". The
        // catalog cell below picks its current item by such an id.
        item.id = juce::String (i + 1);
        item.name = LoudnessPresets::getName (list[i]);
        item.category = getPresetCategory (list[i]);
        item.description = getPresetDescription (list[i]);
        item.tags = getPresetTags (list[i]);
        item.categoryOrder = getPresetCategoryOrder (list[i]);
        items.push_back (item);
    }
    return items;
}
} // namespace

TEST (Gallery, DialogSheetsLightAndDark)
{
    const auto folder = GallerySheets::folder (MARIVANE_BINARY_DIR);
    ASSERT_TRUE (folder.isDirectory());
    // Declared outside the theme loop, so both passes check the same tone files; the test run's
    // report path also lies in this folder.
    LoudnessFileCheckFixtures::TemporaryFolder audio;
    // The levels differ on purpose: the second tone is 11 above the first, while the third is only
    // 0.4 above it, so one file stands out as outside the profile.
    const juce::StringArray files { writeTone (audio, "chapter-01-final.wav", -23.0).getFullPathName(),
                                    writeTone (audio, "chapter-02-too-loud.wav", -12.0).getFullPathName(),
                                    writeTone (audio, "chapter-03-final.wav", -22.6).getFullPathName() };

    for (const bool dark : { false, true })
    {
        const juce::String themeName = dark ? "dark" : "light";
        SCOPED_TRACE (themeName);
        // Each pass builds its own manager, so nothing from the light theme carries over into the
        // dark one. It is declared before the components that use its look-and-feel and therefore
        // outlives them.
        PluginLookAndFeelManager manager;
        applyTheme (manager, dark);
        auto& lookAndFeel = *manager.getLookAndFeel (1);
        // Collects captions with finished images. The components can be destroyed at the end of
        // their blocks, because the sheet is only put together after the last one.
        std::vector<GallerySheets::Cell> cells;

        {
            LoudnessFileCheckWindow window (manager);
            auto& dialog = window.getDialog();
            // The profile is chosen before the check starts, so the results in the picture belong
            // to it.
            selectProfile (dialog, "ebu-r128");
            checkNow (dialog, files);
            EXPECT_EQ (dialog.getResults().size(), 3u);
            // Rows count from zero, so this selects the second row.
            dialog.getTable().selectRow (1);
            cells.push_back (
                { "file-check window: EBU R 128, three files, the second outside", snapshot (window) });
        }
        {
            LoudnessFileCheckDialog dialog (manager);
            // The index one past the last profile is the custom-limits entry: with five profiles
            // at 0 to 4, it would be 5.
            dialog.getTargetSelector().setSelectedItemIndex ((int) dialog.getProfiles().size(),
                                                             juce::sendNotificationSync);
            checkNow (dialog, files);
            // Entered after the check, so the dialog already holds results when the limit turns
            // invalid. The following settle() lets the change reach the dialog before the
            // snapshot.
            dialog.getLimitEditor (4).setText ("-3", true);
            settle();
            cells.push_back ({ "file-check dialog: custom limits, a negative LRA limit", snapshot (dialog) });
        }
        {
            LoudnessUserSettings settings;
            // The values are set before the dialog is constructed from these settings.
            settings.update ([] (LoudnessUserSettings::Values& values) {
                values.exportDirectory = "/home/engineer/Music/Deliveries";
                values.exportPattern = "%filename%-optimized";
            });
            LoudnessAudioFileExportDialog dialog (settings);
            manager.applyLookAndFeel (&dialog, &lookAndFeel, 1, lookAndFeel.changeCounter);
            // A parent that carries the look-and-feel, since a JUCE component without one of its
            // own takes its parent's. Only the dialog is painted, not the frame.
            juce::Component frame;
            frame.setSize (dialog.getWidth(), dialog.getHeight());
            frame.setLookAndFeel (&lookAndFeel);
            frame.addAndMakeVisible (dialog);
            juce::Image image (juce::Image::RGB, dialog.getWidth(), dialog.getHeight(), true);
            {
                // The inner block ends the graphics context before the image is handed on, so all
                // drawing has reached it.
                juce::Graphics g (image);
                g.fillAll (lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId));
                dialog.paintEntireComponent (g, false);
            }
            frame.setLookAndFeel (nullptr);
            cells.push_back ({ "batch export dialog", image });
        }
        {
            // The window an export from the editor shows while its worker renders, themed as it is there.
            PluginProgressWindow progress (LoudnessFileActions::exportProgressTitle, nullptr);
            // No render is started here; the message and the progress value are set by hand to
            // stand for a pass at 37 percent.
            auto* alert = progress.getAlertWindow();
            ASSERT_NE (alert, nullptr);
            manager.applyLookAndFeel (alert, &lookAndFeel, 1, lookAndFeel.changeCounter);
            alert->setMessage ("applying loudness optimization ...");
            progress.setProgress (0.37);
            // The bar moves toward its value on its own timer.
            settle();
            // Timer callbacks need a running message loop. Without these 600 milliseconds the
            // snapshot could catch the bar well short of its value.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (600);
            cells.push_back ({ "export progress window: the render pass under way",
                               alert->createComponentSnapshot (alert->getLocalBounds()) });
        }
        {
            // Shared by the four preset and catalog cells, and declared before them so that it
            // outlives each one.
            LoudnessAudioProcessor processor;
            {
                LoudnessPresetManager presets (processor, PRESET_TYPE_PRESETS, &manager);
                presets.selectIndices ({ 3, 4 });
                cells.push_back (
                    { "preset manager: factory presets, two selected (edits of factory entries disabled)",
                      snapshot (presets) });
            }
            {
                LoudnessPresetManager themes (processor, PRESET_TYPE_THEMES, &manager);
                themes.selectIndices ({ 2 });
                cells.push_back ({ "theme manager: factory themes", snapshot (themes) });
            }
            {
                LoudnessPresetBrowser browser (processor);
                // Unlike the preset managers above, the browser is not given the theme manager
                // when constructed, so the theme is applied here.
                manager.applyLookAndFeel (&browser, &lookAndFeel, 1, lookAndFeel.changeCounter);
                browser.setBounds (0, 0, 800, 460);
                browser.showBrowser();
                browser.setHoveredRow (-1);
                cells.push_back (
                    { "preset browser: factory presets by category", snapshotOver (browser, lookAndFeel) });
            }
            {
                PluginCatalogBrowser catalog;
                manager.applyLookAndFeel (&catalog, &lookAndFeel, 1, lookAndFeel.changeCounter);
                catalog.setBounds (0, 0, 800, 460);
                PluginCatalogBrowser::Options options;
                options.title = "Themes";
                // Matches the id of the first footer action returned below.
                options.primaryActionId = "apply";
                catalog.configure (
                    options,
                    themeItems(),
                    "2",
                    [] (const juce::String&) {},
                    [] (const juce::String&) {
                        return std::vector<PluginCatalogBrowser::FooterAction> {
                            { "apply", "Apply theme", true, true, false, "Apply the selected theme" },
                            { "duplicate", "Duplicate", true, true, false, {} },
                        };
                    },
                    [] (const PluginCatalogBrowser::FooterAction&, const juce::String&) {},
                    nullptr);
                cells.push_back ({ "catalog browser: factory themes, dimmed, with footer actions",
                                   snapshotOver (catalog, lookAndFeel) });
            }
        }
        {
            PluginTests::Options options;
            options.threadCount = 2;
            options.junitPath = audio.getFile ("gallery-run.xml").getFullPathName().toStdString();
            // The log sits next to the report, as gallery-run.xml.log.
            options.logPath = options.junitPath + ".log";
            PluginTestGui gui (options);
            manager.applyLookAndFeel (&gui, &lookAndFeel, 1, lookAndFeel.changeCounter);
            auto& runner = gui.getRunner();
            runner.queueTest ("Loudness meter", "integrated of a sine", [] {});
            // Fails on every run by design, so the window has a failure to show; the failure stays
            // in this runner and does not fail the gallery test.
            runner.queueTest ("Loudness meter", "true peak of a square", [] {
                PLUGIN_TEST_EXPECT (false, "expected -0.5 dBTP");
            });
            runner.queueTest ("Contour", "response at 1 kHz", [] {});
            runner.queueTest ("Contour", "response at 20 Hz", [] {});
            runner.queueTest ("Latency", "reported in samples", [] {});
            // Called once the last test is queued, before waiting for completion.
            runner.setTestsQueued();
            // The message loop has to be pumped while waiting. A failed assertion leaves the whole
            // test, so no sheet is written for this theme.
            ASSERT_TRUE (pumpUntil ([&] { return runner.isComplete(); }));
            // Calls the handler directly instead of posting the message, so its work is done
            // before the row is selected and the picture taken.
            gui.handleCommandMessage (0);
            gui.getRunner().getTable().selectRow (2);
            cells.push_back ({ "test window after a run with one failure", snapshot (gui) });
            gui.setLookAndFeel (nullptr);
        }

        // Filled by stackCells with the cells' places on the sheet, then used by
        // writeCheckingCells to look at each cell there.
        std::vector<juce::Rectangle<int>> areas;
        const auto sheet = GallerySheets::stackCells (cells,
                                                      lookAndFeel.backgroundColour.darker (0.2f),
                                                      lookAndFeel.textColour,
                                                      manager.getRegularFont (16.0f),
                                                      margin,
                                                      captionHeight,
                                                      areas);
        const auto checked = GallerySheets::writeCheckingCells (
            sheet, folder.getChildFile ("loudness-dialogs-" + themeName + ".png"), cells, areas);
        // An expectation rather than an assertion, so a bad light sheet does not keep the dark one
        // from being made.
        EXPECT_TRUE (checked.wasOk()) << checked.getErrorMessage();
    }
}
} // namespace MARIVANE_UNITY_ID

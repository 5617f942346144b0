// The gallery sheets of the GUI framework, light and dark: panel backgrounds with the theme texture,
// the shadow, glow and arrow helpers, the icon glyphs and the three fonts, a themed alert window and
// the progress window. Written to <build>/gallery/framework-gui-<theme>.png for a person to look at;
// the test fails when a cell draws nothing.

#include "framework/core/resources/PluginResources.h"
#include "framework/gui/lookandfeel/PluginIconNames.h"
#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "framework/gui/progress/PluginProgressWindow.h"
#include "tests/support/GallerySheets.h"

#include <gtest/gtest.h>

namespace MARIVANE_UNITY_ID
{

namespace
{
// Renders one contact sheet per theme into memory, saves it as a PNG, then measures the pixels of
// the same image to prove the cells are not blank. Each pass builds its own manager, sets the
// colours, loads the textures and only then draws six numbered cells. The cells share one Graphics
// and leave their bottom 20 pixels to a caption. The checks cut that strip off again, so a caption
// cannot make an empty cell pass.
constexpr int cellWidth = 420, cellHeight = 240, columns = 3, rows = 2;

struct Theme
{
    // Ends up in the PNG's file name and in the failure trace, so it must be unique and valid in a
    // file name.
    const char* name;
    std::array<juce::Colour, 4> colours;
    // Also steers the checks: the texture cell must vary when this is true and stay flat when it
    // is false.
    bool dark;
};

// The cell is taken by value, so removeFromBottom shortens only this copy and the caller's
// rectangle keeps its full height.
void caption (juce::Graphics& g,
              PluginLookAndFeelManager& manager,
              juce::Rectangle<int> cell,
              const juce::String& text)
{
    g.setColour (manager.getLookAndFeel (1)->textColour);
    g.setFont (manager.getRegularFont (14.0f));
    g.drawText (text, cell.removeFromBottom (20).reduced (6, 0), juce::Justification::centredLeft);
}

void loadTextures (PluginLookAndFeelManager& manager)
{
    // The position in this array is the texture index used when loading and again when cell 6
    // draws, so reordering the entries would put the wrong names under the pictures there.
    const std::pair<const char*, juce::Point<int>> textures[] = {
        { "background_jpg", { 1024, 1024 } },
        { "panel_jpg", { 1024, 576 } },
        { "meter_jpg", { 1024, 1024 } },
        { "slider_jpg", { 1024, 1024 } },
    };
    for (int i = 0; i < 4; ++i)
    {
        const auto resource = PluginResources::find (textures[i].first);
        (void) manager.updateTexture (
            i, {}, textures[i].second.x, textures[i].second.y, resource.data, resource.sizeBytes);
    }
}
} // namespace

TEST (Gallery, FrameworkSheetsLightAndDark)
{
    // Both entries hold the same four colours, so any difference between the two sheets comes from
    // the dark flag alone.
    const Theme themes[] = {
        { "light",
          { juce::Colour (0xff3d6882),
            juce::Colour (0xfff1f1f1),
            juce::Colour (0xff728997),
            juce::Colour (0xff4a4f54) },
          false },
        { "dark",
          { juce::Colour (0xff3d6882),
            juce::Colour (0xfff1f1f1),
            juce::Colour (0xff728997),
            juce::Colour (0xff4a4f54) },
          true },
    };
    // Checked before anything is drawn: without a folder to write to, the test stops here.
    const auto folder = GallerySheets::folder (MARIVANE_BINARY_DIR);
    ASSERT_TRUE (folder.isDirectory());
    for (const auto& theme : themes)
    {
        // Both passes run the same assertions, so the theme's name is attached to each failure
        // message to tell them apart.
        SCOPED_TRACE (theme.name);
        // A fresh manager per pass keeps colours and textures of the light sheet out of the dark
        // one. It is declared before the windows made below, so it outlives the progress window
        // that uses its look and feel.
        PluginLookAndFeelManager manager;
        manager.setUserColours (theme.colours, theme.dark);
        loadTextures (manager);
        auto& lf = *manager.getLookAndFeel (1);
        auto& accent = *manager.getLookAndFeel (0);

        // Three columns by two rows give 1260 x 480 pixels. The image has no alpha channel and
        // starts black, hence the full background fill before any cell.
        juce::Image sheet (juce::Image::RGB, cellWidth * columns, cellHeight * rows, true);
        juce::Graphics g (sheet);
        g.fillAll (lf.backgroundColour);
        // Filled row by row, so the index is r * 3 + c: cells[5] is row 1, column 2, with its
        // corner at (840, 240).
        std::vector<juce::Rectangle<int>> cells;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                cells.push_back ({ c * cellWidth, r * cellHeight, cellWidth, cellHeight });

        // 1. Panel background with the panel texture over it (dark themes only).
        {
            const auto cell = cells[0].reduced (8);
            manager.drawPanelBackground (g, cell.withTrimmedBottom (20));
            manager.drawTexture (g,
                                 cell.withTrimmedBottom (20).toFloat(),
                                 false,
                                 PluginLookAndFeelManager::TEXTURE_PANEL,
                                 0,
                                 0.35f,
                                 true);
            caption (g, manager, cells[0], "panel background + panel texture");
        }
        // 2. Control shadow, rounded glow, inner glow and the inset arrows.
        {
            juce::Component control;
            const auto area = cells[1].reduced (30).withTrimmedBottom (20).toFloat();
            // The area is 360 x 160 with its centre at (630, 110). The shift puts the button at x
            // 475 to 625 and y 53 to 87, clear of the glow that starts at x 660.
            const auto button = area.withSizeKeepingCentre (150.0f, 34.0f).translated (-80.0f, -40.0f);
            // Drawn before the button's fill, which then covers the part of the shadow lying under
            // the button.
            lf.drawControlShadow (g, control, button);
            g.setColour (lf.controlColour);
            g.fillRoundedRectangle (button, 5.0f);
            PluginLookAndFeel::drawRoundedGlow (g,
                                                accent.accentColour.withAlpha (0.6f),
                                                5,
                                                { area.getRight() - 150.0f, area.getY() + 10.0f },
                                                { 110.0f, 34.0f },
                                                5.0f,
                                                {},
                                                8.0f);
            juce::Path well;
            well.addRoundedRectangle (area.getX() + 10.0f, area.getBottom() - 70.0f, 200.0f, 50.0f, 6.0f);
            g.setColour (lf.trackColour);
            g.fillPath (well);
            // Needs the filled path beneath it: filling the well afterwards would paint over the
            // glow.
            drawInnerGlow (g, well, lf.textColour.withAlpha (0.8f));
            lf.drawInsetUpDownArrows (g, area.getRight() - 60.0f, area.getBottom() - 70.0f, 24.0f, 40.0f);
            caption (g, manager, cells[1], "shadow, glow, inner glow, arrows");
        }
        // 3. The icon glyphs and the three faces.
        {
            auto area = cells[2].reduced (10).withTrimmedBottom (20);
            g.setColour (lf.textColour);
            g.setFont (manager.getSymbolicFont (22.0f));
            int i = 0;
            for (const auto& entry : PluginIconNames::getEntries())
            {
                // Twelve columns of 33 pixels take 396 of the 400 available. Icon 13 lands in
                // column 1, row 1, at offset (33, 34). Three rows end at 100, just above the first
                // text line at 110, so more than 36 icons would run into the text.
                const int x = area.getX() + (i % 12) * 33, y = area.getY() + (i / 12) * 34;
                g.drawText (
                    PluginIconNames::getIconText (entry.tag), x, y, 32, 32, juce::Justification::centred);
                ++i;
            }
            g.setFont (manager.getRegularFont (15.0f));
            g.drawText ("Regular: Integrated -23.0 LUFS",
                        area.withTrimmedTop (110).removeFromTop (20),
                        juce::Justification::left);
            g.setFont (manager.getFancyFont (15.0f));
            g.drawText ("Fancy: Target 0.00 dB",
                        area.withTrimmedTop (132).removeFromTop (20),
                        juce::Justification::left);
            g.setFont (PluginResources::getAudiowideFont (18.0f));
            g.drawText (
                "ZEM Marivane", area.withTrimmedTop (154).removeFromTop (24), juce::Justification::left);
            caption (g, manager, cells[2], "icons and faces");
        }
        // 4. A themed alert window.
        {
            auto alert = manager.createAlertWindow (1,
                                                    juce::MessageBoxIconType::WarningIcon,
                                                    "Apply settings changes",
                                                    "The new block size rebuilds the engine.",
                                                    "OK",
                                                    "Cancel",
                                                    nullptr);
            // Paints the window into an image directly, so it need not be on the desktop or
            // visible.
            const auto snapshot = alert->createComponentSnapshot (alert->getLocalBounds());
            // Scaled to fit 404 x 204 with its proportions kept, which ends 8 pixels above the
            // caption strip.
            g.drawImageWithin (snapshot,
                               cells[3].getX() + 8,
                               cells[3].getY() + 8,
                               cellWidth - 16,
                               cellHeight - 36,
                               juce::RectanglePlacement::centred);
            caption (g, manager, cells[3], "alert window");
        }
        // 5. The progress window before its task runs, themed as callers theme it.
        {
            PluginProgressWindow progress ("Loading audio file", nullptr);
            // The lines below dereference this pointer, so a null one ends the test here.
            ASSERT_NE (progress.getAlertWindow(), nullptr);
            manager.applyLookAndFeel (progress.getAlertWindow(), &lf, 1, lf.changeCounter);
            progress.getAlertWindow()->setMessage ("loading audio source ...");
            auto* alert = progress.getAlertWindow();
            const auto snapshot = alert->createComponentSnapshot (alert->getLocalBounds());
            g.drawImageWithin (snapshot,
                               cells[4].getX() + 8,
                               cells[4].getY() + 8,
                               cellWidth - 16,
                               cellHeight - 36,
                               juce::RectanglePlacement::centred);
            caption (g, manager, cells[4], "progress window");
        }
        // 6. The four textures side by side, as the dark theme overlays them.
        {
            const auto area = cells[5].reduced (8).withTrimmedBottom (20);
            const int w = area.getWidth() / 4;
            for (int i = 0; i < 4; ++i)
            {
                // Each quarter is 101 pixels wide and its swatch 95, leaving a 6 pixel gap of
                // plain background.
                const auto r =
                    juce::Rectangle<int> (area.getX() + i * w, area.getY(), w - 6, area.getHeight())
                        .toFloat();
                g.setColour (lf.backgroundColour);
                // The swatch has the same colour as the sheet, so where no texture is drawn the
                // cell stays uniform, which the last check relies on.
                g.fillRect (r);
                manager.drawTexture (g, r, false, i, i == 2 ? 2 : 1, 0.6f, true);
            }
            caption (g, manager, cells[5], "textures: background, panel, meter, slider");
        }

        const auto file = folder.getChildFile (juce::String ("framework-gui-") + theme.name + ".png");
        ASSERT_TRUE (GallerySheets::write (sheet, file).wasOk());
        // Runs after the file is written, so a sheet that fails can still be looked at. The
        // expectations do not stop the loop, so one run reports all blank cells.
        for (size_t i = 0; i < cells.size(); ++i)
        {
            if (i == 5 && ! theme.dark)
                continue; // light themes draw no textures
            // The first cell is checked in the light pass too, where its texture is absent, so the
            // panel background must vary enough by itself.
            EXPECT_GT (GallerySheets::variation (sheet, cells[i].withTrimmedBottom (20), 2), 0.01)
                << "cell " << i << " draws nothing";
        }
        // Cell 6 from the other side: the light pass demands a nearly flat area. For the dark pass
        // the lower limit of 0.01 in the loop above is what shows that textures were drawn.
        EXPECT_LT (GallerySheets::variation (sheet, cells[5].withTrimmedBottom (20).reduced (10), 2),
                   theme.dark ? 1.0 : 0.005)
            << "textures in dark themes only";
    }
}
} // namespace MARIVANE_UNITY_ID

// The control surface's gallery sheet, light and dark: the main tab bar and the surface's own controls
// (presets, themes, range and SPL presets, quality and scale boxes, the staged block-size settings with
// Apply and Discard in both states, the colour pickers) placed by a page plugged into the page
// framework, at the editor's minimum size, and the surface in mini mode. Written to
// <build>/gallery/surface-<theme>.png; the test fails when a control draws nothing or leaves the surface.

#include "DialogTestSupport.h"

#include "framework/core/params/PluginParamIds.h"
#include "loudness/engine/tests/TemporarySettings.h"
#include "loudness/gui/content/LoudnessGui.h"
#include "loudness/gui/surface/LoudnessGuiStandard.h"
#include "loudness/processor/LoudnessAudioProcessor.h"
#include "tests/support/GallerySheets.h"
#include "tests/support/ThemedGallery.h"

#include <gtest/gtest.h>

namespace MARIVANE_UNITY_ID
{

namespace
{
/** Lays the surface's own controls out in three frames below the top row. */
struct SurfaceControlsPage : LoudnessGuiTab::Page
{
    int getPageId() const override { return LoudnessGuiTab::PAGE_SETTINGS; }
    // Works in two passes. The page box first gives the three frames their bounds, then each group
    // of controls is placed inside the content rectangle of its frame. The second pass reads what
    // the first one set, so the columns cannot be laid out before `page.performLayout`.
    void layout (LoudnessGuiTab& tab, juce::Rectangle<int> bounds) override
    {
        // The cast to a reference throws `std::bad_cast` when the tab is not a
        // `LoudnessGuiStandard`, so a wrong host fails loudly here and not on a null pointer
        // later.
        auto& s = dynamic_cast<LoudnessGuiStandard&> (tab);
        auto& page = tab.beginPage (true);
        auto& frames = tab.flexBoxPool.next (0);
        tab.addGroupToRow (frames, "Ranges", 1.0f);
        tab.addGroupToRow (frames, "Latency", 1.0f);
        tab.addGroupToRow (frames, "Display", 1.0f);
        page.items.add (juce::FlexItem (frames).withFlex (1.0f).withMargin (tab.pageMargin));
        // Positions the "Ranges", "Latency" and "Display" groups. The `layoutColumn` calls below
        // ask for the content bounds of these groups by name and would get stale rectangles if
        // this ran after them.
        page.performLayout (bounds);

        // The top row's frames hold the preset button and manager, the channel and output boxes.
        auto& presets = tab.flexBoxPool.next (0);
        presets.items.add (tab.rowItem (*s.getPresets().getPresetBrowserButton(), 0.0f));
        presets.items.add (juce::FlexItem ((float) LoudnessGuiTab::spacerWidth, 22.0f));
        presets.items.add (tab.rowItem (*s.getPresets().getPresetManagerButton(),
                                        (float) LoudnessGuiTab::trailingButtonWidth));
        layoutColumn (tab, "Presets", 0, { &presets });
        auto& channel = tab.flexBoxPool.next (0);
        channel.items.add (tab.rowItem (*s.getControls().comboBoxes[PARAM_INT_CHANNEL_MODE], 0.0f));
        layoutColumn (tab, "Channel mode", 0, { &channel });
        auto& output = tab.flexBoxPool.next (0);
        output.items.add (tab.rowItem (*s.getControls().comboBoxes[PARAM_INT_OUTPUT_TYPE], 0.0f));
        layoutColumn (tab, "Output type", 0, { &output });

        // Collects pointers to boxes of the pool, one per range kind. The boxes have to keep their
        // addresses while further ones are taken from the pool, because the rows are laid out only
        // when `layoutColumn` runs.
        std::vector<juce::FlexBox*> ranges;
        for (int kind = 0; kind < LoudnessGuiStandard::numRangeKinds; ++kind)
        {
            auto& row = tab.flexBoxPool.next (0);
            row.items.add (tab.rowItem (*s.getPresets().getRangeComboBox (kind), 0.0f));
            ranges.push_back (&row);
        }
        layoutColumn (tab, "Ranges", 1, ranges);

        auto& units = tab.flexBoxPool.next (0);
        units.items.add (
            tab.rowItem (*tab.getLabel ("Block size", ""), (float) LoudnessGuiTab::captionWidth));
        units.items.add (tab.rowItem (*s.getControls().comboBoxes[PARAM_INT_BLOCK_SIZE_UNITS], 0.0f));
        auto& ms = tab.flexBoxPool.next (0);
        ms.items.add (
            tab.rowItem (*tab.getLabel ("Block size ms", ""), (float) LoudnessGuiTab::captionWidth));
        ms.items.add (tab.sliderItem (*s.getControls().sliders[PARAM_FLOAT_BLOCK_SIZE_MS]));
        auto& buttons = tab.flexBoxPool.next (0);
        buttons.items.add (tab.rowItem (*s.getSettings().getApplyButton(), 0.0f));
        buttons.items.add (tab.rowItem (*s.getSettings().getDiscardButton(), 0.0f));
        auto& velocity = tab.flexBoxPool.next (0);
        velocity.items.add (tab.rowItem (*s.getSettings().getVelocityToggle(), 0.0f));
        layoutColumn (tab, "Latency", 1, { &units, &ms, &buttons, &velocity });

        auto& quality = tab.flexBoxPool.next (0);
        quality.items.add (tab.rowItem (*s.getSettings().getBitsPerPixelComboBox(), 0.0f));
        auto& scale = tab.flexBoxPool.next (0);
        scale.items.add (tab.rowItem (*s.getSettings().getUiScaleComboBox(), 0.0f));
        auto& axis = tab.flexBoxPool.next (0);
        axis.items.add (tab.rowItem (*s.getSettings().getAxisScaleComboBox(), 0.0f));
        auto& theme = tab.flexBoxPool.next (0);
        theme.items.add (tab.rowItem (*s.getPresets().getThemeComboBox(), 0.0f));
        // The colour pickers are left out: their swatches belong to the Theme page, which places them
        // (the settings sheet shows them there); bare, they would show four empty boxes.
        s.getThemeControls().hide();
        layoutColumn (tab, "Display", 1, { &quality, &scale, &axis, &theme });
    }

    // Stacks rows from top to bottom in the content rectangle of a named frame. A row is 22 high
    // with the page margin around it, so with a margin of 2 the four rows of "Latency" need 4 *
    // (22 + 4) = 104 pixels. `kind` selects how much of the frame counts as content: 0 for the top
    // row's frames, 1 for the three below.
    static void
    layoutColumn (LoudnessGuiTab& tab, const std::string& frame, int kind, std::vector<juce::FlexBox*> rows)
    {
        auto& column = tab.flexBoxPool.next (2);
        for (auto* row : rows)
            column.items.add (juce::FlexItem (*row).withHeight (22.0f).withMargin (tab.pageMargin));
        // Laying out the column also lays out the nested row boxes, since a flex item made from a
        // box passes its rectangle on to that box.
        column.performLayout (tab.getGroupContentBounds (frame, kind));
    }
};

} // namespace

// Takes three pictures per theme from one surface: the page, the staged block size and mini mode.
// It then returns to the first state and compares the controls' positions with the first picture,
// so the state changes have to be undone in order before the checks.
TEST (Gallery, ControlSurfaceSheetsLightAndDark)
{
    const auto folder = GallerySheets::folder (MARIVANE_BINARY_DIR);
    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        // Declared before the processor so that it is destroyed after it, which keeps the
        // temporary home in place for as long as the processor lives.
        ScopedTemporaryHome home;
        LoudnessAudioProcessor processor;
        processor.getParams().setBool (PARAM_BOOL_PREFER_DARK, dark, false, nullptr);
        PluginLookAndFeelManager manager;
        DialogTestSupport::applyTheme (manager, dark);
        auto surfaceObject = LoudnessGui::makeSurface (processor, &manager);
        auto& surface = *surfaceObject;
        surface.setSize (1024, 576);
        surface.build();
        // The page is plugged in after the build; the remembered tab and `updateLayout` then make
        // it the page on show. The picture below would otherwise be of another tab.
        surface.setPage (4, std::make_unique<SurfaceControlsPage>());
        surface.getTabBars().setRememberedTab (LoudnessGuiStandard::TABS_MAIN, 4);
        surface.updateLayout();
        const auto page = ThemedGallery::paintScaled (surface, 1.0f, manager.getBackgroundColour());

        // Staged: a block-size unit other than the stored one lights Apply and Discard up.
        auto& units = *surface.getControls().comboBoxes[PARAM_INT_BLOCK_SIZE_UNITS];
        // Steps to the next item and wraps round: with three items, index 2 goes to (2 + 1) % 3 =
        // 0. With at least two items this differs from the stored unit. The synchronous
        // notification stages the edit before the next line looks at Apply.
        units.setSelectedItemIndex ((units.getSelectedItemIndex() + 1) % units.getNumItems(),
                                    juce::sendNotificationSync);
        ASSERT_TRUE (surface.getSettings().getApplyButton()->isEnabled());
        const auto staged = ThemedGallery::paintScaled (surface, 1.0f, manager.getBackgroundColour());
        // Drops the staged unit so that the mini mode picture and the later checks start from the
        // stored settings again.
        surface.getSettings().discardSettings (juce::sendNotificationSync);

        processor.getParams().setBool (PARAM_BOOL_MINI_MODE, true, false, nullptr);
        // Hands the change to the relay's listeners at once instead of waiting for the message
        // pump, so mini mode is known before the surface shrinks to 200 x 180.
        processor.getParamsRelay().deliverPendingChanges();
        surface.setSize (200, 180);
        const auto mini = ThemedGallery::paintScaled (surface, 1.0f, manager.getBackgroundColour());

        std::vector<juce::Component*> shown = { surface.getTabBars().getTabs (LoudnessGuiStandard::TABS_MAIN),
                                                surface.getPresets().getPresetBrowserButton(),
                                                surface.getPresets().getPresetManagerButton(),
                                                surface.getSettings().getApplyButton(),
                                                surface.getSettings().getDiscardButton(),
                                                surface.getPresets().getThemeComboBox(),
                                                surface.getSettings().getBitsPerPixelComboBox(),
                                                surface.getSettings().getUiScaleComboBox(),
                                                surface.getSettings().getVelocityToggle(),
                                                &units };
        for (int kind = 0; kind < LoudnessGuiStandard::numRangeKinds; ++kind)
            shown.push_back (surface.getPresets().getRangeComboBox (kind));
        // Back to the size and mode of the first picture. The bounds read below are compared with
        // that picture, which was painted at scale 1, so one surface unit has to be one pixel of
        // it.
        surface.setSize (1024, 576);
        processor.getParams().setBool (PARAM_BOOL_MINI_MODE, false, false, nullptr);
        processor.getParamsRelay().deliverPendingChanges();
        surface.updateLayout();
        for (auto* c : shown)
        {
            SCOPED_TRACE (c->getName());
            // Converts the control's own rectangle into surface coordinates, which also holds for
            // controls nested in other components.
            const auto bounds = surface.getLocalArea (c, c->getLocalBounds());
            EXPECT_FALSE (bounds.isEmpty());
            EXPECT_TRUE (page.getBounds().contains (bounds)) << "inside the surface";
            // Measured in the first picture, taken before anything was staged, so Apply and
            // Discard have to leave a trace even while they are disabled.
            EXPECT_GT (GallerySheets::variation (page, bounds), 0.01) << "draws something";
        }

        const std::vector<GallerySheets::Cell> cells = { { "Surface with a page of its controls", page },
                                                         { "Staged block size: Apply and Discard enabled",
                                                           staged },
                                                         { "Mini mode", mini } };
        const auto file =
            folder.getChildFile (juce::String ("surface-") + (dark ? "dark" : "light") + ".png");
        const auto written = ThemedGallery::writeSheet (cells, manager, manager.getBackgroundColour(), file);
        // An expectation and not an assertion: if the light sheet cannot be written, the dark one
        // is still produced.
        EXPECT_TRUE (written.wasOk()) << written.getErrorMessage();
    }
}
} // namespace MARIVANE_UNITY_ID

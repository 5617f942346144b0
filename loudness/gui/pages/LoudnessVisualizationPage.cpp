/*
 * Builds the visualization page and the parts that other pages share with it: the placing of the
 * visualisation, the title-line buttons of two frames, and their popup menus. A page first lays
 * out its frames, and setupVizRect then works inward from the Visualization frame, taking off the
 * range strip, the meter strip and the calibration row's area before it gives the surface the
 * final rectangles. Menus are built afresh for each opening, so their ticks show the current
 * parameters, and their actions write parameters or call the editor commands later, when an item
 * is chosen. Installation also hooks the placing function and the visualizer menu into the
 * surface.
 */
#include "loudness/gui/pages/LoudnessVisualizationPage.h"

#include "framework/gui/lookandfeel/PluginStyleFlags.h"
#include "loudness/gui/pages/LoudnessPageRows.h"

#include "framework/core/params/PluginParamIds.h"
#include "framework/core/params/PluginParamTexts.h"
#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "loudness/gui/dialogs/LoudnessFileActions.h"
#include "loudness/gui/model/LoudnessEditorCommands.h"
#include "loudness/gui/surface/LoudnessGuiStandard.h"

namespace LoudnessVisualizationRows
{
namespace
{
/** Measurement types with snapshots, their sub-menu titles and copy texts, and their switches. */
struct SnapshotType
{
    // The type is the measurement the commands work on; the three switches at the end are indices
    // of bool parameters.
    int type;
    const char* title;
    const char* name;
    int enable, fill, show;
};
// The snapshot menu is generated from this table: each entry gives a sub-menu and also a copy
// target in the sub-menus of the other entries.
constexpr SnapshotType snapshotTypes[] = {
    { MEASUREMENT_TYPE_SOURCE,
      "Snapshot: Source",
      "source",
      PARAM_BOOL_SNAPSHOT_ENABLE_SRC,
      PARAM_BOOL_SNAPSHOT_FILL_SRC,
      PARAM_BOOL_SNAPSHOT_SHOW_SRC },
    { MEASUREMENT_TYPE_TARGET,
      "Snapshot: Target",
      "target",
      PARAM_BOOL_SNAPSHOT_ENABLE_TRG,
      PARAM_BOOL_SNAPSHOT_FILL_TRG,
      PARAM_BOOL_SNAPSHOT_SHOW_TRG },
    { MEASUREMENT_TYPE_OUTPUT,
      "Snapshot: Output",
      "output",
      PARAM_BOOL_SNAPSHOT_ENABLE_OUT,
      PARAM_BOOL_SNAPSHOT_FILL_OUT,
      PARAM_BOOL_SNAPSHOT_SHOW_OUT },
};

// Compared with the value of the calibration signal type parameter, so both numbers must follow
// the order of its choices. They are the two types that show an offset slider.
constexpr int calibrationDialogMale = 3;
constexpr int calibrationDialogFemale = 4;
constexpr float headerOffset = -6.0f;
constexpr float axisGap = 8.0f;
// Kept in one constant because the label is found by its text twice, once to place it and once to
// show it.
constexpr const char* calibrationOffsetCaption = "Calibration offset";

PluginParams& paramsOf (LoudnessGuiStandard& surface)
{
    return surface.getParams();
}

/** A sub-menu of every choice of int `index`, ticked on the current value; choosing writes it. */
juce::PopupMenu choiceMenu (LoudnessGuiStandard& surface, int index)
{
    juce::PopupMenu menu;
    auto& params = paramsOf (surface);
    // Read once when the menu is built, so the tick shows the value at opening.
    const int current = params.getInt (index);
    const int count = getIntChoiceCount (index);
    for (int value = 0; value < count; ++value)
    {
        // The choice texts are decoded as UTF-8, since JUCE expects plain ASCII when a string is
        // made directly from a char pointer.
        juce::PopupMenu::Item item (juce::String::fromUTF8 (getIntChoiceText (index, value)));
        item.setTicked (value == current);
        // The action runs after this function has returned, so index and value are captured by
        // copy. The parameters are held by reference and must outlive the open menu.
        item.setAction ([&params, index, value] { params.setInt (index, value, false, nullptr); });
        menu.addItem (std::move (item));
    }
    return menu;
}

/** An item ticked while bool `index` is on; choosing writes the negation of its value at that moment. */
juce::PopupMenu::Item liveToggle (LoudnessGuiStandard& surface, const char* text, int index)
{
    auto& params = paramsOf (surface);
    juce::PopupMenu::Item item (text);
    item.setTicked (params.getBool (index));
    // The value is read again inside the action, so the switch flips even if the parameter changed
    // while the menu was open. The snapshot menu works the other way and captures the state it
    // displayed.
    item.setAction ([&params, index] { params.setBool (index, ! params.getBool (index), false, nullptr); });
    return item;
}

juce::FlexItem gapItem (float width)
{
    // A flex item without a component is just blank space.
    return juce::FlexItem (width, (float) LoudnessGuiTab::rowHeight);
}

/** The named icon button of the title lines, with its tooltip and action set again. */
juce::TextButton* titleButton (LoudnessGuiStandard& surface,
                               const char* icon,
                               const char* id,
                               const char* tooltip,
                               std::function<void()> onClick)
{
    auto* button = surface.getButton (icon, id);
    button->setTooltip (tooltip);
    // Setting the handler replaces the earlier one, so repeated layout passes do not pile up
    // actions on the same button.
    button->onClick = std::move (onClick);
    return button;
}

/** Lays `row` out right-aligned in the title line of the frame `groupName`. */
void layoutTitleLine (LoudnessGuiStandard& surface, const std::string& groupName, juce::FlexBox& row)
{
    auto* group = surface.getGroup (groupName, "");
    // The frame goes behind its siblings, so that it does not cover the buttons that share its
    // title line.
    group->toBack();
    row.justifyContent = juce::FlexBox::JustifyContent::flexEnd;
    const auto header = surface.getGroupHeaderBounds (groupName, headerOffset);
    row.performLayout (header.withHeight ((float) LoudnessGuiTab::rowHeight));
}

juce::FlexBox& buildCalibrationRow (LoudnessGuiStandard& surface, const juce::Font& font)
{
    auto& params = paramsOf (surface);
    auto& controls = surface.getControls();
    // The playing state shapes the whole row: it picks the button's text and decides whether the
    // signal type box and the offset are placed.
    const bool playing = params.getBool (PARAM_BOOL_PLAY_CALIBRATION_SIGNAL);
    const int signalType = params.getInt (PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2);
    auto& typeBox = *controls.comboBoxes[PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2];

    // The button is always looked up by this first text, even while it reads "Stop calibration".
    // Looking it up by the text on display would name a different button.
    auto* button = surface.getButton ("Calibrate SPL ...", "");
    button->getProperties().set (PluginStyleFlags::highlight, true);
    typeBox.getProperties().set (PluginStyleFlags::highlight, true);
    // The state is read at the click and not taken from the layout pass, so a change from
    // elsewhere in between is respected.
    button->onClick = [&params] {
        params.setBool (PARAM_BOOL_PLAY_CALIBRATION_SIGNAL,
                        ! params.getBool (PARAM_BOOL_PLAY_CALIBRATION_SIGNAL),
                        false,
                        nullptr);
    };
    button->setTooltip (playing ? "Stop calibration" : "Calibrate SPL");
    button->setButtonText (playing ? "Stop calibration" : "Calibrate SPL ...");

    auto& row = surface.flexBoxPool.next (static_cast<int> (juce::FlexBox::Direction::row));
    row.justifyContent = juce::FlexBox::JustifyContent::spaceBetween;
    row.items.add (gapItem (titleGap));
    button->setVisible (true);
    row.items.add (juce::FlexItem (*button)
                       .withWidth (calibrationButtonWidth)
                       .withHeight ((float) LoudnessGuiTab::rowHeight)
                       .withMargin (surface.sliderMargin));
    if (playing)
    {
        row.items.add (gapItem (4.0f));
        // The type box appears only while the signal plays; when stopped, the row is the button
        // and the spacer.
        typeBox.setVisible (true);
        row.items.add (juce::FlexItem (typeBox)
                           .withWidth (measuredWidth (typeBox, font))
                           .withHeight ((float) LoudnessGuiTab::rowHeight)
                           .withMargin (surface.sliderMargin));
        // Only these two signal types have an offset. Their row ends with the slider and returns
        // early, without the closing spacer.
        if (signalType == calibrationDialogMale || signalType == calibrationDialogFemale)
        {
            auto& slider = *controls.sliders[PARAM_FLOAT_CALIBRATION_OFFSET];
            slider.setTextValueSuffix (" dB");
            row.items.add (gapItem (4.0f));
            row.items.add (surface.getSizedLabel (calibrationOffsetCaption, "", 0.0f)
                               .withHeight ((float) LoudnessGuiTab::rowHeight)
                               .withMargin (surface.pageMargin));
            surface.getLabel (calibrationOffsetCaption, "")->setVisible (true);
            row.items.add (surface.sliderItem (slider));
            return row;
        }
    }
    // The row spreads spare width between its items, so this growing empty item absorbs it and
    // keeps the controls together at the left.
    row.items.add (juce::FlexItem().withFlex (1.0f).withHeight ((float) LoudnessGuiTab::rowHeight));
    return row;
}

/** A caption of fixed width keyed by its text, shown. */
juce::FlexItem caption (LoudnessGuiStandard& surface, const char* text, const char* id = "")
{
    surface.getLabel (text, id)->setVisible (true);
    return surface.getSizedLabel (text, id, (float) LoudnessGuiTab::captionWidth)
        .withHeight ((float) LoudnessGuiTab::rowHeight)
        .withMargin (surface.pageMargin);
}

/** The visualization page: the visualisation on top, the "Visualizer" and "History" sections below. */
class VisualizationPage : public LoudnessGuiTab::Page
{
public:
    int getPageId() const override { return LoudnessGuiTab::PAGE_VISUALIZATION; }

    void layout (LoudnessGuiTab& tab, juce::Rectangle<int> bounds) override
    {
        // The cast holds because installVisualizationPage is the only place that creates this
        // page, and it takes a LoudnessGuiStandard.
        auto& surface = static_cast<LoudnessGuiStandard&> (tab);
        auto& controls = surface.getControls();
        auto& page = surface.beginPage (false);
        // The visualisation grows into the height that the minimum heights of the two sections
        // below leave free.
        page.items.add (juce::FlexItem (surface.nextWithGroup ("Visualization"))
                            .withFlex (1.0f)
                            .withMargin (surface.pageMargin));
        page.items.add (juce::FlexItem (surface.nextWithGroup ("Visualizer"))
                            .withMinHeight (visualizerMinHeight)
                            .withMargin (surface.pageMargin));
        page.items.add (juce::FlexItem (surface.nextWithGroup ("History"))
                            .withMinHeight ((float) LoudnessGuiTab::groupMinHeight)
                            .withMargin (surface.pageMargin));
        // The sections and the visualisation are laid out inside the frames, so the frames are
        // placed first.
        page.performLayout (bounds);

        // Each section row gets the same height and margin through this helper. The item refers to
        // the row's box, which comes from the pool and so outlives the helper.
        auto row = [&surface] (juce::FlexBox& column, juce::FlexBox& r) {
            column.items.add (juce::FlexItem (r)
                                  .withHeight ((float) LoudnessGuiTab::rowHeight)
                                  .withMargin (surface.pageMargin));
        };
        const auto column = static_cast<int> (juce::FlexBox::Direction::column);
        const auto rowDirection = static_cast<int> (juce::FlexBox::Direction::row);

        auto& history = surface.flexBoxPool.next (column);
        row (history, getRowHistoryLength (surface));
        history.performLayout (surface.getGroupContentBounds ("History", 1));

        const auto font = surface.getFont();
        auto& visualizer = surface.flexBoxPool.next (column);
        auto& general = surface.flexBoxPool.next (rowDirection);
        general.items.add (caption (surface, "General"));
        general.items.add (surface.rowItem (*controls.comboBoxes[PARAM_INT_DELTA_FIELD_TYPE], 0.0f));
        general.items.add (surface.rowItem (*surface.getSettings().getBitsPerPixelComboBox(), 0.0f));
        row (visualizer, general);
        // Captions of the slider rows (the parameters' own short labels name one slider each).
        const char* captions[] = { "Bucket size", "Delta X,Y,T", "Shader params", "Panel params" };
        const std::initializer_list<int> sliderRows[] = {
            { PARAM_FLOAT_BUCKET_SIZE },
            { PARAM_FLOAT_DELTA_X, PARAM_FLOAT_DELTA_Y, PARAM_FLOAT_DELTA_T },
            { PARAM_FLOAT_SHADER_PARAM1, PARAM_FLOAT_SHADER_PARAM2, PARAM_FLOAT_SHADER_PARAM3 },
            { PARAM_FLOAT_PANEL_PARAM1, PARAM_FLOAT_PANEL_PARAM2, PARAM_FLOAT_PANEL_PARAM3 }
        };
        for (size_t n = 0; n < std::size (sliderRows); ++n)
        {
            const auto& indices = sliderRows[n];
            auto& r = surface.flexBoxPool.next (rowDirection);
            r.items.add (caption (surface, captions[n]));
            for (int index : indices)
                r.items.add (surface.sliderItem (*controls.sliders[(size_t) index]));
            row (visualizer, r);
        }
        auto& toggles = surface.flexBoxPool.next (rowDirection);
        // The growing empty item pushes the three toggles to the right edge.
        toggles.items.add (juce::FlexItem().withFlex (1.0f).withMargin (surface.pageMargin));
        // Histogram hold has its place in this section, which is why setupVisualizerButtons leaves
        // it out of the title line on this page.
        for (int index : { PARAM_BOOL_BAR_MODE, PARAM_BOOL_HISTOGRAM_HOLD, PARAM_BOOL_DELTA_FIELD })
        {
            auto& toggle = *controls.toggleButtons[(size_t) index];
            toggles.items.add (surface.rowItem (toggle, measuredWidth (toggle, font)));
        }
        row (visualizer, toggles);
        visualizer.performLayout (surface.getGroupContentBounds ("Visualizer", 1));

        setupVizRect (surface, true);
    }

private:
    // Has to hold six rows: the combo boxes, four slider rows and the toggles.
    static constexpr float visualizerMinHeight = 182.0f;
};
} // namespace

//==============================================================================
float measuredWidth (juce::Component& component, const juce::Font& font)
{
    // Rounding up keeps a fractional text width from cutting off the last character.
    auto textWidth = [&font] (const juce::String& text) {
        return std::ceil (font.getStringWidthFloat (text));
    };
    if (auto* box = dynamic_cast<juce::ComboBox*> (&component))
    {
        // With nothing selected the box displays its placeholder text, so that is what gets
        // measured.
        const auto text = box->getSelectedId() != 0 ? box->getText() : box->getTextWhenNothingSelected();
        return textWidth (text) + comboPadding;
    }
    // A juce::ToggleButton is also a juce::Button, so it must be tested first or it would get the
    // padding of a plain button.
    if (auto* toggle = dynamic_cast<juce::ToggleButton*> (&component))
        return textWidth (toggle->getButtonText()) + togglePadding;
    // A plain button gets 16 added to its rounded text width: 50.2 becomes 51 and then 67.
    if (auto* button = dynamic_cast<juce::Button*> (&component))
        return textWidth (button->getButtonText()) + 16.0f;
    // Components of other kinds have no text to measure here and get no width.
    return 0.0f;
}

void showPopupMenu (LoudnessGuiStandard& surface, juce::PopupMenu& menu, juce::Component* target)
{
    // Without a manager the menu keeps JUCE's default look.
    if (auto* manager = surface.getLookAndFeelManager())
        menu.setLookAndFeel (manager->getLookAndFeel (1));
    // Returns before anything is chosen. The result callback is empty because each item carries
    // its own action.
    menu.showMenuAsync (surface.makePopupMenuOptions (target), [] (int) {});
}

juce::PopupMenu buildVisualizerMenu (LoudnessGuiStandard& surface)
{
    auto& params = paramsOf (surface);
    juce::PopupMenu menu;
    menu.addSubMenu ("Source panel", choiceMenu (surface, PARAM_INT_LAYOUT_SOURCE_MODE));
    menu.addSubMenu ("Target panel", choiceMenu (surface, PARAM_INT_LAYOUT_TARGET_MODE));
    menu.addSubMenu ("Output panel", choiceMenu (surface, PARAM_INT_LAYOUT_OUTPUT_MODE));
    menu.addSubMenu ("Raster type", choiceMenu (surface, PARAM_INT_RASTER_TYPE));
    menu.addSubMenu ("Raster orientation", choiceMenu (surface, PARAM_INT_RASTER_ORIENTATION));
    menu.addItem (liveToggle (surface, "Show contour", PARAM_BOOL_SHOW_CONTOUR));
    menu.addItem (liveToggle (surface, "Show peak meter", PARAM_BOOL_SHOW_PEAK_METER));
    menu.addItem (liveToggle (surface, "Show axis labels", PARAM_BOOL_SHOW_AXIS));
    menu.addItem (liveToggle (surface, "Show axis lines", PARAM_BOOL_SHOW_AXIS_LINES));
    menu.addItem (liveToggle (surface, "Show alt axis labels", PARAM_BOOL_SHOW_ALT_AXIS));
    menu.addItem (liveToggle (surface, "Show alt axis lines", PARAM_BOOL_SHOW_ALT_AXIS_LINES));

    auto showPeak = liveToggle (surface, "Show spectrum peak", PARAM_BOOL_SHOW_SPECTRUM_PEAK);
    // Replaces the action that liveToggle set: besides flipping the switch it resets the peaks, so
    // turning the display on or off starts from fresh peaks.
    showPeak.setAction ([&surface, &params] {
        params.setBool (
            PARAM_BOOL_SHOW_SPECTRUM_PEAK, ! params.getBool (PARAM_BOOL_SHOW_SPECTRUM_PEAK), false, nullptr);
        resetSpectrumPeaks (surface);
    });
    menu.addItem (std::move (showPeak));
    juce::PopupMenu::Item reset ("Reset spectrum peak");
    // Resetting is offered only while the peak is shown, as judged when the menu is built.
    reset.setEnabled (params.getBool (PARAM_BOOL_SHOW_SPECTRUM_PEAK));
    reset.setAction ([&surface] { resetSpectrumPeaks (surface); });
    menu.addItem (std::move (reset));

    // The audio files' windows: both open asynchronously and return to the menu's caller at once.
    menu.addSeparator();
    // The menu can outlast the surface, so the two file items check this pointer, and the file
    // actions behind it, when they are chosen. If either is absent the item does nothing.
    const juce::Component::SafePointer<LoudnessGuiStandard> safe (&surface);
    juce::PopupMenu::Item check (fileCheckMenuText);
    check.setAction ([safe] {
        if (auto* actions = safe != nullptr ? safe->getWindows().getFileActions() : nullptr)
            actions->checkExportedFiles();
    });
    menu.addItem (std::move (check));
    juce::PopupMenu::Item exportItem (exportAudioMenuText);
    exportItem.setAction ([safe] {
        if (auto* actions = safe != nullptr ? safe->getWindows().getFileActions() : nullptr)
            actions->exportAudio();
    });
    menu.addItem (std::move (exportItem));
    return menu;
}

juce::PopupMenu buildSnapshotsMenu (LoudnessGuiStandard& surface)
{
    auto& params = paramsOf (surface);
    auto& commands = surface.getCommands();
    juce::PopupMenu menu;
    for (const auto& t : snapshotTypes)
    {
        const int type = t.type;
        // Captured when the menu is built: choosing writes the negation of what was seen.
        const bool enabled = params.getBool (t.enable);
        const bool fill = params.getBool (t.fill);
        const bool show = params.getBool (t.show);
        juce::PopupMenu sub;
        // The enable switch stands for the stored snapshot: "Save" turns it on and "Clear" turns
        // it off. The caption and the written value come from the same captured state, so the item
        // does what it said even if the switch changed meanwhile.
        juce::PopupMenu::Item save (enabled ? "Clear snapshot" : "Save snapshot");
        save.setAction (
            [&params, index = t.enable, enabled] { params.setBool (index, ! enabled, false, nullptr); });
        sub.addItem (std::move (save));
        juce::PopupMenu::Item fillItem ("Fill snapshot");
        fillItem.setTicked (fill);
        fillItem.setAction (
            [&params, index = t.fill, fill] { params.setBool (index, ! fill, false, nullptr); });
        sub.addItem (std::move (fillItem));
        juce::PopupMenu::Item showItem ("Show snapshot");
        showItem.setTicked (show);
        showItem.setAction (
            [&params, index = t.show, show] { params.setBool (index, ! show, false, nullptr); });
        sub.addItem (std::move (showItem));
        // Offers the other types as copy targets. With three entries in the table each sub-menu
        // gets two copy items.
        for (const auto& other : snapshotTypes)
        {
            if (other.type == type)
                continue;
            juce::PopupMenu::Item copy (juce::String ("Copy snapshot to ") + other.name);
            const int to = other.type;
            // The two types are captured by value because the loop variables are gone when the
            // item is chosen; the commands object is held by reference.
            copy.setAction ([&commands, type, to] { commands.copySnapshot (type, to); });
            sub.addItem (std::move (copy));
        }
        sub.addSeparator();
        juce::PopupMenu::Item import ("Import snapshot ...");
        import.setAction ([&commands, type] { commands.importSnapshot (type, nullptr);
    });
    sub.addItem (std::move (import));
    juce::PopupMenu::Item exportItem ("Export snapshot ...");
    exportItem.setAction ([&commands, type] { commands.exportSnapshot (type, nullptr); });
    sub.addItem (std::move (exportItem));
    // Attached last, once the sub-menu is complete, because the parent menu takes its own copy.
    menu.addSubMenu (t.title, sub);
}
return menu;
} // namespace LoudnessVisualizationRows

juce::PopupMenu buildFFTMenu (LoudnessGuiStandard& surface)
{
    juce::PopupMenu menu;
    menu.addSubMenu ("FFT window type", choiceMenu (surface, PARAM_INT_FFT_WINDOW_TYPE));
    menu.addSubMenu ("FFT window size", choiceMenu (surface, PARAM_INT_FFT_WINDOW_SIZE));
    return menu;
}

juce::PopupMenu buildContourMenu (LoudnessGuiStandard& surface)
{
    juce::PopupMenu menu;
    menu.addSubMenu ("Ballistics type", choiceMenu (surface, PARAM_INT_BALLISTICS_TYPE));
    return menu;
}

void triggerVisualizerPopupMenu (LoudnessGuiStandard& surface, juce::Component* target)
{
    // Built at each opening, so ticks and enabled states match the parameters at that moment. The
    // other trigger functions follow the same two steps.
    auto menu = buildVisualizerMenu (surface);
    showPopupMenu (surface, menu, target);
}

void triggerSnapshotsPopupMenu (LoudnessGuiStandard& surface, juce::Component* target)
{
    auto menu = buildSnapshotsMenu (surface);
    showPopupMenu (surface, menu, target);
}

void triggerFFTPopupMenu (LoudnessGuiStandard& surface, juce::Component* target)
{
    auto menu = buildFFTMenu (surface);
    showPopupMenu (surface, menu, target);
}

void triggerContourPopupMenu (LoudnessGuiStandard& surface, juce::Component* target)
{
    auto menu = buildContourMenu (surface);
    showPopupMenu (surface, menu, target);
}

void resetSpectrumPeaks (LoudnessGuiStandard& surface)
{
    surface.getCommands().resetSpectrumPeaks();
}

//==============================================================================
void setupVisualizerButtons (LoudnessGuiStandard& surface, const std::string& groupName)
{
    auto& params = paramsOf (surface);
    auto& controls = surface.getControls();
    // Raster type 1 is treated as the histogram. It decides whether the hold toggle and the
    // snapshot button can appear at all.
    const bool histogram = params.getInt (PARAM_INT_RASTER_TYPE) == 1;
    const auto font = surface.getFont();
    const auto h = (float) LoudnessGuiTab::rowHeight;
    const auto w = (float) LoudnessGuiTab::trailingButtonWidth;

    auto& row = surface.flexBoxPool.next (static_cast<int> (juce::FlexBox::Direction::row));
    row.items.add (juce::FlexItem().withFlex (1.0f).withHeight (h));
    // Adds a control followed by a gap, so the last button also keeps some distance from the right
    // end of the title line.
    auto add = [&] (juce::Component& c, float width) {
        c.setVisible (true);
        row.items.add (juce::FlexItem (c).withWidth (width).withHeight (h));
        row.items.add (gapItem (titleGap));
    };
    // The visualization page shows this toggle in its own section. One component cannot stand in
    // two places, and adding it here as well would move it away from there.
    if (surface.pageId != LoudnessGuiTab::PAGE_VISUALIZATION && histogram)
    {
        auto& hold = *controls.toggleButtons[PARAM_BOOL_HISTOGRAM_HOLD];
        add (hold, measuredWidth (hold, font));
    }
    auto& range = *surface.getPresets().getRangeComboBox (LoudnessGuiStandard::RANGE_VISUAL);
    add (range, measuredWidth (range, font));
    auto& scale = *controls.comboBoxes[PARAM_INT_FFT_SCALE_TYPE_V2];
    add (scale, measuredWidth (scale, font));
    add (*titleButton (surface,
                       "<graphic_eq>",
                       "fft",
                       "Spectrum settings",
                       [&surface] { triggerFFTPopupMenu (surface, nullptr); }),
         w);
    // Snapshots are reachable from the title line only in the histogram view; the other two
    // settings buttons are always added.
    if (histogram)
        add (*titleButton (surface,
                           "<layers>",
                           "viz",
                           "Snapshot settings",
                           [&surface] { triggerSnapshotsPopupMenu (surface, nullptr); }),
             w);
    add (*titleButton (surface,
                       "<settings>",
                       "viz",
                       "Visualization settings",
                       [&surface] { triggerVisualizerPopupMenu (surface, nullptr); }),
         w);
    // Comes last, because it lays out the items collected above.
    layoutTitleLine (surface, groupName, row);
}

void setupContourButtons (LoudnessGuiStandard& surface, const std::string& groupName)
{
    // The frame's title stays at the left, clear of the right-aligned buttons on its line.
    surface.getGroup (groupName, "")->setTextLabelPosition (juce::Justification::centredLeft);
    auto& controls = surface.getControls();
    const auto font = surface.getFont();
    const auto h = (float) LoudnessGuiTab::rowHeight;
    auto& row = surface.flexBoxPool.next (static_cast<int> (juce::FlexBox::Direction::row));
    row.items.add (juce::FlexItem().withFlex (1.0f).withHeight (h));
    auto add = [&] (juce::Component& c, float width) {
        c.setVisible (true);
        row.items.add (juce::FlexItem (c).withWidth (width).withHeight (h));
        row.items.add (gapItem (titleGap));
    };
    auto& adaptive = *controls.toggleButtons[PARAM_BOOL_ADAPTIVE_SPL];
    add (adaptive, measuredWidth (adaptive, font));
    // The boxes appear in the order of this list. Each is measured from its current text, so the
    // value has to be in the box before its width is taken.
    for (int index : { PARAM_INT_MARIVANE_MODE_V2, PARAM_INT_PHASE_MODE, PARAM_INT_SPL_CONTOUR_TYPE })
    {
        // Shows the parameter's value without notification: laying out never writes it.
        if (index != PARAM_INT_MARIVANE_MODE_V2)
            controls.setIntControlFromParameter (index);
        auto& box = *controls.comboBoxes[(size_t) index];
        add (box, measuredWidth (box, font));
    }
    // The id "dyn" keeps this gear button apart from the one with the id "viz" in the
    // visualisation's title line, which can be on the same page.
    add (*titleButton (surface,
                       "<settings>",
                       "dyn",
                       "Contour settings",
                       [&surface] { triggerContourPopupMenu (surface, nullptr); }),
         (float) LoudnessGuiTab::trailingButtonWidth);
    layoutTitleLine (surface, groupName, row);
}

// Places the visualisation inside its frame and returns the plot area without the meter strip. The
// order counts: each step takes its share from what the previous one left. The frame must already
// have its bounds, so callers run their page layout first.
juce::Rectangle<float> setupVizRect (LoudnessGuiStandard& surface, bool withTitle)
{
    auto& params = paramsOf (surface);
    auto* group = surface.getGroup ("Visualization", "");
    // Untitled: its title line holds the visualizer buttons.
    group->setText ({});
    // Taken from the component itself, so it holds whatever the last page layout gave the frame.
    const auto frame = group->getBounds().toFloat();
    setupVisualizerButtons (surface, "Visualization");

    const float top = withTitle ? plotInsetTop : plotInsetTopWithoutTitle;
    // The insets come off one side at a time and are limited at each step, so a frame smaller than
    // its insets gives a size of 0 and not a negative one.
    juce::Rectangle<float> r (frame.getX() + plotInsetX,
                              frame.getY() + top,
                              std::max (0.0f, std::max (0.0f, frame.getWidth() - plotInsetX) - plotInsetX),
                              std::max (0.0f, std::max (0.0f, frame.getHeight() - top) - plotInsetBottom));
    // The range strip (while shown) takes its row from the top before anything else is placed.
    auto strip = r.toNearestInt();
    LoudnessPageRows::setupRangeStrip (surface, strip);
    r = strip.toFloat();

    const auto font = surface.getFont();
    auto& column = surface.flexBoxPool.next (static_cast<int> (juce::FlexBox::Direction::column));
    column.justifyContent = juce::FlexBox::JustifyContent::flexEnd;
    // The growing item fills the column from the top and so pushes the calibration row to its
    // lower end.
    column.items.add (juce::FlexItem().withFlex (1.0f));
    column.items.add (
        juce::FlexItem (buildCalibrationRow (surface, font)).withHeight ((float) LoudnessGuiTab::rowHeight));

    // Stays empty while the peak meter is off and is passed on like that.
    juce::Rectangle<int> meter;
    if (params.getBool (PARAM_BOOL_SHOW_PEAK_METER))
    {
        // A plot narrower than the strip gives the meter its whole width and keeps none, so the
        // width never drops below zero.
        const float m = std::min (r.getWidth(), meterStripWidth);
        // The strip reaches 2 above the plot and 1 below it. For a plot at y = 40 with height 200,
        // it starts at 38, is 203 high and ends at 241, against 240 for the plot.
        meter = juce::Rectangle<float> (
                    r.getRight() - m, r.getY() - 2.0f, m, std::max (0.0f, r.getHeight() + 2.0f) + 1.0f)
                    .toNearestInt();
        // Narrowed only after the meter has been placed, because the strip is measured from the
        // original right edge.
        r.setWidth (r.getWidth() - m);
    }

    juce::Point<float> margins;
    // Without the callback the margins stay zero and the calibration row may use the whole plot
    // width.
    if (surface.getAxisLabelMargins)
        margins = surface.getAxisLabelMargins();
    // Margins are limited to the range from zero to the plot's size, so labels wider than the plot
    // leave the row a width of 0.
    const float s = std::min (r.getWidth(), std::max (0.0f, margins.x));
    const float b = std::min (r.getHeight(), std::max (0.0f, margins.y));
    // The calibration row stays clear of the axis labels at the right and at the bottom, plus a
    // gap. A plot 300 high with a bottom margin of 20 gives 300 - 20 - 8 = 272, and the row sits
    // at the end of that.
    column.performLayout (juce::Rectangle<float> (
        r.getX(), r.getY(), r.getWidth() - s, std::max (0.0f, r.getHeight() - b - axisGap)));

    // The plot rectangle passed on still includes the label margins; they were taken off only for
    // the calibration row.
    surface.placeVisualization ({ r, meter });
    return r;
}

juce::FlexBox& getRowHistoryLength (LoudnessGuiStandard& surface)
{
    auto& controls = surface.getControls();
    auto& row = surface.flexBoxPool.next (static_cast<int> (juce::FlexBox::Direction::row));
    auto& units = *controls.comboBoxes[PARAM_INT_HISTORY_LENGTH_UNITS_V2];
    // The item index of the box chooses the sliders, so its order must match the arrays below.
    // With nothing selected it is -1, and the row shows only the unit box.
    const int unit = units.getSelectedItemIndex();
    const char* captionText = "History time";
    auto slider = [&] (int index, const char* suffix) -> juce::Slider& {
        auto& s = *controls.sliders[(size_t) index];
        // A null suffix leaves the slider's text as it is, which the two sides of the beats
        // fraction use.
        if (suffix != nullptr)
            s.setTextValueSuffix (suffix);
        return s;
    };
    if (unit >= 0 && unit <= 2)
    {
        // Sliders and suffixes are matched by position: unit 1 shows the seconds slider with "
        // secs".
        const int indices[] = { PARAM_FLOAT_HISTORY_LENGTH,
                                PARAM_FLOAT_HISTORY_LENGTH_SECS,
                                PARAM_FLOAT_HISTORY_LENGTH_MINS };
        const char* suffixes[] = { " smp", " secs", " mins" };
        row.items.add (caption (surface, captionText));
        row.items.add (surface.sliderItem (slider (indices[unit], suffixes[unit])));
    }
    else if (unit == 3)
    {
        row.items.add (caption (surface, captionText));
        // Index 3 is the fraction: numerator, slash and denominator take the place of the single
        // slider.
        row.items.add (surface.sliderItem (slider (PARAM_FLOAT_HISTORY_LENGTH_BEATS_NUM, nullptr)));
        // The id "history" gives this slash its own label, apart from those in the unit rows of
        // the settings page.
        surface.getLabel ("/ ", "history")->setVisible (true);
        row.items.add (surface.getSizedLabel ("/ ", "history", 0.0f)
                           .withHeight ((float) LoudnessGuiTab::rowHeight)
                           .withMargin (surface.pageMargin));
        row.items.add (surface.sliderItem (slider (PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN, nullptr)));
    }
    row.items.add (surface.rowItem (units, historyUnitWidth));
    return row;
}

void installVisualizationPage (LoudnessGuiStandard& surface)
{
    // The surface takes ownership of the page. The two hooks below are stored in the surface they
    // refer to, so the reference they hold lasts as long as they do.
    surface.setPage (2, std::make_unique<VisualizationPage>());
    // Every page that shows the visualisation places it through here: the frame, its title-line
    // buttons, the range strip at the top of the plot area, the calibration row and the meter strip.
    surface.vizRectBuilder = [&surface] (bool withHeader) {
        // The callers of this hook get whole units, while setupVizRect works with fractions.
        return setupVizRect (surface, withHeader).toNearestInt();
    };
    // A right click in the editor's plot opens the visualizer menu (asynchronously, like its button).
    surface.showVisualizerMenu = [&surface] { triggerVisualizerPopupMenu (surface, nullptr); };
}
} // namespace LoudnessVisualizationRows

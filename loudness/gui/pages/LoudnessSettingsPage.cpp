/*
 * Builds the settings page and wires its three interface preferences. Installation registers the
 * tempo's enable rule, gives the velocity toggle and the two scale boxes their look and handlers,
 * and hands the page to the surface. Each layout pass then places the three frames first, fills
 * General and Latency from row builders that draw flex boxes from the surface's pool, and places
 * the visualisation last. A changed scale is pushed with the settings and then announced through
 * the surface's resize callback, while the velocity toggle is stored and applied to the controls
 * without that callback.
 */
#include "loudness/gui/pages/LoudnessSettingsPage.h"

#include "framework/core/params/PluginParamIds.h"
#include "framework/core/settings/PluginUiScale.h"
#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "framework/plugin/PluginAudioProcessor.h"
#include "loudness/gui/model/LoudnessEditorCommands.h"
#include "loudness/gui/model/LoudnessEditorSettings.h"
#include "loudness/gui/pages/LoudnessControlRules.h"
#include "loudness/gui/pages/LoudnessVisualizationPage.h"
#include "loudness/gui/surface/LoudnessGuiStandard.h"

namespace LoudnessSettingsPage
{
namespace
{
/** The settings page's binding table: the tempo is set here only while the host does not give it. */
const std::vector<LoudnessControlRules::EnableRule> bindingTable = {
    { floatParam (PARAM_FLOAT_BPM), { whenOff (PARAM_BOOL_HOST_BPM) } },
};

constexpr auto rowDirection = static_cast<int> (juce::FlexBox::Direction::row);
constexpr auto columnDirection = static_cast<int> (juce::FlexBox::Direction::column);
constexpr float h = (float) LoudnessGuiTab::rowHeight;

juce::FlexItem caption (LoudnessGuiStandard& surface, const char* text, const char* id = "")
{
    // Showing a label and placing it are separate steps that find it by the same text and id, so
    // both calls must use the same pair.
    surface.getLabel (text, id)->setVisible (true);
    return surface.getSizedLabel (text, id, (float) LoudnessGuiTab::captionWidth)
        .withHeight (h)
        .withMargin (surface.pageMargin);
}

/** Synchronises the settings file and asks the editor (when the surface sits in one) to apply its size
    again. */
void storeAndResize (LoudnessGuiStandard& surface)
{
    surface.getCommands().pushSettings();
    // The callback can be unset, and calling an empty std::function throws. The push comes first,
    // so the callback runs with the settings already synchronised.
    if (surface.onUiScaleChanged)
        surface.onUiScaleChanged();
}

juce::FlexBox& getRowBpm (LoudnessGuiStandard& surface)
{
    auto& controls = surface.getControls();
    auto& row = surface.flexBoxPool.next (rowDirection);
    auto& bpm = *controls.sliders[PARAM_FLOAT_BPM];
    bpm.setTextValueSuffix (" bpm");
    row.items.add (caption (surface, PluginParams::getFloatLabel (PARAM_FLOAT_BPM)));
    row.items.add (surface.sliderItem (bpm));
    // The toggle that decides whether this slider is enabled sits next to it. The standalone
    // application has no host to take a tempo from, so its row ends with the slider.
    if (! isStandalone())
        row.items.add (surface.rowItem (*controls.toggleButtons[PARAM_BOOL_HOST_BPM], unitBoxWidth));
    return row;
}

juce::FlexBox& getRowDither (LoudnessGuiStandard& surface)
{
    auto& controls = surface.getControls();
    auto& row = surface.flexBoxPool.next (rowDirection);
    auto& dither = *controls.sliders[PARAM_FLOAT_DITHER_STRENGTH];
    // An empty suffix shows the strength as a bare number.
    dither.setTextValueSuffix ({});
    row.items.add (caption (surface, PluginParams::getFloatLabel (PARAM_FLOAT_DITHER_STRENGTH)));
    row.items.add (surface.sliderItem (dither));
    // The write-mode box needs both a host and a processor that has the parameter. The standalone
    // test comes first, so the processor is not asked in that case.
    if (! isStandalone() &&
        surface.getHost().getPluginProcessor().getIntParameter (PARAM_INT_GAIN_CHANGE_WRITE_MODE) != nullptr)
        row.items.add (
            surface.rowItem (*controls.comboBoxes[PARAM_INT_GAIN_CHANGE_WRITE_MODE], unitBoxWidth));
    return row;
}

juce::FlexBox& getRowInterfaceOptions (LoudnessGuiStandard& surface)
{
    const auto font = surface.getFont();
    auto& row = surface.flexBoxPool.next (rowDirection);
    // The empty item with flex 1 takes the width that the other items leave, which pushes the
    // three controls to the right edge.
    row.items.add (juce::FlexItem().withFlex (1.0f).withHeight (h).withMargin (surface.pageMargin));
    // The casts give the list a single element type, since a toggle and combo boxes are different
    // classes. Each width is measured from the control's current text, so it follows the shown
    // choice at the next layout pass.
    for (juce::Component* c : { (juce::Component*) surface.getSettings().getVelocityToggle(),
                                (juce::Component*) surface.getSettings().getUiScaleComboBox(),
                                (juce::Component*) surface.getSettings().getAxisScaleComboBox() })
        row.items.add (surface.rowItem (*c, LoudnessVisualizationRows::measuredWidth (*c, font)));
    return row;
}

/** A unit row: the caption and the slider(s) of the selected unit, then the unit box. */
juce::FlexBox& getRowUnits (LoudnessGuiStandard& surface,
                            int unitsIndex,
                            int firstFloat,
                            const char* captionText,
                            const char* denominatorKey)
{
    auto& controls = surface.getControls();
    auto& row = surface.flexBoxPool.next (rowDirection);
    auto& units = *controls.comboBoxes[(size_t) unitsIndex];
    // The four sliders of a quantity sit at consecutive parameter indices: firstFloat holds
    // samples, + 1 milliseconds, + 2 and + 3 the two sides of a fraction. The item index of the
    // unit box picks among them, so index 2 places firstFloat + 2, a slash and firstFloat + 3. The
    // parameter order and the item order of the box must stay in step with these cases.
    switch (units.getSelectedItemIndex())
    {
        case 0:
        {
            auto& samples = *controls.sliders[(size_t) firstFloat];
            // Whole samples: the value truncated toward zero, no unit.
            samples.textFromValueFunction = [] (double value) { return juce::String ((juce::int64) value); };
            // Assigning the function does not change the text the slider already shows, so it is
            // refreshed explicitly.
            samples.updateText();
            row.items.add (caption (surface, captionText));
            row.items.add (surface.sliderItem (samples));
            break;
        }
        case 1:
        {
            auto& ms = *controls.sliders[(size_t) firstFloat + 1];
            ms.setTextValueSuffix (" ms");
            row.items.add (caption (surface, captionText));
            row.items.add (surface.sliderItem (ms));
            break;
        }
        case 2:
            row.items.add (caption (surface, captionText));
            row.items.add (surface.sliderItem (*controls.sliders[(size_t) firstFloat + 2]));
            // The slash needs an id per row: the block size and the look-ahead budget can both
            // show a fraction at once, and a single shared label could stand in only one of the
            // rows.
            surface.getLabel ("/ ", denominatorKey)->setVisible (true);
            row.items.add (surface.getSizedLabel ("/ ", denominatorKey, 0.0f)
                               .withHeight (h)
                               .withMargin (surface.pageMargin));
            row.items.add (surface.sliderItem (*controls.sliders[(size_t) firstFloat + 3]));
            break;
        // With nothing selected JUCE reports index -1, which ends up here. The row then holds just
        // the unit box, from which a unit can still be picked.
        default:
            break;
    }
    row.items.add (surface.rowItem (units, unitBoxWidth));
    return row;
}

// In the standalone application this row holds only the spacer. It is still returned, so the row
// with Discard and Apply keeps its position below it.
juce::FlexBox& getRowDelayCompensation (LoudnessGuiStandard& surface)
{
    auto& row = surface.flexBoxPool.next (rowDirection);
    row.items.add (juce::FlexItem().withFlex (1.0f).withHeight (h).withMargin (surface.pageMargin));
    if (! isStandalone())
    {
        auto& toggle = *surface.getControls().toggleButtons[PARAM_BOOL_DELAY_COMPENSATION];
        row.items.add (juce::FlexItem (settingsButtonWidth, h).withMargin (surface.pageMargin));
        row.items.add (
            surface.rowItem (toggle, LoudnessVisualizationRows::measuredWidth (toggle, surface.getFont())));
    }
    return row;
}

juce::FlexBox& getRowSettingsButtons (LoudnessGuiStandard& surface)
{
    auto& row = surface.flexBoxPool.next (rowDirection);
    row.items.add (juce::FlexItem().withFlex (1.0f).withHeight (h).withMargin (surface.pageMargin));
    row.items.add (surface.rowItem (*surface.getSettings().getDiscardButton(), settingsButtonWidth));
    row.items.add (surface.rowItem (*surface.getSettings().getApplyButton(), settingsButtonWidth));
    return row;
}

// A flex item refers to its nested box by pointer, so the rows must stay alive until the caller
// runs performLayout on the returned column. That is why rows come from the surface's pool and are
// not local objects.
juce::FlexBox& column (LoudnessGuiStandard& surface, std::initializer_list<juce::FlexBox*> rows)
{
    auto& c = surface.flexBoxPool.next (columnDirection);
    for (auto* r : rows)
        c.items.add (juce::FlexItem (*r).withHeight (h).withMargin (surface.pageMargin));
    return c;
}

class SettingsPage : public LoudnessGuiTab::Page
{
public:
    int getPageId() const override { return LoudnessGuiTab::PAGE_SETTINGS; }

    void layout (LoudnessGuiTab& tab, juce::Rectangle<int> bounds) override
    {
        // The cast holds because installSettingsPage gives this page to a LoudnessGuiStandard and
        // nothing else creates it.
        auto& surface = static_cast<LoudnessGuiStandard&> (tab);
        auto& page = surface.beginPage (false);
        // This frame grows while the other two only have minimum heights, so it takes what they
        // leave. Of a height of 700, margins aside, General gets 104 and Latency 136.5, and 459.5
        // remain for the visualisation.
        page.items.add (juce::FlexItem (surface.nextWithGroup ("Visualization"))
                            .withFlex (1.0f)
                            .withMargin (surface.pageMargin));
        page.items.add (juce::FlexItem (surface.nextWithGroup ("General"))
                            .withMinHeight (generalMinHeight)
                            .withMargin (surface.pageMargin));
        page.items.add (juce::FlexItem (surface.nextWithGroup ("Latency"))
                            .withMinHeight (latencyMinHeight)
                            .withMargin (surface.pageMargin));
        // Places the frames. The sections below are laid out inside them, so this has to come
        // first.
        page.performLayout (bounds);

        // The group name ties the rows to their frame and must match the name given to
        // nextWithGroup above.
        column (surface, { &getRowBpm (surface), &getRowDither (surface), &getRowInterfaceOptions (surface) })
            .performLayout (surface.getGroupContentBounds ("General", 1));
        column (surface,
                { &getRowUnits (
                      surface, PARAM_INT_BLOCK_SIZE_UNITS, PARAM_FLOAT_BLOCK_SIZE, "Blocksize", "blockSize"),
                  &getRowUnits (surface,
                                PARAM_INT_LOOKAHEAD_BUDGET_UNITS,
                                PARAM_FLOAT_LOOKAHEAD_BUDGET,
                                "Look-ahead budget",
                                "lookahead-budget"),
                  &getRowDelayCompensation (surface),
                  &getRowSettingsButtons (surface) })
            .performLayout (surface.getGroupContentBounds ("Latency", 1));

        LoudnessVisualizationRows::setupVizRect (surface, true);
    }
};
} // namespace

bool isStandalone()
{
    return juce::JUCEApplicationBase::isStandaloneApp();
}

void applyAxisScale (LoudnessGuiStandard& surface)
{
    auto* box = surface.getSettings().getAxisScaleComboBox();
    // Without the box there is no choice to read, so nothing is stored and no layout is requested.
    if (box == nullptr)
        return;
    const auto text = PluginUiScale::getScaleText (*box);
    LoudnessEditorSettings::setAxisScaleText (text);
    storeAndResize (surface);
    // The editor keeps its size (the interface scale did not change): the layout pass measures the
    // visualisation's axis labels with the new font (the surface asks it for its label strips).
    surface.requestLayout();
}

void setupPageSettings (LoudnessGuiStandard& surface)
{
    auto* velocity = surface.getSettings().getVelocityToggle();
    auto* uiScale = surface.getSettings().getUiScaleComboBox();
    auto* axisScale = surface.getSettings().getAxisScaleComboBox();
    // The three controls are wired together or not at all: if one is absent, none gets a look, a
    // tooltip or a handler.
    if (velocity == nullptr || uiScale == nullptr || axisScale == nullptr)
        return;
    // Without a manager the controls keep the look they have. Index 1 is also the look that the
    // visualizer's popup menus use.
    if (auto* manager = surface.getLookAndFeelManager())
        for (juce::Component* c :
             { (juce::Component*) velocity, (juce::Component*) uiScale, (juce::Component*) axisScale })
            manager->applyLookAndFeel (c, manager->getLookAndFeel (1), 1, 0);

    velocity->setTooltip ("Enable/disable velocity-sensitive knobs, saved with user scope");
    // The raw pointer stays valid because the handler is stored in the very toggle it points to.
    // JUCE flips the state before it calls onClick, so the handler reads the new value.
    velocity->onClick = [&surface, velocity] {
        const bool on = velocity->getToggleState();
        LoudnessEditorSettings::setVelocitySensitiveKnobs (on);
        surface.getControls().applyVelocityMode();
    };

    // The handlers of both boxes hold the surface by reference, so they must not fire once the
    // surface is gone.
    PluginUiScale::bindComboBox (*uiScale, [&surface] { storeAndResize (surface); });

    // JUCE would otherwise notify asynchronously, and the handler assigned just below would then
    // store and apply the value that was only read back.
    axisScale->setSelectedId (PluginUiScale::getItemIdForScale (LoudnessEditorSettings::getAxisScaleText()),
                              juce::dontSendNotification);
    axisScale->onChange = [&surface] { applyAxisScale (surface); };
}

void installSettingsPage (LoudnessGuiStandard& surface)
{
    LoudnessControlRules::installEnableRules (surface, bindingTable);
    setupPageSettings (surface);
    // The surface takes ownership. The page keeps no state of its own and reads what it shows from
    // the surface at each layout.
    surface.setPage (4, std::make_unique<SettingsPage>());
}
} // namespace LoudnessSettingsPage

// The control surface's presets, themes, range and SPL presets and the theme colour chooser (see
// LoudnessGuiStandard.h).

#include "loudness/gui/surface/LoudnessGuiStandard.h"

#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "framework/plugin/PluginAudioProcessor.h"
#include "loudness/gui/presets/LoudnessPresetBrowser.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace LoudnessGuiStandardPresetsDetail
{
// The range kind is the index, so the order must follow the RangeKind values and there must be an
// entry for every kind below numRangeKinds.
constexpr const char* rangeTitles[] = { "Source range presets",
                                        "Target range presets",
                                        "Visual range presets",
                                        "Reference SPL presets",
                                        "Target SPL presets" };
// Indexed by colour slot. The string also becomes the colour selector's component name, and
// changeListenerCallback searches this table to get the slot back, so the names must stay distinct
// and in slot order.
constexpr const char* slotNames[] = { "source", "normal", "target", "output" };
/** Browser panel limits and the gaps around it. */
constexpr int browserMaxWidth = 620, browserMaxHeight = 390, browserEdge = 8, browserGap = 4;
constexpr int chooserWidth = 300, chooserHeight = 400;

/** Fills `box` with the names of a shared list's entries under ids position + 1 (entries without a
    name keep their id unused). */
void fillFromList (juce::ComboBox& box, const juce::var& list)
{
    // Cleared silently so that refilling is not taken for a user's choice; a list that is not an
    // array leaves the box empty.
    box.clear (juce::dontSendNotification);
    if (! list.isArray())
        return;
    for (int i = 0; i < list.size(); ++i)
    {
        // The id keeps the list position: with three entries and the second unnamed, the items get
        // ids 1 and 3, and id - 1 still finds the right entry.
        const auto name = list[i].getProperty ("name", {});
        if (name.isString() && name.toString().isNotEmpty())
            box.addItem (name.toString(), i + 1);
    }
}
} // namespace LoudnessGuiStandardPresetsDetail

void LoudnessGuiStandard::reloadPresetsCombobox()
{
    presetMatchStale = true; // the next synchronisation searches the new list
    if (presetBox == nullptr)
        return;
    LoudnessGuiStandardPresetsDetail::fillFromList (*presetBox, host->getPresetList (false));
    const int match = host->findMatchingPreset (false);
    if (match != presetBox->getSelectedId())
        presetBox->setSelectedId (match, juce::dontSendNotification);
    // Read back from the box instead of taken from the match, since JUCE reports 0 for an id that
    // has no item.
    storedPresetId = presetBox->getSelectedId();
    updatePresetBrowserButton();
    if (presetBrowser != nullptr)
        presetBrowser->refreshItems();
}

void LoudnessGuiStandard::reloadThemesCombobox()
{
    presetMatchStale = true;
    if (themeBox == nullptr)
        return;
    LoudnessGuiStandardPresetsDetail::fillFromList (*themeBox, host->getPresetList (true));
    const int match = host->findMatchingPreset (true);
    if (match != themeBox->getSelectedId())
        themeBox->setSelectedId (match, juce::dontSendNotification);
    storedThemeId = themeBox->getSelectedId();
}

void LoudnessGuiStandard::reloadGlobalPresetsComboboxes()
{
    presetMatchStale = true;
    for (int kind = 0; kind < numRangeKinds; ++kind)
    {
        auto* box = rangeBoxes[static_cast<size_t> (kind)].get();
        if (box == nullptr)
            continue;
        box->clear (juce::dontSendNotification);
        for (int i = 0; i < host->getRangePresetCount (kind); ++i)
        {
            const auto name = host->getRangePreset (kind, i).getProperty ("name", {}).toString();
            if (name.isNotEmpty())
                box->addItem (name, i + 1);
        }
        box->setTooltip (LoudnessGuiStandardPresetsDetail::rangeTitles[kind]);
        const int match = host->findMatchingRangePreset (kind);
        if (match != box->getSelectedId())
            box->setSelectedId (match, juce::dontSendNotification);
        storedRangeIds[static_cast<size_t> (kind)] = box->getSelectedId();
        // The handler just marks the kind and synchronises; syncRangePresetCombo does the
        // applying. The silent selection above does not trigger it, so following a match never
        // applies a preset.
        box->onChange = [this, kind] {
            rangePending[static_cast<size_t> (kind)] = true;
            applyPendingParameterChanges();
        };
    }
}

// With force, the call marks the choice and goes through a whole synchronisation, which comes back
// here with force false and takes the pending branch. Before build() that synchronisation returns
// early and the mark stays set. Without a mark, the box follows whichever preset matches the
// current values.
void LoudnessGuiStandard::updatePresets (bool force)
{
    if (presetBox == nullptr)
        return;
    if (force)
    {
        presetPending = true;
        applyPendingParameterChanges();
        return;
    }
    if (presetPending)
    {
        // Cleared before the load, so a synchronisation that runs during it does not load the
        // preset a second time. With nothing selected (id 0) the mark is consumed and no program
        // changes.
        presetPending = false;
        const int id = presetBox->getSelectedId();
        if (id >= 1)
        {
            // The processor's program change: reset before load, the preset's theme hint, the preset.
            auto& plugin = host->getPluginProcessor();
            // Programs count from 0 and box ids from 1: id 3 is program 2.
            plugin.setCurrentProgram (id - 1);
            storedPresetId = id;
            plugin.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
            requestLayout();
        }
        updatePresetBrowserButton();
        return;
    }
    const int match = host->findMatchingPreset (false);
    if (match != storedPresetId)
    {
        storedPresetId = match;
        presetBox->setSelectedId (match, juce::dontSendNotification);
        updatePresetBrowserButton();
    }
}

// Same scheme as updatePresets, except that a chosen theme is loaded through the surface's host
// and not as a program change.
void LoudnessGuiStandard::updateThemes (bool force)
{
    if (themeBox == nullptr)
        return;
    if (force)
    {
        themePending = true;
        applyPendingParameterChanges();
        return;
    }
    if (themePending)
    {
        themePending = false;
        const int id = themeBox->getSelectedId();
        const auto list = host->getPresetList (true);
        // The list is fetched anew here and may be shorter than the one the box was filled from,
        // so the id is checked against it before indexing.
        if (id >= 1 && list.isArray() && id <= list.size() && list[id - 1].isObject())
            (void) host->loadTheme (list[id - 1]);
        storedThemeId = id;
        requestLayout();
        return;
    }
    const int match = host->findMatchingPreset (true);
    // An open popup keeps its selection. The stored id is left alone as well, so the difference is
    // still there for a later search once the popup has closed.
    if (match != storedThemeId && ! themeBox->isPopupActive())
    {
        storedThemeId = match;
        themeBox->setSelectedId (match, juce::dontSendNotification);
    }
}

// Applies a pending choice of this kind, or else moves the box to the entry that matches the
// current values. Both ways update the stored id, against which the next match is compared.
void LoudnessGuiStandard::syncRangePresetCombo (int kind)
{
    auto* box = rangeBoxes[static_cast<size_t> (kind)].get();
    if (box == nullptr)
        return;
    auto& pending = rangePending[static_cast<size_t> (kind)];
    if (pending)
    {
        pending = false;
        const int id = box->getSelectedId();
        // An id outside the list turns into a void entry, which is still handed to
        // applyRangePreset.
        const auto entry = id >= 1 && id - 1 < host->getRangePresetCount (kind)
                               ? host->getRangePreset (kind, id - 1)
                               : juce::var();
        (void) host->applyRangePreset (entry, kind);
        // Choosing a source or target range by hand also switches off the learn parameter of that
        // range; the visual and SPL kinds change no learn parameter here.
        if (kind == RANGE_SOURCE)
            getParams().setBool (PARAM_BOOL_LEARN_SOURCE, false, false, nullptr);
        else if (kind == RANGE_TARGET)
            getParams().setBool (PARAM_BOOL_LEARN_TARGET, false, false, nullptr);
        storedRangeIds[static_cast<size_t> (kind)] = id;
        requestLayout();
        return;
    }
    const int match = host->findMatchingRangePreset (kind);
    if (match != storedRangeIds[static_cast<size_t> (kind)])
    {
        storedRangeIds[static_cast<size_t> (kind)] = match;
        box->setSelectedId (match, juce::dontSendNotification);
    }
}

void LoudnessGuiStandard::updatePresetBrowserButton()
{
    if (presetBrowserButton == nullptr || presetBox == nullptr)
        return;
    const int id = presetBox->getSelectedId();
    const auto text = id > 0 ? presetBox->getItemText (presetBox->indexOfItemId (id)) : juce::String();
    presetBrowserButton->setButtonText (id > 0 ? text : juce::String ("Custom Settings"));
    presetBrowserButton->setTooltip (id > 0 ? "Open preset browser: " + text
                                            : juce::String ("Open preset browser"));
    // A hidden browser is skipped here; reloadPresetsCombobox refreshes it regardless of
    // visibility, because there the list itself has changed.
    if (presetBrowser != nullptr && presetBrowser->isVisible())
        presetBrowser->refreshItems();
}

void LoudnessGuiStandard::selectPreset (int id)
{
    if (presetBox == nullptr)
        return;
    // Set silently and then marked by hand, so picking the preset that is already selected loads
    // it again, which a change notification would not do.
    presetBox->setSelectedId (id, juce::dontSendNotification);
    presetPending = true;
    applyPendingParameterChanges();
    updatePresetBrowserButton();
}

// Steps by item position, not by id, because unnamed entries leave gaps in the ids. The position
// is turned back into an id for selectPreset.
void LoudnessGuiStandard::stepPreset (int delta)
{
    if (presetBox == nullptr || delta == 0)
        return;
    const int n = presetBox->getNumItems();
    if (n == 0)
        return;
    const int current = presetBox->getSelectedItemIndex();
    int next = 0;
    // With nothing selected, stepping back starts at the last item and stepping forward at the
    // first. Otherwise the step wraps: with 5 items, position 0 and delta -1, -1 % 5 is -1, adding
    // 5 gives 4, the last item; position 4 and delta 1 gives 0. The added n is needed because %
    // keeps the negative sign.
    if (current < 0)
        next = delta < 0 ? n - 1 : 0;
    else
        next = ((current + delta) % n + n) % n;
    selectPreset (presetBox->getItemId (next));
}

void LoudnessGuiStandard::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // A wheel movement over the button reaches the surface as its parent's event; the original
    // component tells where it happened.
    if (presetBrowserButton == nullptr || event.originalComponent != presetBrowserButton)
    {
        LoudnessGuiTab::mouseWheelMove (event, wheel);
        return;
    }
    // The axis with the larger movement decides, and one event is one step however large: deltaX
    // -0.5 with deltaY 0.2 gives -0.5, the next preset.
    const float d = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? wheel.deltaX : wheel.deltaY;
    if (d > 0.0f)
        stepPreset (-1);
    else if (d < 0.0f)
        stepPreset (1);
}

// Returns true just for the two arrow keys on the browser button, so other keys carry on to their
// usual handlers.
bool LoudnessGuiStandard::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    if (origin != presetBrowserButton || presetBrowserButton == nullptr)
        return false;
    if (key == juce::KeyPress::upKey)
    {
        stepPreset (-1);
        return true;
    }
    if (key == juce::KeyPress::downKey)
    {
        stepPreset (1);
        return true;
    }
    return false;
}

void LoudnessGuiStandard::placePresetBrowser()
{
    using namespace LoudnessGuiStandardPresetsDetail;
    if (presetBrowser == nullptr || presetBrowserButton == nullptr)
        return;
    const int W = getWidth(), H = getHeight();
    // On the default 800 x 420 surface the panel is min(784, 620) = 620 wide and min(404, 390) =
    // 390 high.
    const int w = std::min (W - 2 * browserEdge, browserMaxWidth);
    const int h = std::min (H - 2 * browserEdge, browserMaxHeight);
    const auto button = presetBrowserButton->getBounds();
    int x = button.getX();
    // A panel that would reach into the right margin is moved back to it: at width 800 with the
    // button at x = 200, 820 >= 793, so x becomes 800 - 8 - 620 = 172.
    if (x + w >= W - (browserEdge - 1))
        x = W - browserEdge - w;
    int y = button.getBottom() + browserGap;
    // Without room below the button the panel goes above it, which may give a negative y. At
    // height 420 with a button from 16 to 40, 44 + 390 exceeds 413, y becomes 16 - 390 - 4 = -378,
    // and the clamp below brings it to 8, over the button.
    if (y + h >= H - (browserEdge - 1))
        y = button.getY() - h - browserGap;
    x = std::max (x, browserEdge);
    y = std::max (y, browserEdge);
    // The browser component covers the whole surface and the panel is a rectangle inside it, so
    // both use the surface's coordinates.
    presetBrowser->setBounds (getLocalBounds());
    presetBrowser->setPanelBounds ({ x, y, w, h });
    presetBrowser->toFront (false);
}

//==============================================================================
void LoudnessGuiStandard::showThemeColourChooser (juce::Button* picker, int slot)
{
    if (picker == nullptr || slot < 0 || slot > 3)
        return;
    // The chooser may open long after this call, once the dark mode question is answered, so the
    // surface and the picker are held weakly and checked again then.
    juce::Component::SafePointer<LoudnessGuiStandard> safe (this);
    juce::Component::SafePointer<juce::Button> safePicker (picker);
    auto open = [safe, safePicker, slot] {
        if (safe == nullptr || safePicker == nullptr)
            return;
        using namespace LoudnessGuiStandardPresetsDetail;
        auto selector = std::make_unique<juce::ColourSelector> (
            juce::ColourSelector::showColourAtTop | juce::ColourSelector::editableColour |
                juce::ColourSelector::showSliders | juce::ColourSelector::showColourspace,
            4,
            7);
        selector->setName (slotNames[slot]);
        // The colour is set before the listener is added. JUCE queues no change message while
        // there are no listeners, so merely opening the chooser does not write the colour
        // parameters.
        if (auto* manager = safe->lookAndFeelManager)
            selector->setCurrentColour (manager->getUserColour (slot), juce::sendNotification);
        selector->addChangeListener (safe.getComponent());
        selector->setColour (juce::ColourSelector::backgroundColourId, juce::Colours::transparentBlack);
        selector->setSize (chooserWidth, chooserHeight);
        // The call-out box takes ownership of the selector and deletes it when it closes; this
        // call returns at once.
        juce::CallOutBox::launchAsynchronously (std::move (selector), safePicker->getScreenBounds(), nullptr);
    };
    if (! getParams().getBool (PARAM_BOOL_PREFER_DARK))
    {
        open();
        return;
    }
    auto options =
        juce::MessageBoxOptions()
            .withIconType (juce::MessageBoxIconType::WarningIcon)
            .withTitle ("Dark mode warning")
            .withMessage ("Dark mode must be disabled in order to create custom themes. Press OK to "
                          "disable dark mode (while retaining the current dark colors), or press "
                          "Cancel to keep dark mode enabled.")
            .withButton ("OK")
            .withButton ("Cancel")
            .withAssociatedComponent (this);
    // Result 1 is the OK button; any other answer leaves dark mode and the colours as they are.
    juce::AlertWindow::showAsync (options, [safe, open] (int result) {
        if (safe == nullptr || result != 1)
            return;
        if (auto* manager = safe->lookAndFeelManager)
        {
            // The displayed colours are copied into the parameters while dark mode is still on.
            // Switching it off first could make the manager return other colours, and the dark
            // ones the message promises to keep would be lost.
            std::array<std::uint32_t, 4> colours {};
            for (int s = 0; s < 4; ++s)
                colours[static_cast<size_t> (s)] = manager->getColour (s).getARGB();
            safe->getParams().setColours (colours, false);
        }
        safe->getParams().setBool (PARAM_BOOL_PREFER_DARK, false, false, nullptr);
        open();
    });
}

void LoudnessGuiStandard::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* selector = dynamic_cast<juce::ColourSelector*> (source);
    if (selector == nullptr)
        return;
    const auto& slotNames = LoudnessGuiStandardPresetsDetail::slotNames;
    // The selector's name is the sole link back to its slot; a selector with an unknown name
    // changes nothing.
    const auto it = std::find_if (std::begin (slotNames), std::end (slotNames), [selector] (const char* n) {
        return selector->getName() == n;
    });
    if (it == std::end (slotNames))
        return;
    const int slot = static_cast<int> (it - std::begin (slotNames));
    const auto colour = selector->getCurrentColour();
    auto& params = getParams();
    // A slot takes three consecutive float parameters in the order red, green, blue, so the
    // parameter order must not change: green of slot 2 is PARAM_FLOAT_SOURCE_R + 7. Components are
    // written as 0 to 255, and alpha is not stored.
    params.setFloat (PARAM_FLOAT_SOURCE_R + 3 * slot, false, nullptr, colour.getRed());
    params.setFloat (PARAM_FLOAT_SOURCE_R + 3 * slot + 1, false, nullptr, colour.getGreen());
    params.setFloat (PARAM_FLOAT_SOURCE_R + 3 * slot + 2, false, nullptr, colour.getBlue());
}

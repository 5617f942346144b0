/*
 * Keeps the preset, theme and range selectors in step with the processor's parameters, in both
 * directions. A user's choice only sets a pending flag and asks the owner to synchronise; follow
 * later acts on the flag by loading the entry through the host. Without a pending choice, follow
 * asks the host which entry matches the parameters and shows it silently, so that showing a match
 * never counts as a choice. The stored ids remember what was last shown or applied. buildBoxes has
 * to run before connectChoices, which uses the boxes unchecked.
 */
#include "loudness/gui/surface/LoudnessSurfacePresets.h"

#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "framework/gui/lookandfeel/PluginStyleFlags.h"
#include "framework/plugin/PluginAudioProcessor.h"
#include "loudness/gui/presets/LoudnessPresetBrowser.h"
#include "loudness/gui/surface/LoudnessSurfaceHost.h"

namespace LoudnessSurfacePresetsDetail
{
// Rows are indexed by range kind, so their order must match the kinds' numbering, as must that of
// rangeTitles below.
constexpr const char* rangeNames[LoudnessSurfacePresets::numRangeKinds][2] = {
    { "Source range combo box", "Source ranges .." },
    { "Target range combo box", "Target ranges .." },
    { "Visual range combo box", "Visual ranges .." },
    { "Reference SPL combo box", "Reference SPL presets .." },
    { "Target SPL combo box", "Target SPL presets .." }
};
constexpr const char* rangeTitles[] = { "Source range presets",
                                        "Target range presets",
                                        "Visual range presets",
                                        "Reference SPL presets",
                                        "Target SPL presets" };
/** Browser panel limits and the gaps around it. */
constexpr int browserMaxWidth = 620, browserMaxHeight = 390, browserEdge = 8, browserGap = 4;

/** Fills `box` with the names of a shared list's entries under ids position + 1 (entries without a
    name keep their id unused). */
void fillFromList (juce::ComboBox& box, const juce::var& list)
{
    // Clearing silently keeps onChange from firing, which would mark a choice the user never made.
    box.clear (juce::dontSendNotification);
    if (! list.isArray())
        return;
    // Ids start at 1 because a ComboBox uses 0 for no selection. In a list of A, an unnamed entry
    // and C, the ids are 1 and 3, so id - 1 still finds C at position 2 of the list.
    for (int i = 0; i < list.size(); ++i)
    {
        const auto name = list[i].getProperty ("name", {});
        if (name.isString() && name.toString().isNotEmpty())
            box.addItem (name.toString(), i + 1);
    }
}
} // namespace LoudnessSurfacePresetsDetail

LoudnessSurfacePresets::LoudnessSurfacePresets (LoudnessSurfaceHost& hostToUse,
                                                juce::Component& surfaceToUse,
                                                PluginLookAndFeelManager* managerToUse,
                                                Owner ownerToUse)
    : host (hostToUse),
      surface (surfaceToUse),
      manager (managerToUse),
      owner (std::move (ownerToUse))
{}

LoudnessSurfacePresets::~LoudnessSurfacePresets()
{
    // The button is not owned here and would otherwise keep a pointer to this destroyed listener.
    if (presetBrowserButton != nullptr)
        presetBrowserButton->removeKeyListener (this);
    // The browser's callbacks use this object and its button pointer, so it goes while the members
    // still exist.
    presetBrowser.reset();
}

void LoudnessSurfacePresets::applyLookAndFeel (juce::Component& c)
{
    if (manager != nullptr)
        manager->applyLookAndFeel (&c, manager->getLookAndFeel (1), 1, 0);
}

void LoudnessSurfacePresets::buildBoxes (const MakeComboBox& make)
{
    presetBox = make ("Preset combo box", "Presets ...", "Parameter presets");
    // The preset-browser button stands in for it.
    presetBox->setVisible (false);
    themeBox =
        make ("Color scheme combo box", "Color schemes ...", "Theme presets (changes color scheme only)");
    for (size_t k = 0; k < rangeBoxes.size(); ++k)
        rangeBoxes[k] = make (LoudnessSurfacePresetsDetail::rangeNames[k][0],
                              LoudnessSurfacePresetsDetail::rangeNames[k][1],
                              LoudnessSurfacePresetsDetail::rangeNames[k][1]);
    applyLookAndFeel (*presetBox);
    applyLookAndFeel (*themeBox);
    for (auto& box : rangeBoxes)
        applyLookAndFeel (*box);
}

// The browser is added as a hidden child and appears only when the button's click handler calls
// showBrowser.
void LoudnessSurfacePresets::createPresetBrowser()
{
    presetBrowser = std::make_unique<LoudnessPresetBrowser> (host.getProcessor());
    // A load in the browser is a choice in the preset selector: the same load, the same notice to the
    // host.
    presetBrowser->loadThroughSelector = [this] (int id) { return choosePreset (id); };
    presetBrowser->onBrowserClosed = [this] {
        // Only a component that is on screen can take the focus. Giving it back to the button lets
        // the up and down keys step through the presets again.
        if (presetBrowserButton != nullptr && presetBrowserButton->isShowing())
            presetBrowserButton->grabKeyboardFocus();
    };
    surface.addChildComponent (*presetBrowser);
    applyLookAndFeel (*presetBrowser);
}

void LoudnessSurfacePresets::attachButtons (juce::TextButton* browserButton,
                                            juce::TextButton* managerButton,
                                            std::function<void()> openManager)
{
    // A second call moves the key listener to the new button, so the old one no longer steps
    // presets.
    if (presetBrowserButton != nullptr)
        presetBrowserButton->removeKeyListener (this);
    presetBrowserButton = browserButton;
    presetBrowserButton->setTooltip ("Open preset browser");
    presetBrowserButton->getProperties().set (PluginStyleFlags::comboBoxLike, true);
    // Key presses reach keyPressed only while the button has the keyboard focus.
    presetBrowserButton->setWantsKeyboardFocus (true);
    presetBrowserButton->setMouseClickGrabsKeyboardFocus (true);
    presetBrowserButton->addKeyListener (this);
    // The browser is looked up at click time, so it may be created before or after the buttons are
    // attached. It is placed again on each click because the surface or button may have moved or
    // changed size.
    presetBrowserButton->onClick = [this] {
        if (presetBrowser == nullptr)
            return;
        placePresetBrowser();
        presetBrowser->showBrowser();
    };

    presetManagerButton = managerButton;
    presetManagerButton->setTooltip ("Open Preset Manager");
    presetManagerButton->onClick = std::move (openManager);
}

// The range boxes are not connected here: they get their handlers in
// reloadGlobalPresetsComboboxes.
void LoudnessSurfacePresets::connectChoices()
{
    presetBox->onChange = [this] {
        presetPending = true;
        owner.synchronise();
    };
    themeBox->onChange = [this] {
        themePending = true;
        owner.synchronise();
    };
}

// The preset box needs no hiding, as buildBoxes has already made it invisible. The null checks
// allow a call before the boxes exist.
void LoudnessSurfacePresets::hide()
{
    if (themeBox != nullptr)
        themeBox->setVisible (false);
    for (auto& box : rangeBoxes)
        if (box != nullptr)
            box->setVisible (false);
}

//==============================================================================
void LoudnessSurfacePresets::reloadPresetsCombobox()
{
    matchStale = true; // the next synchronisation searches the new list
    if (presetBox == nullptr)
        return;
    LoudnessSurfacePresetsDetail::fillFromList (*presetBox, host.getPresetList (false));
    const int match = host.findMatchingPreset (false);
    if (match != presetBox->getSelectedId())
        presetBox->setSelectedId (match, juce::dontSendNotification);
    // Read back from the box instead of taken from match: an id without an item, such as that of
    // an unnamed entry, reads as 0.
    storedPresetId = presetBox->getSelectedId();
    updatePresetBrowserButton();
    if (presetBrowser != nullptr)
        presetBrowser->refreshItems();
}

void LoudnessSurfacePresets::reloadThemesCombobox()
{
    matchStale = true;
    if (themeBox == nullptr)
        return;
    LoudnessSurfacePresetsDetail::fillFromList (*themeBox, host.getPresetList (true));
    const int match = host.findMatchingPreset (true);
    if (match != themeBox->getSelectedId())
        themeBox->setSelectedId (match, juce::dontSendNotification);
    storedThemeId = themeBox->getSelectedId();
}

void LoudnessSurfacePresets::reloadGlobalPresetsComboboxes()
{
    matchStale = true;
    for (int kind = 0; kind < numRangeKinds; ++kind)
    {
        auto* box = rangeBoxes[static_cast<size_t> (kind)].get();
        if (box == nullptr)
            continue;
        box->clear (juce::dontSendNotification);
        for (int i = 0; i < host.getRangePresetCount (kind); ++i)
        {
            const auto name = host.getRangePreset (kind, i).getProperty ("name", {}).toString();
            if (name.isNotEmpty())
                box->addItem (name, i + 1);
        }
        box->setTooltip (LoudnessSurfacePresetsDetail::rangeTitles[kind]);
        const int match = host.findMatchingRangePreset (kind);
        if (match != box->getSelectedId())
            box->setSelectedId (match, juce::dontSendNotification);
        storedRangeIds[static_cast<size_t> (kind)] = box->getSelectedId();
        // Installed after the box is filled and replaced on each reload. Until the first reload, a
        // choice in a range box has no effect. The kind is captured by value because the loop
        // variable changes.
        box->onChange = [this, kind] {
            rangePending[static_cast<size_t> (kind)] = true;
            owner.synchronise();
        };
    }
}

void LoudnessSurfacePresets::follow (bool valuesChanged)
{
    // With nothing changed since the last synchronisation (and no list reloaded, no choice pending)
    // the matches cannot have changed.
    const bool rangeChoicePending =
        std::any_of (rangePending.begin(), rangePending.end(), [] (bool b) { return b; });
    if (! valuesChanged && ! matchStale && ! presetPending && ! themePending && ! rangeChoicePending)
        return;
    // Cleared before the updates, so a list reload they trigger sets it again and is not lost.
    matchStale = false;
    // Presets go first, so the theme and range searches run after a chosen preset has been passed
    // to the processor.
    updatePresets (false);
    updateThemes (false);
    for (int kind = 0; kind < numRangeKinds; ++kind)
        syncRangePresetCombo (kind);
}

void LoudnessSurfacePresets::updatePresets (bool force)
{
    if (presetBox == nullptr)
        return;
    // Force treats the entry now shown as a fresh choice and sends it along the same path as a
    // click. follow passes false, so this branch cannot call itself in a loop.
    if (force)
    {
        presetPending = true;
        owner.synchronise();
        return;
    }
    if (presetPending)
    {
        // Cleared before loading, because the load may lead back to a synchronisation, which would
        // load the preset a second time.
        presetPending = false;
        const int id = presetBox->getSelectedId();
        if (id >= 1)
        {
            // The processor's program change: reset before load, the preset's theme hint, the preset.
            auto& plugin = host.getPluginProcessor();
            // Programs count from 0 and ids from 1, so id 3 selects program 2. An id of 0 loads
            // nothing and only refreshes the button.
            plugin.setCurrentProgram (id - 1);
            storedPresetId = id;
            plugin.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
            owner.requestLayout();
        }
        updatePresetBrowserButton();
        return;
    }
    // If preset 3 is stored and a parameter is then changed so that nothing matches, match is 0:
    // the box is deselected and the button reads "Custom Settings".
    const int match = host.findMatchingPreset (false);
    if (match != storedPresetId)
    {
        storedPresetId = match;
        presetBox->setSelectedId (match, juce::dontSendNotification);
        updatePresetBrowserButton();
    }
}

void LoudnessSurfacePresets::updateThemes (bool force)
{
    if (themeBox == nullptr)
        return;
    if (force)
    {
        themePending = true;
        owner.synchronise();
        return;
    }
    if (themePending)
    {
        themePending = false;
        const int id = themeBox->getSelectedId();
        const auto list = host.getPresetList (true);
        // The id is checked against a fresh copy of the list, which may have become shorter since
        // the box was filled.
        if (id >= 1 && list.isArray() && id <= list.size() && list[id - 1].isObject())
            (void) host.loadTheme (list[id - 1]);
        storedThemeId = id;
        owner.requestLayout();
        return;
    }
    const int match = host.findMatchingPreset (true);
    // While the popup is open the selection is left as it is. The stored id stays unchanged too,
    // so the next search that runs still sees the difference.
    if (match != storedThemeId && ! themeBox->isPopupActive())
    {
        storedThemeId = match;
        themeBox->setSelectedId (match, juce::dontSendNotification);
    }
}

void LoudnessSurfacePresets::syncRangePresetCombo (int kind)
{
    auto* box = rangeBoxes[static_cast<size_t> (kind)].get();
    if (box == nullptr)
        return;
    auto& pending = rangePending[static_cast<size_t> (kind)];
    if (pending)
    {
        pending = false;
        const int id = box->getSelectedId();
        // With three entries, id 3 reads index 2, while id 4 or 0 gives a void entry.
        const auto entry = id >= 1 && id - 1 < host.getRangePresetCount (kind)
                               ? host.getRangePreset (kind, id - 1)
                               : juce::var();
        (void) host.applyRangePreset (entry, kind);
        auto& params = host.getPluginProcessor().getParams();
        // Choosing a source or target range also turns off that kind's learn parameter, whatever
        // applyRangePreset returned. The other kinds have no such parameter here.
        if (kind == RANGE_SOURCE)
            params.setBool (PARAM_BOOL_LEARN_SOURCE, false, false, nullptr);
        else if (kind == RANGE_TARGET)
            params.setBool (PARAM_BOOL_LEARN_TARGET, false, false, nullptr);
        storedRangeIds[static_cast<size_t> (kind)] = id;
        owner.requestLayout();
        return;
    }
    const int match = host.findMatchingRangePreset (kind);
    if (match != storedRangeIds[static_cast<size_t> (kind)])
    {
        storedRangeIds[static_cast<size_t> (kind)] = match;
        box->setSelectedId (match, juce::dontSendNotification);
    }
}

void LoudnessSurfacePresets::updatePresetBrowserButton()
{
    if (presetBrowserButton == nullptr || presetBox == nullptr)
        return;
    const int id = presetBox->getSelectedId();
    // The item index can differ from id - 1 when unnamed entries were skipped: with ids 1 and 3,
    // id 3 sits at index 1.
    const auto text = id > 0 ? presetBox->getItemText (presetBox->indexOfItemId (id)) : juce::String();
    presetBrowserButton->setButtonText (id > 0 ? text : juce::String ("Custom Settings"));
    presetBrowserButton->setTooltip (id > 0 ? "Open preset browser: " + text
                                            : juce::String ("Open preset browser"));
    if (presetBrowser != nullptr && presetBrowser->isVisible())
        presetBrowser->refreshItems();
}

void LoudnessSurfacePresets::selectPreset (int id)
{
    if (presetBox == nullptr)
        return;
    // Set silently and then marked by hand, because the box reports no change when the same id is
    // set again. This way choosing the current preset once more still reloads it.
    presetBox->setSelectedId (id, juce::dontSendNotification);
    presetPending = true;
    owner.synchronise();
    // Keeps the button's text right even if the owner has not yet acted on the choice.
    updatePresetBrowserButton();
}

// True means that the id exists and the choice was passed on, not that the load succeeded. An id
// of 0 or one without an item gives false and changes nothing.
bool LoudnessSurfacePresets::choosePreset (int id)
{
    if (presetBox == nullptr || presetBox->indexOfItemId (id) < 0)
        return false;
    selectPreset (id);
    return true;
}

void LoudnessSurfacePresets::stepPreset (int delta)
{
    if (presetBox == nullptr || delta == 0)
        return;
    const int n = presetBox->getNumItems();
    // An empty list has to leave here, since the wrap-around below divides by n.
    if (n == 0)
        return;
    const int current = presetBox->getSelectedItemIndex();
    int next = 0;
    // With no preset selected, stepping back starts at the last entry and stepping forward at the
    // first.
    if (current < 0)
        next = delta < 0 ? n - 1 : 0;
    else
        next = ((current + delta) % n + n) % n;
    selectPreset (presetBox->getItemId (next));
}

bool LoudnessSurfacePresets::handleWheel (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // A wheel movement over the button reaches the surface as its parent's event; the original
    // component tells where it happened.
    if (presetBrowserButton == nullptr || event.originalComponent != presetBrowserButton)
        return false;
    // The axis with the larger movement counts, the vertical one on a tie. Only its sign is used,
    // so each event moves one entry however large it is.
    const float d = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? wheel.deltaX : wheel.deltaY;
    if (d > 0.0f)
        stepPreset (-1);
    else if (d < 0.0f)
        stepPreset (1);
    // Events over the button count as handled even when neither axis moved.
    return true;
}

bool LoudnessSurfacePresets::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    // The null check matters when origin is null too, since the two pointers would then compare
    // equal.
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

void LoudnessSurfacePresets::placePresetBrowser()
{
    using namespace LoudnessSurfacePresetsDetail;
    if (presetBrowser == nullptr || presetBrowserButton == nullptr)
        return;
    const int W = surface.getWidth(), H = surface.getHeight();
    const int w = std::min (W - 2 * browserEdge, browserMaxWidth);
    const int h = std::min (H - 2 * browserEdge, browserMaxHeight);
    // These bounds are relative to the button's parent, so the placement is right only while the
    // button is a direct child of the surface.
    const auto button = presetBrowserButton->getBounds();
    int x = button.getX();
    // On a surface 800 wide the panel is 620 wide. A button at x = 300 would put its right edge at
    // 920, beyond the limit of 793, so x becomes 800 - 8 - 620 = 172.
    if (x + w >= W - (browserEdge - 1))
        x = W - browserEdge - w;
    int y = button.getBottom() + browserGap;
    // Without room below, the panel goes above the button: on a height of 600, a button from 538
    // to 560 gives y = 538 - 390 - 4 = 144.
    if (y + h >= H - (browserEdge - 1))
        y = button.getY() - h - browserGap;
    x = std::max (x, browserEdge);
    // When neither side has room, the panel stays at the top edge and may cover the button. At
    // height 400 with the button at y = 100, the panel is 384 high and y rises from -288 to 8.
    y = std::max (y, browserEdge);
    // The browser component covers the whole surface, and only the panel inside it gets the
    // computed rectangle.
    presetBrowser->setBounds (surface.getLocalBounds());
    presetBrowser->setPanelBounds ({ x, y, w, h });
    presetBrowser->toFront (false);
}

/*
 * Fills a catalog browser with the shared preset list and loads the chosen entry into the
 * processor. One id scheme joins the parts: an item's id is its one-based place in the list,
 * written as text, and the current item, the selection and the loading all use it. Picking an
 * item, stepping and the full reset change presets, while the option toggles write to the shared
 * user settings and are read back each time the browser is shown.
 */
#include "loudness/gui/presets/LoudnessPresetBrowser.h"

#include "framework/gui/components/PluginTextWidths.h"
#include "framework/gui/lookandfeel/PluginIconNames.h"
#include "framework/gui/lookandfeel/PluginStyleFlags.h"
#include "loudness/engine/LoudnessGlobals.h"
#include "loudness/engine/LoudnessUserSettings.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

namespace
{
// Width and gap are upper limits: the layout cuts them down when the remaining area is narrower.
constexpr int userCategoryOrder = -1000, maxIconButtonWidth = 28, maxGap = 4;

void setupIconButton (juce::TextButton& button, const char* icon, const char* tooltip)
{
    button.setButtonText (PluginIconNames::getIconText (icon));
    button.getProperties().set (PluginStyleFlags::themed, true);
    button.getProperties().set (PluginStyleFlags::symbolic, true);
    button.setTooltip (tooltip);
}
} // namespace

LoudnessPresetBrowser::LoudnessPresetBrowser (LoudnessAudioProcessor& processorToUse)
    : processor (processorToUse)
{
    setupIconButton (previousButton, "<expand_less>", "Load previous preset");
    setupIconButton (nextButton, "<expand_more>", "Load next preset");
    setupIconButton (fullResetButton, "<reset>", "Load Full Reset");
    for (auto* button : { &previousButton, &nextButton, &fullResetButton })
        addAndMakeVisible (*button);
    previousButton.onClick = [this] { loadPrevious(); };
    nextButton.onClick = [this] { loadNext(); };
    fullResetButton.onClick = [this] { loadFullReset(); };

    resetToggle.setTooltip ("Reset parameters before loading ordinary presets, saved with user scope");
    visualsToggle.setTooltip (
        "Load associated theme and visualization settings when loading a preset, saved with user scope");
    rangesToggle.setTooltip (
        "Load associated source/target ranges when loading a preset (if available), saved "
        "with user scope. Factory Purpose presets always load their required ranges");
    for (auto* toggle : { &resetToggle, &visualsToggle, &rangesToggle })
        addAndMakeVisible (*toggle);
    rangesToggle.setVisible (false);
    readOptions();

    // Takes a pointer to member so that one function can store either option. The click handlers
    // hold copies of it, because this local ends with the constructor.
    const auto store = [this] (bool LoudnessUserSettings::Values::*option, bool state) {
        LoudnessUserSettings::getInstance().update (
            [option, state] (LoudnessUserSettings::Values& v) { v.*option = state; });
        // The push follows the update, so that it can carry the new value.
        processor.getGlobals().syncSettings (PluginGlobals::syncPushChanges);
    };
    resetToggle.onClick = [this, store] {
        store (&LoudnessUserSettings::Values::resetOnPresetLoad, resetToggle.getToggleState());
    };
    visualsToggle.onClick = [this, store] {
        store (&LoudnessUserSettings::Values::loadPresetVisuals, visualsToggle.getToggleState());
    };
}

LoudnessPresetBrowser::~LoudnessPresetBrowser() = default;

// Runs at construction and before each showing, to pick up values changed elsewhere. Without
// dontSendNotification the toggles' click handlers could run and write the values just read back
// to the settings.
void LoudnessPresetBrowser::readOptions()
{
    const auto values = LoudnessUserSettings::getInstance().getValues();
    resetToggle.setToggleState (values.resetOnPresetLoad, juce::dontSendNotification);
    visualsToggle.setToggleState (values.loadPresetVisuals, juce::dontSendNotification);
    rangesToggle.setToggleState (values.loadPresetRanges, juce::dontSendNotification);
    rangesToggle.setVisible (false);
}

// Items are built in list order, and a list that is not an array gives an empty catalog.
std::vector<PluginCatalogBrowser::Item> LoudnessPresetBrowser::buildCatalogItems() const
{
    std::vector<Item> items;
    const auto list = LoudnessPresets::getSharedList (PRESET_TYPE_PRESETS);
    const auto selected = getSelectedPresetId();
    if (! list.isArray())
        return items;
    for (int i = 0; i < list.size(); ++i)
    {
        const auto& entry = list[i];
        Item item;
        // Counting from one leaves 0 free to mean "no preset" in getSelectedPresetId.
        item.id = juce::String (i + 1);
        item.name = entry.getProperty (LoudnessPresets::nameKey, {}).toString();
        // An unnamed entry at index 2 is shown as "Preset 3".
        if (item.name.isEmpty())
            item.name = "Preset " + item.id;
        const bool user = isUserPreset (entry);
        item.category = getPresetCategory (entry);
        // User presets share one group whatever their category; the others are grouped by
        // category.
        item.group = user ? juce::String ("User") : item.category;
        item.tags = getPresetTags (entry);
        item.description = getPresetDescription (entry);
        item.categoryOrder = user ? userCategoryOrder : getPresetCategoryOrder (entry);
        // With no matching preset the selected id is empty, which equals no item's id, so nothing
        // is marked current.
        item.isCurrent = item.id == selected;
        items.push_back (std::move (item));
    }
    return items;
}

// The id comes from comparing with the presets, not from remembering the last load; a match id of
// 0 or below becomes an empty string.
juce::String LoudnessPresetBrowser::getSelectedPresetId() const
{
    const int id = processor.getPresets().findMatch().getId();
    return id > 0 ? juce::String (id) : juce::String();
}

void LoudnessPresetBrowser::refreshItems()
{
    setItems (buildCatalogItems(), getSelectedPresetId());
}

void LoudnessPresetBrowser::showBrowser()
{
    Options options;
    options.title = "Presets";
    options.searchPlaceholder = "Search presets";
    options.openButtonText = "Load Preset";
    options.emptyText = "No matching presets";
    options.openOnSingleClick = true;
    options.wrapSelection = true;
    options.dimBackground = false;
    options.hoverDetails = true;
    options.headerAccessoryWidth = headerAccessoryWidth;
    options.bottomAccessoryHeight = optionStripHeight;
    readOptions();
    // The callbacks may outlive this component; the safe pointer then turns null and they do
    // nothing.
    juce::Component::SafePointer<LoudnessPresetBrowser> safe (this);
    configure (
        options,
        buildCatalogItems(),
        getSelectedPresetId(),
        [safe] (const juce::String& id) {
            if (safe != nullptr)
                safe->loadPresetId (id);
        },
        nullptr,
        nullptr,
        [safe] {
            if (safe != nullptr && safe->onBrowserClosed)
                safe->onBrowserClosed();
        });
}

// Returns true only after a load was passed on; any rejected id leaves the processor untouched.
bool LoudnessPresetBrowser::loadPresetId (const juce::String& id)
{
    const auto text = id.trim();
    // The digit test refuses text such as "-3" or "12abc", which getIntValue would partly accept.
    // Nine digits give at most 999999999, which fits an int.
    if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 9)
        return false;
    const int number = text.getIntValue();
    const int size = processor.getNumPrograms();
    if (number <= 0 || number > size)
        return false;
    if (loadThroughSelector)
    {
        // The selector takes the one-based number and may refuse it, in which case onPresetLoaded
        // is not called.
        if (! loadThroughSelector (number))
            return false;
    }
    else
    {
        // Programs count from zero: id "5" loads program 4.
        processor.setCurrentProgram (number - 1);
    }
    if (onPresetLoaded)
        onPresetLoaded();
    return true;
}

void LoudnessPresetBrowser::step (int delta)
{
    selectRelative (delta);
    openSelected (false);
    // Takes the selection back from the processor's match, so that after a refused load the
    // highlight does not stay on a preset that is not active.
    setSelectedItemId (getSelectedPresetId());
}

void LoudnessPresetBrowser::loadPrevious()
{
    step (-1);
}

void LoudnessPresetBrowser::loadNext()
{
    step (1);
}

void LoudnessPresetBrowser::loadFullReset()
{
    // Id "1" is the first list entry. The browser closes even if there was nothing to load.
    if (processor.getNumPrograms() > 0)
        loadPresetId ("1");
    close();
}

void LoudnessPresetBrowser::resized()
{
    // The base layout goes first, since the accessory areas it provides are divided up below.
    PluginCatalogBrowser::resized();
    auto header = headerAccessoryBounds;
    for (auto* button : { &previousButton, &nextButton, &fullResetButton })
    {
        // In a header 50 wide the first button gets 28 and a gap of 4, the second the remaining
        // 18, and the third a width of 0 rather than a negative one.
        const int w = juce::jmin (maxIconButtonWidth, header.getWidth());
        button->setBounds (header.removeFromLeft (w));
        header.removeFromLeft (juce::jmin (maxGap, header.getWidth()));
    }
    auto strip = bottomAccessoryBounds;
    strip.removeFromLeft (juce::jmin (maxGap, strip.getWidth()));
    for (auto* toggle : { &resetToggle, &visualsToggle })
    {
        // The text's width plus the tick box, which is drawn as wide as the strip is high.
        const int w =
            juce::jmin (measureLabelTextWidth (juce::Label ({}, toggle->getButtonText())) + strip.getHeight(),
                        strip.getWidth());
        toggle->setBounds (strip.removeFromLeft (w));
        strip.removeFromLeft (juce::jmin (maxGap, strip.getWidth()));
    }
    rangesToggle.setBounds ({});
}

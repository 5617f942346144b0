// The item side of the catalog browser: categories, filtering, selection, hover, footer state and the
// painting of rows and the details strip.

#include "framework/gui/components/PluginCatalogBrowser.h"

#include <algorithm>
#include <limits>

namespace
{
constexpr float rowFontHeight = 13.0f, nameFontHeight = 13.5f, detailsLineFontHeight = 11.0f;
constexpr float selectedCategoryAlpha = 0.18f, categoryTextAlpha = 0.82f;
constexpr float selectedItemAlpha = 0.20f, hoveredItemAlpha = 0.14f, currentItemAlpha = 0.11f;
constexpr float nameAlpha = 0.92f, detailsLineAlpha = 0.58f, detailsStripAlpha = 0.90f;
constexpr int maxNameHeight = 17, maxDetailsLineHeight = 14, maxDescriptionLines = 3;

/** Lower-cases character by character (no locale rules). */
juce::String lowerCased (const juce::String& text)
{
    return text.toLowerCase();
}

// Insets the rounded fill by 2 pixels on each side, so neighbouring rows keep a gap: a row of 154
// by 24 gets a fill of 150 by 20.
void fillRowBackground (juce::Graphics& g, int width, int height, juce::Colour colour)
{
    g.setColour (colour);
    g.fillRoundedRectangle (2.0f, 2.0f, (float) (width - 4), (float) (height - 4), 4.0f);
}
} // namespace

//==============================================================================
int PluginCatalogBrowser::CategoryListModel::getNumRows()
{
    return static_cast<int> (browser.categories.size());
}

void PluginCatalogBrowser::CategoryListModel::paintListBoxItem (
    int row, juce::Graphics& g, int width, int height, bool selected)
{
    browser.paintCategoryRow (row, g, width, height, selected);
}

void PluginCatalogBrowser::CategoryListModel::selectedRowsChanged (int lastRowSelected)
{
    // Ignores -1, which the list reports when its selection vanishes, and the row already chosen.
    // The second test keeps the selectRow call in rebuildCategories from filtering early, since
    // that method sets chosenCategoryIndex first.
    if (lastRowSelected >= 0 && lastRowSelected != browser.chosenCategoryIndex)
    {
        browser.chosenCategoryIndex = lastRowSelected;
        browser.applyFilter();
    }
}

int PluginCatalogBrowser::ItemListModel::getNumRows()
{
    return static_cast<int> (browser.filteredIndices.size());
}

void PluginCatalogBrowser::ItemListModel::paintListBoxItem (
    int row, juce::Graphics& g, int width, int height, bool selected)
{
    browser.paintItemRow (row, g, width, height, selected);
}

void PluginCatalogBrowser::ItemListModel::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    if (row >= 0 && row < getNumRows())
        browser.itemList.selectRow (row, false, true);
    // openSelected reads the list's selected row rather than an argument, so the row has to be
    // selected before this.
    if (browser.options.openOnSingleClick)
        browser.openSelected (true);
}

void PluginCatalogBrowser::ItemListModel::listBoxItemDoubleClicked (int, const juce::MouseEvent&)
{
    browser.openSelected (true);
}

void PluginCatalogBrowser::ItemListModel::returnKeyPressed (int)
{
    browser.openSelected (true);
}

void PluginCatalogBrowser::ItemListModel::selectedRowsChanged (int)
{
    // Runs for selections made by the user and by code alike. selectedItemId is left as it is, so
    // it can differ from the id of the selected row.
    browser.updateFooter();
}

void PluginCatalogBrowser::ItemHoverTracker::mouseMove (const juce::MouseEvent& event)
{
    // The event may come from a child of the list, such as a row component, so its position is
    // converted to list coordinates before the row lookup.
    const auto position = event.getEventRelativeTo (&browser.itemList).getPosition();
    const int row = browser.itemList.getRowContainingPosition (position.x, position.y);
    const bool valid = row >= 0 && row < static_cast<int> (browser.filteredIndices.size());
    browser.setHoveredRow (browser.options.hoverDetails && valid ? row : -1);
}

void PluginCatalogBrowser::ItemHoverTracker::mouseExit (const juce::MouseEvent& event)
{
    // Moving from one row to the next also produces an exit, so the hover is cleared only once the
    // pointer has left the list's own area.
    const auto position = event.getEventRelativeTo (&browser.itemList).getPosition();
    if (! browser.itemList.getLocalBounds().contains (position) && browser.hoveredRow != -1)
        browser.setHoveredRow (-1);
}

//==============================================================================
void PluginCatalogBrowser::setHoveredRow (int row)
{
    // Pointer moves within one row stop here, which spares the provider call and the repaints
    // below.
    if (row == hoveredRow)
        return;
    hoveredRow = row;
    // Called for its repaint of the details strip, which shows the hovered item; the button states
    // depend on the selection and not on the hover.
    updateFooter();
    itemList.repaint();
}

juce::String PluginCatalogBrowser::getDisplayCategory (const Item& item)
{
    // Trimming comes after the choice between the two fields, so a group of only spaces still wins
    // over the category and ends up as "Uncategorized".
    const auto text = (item.group.isNotEmpty() ? item.group : item.category).trim();
    return text.isEmpty() ? juce::String ("Uncategorized") : text;
}

void PluginCatalogBrowser::setItems (std::vector<Item>&& newItems, const juce::String& selectedId)
{
    // Copies the name before rebuildCategories clears the list. The name is kept rather than the
    // index because the same category may land on another row.
    const auto previousName =
        chosenCategoryIndex >= 0 && chosenCategoryIndex < static_cast<int> (categories.size())
            ? categories[static_cast<size_t> (chosenCategoryIndex)].name
            : juce::String();
    items = std::move (newItems);
    selectedItemId = selectedId;
    rebuildCategories (previousName);
    // Must follow the replacement of items: until it runs, filteredIndices still holds positions
    // in the old vector, which may lie past the end of the new one.
    applyFilter();
}

void PluginCatalogBrowser::rebuildCategories (const juce::String& previousName)
{
    categories.clear();
    // "All" stays at index 0 because the search and the sort below both start at begin() + 1.
    // applyFilter relies on this and recognises it by index, not by name.
    categories.push_back ({ "All", std::numeric_limits<int>::min() });
    for (const auto& item : items)
    {
        const auto name = getDisplayCategory (item);
        const auto found = std::find_if (
            categories.begin() + 1, categories.end(), [&name] (const Category& c) { return c.name == name; });
        // A category takes the lowest order among its items: with orders 5 and 2 it sorts as 2,
        // whichever item comes first.
        if (found != categories.end())
            found->order = juce::jmin (found->order, item.categoryOrder);
        else
            categories.push_back ({ name, item.categoryOrder });
    }
    // Sorts by order, then by name: Pads (1), Bass (1) and FX (0) become FX, Bass, Pads.
    std::stable_sort (categories.begin() + 1, categories.end(), [] (const Category& a, const Category& b) {
        if (a.order != b.order)
            return a.order < b.order;
        return a.name.compare (b.name) < 0;
    });
    // Falls back to "All" when the previous category is gone. An empty previousName matches
    // nothing, since getDisplayCategory never returns an empty string.
    chosenCategoryIndex = 0;
    for (size_t i = 0; i < categories.size(); ++i)
        if (categories[i].name == previousName)
        {
            chosenCategoryIndex = static_cast<int> (i);
            break;
        }
    // The index is already final here, so callbacks from these two calls find nothing to change
    // and filtering is left to the caller.
    categoryList.updateContent();
    categoryList.selectRow (chosenCategoryIndex);
}

void PluginCatalogBrowser::applyFilter()
{
    // An empty name stands for no category restriction, which is the case for row 0.
    const auto chosenName =
        chosenCategoryIndex >= 1 && chosenCategoryIndex < static_cast<int> (categories.size())
            ? categories[static_cast<size_t> (chosenCategoryIndex)].name
            : juce::String();
    // The whole trimmed text is one substring, inner spaces included. It is sought in the joined
    // fields, so "warm pad" finds an item named "Warm" in category "Pad".
    const auto needle = lowerCased (searchEditor.getText().trim());
    filteredIndices.clear();
    // Row numbers are about to refer to different items, so an old hover would point at the wrong
    // one.
    hoveredRow = -1;
    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = items[i];
        if (chosenName.isNotEmpty() && getDisplayCategory (item) != chosenName)
            continue;
        if (needle.isNotEmpty())
        {
            const auto haystack = lowerCased (item.name + " " + item.category + " " + item.group + " " +
                                              item.tags + " " + item.description);
            if (! haystack.contains (needle))
                continue;
        }
        filteredIndices.push_back (static_cast<int> (i));
    }
    // The list has to learn the new row count before a row is selected, because it does not select
    // rows beyond the count it knows.
    itemList.updateContent();
    selectRowOfItem (selectedItemId);
    // Falls back to the first row when the wanted item is filtered out. selectedItemId is kept, so
    // a later, wider filter selects that item again.
    if (itemList.getSelectedRow() < 0 && ! filteredIndices.empty())
        itemList.selectRow (0);
    // Needed even after a selection call: when the row number stays the same but another item now
    // sits there, the list reports no change.
    updateFooter();
}

// Compares ids through filteredIndices, so the result is a row of the visible list and not a
// position in items. With duplicate ids the first visible one wins.
void PluginCatalogBrowser::selectRowOfItem (const juce::String& id)
{
    for (size_t r = 0; r < filteredIndices.size(); ++r)
        if (items[static_cast<size_t> (filteredIndices[r])].id == id)
        {
            itemList.selectRow (static_cast<int> (r));
            return;
        }
    itemList.deselectAllRows();
}

void PluginCatalogBrowser::setSelectedItemId (const juce::String& id)
{
    selectedItemId = id;
    // Every item with this id is marked, and all others lose their mark.
    for (auto& item : items)
        item.isCurrent = item.id == id;
    // Unlike applyFilter, this has no fallback to the first row: an id that is filtered out leaves
    // nothing selected.
    selectRowOfItem (id);
    updateFooter();
    itemList.repaint();
}

void PluginCatalogBrowser::selectRelative (int delta)
{
    const int count = static_cast<int> (filteredIndices.size());
    // Also protects the arithmetic below, where a count of 0 would mean a division by zero.
    if (count == 0)
        return;
    // Without a selection the move starts from row 0, so a delta of 1 reaches row 1.
    const int current = juce::jmax (0, itemList.getSelectedRow());
    const int target = current + delta;
    // The remainder of a negative number is negative in C++, hence the added count. With 5 rows,
    // going from row 0 by -1 gives -1, then 4, and the final remainder keeps 4; clamping gives 0
    // instead.
    const int row =
        options.wrapSelection ? ((target % count) + count) % count : juce::jlimit (0, count - 1, target);
    itemList.selectRow (row, true, true);
    itemList.scrollToEnsureRowIsOnscreen (row);
}

void PluginCatalogBrowser::openSelected (bool closeAfter)
{
    const auto* selected = getSelectedItem();
    // A copy, because the selected pointer refers into items and would dangle if closing or the
    // callback replaced them.
    const auto id = selected != nullptr ? selected->id : juce::String();
    if (id.isEmpty() || ! onOpen)
        return;
    // close drops onOpen, so a local copy is called afterwards. Nothing of the browser is read
    // after that call, which lets the callback start a new showing.
    const auto callback = onOpen;
    if (closeAfter)
        close();
    callback (id);
}

int PluginCatalogBrowser::getSelectedRow() const
{
    // The range check covers moments when the list's selection and filteredIndices disagree, such
    // as while the list is being updated.
    const int row = itemList.getSelectedRow();
    return row >= 0 && row < static_cast<int> (filteredIndices.size()) ? row : -1;
}

const PluginCatalogBrowser::Item* PluginCatalogBrowser::getSelectedItem() const
{
    const int row = getSelectedRow();
    // The pointer refers into items and is valid only until they are replaced.
    return row >= 0 ? &items[static_cast<size_t> (filteredIndices[static_cast<size_t> (row)])] : nullptr;
}

const PluginCatalogBrowser::Item* PluginCatalogBrowser::getFocusedItem() const
{
    if (options.hoverDetails && hoveredRow >= 0 && hoveredRow < static_cast<int> (filteredIndices.size()))
        return &items[static_cast<size_t> (filteredIndices[static_cast<size_t> (hoveredRow)])];
    return getSelectedItem();
}

void PluginCatalogBrowser::updateFooter()
{
    const auto* selected = getSelectedItem();
    const bool hasSelection = selected != nullptr;
    const auto actions = getActions();
    const FooterAction* primary = nullptr;
    if (options.primaryActionId.isNotEmpty())
        for (const auto& action : actions)
            if (action.id == options.primaryActionId)
            {
                // Points into the local actions vector, which therefore has to live unchanged to
                // the end of the method.
                primary = &action;
                break;
            }
    const bool footerVisible = primary != nullptr;
    const auto footerText = primary != nullptr ? primary->label : juce::String();
    bool manageVisible = actionProvider != nullptr;
    // With a primary id, Manage needs at least one other action to show. Without one, a provider
    // is enough, and an empty action list merely disables the button.
    if (options.primaryActionId.isNotEmpty())
        manageVisible = std::any_of (actions.begin(), actions.end(), [this] (const FooterAction& a) {
            return a.id != options.primaryActionId;
        });
    // Compared before the setters below change the buttons. Layout is redone only on a difference,
    // as this method also runs on every hover change.
    const bool relayout = footerVisible != footerActionButton.isVisible() ||
                          footerText != footerActionButton.getButtonText() ||
                          manageVisible != manageButton.isVisible();

    openButton.setEnabled (hasSelection && onOpen != nullptr);
    footerActionButton.setVisible (footerVisible);
    footerActionButton.setButtonText (footerText);
    footerActionButton.setTooltip (primary != nullptr ? primary->tooltip : juce::String());
    footerActionButton.setEnabled (primary != nullptr && primary->enabled &&
                                   (! primary->requiresSelection || hasSelection) && onAction != nullptr);
    manageButton.setVisible (manageVisible);
    // Enabled when at least one non-primary action could run now; if the only one requires a
    // selection and there is none, the button is disabled.
    manageButton.setEnabled (std::any_of (actions.begin(), actions.end(), [&] (const FooterAction& a) {
        const bool isPrimary = options.primaryActionId.isNotEmpty() && a.id == options.primaryActionId;
        return ! isPrimary && a.enabled && (! a.requiresSelection || hasSelection);
    }));
    if (relayout)
        resized();
    repaint (detailsBounds);
}

//==============================================================================
juce::String PluginCatalogBrowser::getDetailsLine (const Item& item) const
{
    auto line = item.category;
    if (item.tags.isNotEmpty())
    {
        // Adds the separator only between two texts: "Bass" and "warm" give "Bass  |  warm", while
        // tags alone stand without it.
        if (line.isNotEmpty())
            line << "  |  ";
        line << item.tags;
    }
    return line;
}

void PluginCatalogBrowser::paintCategoryRow (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A ListBox may ask for row numbers past the last entry, so the range is checked before
    // indexing.
    if (row < 0 || row >= static_cast<int> (categories.size()))
        return;
    // A transparent list text colour would make the row invisible, so the combo box text colour
    // takes its place.
    auto text = findColour (juce::ListBox::textColourId);
    if (text.isTransparent())
        text = findColour (juce::ComboBox::textColourId);
    if (selected)
    {
        fillRowBackground (g, width, height, text.withAlpha (selectedCategoryAlpha));
        g.setColour (text);
        g.setFont (juce::Font (rowFontHeight, juce::Font::bold));
    }
    else
    {
        g.setColour (text.withAlpha (categoryTextAlpha));
        g.setFont (juce::Font (rowFontHeight));
    }
    g.drawText (categories[static_cast<size_t> (row)].name,
                8,
                0,
                width - 12,
                height,
                juce::Justification::centredLeft,
                true);
}

void PluginCatalogBrowser::paintItemRow (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= static_cast<int> (filteredIndices.size()))
        return;
    const auto& item = items[static_cast<size_t> (filteredIndices[static_cast<size_t> (row)])];
    auto text = findColour (juce::ListBox::textColourId);
    if (text.isTransparent())
        text = findColour (juce::ComboBox::textColourId);
    const bool hovered = options.hoverDetails && row == hoveredRow;
    // Only one background is drawn: selection outranks hover, and hover outranks the current mark.
    const float alpha = selected         ? selectedItemAlpha
                        : hovered        ? hoveredItemAlpha
                        : item.isCurrent ? currentItemAlpha
                                         : 0.0f;
    if (alpha > 0.0f)
        fillRowBackground (g, width, height, text.withAlpha (alpha));

    // A row 36 high leaves 30: 17 for the name and 13 for the details line. In low rows the name
    // takes all the space, and ih - nh never drops below 0.
    const int ih = juce::jmax (0, height - 6);
    const int nh = juce::jmin (ih, maxNameHeight);
    const int textWidth = juce::jmax (0, width - 16);
    g.setColour (item.isCurrent ? text : text.withAlpha (nameAlpha));
    g.setFont (juce::Font (nameFontHeight, item.isCurrent ? juce::Font::bold : juce::Font::plain));
    g.drawText (item.name, 8, 3, textWidth, nh, juce::Justification::centredLeft, true);
    g.setColour (text.withAlpha (detailsLineAlpha));
    g.setFont (juce::Font (detailsLineFontHeight));
    g.drawText (getDetailsLine (item), 8, 3 + nh, textWidth, ih - nh, juce::Justification::centredLeft, true);
}

void PluginCatalogBrowser::paintDetails (juce::Graphics& g)
{
    // Restores the clip region, colour and font on return, so whatever is painted next is not cut
    // to the strip.
    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (detailsBounds);
    g.setColour (findColour (juce::ComboBox::textColourId).withAlpha (detailsStripAlpha));
    g.setFont (juce::Font (rowFontHeight));
    const juce::Rectangle<int> area (detailsBounds.getX() + 8,
                                     detailsBounds.getY() + 3,
                                     juce::jmax (0, detailsBounds.getWidth() - 16),
                                     juce::jmax (0, detailsBounds.getHeight() - 6));
    if (const auto* item = getFocusedItem())
    {
        // In a strip 56 high, the inner 50 split into 14 for the details line and 36 for the
        // description, or the name when there is none.
        const int lh = juce::jmin (area.getHeight(), maxDetailsLineHeight);
        g.drawFittedText (getDetailsLine (*item), area.withHeight (lh), juce::Justification::topLeft, 1);
        g.drawFittedText (item->description.isNotEmpty() ? item->description : item->name,
                          area.withTrimmedTop (lh),
                          juce::Justification::topLeft,
                          maxDescriptionLines);
    }
    else
        g.drawFittedText (options.emptyText, area, juce::Justification::centredLeft, 1);
}

/*
 * Runs a pop-up panel with a search field, a category list, an item list and footer buttons, from
 * which the user opens an item or runs an action on it. configure takes the options, items and
 * callbacks and shows the panel; close hides it and drops the callbacks, so each showing needs its
 * own configure. Both advance showingSerial, which lets the result of an asynchronous menu be
 * matched to the showing that opened it. resized derives the rectangles of the panel and its parts
 * from the options and from which footer buttons are visible, so it has to run again when these
 * change.
 */
#include "framework/gui/components/PluginCatalogBrowser.h"

#include "framework/gui/components/PluginTextWidths.h"
#include "framework/gui/lookandfeel/PluginIconNames.h"
#include "framework/gui/lookandfeel/PluginStyleFlags.h"

namespace
{
constexpr int maxPanelWidth = 620, maxPanelHeight = 390, panelMargin = 24, contentInset = 8;
constexpr int headerHeight = 26, closeButtonWidth = 28, headerGap = 6, bodyGap = 8;
constexpr int footerHeight = 26, footerGap = 6, footerButtonGap = 8, detailsGap = 6;
constexpr int narrowContentWidth = 483, narrowCategoryWidth = 120, maxAutoCategoryWidth = 170;
constexpr int listGap = 8;
constexpr float dimAlpha = 0.58f, shadowAlpha = 0.32f, bodyAlpha = 0.98f, outlineAlpha = 0.96f;
constexpr float innerOutlineAlpha = 0.24f, fallbackBackgroundAlpha = 0.94f, fallbackOutlineAlpha = 0.70f;
constexpr float placeholderAlpha = 0.55f;
} // namespace

PluginCatalogBrowser::SearchEditor::SearchEditor (PluginCatalogBrowser& owner) : browser (owner) {}

// Takes escape, up and down before the text editor sees them, so the arrows move the list
// selection while typing goes on in the search field. Comparing a KeyPress with a plain key code
// matches only without modifiers, so shift+up still reaches the editor.
bool PluginCatalogBrowser::SearchEditor::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        browser.close();
        return true;
    }
    if (key == juce::KeyPress::upKey)
    {
        browser.selectRelative (-1);
        return true;
    }
    if (key == juce::KeyPress::downKey)
    {
        browser.selectRelative (1);
        return true;
    }
    return PluginPlainTextEditor::keyPressed (key);
}

PluginCatalogBrowser::PluginCatalogBrowser()
{
    addAndMakeVisible (searchEditor);
    for (auto* list : { &categoryList, &itemList })
    {
        addAndMakeVisible (*list);
        list->setMultipleSelectionEnabled (false);
        list->setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    }
    categoryList.setRowHeight (options.categoryRowHeight);
    itemList.setRowHeight (options.itemRowHeight);
    // The second argument includes nested children, so events over the list's rows reach the
    // tracker too.
    itemList.addMouseListener (&hoverTracker, true);
    addAndMakeVisible (openButton);
    footerActionButton.setComponentID ("footer-action");
    // Added without being made visible, so resized gives it no room until it is shown.
    addChildComponent (footerActionButton);
    addAndMakeVisible (manageButton);
    closeButton.setButtonText (PluginIconNames::getIconText ("<close>"));
    closeButton.getProperties().set (PluginStyleFlags::themed, true);
    closeButton.getProperties().set (PluginStyleFlags::symbolic, true);
    closeButton.setTooltip ("Close browser");
    addAndMakeVisible (closeButton);

    setWantsKeyboardFocus (true);
    setInterceptsMouseClicks (true, true);
    // Stays hidden until configure shows it.
    setVisible (false);
    searchEditor.setMultiLine (false);
    searchEditor.setReturnKeyStartsNewLine (false);
    searchEditor.setSelectAllWhenFocused (true);

    searchEditor.onTextChange = [this] { applyFilter(); };
    searchEditor.onReturnKey = [this] { openSelected (true); };
    searchEditor.onEscapeKey = [this] { close(); };
    openButton.onClick = [this] { openSelected (true); };
    footerActionButton.onClick = [this] { triggerPrimaryAction(); };
    manageButton.onClick = [this] { showManageMenu(); };
    closeButton.onClick = [this] { close(); };
}

PluginCatalogBrowser::~PluginCatalogBrowser()
{
    // Runs before any member is destroyed, so both the list and the tracker still exist.
    itemList.removeMouseListener (&hoverTracker);
}

// Replaces the whole state of the browser, also while it is already showing; the earlier onClose
// is then replaced without being called. The items are moved out of the caller's vector.
void PluginCatalogBrowser::configure (const Options& newOptions,
                                      std::vector<Item>&& newItems,
                                      const juce::String& selectedId,
                                      OpenCallback open,
                                      ActionProvider provider,
                                      ActionCallback action,
                                      CloseCallback closed)
{
    // A manage menu still open from before now carries an old serial, and its result is dropped.
    ++showingSerial;
    options = newOptions;
    onOpen = std::move (open);
    actionProvider = std::move (provider);
    onAction = std::move (action);
    onClose = std::move (closed);
    setName (options.title.isEmpty() ? juce::String ("Catalog browser") : options.title);
    searchEditor.setTextToShowWhenEmpty (
        options.searchPlaceholder, findColour (juce::TextEditor::textColourId).withAlpha (placeholderAlpha));
    openButton.setButtonText (options.openButtonText);
    openButton.setVisible (onOpen != nullptr && ! options.openOnSingleClick);
    manageButton.setVisible (actionProvider != nullptr);
    categoryList.setRowHeight (options.categoryRowHeight);
    itemList.setRowHeight (options.itemRowHeight);
    searchEditor.setText ({}, false); // clears the undo history too
    // Both indices refer to the previous contents, so they are reset before the new items go in.
    chosenCategoryIndex = 0;
    hoveredRow = -1;
    setItems (std::move (newItems), selectedId);
    setVisible (true);
    toFront (false);
    // Called directly because new options or button visibility change the layout even when the
    // component's size stays the same.
    resized();
    // JUCE expects a component to be on screen when it grabs the focus.
    if (isShowing())
        searchEditor.grabKeyboardFocus();
    searchEditor.selectAll();
    repaint();
}

// Notifies only if the browser was visible; on a hidden one the callback is dropped unheard. A
// second close therefore does not notify again.
void PluginCatalogBrowser::close()
{
    const bool wasVisible = isVisible();
    auto closed = std::move (onClose);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly.
    onClose = nullptr;
    setVisible (false);
    onOpen = nullptr;
    actionProvider = nullptr;
    onAction = nullptr;
    ++showingSerial;
    // Called last, from a local copy, so the callback may call configure again without the new
    // callbacks being wiped here.
    if (wasVisible && closed)
        closed();
}

// A rectangle without width or height brings back the automatic centred placement of resized.
void PluginCatalogBrowser::setPanelBounds (juce::Rectangle<int> bounds)
{
    if (bounds == explicitPanelBounds)
        return;
    explicitPanelBounds = bounds;
    resized();
    repaint();
}

// Asks the provider afresh on each call, so the list fits the current selection; without one the
// provider gets an empty id.
std::vector<PluginCatalogBrowser::FooterAction> PluginCatalogBrowser::getActions() const
{
    if (! actionProvider)
        return {};
    const auto* selected = getSelectedItem();
    return actionProvider (selected != nullptr ? selected->id : juce::String());
}

void PluginCatalogBrowser::triggerFooterAction (const FooterAction& action)
{
    const auto* selected = getSelectedItem();
    if (! action.enabled || (action.requiresSelection && selected == nullptr) || ! onAction)
        return;
    // Copied before close, which clears onAction and runs the close callback, after which the
    // selection or the caller's action may have changed. The action callback thus runs after
    // onClose, with the browser already hidden.
    const auto id = selected != nullptr ? selected->id : juce::String();
    const auto callback = onAction;
    const auto chosen = action;
    close();
    callback (chosen, id);
}

void PluginCatalogBrowser::triggerPrimaryAction()
{
    // The returned vector lives until the loop ends, so the reference stays valid during the
    // trigger, which itself checks the enabled state and the selection.
    for (const auto& action : getActions())
        if (action.id == options.primaryActionId)
        {
            triggerFooterAction (action);
            return;
        }
}

void PluginCatalogBrowser::showManageMenu()
{
    // The same vector builds the menu and goes into the callback, because menu ids are positions
    // in it; a fresh list could be ordered differently.
    const auto actions = getActions();
    auto menu = createManageMenu (actions);
    // Asynchronous: the chosen action runs after the menu closed, only while the same showing lasts.
    const auto serial = showingSerial;
    // Becomes null if the browser is deleted while the menu is open.
    juce::Component::SafePointer<PluginCatalogBrowser> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&manageButton),
                        [safe, serial, actions] (int result) {
                            if (safe != nullptr)
                                safe->manageMenuChosen (serial, actions, result);
                        });
}

juce::PopupMenu PluginCatalogBrowser::createManageMenu (const std::vector<FooterAction>& actions) const
{
    const bool hasSelection = getSelectedItem() != nullptr;
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    // Ids are index + 1, since a popup menu reports 0 when dismissed. A skipped primary action
    // keeps its number: with the primary second of three, the menu holds ids 1 and 3.
    for (size_t n = 0; n < actions.size(); ++n)
    {
        const auto& action = actions[n];
        if (options.primaryActionId.isNotEmpty() && options.primaryActionId == action.id)
            continue;
        if (action.separatorBefore)
            menu.addSeparator();
        menu.addItem (static_cast<int> (n) + 1,
                      action.label,
                      action.enabled && (! action.requiresSelection || hasSelection),
                      false);
    }
    return menu;
}

void PluginCatalogBrowser::manageMenuChosen (juce::uint32 serial,
                                             const std::vector<FooterAction>& actions,
                                             int result)
{
    if (showingSerial != serial)
        return;
    // A result of 3 picks actions[2]; 0, a dismissed menu, does nothing.
    if (result >= 1 && result <= static_cast<int> (actions.size()))
        triggerFooterAction (actions[static_cast<size_t> (result) - 1]);
}

void PluginCatalogBrowser::mouseDown (const juce::MouseEvent& event)
{
    if (! panelBounds.contains (event.getPosition()))
        close();
}

// Compares key codes alone, so escape and return work here with modifiers held too. Other keys
// return false and go on to the parent.
bool PluginCatalogBrowser::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        close();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        openSelected (true);
        return true;
    }
    return false;
}

// Divides the panel from the outside in: header, bottom accessory, footer, details strip, then the
// lists. Each part is capped by the space that is left, so in a tiny panel sizes shrink to 0
// instead of going negative.
void PluginCatalogBrowser::resized()
{
    const auto bounds = getBounds();
    if (explicitPanelBounds.getWidth() > 0 && explicitPanelBounds.getHeight() > 0)
        panelBounds = explicitPanelBounds;
    else
    {
        const int w = bounds.getWidth(), h = bounds.getHeight();
        const int aw = juce::jmax (0, w - 2 * panelMargin), ah = juce::jmax (0, h - 2 * panelMargin);
        // A component of 1000 by 300 gets a panel of 620 by 252: the width fits with its margins
        // (668), the height does not (438), so it takes what the margins leave. The horizontal
        // offset is 24 + 476 - 310 = 190.
        const int pw = w >= maxPanelWidth + 2 * panelMargin ? maxPanelWidth : aw;
        const int ph = h >= maxPanelHeight + 2 * panelMargin ? maxPanelHeight : ah;
        panelBounds = { bounds.getX() + panelMargin + aw / 2 - pw / 2,
                        bounds.getY() + panelMargin + ah / 2 - ph / 2,
                        pw,
                        ph };
    }

    const int cx = panelBounds.getX() + contentInset, cy = panelBounds.getY() + contentInset;
    const int cw = juce::jmax (0, panelBounds.getWidth() - 2 * contentInset);
    const int ch = juce::jmax (0, panelBounds.getHeight() - 2 * contentInset);
    // Takes off a gap without passing below 0: 100 less 6 gives 94, 4 less 6 gives 0.
    const auto minusGap = [] (int value, int gap) { return value - juce::jmin (gap, value); };

    // Header: search field, optional accessory, close button.
    const int hh = juce::jmin (headerHeight, ch);
    const int cb = juce::jmin (closeButtonWidth, cw);
    closeButton.setBounds (cx + cw - cb, cy, cb, hh);
    // With a content width of 604 the search field gets 604 - 28 - 6 = 570; an accessory of 100
    // cuts that to 464.
    int fw = minusGap (cw - cb, headerGap);
    if (options.headerAccessoryWidth > 0)
    {
        const int aw2 = juce::jmin (options.headerAccessoryWidth, fw);
        headerAccessoryBounds = { cx + fw - aw2, cy, aw2, hh };
        fw = minusGap (fw - aw2, headerGap);
    }
    else
        headerAccessoryBounds = {};
    searchEditor.setBounds (cx, cy, fw, hh);

    // Body.
    const int g = juce::jmin (bodyGap, ch - hh);
    const int by = cy + hh + g;
    // A panel 390 high has 374 of content, which leaves 374 - 26 - 8 = 340 for the body.
    int bh = ch - hh - g;
    if (options.bottomAccessoryHeight > 0)
    {
        // Pinned to the bottom edge of the content; the body above gives up this height and a gap.
        const int ab = juce::jmin (options.bottomAccessoryHeight, bh);
        bottomAccessoryBounds = { cx, cy + ch - ab, cw, ab };
        bh = minusGap (bh - ab, footerGap);
    }
    else
        bottomAccessoryBounds = {};

    // Footer buttons from the right: Open, primary action, Manage.
    int lh = bh;
    juce::TextButton* footerButtons[] = { &openButton, &footerActionButton, &manageButton };
    const bool anyFooter =
        openButton.isVisible() || footerActionButton.isVisible() || manageButton.isVisible();
    if (anyFooter)
    {
        int footerY = by, footerH = bh;
        // A body of 340 leaves 340 - 26 - 6 = 308 above the footer. Below 26 the buttons take the
        // whole height and the lists get none.
        if (bh >= footerHeight)
        {
            footerY = by + bh - footerHeight;
            footerH = footerHeight;
            lh = minusGap (bh - footerHeight, footerGap);
        }
        else
            lh = 0;
        int free = cw;
        for (auto* button : footerButtons)
        {
            if (! button->isVisible())
            {
                button->setBounds ({});
                continue;
            }
            // Earlier buttons in the array have first claim on the width. With 604 free, a button
            // 80 wide starts at offset 524 and leaves 516 for the next.
            const int bw = juce::jmin (measureComponentTextWidth (*button), free);
            button->setBounds (cx + free - bw, footerY, bw, footerH);
            free = minusGap (free - bw, footerButtonGap);
        }
    }
    else
        for (auto* button : footerButtons)
            button->setBounds ({});

    // Details strip, then the two lists.
    const int dh = juce::jmin (options.detailsHeight, lh);
    detailsBounds = { cx, by + lh - dh, cw, dh };
    lh = minusGap (lh - dh, detailsGap);
    // A positive option wins. Otherwise content up to 483 wide gets 120, and wider content a
    // quarter, so 604 gives 151 and the cap of 170 is reached at 680.
    int kw = options.categoryListWidth > 0 ? options.categoryListWidth
             : cw <= narrowContentWidth    ? narrowCategoryWidth
                                           : juce::jmin (cw / 4, maxAutoCategoryWidth);
    kw = juce::jmin (kw, cw);
    categoryList.setBounds (cx, by, kw, lh);
    // The gap shrinks to what the category list leaves, so the item list's width cannot go
    // negative.
    const int k = juce::jmin (listGap, cw - kw);
    itemList.setBounds (cx + kw + k, by, cw - kw - k, lh);
}

void PluginCatalogBrowser::paint (juce::Graphics& g)
{
    // Covers the whole component, so the dimming also shows around the panel.
    if (options.dimBackground)
        g.fillAll (juce::Colours::black.withAlpha (dimAlpha));
    auto background = findColour (juce::ComboBox::backgroundColourId);
    auto outline = findColour (juce::ComboBox::outlineColourId);
    const auto text = findColour (juce::ComboBox::textColourId);
    if (background.isTransparent())
        background = juce::Colours::black.withAlpha (fallbackBackgroundAlpha);
    // withAlpha further down replaces the alpha, so without this fallback a fully transparent
    // outline would be drawn in whatever colour it carries.
    if (outline.isTransparent())
        outline = text.withAlpha (fallbackOutlineAlpha);

    const auto panel = panelBounds.toFloat();
    g.setColour (juce::Colours::black.withAlpha (shadowAlpha));
    // Shifted 2 pixels down and painted before the body, so the shadow shows mainly below the
    // lower edge.
    g.fillRoundedRectangle (panel.translated (0.0f, 2.0f), 6.0f);
    g.setColour (background.withAlpha (bodyAlpha));
    g.fillRoundedRectangle (panel, 6.0f);
    const auto inset = [&panel] (float amount) {
        return juce::Rectangle<float> (panel.getX() + amount,
                                       panel.getY() + amount,
                                       juce::jmax (0.0f, panel.getWidth() - 2.0f * amount),
                                       juce::jmax (0.0f, panel.getHeight() - 2.0f * amount));
    };
    g.setColour (outline.withAlpha (outlineAlpha));
    // An inset of half the 1.5 stroke keeps the line inside the panel edge. The inner line, 1 wide
    // at inset 2, covers 1.5 to 2.5 and so begins where this one ends.
    g.drawRoundedRectangle (inset (0.75f), 6.0f, 1.5f);
    g.setColour (text.withAlpha (innerOutlineAlpha));
    g.drawRoundedRectangle (inset (2.0f), 4.0f, 1.0f);
    paintDetails (g);
}

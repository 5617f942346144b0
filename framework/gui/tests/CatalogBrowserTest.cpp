// The catalog browser: panel layout, categories, filtering, selection, opening, footer actions and
// closing, without a display.

#include "framework/gui/components/PluginCatalogBrowser.h"
#include "tests/support/MouseEvents.h"

#include <gtest/gtest.h>

namespace MARIVANE_UNITY_ID
{

namespace
{
using Browser = PluginCatalogBrowser;

Browser::Item item (const char* id, const char* name, const char* category = "", int order = 0)
{
    Browser::Item result;
    result.id = id;
    result.name = name;
    result.category = category;
    result.categoryOrder = order;
    return result;
}

std::vector<juce::String> categoryNames (const Browser& browser)
{
    std::vector<juce::String> names;
    for (const auto& c : browser.getCategories())
        names.push_back (c.name);
    return names;
}

std::vector<juce::String> filteredIds (const Browser& browser)
{
    std::vector<juce::String> ids;
    for (const int i : browser.getFilteredIndices())
        ids.push_back (browser.getItems()[static_cast<size_t> (i)].id);
    return ids;
}

/** Types into the search field; its change notice arrives through the message loop, as when typing. */
void search (Browser& browser, const juce::String& text)
{
    browser.getSearchEditor().setText (text, true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

/** Shows the browser with the items and records what the callbacks saw. */
struct Harness
{
    explicit Harness (std::vector<Browser::Item> items,
                      Browser::Options options = {},
                      const char* selected = "")
    {
        browser.setBounds (0, 0, 800, 600);
        browser.configure (
            options,
            std::move (items),
            selected,
            [this] (const juce::String& id) { opened.push_back (id); },
            nullptr,
            nullptr,
            [this] { ++closes; });
    }
    Browser browser;
    std::vector<juce::String> opened;
    int closes = 0;
};
} // namespace

TEST (CatalogBrowser, PanelIsCentredAndLimitedWithTheMargin)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> panel;
    };
    const Case cases[] = {
        { 668, 438, { 24, 24, 620, 390 } },
        { 1024, 576, { 202, 93, 620, 390 } },
        { 500, 300, { 24, 24, 452, 252 } },
        { 30, 20, { 24, 24, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        Browser browser;
        browser.setBounds (0, 0, c.width, c.height);
        EXPECT_EQ (browser.getPanelBounds(), c.panel);
    }

    // An explicit panel replaces the automatic one; an empty one gives it back.
    Browser browser;
    browser.setBounds (0, 0, 800, 600);
    browser.setPanelBounds ({ 10, 20, 300, 200 });
    EXPECT_EQ (browser.getPanelBounds(), juce::Rectangle<int> (10, 20, 300, 200));
    browser.setPanelBounds ({ 10, 20, 0, 200 });
    EXPECT_EQ (browser.getPanelBounds(), juce::Rectangle<int> (90, 105, 620, 390));
}

TEST (CatalogBrowser, BodyIsSharedByListsDetailsAndFooter)
{
    // 800 x 600: panel (90, 105, 620, 390); content (98, 113, 604, 374); body from y 147, 340 high.
    Harness shown ({ item ("a", "Alpha") });
    auto& b = shown.browser;
    EXPECT_EQ (b.getSearchEditor().getBounds(), juce::Rectangle<int> (98, 113, 570, 26));
    EXPECT_EQ (b.getCloseButton().getBounds(), juce::Rectangle<int> (674, 113, 28, 26));
    EXPECT_TRUE (b.getOpenButton().isVisible());
    EXPECT_EQ (b.getOpenButton().getBounds().getBottom(), 487);
    EXPECT_EQ (b.getOpenButton().getBounds().getRight(), 702);
    // Footer 26 + 6 gap; details 56 + 6 gap; lists 340 - 32 - 62 = 246 high.
    EXPECT_EQ (b.getDetailsBounds(), juce::Rectangle<int> (98, 147 + 308 - 56, 604, 56));
    EXPECT_EQ (b.getCategoryList().getBounds(), juce::Rectangle<int> (98, 147, 154, 246));
    EXPECT_EQ (b.getItemList().getBounds(), juce::Rectangle<int> (98 + 154 + 8, 147, 604 - 162, 246));

    // Without any footer button (no open callback, no provider) the lists and details take the body.
    Browser bare;
    bare.setBounds (0, 0, 800, 600);
    bare.configure ({}, { item ("a", "Alpha") }, {}, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE (bare.getOpenButton().isVisible());
    EXPECT_TRUE (bare.getOpenButton().getBounds().isEmpty());
    EXPECT_EQ (bare.getDetailsBounds().getBottom(), 147 + 340);
    EXPECT_EQ (bare.getItemList().getHeight(), 340 - 56 - 6);

    // A body shorter than the footer: the footer takes it all and the lists get nothing.
    Harness small ({ item ("a", "Alpha") });
    small.browser.setPanelBounds ({ 0, 0, 300, 16 + 26 + 8 + 20 });
    EXPECT_EQ (small.browser.getItemList().getHeight(), 0);
    EXPECT_EQ (small.browser.getOpenButton().getHeight(), 20);
}

TEST (CatalogBrowser, CategoriesAreOrderedByTheirSmallestOrderThenName)
{
    Browser::Item grouped = item ("g", "Blank group", "A", 200000);
    grouped.group = "   ";
    Harness shown ({ item ("b1", "B one", "B", 5),
                     item ("a1", "A one", "A", 2),
                     item ("b2", "B two", "B", 2),
                     item ("u1", "No category", "", 100000),
                     item ("u2", "Upper", "User", 3),
                     item ("u3", "Lower", "user", 3),
                     grouped });
    EXPECT_EQ (categoryNames (shown.browser),
               (std::vector<juce::String> { "All", "A", "B", "User", "user", "Uncategorized" }));
    // A blank group wins over the category and falls back to "Uncategorized".
    EXPECT_EQ (Browser::getDisplayCategory (grouped), "Uncategorized");
}

TEST (CatalogBrowser, SearchAndCategoryFilterTheItems)
{
    auto drum = item ("drum", "Drum", "Perc");
    drum.tags = "kit";
    auto described = item ("desc", "Plain", "Other");
    described.description = "Soft MASTERING curve";
    Harness shown ({ item ("kit2", "Drum Kit 2", "Kits"), drum, described, item ("vox", "Vocal", "Voices") });
    auto& b = shown.browser;
    struct Case
    {
        const char* search;
        std::vector<juce::String> ids;
    };
    const Case cases[] = {
        { "", { "kit2", "drum", "desc", "vox" } },
        { "   ", { "kit2", "drum", "desc", "vox" } },
        { "drum kit", { "kit2" } },
        { "DRUM", { "kit2", "drum" } },
        { "mastering", { "desc" } },
        { "voices", { "vox" } },
        { "drum ", { "kit2", "drum" } },
        { "vox", {} }, // ids are not searched
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.search);
        search (b, c.search);
        EXPECT_EQ (filteredIds (b), c.ids);
    }

    // Choosing a category filters by it; setItems keeps it while it exists, else falls back to "All".
    search (b, "");
    ASSERT_EQ (categoryNames (b), (std::vector<juce::String> { "All", "Kits", "Other", "Perc", "Voices" }));
    b.getCategoryList().selectRow (1);
    EXPECT_EQ (filteredIds (b), (std::vector<juce::String> { "kit2" }));
    b.setItems ({ item ("x", "X", "Kits"), item ("y", "Y", "Else") }, "");
    EXPECT_EQ (filteredIds (b), (std::vector<juce::String> { "x" }));
    b.setItems ({ item ("y", "Y", "Else") }, "");
    EXPECT_EQ (b.getChosenCategoryIndex(), 0);
    EXPECT_EQ (filteredIds (b), (std::vector<juce::String> { "y" }));
}

TEST (CatalogBrowser, SelectionFollowsTheCurrentItemAndFallsBackToTheFirstRow)
{
    Harness shown (
        { item ("a", "Alpha", "One"), item ("b", "Beta", "Two"), item ("c", "Gamma", "Two") }, {}, "c");
    auto& b = shown.browser;
    EXPECT_EQ (b.getSelectedItem()->id, "c");
    search (b, "alpha");
    EXPECT_EQ (b.getSelectedItem()->id, "a");
    EXPECT_EQ (b.getSelectedItemId(), "c");
    search (b, "");
    EXPECT_EQ (b.getSelectedItem()->id, "c");

    // setSelectedItemId marks the current item and does not fall back to row 0.
    search (b, "beta");
    b.setSelectedItemId ("c");
    EXPECT_EQ (b.getSelectedItem(), nullptr);
    search (b, "");
    EXPECT_TRUE (b.getItems()[2].isCurrent);
    EXPECT_FALSE (b.getItems()[1].isCurrent);

    // Nothing passes: no selection, Open disabled and nothing opens.
    search (b, "nothing like it");
    EXPECT_EQ (b.getSelectedItem(), nullptr);
    EXPECT_FALSE (b.getOpenButton().isEnabled());
    b.openSelected (true);
    EXPECT_TRUE (shown.opened.empty());
    EXPECT_TRUE (b.isVisible());
}

TEST (CatalogBrowser, RelativeSelectionWrapsOrClamps)
{
    struct Case
    {
        bool wrap;
        int start; // -1: no selection
        int delta;
        int expected;
    };
    const Case cases[] = {
        { false, 4, 1, 4 },  { true, 4, 1, 0 },    { false, 0, -1, 0 }, { true, 0, -1, 4 },
        { false, -1, 1, 1 }, { false, -1, -1, 0 }, { true, -1, -1, 4 }, { false, 1, 10, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.wrap ? "wrap " : "clamp ") + juce::String (c.start) + " " +
                      juce::String (c.delta));
        Browser::Options options;
        options.wrapSelection = c.wrap;
        Harness shown (
            { item ("0", "a"), item ("1", "b"), item ("2", "c"), item ("3", "d"), item ("4", "e") }, options);
        if (c.start < 0)
            shown.browser.getItemList().deselectAllRows();
        else
            shown.browser.getItemList().selectRow (c.start);
        shown.browser.selectRelative (c.delta);
        EXPECT_EQ (shown.browser.getSelectedRow(), c.expected);
    }
}

TEST (CatalogBrowser, OpeningAndClosingEndTheShowingOnce)
{
    Harness shown ({ item ("a", "Alpha"), item ("b", "Beta") }, {}, "b");
    auto& b = shown.browser;

    // Opening without closing keeps the showing (stepping through items).
    b.openSelected (false);
    EXPECT_EQ (shown.opened, (std::vector<juce::String> { "b" }));
    EXPECT_TRUE (b.isVisible());

    // Return opens and closes; the close callback runs once; later closes and opens do nothing.
    EXPECT_TRUE (b.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (shown.opened, (std::vector<juce::String> { "b", "b" }));
    EXPECT_FALSE (b.isVisible());
    EXPECT_EQ (shown.closes, 1);
    b.close();
    b.openSelected (false);
    EXPECT_EQ (shown.closes, 1);
    EXPECT_EQ (shown.opened.size(), 2u);

    // Escape in the search field closes even with text in it; a press outside the panel closes too.
    Harness typed ({ item ("a", "Alpha") });
    search (typed.browser, "alp");
    EXPECT_TRUE (typed.browser.getSearchEditor().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (typed.closes, 1);

    Harness clicked ({ item ("a", "Alpha") });
    auto& c = clicked.browser;
    const auto inside = c.getPanelBounds().getCentre().toFloat();
    const auto outside = juce::Point<float> (5.0f, 5.0f);
    for (const auto& [where, closes] : { std::pair { inside, 0 }, std::pair { outside, 1 } })
    {
        const auto event = makeMouseEvent (c, where);
        c.mouseDown (event);
        EXPECT_EQ (clicked.closes, closes);
    }

    // configure starts again with an empty search and "All".
    search (c, "zzz");
    c.configure ({}, { item ("a", "Alpha", "K") }, "", nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE (c.getSearchEditor().getText().isEmpty());
    EXPECT_EQ (c.getChosenCategoryIndex(), 0);
    EXPECT_EQ (filteredIds (c).size(), 1u);
}

TEST (CatalogBrowser, FooterActionsFollowSelectionAndCallbacks)
{
    std::vector<std::pair<juce::String, juce::String>> ran;
    int closes = 0;
    const auto provider = [] (const juce::String& selectedId) {
        std::vector<Browser::FooterAction> actions;
        actions.push_back ({ "apply", "Apply", true, true, false, "Apply the item" });
        actions.push_back ({ "rename", "Rename", selectedId != "locked", true, false, {} });
        actions.push_back ({ "new", "New...", true, false, true, {} });
        return actions;
    };
    Browser::Options options;
    options.primaryActionId = "apply";
    Browser b;
    b.setBounds (0, 0, 800, 600);
    b.configure (
        options,
        { item ("a", "Alpha"), item ("locked", "Locked") },
        "a",
        nullptr,
        provider,
        [&ran] (const Browser::FooterAction& action, const juce::String& id) {
            ran.push_back ({ action.id, id });
        },
        [&closes] { ++closes; });

    auto& footer = b.getFooterActionButton();
    EXPECT_TRUE (footer.isVisible());
    EXPECT_EQ (footer.getButtonText(), "Apply");
    EXPECT_EQ (footer.getTooltip(), "Apply the item");
    EXPECT_TRUE (footer.isEnabled());
    EXPECT_TRUE (b.getManageButton().isVisible());
    EXPECT_FALSE (b.getOpenButton().isVisible()); // no open callback
    EXPECT_GT (footer.getWidth(), 0);

    // A disabled action and one that needs a missing selection do nothing.
    b.triggerFooterAction ({ "rename", "Rename", false, true, false, {} });
    search (b, "no such item");
    EXPECT_FALSE (footer.isEnabled());
    b.triggerPrimaryAction();
    EXPECT_TRUE (ran.empty());
    EXPECT_TRUE (b.isVisible());

    // An action that needs no selection runs with an empty id, after the browser closed.
    b.triggerFooterAction ({ "new", "New...", true, false, true, {} });
    EXPECT_EQ (ran, (std::vector<std::pair<juce::String, juce::String>> { { "new", "" } }));
    EXPECT_FALSE (b.isVisible());
    EXPECT_EQ (closes, 1);

    // Without onAction an action leaves the browser open.
    b.configure (options, { item ("a", "Alpha") }, "a", nullptr, provider, nullptr, nullptr);
    b.triggerPrimaryAction();
    EXPECT_TRUE (b.isVisible());
    EXPECT_FALSE (b.getFooterActionButton().isEnabled());
}

TEST (CatalogBrowser, ManageMenuListsTheOtherActionsAndRunsTheChosenOneOnlyInItsShowing)
{
    std::vector<std::pair<juce::String, juce::String>> ran;
    const auto provider = [] (const juce::String& selectedId) {
        std::vector<Browser::FooterAction> actions;
        actions.push_back ({ "apply", "Apply", true, true, false, {} });
        actions.push_back ({ "rename", "Rename", selectedId != "locked", true, false, {} });
        actions.push_back ({ "export", "Export", true, true, false, {} });
        actions.push_back ({ "new", "New...", true, false, true, {} });
        return actions;
    };
    Browser::Options options;
    options.primaryActionId = "apply";
    Browser b;
    b.setBounds (0, 0, 800, 600);
    const auto open = [&] (const juce::String& selected) {
        b.configure (
            options,
            { item ("a", "Alpha"), item ("locked", "Locked") },
            selected,
            nullptr,
            provider,
            [&ran] (const Browser::FooterAction& action, const juce::String& id) {
                ran.push_back ({ action.id, id });
            },
            nullptr);
    };
    struct Entry
    {
        int id;
        juce::String text;
        bool enabled, separatorBefore;
        bool operator== (const Entry&) const = default;
    };
    const auto entries = [] (const juce::PopupMenu& menu) {
        std::vector<Entry> result;
        bool separator = false;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSeparator)
                separator = true;
            else
            {
                result.push_back ({ item.itemID, item.text, item.isEnabled, separator });
                separator = false;
            }
        }
        return result;
    };

    // The primary action is the footer's button, not a menu item; ids point into the action list.
    open ("a");
    auto actions = provider ("a");
    EXPECT_EQ (entries (b.createManageMenu (actions)),
               (std::vector<Entry> { { 2, "Rename", true, false },
                                     { 3, "Export", true, false },
                                     { 4, "New...", true, true } }));
    open ("locked");
    EXPECT_FALSE (entries (b.createManageMenu (provider ("locked")))[0].enabled)
        << "the provider disables it";
    search (b, "no such item");
    const auto unselected = entries (b.createManageMenu (provider ({})));
    EXPECT_FALSE (unselected[1].enabled) << "Export needs a selection";
    EXPECT_TRUE (unselected[2].enabled) << "New... needs none";

    // An answer runs its action within the showing it was opened in; a dismissed menu, an unknown id
    // or an answer arriving after the browser was opened again does nothing.
    open ("a");
    const auto serial = b.getShowingSerial();
    b.manageMenuChosen (serial, actions, 0);
    b.manageMenuChosen (serial, actions, 99);
    EXPECT_TRUE (ran.empty());
    open ("a");
    b.manageMenuChosen (serial, actions, 3);
    EXPECT_TRUE (ran.empty()) << "a menu of an earlier showing";
    b.manageMenuChosen (b.getShowingSerial(), actions, 3);
    EXPECT_EQ (ran, (std::vector<std::pair<juce::String, juce::String>> { { "export", "a" } }));
}

TEST (CatalogBrowser, HoveredRowFocusesTheDetailsOnlyWithHoverDetails)
{
    for (const bool hover : { false, true })
    {
        SCOPED_TRACE (hover ? "hover details" : "no hover details");
        Browser::Options options;
        options.hoverDetails = hover;
        Harness shown ({ item ("a", "Alpha"), item ("b", "Beta"), item ("c", "Gamma") }, options, "a");
        auto& b = shown.browser;
        b.setHoveredRow (hover ? 2 : -1);
        ASSERT_NE (b.getFocusedItem(), nullptr);
        EXPECT_EQ (b.getFocusedItem()->id, hover ? "c" : "a");
        // Filtering clears the hover; the selected item is focused again.
        search (b, "a");
        EXPECT_EQ (b.getHoveredRow(), -1);
        EXPECT_EQ (b.getFocusedItem()->id, "a");
        // Nothing focused: the details strip shows the empty text.
        search (b, "no such thing");
        EXPECT_EQ (b.getFocusedItem(), nullptr);
    }
}
} // namespace MARIVANE_UNITY_ID

#pragma once

#include "framework/gui/components/PluginPlainTextEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** A panel for picking one item from a catalog (presets, themes): it lies over a whole editor,
    optionally darkens it, and shows a rounded panel with a search field, a category list, an item
    list, a details strip and a footer row (Open, an optional primary action, Manage...).

    The owner creates it once and shows it with configure for every use; a showing lasts until close
    (close button, Escape, a press outside the panel, an open that closes, a footer action). After
    close no callback given for that showing can fire. Missing callbacks are tolerated: no onOpen
    hides Open, no actionProvider hides Manage and the footer action, no onAction makes actions do
    nothing. Subclasses may place their own controls in the header and bottom accessory rectangles
    (override resized and call the base first). Threads: [message]. */
class PluginCatalogBrowser : public juce::Component
{
public:
    struct Item
    {
        juce::String id;          ///< handed to onOpen; compared exactly
        juce::String name;        ///< first line of the row
        juce::String category;    ///< details text; grouping key when group is empty
        juce::String group;       ///< grouping key of the category list when not empty
        juce::String tags;        ///< appended to the details line
        juce::String description; ///< drawn in the details strip
        int categoryOrder = 0;    ///< order key of the item's category
        bool isCurrent = false;   ///< marked in its row
    };

    struct Category
    {
        juce::String name;
        int order = 0;
    };

    struct FooterAction
    {
        juce::String id;
        juce::String label;
        bool enabled = true;
        bool requiresSelection = false;
        bool separatorBefore = false;
        juce::String tooltip;
    };

    struct Options
    {
        juce::String title;
        juce::String searchPlaceholder = "Search";
        juce::String openButtonText = "Open";
        juce::String emptyText = "No matching items";
        bool openOnSingleClick = false;
        bool wrapSelection = false;
        bool dimBackground = true;
        bool hoverDetails = false;
        int categoryRowHeight = 24;
        int itemRowHeight = 36;
        int categoryListWidth = 154; ///< 0 or less: automatic
        int detailsHeight = 56;
        int headerAccessoryWidth = 0;
        int bottomAccessoryHeight = 0;
        juce::String primaryActionId;
    };

    using OpenCallback = std::function<void (const juce::String& id)>;
    using ActionProvider = std::function<std::vector<FooterAction> (const juce::String& selectedId)>;
    using ActionCallback = std::function<void (const FooterAction& action, const juce::String& id)>;
    using CloseCallback = std::function<void()>;

    /** Builds the children; hidden until configure. [message] */
    PluginCatalogBrowser();
    ~PluginCatalogBrowser() override;

    /** Starts a showing: takes the options and callbacks, clears the search, chooses "All", sets the
        items, shows the browser in front and focuses the search field. [message] */
    void configure (const Options& options,
                    std::vector<Item>&& items,
                    const juce::String& selectedId,
                    OpenCallback onOpen,
                    ActionProvider actionProvider,
                    ActionCallback onAction,
                    CloseCallback onClose);
    /** Ends the showing: hides, drops the callbacks, then calls the close callback once when the
        browser was visible. [message] */
    void close();

    /** Opens the selected item (closing first when closeAfter); nothing without a selection or
        onOpen. [message] */
    void openSelected (bool closeAfter);
    /** Moves the selection by delta rows, wrapping or clamping. [message] */
    void selectRelative (int delta);
    /** Replaces the items, keeping the chosen category when it still exists. [message] */
    void setItems (std::vector<Item>&& items, const juce::String& selectedId);
    /** Makes `id` the current item and selects its row (or none). [message] */
    void setSelectedItemId (const juce::String& id);
    /** Places the panel inside the component; an empty rectangle selects the centred panel. [message] */
    void setPanelBounds (juce::Rectangle<int> bounds);

    /** Runs the footer action when it is enabled and its selection need is met, closing first. [message] */
    void triggerFooterAction (const FooterAction& action);
    /** Triggers the provider's action whose id is the primary action id. [message] */
    void triggerPrimaryAction();
    /** Shows the menu of the non-primary actions; the chosen one runs after the menu closes, only
        while the same showing lasts. [message] */
    void showManageMenu();
    /** The Manage menu of the current actions: every action but the primary one, each enabled when it
        is and its selection need is met, its item id one more than its index in `actions`. [message] */
    [[nodiscard]] juce::PopupMenu createManageMenu (const std::vector<FooterAction>& actions) const;
    /** What the Manage menu's answer does: the action of item id `result` runs when the showing
        `serial` it was opened in still lasts; 0 (dismissed) or an unknown id does nothing. [message] */
    void manageMenuChosen (juce::uint32 serial, const std::vector<FooterAction>& actions, int result);
    /** Counts the browser's showings (opening it again starts a new one). [message] */
    [[nodiscard]] juce::uint32 getShowingSerial() const noexcept { return showingSerial; }
    /** Category rows and filtered items by the current search text and category. [message] */
    void applyFilter();

    /** The category of an item in the category list: group, else category, trimmed;
        "Uncategorized" when empty. [any] */
    [[nodiscard]] static juce::String getDisplayCategory (const Item& item);

    // Read access for owners and tests.
    [[nodiscard]] const std::vector<Item>& getItems() const noexcept { return items; }
    [[nodiscard]] const std::vector<Category>& getCategories() const noexcept { return categories; }
    [[nodiscard]] const std::vector<int>& getFilteredIndices() const noexcept { return filteredIndices; }
    [[nodiscard]] int getChosenCategoryIndex() const noexcept { return chosenCategoryIndex; }
    [[nodiscard]] int getHoveredRow() const noexcept { return hoveredRow; }
    [[nodiscard]] const juce::String& getSelectedItemId() const noexcept { return selectedItemId; }
    [[nodiscard]] juce::Rectangle<int> getPanelBounds() const noexcept { return panelBounds; }
    [[nodiscard]] juce::Rectangle<int> getDetailsBounds() const noexcept { return detailsBounds; }
    /** The item of the selected row, or null. */
    [[nodiscard]] const Item* getSelectedItem() const;
    /** The hovered item when hover details are on, else the selected one, or null. */
    [[nodiscard]] const Item* getFocusedItem() const;
    /** The selected item row, -1 when none. */
    [[nodiscard]] int getSelectedRow() const;
    /** The search field, the two lists and the buttons, for owners that drive them. */
    juce::TextEditor& getSearchEditor() noexcept { return searchEditor; }
    juce::ListBox& getCategoryList() noexcept { return categoryList; }
    juce::ListBox& getItemList() noexcept { return itemList; }
    juce::TextButton& getOpenButton() noexcept { return openButton; }
    juce::TextButton& getFooterActionButton() noexcept { return footerActionButton; }
    juce::TextButton& getManageButton() noexcept { return manageButton; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    /** Sets the hovered row as the pointer would (-1 clears). [message] */
    void setHoveredRow (int row);

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    /** Paints one row of each list and the details strip. [message] */
    void paintCategoryRow (int row, juce::Graphics& g, int width, int height, bool selected);
    void paintItemRow (int row, juce::Graphics& g, int width, int height, bool selected);
    void paintDetails (juce::Graphics& g);

protected:
    juce::Rectangle<int> panelBounds, headerAccessoryBounds, bottomAccessoryBounds;

private:
    class SearchEditor : public PluginPlainTextEditor
    {
    public:
        explicit SearchEditor (PluginCatalogBrowser& owner);
        bool keyPressed (const juce::KeyPress& key) override;

    private:
        PluginCatalogBrowser& browser;
    };

    class CategoryListModel : public juce::ListBoxModel
    {
    public:
        explicit CategoryListModel (PluginCatalogBrowser& owner) : browser (owner) {}
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
        void selectedRowsChanged (int lastRowSelected) override;

    private:
        PluginCatalogBrowser& browser;
    };

    class ItemListModel : public juce::ListBoxModel
    {
    public:
        explicit ItemListModel (PluginCatalogBrowser& owner) : browser (owner) {}
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent& event) override;
        void listBoxItemDoubleClicked (int row, const juce::MouseEvent& event) override;
        void returnKeyPressed (int lastRowSelected) override;
        void selectedRowsChanged (int lastRowSelected) override;

    private:
        PluginCatalogBrowser& browser;
    };

    class ItemHoverTracker : public juce::MouseListener
    {
    public:
        explicit ItemHoverTracker (PluginCatalogBrowser& owner) : browser (owner) {}
        void mouseMove (const juce::MouseEvent& event) override;
        void mouseExit (const juce::MouseEvent& event) override;

    private:
        PluginCatalogBrowser& browser;
    };

    void rebuildCategories (const juce::String& previousName);
    void updateFooter();
    [[nodiscard]] std::vector<FooterAction> getActions() const;
    /** Selects the filtered row showing item `id`, or no row when it is filtered out. [message] */
    void selectRowOfItem (const juce::String& id);
    [[nodiscard]] juce::String getDetailsLine (const Item& item) const;

    Options options;
    std::vector<Item> items;
    std::vector<Category> categories;
    std::vector<int> filteredIndices;
    juce::String selectedItemId;
    OpenCallback onOpen;
    ActionProvider actionProvider;
    ActionCallback onAction;
    CloseCallback onClose;
    SearchEditor searchEditor { *this };
    CategoryListModel categoryModel { *this };
    ItemListModel itemModel { *this };
    ItemHoverTracker hoverTracker { *this };
    juce::ListBox categoryList { "Catalog categories", &categoryModel };
    juce::ListBox itemList { "Catalog items", &itemModel };
    juce::TextButton openButton { "Open" };
    juce::TextButton footerActionButton;
    juce::TextButton manageButton { "Manage..." };
    juce::TextButton closeButton;
    juce::Rectangle<int> explicitPanelBounds, detailsBounds;
    int chosenCategoryIndex = 0;
    int hoveredRow = -1;
    /** Counts showings, so that a menu answered after its showing ended does nothing. */
    juce::uint32 showingSerial = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginCatalogBrowser)
};

/*
 * Builds the surface's update page and about page and registers both at install, sharing one set
 * of logos. A layout pass runs in two stages: the page's group is placed first, then a column of
 * rows inside the group's content area, after which the group's own children are shifted into its
 * coordinates. On the update page a click starts or cancels a check; its delivery replaces the
 * rows and status text, and the table reads them back through the page, which is also its model.
 * Rows, status and checker live in the page, so they outlast the table that each layout rebuilds.
 */
#include "loudness/gui/pages/LoudnessInfoPages.h"

#include "framework/core/media/PluginImageFileReader.h"
#include "framework/core/resources/PluginResources.h"
#include "framework/core/update/PluginUpdateCheck.h"
#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "framework/plugin/PluginAudioProcessor.h"
#include "loudness/gui/surface/LoudnessGuiStandard.h"
#include "loudness/gui/update/LoudnessUpdateChecker.h"

#include <algorithm>
#include <memory>

namespace LoudnessInfoPages
{
namespace
{
constexpr auto rowDirection = static_cast<int> (juce::FlexBox::Direction::row);
constexpr auto columnDirection = static_cast<int> (juce::FlexBox::Direction::column);
// Height of a standard row as a float for the flex items: the link row on both pages and the two
// text rows of the about page.
constexpr float h = (float) LoudnessGuiTab::rowHeight;
constexpr float edgeGap = 8.0f;
constexpr float logoRowHeight = 125.0f;
constexpr float buttonRowHeight = 26.0f;
constexpr float checkButtonWidth = 180.0f;
constexpr float linkInset = 25.0f;
constexpr float aboutLabelWidth = 400.0f;
constexpr float logosRowHeight = 200.0f;
constexpr float logoGap = 10.0f;
constexpr float logoOpacity = 0.6f;
constexpr float linkFontHeight = 13.0f;
constexpr int minColumnWidth = 50;
constexpr int autoSizePadding = 8;
// Share of the output colour mixed into the normal colour for odd rows and the column separators:
// 0.1 moves a tenth of the way.
constexpr float blendAmount = 0.1f;
constexpr float tableBackgroundAlpha = 0.6f;

struct Column
{
    // Ties a column to its text: getUpdateCellText switches on this number, not on the column's
    // position, so a column that was dragged elsewhere keeps its content.
    int id;
    const char* header;
    int width;
};
// The widths add up to 960 px before any resizing. ID 4 is also tested in refreshComponentForCell,
// which puts links into that column, so renumbering means changing three places.
constexpr Column columns[] = {
    { 1, "Product", 240 }, { 2, "Current Version", 215 }, { 3, "Latest Version", 215 }, { 4, "Download", 290 }
};

/** An image decoded from the embedded resources through the bounded reader (invalid when missing). */
juce::Image embeddedImage (const char* resourceName)
{
    const auto resource = PluginResources::find (resourceName);
    if (! resource.isValid())
        return {};
    return PluginImageFileReader::readMemory (resource.data, (size_t) resource.sizeBytes).image;
}

// Slot 1 is used here as the normal colour and slot 3 as the output colour. Without a manager the
// slot is clamped into the four defaults, so 7 gives the last one, black.
juce::Colour themeColour (LoudnessGuiStandard& surface, int slot)
{
    if (auto* manager = surface.getLookAndFeelManager())
        return manager->getColour (slot);
    const juce::Colour defaults[] = {
        juce::Colours::orange, juce::Colours::white, juce::Colours::cyan, juce::Colours::black
    };
    return defaults[juce::jlimit (0, 3, slot)];
}

juce::Font regularFont (LoudnessGuiStandard& surface)
{
    // Both branches use the same height, so painted cells and measured column widths agree with or
    // without a manager.
    if (auto* manager = surface.getLookAndFeelManager())
        return manager->getRegularFont (linkFontHeight);
    return juce::Font (linkFontHeight);
}

/** Moves components laid out in surface coordinates into `group`, whose children they are. */
void toGroupCoordinates (juce::GroupComponent& group, std::initializer_list<juce::Component*> components)
{
    // A child's position counts from its parent's corner. With the group at (10, 40), a component
    // laid out at (30, 100) moves to (20, 60). The parent check leaves out a component that sits
    // elsewhere, and null entries are allowed because the format logo can be absent. Call it once
    // per layout, as a second call would subtract the offset again.
    for (auto* c : components)
        if (c != nullptr && c->getParentComponent() == &group)
            c->setTopLeftPosition (c->getPosition() - group.getPosition());
}

// Puts the maker's site at the left and the documentation at the right, each inset by 25 px. The
// returned box belongs to the surface's pool, so use it within the current layout pass.
juce::FlexBox& getRowLinks (LoudnessGuiStandard& surface)
{
    auto& row = surface.flexBoxPool.next (rowDirection);
    auto* site = surface.getHyperlink (PluginUpdateCheck::makerWebSite, PluginUpdateCheck::makerWebSite);
    site->setJustificationType (juce::Justification::centredLeft);
    auto* docs = surface.getHyperlink (documentationSite, documentationSite);
    docs->setJustificationType (juce::Justification::centredRight);
    row.items.add (juce::FlexItem (linkInset, h));
    row.items.add (surface.rowItem (*site, 0.0f));
    row.items.add (surface.rowItem (*docs, 0.0f));
    row.items.add (juce::FlexItem (linkInset, h));
    return row;
}

juce::FlexItem centredRow (LoudnessGuiStandard& surface, juce::Component& c, float width, float height)
{
    // A flex item keeps a pointer to its nested box, so that box must still exist when the outer
    // column is laid out. A local one would be gone by then, hence the pool. The equal spacers on
    // both sides centre the component.
    auto& row = surface.flexBoxPool.next (rowDirection);
    c.setVisible (true);
    row.items.add (juce::FlexItem().withFlex (1.0f));
    row.items.add (juce::FlexItem (c).withWidth (width).withHeight (height));
    row.items.add (juce::FlexItem().withFlex (1.0f));
    return juce::FlexItem (row).withHeight (height).withMargin (surface.pageMargin);
}

/** The logos both pages show, created once. */
struct Logos
{
    // Decodes the images once, when the pages are installed. A JUCE component has one parent at a
    // time, so whichever page is laid out adds the logos to its group and thereby takes them from
    // the other.
    explicit Logos (LoudnessGuiStandard& surface)
    {
        productLogo.setName ("Product logo");
        productLogo.setImage (embeddedImage ("zem256x256_png"), juce::RectanglePlacement::centred);
        productLogo.setAlpha (logoOpacity);
        auto& processor = surface.getHost().getPluginProcessor();
        // Picks the second logo by how the product runs: an image in the standalone application, a
        // text such as "VST3 plug-in" in the two VST formats, and nothing in any other wrapper.
        if (juce::JUCEApplicationBase::isStandaloneApp())
        {
            auto badge = std::make_unique<juce::ImageComponent> ("Audio driver logo");
            badge->setImage (embeddedImage ("ASIOcompatiblelogoSteinbergTMBW_png"),
                             juce::RectanglePlacement::centred);
            formatLogo = std::move (badge);
        }
        else if (processor.wrapperType == juce::AudioProcessor::wrapperType_VST ||
                 processor.wrapperType == juce::AudioProcessor::wrapperType_VST3)
        {
            auto label = std::make_unique<juce::Label> (
                "Plug-in format logo",
                juce::AudioProcessor::getWrapperTypeDescription (processor.wrapperType) +
                    juce::String (" plug-in"));
            label->setJustificationType (juce::Justification::centred);
            label->setFont (surface.getFont().withHeight (28.0f));
            formatLogo = std::move (label);
        }
        if (formatLogo != nullptr)
            formatLogo->setAlpha (logoOpacity);
    }

    juce::ImageComponent productLogo;
    // Stays null in the other wrapper formats; the about page then leaves out both this logo and
    // the gap before it.
    std::unique_ptr<juce::Component> formatLogo;
};

/** The table of the update page; detaches its model before the list box's own teardown. */
class UpdateTable : public juce::TableListBox
{
public:
    UpdateTable() : juce::TableListBox ("Update table") {}
    ~UpdateTable() override { setModel (nullptr); }
};

// One object serves as page, table model and access point, so they all work on the same rows,
// status and checker. The table points back to the page as its model and therefore must not
// outlive it.
class UpdatePage : public LoudnessGuiTab::Page, public juce::TableListBoxModel, public UpdatePageAccess
{
public:
    UpdatePage (LoudnessGuiStandard& surfaceToUse, std::shared_ptr<Logos> logosToUse, ServiceFactory factory)
        : surface (surfaceToUse),
          logos (std::move (logosToUse)),
          service (std::move (factory))
    {}

    ~UpdatePage() override
    {
        // The checker goes first because its delivery callback captures this page and touches the
        // rows, table and status text. Left to the members' own order, the status text would be
        // destroyed before the checker. The table follows while its model is still whole.
        checker.reset();
        table.reset();
    }

    int getPageId() const override { return LoudnessGuiTab::PAGE_UPDATE; }

    // Runs on every layout pass, also in the middle of a check, so button and status are set from
    // the present state and not from a fresh start.
    void layout (LoudnessGuiTab&, juce::Rectangle<int> bounds) override
    {
        auto& page = surface.beginPage (false);
        page.items.add (juce::FlexItem (surface.nextWithGroup ("Update"))
                            .withFlex (1.0f)
                            .withMargin (surface.pageMargin));
        // This first pass gives the group its bounds, which the content area for the second pass
        // depends on.
        page.performLayout (bounds);
        auto* group = surface.getGroup ("Update", "");

        // A new table on every pass: column widths and order start from their defaults again, the rows
        // keep their last order.
        table.reset();
        table = std::make_unique<UpdateTable>();
        table->setModel (this);
        table->setOutlineThickness (1);
        const auto normal = themeColour (surface, 1), output = themeColour (surface, 3);
        table->setColour (juce::ListBox::outlineColourId, output);
        table->setColour (juce::ListBox::textColourId, output);
        table->setColour (juce::ListBox::backgroundColourId, normal.withAlpha (tableBackgroundAlpha));
        for (const auto& c : columns)
            table->getHeader().addColumn (c.header, c.id, c.width, minColumnWidth, -1);
        // Table and logo become children of the group, while button and status keep the parent the
        // surface gave them. That is why just the first two are converted to group coordinates at
        // the end.
        group->addAndMakeVisible (*table);
        group->addAndMakeVisible (logos->productLogo);

        // The button is looked up by the check text even while it reads as the cancel button.
        // These arguments identify it here and in showCheckState, so keep the two calls the same.
        auto* button = surface.getButton (checkButtonText, "");
        // The handler captures the page, so the page must exist for as long as the button can be
        // clicked.
        button->onClick = [this] { clickCheckButton(); };
        button->setButtonText (isChecking() ? cancelButtonText : checkButtonText);
        auto* status = surface.getLabel ("", "Update:Status");
        status->setText (statusText, juce::dontSendNotification);
        status->setVisible (statusText.isNotEmpty());

        auto& column = surface.flexBoxPool.next (columnDirection);
        column.items.add (juce::FlexItem().withHeight (edgeGap).withMargin (surface.pageMargin));
        column.items.add (centredRow (surface, logos->productLogo, logoRowHeight, logoRowHeight));
        auto& buttons = surface.flexBoxPool.next (rowDirection);
        button->setVisible (true);
        // Spacer and status share the remaining width equally, which keeps the button in the
        // middle apart from the status's left margin of 8 px. In a 700 px row, 700 - 180 - 8
        // leaves 256 px for each. A hidden status still takes its place, so the button doesn't
        // move when text appears.
        buttons.items.add (juce::FlexItem().withFlex (1.0f));
        buttons.items.add (
            juce::FlexItem (*button).withWidth (checkButtonWidth).withHeight (buttonRowHeight));
        buttons.items.add (juce::FlexItem (*status)
                               .withFlex (1.0f)
                               .withHeight (buttonRowHeight)
                               .withMargin ({ 0, 0, 0, 8 }));
        column.items.add (
            juce::FlexItem (buttons).withHeight (buttonRowHeight).withMargin (surface.pageMargin));
        // The one flexible item of the column: the table gets the height left by the logo, button,
        // links and edge gaps.
        column.items.add (juce::FlexItem (*table).withFlex (1.0f).withMargin (surface.pageMargin));
        column.items.add (
            juce::FlexItem (getRowLinks (surface)).withHeight (h).withMargin (surface.pageMargin));
        column.items.add (juce::FlexItem().withHeight (edgeGap).withMargin (surface.pageMargin));
        column.performLayout (surface.getGroupContentBounds ("Update", 3));
        toGroupCoordinates (*group, { table.get(), &logos->productLogo });

        // This page reserves no area for the visualisation and passes an empty rectangle.
        surface.placeVisualization ({});
    }

    // UpdatePageAccess
    std::vector<UpdateRow>& getRows() override { return rows; }
    // The pointer is valid until the next layout, which destroys the table and builds another, and
    // it is null before the first one. Fetch it anew for each use.
    juce::TableListBox* getTable() override { return table.get(); }
    juce::TableListBoxModel& getModel() override { return *this; }
    bool isChecking() const override { return checker != nullptr && checker->isChecking(); }
    juce::String getStatusText() const override { return statusText; }

    // The one button does two jobs: during a check it cancels and returns, otherwise it starts a
    // check.
    void clickCheckButton() override
    {
        if (isChecking())
        {
            checker->cancel();
            return;
        }
        // Created at the first click and kept for later ones, so the service factory runs at most
        // once. An empty factory means a default service.
        if (checker == nullptr)
        {
            checker = std::make_unique<LoudnessUpdateChecker> (surface.getHost().getInterfaceManager(),
                                                               service != nullptr ? service()
                                                                                  : PluginUpdateService());
            // The check's start and end lay this editor out again; no other editor is told.
            checker->onSettingsChanged = [&s = surface] { s.requestLayout(); };
        }
        checker->checkForUpdates ([this] (const std::vector<PluginUpdateCheck::Row>& delivered) {
            // A delivery replaces the rows and does not merge them, so they appear in the
            // delivered order, whatever sorting was applied before.
            rows.clear();
            for (const auto& r : delivered)
                rows.push_back ({ r.name, r.version, r.download });
            // A note becomes the status text just when it comes with a single row. Two rows, no
            // rows or a row without a note clear the status.
            statusText = delivered.size() == 1 && delivered.front().note.isNotEmpty() ? delivered.front().note
                                                                                      : juce::String();
            showCheckState();
            // No table exists until the page has been laid out once. updateContent makes the list
            // read the row count again, and repaint covers the case of new texts with an unchanged
            // count.
            if (table != nullptr)
            {
                table->updateContent();
                table->repaint();
            }
        });
        // Shows the progress text as soon as the check has been started; the delivery callback
        // sets the status anew.
        statusText = checker->getProgressText();
        showCheckState();
    }

    // juce::TableListBoxModel
    int getNumRows() override { return (int) rows.size(); }

    // A selected row is filled with the output colour and odd rows get a light tint. Even rows are
    // left unpainted, so the table's translucent background shows through.
    void paintRowBackground (juce::Graphics& g, int row, int, int, bool selected) override
    {
        const auto output = themeColour (surface, 3);
        if (selected)
            g.fillAll (output);
        else if (row % 2 == 1)
            g.fillAll (themeColour (surface, 1).interpolatedWith (output, blendAmount));
    }

    void paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool selected) override
    {
        // The table may ask for a row that the data no longer has, for instance between the
        // replacement of the rows and the table's update.
        if (row < 0 || row >= (int) rows.size())
            return;
        const auto normal = themeColour (surface, 1), output = themeColour (surface, 3);
        const auto text = getUpdateCellText (rows[(size_t) row], columnId);
        if (text.isNotEmpty())
        {
            // Text and background swap colours on selection, since paintRowBackground fills a
            // selected row with the output colour.
            g.setColour (selected ? normal : output);
            g.setFont (regularFont (surface));
            g.drawText (text, 2, 1, width - 4, height, juce::Justification::centredLeft, true);
        }
        g.setColour (selected ? output : normal.interpolatedWith (output, blendAmount));
        g.fillRect (width - 1, 0, 1, height);
    }

    juce::Component*
    refreshComponentForCell (int row, int columnId, bool selected, juce::Component* existing) override
    {
        // The table hands over the cell's existing component, and this method must either return
        // it or delete it. A link is used in column 4 alone, for a row that exists and an address
        // the service accepts.
        const bool linkable = columnId == 4 && row >= 0 && row < (int) rows.size() &&
                              PluginUpdateService::isSafeDownloadAddress (rows[(size_t) row].download);
        if (! linkable)
        {
            // Not an https address: the cell's painted text is all there is.
            delete existing;
            return nullptr;
        }
        // The cast gives null when there is no component yet or it has another type. Deleting null
        // does nothing, so both cases end in a new link.
        auto* link = dynamic_cast<juce::HyperlinkButton*> (existing);
        if (link == nullptr)
        {
            delete existing;
            link = new juce::HyperlinkButton();
        }
        // A reused link may have served another row before, so its text, URL, font and tooltip are
        // all set again.
        const auto& address = rows[(size_t) row].download;
        link->setButtonText (address);
        link->setURL (juce::URL (address));
        link->setFont (regularFont (surface).withStyle (juce::Font::underlined),
                       false,
                       juce::Justification::centredLeft);
        link->setTooltip (address);
        if (auto* manager = surface.getLookAndFeelManager())
        {
            // Follows paintCell: a selected row uses slot 1, the normal colour, and any other row
            // slot 3, the output colour.
            const int slot = selected ? 1 : 3;
            manager->applyLookAndFeel (link, manager->getLookAndFeel (slot), slot, 0);
        }
        return link;
    }

    // Measures the cell texts in the font paintCell uses. A widest text of 120.3 px gives 121 + 8
    // = 129, and without wider texts the result is 50 + 8 = 58. The header's title is not
    // measured.
    int getColumnAutoSizeWidth (int columnId) override
    {
        const auto font = regularFont (surface);
        int widest = minColumnWidth;
        for (const auto& row : rows)
            if (const auto text = getUpdateCellText (row, columnId); text.isNotEmpty())
                widest = std::max (widest, (int) std::ceil (font.getStringWidthFloat (text)));
        return widest + autoSizePadding;
    }

    void sortOrderChanged (int columnId, bool forwards) override
    {
        // Column 0 is JUCE's way of saying that no column is sorted; the rows then keep their
        // present order.
        if (columnId == 0)
            return;
        // Sorts the stored rows by the text on show, with case ignored and numbers compared as
        // numbers, so 2.9 comes before 2.10. The strict comparisons matter: std::sort requires
        // that equal rows count as neither before nor after each other. Rows with equal text may
        // change places.
        std::sort (rows.begin(), rows.end(), [columnId, forwards] (const UpdateRow& a, const UpdateRow& b) {
            const int order =
                getUpdateCellText (a, columnId).compareNatural (getUpdateCellText (b, columnId), false);
            return forwards ? order < 0 : order > 0;
        });
        if (table != nullptr)
        {
            table->updateContent();
            table->repaint();
        }
    }

private:
    // Brings button and status in line with the checker without a full layout.
    void showCheckState()
    {
        if (auto* button = surface.getButton (checkButtonText, ""))
            button->setButtonText (isChecking() ? cancelButtonText : checkButtonText);
        auto* status = surface.getLabel ("", "Update:Status");
        status->setText (statusText, juce::dontSendNotification);
        // A delivery can arrive while another page is shown, and the label belongs to the surface.
        // The page test keeps it from appearing there; the text is kept and shown by the next
        // layout of this page.
        status->setVisible (statusText.isNotEmpty() && surface.pageId == LoudnessGuiTab::PAGE_UPDATE);
    }

    LoudnessGuiStandard& surface;
    std::shared_ptr<Logos> logos;
    ServiceFactory service;
    // Kept outside the table, so results and their sorted order survive the table's replacement at
    // each layout.
    std::vector<UpdateRow> rows;
    std::unique_ptr<UpdateTable> table;
    std::unique_ptr<LoudnessUpdateChecker> checker;
    // Empty means there is nothing to report, and the label is hidden.
    juce::String statusText;
};

// A static page that holds no state besides the shared logos and fills its labels afresh on each
// layout.
class AboutPage : public LoudnessGuiTab::Page
{
public:
    AboutPage (LoudnessGuiStandard& surfaceToUse, std::shared_ptr<Logos> logosToUse)
        : surface (surfaceToUse),
          logos (std::move (logosToUse))
    {}

    int getPageId() const override { return LoudnessGuiTab::PAGE_ABOUT; }

    void layout (LoudnessGuiTab&, juce::Rectangle<int> bounds) override
    {
        auto& page = surface.beginPage (false);
        page.items.add (
            juce::FlexItem (surface.nextWithGroup ("About")).withFlex (1.0f).withMargin (surface.pageMargin));
        page.performLayout (bounds);
        auto* group = surface.getGroup ("About", "");

        auto* description = surface.getLabel ("", "About:Description");
        description->setText (juce::String (productName) + " v" + productVersion, juce::dontSendNotification);
        description->setJustificationType (juce::Justification::centred);
        auto* copyright = surface.getLabel ("", "About:Copyright");
        copyright->setText (copyrightText, juce::dontSendNotification);
        copyright->setJustificationType (juce::Justification::centred);

        auto& column = surface.flexBoxPool.next (columnDirection);
        column.items.add (juce::FlexItem().withHeight (edgeGap).withMargin (surface.pageMargin));
        column.items.add (centredRow (surface, *description, aboutLabelWidth, h));
        column.items.add (centredRow (surface, *copyright, aboutLabelWidth, h));
        // This flexible spacer and its twin below the logos take equal shares of the free height,
        // which places the logos midway between the texts and the lower edge gap.
        column.items.add (juce::FlexItem().withFlex (1.0f).withMargin (surface.pageMargin));

        auto& logosRow = surface.flexBoxPool.next (rowDirection);
        // Spacers and logos have equal shares. With both logos, an 810 px row loses the 10 px gap
        // and gives 200 px to each of the four parts. Without a format logo there are three parts
        // and the product logo takes the middle one.
        logosRow.items.add (juce::FlexItem().withFlex (1.0f));
        group->addAndMakeVisible (logos->productLogo);
        logosRow.items.add (juce::FlexItem (logos->productLogo).withFlex (1.0f));
        if (logos->formatLogo != nullptr)
        {
            group->addAndMakeVisible (*logos->formatLogo);
            logosRow.items.add (juce::FlexItem (logoGap, logosRowHeight));
            logosRow.items.add (juce::FlexItem (*logos->formatLogo).withFlex (1.0f));
        }
        logosRow.items.add (juce::FlexItem().withFlex (1.0f));
        column.items.add (
            juce::FlexItem (logosRow).withHeight (logosRowHeight).withMargin (surface.pageMargin));
        column.items.add (juce::FlexItem().withFlex (1.0f).withMargin (surface.pageMargin));
        column.items.add (juce::FlexItem().withHeight (edgeGap).withMargin (surface.pageMargin));
        column.items.add (
            juce::FlexItem (getRowLinks (surface)).withHeight (h).withMargin (surface.pageMargin));
        column.items.add (juce::FlexItem().withHeight (edgeGap).withMargin (surface.pageMargin));
        column.performLayout (surface.getGroupContentBounds ("About", 3));
        // Has to follow the column's layout, which placed the logos in surface coordinates. The
        // format logo may be null here.
        toGroupCoordinates (*group, { &logos->productLogo, logos->formatLogo.get() });

        surface.placeVisualization ({});
    }

private:
    LoudnessGuiStandard& surface;
    std::shared_ptr<Logos> logos;
};
} // namespace

// The single source of a cell's text for painting, sorting and measuring, so all three agree with
// what is shown. An unknown column gives an empty string.
juce::String getUpdateCellText (const UpdateRow& row, int columnId)
{
    switch (columnId)
    {
        case 1:
            return row.name;
        case 2:
            // The running program knows its own version and no other product's, so the other rows
            // show a dash.
            return row.name == feedProductName ? juce::String (productVersion) : juce::String ("-");
        case 3:
            return row.version;
        case 4:
            return row.download;
        default:
            return {};
    }
}

void installInfoPages (LoudnessGuiStandard& surface, ServiceFactory service)
{
    // Both pages hold this pointer, so the logos last until the second of them is destroyed. The
    // factory moves to the update page, which calls it at the first check and not here.
    auto logos = std::make_shared<Logos> (surface);
    surface.setPage (5, std::make_unique<UpdatePage> (surface, logos, std::move (service)));
    surface.setPage (6, std::make_unique<AboutPage> (surface, logos));
}
} // namespace LoudnessInfoPages

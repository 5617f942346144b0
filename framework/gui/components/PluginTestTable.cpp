/*
 * Keeps the test rows in a vector and shows them through a child table whose model is this
 * component. Threads append rows or change statuses under the mutex, and the first change since
 * the last refresh posts one command message. The message thread answers by re-reading the row
 * count and repainting, which fetches the texts through paintCell under the same mutex. A sort
 * reorders the vector itself and rebuilds the handle positions within one lock, so a status set by
 * handle still reaches its row.
 */
#include "framework/gui/components/PluginTestTable.h"

#include "framework/PluginJuceCompatibility.h"
#include "framework/core/resources/PluginResources.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int minimumColumnWidth = 50;
// Covers what paintCell takes from a cell's width: 2 pixels of inset on each side and the 1-pixel
// separator, which leaves 3 spare.
constexpr int autoSizeMargin = 8;

juce::Font makeCellFont()
{
    const auto resource = PluginResources::find ("zem_ttf");
    return PluginJuceCompatibility::makeFont (
               PluginJuceCompatibility::makeTypeface (resource.data, resource.sizeBytes), 11.0f)
        .withPointHeight (11.0f);
}

// Returns a reference into the row, so a caller must hold the mutex for as long as it uses the
// text. The static empty string gives an unknown column id something valid to refer to.
const std::string& columnText (const PluginTestTable::TestRow& row, int columnId)
{
    static const std::string empty;
    switch (columnId)
    {
        case PluginTestTable::testColumn:
            return row.test;
        case PluginTestTable::subtestColumn:
            return row.subtest;
        case PluginTestTable::statusColumn:
            return row.status;
        default:
            return empty;
    }
}
} // namespace

PluginTestTable::PluginTestTable() : cellFont (makeCellFont())
{
    setSize (800, 420);
    addAndMakeVisible (table);
    table.setBounds (0, 0, getWidth(), getHeight());
    table.toBack();
    table.setModel (this);
    table.setColour (juce::ListBox::outlineColourId, juce::Colour (0xff000000));
    table.setColour (juce::ListBox::textColourId, juce::Colour (0xff000000));
    table.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff000000));
    table.setOutlineThickness (1);

    constexpr int flags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable |
                          juce::TableHeaderComponent::draggable |
                          juce::TableHeaderComponent::appearsOnColumnMenu |
                          juce::TableHeaderComponent::sortable;
    auto& header = table.getHeader();
    header.addColumn ("Test", testColumn, 240, minimumColumnWidth, -1, flags);
    header.addColumn ("Subtest", subtestColumn, 400, minimumColumnWidth, -1, flags);
    header.addColumn ("Status", statusColumn, 100, minimumColumnWidth, -1, flags);
}

PluginTestTable::~PluginTestTable()
{
    // The table is declared before the rows and the mutex and so is destroyed after them;
    // detaching the model keeps it from calling back into members that are gone.
    table.setModel (nullptr);
}

int PluginTestTable::addRow (const std::string& group, const std::string& name)
{
    TestRow row { group, name, "Queued", -1 };
    const std::lock_guard<std::mutex> lock (mutex);
    // Handles index `positions` and positions index `rows`. Both vectors grow together, so a new
    // row's handle equals its position until a sort moves it. A row added after a sort goes to the
    // end, whatever its text.
    row.handle = static_cast<int> (positions.size());
    positions.push_back (static_cast<int> (rows.size()));
    rows.push_back (std::move (row));
    raiseRefresh();
    return rows.back().handle;
}

void PluginTestTable::setStatus (int handle, const std::string& status)
{
    const std::lock_guard<std::mutex> lock (mutex);
    // Checked under the lock because addRow may be growing `positions` on another thread.
    if (handle < 0 || handle >= static_cast<int> (positions.size()))
        return;
    rows[(size_t) positions[(size_t) handle]].status = status;
    raiseRefresh();
}

std::vector<PluginTestTable::TestRow> PluginTestTable::getRows() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return rows;
}

void PluginTestTable::raiseRefresh()
{
    // The exchange lets just one of several racing callers see false and post. Callers hold the
    // mutex, which is not recursive, so nothing here may lock it again, as getNumRows and getRows
    // do.
    if (! refreshPending.exchange (true))
        postCommandMessage (0);
}

void PluginTestTable::handleCommandMessage (int commandId)
{
    if (commandId != 0)
        return;
    // The flag is cleared before the table is read: a change that arrives during the update then
    // posts a new message instead of being lost.
    if (refreshPending.exchange (false))
    {
        table.updateContent();
        // A status change leaves the row count as it was, so the area is repainted explicitly to
        // show the new text.
        repaint (table.getBounds());
    }
}

//==============================================================================
int PluginTestTable::getNumRows()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return static_cast<int> (rows.size());
}

void PluginTestTable::paintRowBackground (
    juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected)
{
    if (rowIsSelected)
    {
        g.fillAll (juce::Colour (selectedRowColour));
        return;
    }
    // Even rows too: the table's own background is black, and the cell text takes the look-and-feel's
    // list-box text colour, which a light theme makes dark.
    auto& lookAndFeel = getLookAndFeel();
    const auto background = lookAndFeel.findColour (juce::ListBox::backgroundColourId);
    // Odd rows move 3 % from the background toward the text colour, which gives a faint stripe in
    // dark and light themes alike.
    g.setColour ((rowNumber % 2) != 0 ? background.interpolatedWith (
                                            lookAndFeel.findColour (juce::ListBox::textColourId), 0.03f)
                                      : background);
    g.fillRect (0, 0, width, height);
}

void PluginTestTable::paintCell (
    juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected)
{
    auto& lookAndFeel = getLookAndFeel();
    // A selected row is light blue whatever the theme: its text is black, not a dark theme's light text.
    const auto textColour =
        rowIsSelected ? juce::Colour (0xff000000) : lookAndFeel.findColour (juce::ListBox::textColourId);
    {
        const std::lock_guard<std::mutex> lock (mutex);
        g.setFont (cellFont);
        // Row and column are checked before indexing; a cell outside the range gets no text, only
        // the separator below.
        if (rowNumber >= 0 && rowNumber < static_cast<int> (rows.size()) && columnId >= testColumn &&
            columnId <= statusColumn)
        {
            const auto& text = columnText (rows[(size_t) rowNumber], columnId);
            auto colour = textColour;
            if (columnId == statusColumn)
            {
                // A case-sensitive substring search, so a longer status such as "Failure (2)" is
                // coloured too. "Success" is tested first and wins if both words occur.
                if (text.find ("Success") != std::string::npos)
                    colour = juce::Colour (successColour);
                else if (text.find ("Failure") != std::string::npos)
                    colour = juce::Colour (failureColour);
            }
            g.setColour (colour);
            g.drawText (juce::String::fromUTF8 (text.c_str()),
                        2,
                        0,
                        width - 4,
                        height,
                        juce::Justification::centredLeft,
                        true);
        }
    }
    g.setColour (lookAndFeel.findColour (juce::ListBox::backgroundColourId));
    g.fillRect (width - 1, 0, 1, height);
}

int PluginTestTable::getColumnAutoSizeWidth (int columnId)
{
    // Held for the whole pass, so threads that add rows or set statuses wait until every text is
    // measured.
    const std::lock_guard<std::mutex> lock (mutex);
    int widest = minimumColumnWidth;
    for (const auto& row : rows)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (
            cellFont, juce::String::fromUTF8 (columnText (row, columnId).c_str()), 0.0f, 0.0f);
        const auto width = glyphs.getBoundingBox (0, -1, true).getWidth();
        // Rounded up so that the text is not cut short: a width of 120.3 counts as 121 and gives a
        // column of 129. With no rows the result is 50 + 8 = 58.
        widest = std::max (widest, (int) std::ceil (width));
    }
    return widest + autoSizeMargin;
}

void PluginTestTable::sortOrderChanged (int newSortColumnId, bool)
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (newSortColumnId == 0 || rows.empty())
        return;
    const int key =
        newSortColumnId == testColumn || newSortColumnId == subtestColumn ? newSortColumnId : statusColumn;
    // The comparison must stay strict, as std::sort requires; >= would break it for equal texts.
    // Rows with equal texts may come out in any order.
    std::sort (rows.begin(), rows.end(), [key] (const TestRow& a, const TestRow& b) {
        return columnText (a, key) > columnText (b, key);
    });
    // Each row carries its handle along, so the map is rebuilt from the new order. Tests "A", "C",
    // "B" with handles 0, 1, 2 sort to "C", "B", "A", and `positions` becomes 2, 0, 1.
    for (size_t i = 0; i < rows.size(); ++i)
        positions[(size_t) rows[i].handle] = static_cast<int> (i);
}

//==============================================================================
void PluginTestTable::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (fillColour));
}

void PluginTestTable::resized()
{
    table.setBounds (getLocalBounds());
}

/*
 * Drives an update check from two buttons and lists its result in a table whose model is this
 * panel. startCheck empties the rows and hands the check a callback; the callback passes the
 * delivered rows to showRows, which replaces the list, sets the status line and refreshes the
 * table. Text cells are painted from the rows, while download cells hold link components that the
 * table asks refreshComponentForCell to create, reuse or remove. Both buttons take their state
 * from the check, so updateButtons follows each start, cancel and delivery.
 */
#include "framework/gui/components/PluginUpdatePanel.h"

#include "framework/gui/lookandfeel/PluginStyleFlags.h"

namespace
{
constexpr int margin = 8;
constexpr int buttonHeight = 26;
constexpr int rowHeight = 24;
} // namespace

PluginUpdatePanel::PluginUpdatePanel (PluginUpdateService service) : check (std::move (service))
{
    auto& header = table.getHeader();
    // No column can be sorted, so a table row number is always the index into `rows`. The starting
    // widths add up to 830, which fits the table's initial 844.
    header.addColumn ("Product", nameColumn, 150, 80, 600, juce::TableHeaderComponent::notSortable);
    header.addColumn ("Version", versionColumn, 60, 50, 200, juce::TableHeaderComponent::notSortable);
    header.addColumn ("Download", downloadColumn, 290, 80, 1000, juce::TableHeaderComponent::notSortable);
    header.addColumn ("Note", noteColumn, 330, 80, 1000, juce::TableHeaderComponent::notSortable);
    table.setRowHeight (rowHeight);
    table.setHeaderHeight (rowHeight);

    // Drawn in the theme's button colours (an unmarked button keeps JUCE's, invisible in a dark theme).
    checkButton.getProperties().set (PluginStyleFlags::themed, true);
    cancelButton.getProperties().set (PluginStyleFlags::themed, true);
    checkButton.onClick = [this] { startCheck(); };
    cancelButton.onClick = [this] { cancelCheck(); };
    status.setJustificationType (juce::Justification::centredLeft);

    addAndMakeVisible (checkButton);
    addAndMakeVisible (cancelButton);
    addAndMakeVisible (status);
    addAndMakeVisible (table);
    updateButtons();
    // Comes last so that the resized call it triggers lays out children that are already added.
    setSize (860, 300);
}

PluginUpdatePanel::~PluginUpdatePanel()
{
    // The table must not call this model while the panel's members are being destroyed.
    table.setModel (nullptr);
}

void PluginUpdatePanel::startCheck()
{
    // The callback may run after the panel is deleted; the safe pointer is null by then and the
    // rows are dropped.
    juce::Component::SafePointer<PluginUpdatePanel> safe (this);
    rows.clear();
    table.updateContent();
    status.setText (checkingText, juce::dontSendNotification);
    check.start ([safe] (const std::vector<PluginUpdateCheck::Row>& newRows) {
        if (safe != nullptr)
            safe->showRows (newRows);
    });
    updateButtons();
}

void PluginUpdatePanel::cancelCheck()
{
    check.cancel();
    updateButtons();
}

void PluginUpdatePanel::showRows (const std::vector<PluginUpdateCheck::Row>& newRows)
{
    rows = newRows;
    // A failure arrives as a single row with a reserved name. Its note becomes the status line,
    // and the row also stays in the table.
    const bool failed = rows.size() == 1 && rows.front().name == PluginUpdateCheck::failureName;
    status.setText (failed ? rows.front().note
                           : juce::String (static_cast<int> (rows.size())) + " products listed",
                    juce::dontSendNotification);
    // Updates the row count and the link components; the repaint then redraws text cells even when
    // the count is unchanged.
    table.updateContent();
    table.repaint();
    updateButtons();
}

void PluginUpdatePanel::updateButtons()
{
    checkButton.setEnabled (! check.isChecking());
    cancelButton.setEnabled (check.isChecking());
}

juce::HyperlinkButton* PluginUpdatePanel::getDownloadLink (int row)
{
    // Null as well for a row scrolled out of view, because the table keeps components only for the
    // rows it displays.
    return dynamic_cast<juce::HyperlinkButton*> (table.getCellComponent (downloadColumn, row));
}

void PluginUpdatePanel::resized()
{
    // At 860 x 300 the buttons span x 8 to 178 and 186 to 276, the status takes the remaining 568
    // pixels, and the table gets 844 x 250 from y = 42.
    auto area = getLocalBounds().reduced (margin);
    auto top = area.removeFromTop (buttonHeight);
    checkButton.setBounds (top.removeFromLeft (170));
    top.removeFromLeft (margin);
    cancelButton.setBounds (top.removeFromLeft (90));
    top.removeFromLeft (margin);
    status.setBounds (top);
    area.removeFromTop (margin);
    table.setBounds (area);
}

void PluginUpdatePanel::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

int PluginUpdatePanel::getNumRows()
{
    return static_cast<int> (rows.size());
}

void PluginUpdatePanel::paintRowBackground (juce::Graphics& g, int, int, int, bool selected)
{
    if (selected)
        g.fillAll (getLookAndFeel().findColour (juce::TextEditor::highlightColourId));
}

void PluginUpdatePanel::paintCell (juce::Graphics& g, int row, int column, int width, int height, bool)
{
    if (row < 0 || row >= getNumRows())
        return;
    const auto& entry = rows[static_cast<size_t> (row)];
    juce::String text;
    if (column == nameColumn)
        text = entry.name;
    else if (column == versionColumn)
        text = entry.version;
    else if (column == noteColumn)
        text = entry.note;
    else
        return; // the download cell is a component (or empty)
    g.setColour (getLookAndFeel().findColour (juce::ListBox::textColourId));
    g.setFont (13.0f);
    g.drawText (text, 4, 0, width - 8, height, juce::Justification::centredLeft, true);
}

juce::Component*
PluginUpdatePanel::refreshComponentForCell (int row, int column, bool, juce::Component* existing)
{
    // The row range is tested before the address is read, since the table may ask about rows that
    // do not exist.
    if (column != downloadColumn || row < 0 || row >= getNumRows() ||
        ! PluginUpdateService::isSafeDownloadAddress (rows[static_cast<size_t> (row)].download))
    {
        // The table passes ownership of `existing` to this method, which must return it or delete
        // it; deleting null does nothing.
        delete existing;
        return nullptr;
    }
    auto* link = dynamic_cast<juce::HyperlinkButton*> (existing);
    if (link == nullptr)
    {
        delete existing;
        link = new juce::HyperlinkButton();
        link->setFont (juce::Font (13.0f, juce::Font::underlined), false, juce::Justification::centredLeft);
    }
    // Set on each call, because a reused link may have belonged to another row or to an earlier
    // result.
    const auto& address = rows[static_cast<size_t> (row)].download;
    link->setButtonText (address);
    link->setURL (juce::URL (address));
    return link;
}

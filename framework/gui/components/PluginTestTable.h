#pragma once

/** The table of the test window: one row per queued test case (group, case name, status) and the live
    status of each, as a test runner's hooks report them from its worker threads.

    Rows are added and their statuses set from any thread, under the table's mutex, which guards every
    row and nothing else (it is taken for one append or assignment, one painted cell, and the whole of a
    sort or an auto-size pass; never together with another lock). A change raises `refreshPending`; only
    the change that raised it posts a command message (id 0) to the component, which JUCE drops when the
    component is gone, so any burst of changes costs one table update on the message thread.

    A row is addressed by the handle addRow returned: its position at the time it was added. Each row
    keeps its handle and the table keeps where each handle's row is now, so a sort made while tests run
    never lands a status on the wrong row. Threads: [message] unless a function says otherwise. */

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class PluginTestTable : public juce::Component, public juce::TableListBoxModel
{
public:
    /** One queued case. */
    struct TestRow
    {
        std::string test;    ///< the group name (column "Test")
        std::string subtest; ///< the case name (column "Subtest")
        std::string status;  ///< "Queued", "Running...", "Success" or "Failure" (column "Status")
        int handle = -1;     ///< what addRow returned for it
    };

    static constexpr int testColumn = 1, subtestColumn = 2, statusColumn = 3;
    static constexpr juce::uint32 fillColour = 0xff323e44;
    static constexpr juce::uint32 selectedRowColour = 0xffadd8e6;
    static constexpr juce::uint32 successColour = 0xff00ff00;
    static constexpr juce::uint32 failureColour = 0xffff0000;

    /** An empty table of 800 x 420 with the columns "Test", "Subtest" and "Status". */
    PluginTestTable();
    ~PluginTestTable() override;

    /** Appends a row with status "Queued" and returns its handle (0 for the first). [any] */
    int addRow (const std::string& group, const std::string& name);
    /** Sets the status of the row with this handle; nothing for an unknown handle. [any] */
    void setStatus (int handle, const std::string& status);
    /** A copy of the rows in their current order. [any] */
    [[nodiscard]] std::vector<TestRow> getRows() const;
    /** True while a refresh message is posted and not yet handled. [any] */
    [[nodiscard]] bool isRefreshPending() const noexcept { return refreshPending.load(); }
    /** The cell font (the embedded regular face at point height 11). */
    [[nodiscard]] const juce::Font& getCellFont() const noexcept { return cellFont; }
    [[nodiscard]] juce::TableListBox& getTable() noexcept { return table; }

    // juce::TableListBoxModel
    int getNumRows() override;
    void
    paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected) override;
    /** The cell's text left-aligned with an ellipsis, "Success" green and "Failure" red in the status
        column, other text in the list-box text colour (black on a selected row); then a one-pixel
        separator in the list-box background colour at the right edge, for any column id. */
    void paintCell (
        juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    /** The widest one-line text of the column in the cell font (at least 50), plus 8. */
    int getColumnAutoSizeWidth (int columnId) override;
    /** Sorts the rows by the column's text in descending byte order (any column id but 0; the
        direction flag is not used). */
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;

    // juce::Component
    void paint (juce::Graphics& g) override;
    void resized() override;
    /** Id 0: clears `refreshPending` and, when it was set, updates and repaints the table. */
    void handleCommandMessage (int commandId) override;

private:
    /** Under `mutex`: raises the refresh, posting the message when it was not pending. */
    void raiseRefresh();

    juce::TableListBox table;
    mutable std::mutex mutex;
    std::vector<TestRow> rows;
    /** Current position of the row with each handle (index = handle). */
    std::vector<int> positions;
    juce::Font cellFont;
    std::atomic<bool> refreshPending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginTestTable)
};

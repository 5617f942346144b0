#pragma once

/** The update table with its two buttons: "Check for updates .." starts a check on a worker thread
    and "Cancel" ends it at once; the table then shows the feed's products (name, version, download)
    or one row "update check failed" with the reason in its note column. Only "https://" download addresses
   become links; any other address is never shown as one. Nothing here blocks or runs a modal loop. [message]
 */

#include "framework/core/update/PluginUpdateCheck.h"

#include <juce_gui_basics/juce_gui_basics.h>

class PluginUpdatePanel : public juce::Component, private juce::TableListBoxModel
{
public:
    enum Column
    {
        nameColumn = 1,
        versionColumn = 2,
        downloadColumn = 3,
        noteColumn = 4
    };

    static constexpr const char* checkButtonText = "Check for updates ..";
    static constexpr const char* checkingText = "fetching update info ...";

    explicit PluginUpdatePanel (PluginUpdateService service);
    ~PluginUpdatePanel() override;

    /** As a click on "Check for updates ..". */
    void startCheck();
    /** As a click on "Cancel". */
    void cancelCheck();
    /** Shows the rows a check delivered (and the status line that goes with them). */
    void showRows (const std::vector<PluginUpdateCheck::Row>& newRows);

    [[nodiscard]] const std::vector<PluginUpdateCheck::Row>& getRows() const noexcept { return rows; }
    [[nodiscard]] bool isChecking() const noexcept { return check.isChecking(); }
    [[nodiscard]] juce::TableListBox& getTable() noexcept { return table; }
    [[nodiscard]] juce::TextButton& getCheckButton() noexcept { return checkButton; }
    [[nodiscard]] juce::TextButton& getCancelButton() noexcept { return cancelButton; }
    [[nodiscard]] juce::String getStatusText() const { return status.getText(); }
    /** The link shown in a row's download cell, or null when the cell holds no link. */
    [[nodiscard]] juce::HyperlinkButton* getDownloadLink (int row);

    void resized() override;
    void paint (juce::Graphics& g) override;

private:
    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics& g, int row, int column, int width, int height, bool selected) override;
    juce::Component*
    refreshComponentForCell (int row, int column, bool selected, juce::Component* existing) override;

    void updateButtons();

    PluginUpdateCheck check;
    std::vector<PluginUpdateCheck::Row> rows;
    juce::TextButton checkButton { checkButtonText };
    juce::TextButton cancelButton { "Cancel" };
    juce::Label status;
    juce::TableListBox table { "update table", this };

    JUCE_DECLARE_NON_COPYABLE (PluginUpdatePanel)
};

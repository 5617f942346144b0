#pragma once

/** The update page (main tab 5) and the about page (main tab 6): information, no parameters.

    Update page: the product logo, "Check for updates .." and a table of the maker's products with the
    current and latest versions and download links, then links to the maker's web site and
    documentation. The check runs on the update checker's worker and never blocks the message thread:
    while it runs, the button cancels it and a status text beside it shows the progress; the rows
    arrive on the message thread. A download cell is a clickable link only for an "https://" address;
    any other address is shown as plain text.

    About page: the product name and version, the copyright line, the product logo beside the logo of
    the running format (the audio-driver badge in the standalone application, the plug-in format's name
    in a plug-in), and the same two links.

    The table and the images are children of their page's group frame, so they hide with it when
    another page is shown. Threads: [message] throughout. */

#include "framework/core/update/PluginUpdateService.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class LoudnessGuiStandard;

namespace LoudnessInfoPages
{
/** One product of the update feed, as the table shows it. */
struct UpdateRow
{
    juce::String name;
    juce::String version;
    juce::String download;
};

constexpr const char* productName = "ZEM Marivane";
constexpr const char* productVersion = "6.1.6";
/** The feed's name of this product (its row shows the current version). */
constexpr const char* feedProductName = "Marivane";
constexpr const char* documentationSite = "https://docs.zem-software.example";
constexpr const char* copyrightText = "Copyright (c) 2026 ZEM Software. All rights reserved.";
constexpr const char* checkButtonText = "Check for updates ..";
constexpr const char* cancelButtonText = "Cancel update check";

/** The text of a cell: 1 name, 2 the current version ("6.1.6" for exactly "Marivane", else "-"),
    3 the latest version, 4 the download address; empty for other columns. [any] */
[[nodiscard]] juce::String getUpdateCellText (const UpdateRow& row, int columnId);

/** The update page's state for tests and the surface: its rows, and the table of the last pass. */
class UpdatePageAccess
{
public:
    virtual ~UpdatePageAccess() = default;
    [[nodiscard]] virtual std::vector<UpdateRow>& getRows() = 0;
    [[nodiscard]] virtual juce::TableListBox* getTable() = 0;
    [[nodiscard]] virtual juce::TableListBoxModel& getModel() = 0;
    /** Starts a check, or cancels the running one (what the button does). */
    virtual void clickCheckButton() = 0;
    [[nodiscard]] virtual bool isChecking() const = 0;
    [[nodiscard]] virtual juce::String getStatusText() const = 0;
};

/** Makes the update service a check uses (tests: a loopback server). */
using ServiceFactory = std::function<PluginUpdateService()>;

/** Registers the update page on main tab 5 and the about page on main tab 6 (`service`: null uses
    the product's feed). */
void installInfoPages (LoudnessGuiStandard& surface, ServiceFactory service = nullptr);
} // namespace LoudnessInfoPages

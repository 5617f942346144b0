// The file-check dialog's construction, layout, table, active profile and report saving. Checking files
// and the button actions are in LoudnessFileCheckDialogChecking.cpp.

#include "loudness/gui/dialogs/LoudnessFileCheckDialog.h"

#include "framework/core/PluginCliHelpers.h"
#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "framework/gui/lookandfeel/PluginStyleFlags.h"

#include <cmath>

using LoudnessFileCheck::Metric;
using LoudnessFileCheck::Status;

namespace
{
// The constructor passes these to setSize. resized() cuts fixed-height strips from them and leaves
// the rest to the table, so a smaller height comes out of the table alone.
constexpr int dialogWidth = 1152, dialogHeight = 648;

// The index is the field number that limitFieldMetric and updateProfile also use, so a new order
// here must be made in limitInitialTexts, in that switch and in the CustomLimits assignments too.
const char* const limitCaptions[LoudnessFileCheckDialog::numLimitFields] = {
    "Minimum", "Maximum", "True peak max", "Sample peak max", "LRA max"
};
// A blank text means no limit. The fields therefore start with a loudness range of -24 to -22 and
// a true-peak ceiling of -1, while sample peak and loudness range are left unlimited.
const char* const limitInitialTexts[LoudnessFileCheckDialog::numLimitFields] = { "-24", "-22", "-1", "", "" };

// Indexed by Action, like buttonTooltips below. The button loop casts the same index back to an
// Action, so a text in the wrong place would label a button with another button's job.
const char* const buttonTexts[LoudnessFileCheckDialog::NUM_ACTIONS] = { "Add files ...", "Recheck all",
                                                                        "Remove",        "Clear",
                                                                        "Save HTML ...", "Save CSV ..." };
const char* const buttonTooltips[LoudnessFileCheckDialog::NUM_ACTIONS] = {
    "Add WAV or FLAC files and measure them",      "Measure every listed file again",
    "Remove the selected file from the list",      "Remove all files from the list",
    "Save a readable report for all listed files", "Save a spreadsheet summary of all listed files",
};

// Indexed by the numeric value of Metric: getCellTooltip subtracts firstMetricColumn from the
// column id and reads the note at that position.
const char* const metricTooltipNotes[LoudnessFileCheck::numMetrics] = {
    "BS.1770 gated loudness with channel-layout weighting (LFE excluded); needs at least 400 ms of "
    "measurable "
    "audio.",
    "Averages all channels, including LFE and silence.",
    "EBU Tech 3342 loudness range; needs at least 3 seconds, and below 60 seconds it is provisional and its "
    "limit is not evaluated.",
    "Highest absolute sample across channels.",
    "Highest reconstructed peak across channels.",
};

// Shared by the table's column titles and the entries of the loudness selector, so both name a
// measurement in the same way.
juce::String metricHeader (Metric metric)
{
    return LoudnessFileCheck::metricName (metric) + " (" + LoudnessFileCheck::metricUnit (metric) + ")";
}

// The metric a custom-limit field bounds: the loudness measurement for the first two.
Metric limitFieldMetric (int field, Metric loudness)
{
    // Fields 0 and 1 reach the default and follow the loudness selector; the other three are tied
    // to one metric whatever is selected there.
    switch (field)
    {
        case 2:
            return Metric::TruePeak;
        case 3:
            return Metric::SamplePeak;
        case 4:
            return Metric::Lra;
        default:
            return loudness;
    }
}

// Guards name and unit lookups. A selector with nothing selected has id 0, which
// selectedLoudnessMetric turns into -1, and that value must not be used as a metric.
bool isMetric (Metric metric)
{
    return static_cast<int> (metric) >= 0 && static_cast<int> (metric) < LoudnessFileCheck::numMetrics;
}
} // namespace

LoudnessFileCheckDialog::LoudnessFileCheckDialog (PluginLookAndFeelManager& managerToUse,
                                                  const std::optional<LoudnessFileCheck::Profile>& profile)
    : manager (managerToUse),
      measureFunction ([] (const juce::File& file, const LoudnessFileCheck::ProgressCallback& callback) {
          return LoudnessFileCheck::measure (file, callback);
      })
{
    titleLabel.setText ("File Check", juce::dontSendNotification);
    titleLabel.setFont (manager.getFancyFont (26.0f));
    descriptionLabel.setText ("Check finished audio against selected limits. Drop WAV or FLAC files here.",
                              juce::dontSendNotification);
    targetLabel.setText ("Target", juce::dontSendNotification);
    targetSelector.setTitle ("Target");
    targetSelector.setTooltip ("Reference target or custom limits used to evaluate each file");
    loudnessLabel.setText ("Loudness", juce::dontSendNotification);
    metricSelector.setTitle ("Loudness measurement");
    metricSelector.setTooltip ("Measurement the minimum and maximum apply to");

    profiles = LoudnessFileCheck::loadProfiles();
    // The caller's profile goes to the front so that selecting id 1 below makes it the initial
    // target.
    if (profile.has_value())
        profiles.insert (profiles.begin(), *profile);
    // ComboBox reserves id 0 for "nothing selected", hence the + 1. Items are added in vector
    // order, so an item's index is also its index in profiles; isCustomSelected and updateProfile
    // rely on that.
    for (size_t i = 0; i < profiles.size(); ++i)
        targetSelector.addItem (profiles[i].name, static_cast<int> (i) + 1);
    targetSelector.addItem ("Custom limits", static_cast<int> (profiles.size()) + 1);
    // With no profiles at all, id 1 belongs to "Custom limits", so the dialog still starts with a
    // valid selection.
    targetSelector.setSelectedId (1, juce::dontSendNotification);

    // The id is the metric's value plus one, and selectedLoudnessMetric takes the one off again.
    // Keep both sides in step.
    metricSelector.addItem (metricHeader (Metric::Integrated), static_cast<int> (Metric::Integrated) + 1);
    metricSelector.addItem (metricHeader (Metric::Rms), static_cast<int> (Metric::Rms) + 1);
    metricSelector.setSelectedId (1, juce::dontSendNotification);

    // Both selectors and all limit fields lead to the same full refresh. It judges the stored
    // measurements anew and measures no file again.
    targetSelector.onChange = [this] { updateProfile(); };
    metricSelector.onChange = [this] { updateProfile(); };

    for (int i = 0; i < numLimitFields; ++i)
    {
        auto& label = limitLabels[(size_t) i];
        auto& editor = limitEditors[(size_t) i];
        label.setText (limitCaptions[i], juce::dontSendNotification);
        editor.setFont (manager.getFancyFont (13.0f));
        editor.setText (limitInitialTexts[i], juce::dontSendNotification);
        editor.setJustification (juce::Justification::centredLeft);
        editor.setTitle (limitCaptions[i]);
        editor.onTextChange = [this] { updateProfile(); };
        addAndMakeVisible (label);
        addAndMakeVisible (editor);
    }

    for (int i = 0; i < NUM_ACTIONS; ++i)
    {
        auto& button = buttons[(size_t) i];
        button.setButtonText (buttonTexts[i]);
        button.setTooltip (buttonTooltips[i]);
        button.getProperties().set (PluginStyleFlags::themed, true);
        // The index is captured by value because the loop variable is gone by the time a button is
        // clicked.
        button.onClick = [this, i] { performAction (static_cast<Action> (i)); };
    }

    table.setModel (this);
    table.setTitle ("File check results");
    table.setRowHeight (32);
    constexpr int columnFlags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable |
                                juce::TableHeaderComponent::draggable |
                                juce::TableHeaderComponent::appearsOnColumnMenu |
                                juce::TableHeaderComponent::sortable;
    auto& header = table.getHeader();
    // The three numbers after the column id are the initial, minimum and maximum width.
    header.addColumn ("File", fileColumn, 235, 140, 1600, columnFlags);
    header.addColumn ("Result", resultColumn, 150, 100, 400, columnFlags);
    header.addColumn ("Seconds", secondsColumn, 80, 65, 150, columnFlags);
    const auto headerFont = manager.getFancyFont (13.0f);
    for (auto metric : LoudnessFileCheck::allMetrics)
    {
        const auto text = metricHeader (metric);
        // The width is the measured title rounded up plus 12 pixels, but at least 80: a title of
        // 101.3 pixels gives 102 + 12 = 114, one of 60 gives 80. It also serves as the minimum
        // width, so a user cannot shrink the column until its title is cut.
        const int width = juce::jmax (80, (int) std::ceil (headerFont.getStringWidthFloat (text)) + 12);
        header.addColumn (
            text, firstMetricColumn + static_cast<int> (metric), width, width, 240, columnFlags);
    }
    header.setStretchToFitActive (true);

    profileNote.setMultiLine (true, true);
    profileNote.setFont (manager.getRegularFont (14.0f));
    profileNote.setTitle ("Profile context");
    profileNote.setReadOnly (true);
    profileNote.setCaretVisible (false);

    addAndMakeVisible (titleLabel);
    addAndMakeVisible (descriptionLabel);
    addAndMakeVisible (targetLabel);
    addAndMakeVisible (targetSelector);
    addAndMakeVisible (loudnessLabel);
    addAndMakeVisible (metricSelector);
    addAndMakeVisible (profileNote);
    for (auto& button : buttons)
    {
        // The look-and-feel's own buttons in every theme (see LoudnessAudioFileExportDialog).
        button.getProperties().set (PluginStyleFlags::themed, true);
        addAndMakeVisible (button);
    }
    addAndMakeVisible (table);
    addAndMakeVisible (statusLabel);

    auto* lookAndFeel = manager.getLookAndFeel (1);
    manager.applyLookAndFeel (this, lookAndFeel, 1, lookAndFeel->changeCounter);
    // setSize runs resized() at once, which already asks for the selected target, so the selectors
    // must be filled before this point. updateProfile then sets the active profile and lays
    // everything out again.
    setSize (dialogWidth, dialogHeight);
    updateProfile();
}

LoudnessFileCheckDialog::~LoudnessFileCheckDialog()
{
    // The running task measures into its own list; stop it and wait before anything it reads goes.
    cancelCheck();
    // Destroys the progress window in the body, while the table, the results and the other members
    // still exist.
    progress.reset();
    // The table is a member and outlives this body. Without a model it can no longer call back
    // into a dialog that is being taken apart.
    table.setModel (nullptr);
    setLookAndFeel (nullptr);
}

//==============================================================================
bool LoudnessFileCheckDialog::isCustomSelected() const
{
    // Profiles fill the item indices from 0 to size - 1, so the custom entry sits at size: with
    // four profiles it is index 4. With nothing selected the index is -1 and the answer is false.
    return targetSelector.getSelectedItemIndex() == static_cast<int> (profiles.size());
}

Metric LoudnessFileCheckDialog::selectedLoudnessMetric() const
{
    // Undoes the + 1 of the item ids. With no selection this gives -1, which is no valid metric,
    // so callers check it with isMetric before looking up a name.
    return static_cast<Metric> (metricSelector.getSelectedId() - 1);
}

// Results hold measurements, and cell texts and verdicts are worked out from activeProfile
// whenever they are shown. Replacing the profile and refreshing the table is therefore enough to
// judge every row again.
void LoudnessFileCheckDialog::updateProfile()
{
    const bool custom = isCustomSelected();
    loudnessLabel.setVisible (custom);
    metricSelector.setVisible (custom);
    for (int i = 0; i < numLimitFields; ++i)
    {
        limitLabels[(size_t) i].setVisible (custom);
        limitEditors[(size_t) i].setVisible (custom);
    }

    const auto loudness = selectedLoudnessMetric();
    for (int i = 0; i < numLimitFields; ++i)
    {
        // Only the first two tooltips change with the loudness selector. Field 0 is the one
        // minimum; the other four are maximums.
        const auto metric = limitFieldMetric (i, loudness);
        const bool known = isMetric (metric);
        limitEditors[(size_t) i].setTooltip (
            (known ? LoudnessFileCheck::metricName (metric) : juce::String()) + " " +
            (i == 0 ? "minimum" : "maximum") + " in " +
            (known ? LoudnessFileCheck::metricUnit (metric) : juce::String()) +
            ". Leave blank for no limit.");
    }

    if (custom)
    {
        LoudnessFileCheck::CustomLimits limits;
        limits.loudnessMetric = loudness;
        // The texts are handed over as typed. customProfile reads and checks them, so a half-typed
        // number shows up as its return value.
        limits.minimum = limitEditors[0].getText();
        limits.maximum = limitEditors[1].getText();
        limits.truePeakMaximum = limitEditors[2].getText();
        limits.samplePeakMaximum = limitEditors[3].getText();
        limits.lraMaximum = limitEditors[4].getText();
        // While this is false, cell texts, cell colours and metric tooltips show no verdicts and
        // saveReport does nothing, so activeProfile is not used to judge a file.
        limitsValid = LoudnessFileCheck::customProfile (limits, activeProfile);
    }
    else
    {
        limitsValid = true;
        const int index = targetSelector.getSelectedItemIndex();
        // An index of -1, when nothing is selected, leaves the previous active profile in place.
        if (index >= 0 && index < static_cast<int> (profiles.size()))
            activeProfile = profiles[(size_t) index];
    }

    profileNote.setText (activeProfile.note, juce::dontSendNotification);

    // Invalid limits come first, because they matter even with an empty list. Every refresh
    // rewrites this line, so a "Saved" message from writeReport lasts only until the next one.
    if (! limitsValid)
        statusLabel.setText ("Enter finite numbers, minimum <= maximum, and a nonnegative LRA limit.",
                             juce::dontSendNotification);
    else if (results.empty())
        statusLabel.setText ("Add or drop WAV or FLAC files to check them.", juce::dontSendNotification);
    else
        statusLabel.setText (juce::String (results.size()) +
                                 " file(s). Hover over a result or value for its limit and status.",
                             juce::dontSendNotification);

    const bool hasResults = ! results.empty();
    buttons[ACTION_RECHECK_ALL].setEnabled (hasResults);
    buttons[ACTION_REMOVE].setEnabled (hasResults);
    buttons[ACTION_CLEAR].setEnabled (hasResults);
    // Reports are built from activeProfile, so saving needs valid limits as well as rows; the
    // three actions above need rows only.
    buttons[ACTION_SAVE_HTML].setEnabled (hasResults && limitsValid);
    buttons[ACTION_SAVE_CSV].setEnabled (hasResults && limitsValid);

    // Texts and verdict colours live in the cell labels, which updateContent has refreshed through
    // refreshComponentForCell. A repaint alone would draw the old labels again.
    table.updateContent();
    table.repaint();
    // Called by hand because the dialog's size has not changed, yet the custom-limit block may
    // have appeared or gone, which moves everything below it by 54 pixels.
    resized();
}

//==============================================================================
void LoudnessFileCheckDialog::saveReport (bool htmlFormat)
{
    // Repeats the condition of the save buttons, since performAction can get here without an
    // enabled button.
    if (! limitsValid || results.empty())
        return;

    const juce::String extension = htmlFormat ? "html" : "csv";
    const auto initial = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                             .getChildFile ("ZEM File Check." + extension);
    constexpr int flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                          juce::FileBrowserComponent::warnAboutOverwriting;
    chooser.launch (
        "Save file-check report",
        initial,
        "*." + extension,
        flags,
        [safe = juce::Component::SafePointer<LoudnessFileCheckDialog> (this),
         htmlFormat] (const juce::FileChooser& fileChooser) {
            // The callback runs later, when the dialog may be gone: safe is then null. A cancelled
            // chooser gives an empty File.
            const auto target = fileChooser.getResult();
            if (safe == nullptr || target == juce::File())
                return;
            (void) safe->writeReport (target, htmlFormat);
        },
        true,
        false,
        this);
}

bool LoudnessFileCheckDialog::writeReport (const juce::File& target, bool htmlFormat)
{
    // Checked before any text is built, and against every listed row whatever its state.
    // Confirming the chooser's overwrite prompt is not enough to replace a measured file.
    for (const auto& result : results)
        if (LoudnessFileCheck::isSameFile (target, result.file))
        {
            statusLabel.setText ("A report cannot overwrite an input audio file.",
                                 juce::dontSendNotification);
            return false;
        }

    const auto text = htmlFormat ? LoudnessFileCheck::html (results, activeProfile)
                                 : LoudnessFileCheck::csv (results, activeProfile);
    // A directory is ruled out first, and the && then skips the write. Both kinds of failure end
    // in the same "Could not save" message.
    const bool saved = ! target.isDirectory() && replaceFileWithCliText (target, text);
    statusLabel.setText ((saved ? "Saved " : "Could not save ") + target.getFullPathName(),
                         juce::dontSendNotification);
    return saved;
}

//==============================================================================
juce::String LoudnessFileCheckDialog::cellText (int row, int columnId) const
{
    if (row < 0 || row >= static_cast<int> (results.size()))
        return {};
    const auto& result = results[(size_t) row];
    switch (columnId)
    {
        case fileColumn:
            return result.file.getFileName();
        case resultColumn:
            return limitsValid ? result.summaryText (activeProfile) : juce::String ("Invalid limits");
        case secondsColumn:
            // Frames divided by rate: 144000 frames at 48000 Hz give "3.000". A rate of zero is
            // caught first, which also avoids the division by zero.
            return result.sampleRate > 0.0 ? juce::String ((double) result.frames / result.sampleRate, 3)
                                           : juce::String ("Unavailable");
        default:
            break;
    }
    // Metric columns start at id 4, so column 6 shows metric 2. An id outside the known columns
    // ends in an empty text.
    const int metric = columnId - firstMetricColumn;
    if (metric >= 0 && metric < LoudnessFileCheck::numMetrics)
        return LoudnessFileCheck::valueText (result.getValue (static_cast<Metric> (metric)));
    return {};
}

std::optional<Status> LoudnessFileCheckDialog::cellStatus (int row, int columnId) const
{
    if (! limitsValid || row < 0 || row >= static_cast<int> (results.size()))
        return std::nullopt;
    const auto& result = results[(size_t) row];
    if (columnId == resultColumn)
        return result.summarize (activeProfile);
    // The file and seconds columns give -3 and -1 here, fail the range test and so carry no
    // verdict.
    const int metric = columnId - firstMetricColumn;
    if (metric >= 0 && metric < LoudnessFileCheck::numMetrics)
        return result.evaluate (activeProfile, static_cast<Metric> (metric));
    return std::nullopt;
}

juce::Colour LoudnessFileCheckDialog::statusColour (std::optional<Status> status)
{
    // An empty optional compares unequal to every status, so it needs no test of its own and falls
    // through to transparent. The low alpha lets the row's stripe or selection colour show
    // through.
    if (status == Status::WithinRange)
        return juce::Colour (0xff2f9e5f).withAlpha (0.35f);
    if (status == Status::OutsideRange)
        return juce::Colour (0xffd9483b).withAlpha (0.35f);
    return juce::Colours::transparentBlack;
}

juce::String LoudnessFileCheckDialog::metricTooltipLine (const LoudnessFileCheck::Result& result,
                                                         Metric metric) const
{
    const double value = result.getValue (metric);
    juce::String line = LoudnessFileCheck::metricName (metric) + ": ";
    // NaN marks a value that could not be measured. Infinity is written as "-inf" without a look
    // at its sign, as a level in decibels becomes infinite for digital silence.
    if (std::isnan (value))
        line << "Unavailable";
    else if (std::isinf (value))
        line << "-inf " << LoudnessFileCheck::metricUnit (metric);
    else
        line << LoudnessFileCheck::valueText (value) << " " << LoudnessFileCheck::metricUnit (metric);

    // Tested first so that the profile is not asked for a limit or verdict while the typed limits
    // are invalid.
    if (! limitsValid)
        line << ", invalid limits";
    else if (activeProfile.findLimit (metric).has_value())
        line << ", " << LoudnessFileCheck::statusName (result.evaluate (activeProfile, metric)).toLowerCase()
             << " (limit " << LoudnessFileCheck::limitText (activeProfile, metric) << ")";
    else
        line << ", no limit selected";
    return line;
}

//==============================================================================
int LoudnessFileCheckDialog::getNumRows()
{
    return static_cast<int> (results.size());
}

void LoudnessFileCheckDialog::paintRowBackground (
    juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected)
{
    const auto background = table.findColour (juce::ListBox::backgroundColourId);
    const auto text = table.findColour (juce::ListBox::textColourId);
    // A selected row swaps the text and background colours, and refreshComponentForCell swaps the
    // label's text colour to match; change both together or selected text becomes unreadable. Odd
    // rows are blended 3 % towards the other colour to form stripes.
    const auto base = rowIsSelected ? text : background;
    const auto other = rowIsSelected ? background : text;
    g.setColour ((rowNumber % 2) != 0 ? base.interpolatedWith (other, 0.03f) : base);
    g.fillRect (0, 0, width, height);
}

// Empty because each cell is a Label from refreshComponentForCell, but the model interface
// requires the method.
void LoudnessFileCheckDialog::paintCell (juce::Graphics&, int, int, int, int, bool) {}

juce::Component* LoudnessFileCheckDialog::refreshComponentForCell (int rowNumber,
                                                                   int columnId,
                                                                   bool isRowSelected,
                                                                   juce::Component* existingComponentToUpdate)
{
    // The table hands over the cell's earlier component, which must be returned or deleted here;
    // the table owns whatever is returned. A null pointer gives a null cast, and deleting it does
    // nothing.
    auto* label = dynamic_cast<juce::Label*> (existingComponentToUpdate);
    if (label == nullptr)
    {
        delete existingComponentToUpdate;
        label = new juce::Label();
    }
    label->setText (cellText (rowNumber, columnId), juce::dontSendNotification);
    label->setTitle (table.getHeader().getColumnName (columnId));
    label->setFont (manager.getFancyFont (14.0f));
    label->setColour (
        juce::Label::textColourId,
        table.findColour (isRowSelected ? juce::ListBox::backgroundColourId : juce::ListBox::textColourId));
    const auto status = cellStatus (rowNumber, columnId);
    const auto colour = statusColour (status);
    label->setColour (juce::Label::backgroundColourId, colour);
    // Gives the verdict in words to assistive technology, which cannot tell it from the background
    // colour.
    label->setDescription (status == Status::WithinRange    ? "Within range"
                           : status == Status::OutsideRange ? "Outside range"
                                                            : "");
    label->setBorderSize ({ 0, 8, 0, 8 });
    // Lets the mouse reach the table row below, which handles selection and asks getCellTooltip
    // for its text.
    label->setInterceptsMouseClicks (false, false);
    return label;
}

juce::String LoudnessFileCheckDialog::getCellTooltip (int rowNumber, int columnId)
{
    if (rowNumber < 0 || rowNumber >= static_cast<int> (results.size()))
        return {};
    const auto& result = results[(size_t) rowNumber];
    switch (columnId)
    {
        case fileColumn:
            return result.file.getFullPathName() + "\nMeasured " + result.measuredAt.toISO8601 (true);
        case resultColumn:
        {
            auto text = cellText (rowNumber, columnId);
            // One line is added per limit of the profile, so two limits add two lines. A scan in
            // any other state shows its summary alone.
            if (limitsValid && result.state == LoudnessFileCheck::ScanState::Complete)
                for (const auto& limit : activeProfile.limits)
                    text << "\n" << metricTooltipLine (result, limit.metric);
            return text;
        }
        case secondsColumn:
            // Rounding to an integer prints 44100.0 as "44100 Hz". Without a sample rate there is
            // no format to describe, and the tooltip repeats the cell's text.
            if (result.sampleRate > 0.0)
                return juce::String ((juce::int64) std::llround (result.sampleRate)) + " Hz, " +
                       juce::String (result.channels) + " channel(s), " + result.layout;
            return cellText (rowNumber, columnId);
        default:
            break;
    }
    const int metric = columnId - firstMetricColumn;
    if (metric >= 0 && metric < LoudnessFileCheck::numMetrics)
        return metricTooltipLine (result, static_cast<Metric> (metric)) + "\n" + metricTooltipNotes[metric];
    return {};
}

//==============================================================================
void LoudnessFileCheckDialog::lookAndFeelChanged()
{
    const auto textColour = getLookAndFeel().findColour (juce::TextEditor::textColourId);
    // A TextEditor keeps a colour with the text it already holds, so a new theme must recolour
    // that text explicitly. The same goes for the "No limit" placeholder, whose colour is passed
    // in with it.
    profileNote.applyColourToAllText (textColour);
    for (auto& editor : limitEditors)
    {
        editor.applyColourToAllText (textColour);
        editor.setTextToShowWhenEmpty ("No limit", textColour.withMultipliedAlpha (0.5f));
    }
    // The cell labels copied their colours from the table at their last refresh and must be filled
    // again.
    table.updateContent();
    repaint();
}

void LoudnessFileCheckDialog::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void LoudnessFileCheckDialog::resized()
{
    // Strips are cut from the top in visual order, so moving a line moves the control. At 648
    // pixels high, 608 remain inside the margins, and the table ends up with 320, or 266 while the
    // custom limits are shown.
    auto area = getLocalBounds().reduced (20);
    titleLabel.setBounds (area.removeFromTop (36));
    descriptionLabel.setBounds (area.removeFromTop (28));
    area.removeFromTop (10);
    {
        auto row = area.removeFromTop (30);
        targetLabel.setBounds (row.removeFromLeft (60));
        targetSelector.setBounds (row.removeFromLeft (390));
    }
    area.removeFromTop (8);
    profileNote.setBounds (area.removeFromTop (70));
    area.removeFromTop (10);

    if (isCustomSelected())
    {
        auto block = area.removeFromTop (54);
        auto captions = block.removeFromTop (23);
        // Captions and controls are cut by the same amounts in step, which keeps each label above
        // its field.
        auto controls = block;
        loudnessLabel.setBounds (captions.removeFromLeft (175));
        metricSelector.setBounds (controls.removeFromLeft (175));
        for (int i = 0; i < numLimitFields; ++i)
        {
            captions.removeFromLeft (10);
            controls.removeFromLeft (10);
            // Dividing what is left by the fields still to place fills the row to its end, with no
            // pixels lost to rounding. At the initial width the five fields get 185, 183, 179, 175
            // and 165.
            const int width = captions.getWidth() / (numLimitFields - i);
            limitLabels[(size_t) i].setBounds (captions.removeFromLeft (width));
            limitEditors[(size_t) i].setBounds (controls.removeFromLeft (width));
        }
    }
    else
    {
        loudnessLabel.setBounds ({});
        metricSelector.setBounds ({});
        for (int i = 0; i < numLimitFields; ++i)
        {
            limitLabels[(size_t) i].setBounds ({});
            limitEditors[(size_t) i].setBounds ({});
        }
    }

    area.removeFromTop (16);
    {
        auto row = area.removeFromTop (32);
        // Relies on the first four Action values being consecutive and in display order. The save
        // buttons are cut from the right edge instead, CSV first, so it ends up outermost.
        for (int i = ACTION_ADD_FILES; i <= ACTION_CLEAR; ++i)
        {
            buttons[(size_t) i].setBounds (row.removeFromLeft (112));
            row.removeFromLeft (8);
        }
        auto right = row;
        buttons[ACTION_SAVE_CSV].setBounds (right.removeFromRight (116));
        right.removeFromRight (8);
        buttons[ACTION_SAVE_HTML].setBounds (right.removeFromRight (116));
    }
    area.removeFromTop (12);
    // The status line is taken from the bottom before the table gets the remaining space.
    statusLabel.setBounds (area.removeFromBottom (28));
    table.setBounds (area.withTrimmedBottom (8));
}

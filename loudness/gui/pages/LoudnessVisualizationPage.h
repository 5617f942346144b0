#pragma once

/** The visualisation's place on the pages and the visualization page itself (main tab 2).

    Every page that shows the visualisation reserves a group frame "Visualization" and ends its layout
    with setupVizRect: the frame's title line takes the visualizer buttons (range and FFT-scale boxes,
    the spectrum, snapshot and settings menus), its bottom the calibration row, its right edge the peak
    meter strip, and the rest becomes the plot area (published through the surface's
    visualizationPlacement and onVisualizationPlaced).

    The four popup menus (visualizer, snapshots, FFT, contour) are built afresh on every request from
    the current parameter values; each item carries its own action, and they open asynchronously,
    parented to the surface. The build functions are separate from showing, so the menus can be walked.

    Threads: [message] throughout. */

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

class LoudnessGuiStandard;

namespace LoudnessVisualizationRows
{
/** Insets of the plot area inside the "Visualization" frame. */
constexpr float plotInsetX = 12.0f;
constexpr float plotInsetTop = 25.0f;
constexpr float plotInsetTopWithoutTitle = 19.0f;
constexpr float plotInsetBottom = 5.0f;
/** The peak meter strip's widest width. */
constexpr float meterStripWidth = 20.0f;
/** Empty item between title-line controls. */
constexpr float titleGap = 8.0f;
/** Width of the calibration button. */
constexpr float calibrationButtonWidth = 150.0f;
/** Width of the history unit box. */
constexpr float historyUnitWidth = 160.0f;
/** Padding added to measured texts: toggles (tick) and combo boxes (arrow). */
constexpr float togglePadding = 36.0f;
constexpr float comboPadding = 30.0f;

/** Width of a control placed by its text: a toggle's text + 36, a combo box's shown text + 30, any
    other button's text + 16, measured in `font`. */
[[nodiscard]] float measuredWidth (juce::Component& component, const juce::Font& font);

/** Shows `menu` asynchronously with the look of colour slot 1, at `target` (null: the mouse position),
    parented inside the surface; the result code is ignored. */
void showPopupMenu (LoudnessGuiStandard& surface, juce::PopupMenu& menu, juce::Component* target);

/** The visualiser menu's last two entries: the file-check window (checking the files of the last
    export) and the export of the loaded audio (LoudnessFileActions). */
constexpr const char* fileCheckMenuText = "Check finished audio files ...";
constexpr const char* exportAudioMenuText = "Export audio ...";

/** The menus, built from the current parameter values (see the file comment). */
[[nodiscard]] juce::PopupMenu buildVisualizerMenu (LoudnessGuiStandard& surface);
[[nodiscard]] juce::PopupMenu buildSnapshotsMenu (LoudnessGuiStandard& surface);
[[nodiscard]] juce::PopupMenu buildFFTMenu (LoudnessGuiStandard& surface);
[[nodiscard]] juce::PopupMenu buildContourMenu (LoudnessGuiStandard& surface);

void triggerVisualizerPopupMenu (LoudnessGuiStandard& surface, juce::Component* target);
void triggerSnapshotsPopupMenu (LoudnessGuiStandard& surface, juce::Component* target);
void triggerFFTPopupMenu (LoudnessGuiStandard& surface, juce::Component* target);
void triggerContourPopupMenu (LoudnessGuiStandard& surface, juce::Component* target);

/** Every held spectrum peak to negative infinity (the engine commands' reset, in bounded runs). */
void resetSpectrumPeaks (LoudnessGuiStandard& surface);

/** The visualizer buttons in the title line of the frame `groupName`, right-aligned. */
void setupVisualizerButtons (LoudnessGuiStandard& surface, const std::string& groupName);
/** The contour buttons (adaptive SPL, mode, phase, contour type, contour menu) in the title line of
    the frame `groupName`, right-aligned. */
void setupContourButtons (LoudnessGuiStandard& surface, const std::string& groupName);
/** Places everything in and around the frame "Visualization" and returns the plot area it set
    (`withTitle` false: the title line is 6 pixels lower). */
juce::Rectangle<float> setupVizRect (LoudnessGuiStandard& surface, bool withTitle);
/** The history-length row: caption, the slider(s) of the chosen unit, the unit box. */
juce::FlexBox& getRowHistoryLength (LoudnessGuiStandard& surface);

/** Registers the visualization page on main tab 2, the visualisation's placement for every page, and
    the visualizer menu the editor's plot opens (the surface's showVisualizerMenu). */
void installVisualizationPage (LoudnessGuiStandard& surface);
} // namespace LoudnessVisualizationRows

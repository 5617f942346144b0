#pragma once

/** Rows and helpers that several control pages share: the "Marivane gain" slider (its range, skew and
    enabled state), its label-over-slider column and its placement in the mini mode, the mini mode's
    target SPL knob, the reference SPL row, the leveler's tab pages (five in the plug-in, four in the
    standalone application, which has no sidechain input), row items sized to their component's text,
    captions, and the visualisation rectangle with its range strip.

    Showing a page never writes a parameter: every control set here is set without notification, and
    the gain slider's clamped value only reaches the slider, never the host.

    Threads: [message] throughout, the pure functions [any]. */

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class LoudnessGuiStandard;
class LoudnessGuiTab;

namespace LoudnessPageRows
{
//==============================================================================
/** The caption of a float's control on the pages ("Marivane gain", "Attack time", "Limiter threshold"
    ...); the parameter's display name for a float without one of its own. [any] */
[[nodiscard]] const char* getCaption (int floatIndex) noexcept;

//==============================================================================
// Marivane gain.

/** What the gain slider shows for a value and a (min, max) range. */
struct GainSliderSetup
{
    double minimum = 0.0, maximum = 0.0;
    /** False when the range is too narrow to edit (then widened by 0.01 on each side). */
    bool enabled = true;
    /** The range holds 0 strictly inside: 0 sits at the middle of the travel. */
    bool zeroAtMiddle = false;
    /** The value clamped into the range (a magnitude below 0.01 becomes 0). */
    double value = 0.0;
};
/** Step of the gain slider and the narrowest range it edits, in dB. */
inline constexpr double gainStep = 0.01;
/** The slider setup of `value` in [`lo`, `hi`]. [any] */
[[nodiscard]] GainSliderSetup computeGainSlider (float value, float lo, float hi) noexcept;

/** Configures the "marivaneV3" slider from the parameters (suffix " dB", range, skew, enabled state,
    value), without notification, and lets its attachment show the parameter. */
void setupMarivaneGainSlider (LoudnessGuiStandard& surface);
/** A column without margins: the centred label "Marivane gain" 22 high over the gain slider (flex 1). */
juce::FlexBox& buildMarivaneGainColumn (LoudnessGuiStandard& surface);

//==============================================================================
// Mini mode.

/** Widest mini-mode control and its label height. */
inline constexpr int miniControlWidth = 156;
inline constexpr int miniLabelHeight = 22;
inline constexpr int miniKnobLabelHeight = 20;

/** The mini mode's main control in `area`: the target SPL knob in the modes "Compensated AGC" and
    "Translation Check" (1 and 2), the gain otherwise. */
void placeMiniModeControl (LoudnessGuiStandard& surface, juce::Rectangle<int> area);
/** Label and gain slider: min(width, 156) wide and centred; the label on top, at most 22 high. */
void placeMarivaneGain (LoudnessGuiStandard& surface, juce::Rectangle<int> area);
/** Label and rotary "targetSPL" knob (the labels and sliders of the other mini-mode candidates get empty
    bounds). */
void placeTargetSplKnob (LoudnessGuiStandard& surface, juce::Rectangle<int> area);

//==============================================================================
// Reference SPL.

/** True while a headphone calibration signal (types 3 and 4) plays. */
[[nodiscard]] bool isHeadphoneCalibrationPlaying (bool playing, int signalType) noexcept;
/** Suffix " dB" on the "referenceSPL" slider; it and the reference SPL presets box are disabled while a
    headphone calibration signal plays. */
void updateReferenceSplEnabled (LoudnessGuiStandard& surface);
/** The row: caption "Reference SPL" 130 wide, the slider (flex 1), the presets box 250 wide. */
juce::FlexBox& getRowReferenceSpl (LoudnessGuiStandard& surface);

//==============================================================================
// Leveler pages.

/** Page values of the leveler's tabs: 0 "TARGET", 1 "ATTACK / RELEASE", 2 "LOOK-AHEAD", 3 "SIDECHAIN",
    4 "LOW-LEVEL". The standalone application leaves out 3. [any] */
[[nodiscard]] const std::vector<int>& getLevelerPages (bool standalone);
/** The list of the running build (standalone: the application factory is present). */
[[nodiscard]] const std::vector<int>& getLevelerPages();
/** The tab index of a page value; -1 for a value not in the list. [any] */
[[nodiscard]] int levelerPageToTabIndex (int page, bool standalone) noexcept;
/** The page value of a tab index; -1 outside the list. [any] */
[[nodiscard]] int tabIndexToLevelerPage (int tabIndex, bool standalone) noexcept;

//==============================================================================
// Row items.

/** Allowances added to a measured text width. */
inline constexpr int textButtonAllowance = 10;
inline constexpr int toggleOrLabelAllowance = 36;
inline constexpr int comboBoxAllowance = 30;
inline constexpr int componentTextAllowance = 24;

/** The width of a row item sized to its component's text: text buttons + 10, toggle buttons and labels
    + 36, combo boxes (selected text, else the no-selection text) + 30, buttons with the property
    "symbolic" in the icon font + 24; 0 for any other component. The text is measured in `font` (the
    framework's 13-point font, held by the caller). */
[[nodiscard]] int getSizedWidth (const juce::Component& component, const juce::Font& font);
/** A shown row item 22 high with pageMargin, as wide as getSizedWidth. */
[[nodiscard]] juce::FlexItem sizedItem (LoudnessGuiTab& tab, juce::Component& component);
/** A shown caption label keyed `text` + `id`, `width` wide (0: measured), 22 high with pageMargin. */
[[nodiscard]] juce::FlexItem
captionItem (LoudnessGuiTab& tab, const char* text, const char* id, float width, bool centred = false);
/** An empty item `width` x 22. */
[[nodiscard]] juce::FlexItem gap (float width);

//==============================================================================
// Visualisation rectangle.

/** Insets of the visualisation rectangle in the "Visualization" frame. */
inline constexpr int vizInsetSide = 12;
inline constexpr int vizInsetTop = 25;
inline constexpr int vizInsetTopWithoutHeader = 19;
inline constexpr int vizInsetBottom = 5;
/** Height of the range strip and width of the "Kaiser β" caption. */
inline constexpr int rangeStripHeight = 26;
inline constexpr int kaiserCaptionWidth = 80;

/** The visualisation rectangle of the "Visualization" frame for its bounds `frame`. [any] */
[[nodiscard]] juce::Rectangle<int> getVizRect (juce::Rectangle<int> frame, bool withHeader) noexcept;
/** Whether the range strip shows: the manual visual range, or the Kaiser window (fftWindowType 4). */
[[nodiscard]] bool rangeStripShows (bool manualVisualRange, int fftWindowType) noexcept;
/** Places the range strip at the top of `r` (loudnessMin, the visual range slider and loudnessMax with
    the manual visual range; "Kaiser β" and its slider with the Kaiser window) and takes its height,
    min(26, r.height), off `r`. Nothing while it does not show. */
void setupRangeStrip (LoudnessGuiStandard& surface, juce::Rectangle<int>& r);
//==============================================================================
// The top row's sections.

/** Gaps between the channel-mode box and the channel box, and between the output-type toggles. */
inline constexpr int channelIndexGap = 5;
inline constexpr int outputTypeGap = 4;
/** Flex of the "Presets" frame in the top row (the other two take 1). */
inline constexpr float presetsGroupFlex = 1.5f;

/** The "Presets" row: the preset browser button (flex 1), a 5 spacer and the manager button, 60 wide. */
juce::FlexBox& getRowPresets (LoudnessGuiStandard& surface);
/** The "Channel mode" row: the channelMode box, and with mode 1 the channel box beside it. */
juce::FlexBox& getRowChannelMode (LoudnessGuiStandard& surface);
/** The "Output type" row: the three output-type toggles, 4 apart. */
juce::FlexBox& getRowOutputType (LoudnessGuiStandard& surface);
/** The columns of the frames "Presets", "Channel mode", "Output type", "Loudness type" (the loudness
    type box) and "Targets" (the target range box), each holding its row (22 high, pageMargin), not yet
    laid out: the caller lays each out in its frame's content rectangle. */
juce::FlexBox& getSectionPresets (LoudnessGuiStandard& surface);
juce::FlexBox& getSectionChannelMode (LoudnessGuiStandard& surface);
juce::FlexBox& getSectionOutputType (LoudnessGuiStandard& surface);
juce::FlexBox& getSectionLoudnessType (LoudnessGuiStandard& surface);
juce::FlexBox& getSectionTargets (LoudnessGuiStandard& surface);
/** The top row of frames: "Presets" (flex 1.5), "Channel mode" and "Output type" (flex 1 each). */
juce::FlexBox& getRowTopGroups (LoudnessGuiStandard& surface);
/** Lays the presets, channel-mode and output-type sections out in their frames (kind 0), once the page
    placed the frames. */
void layoutTopGroups (LoudnessGuiStandard& surface);
/** The page item of the frame "Adaptive SPL": at least three rows high (two without a look-ahead
    budget), pageMargin. */
juce::FlexItem getItemAdaptiveSPL (LoudnessGuiStandard& surface, int lookaheadBudget);

/** The visualisation rectangle of the page being laid out: the surface's vizRectBuilder when one is
    installed, else getVizRect of the frame with the range strip placed. */
juce::Rectangle<int> setupVizRect (LoudnessGuiStandard& surface, bool withHeader);
} // namespace LoudnessPageRows

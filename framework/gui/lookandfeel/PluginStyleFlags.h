#pragma once

/** The component properties the look-and-feel draws by: each flag is a bool property a component
    carries (set with getProperties().set (flag, true)); the look-and-feel reads them when it draws
    that kind of component. The names are the property names stored on the components.

    Threads: constants, [any]. */

namespace PluginStyleFlags
{
// Buttons.
/** The look-and-feel's own button drawing (dark themes leave unmarked buttons to JUCE's). */
inline constexpr const char* themed = "themed";
/** The button text is an icon glyph, drawn in the symbolic (icon) face. */
inline constexpr const char* symbolic = "symbolic";
/** A button drawn as a combo-box body (the preset-browser button). */
inline constexpr const char* comboBoxLike = "comboBoxLike";
/** A button of a segmented row (joined to its neighbours). */
inline constexpr const char* segmented = "segmented";
/** A sub-page button, and the back button of a sub-page. */
inline constexpr const char* subpage = "subpage";
inline constexpr const char* subpageBack = "subpageBack";
/** The leveler's mode buttons and their active states. */
inline constexpr const char* levelerLimiterMode = "levelerLimiterMode";
inline constexpr const char* levelerLimiterActive = "levelerLimiterActive";
inline constexpr const char* levelerContourMode = "levelerContourMode";
inline constexpr const char* levelerCompensationAction = "levelerCompensationAction";
inline constexpr const char* levelerCompensationActionActive = "levelerCompensationActionActive";
/** The theme slot name a colour-picker button shows the colour of ("source", "normal", ...). */
inline constexpr const char* colourSlot = "colourSlot";

// Buttons, labels and combo boxes.
/** Drawn in the highlight style. */
inline constexpr const char* highlight = "highlight";
/** No drop shadow under the text. */
inline constexpr const char* noshadow = "noshadow";

// Labels.
inline constexpr const char* accent = "accent";
inline constexpr const char* muted = "muted";
inline constexpr const char* wordWrap = "wordWrap";
inline constexpr const char* multiline = "multiline";
inline constexpr const char* middleTruncate = "middleTruncate";

// Text editors.
/** A plain field instead of the rounded themed one. */
inline constexpr const char* flat = "flat";

// Sliders.
/** The fill starts at the range minimum (thresholds). */
inline constexpr const char* minRelative = "minRelative";
/** The value box alone. */
inline constexpr const char* textboxOnly = "textboxOnly";
/** The narrow value box of the colour components. */
inline constexpr const char* condensed = "condensed";

// Group frames and windows.
/** The group frame draws the divider under its title. */
inline constexpr const char* groupDivider = "groupDivider";
/** A document window without its title text. */
inline constexpr const char* hideDocumentWindowTitle = "hideDocumentWindowTitle";
} // namespace PluginStyleFlags

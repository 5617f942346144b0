/*
 * Describes the parameters offered to the host as one constant table and hands its rows, in table
 * order, to callbacks supplied by the caller. Each row's kind selects the callback and decides
 * which of its fields are passed on, while its availability decides whether the row is left out
 * when running standalone. A second table, joined to the float rows by parameter index, supplies
 * unit texts and is searched separately. Both tables are compile-time constants, so no setup call
 * is needed before either function is used.
 */
#include "framework/plugin/PluginHostParameterTable.h"

#include "framework/core/params/PluginParams.h"

#include <iterator>

namespace
{
// Tells which callback a row goes to, and so how its index is to be read: the callbacks receive
// the index without the kind, and the index belongs to the float, int or bool parameters
// accordingly. A new kind needs its own case in visitRegisteredParameters, as a row whose kind has
// no case there reaches no callback.
enum PluginHostParameterKind
{
    PLUGIN_HOST_KIND_FLOAT,
    PLUGIN_HOST_KIND_INT,
    PLUGIN_HOST_KIND_BOOL
};

// Says where a row is registered. It is checked against the running mode at each visit rather than
// at compile time, so the same table serves both the plugin and the standalone program.
enum PluginHostAvailability
{
    PLUGIN_HOST_ALWAYS,
    // Carried by three rows: the gain-change write value, the delay compensation switch and the
    // gain-change write mode. Standalone therefore visits 124 of the 127 rows.
    PLUGIN_HOST_PLUGIN_ONLY ///< gain-change writing and delay compensation only make sense in a host
};

// One host parameter. Rows are written as positional initialisers, so a field added, removed or
// moved here must be changed in the same place in every row; several neighbouring fields are
// floats or bools, and swapping two of them would still compile. No default value is kept here or
// passed to the callbacks, so the receiver has to get it elsewhere.
struct HostParameterRow
{
    PluginHostParameterKind kind;
    // Meaningful only together with the kind, because it comes from the int, float or bool
    // parameter constants. It is the parameter's identity, whereas the row's position in the table
    // only sets the visiting order.
    int index;
    // Both limits are floats for every kind, so that one row type is enough. Int rows hold whole
    // numbers small enough to be exact in a float, and are converted back to int when visited. The
    // limits of bool rows are not passed on at all.
    float min;
    float max;
    // The float rows use 1, 0.01 or 0.001. Each is one over a whole number, so
    // PluginHostFloatRange::describe gives perUnit 1, 100 or 1000 for them and the exact decimal
    // snapping applies. A step such as 0.3 would get plain rounding instead. The step must also
    // stay well above the float spacing at the limits: near 4000 neighbouring floats are about
    // 0.00024 apart, so steps of 0.01 remain distinct.
    float interval; ///< float rows only
    // Set only for the attack and release rows, where 400 in a range of 0..3000 is to sit at
    // proportion 0.5. PluginHostFloatRange::skewForCentre turns that into a skew of about 0.344,
    // which gives the short times more of the travel. A centre has to lie strictly inside the
    // limits.
    float centre;   ///< float rows only; noCentre when the range has no centre
    // Used by rows whose limits mirror each other around zero, such as -24..24, so that the middle
    // of the travel is 0 and the resolution is finest there. With the skew of 0.5 that
    // PluginHostFloatRange::describe picks, proportion 0.75 is 6 rather than 12. A finite centre
    // would override this flag, and no row sets both.
    bool symmetric; ///< float rows only
    // Passed unchanged to the callback of every kind. It is false, for example, for the block size
    // and lookahead budget rows, the phase mode and the delay compensation switch; such rows are
    // still visited like the others.
    bool automatable;
    // Read only by the visiting loop and not passed on, so a callback cannot tell a plugin-only
    // parameter from the rest.
    PluginHostAvailability availability;
};

// Shares the class constant with the rows, so a receiver can compare the centre it is given with
// the same public name. It has to be a compile-time constant because the table below is one.
constexpr float noCentre = PluginHostParameterTable::noCentre;

// Host order: 28 ints, 67 floats, 31 bools, then the gain-change write mode. Ranges are in the
// parameter's own units; ints use min and max only, bools range over off and on.
// clang-format off
constexpr HostParameterRow hostParameterRows[] = {
    { PLUGIN_HOST_KIND_INT, PARAM_INT_BLOCK_SIZE_UNITS, 0.0f, 2.0f, 0.0f, noCentre, false, false, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_INT, PARAM_INT_HISTORY_LENGTH_UNITS, 0.0f, 2.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_INT, PARAM_INT_HISTORY_LENGTH_UNITS_V2, 0.0f, 3.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_INT, PARAM_INT_DELTA_FIELD_TYPE, 0.0f, 5.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_INT, PARAM_INT_LAYOUT_SOURCE_MODE, 0.0f, 4.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_INT, PARAM_INT_LAYOUT_TARGET_MODE, 0.0f, 4.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_INT, PARAM_INT_LAYOUT_OUTPUT_MODE, 0.0f, 4.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_INT, PARAM_INT_RASTER_ORIENTATION, 0.0f, 1.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_INT, PARAM_INT_BALLISTICS_TYPE, 0.0f, 3.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_INT, PARAM_INT_LOUDNESS_TYPE, 0.0f, 9.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_INT, PARAM_INT_LOUDNESS_TYPE_V2, 0.0f, 11.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_INT, PARAM_INT_ADAPTIVE_TYPE, 0.0f, 1.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_INT, PARAM_INT_IIR_CONTOUR_TYPE, 0.0f, 3.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_INT, PARAM_INT_IIR_CONTOUR_TYPE_V2, 0.0f, 4.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_INT, PARAM_INT_RASTER_TYPE, 0.0f, 1.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_INT, PARAM_INT_FFT_WINDOW_SIZE, 0.0f, 9.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_INT, PARAM_INT_FFT_WINDOW_TYPE, 0.0f, 4.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_INT, PARAM_INT_FFT_SCALE_TYPE, 0.0f, 2.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_INT, PARAM_INT_FFT_SCALE_TYPE_V2, 0.0f, 3.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_INT, PARAM_INT_CHANNEL_MODE, 0.0f, 1.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_INT, PARAM_INT_CHANNEL_INDEX, 0.0f, 127.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_INT, PARAM_INT_PHASE_MODE, 0.0f, 1.0f, 0.0f, noCentre, false, false, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_INT, PARAM_INT_SPL_CONTOUR_TYPE, 0.0f, 2.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_INT, PARAM_INT_MARIVANE_MODE, 0.0f, 2.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_INT, PARAM_INT_MARIVANE_MODE_V2, 0.0f, 3.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_INT, PARAM_INT_CALIBRATION_SIGNAL_TYPE, 0.0f, 2.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_INT, PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2, 0.0f, 4.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_INT, PARAM_INT_OUTPUT_TYPE, 0.0f, 2.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_HISTORY_LENGTH, 128.0f, 441000.0f, 1.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_HISTORY_LENGTH_SECS, 0.01f, 10.0f, 0.01f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_HISTORY_LENGTH_MINS, 0.01f, 20.0f, 0.01f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_HISTORY_LENGTH_BEATS_NUM, 1.0f, 16.0f, 0.01f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN, 1.0f, 16.0f, 0.01f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_SOURCE_R, 0.0f, 255.0f, 1.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_SOURCE_G, 0.0f, 255.0f, 1.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_SOURCE_B, 0.0f, 255.0f, 1.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_NORMAL_R, 0.0f, 255.0f, 1.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_NORMAL_G, 0.0f, 255.0f, 1.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_NORMAL_B, 0.0f, 255.0f, 1.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_TARGET_R, 0.0f, 255.0f, 1.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_TARGET_G, 0.0f, 255.0f, 1.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_TARGET_B, 0.0f, 255.0f, 1.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_OUTPUT_R, 0.0f, 255.0f, 1.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_OUTPUT_G, 0.0f, 255.0f, 1.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_OUTPUT_B, 0.0f, 255.0f, 1.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_BUCKET_SIZE, 1.0f, 64.0f, 0.01f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_DELTA_X, -20.0f, 20.0f, 0.001f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_DELTA_Y, -20.0f, 20.0f, 0.001f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_DELTA_T, -20.0f, 20.0f, 0.001f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_SHADER_PARAM1, 0.0f, 1.0f, 0.001f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_SHADER_PARAM2, 0.0f, 1.0f, 0.001f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_SHADER_PARAM3, 0.0f, 1.0f, 0.001f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_PANEL_PARAM1, 0.0f, 1.0f, 0.001f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_PANEL_PARAM2, 0.0f, 1.0f, 0.001f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_PANEL_PARAM3, 0.0f, 1.0f, 0.001f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_BPM, 60.0f, 200.0f, 1.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_DITHER_STRENGTH, 0.0f, 1.0f, 0.01f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_BLOCK_SIZE, 32.0f, 2048.0f, 1.0f, noCentre, false, false, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_BLOCK_SIZE_MS, 0.1f, 40.0f, 0.01f, noCentre, false, false, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_BLOCK_SIZE_BEATS_NUM, 1.0f, 64.0f, 0.01f, noCentre, false, false, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_BLOCK_SIZE_BEATS_DEN, 1.0f, 64.0f, 0.01f, noCentre, false, false, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_LOUDNESS_MIN, -160.0f, 40.0f, 0.01f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_LOUDNESS_MAX, -160.0f, 40.0f, 0.01f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_RMS_WINDOW_MS, 0.1f, 400.0f, 0.01f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_MOMENTARY_WINDOW_MS, 0.1f, 400.0f, 0.01f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_SHORT_TERM_WINDOW_MS, 400.0f, 3000.0f, 0.01f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_ADAPTIVE_THRESHOLD, -160.0f, 40.0f, 0.01f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_KAISER_BETA, 0.0f, 14.0f, 0.01f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_REFERENCE_SPL, 20.0f, 120.0f, 0.01f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_ATTACK_MS, 0.0f, 3000.0f, 0.01f, 400.0f, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_RELEASE_MS, 0.0f, 3000.0f, 0.01f, 400.0f, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_TARGET_SPL, 20.0f, 120.0f, 0.01f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_MARIVANE, -24.0f, 24.0f, 0.01f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_MARIVANE_V2, -24.0f, 24.0f, 0.01f, noCentre, true, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_MARIVANE_V3, -48.0f, 48.0f, 0.01f, noCentre, true, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_MAX_RANGE_POSITIVE, 0.0f, 24.0f, 0.01f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_MAX_RANGE_NEGATIVE, -24.0f, 0.0f, 0.01f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_MARIVANE_MIN, -48.0f, 0.0f, 0.01f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_MARIVANE_MAX, 0.0f, 48.0f, 0.01f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_CALIBRATION_OFFSET, -48.0f, 12.0f, 0.01f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_REFERENCE_OFFSET_MIN, -48.0f, 0.0f, 0.01f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_REFERENCE_OFFSET_MAX, 0.0f, 48.0f, 0.01f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_GAIN_REDUCTION, -35.0f, 35.0f, 0.01f, noCentre, false, false, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_INPUT_GAIN, -24.0f, 24.0f, 0.01f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_INPUT_GAIN_V2, -24.0f, 24.0f, 0.01f, noCentre, true, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_OUTPUT_GAIN, -24.0f, 24.0f, 0.01f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_OUTPUT_GAIN_V2, -24.0f, 24.0f, 0.01f, noCentre, true, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_DRY_WET, 0.0f, 100.0f, 0.01f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_LOOKAHEAD_BUDGET, 0.0f, 65536.0f, 1.0f, noCentre, false, false, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, 0.0f, 3000.0f, 0.01f, noCentre, false, false, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_NUM, 0.0f, 32.0f, 0.01f, noCentre, false, false, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_DEN, 0.0f, 32.0f, 0.01f, noCentre, false, false, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_LOOKAHEAD_MS, 0.0f, 4000.0f, 0.01f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_LOOKAHEAD_MS_V2, 0.0f, 4000.0f, 0.01f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_FLOAT, PARAM_FLOAT_GAIN_CHANGE_WRITE, -35.0f, 35.0f, 0.01f, noCentre, false, true, PLUGIN_HOST_PLUGIN_ONLY },
    { PLUGIN_HOST_KIND_BOOL, PARAM_BOOL_DELTA_FIELD, 0.0f, 1.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_BOOL, PARAM_BOOL_BAR_MODE, 0.0f, 1.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_BOOL, PARAM_BOOL_PREFER_DARK, 0.0f, 1.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_BOOL, PARAM_BOOL_SHOW_AXIS, 0.0f, 1.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_BOOL, PARAM_BOOL_SHOW_AXIS_LINES, 0.0f, 1.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_BOOL, PARAM_BOOL_HOST_BPM, 0.0f, 1.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_BOOL, PARAM_BOOL_MINI_MODE, 0.0f, 1.0f, 0.0f, noCentre, false, false, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_BOOL, PARAM_BOOL_SHOW_ALT_AXIS, 0.0f, 1.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_BOOL, PARAM_BOOL_SHOW_ALT_AXIS_LINES, 0.0f, 1.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_BOOL, PARAM_BOOL_SHOW_SPECTRUM_PEAK, 0.0f, 1.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_BOOL, PARAM_BOOL_DELAY_COMPENSATION, 0.0f, 1.0f, 0.0f, noCentre, false, false, PLUGIN_HOST_PLUGIN_ONLY },
    { PLUGIN_HOST_KIND_BOOL, PARAM_BOOL_SHOW_PEAK_METER, 0.0f, 1.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_BOOL, PARAM_BOOL_SNAPSHOT_ENABLE_SRC, 0.0f, 1.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_BOOL, PARAM_BOOL_SNAPSHOT_ENABLE_TRG, 0.0f, 1.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_BOOL, PARAM_BOOL_SNAPSHOT_ENABLE_OUT, 0.0f, 1.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_BOOL, PARAM_BOOL_SNAPSHOT_FILL_SRC, 0.0f, 1.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_BOOL, PARAM_BOOL_SNAPSHOT_FILL_TRG, 0.0f, 1.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_BOOL, PARAM_BOOL_SNAPSHOT_FILL_OUT, 0.0f, 1.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_BOOL, PARAM_BOOL_SNAPSHOT_SHOW_SRC, 0.0f, 1.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_BOOL, PARAM_BOOL_SNAPSHOT_SHOW_TRG, 0.0f, 1.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_BOOL, PARAM_BOOL_SNAPSHOT_SHOW_OUT, 0.0f, 1.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_BOOL, PARAM_BOOL_ADAPTIVE_STARTUP, 0.0f, 1.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_BOOL, PARAM_BOOL_ADAPTIVE_EDGES, 0.0f, 1.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_BOOL, PARAM_BOOL_HISTOGRAM_HOLD, 0.0f, 1.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_BOOL, PARAM_BOOL_RANGE_AUTO, 0.0f, 1.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_BOOL, PARAM_BOOL_RANGE_PER_PANEL, 0.0f, 1.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_BOOL, PARAM_BOOL_BYPASS, 0.0f, 1.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_BOOL, PARAM_BOOL_SHOW_CONTOUR, 0.0f, 1.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_BOOL, PARAM_BOOL_APPLY_GAIN, 0.0f, 1.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_BOOL, PARAM_BOOL_ADAPTIVE_SPL, 0.0f, 1.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_BOOL, PARAM_BOOL_PLAY_CALIBRATION_SIGNAL, 0.0f, 1.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_ALWAYS },
    { PLUGIN_HOST_KIND_INT, PARAM_INT_GAIN_CHANGE_WRITE_MODE, 0.0f, 2.0f, 0.0f, noCentre, false, true, PLUGIN_HOST_PLUGIN_ONLY },
};
// clang-format on

static_assert (std::size (hostParameterRows) == PluginHostParameterTable::numPluginHostParameters);

// Links a float parameter to its unit text. This is kept apart from the parameter rows, so a new
// float parameter that has a unit needs an entry here as well as its row. Leaving the entry out is
// not an error: the lookup then falls through to its default result.
struct FloatUnit
{
    // A float parameter index, matching the index of a row of kind PLUGIN_HOST_KIND_FLOAT. An int
    // or bool index must not be used, since the numbers are compared without any kind.
    int index;
    // Points to a string literal, which lives as long as the program. The lookup can therefore
    // hand the pointer out directly, and nobody has to copy or free it.
    const char* unit;
};

// The units of the host floats, as their rows in the parameter table state them. Gains, offsets and
// gain changes are in dB, sound pressure levels in dB SPL (1 dB = 1 phon at 1 kHz); floats not listed
// (colours, visualiser, shader and panel settings, beats fractions, the dither strength, the Kaiser
// beta, the visualiser's loudness range and the adaptive threshold) carry no unit of their own.
// clang-format off
constexpr FloatUnit floatUnits[] = {
    { PARAM_FLOAT_HISTORY_LENGTH, "samples" },         { PARAM_FLOAT_HISTORY_LENGTH_SECS, "s" },
    { PARAM_FLOAT_HISTORY_LENGTH_MINS, "min" },        { PARAM_FLOAT_BPM, "BPM" },
    { PARAM_FLOAT_BLOCK_SIZE, "samples" },             { PARAM_FLOAT_BLOCK_SIZE_MS, "ms" },
    { PARAM_FLOAT_RMS_WINDOW_MS, "ms" },               { PARAM_FLOAT_MOMENTARY_WINDOW_MS, "ms" },
    { PARAM_FLOAT_SHORT_TERM_WINDOW_MS, "ms" },        { PARAM_FLOAT_REFERENCE_SPL, "dB SPL" },
    { PARAM_FLOAT_ATTACK_MS, "ms" },                   { PARAM_FLOAT_RELEASE_MS, "ms" },
    { PARAM_FLOAT_TARGET_SPL, "dB SPL" },              { PARAM_FLOAT_MARIVANE, "dB" },
    { PARAM_FLOAT_MARIVANE_V2, "dB" },                 { PARAM_FLOAT_MARIVANE_V3, "dB" },
    { PARAM_FLOAT_MAX_RANGE_POSITIVE, "dB" },          { PARAM_FLOAT_MAX_RANGE_NEGATIVE, "dB" },
    { PARAM_FLOAT_MARIVANE_MIN, "dB" },                { PARAM_FLOAT_MARIVANE_MAX, "dB" },
    { PARAM_FLOAT_CALIBRATION_OFFSET, "dB" },          { PARAM_FLOAT_REFERENCE_OFFSET_MIN, "dB" },
    { PARAM_FLOAT_REFERENCE_OFFSET_MAX, "dB" },        { PARAM_FLOAT_GAIN_REDUCTION, "dB" },
    { PARAM_FLOAT_INPUT_GAIN, "dB" },                  { PARAM_FLOAT_INPUT_GAIN_V2, "dB" },
    { PARAM_FLOAT_OUTPUT_GAIN, "dB" },                 { PARAM_FLOAT_OUTPUT_GAIN_V2, "dB" },
    { PARAM_FLOAT_DRY_WET, "%" },                      { PARAM_FLOAT_LOOKAHEAD_BUDGET, "samples" },
    { PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, "ms" },         { PARAM_FLOAT_LOOKAHEAD_MS, "ms" },
    { PARAM_FLOAT_LOOKAHEAD_MS_V2, "ms" },             { PARAM_FLOAT_GAIN_CHANGE_WRITE, "dB" },
};
// clang-format on
} // namespace

// Searches the unit table from the front; with 34 entries a plain scan is enough and the entries
// need no particular order. PARAM_FLOAT_DRY_WET, for instance, gives "%". Availability plays no
// part, so PARAM_FLOAT_GAIN_CHANGE_WRITE gives "dB" even when standalone, where its row is not
// visited.
const char* PluginHostParameterTable::getFloatUnit (int floatIndex) noexcept
{
    // The first match ends the search, so a second entry for the same index would have no effect.
    for (const auto& entry : floatUnits)
        if (entry.index == floatIndex)
            return entry.unit;
    // Indices without an entry, including ones that are no float parameter at all, end here. The
    // result is a valid string and not null, so callers can use it without a null check.
    return "";
}

// Makes one pass over the table and calls exactly one callback for each row that is not skipped,
// before moving to the next. Calls come in table order, not grouped by kind: after the ints,
// floats and bools, onInt is called once more for the gain-change write mode when running as a
// plugin. Code that collects parameters in the callbacks therefore gets them in host order, and
// must not take the first onFloat as the end of the ints.
void PluginHostParameterTable::visitRegisteredParameters (const FloatCallback& onFloat,
                                                          const IntCallback& onInt,
                                                          const BoolCallback& onBool)
{
    // Asked once before the loop, so that the whole pass works with one answer and the plugin-only
    // rows are either all visited or all left out.
    const bool standalone = PluginParams::isRunningStandalone();

    // Moving a row changes the order in which the callbacks see the parameters. The size check
    // after the table catches an added or removed row, but not a moved one.
    for (const auto& row : hostParameterRows)
    {
        // A skipped row leaves no gap or placeholder. The rows after it simply move up in the
        // sequence of calls, so a parameter's position among the calls can differ between plugin
        // and standalone while its index stays the same.
        if (standalone && row.availability == PLUGIN_HOST_PLUGIN_ONLY)
            continue;

        // There is no default case, which lets compilers that check switches over enums warn when
        // a kind is added without a case.
        switch (row.kind)
        {
            case PLUGIN_HOST_KIND_FLOAT:
                // The argument order differs from the field order of the row: automatable comes
                // before centre and symmetric. The attack row, for example, arrives as index
                // PARAM_FLOAT_ATTACK_MS, 0, 3000, 0.01, true, 400, false. Swapping the two bools
                // would compile without complaint, so keep this call in step with FloatCallback.
                onFloat (
                    row.index, row.min, row.max, row.interval, row.automatable, row.centre, row.symmetric);
                break;
            case PLUGIN_HOST_KIND_INT:
                // The casts cut off any fraction, so int rows must state whole limits: 127.0f
                // becomes 127, while 2.9f would become 2. Step, centre and symmetry are not passed
                // on. The channel index row arrives as PARAM_INT_CHANNEL_INDEX, 0, 127, true.
                onInt (row.index, static_cast<int> (row.min), static_cast<int> (row.max), row.automatable);
                break;
            case PLUGIN_HOST_KIND_BOOL:
                // Only the index and the automation flag go out, as off and on are the only
                // states. Changing min or max in a bool row therefore has no effect here. The mini
                // mode row arrives as PARAM_BOOL_MINI_MODE, false.
                onBool (row.index, row.automatable);
                break;
        }
    }
}

#pragma once

/** The control rules: what a parameter's change does to the surface's controls beyond showing its value.
    The surface runs them at each synchronisation for every parameter the relay marked, and for every
    parameter when it is built (LoudnessGuiStandard::applyPendingParameterChanges, build).

    The binding table (the top of the .cpp) names, by parameter id:
    - the enable rules: a control enabled exactly while one switch or mode holds (the leveler's times and
      rates by "rateMode", the visual range values by "rangeAuto", the learned compensation by
      "compensationLearn", the equalizer's bands by their switches); they live in the controls' bindings,
      which the binding set evaluates when the switch or mode is applied;
    - the parameters whose change lays the surface out again (what a page shows depends on them).

    Per kind (setFloatControl, setIntControl, setBoolControl): a float's slider takes its host
    parameter's range (a collapsed range disables it) and its value, and a range slider's thumb follows;
    the theme colours rebuild the look-and-feels. An int's box selects its value; the loudness type moves
    the range sliders to its group. A bool's toggle shows its value; "rangeAuto" enables the visualiser's
    range sliders.

    Threads: [message]. */

#include "framework/gui/params/PluginParamBinding.h"

#include <memory>
#include <vector>

class LoudnessGuiStandard;

class LoudnessControlRules
{
public:
    /** A line of a binding table: a parameter's control and the conditions it is enabled under (all
        must hold). */
    struct EnableRule
    {
        PluginParamRef control;
        std::vector<PluginParamCondition> when;
    };

    /** Gives `surface` its control rules: the enable rules to its controls' bindings and the rule that
        runs for each applied parameter (the surface keeps the rules alive). [message] */
    static void install (LoudnessGuiStandard& surface);
    /** Gives the controls of a binding table their enable rules (a page's table, at its install). */
    static void installEnableRules (LoudnessGuiStandard& surface, const std::vector<EnableRule>& table);

    explicit LoudnessControlRules (LoudnessGuiStandard& surface) : surface (surface) {}

    /** The rule of a parameter that was applied (by kind, with the store's value). */
    void apply (PluginParamRef ref);

    /** A float's slider: its host parameter's range (a collapsed range disables it), the value, the range
        slider's thumb, and the index's side effects (theme colours, layout requests). */
    void setFloatControl (int index, float value);
    /** An int's combo box: the item of the value, then the rate-mode rule or a layout request. */
    void setIntControl (int index, int value);
    /** The controls that read the rate mode follow it (time and beat controls enabled unless the mode is
        2, rate sliders unless it is 0), then a layout request. */
    void rateModeChanged (int mode);
    /** A bool's toggle and its side effects (see the binding table). */
    void setBoolControl (int index, bool value);
    /** The equalizer controls enabled by their band switches. */
    void updateEqualizerControlsEnabled();

    /** Whether a change of the parameter lays the surface out again (the binding table). [any] */
    [[nodiscard]] static bool laysOut (PluginParamRef ref) noexcept;

private:
    void showBindings (PluginParamRef ref);

    LoudnessGuiStandard& surface;
};

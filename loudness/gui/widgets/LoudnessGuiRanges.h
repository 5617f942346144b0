#pragma once

/** The two-value range sliders of the control page, each bound to a (min, max) pair of float parameters:
    source and target ranges in LUFS and in dBFS, and the visualiser's loudness, delta and sample ranges.
    A moved slider writes its pair when the pair keeps its order (a strict one for every pair but the
    targets) and otherwise springs back to the stored pair. The loudness type decides which pair group
    (LUFS or dBFS: peak types use dBFS) follows the parameters; "rangeAuto" on disables the visualiser's
    three sliders. The owner (the control surface) places the sliders. [message] */

#include "loudness/gui/widgets/LoudnessRangeSlider.h"

#include <array>
#include <functional>
#include <memory>

class PluginParams;

class LoudnessGuiRanges
{
public:
    /** One slot: the pair, the double-click values, the look-and-feel slot and the ordering rule. */
    struct Slot
    {
        int minParameter, maxParameter;
        bool created;
        float resetMin, resetMax;
        int lookAndFeelSlot;
        bool strict; ///< min < max (else min <= max)
    };
    static constexpr int numSlots = 9;
    /** The slots in their order: source LUFS, target LUFS, source dBFS, target dBFS, source percentile,
        distribution (both not built in this product), visualiser loudness, delta, sample. */
    static const std::array<Slot, numSlots>& getSlots() noexcept;
    /** Whether `slot` accepts the pair (its ordering rule). */
    [[nodiscard]] static bool accepts (const Slot& slot, float min, float max) noexcept;
    /** The slot of the pair holding float `index`, or -1. */
    [[nodiscard]] static int findSlot (int index) noexcept;
    /** Whether an accepted pair is written max first: when the new min would not keep its order with the
        stored max (the pair moved up past it). Either order keeps every intermediate pair ordered. */
    [[nodiscard]] static bool writesMaxFirst (const Slot& slot, float newMin, float storedMax) noexcept;
    /** Writes an accepted pair in the order writesMaxFirst gives. */
    static void writePair (PluginParams& params, const Slot& slot, float min, float max);
    /** Whether a loudness type uses the dBFS pairs (the peak types 3, 4, 8 and 9). */
    [[nodiscard]] static bool usesDbfsPairs (int loudnessType) noexcept;

    /** Creates the seven sliders as children of `parent` (behind its other children). */
    LoudnessGuiRanges (PluginParams& params, juce::Component& parent);
    ~LoudnessGuiRanges();

    /** The slider of a slot (null for a slot not built). */
    [[nodiscard]] LoudnessRangeSlider* getSlider (int slot) const noexcept
    {
        return sliders[(size_t) slot].get();
    }

    /** Each slider's range from `rangeOf(min parameter)` (start, end; an end not above the start gives a
        single-value range). */
    void updateSliderRanges (const std::function<juce::NormalisableRange<float> (int)>& rangeOf);
    /** Installs the value-change callbacks (write the accepted pair, else spring back). */
    void attach();
    /** Thumbs of the group of `loudnessType` (13: the current type) from their parameters, when that
        group is the current type's. */
    void updateRangesFromParameters (int loudnessType);
    /** One thumb without notification: 62 to 67 always, 29 to 36 only in the current type's group. */
    void setRangeSliderValue (int parameterIndex, float value);
    /** "loudnessTypeV2" changed: the thumbs of that type's group. */
    void onLoudnessTypeChanged (int index, int value);
    /** "rangeAuto" changed: the visualiser's sliders are enabled exactly when it is off. */
    void onRangeAutoChanged (int index, bool value);

    /** A touched float parameter: `report` gets the parameter's identifier and its range slider (nothing
        for an index outside the pairs). The caller decides whether a capture run is on (the editor asks
        only while its capture run is active). */
    void floatTouched (int index, const std::function<void (const char*, juce::Component&)>& report) const;

private:
    PluginParams& params;
    std::array<std::unique_ptr<LoudnessRangeSlider>, numSlots> sliders;
};

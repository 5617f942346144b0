#pragma once

/** What the optional-feature components (guard meter, limiter chips, equalizer) need from the product
    beside the parameter store: the theme's four colours and the host parameter of a float index (its
    range and default). Both are read through the interface pointers of an observer. The host lookup is
    virtual so that a configuration whose host parameters differ (or a test) can supply its own.
    Threads: [message]. */

#include "loudness/measurement/LoudnessInterfaces.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace LoudnessOptional
{
/** Theme colour slot 0..3 (source, normal, target, output) of the attached theme record; the product's
    default light colours while none is attached. */
juce::Colour getThemeColour (const LoudnessInterfacePointers& interfaces, int slot) noexcept;

/** A float's registered host parameter as the components use it. */
struct HostFloat
{
    juce::NormalisableRange<float> range;
    float defaultValue = 0.0f;
};

/** Finds the registered host parameter of a float index. */
class HostParameterLookup
{
public:
    virtual ~HostParameterLookup() = default;
    /** The host parameter of float `index` of the attached processor; none without a processor or when
        the index is not registered. */
    [[nodiscard]] virtual std::optional<HostFloat> findFloat (const LoudnessInterfacePointers& interfaces,
                                                              int index) const;
};

/** The lookup of the processor's registered parameters (shared, stateless). */
const HostParameterLookup& getProcessorLookup() noexcept;
} // namespace LoudnessOptional

/*
 * Lets a test treat the filter shapes as data. A loop over allShapes picks a Shape, the predicates
 * tell which parameters matter to it, and designWith passes it through the switch in designInto to
 * the matching designer. The coefficientsOf overloads then turn either section type into the plain
 * coefficients that the reference code works with. Adding a shape means extending the list, the
 * names and the switch together.
 */
#pragma once

// Calls the designer of a shape, in the double or the float form, so that tests can run one table over
// every design.

#include "loudness/contour/LoudnessBiquad.h"
#include "loudness/contour/tests/BiquadReference.h"

#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace biquad_designs
{
using biquad_reference::Shape;

inline constexpr float infinity = std::numeric_limits<float>::infinity();
// Quiet, so it passes through arithmetic without trapping. It compares unequal to everything,
// itself included, so results have to be tested with std::isnan.
inline constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// Tests that loop over this list cover just the shapes named in it.
inline const std::vector<Shape> allShapes { Shape::FIRST_ORDER_LOW_PASS,
                                            Shape::FIRST_ORDER_HIGH_PASS,
                                            Shape::LOW_PASS,
                                            Shape::HIGH_PASS,
                                            Shape::BAND_PASS,
                                            Shape::NOTCH,
                                            Shape::PEAK,
                                            Shape::LOW_SHELF,
                                            Shape::HIGH_SHELF };

inline std::string nameOf (Shape shape)
{
    // Indexed by the numeric value of the enumerator, so the order must follow the declaration of
    // Shape. The index is not range checked.
    static const char* names[] = { "first-order low pass",
                                   "first-order high pass",
                                   "low pass",
                                   "high pass",
                                   "band pass",
                                   "notch",
                                   "peak",
                                   "low shelf",
                                   "high shelf" };
    return names[static_cast<int> (shape)];
}

inline bool isShelf (Shape shape)
{
    return shape == Shape::LOW_SHELF || shape == Shape::HIGH_SHELF;
}

// True for shelves as well, whose q argument carries the slope.
inline bool usesQ (Shape shape)
{
    return shape != Shape::FIRST_ORDER_LOW_PASS && shape != Shape::FIRST_ORDER_HIGH_PASS;
}

inline bool usesGain (Shape shape)
{
    return shape == Shape::PEAK || isShelf (shape);
}

/** Every shape but the notch has a float form. */
inline bool hasFloatForm (Shape shape)
{
    return shape != Shape::NOTCH;
}

/** Designs `shape` into `section` (an EqSection or a FloatSection); q is the slope for shelves. A
    FloatSection notch is left as it is (there is no float form). */
template <typename Section>
void designInto (Section& section, Shape shape, double fs, float f, float q, float gainDb)
{
    using namespace LoudnessBiquad;
    // There is no default case, so a value outside the enumerators leaves the section unchanged.
    switch (shape)
    {
        case Shape::FIRST_ORDER_LOW_PASS:
            designFirstOrderLowPass (section, fs, f);
            break;
        case Shape::FIRST_ORDER_HIGH_PASS:
            designFirstOrderHighPass (section, fs, f);
            break;
        case Shape::LOW_PASS:
            designLowPass (section, fs, f, q);
            break;
        case Shape::HIGH_PASS:
            designHighPass (section, fs, f, q);
            break;
        case Shape::BAND_PASS:
            designBandPass (section, fs, f, q);
            break;
        case Shape::NOTCH:
            // The condition is settled at compile time and the call is discarded for a
            // FloatSection. An ordinary if would still have to compile designNotch for that type.
            if constexpr (std::is_same_v<Section, EqSection>)
                designNotch (section, fs, f, q);
            break;
        case Shape::PEAK:
            designPeak (section, fs, f, q, gainDb);
            break;
        case Shape::LOW_SHELF:
            designLowShelf (section, fs, f, q, gainDb);
            break;
        case Shape::HIGH_SHELF:
            designHighShelf (section, fs, f, q, gainDb);
            break;
    }
}

/** A fresh section of `shape`. */
template <typename Section = EqSection>
Section designWith (Shape shape, double fs, float f, float q, float gainDb)
{
    // For a FloatSection notch this default-constructed section is returned as it is, so callers
    // check hasFloatForm first.
    Section section;
    designInto (section, shape, fs, f, q, gainDb);
    return section;
}

// The order b0, b1, b2, a1, a2 must match the fields of Coefficients. The mixed and mix settings
// are dropped, so the result describes the filter before any blending with its input.
inline biquad_reference::Coefficients coefficientsOf (const EqSection& s)
{
    return { s.b0, s.b1, s.b2, s.a1, s.a2 };
}

// Widening float to double is exact, so a response computed from these values shows the effect of
// the rounded coefficients alone.
inline biquad_reference::Coefficients coefficientsOf (const FloatSection& s)
{
    return { s.b0, s.b1, s.b2, s.a1, s.a2 };
}
} // namespace biquad_designs

// Host parameters as a plug-in: the fixed list with identifiers, names, ranges and attributes,
// the float ranges (skew, symmetric skew, exact decimal snapping) and the store overrides.

#include "framework/core/params/PluginParamTexts.h"
#include "framework/plugin/PluginAudioProcessor.h"
#include "framework/plugin/PluginHostFloatRange.h"
#include "tests/vst3host/ExpectedHostParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace MARIVANE_UNITY_ID
{

namespace
{
using expected_host_parameters::ExpectedKind;
using expected_host_parameters::rows;

// Used below as a proportion that no range may pass on, and as the fourth argument of a plain
// range's create call.
constexpr float infinity = std::numeric_limits<float>::infinity();
} // namespace

// Walks the expected rows and the processor's parameters side by side. A row's position is its
// host index, so inserting, removing or reordering a parameter shifts the rows after it and fails
// here. Each row is checked as a host sees it, then through the lookups of its own kind.
TEST (HostParameters, FixedListInHostOrder)
{
    PluginAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), 127);

    int floats = 0, ints = 0, bools = 0;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        const int hostIndex = static_cast<int> (i);
        SCOPED_TRACE (juce::String (hostIndex) + " " + row.id);
        // The processor hands out base-class pointers, while paramID and the normalisable range
        // need the ranged type. The assertion below stops the test before a null result is used.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[hostIndex]);
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (parameter->paramID, juce::String (row.id));
        EXPECT_EQ (parameter->getVersionHint(), 1);
        // The argument is a maximum length; 1024 leaves room for the whole name, so the comparison
        // does not depend on shortening.
        EXPECT_EQ (parameter->getName (1024), juce::String (row.name));
        EXPECT_EQ (parameter->isAutomatable(), row.automatable);
        EXPECT_EQ (parameter->isMetaParameter(), row.meta);
        EXPECT_EQ (parameter->getLabel(), juce::String (expected_host_parameters::unitOf (row.id)));
        // Ints and bools are steps for a host (a list, a switch), floats continuous.
        EXPECT_EQ (parameter->isDiscrete(), row.kind != ExpectedKind::Float);
        if (row.kind == ExpectedKind::Int)
        {
            // Both ends count: a range from 0 to 11 has 12 steps.
            EXPECT_EQ (parameter->getNumSteps(), static_cast<int> (row.max - row.min) + 1);
        }

        const auto& range = parameter->getNormalisableRange();
        // The expected limits are cast to float first, because the range stores floats.
        // EXPECT_FLOAT_EQ then allows only a few units in the last place.
        EXPECT_FLOAT_EQ (range.start, static_cast<float> (row.min));
        EXPECT_FLOAT_EQ (range.end, static_cast<float> (row.max));

        switch (row.kind)
        {
            case ExpectedKind::Float:
                ++floats;
                // Checks the round trip: the host index leads to the index within the kind, and
                // that index must lead back to this very parameter object, not merely to an equal
                // one.
                EXPECT_EQ (processor.getFloatIndexForHostIndex (hostIndex), row.index);
                EXPECT_EQ (processor.getFloatParameter (row.index), parameter);
                EXPECT_FLOAT_EQ (range.interval, static_cast<float> (row.interval));
                EXPECT_TRUE (PluginAudioParameterState::isFloatRegistered (row.index));
                break;
            case ExpectedKind::Int:
                ++ints;
                EXPECT_EQ (processor.getIntIndexForHostIndex (hostIndex), row.index);
                EXPECT_EQ (processor.getIntParameter (row.index), parameter);
                EXPECT_TRUE (PluginAudioParameterState::isIntRegistered (row.index));
                break;
            case ExpectedKind::Bool:
                ++bools;
                EXPECT_EQ (processor.getBoolIndexForHostIndex (hostIndex), row.index);
                EXPECT_EQ (processor.getBoolParameter (row.index), parameter);
                EXPECT_TRUE (PluginAudioParameterState::isBoolRegistered (row.index));
                break;
        }
        // The cases above prove only the matching lookup. This proves the other side for floats: a
        // host index of an int or bool must give a negative float index, so the sign alone tells
        // whether the parameter is a float.
        EXPECT_EQ (processor.getFloatIndexForHostIndex (hostIndex) >= 0, row.kind == ExpectedKind::Float);
    }
    // 67 + 29 + 31 = 127, the size asserted at the top. As the loop runs over the expected rows,
    // this sum also shows that no host parameter was left without a row. A new parameter therefore
    // needs its row, its kind's count and the total changed together.
    EXPECT_EQ (floats, 67);
    EXPECT_EQ (ints, 29);
    EXPECT_EQ (bools, 31);

    // Categories: gains and the gain-reduction meter.
    EXPECT_EQ (processor.getFloatParameter (PARAM_FLOAT_INPUT_GAIN_V2)->getCategory(),
               juce::AudioProcessorParameter::inputGain);
    EXPECT_EQ (processor.getFloatParameter (PARAM_FLOAT_OUTPUT_GAIN_V2)->getCategory(),
               juce::AudioProcessorParameter::outputGain);
    EXPECT_EQ (processor.getFloatParameter (PARAM_FLOAT_GAIN_REDUCTION)->getCategory(),
               juce::AudioProcessorParameter::compressorLimiterGainReductionMeter);
    // An ordinary control must stay generic, so that a category given to the gains and the meter
    // does not spread to other floats.
    EXPECT_EQ (processor.getFloatParameter (PARAM_FLOAT_ATTACK_MS)->getCategory(),
               juce::AudioProcessorParameter::genericParameter);
}

// Takes each int value to text and back to its proportion. Rows listed in numericInts must show
// plain digits; the others must show the names from getIntChoiceText, which also have to be
// readable back in another case, with blanks around them, and cut short for a small field.
TEST (HostParameters, IntParametersShowAndReadTheirChoiceNames)
{
    PluginAudioProcessor processor;
    // The comparison goes through juce::String because == on two C strings would compare their
    // addresses, not their letters.
    const auto isNumeric = [] (const char* id) {
        for (const char* numeric : expected_host_parameters::numericInts)
            if (juce::String (numeric) == id)
                return true;
        return false;
    };
    int named = 0;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        if (row.kind != ExpectedKind::Int)
            continue;
        SCOPED_TRACE (row.id);
        auto* intParameter = processor.getIntParameter (row.index);
        ASSERT_NE (intParameter, nullptr);
        // JUCE keeps the int parameter's text functions private: the host calls them through the base.
        juce::RangedAudioParameter* parameter = intParameter;
        // Text functions work on proportions from 0 to 1, not on the int itself: in a range from 0
        // to 4, value 1 is 0.25. The checks below compare exactly, so reading a text must give the
        // identical float.
        const auto proportionOf = [&] (int value) {
            return parameter->convertTo0to1 (static_cast<float> (value));
        };
        const int lowest = static_cast<int> (row.min), highest = static_cast<int> (row.max);
        if (isNumeric (row.id))
        {
            for (int v = lowest; v <= highest; ++v)
            {
                EXPECT_EQ (parameter->getText (proportionOf (v), 64), juce::String (v));
                EXPECT_EQ (parameter->getValueForText (juce::String (v)), proportionOf (v));
            }
            continue;
        }
        ++named;
        for (int v = lowest; v <= highest; ++v)
        {
            // The table holds UTF-8, which has to be decoded explicitly, since JUCE's plain
            // constructor for C strings expects ASCII. An empty name ends the test, as it could
            // not be told from other empty names when read back.
            const auto name = juce::String::fromUTF8 (getIntChoiceText (row.index, v));
            ASSERT_TRUE (name.isNotEmpty()) << v;
            EXPECT_EQ (parameter->getText (proportionOf (v), 1024), name);
            EXPECT_EQ (parameter->getValueForText (name), proportionOf (v)) << name;
            // As a user types it: another case, blanks around.
            EXPECT_EQ (parameter->getValueForText ("  " + name.toLowerCase() + " "), proportionOf (v))
                << name;
        }
        // A text that names no choice leaves the value where it is.
        *intParameter = highest;
        // The value was set to the highest choice on purpose: its proportion is 1, so a parser
        // that fell back to zero or to the first choice would be noticed.
        EXPECT_EQ (parameter->getValueForText ("no such choice"), proportionOf (highest));
        // A host's short field gets the start of the name.
        EXPECT_EQ (parameter->getText (proportionOf (lowest), 4),
                   juce::String::fromUTF8 (getIntChoiceText (row.index, lowest)).substring (0, 4));
    }
    // Of the 29 int parameters, 23 have names, which leaves 6 shown as numbers. Moving a row into
    // or out of numericInts changes this count.
    EXPECT_EQ (named, 23);

    // What the lists say, for a few rows as a user reads them.
    for (const auto& expected : expected_host_parameters::choices)
    {
        SCOPED_TRACE (expected.id);
        juce::RangedAudioParameter* parameter = nullptr;
        for (auto* p : processor.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioParameterInt*> (p);
                withId != nullptr && withId->paramID == expected.id)
                parameter = withId;
        ASSERT_NE (parameter, nullptr);
        int count = 0;
        for (const char* name : expected.names)
        {
            // A null entry ends a list that is shorter than its array.
            if (name == nullptr)
                break;
            // The count doubles as the value: the first name is checked at 0, the second at 1.
            // Lists in this table therefore have to belong to parameters that start at 0.
            EXPECT_EQ (parameter->getText (parameter->convertTo0to1 (static_cast<float> (count++)), 1024),
                       juce::String::fromUTF8 (name));
        }
        // Without this, a choice added at the end of the parameter but not to the expected list
        // would go unnoticed.
        EXPECT_EQ (parameter->getNumSteps(), count);
    }
}

TEST (HostParameters, RegisteredRecordAndDefaults)
{
    // These queries are static and run before this test builds a processor, so the record has to
    // answer without an instance.
    EXPECT_TRUE (PluginAudioParameterState::isFloatRegistered (PARAM_FLOAT_GAIN_CHANGE_WRITE))
        << "plug-in only row";
    EXPECT_TRUE (PluginAudioParameterState::isBoolRegistered (PARAM_BOOL_DELAY_COMPENSATION));
    EXPECT_TRUE (PluginAudioParameterState::isIntRegistered (PARAM_INT_GAIN_CHANGE_WRITE_MODE));
    // The first two lie just outside the valid indices, one on each side. The third is a valid
    // store index that has no host parameter, which must also give false.
    for (const int index :
         { -1, PluginParams::numFloats, static_cast<int> (PARAM_FLOAT_LIMITER_LOOKAHEAD_MS) })
        EXPECT_FALSE (PluginAudioParameterState::isFloatRegistered (index)) << index;
    EXPECT_FALSE (PluginAudioParameterState::isIntRegistered (PluginParams::numInts));
    EXPECT_FALSE (PluginAudioParameterState::isBoolRegistered (-1));

    PluginAudioProcessor processor;
    // An index without a host parameter returns the caller's fallback, whether it is a valid store
    // index, as here, or out of range, as in the next three lines. The fallbacks are unusual
    // values, so a plain zero or false would not pass.
    EXPECT_EQ (processor.getFloatDefault (PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, -7.5f), -7.5f);
    EXPECT_EQ (processor.getFloatDefault (-1, 3.0f), 3.0f);
    EXPECT_EQ (processor.getIntDefault (PluginParams::numInts, 9), 9);
    EXPECT_TRUE (processor.getBoolDefault (PluginParams::numBools, true));

    // The host default of each parameter is the store's value at registration.
    for (int i = 0; i < PluginParams::numFloats; ++i)
    {
        // Store indices without a host parameter are skipped; for them the default would only be
        // the fallback passed in.
        if (processor.getFloatParameter (i) != nullptr)
        {
            EXPECT_NEAR (processor.getFloatDefault (i, 0.0f), processor.getParams().getFloat (i), 1.0e-3)
                << PluginParams::getFloatId (i);
        }
    }
    for (int i = 0; i < PluginParams::numInts; ++i)
    {
        if (processor.getIntParameter (i) != nullptr)
        {
            EXPECT_EQ (processor.getIntDefault (i, -1), processor.getParams().getInt (i))
                << PluginParams::getIntId (i);
        }
    }
    for (int i = 0; i < PluginParams::numBools; ++i)
    {
        if (processor.getBoolParameter (i) != nullptr)
        {
            EXPECT_EQ (processor.getBoolDefault (i, false), processor.getParams().getBool (i))
                << PluginParams::getBoolId (i);
        }
    }

    // This is the category that the gain-reduction parameter carries in the fixed-list test. Gain
    // controls and generic parameters must not count as meters.
    EXPECT_TRUE (PluginAudioParameterState::isMeterCategory (
        juce::AudioProcessorParameter::compressorLimiterGainReductionMeter));
    EXPECT_TRUE (PluginAudioParameterState::isMeterCategory (juce::AudioProcessorParameter::otherMeter));
    EXPECT_FALSE (PluginAudioParameterState::isMeterCategory (juce::AudioProcessorParameter::outputGain));
    EXPECT_FALSE (
        PluginAudioParameterState::isMeterCategory (juce::AudioProcessorParameter::genericParameter));
}

TEST (HostParameters, SkewedAndSymmetricMappings)
{
    PluginAudioProcessor processor;
    const auto& attack = processor.getFloatParameter (PARAM_FLOAT_ATTACK_MS)->getNormalisableRange();
    const auto& inputGain = processor.getFloatParameter (PARAM_FLOAT_INPUT_GAIN_V2)->getNormalisableRange();

    // With this skew the middle of the attack control gives 0.5 ^ (1 / 0.3440) = 0.1333 of the
    // range, and 0.1333 * 3000 = 400, the centre case below.
    EXPECT_NEAR (attack.skew, 0.3440102f, 1.0e-6f);
    EXPECT_FALSE (attack.symmetricSkew);
    EXPECT_EQ (inputGain.skew, 0.5f);
    // A symmetric skew bends both halves away from the middle. At 0.75 the distance from the
    // middle is 0.5 of a half; 0.5 ^ (1 / 0.5) = 0.25, and a quarter of a 24 dB half is +6 dB. At
    // 0.25 the same sum gives -6 dB.
    EXPECT_TRUE (inputGain.symmetricSkew);

    struct Case
    {
        const juce::NormalisableRange<float>* range;
        float proportion;
        float value;
        // Zero demands an exact hit: the ends of the range and the gain's centre must not drift by
        // rounding, while values that pass through a power get some room.
        float tolerance;
        const char* label;
    };
    const Case cases[] = {
        { &attack, 0.5f, 400.0f, 0.01f, "attack centre" },
        { &attack, 0.0f, 0.0f, 0.0f, "attack start" },
        { &attack, 1.0f, 3000.0f, 0.0f, "attack end" },
        { &inputGain, 0.5f, 0.0f, 0.0f, "gain centre" },
        { &inputGain, 0.75f, 6.0f, 1.0e-4f, "gain +6 dB" },
        { &inputGain, 0.25f, -6.0f, 1.0e-4f, "gain -6 dB" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_NEAR (c.range->convertFrom0to1 (c.proportion), c.value, c.tolerance);
        EXPECT_NEAR (c.range->convertTo0to1 (c.value), c.proportion, 1.0e-5f);
    }

    // Proportions outside [0, 1] or not finite never leave the range.
    for (const float p : { -1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN(), infinity, -infinity })
    {
        // NaN is the hard case: it compares false with both limits, so a clamp made of plain
        // comparisons would let it through.
        const float v = attack.convertFrom0to1 (p);
        EXPECT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 3000.0f) << p;
    }
}

TEST (HostParameters, SnapsToExactDecimalSteps)
{
    PluginAudioProcessor processor;
    struct Case
    {
        int floatIndex;
        float input;
        float expected;
        const char* label;
    };
    // The block size starts at 0.1 with steps of 0.01, so 0.126 is 2.6 steps up, rounds to 3 and
    // gives 0.13. Adding float steps to the start can land on a neighbour of the wanted decimal,
    // which the 0.17 case rules out. The attack case shows that snapping works on the value, so
    // the skew has no part in it.
    const Case cases[] = {
        { PARAM_FLOAT_BLOCK_SIZE_MS, 0.123f, 0.12f, "down" },
        { PARAM_FLOAT_BLOCK_SIZE_MS, 0.126f, 0.13f, "up" },
        { PARAM_FLOAT_BLOCK_SIZE_MS, 0.05f, 0.1f, "below start" },
        { PARAM_FLOAT_BLOCK_SIZE_MS, 45.0f, 40.0f, "above end" },
        { PARAM_FLOAT_BLOCK_SIZE_MS, 0.17f, 0.17f, "the float nearest to 0.17, not 0.1 + 7 steps" },
        { PARAM_FLOAT_HISTORY_LENGTH, 1000.4f, 1000.0f, "step 1" },
        { PARAM_FLOAT_ATTACK_MS, 123.456f, 123.46f, "skewed range" },
        { PARAM_FLOAT_DELTA_X, -3.0004f, -3.0f, "negative start, step 0.001" },
        { PARAM_FLOAT_BLOCK_SIZE_MS, std::numeric_limits<float>::quiet_NaN(), 0.1f, "NaN gives start" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto& range = processor.getFloatParameter (c.floatIndex)->getNormalisableRange();
        // The comparison is exact on purpose: a tolerance would hide the last-bit differences this
        // test is about.
        EXPECT_EQ (range.snapToLegalValue (c.input), c.expected);
    }

    // A plain interval that is no reciprocal of a whole number keeps JUCE's own rounding.
    const auto plain = PluginHostFloatRange::create (0.0f, 10.0f, 0.3f, infinity, false);
    // 1 / 0.3 is not whole, unlike 1 / 0.01 = 100. The rounding is 1.0 / 0.3 = 3.33, down to 3
    // steps, and 3 * 0.3 = 0.9.
    EXPECT_NEAR (plain.snapToLegalValue (1.0f), 0.9f, 1.0e-6f);
    // The skew that puts 400 in the middle is ln(0.5) / ln(400 / 3000) = -0.6931 / -2.0149 =
    // 0.3440, the value the attack parameter carries.
    EXPECT_NEAR (PluginHostFloatRange::skewForCentre (0.0f, 3000.0f, 400.0f), 0.3440102f, 1.0e-6f);
}

// Shows that the store itself enforces the host's limits, so a value set directly in it is clamped
// too and cannot differ from what the host parameter shows.
TEST (HostParameters, HostRangesBecomeStoreOverrides)
{
    PluginAudioProcessor processor;
    auto& store = processor.getParams();

    // 10 lies below the host minimum of 32. Both the store and the parameter must end at 32, so
    // the clamped value, not the requested one, reaches the host side.
    store.setFloat (PARAM_FLOAT_BLOCK_SIZE, false, nullptr, 10.0f);
    EXPECT_EQ (store.getFloat (PARAM_FLOAT_BLOCK_SIZE), 32.0f);
    EXPECT_EQ (processor.getFloatParameter (PARAM_FLOAT_BLOCK_SIZE)->get(), 32.0f);

    store.setInt (PARAM_INT_CHANNEL_INDEX, 500, false, nullptr);
    EXPECT_EQ (store.getInt (PARAM_INT_CHANNEL_INDEX), 127);

    float min = 0, max = 0, interval = 0;
    // The result tells whether the index has a range override; the limits and the step come back
    // through the three references.
    ASSERT_TRUE (store.getFloatRange (PARAM_FLOAT_ATTACK_MS, min, max, interval));
    EXPECT_EQ (min, 0.0f);
    EXPECT_EQ (max, 3000.0f);
    EXPECT_EQ (interval, 0.01f);
    EXPECT_FALSE (store.getFloatRange (PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, min, max, interval))
        << "not a host parameter";

    // Without registering: only the modes and the latency-shaping floats get their host ranges.
    PluginParams bare;
    // This store belongs to no processor, so the ranges found afterwards can come only from this
    // call. The block size and the loudness type have theirs, while the attack, which had one in
    // the processor's store above, has none.
    PluginAudioParameterState::applyModeAndLatencyRanges (bare);
    EXPECT_TRUE (bare.getFloatRange (PARAM_FLOAT_BLOCK_SIZE, min, max, interval));
    EXPECT_EQ (min, 32.0f);
    EXPECT_FALSE (bare.getFloatRange (PARAM_FLOAT_ATTACK_MS, min, max, interval));
    int intMin = 0, intMax = 0;
    EXPECT_TRUE (bare.getIntRange (PARAM_INT_LOUDNESS_TYPE_V2, intMin, intMax));
    EXPECT_EQ (intMax, 11);
}
} // namespace MARIVANE_UNITY_ID

/*
 * Turns command-line arguments into timed value ranges and plays them back onto parameters and
 * special actions. addAutomationParameters collects the host parameters in automatable and parses
 * matching arguments into ranges through addRange and addSpecialRange. processAutomation is then
 * called with a time: it reads the current values, applies each range that has started through the
 * set or handler callback and removes those that have ended. getStoreValue and setStoreValue
 * convert between the float values used here and the typed parameter store.
 */
#include "framework/standalone/capture/PluginCaptureAutomation.h"

#include "framework/core/params/PluginParams.h"

#include <cmath>

namespace PluginCaptureAutomationDetail
{
// The position in this table is the special's code, so the order has to match the SPECIAL
// constants used elsewhere, such as SPECIAL_TEXT_BUBBLE in isTextSpecial.
constexpr const char* specialNames[PluginCaptureAutomation::NUM_SPECIALS] = {
    "loop",      "zoom",       "load",       "optimize",    "export",    "startPlayback",
    "terminate", "textBubble", "sampleRate", "autoPanZoom", "reference", "captureView"
};

/** Truncates toward zero, saturating at the int range (a script value may be any float). */
int truncateToInt (float value) noexcept
{
    if (std::isnan (value))
        return 0;
    // 2147483520 is the largest float below 2^31. Converting a float outside the int range is
    // undefined in C++, so the limits are tested before the cast; -2.7 gives -2.
    if (value >= 2147483520.0f)
        return std::numeric_limits<int>::max();
    if (value <= -2147483648.0f)
        return std::numeric_limits<int>::min();
    return (int) value;
}

/** Rounds half away from zero, saturating at the int range. */
int roundToInt (float value) noexcept
{
    // 2.5 becomes floor (3.0) = 3 and -2.5 becomes ceil (-3.0) = -3. Working in double keeps the
    // added 0.5 exact for large values. NaN passes both limit tests, so callers have to keep it
    // out, as setStoreValue does.
    const double rounded =
        value < 0.0f ? std::ceil ((double) value - 0.5) : std::floor ((double) value + 0.5);
    if (rounded >= (double) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (rounded <= (double) std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return (int) rounded;
}

bool isTextSpecial (int kind, int index) noexcept
{
    return kind == PluginCaptureAutomation::kindSpecial &&
           (index == PluginCaptureAutomation::SPECIAL_TEXT_BUBBLE ||
            index == PluginCaptureAutomation::SPECIAL_CAPTURE_VIEW);
}

/** Drops a leading single or double quote and, when present, a quote at the end. */
juce::String unquote (const juce::String& text)
{
    // Text without a leading quote is returned whole, even if it ends in one. The two quotes need
    // not be of the same kind, and a lone quote gives empty text.
    if (! (text.startsWithChar ('\'') || text.startsWithChar ('"')))
        return text;
    auto inner = text.substring (1);
    if (inner.endsWithChar ('\'') || inner.endsWithChar ('"'))
        inner = inner.dropLastCharacters (1);
    return inner;
}
} // namespace PluginCaptureAutomationDetail

juce::String PluginCaptureAutomation::getSpecialName (int code)
{
    if (code < 0 || code >= NUM_SPECIALS)
        return {};
    return PluginCaptureAutomationDetail::specialNames[code];
}

float PluginCaptureAutomation::parseTime (const juce::String& text)
{
    juce::StringArray fields;
    fields.addTokens (text, ":", "");
    // Only three fields are read as hours, minutes and seconds: 1:02:03 gives 3600 + 120 + 3 =
    // 3723. Other text is read as plain seconds, such as 90.5.
    if (fields.size() == 3)
        return fields[0].getFloatValue() * 3600.0f + fields[1].getFloatValue() * 60.0f +
               fields[2].getFloatValue();
    return text.getFloatValue();
}

bool PluginCaptureAutomation::addRange (std::list<Range>& ranges,
                                        const juce::String& argument,
                                        int kind,
                                        int index)
{
    juce::StringArray fields;
    // Splits name, value, start and end at = and commas: --zoom=2,1,3 gives value 2 from second 1
    // to 3. Single quotes protect separators, so a text may contain commas; the quotes stay in the
    // field until unquote removes them.
    fields.addTokens (argument, "=,", "'");
    if (fields.size() < 2)
        return false;

    Range range;
    range.kind = kind;
    range.index = index;
    if (PluginCaptureAutomationDetail::isTextSpecial (kind, index))
    {
        range.text = PluginCaptureAutomationDetail::unquote (fields[1]).toStdString();
        // A finite value is needed even for text, because processAutomation skips specials whose
        // value is not finite.
        range.value = 0.0f;
    }
    else
    {
        range.value = fields[1].getFloatValue();
    }
    // Without a start the range begins at 0; without an end it has zero length, which
    // processAutomation treats as a jump to the value.
    range.start = fields.size() > 2 ? parseTime (fields[2]) : 0.0f;
    range.end = fields.size() > 3 ? parseTime (fields[3]) : range.start;
    ranges.push_back (std::move (range));
    return true;
}

bool PluginCaptureAutomation::addSpecialRange (std::list<Range>& ranges, const juce::String& argument)
{
    for (int code = 0; code < NUM_SPECIALS; ++code)
    {
        // Accepts the name or the code, so --zoom= and --special:1= mean the same. The = in the
        // comparison keeps --special:1 from matching --special:10.
        if (argument.startsWith ("--" + getSpecialName (code) + "=") ||
            argument.startsWith ("--special:" + juce::String (code) + "="))
            return addRange (ranges, argument, kindSpecial, code);
    }
    return false;
}

float PluginCaptureAutomation::interpolate (float from, float to, float t) noexcept
{
    if (t <= 0.0f)
        return from;
    if (t >= 1.0f)
        return to;
    // Smooth curve with zero slope at both ends: for t = 0.25, s is 0.0625 * 2.5 = 0.15625, so
    // going from 0 to 10 gives 1.5625. The tests above return the exact end values outside the
    // range.
    const float s = t * t * (3.0f - 2.0f * t);
    return to * s + (1.0f - s) * from;
}

float PluginCaptureAutomation::defaultStartValue (int code) noexcept
{
    return code == SPECIAL_SAMPLE_RATE ? 44100.0f : 0.0f;
}

//==============================================================================
bool PluginCaptureParameters::processAutomation (
    float time, bool handleSpecials, const Getter& get, const Setter& set, const Handler& handler)
{
    using Automation = PluginCaptureAutomation;

    // Values are read before any range is applied, so two ranges that begin on the same parameter
    // in one call both start from its value before the call.
    for (const auto& [kind, index] : automatable)
    {
        const float value = get ? get (kind, index) : 0.0f;
        if (kind == Automation::kindFloat)
            floatValues[index] = value;
        else if (kind == Automation::kindInt)
            intValues[index] = PluginCaptureAutomationDetail::truncateToInt (value);
        else if (kind == Automation::kindBool)
            boolValues[index] = PluginCaptureAutomationDetail::truncateToInt (value) != 0;
    }

    for (auto& range : ranges)
    {
        if (range.start > time)
            continue;
        if (range.kind == Automation::kindFloat || range.kind == Automation::kindInt ||
            range.kind == Automation::kindBool)
        {
            // An infinite startValue marks a range whose start is not yet known. It is filled
            // once, when the range first applies, so later calls interpolate from a fixed point
            // and not from their own last result.
            if (std::isinf (range.startValue))
            {
                if (range.kind == Automation::kindFloat)
                    range.startValue = floatValues[range.index];
                else if (range.kind == Automation::kindInt)
                    range.startValue = (float) intValues[range.index];
                else
                    range.startValue = boolValues[range.index] ? 1.0f : 0.0f;
            }
            // A range from 1 to 3 seconds has t = 0.25 at time 1.5. A zero or negative duration
            // takes the target at once, which also avoids dividing by zero.
            const float duration = range.end - range.start;
            const float applied =
                duration > 0.0f
                    ? Automation::interpolate (range.startValue, range.value, (time - range.start) / duration)
                    : range.value;
            if (set)
                set (range.kind, range.index, applied);
        }
        else if (range.kind == Automation::kindSpecial)
        {
            if (! handleSpecials || ! std::isfinite (range.value))
                continue;
            if (std::isinf (range.startValue))
                range.startValue = Automation::defaultStartValue (range.index);
            // A false from the handler ends the call at once: later ranges are not applied and
            // finished ones stay in the list.
            if (handler && ! handler (range, time))
                return false;
        }
    }

    // Removal comes after applying, so a range whose end falls between two calls still reaches its
    // exact target. One ending exactly at time stays for another call.
    ranges.remove_if ([time] (const Automation::Range& range) { return range.end < time; });
    return true;
}

void PluginCaptureParameters::addAutomationParameters (
    const juce::StringArray& arguments,
    const std::function<bool (int kind, int index)>& isHostParameter,
    const std::function<bool (const juce::String&)>& unhandled)
{
    using Automation = PluginCaptureAutomation;

    automatable.clear();
    // Indexed by kind, so the float, int and bool kinds have to be 0, 1 and 2. Without an
    // isHostParameter callback no parameter becomes automatable.
    const int counts[3] = { PluginParams::numFloats, PluginParams::numInts, PluginParams::numBools };
    for (int kind = Automation::kindFloat; kind <= Automation::kindBool; ++kind)
        for (int index = 0; index < counts[kind]; ++index)
            if (isHostParameter && isHostParameter (kind, index))
                automatable.emplace_back (kind, index);

    for (const auto& argument : arguments)
    {
        for (const auto& [kind, index] : automatable)
        {
            const char* id = kind == Automation::kindFloat ? PluginParams::getFloatId (index)
                             : kind == Automation::kindInt ? PluginParams::getIntId (index)
                                                           : PluginParams::getBoolId (index);
            // Including the = keeps an id from matching a longer one that begins with the same
            // letters.
            if (argument.startsWith ("--" + juce::String (id) + "="))
                Automation::addRange (ranges, argument, kind, index);
        }
        if (! Automation::addSpecialRange (ranges, argument) && unhandled)
            unhandled (argument);
    }
}

// Unknown kinds and indices outside the store read as 0, so such a pair never reaches the store.
float PluginCaptureParameters::getStoreValue (const PluginParams& params, int kind, int index) noexcept
{
    if (kind == PluginCaptureAutomation::kindFloat && index >= 0 && index < PluginParams::numFloats)
        return params.getFloat (index);
    if (kind == PluginCaptureAutomation::kindInt && index >= 0 && index < PluginParams::numInts)
        return (float) params.getInt (index);
    if (kind == PluginCaptureAutomation::kindBool && index >= 0 && index < PluginParams::numBools)
        return params.getBool (index) ? 1.0f : 0.0f;
    return 0.0f;
}

void PluginCaptureParameters::setStoreValue (PluginParams& params, int kind, int index, float value) noexcept
{
    // NaN and infinity leave the stored value unchanged; roundToInt also relies on this check.
    if (! std::isfinite (value))
        return;
    if (kind == PluginCaptureAutomation::kindFloat && index >= 0 && index < PluginParams::numFloats)
        params.storeFloat (index, false, value);
    else if (kind == PluginCaptureAutomation::kindInt && index >= 0 && index < PluginParams::numInts)
        params.storeInt (index, PluginCaptureAutomationDetail::roundToInt (value), false);
    else if (kind == PluginCaptureAutomation::kindBool && index >= 0 && index < PluginParams::numBools)
        params.storeBool (index, PluginCaptureAutomationDetail::roundToInt (value) != 0, false);
}

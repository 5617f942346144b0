#pragma once

/** The capture run's script: every command-line argument may automate one parameter over an interval
    of audio time ("--<parameter id>=value[,start[,end]]") or place a script word on the timeline
    ("--<word>=value[,start[,end]]" or "--special:<code>=value[,start[,end]]"). Times are seconds or
    h:m:s; a text value holding "," or "=" is written between single quotes.

    PluginCaptureAutomation holds the range record and the parsing helpers; PluginCaptureParameters
    holds one run's ranges and applies them at a point of audio time through get, set and handler
    callbacks, and binds them to a processor's parameter store. Everything runs on the thread that
    processes the capture's blocks (the message thread of a capture run). */

#include <juce_core/juce_core.h>

#include <functional>
#include <limits>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

class PluginParams;

struct PluginCaptureAutomation
{
    /** Range kinds. */
    static constexpr int kindFloat = 0, kindInt = 1, kindBool = 2, kindSpecial = 3, kindDone = 4;

    /** Script words (the code is a range's index when its kind is kindSpecial). */
    enum Special
    {
        SPECIAL_LOOP = 0,
        SPECIAL_ZOOM = 1,
        SPECIAL_LOAD = 2,
        SPECIAL_OPTIMIZE = 3,
        SPECIAL_EXPORT = 4,
        SPECIAL_START_PLAYBACK = 5,
        SPECIAL_TERMINATE = 6,
        SPECIAL_TEXT_BUBBLE = 7,
        SPECIAL_SAMPLE_RATE = 8,
        SPECIAL_AUTO_PAN_ZOOM = 9,
        SPECIAL_REFERENCE = 10,
        SPECIAL_CAPTURE_VIEW = 11,
        NUM_SPECIALS = 12
    };

    /** One automated parameter or script word over [start, end] seconds of audio time. */
    struct Range
    {
        int kind = kindFloat;
        int index = 0; ///< index within the parameter kind, or the special code
        float start = 0.0f, end = 0.0f;
        float startValue = -std::numeric_limits<float>::infinity(); ///< set when the range becomes active
        float value = 0.0f;
        std::string text; ///< the text of "textBubble" and "captureView"
    };

    /** The word of a special code, empty for any other code. [any] */
    [[nodiscard]] static juce::String getSpecialName (int code);
    /** Seconds from "h:m:s" (exactly three fields) or from a plain number (the leading number; 0 for
        text without one). [any] */
    [[nodiscard]] static float parseTime (const juce::String& text);
    /** Parses "--name=value[,start[,end]]" into a range of `kind` and `index` appended to `ranges`;
        false (nothing added) without a value field. [any] */
    static bool addRange (std::list<Range>& ranges, const juce::String& argument, int kind, int index);
    /** Adds the argument as a script word when it starts with "--<word>=" or "--special:<code>=";
        false when it is not a script word. [any] */
    static bool addSpecialRange (std::list<Range>& ranges, const juce::String& argument);
    /** `from` for t <= 0, `to` for t >= 1, else the smooth step t^2 (3 - 2t) between them. [any] */
    [[nodiscard]] static float interpolate (float from, float to, float t) noexcept;
    /** The value a script word starts from: 44100 for "sampleRate", 0 otherwise. [any] */
    [[nodiscard]] static float defaultStartValue (int code) noexcept;
};

class PluginCaptureParameters
{
public:
    using Getter = std::function<float (int kind, int index)>;
    using Setter = std::function<void (int kind, int index, float value)>;
    /** Handles an active script word; false asks the run to stop. */
    using Handler = std::function<bool (PluginCaptureAutomation::Range&, float time)>;

    /** Applies the ranges at `time` seconds (script words only with `handleSpecials`): each parameter
        range that has started is set to its interpolated value (starting from the value read at the
        beginning of the call that first saw it), each started script word goes to `handler`, and the
        ranges that ended before `time` are dropped afterwards. False when a handler asked to stop (the
        ranges after it are not visited and nothing is dropped). [message] */
    bool processAutomation (
        float time, bool handleSpecials, const Getter& get, const Setter& set, const Handler& handler);

    /** Fills `automatable` with the store rows that `isHostParameter` accepts (floats, ints, then
        bools, each in index order) and `ranges` from `arguments` in order: an argument starting with
        "--<id>=" of an automatable row automates it, a script word becomes a special range, and every
        other argument that is not a script word goes to `unhandled` (may be empty). [message] */
    void addAutomationParameters (const juce::StringArray& arguments,
                                  const std::function<bool (int kind, int index)>& isHostParameter,
                                  const std::function<bool (const juce::String&)>& unhandled);

    /** Reads a row of `params` as a float: the value, 1 or 0 for a bool, 0 out of range. [any] */
    [[nodiscard]] static float getStoreValue (const PluginParams& params, int kind, int index) noexcept;
    /** Writes through the store's setters (which clamp and notify on change): ints rounded half away
        from zero, bools true when that rounding is not zero; non-finite values and rows out of range
        are ignored. [message] */
    static void setStoreValue (PluginParams& params, int kind, int index, float value) noexcept;

    std::list<PluginCaptureAutomation::Range> ranges;
    std::vector<std::pair<int, int>> automatable;
    std::map<int, float> floatValues;
    std::map<int, int> intValues;
    std::map<int, bool> boolValues;
};

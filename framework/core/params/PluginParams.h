#pragma once

/** The parameter store: the current value of every row of the parameter table.

    Data flow: every write goes through a setter that rejects non-finite floats, clamps to the row's
    range override, compares with the previous value, stores, and then tells the listeners on the
    calling thread under the shared (read) side of the listener lock. A write that changes nothing
    tells nobody. Listeners are non-owning; their owners remove them before they die.

    Threads: values, tempi and the sample rate are single words accessed atomically with relaxed
    order, so any thread (audio, message, render) may read and write them; no ordering between two
    parameters is promised. Setters allocate nothing and may run on the audio thread. Adding and
    removing listeners takes the write lock and belongs on the message thread; a listener must not
    add or remove listeners from inside a notification. Nested notifications (a listener that sets
    another parameter of the same store) do not take the read lock a second time.

    Kind numbering differs by interface: the reset filter uses 0 int, 1 float, 2 bool; getParamId
    uses 0 float, 1 int, 2 bool.
*/

#include "PluginParamIds.h"
#include "PluginParamTexts.h"
#include "PluginSliderLook.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <shared_mutex>
#include <vector>

//==============================================================================
/** The values alone: a plain copyable record, used as the reference ("previous values") state. */
struct PluginParameterState
{
    std::array<float, numPluginParamFloats> floats {};
    std::array<std::int32_t, numPluginParamInts> ints {};
    std::array<bool, numPluginParamBools> bools {};
};

//==============================================================================
/** Receives every change of a PluginParams store, on the thread that made the change, under the
    store's read lock. All notifications have empty defaults. Note the argument order of floatChanged
    differs from the other two. The `silent` flag travels unchanged from the setter. */
class PluginParamsListener
{
public:
    virtual ~PluginParamsListener() = default;

    /** A float changed from oldValue to newValue. [caller's thread] */
    virtual void floatChanged (int index, bool silent, float oldValue, float newValue)
    {
        juce::ignoreUnused (index, silent, oldValue, newValue);
    }

    /** An int changed. [caller's thread] */
    virtual void intChanged (int index, int oldValue, int newValue, bool silent)
    {
        juce::ignoreUnused (index, oldValue, newValue, silent);
    }

    /** A bool changed. [caller's thread] */
    virtual void boolChanged (int index, bool oldValue, bool newValue, bool silent)
    {
        juce::ignoreUnused (index, oldValue, newValue, silent);
    }

    /** Everything may have changed (PluginParams::notifyAllChanged). [caller's thread] */
    virtual void allChanged() {}
};

//==============================================================================
/** Range override of a float: bounds every later write once `set`. */
struct PluginFloatRange
{
    float min = 0.0f;
    float max = 0.0f;
    float interval = 0.0f;
    bool set = false;
};

/** Range override of an int. */
struct PluginIntRange
{
    std::int32_t min = 0;
    std::int32_t max = 0;
    bool set = false;
};

/** Range override of a bool; min equal to max forces that value. */
struct PluginBoolRange
{
    bool min = false;
    bool max = false;
    bool set = false;
};

/** Where the program runs; decides the default of bool `hostBPM` (true in a host). */
enum class PluginRunContext
{
    detect,    ///< standalone when a JUCE application object runs the process, else a host
    host,      ///< inside a plug-in host
    standalone ///< the standalone application
};

/** Kind numbers of the reset filter and of the output-only check (0 int, 1 float, 2 bool). */
enum PluginParamResetKind : int
{
    PARAM_RESET_KIND_INT = 0,
    PARAM_RESET_KIND_FLOAT = 1,
    PARAM_RESET_KIND_BOOL = 2
};

/** Kind numbers of PluginParams::getParamId (0 float, 1 int, 2 bool). */
enum PluginParamIdKind : int
{
    PARAM_ID_KIND_FLOAT = 0,
    PARAM_ID_KIND_INT = 1,
    PARAM_ID_KIND_BOOL = 2
};

/** Filter of PluginParams::resetParams: (kind 0 int, 1 float, 2 bool; index) -> true keeps the row. */
using PluginParamResetFilter = bool (*) (int kind, int index);

//==============================================================================
class PluginParams : public PluginParameterState
{
public:
    static constexpr int numFloats = numPluginParamFloats;
    static constexpr int numInts = numPluginParamInts;
    static constexpr int numBools = numPluginParamBools;

    /** The kind numbers under their earlier names (PluginParamResetKind, PluginParamIdKind). */
    static constexpr int resetKindInt = PARAM_RESET_KIND_INT;
    static constexpr int resetKindFloat = PARAM_RESET_KIND_FLOAT;
    static constexpr int resetKindBool = PARAM_RESET_KIND_BOOL;
    static constexpr int idKindFloat = PARAM_ID_KIND_FLOAT;
    static constexpr int idKindInt = PARAM_ID_KIND_INT;
    static constexpr int idKindBool = PARAM_ID_KIND_BOOL;

    /** All values zero, sample rate 1, tempi unknown; the owner calls resetParams (true, true, true). */
    PluginParams();
    virtual ~PluginParams();

    PluginParams (const PluginParams&) = delete;
    PluginParams& operator= (const PluginParams&) = delete;

    //==============================================================================
    // Virtual operations, in slot order.

    /** Writes the defaults of the groups selected by `all` and `blockSize` (no filter). [message] */
    virtual void resetParams (bool all, bool blockSize, bool silent);

    /** Re-applies the overrides and announces what differs from `reference` (nullptr: from the current
        values), latency-shaping parameters first. A float holding a non-finite value (placed there
        directly, never through a setter) is replaced by its default and announced. [any] */
    virtual void notifyChanges (const PluginParameterState* reference, bool silent);

    /** Calls allChanged() of every listener in list order under the read lock. [any] */
    virtual void notifyAllChanged();

    /** Hop size in samples from the block-size parameters, never below 32. [any] */
    virtual int getBlockSize();

    /** Bool `preferDark`. [any] */
    virtual bool isDarkMode();
    /** Sets bool `preferDark`, not silent. [any] */
    virtual void setDarkMode (bool dark);

    /** Sample rate of the stream, at least 1. [any] */
    virtual float getSampleRate();
    /** Stores the larger of the rate and 1 (NaN stores 1). [any] */
    virtual void setSampleRate (float rate);

    /** Tempo last reported by the host; negative infinity when unknown. [any] */
    virtual float getHostBpm();
    /** Stores the host tempo only. [any] */
    virtual void setHostBpm (float bpm);

    /** Working tempo of beat conversions; negative infinity when unknown. [any] */
    virtual float getBpm();
    /** Stores the tempo as both host and working tempo. [any] */
    virtual void setBpm (float bpm);

    /** Float `lookaheadMsV2`. [any] */
    virtual float getLookaheadMs();

    //==============================================================================
    // Values. Index bounds are tested as unsigned: a negative index is out of range.

    /** Value, or 0 when the index is out of range. [any] */
    float getFloat (int index) const noexcept;
    /** Value, or 0 when the index is out of range. [any] */
    int getInt (int index) const noexcept;
    /** Value, or false when the index is out of range. [any] */
    bool getBool (int index) const noexcept;

    /** Float setter: rejects non-finite values (nothing stored, nobody told), clamps to the override,
        compares with `reference` (nullptr: the current value), stores and notifies on change. No effect
        when the index is out of range. [any] */
    void setFloat (int index, bool silent, const PluginParameterState* reference, float value) noexcept;
    /** Int setter; as setFloat. [any] */
    void setInt (int index, int value, bool silent, const PluginParameterState* reference) noexcept;
    /** Bool setter; as setFloat. [any] */
    void setBool (int index, bool value, bool silent, const PluginParameterState* reference) noexcept;

    /** The float setter without a reference state. An out-of-range index is ignored. [any] */
    void storeFloat (int index, bool silent, float value) noexcept;
    /** The int setter's core. An out-of-range index is ignored. [any] */
    void
    storeInt (int index, int value, bool silent, const PluginParameterState* reference = nullptr) noexcept;
    /** The bool setter's core. An out-of-range index is ignored. [any] */
    void
    storeBool (int index, bool value, bool silent, const PluginParameterState* reference = nullptr) noexcept;

    /** A copy of all values, each read atomically. [any] */
    PluginParameterState getState() const noexcept;

    /** Places all values at once without clamping or notifying (follow with notifyChanges to apply
        overrides and announce). Non-finite floats in `state` are not taken: the row keeps its value. [any] */
    void assignValues (const PluginParameterState& state) noexcept;

    //==============================================================================
    // Latency flags (fixed at construction). False out of range. [any]

    bool isLatencyFloat (int index) const noexcept;
    bool isLatencyInt (int index) const noexcept;
    bool isLatencyBool (int index) const noexcept;
    bool isDeferredLatencyFloat (int index) const noexcept;
    bool isDeferredLatencyInt (int index) const noexcept;
    bool isDeferredLatencyBool (int index) const noexcept;
    /** Sets all six flag arrays to false. [message] */
    void clearLatencyFlags() noexcept;

    //==============================================================================
    // Range overrides. Setting one does not touch the current value. [message]

    /** Min is the smaller and max the larger of a and b, interval at least 0; ignored out of range or
        when a bound is not finite. */
    void setFloatRange (int index, float a, float b, float interval) noexcept;
    /** Whether an override is set; the outputs are written only when it is. [any] */
    bool getFloatRange (int index, float& min, float& max, float& interval) const noexcept;
    /** The value clamped as the float setter clamps it; unchanged when the index is out of range, the
        value is not finite or no override is set. [any] */
    float clampFloat (int index, float value) const noexcept;

    /** Ordered min and max; ignored out of range. */
    void setIntRange (int index, int a, int b) noexcept;
    /** As getFloatRange. [any] */
    bool getIntRange (int index, int& min, int& max) const noexcept;
    /** As the int setter clamps. [any] */
    int clampInt (int index, int value) const noexcept;

    /** When max is below min the override becomes false to true (no restriction); ignored out of range. */
    void setBoolRange (int index, bool min, bool max) noexcept;
    /** As getFloatRange. [any] */
    bool getBoolRange (int index, bool& min, bool& max) const noexcept;
    /** The forced value when the override is set with min equal to max, else the value. [any] */
    bool clampBool (int index, bool value) const noexcept;

    //==============================================================================
    // Listeners.

    /** Appends the listener under the write lock (a pointer added twice is notified twice). [message] */
    void addListener (PluginParamsListener* listener);
    /** Removes every entry equal to the pointer under the write lock. [message] */
    void removeListener (PluginParamsListener* listener);
    /** Entries in the listener list (a listener added twice counts twice), under the read lock. Only
        real-time-safe listeners belong here (the engine, the processor, relays); everything else
        listens to a relay. [any] */
    [[nodiscard]] int getNumListeners() const;
    /** How often `listener` stands in the list. [any] */
    [[nodiscard]] int countListener (const PluginParamsListener* listener) const;

    //==============================================================================
    // Theme colours.

    /** Source, normal, target and output colours as opaque ARGB (alpha 255) from floats 50 + 3k (red),
        51 + 3k (green), 52 + 3k (blue), each truncated toward zero and reduced to its low 8 bits. [any] */
    std::array<std::uint32_t, 4> getColours() const noexcept;
    /** Writes the red, green and blue components of the four colours through the float setter core. [any] */
    void setColours (const std::array<std::uint32_t, 4>& argbColours, bool silent) noexcept;

    //==============================================================================
    /** The filtered reset: rows for which `filter` returns true are left untouched; nullptr resets all
        selected rows. Groups are visited in the order A, block size, C. [message] */
    void resetParams (bool all, bool blockSize, bool silent, PluginParamResetFilter filter);

    //==============================================================================
    // Table lookups: constant UTF-8 texts that live for the whole program. [any]

    /** Identifier of a float row; row 0's "blockSize" out of range. */
    static const char* getFloatId (int index) noexcept;
    /** Display name of a float row; row 0's out of range. */
    static const char* getFloatName (int index) noexcept;
    /** Short label of a float row; empty out of range. */
    static const char* getFloatLabel (int index) noexcept;
    /** Description (tooltip) of a float row; empty out of range. */
    static const char* getFloatDescription (int index) noexcept;
    /** The slider style of a float row's control; a plain linear slider out of range. */
    static PluginSliderLook getFloatSliderLook (int index) noexcept;
    /** Identifier of an int row; row 0's "blockSizeUnits" out of range. */
    static const char* getIntId (int index) noexcept;
    /** Display name of an int row; row 0's out of range. */
    static const char* getIntName (int index) noexcept;
    /** Description of an int row; row 0's out of range. */
    static const char* getIntDescription (int index) noexcept;
    /** Identifier of a bool row; row 0's "sidechain" out of range. */
    static const char* getBoolId (int index) noexcept;
    /** Display name of a bool row; row 0's out of range. */
    static const char* getBoolName (int index) noexcept;
    /** Short label of a bool row; row 0's out of range. */
    static const char* getBoolLabel (int index) noexcept;
    /** Description of a bool row; row 0's out of range. */
    static const char* getBoolDescription (int index) noexcept;

    /** Identifier by kind (0 float, 1 int, 2 bool) and index; empty for any other kind, row 0's
        identifier of the kind for an out-of-range index. */
    static juce::String getParamId (int kind, int index);

    /** Default written by resetParams (0 for rows that are never reset); 0 out of range. */
    static float getFloatDefault (int index) noexcept;
    static int getIntDefault (int index) noexcept;
    /** Bool default; `hostBPM` follows the run context. */
    static bool getBoolDefault (int index) noexcept;
    /** Whether resetParams (true, true, ...) writes the row at all. */
    static bool isFloatReset (int index) noexcept;
    static bool isIntReset (int index) noexcept;
    static bool isBoolReset (int index) noexcept;

    /** Full or short name of a meter readout (see getMeterTypeText). */
    static const char* getMeterTypeStr (int meterType, bool full) noexcept;
    /** Unit suffix of a meter readout under a loudness type (see getMeterTypeUnits). */
    static const char* getMeterTypeUnitsStr (int meterType, int loudnessType) noexcept;
    /** True for the channel-linked loudness types 5 to 9 and 11. */
    static bool isChannelLinked (int loudnessType) noexcept;

    /** Process-wide run context; `detect` (the default) asks JUCE whether an application object runs. [any]
     */
    static void setRunContext (PluginRunContext context) noexcept;
    /** True when the program runs as the standalone application. [any] */
    static bool isRunningStandalone() noexcept;

private:
    void notifyFloat (int index, bool silent, float oldValue, float newValue) noexcept;
    void notifyInt (int index, int oldValue, int newValue, bool silent) noexcept;
    void notifyBool (int index, bool oldValue, bool newValue, bool silent) noexcept;
    template <typename Fn>
    void forEachListener (Fn&& fn) noexcept;
    void resetFloat (int index, bool silent, PluginParamResetFilter filter) noexcept;
    void resetInt (int index, bool silent, PluginParamResetFilter filter) noexcept;
    void resetBool (int index, bool silent, PluginParamResetFilter filter) noexcept;
    void notifyPass (const PluginParameterState* reference, bool silent, bool latencyPass) noexcept;

    float sampleRate = 1.0f;
    float hostBpm;
    float bpm;

    std::array<bool, numFloats> floatLatency {};
    std::array<bool, numInts> intLatency {};
    std::array<bool, numBools> boolLatency {};
    std::array<bool, numFloats> floatDeferred {};
    std::array<bool, numInts> intDeferred {};
    std::array<bool, numBools> boolDeferred {};

    std::array<PluginFloatRange, numFloats> floatRanges {};
    std::array<PluginIntRange, numInts> intRanges {};
    std::array<PluginBoolRange, numBools> boolRanges {};

    mutable std::shared_mutex listenerLock;
    std::vector<PluginParamsListener*> listeners;
};

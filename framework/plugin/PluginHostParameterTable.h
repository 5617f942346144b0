#pragma once

#include <functional>
#include <limits>

/** The fixed list of store parameters that the host sees, in host order.

    This list is the host interface of the product: hosts automate, display and save exactly these
    identifiers, so rows are never reordered. 127 parameters as a plug-in (67 float, 29 int, 31 bool);
    three of them exist only inside a host, so the standalone application shows 124.
*/
struct PluginHostParameterTable
{
    /** Centre value meaning "this parameter has no centre". */
    static constexpr float noCentre = std::numeric_limits<float>::infinity();

    /** (store index, min, max, interval, automatable, centre or noCentre, symmetric) */
    using FloatCallback = std::function<void (int, float, float, float, bool, float, bool)>;
    /** (store index, min, max, automatable) */
    using IntCallback = std::function<void (int, int, int, bool)>;
    /** (store index, automatable) */
    using BoolCallback = std::function<void (int, bool)>;

    /** Calls the matching callback once per host parameter in host order; the plug-in-only rows are
        skipped in the standalone application (PluginParams::isRunningStandalone). Every callback must
        be set. [message] */
    static void visitRegisteredParameters (const FloatCallback& onFloat,
                                           const IntCallback& onInt,
                                           const BoolCallback& onBool);

    /** The unit a host shows beside the value of float parameter `floatIndex` ("ms", "dB", "%" ...);
        empty for a parameter without one (colours, shader and panel settings, beats fractions) and for
        an index outside the table. [any] */
    static const char* getFloatUnit (int floatIndex) noexcept;

    /** Number of host parameters as a plug-in. */
    static constexpr int numPluginHostParameters = 127;
    /** Number of host parameters in the standalone application. */
    static constexpr int numStandaloneHostParameters = 124;
};

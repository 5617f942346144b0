#pragma once

#include <juce_core/juce_core.h>

/** Strict readers for values that come from a saved host state or a document file.

    A state tree read from XML holds every property as text. JUCE's own var conversions turn any
    unreadable text into 0 (a corrupt project would silently set parameters to their minimum), so
    state readers use these instead: a value is accepted only when it is entirely a finite number.
*/
struct PluginStateValues
{
    /** Reads a finite number from a number, a bool or a text that is entirely one number (surrounding
        white space allowed). Leaves `result` untouched and returns false otherwise. [any] */
    [[nodiscard]] static bool readFiniteNumber (const juce::var& value, double& result);

    /** Reads a bool from a bool, a finite number (at least 0.5 is true) or the texts "true" and "false"
        in any case. Leaves `result` untouched and returns false otherwise. [any] */
    [[nodiscard]] static bool readBool (const juce::var& value, bool& result);

    /** True when no element of the XML text nests deeper than `maxDepth` elements. JUCE's XML parser
        and ValueTree::fromXml recurse once per level, so a crafted state of a few hundred kilobytes of
        nested tags would overflow the host's stack; a state is measured before it is parsed. Comments,
        CDATA sections, processing instructions and declarations are skipped; text that is not well
        formed is measured by its opening tags (an over-estimate, never an under-estimate). [any] */
    [[nodiscard]] static bool isXmlNestingWithin (const char* text, size_t length, int maxDepth) noexcept;
};

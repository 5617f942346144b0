#pragma once

/** The control pages of this product, registered on the surface by main tab index.

    installAll registers every page a main tab of this product selects; it runs once the surface has
    made its controls. Pages that no main tab selects are not registered here (they are constructed
    only by a configuration that selects them). Threads: [message]. */

class LoudnessGuiStandard;

namespace LoudnessPages
{
/** Registers the product's pages on `surface`. [message] */
void installAll (LoudnessGuiStandard& surface);
} // namespace LoudnessPages

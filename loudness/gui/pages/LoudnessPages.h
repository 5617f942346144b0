#pragma once

/** The control pages of this product, registered on the surface by main tab index, and the control
    rules of its controls.

    installAll is the surface's installer (the editor's content root hands it over): it runs once the
    surface has made its controls, gives the controls their rules (LoudnessControlRules), registers every
    page a main tab of this product selects and mini mode's main control. Pages that no main tab selects
    are not registered here (they are constructed only by a configuration that selects them).
    Threads: [message]. */

class LoudnessGuiStandard;

namespace LoudnessPages
{
/** Registers the product's pages on `surface`. [message] */
void installAll (LoudnessGuiStandard& surface);
} // namespace LoudnessPages

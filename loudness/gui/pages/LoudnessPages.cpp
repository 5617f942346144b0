#include "loudness/gui/pages/LoudnessPages.h"

#include "loudness/gui/surface/LoudnessGuiStandard.h"

namespace LoudnessPages
{
void installAll (LoudnessGuiStandard& surface)
{
    // Nothing registered yet: every main tab shows the bare tab bar.
    juce::ignoreUnused (surface);
}
} // namespace LoudnessPages

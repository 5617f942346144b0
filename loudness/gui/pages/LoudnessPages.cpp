#include "loudness/gui/pages/LoudnessPages.h"

#include "loudness/gui/surface/LoudnessGuiStandard.h"

namespace LoudnessPages
{
void installAll (LoudnessGuiStandard& surface)
{
    juce::ignoreUnused (surface);
}
} // namespace LoudnessPages

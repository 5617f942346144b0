#include "loudness/gui/pages/LoudnessPages.h"

#include "loudness/gui/pages/LoudnessProductPages.h"
#include "loudness/gui/surface/LoudnessGuiStandard.h"

namespace LoudnessPages
{
void installAll (LoudnessGuiStandard& surface)
{
    LoudnessProductPages::install (surface);
}
} // namespace LoudnessPages

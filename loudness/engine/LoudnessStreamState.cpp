#include "loudness/engine/LoudnessStreamState.h"

// Out of line so that the owning pointers' deleters see the complete types here only.
LoudnessStreamState::LoudnessStreamState() = default;
LoudnessStreamState::~LoudnessStreamState() = default;
LoudnessStreamState::LoudnessStreamState (LoudnessStreamState&&) noexcept = default;
LoudnessStreamState& LoudnessStreamState::operator= (LoudnessStreamState&&) noexcept = default;

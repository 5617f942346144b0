#pragma once

/** Work buffers of the engine's output stage, shared by the channels, which the stage processes one at
    a time: the input scaled by the stage gain, the processed signal, and the dry/wet mix or delta output.

    Threads: sized on the message thread for the largest block; the audio thread only uses them.
*/

#include <vector>

class OutputStage
{
public:
    /** For n of 1 or more: when the first buffer holds fewer than n samples, all three hold exactly n
        (added samples 0); otherwise nothing changes. [message; the audio thread only when a block is
        longer than any prepared for] */
    void ensureBlockSize (int n);

    int getBlockSize() const noexcept { return (int) scaledInput.size(); }

    std::vector<float> scaledInput;
    std::vector<float> processed;
    std::vector<float> mixed;
};

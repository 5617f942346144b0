// Readouts of the R128 meter state over its gating blocks and peaks: gated (integrated) loudness, relative
// threshold, loudness range (EBU Tech 3342) and sample / true peaks.

#include "loudness/measurement/Ebur128State.h"

#include "loudness/measurement/Ebur128StateInternal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace Ebur128Detail;

namespace
{
using Internal = Ebur128StateInternal;

/** Adds the energies and the count of the stored gating blocks that pass a gate to the running
    totals: histogram bins from `firstBin` at their bin energy, or list blocks of at least
    `gateEnergy`. The defaults pass every block. */
void addGatingBlocks (const Internal& in,
                      double& sum,
                      double& blocks,
                      std::size_t firstBin = 0,
                      double gateEnergy = -std::numeric_limits<double>::infinity()) noexcept
{
    // The two gates are one threshold in two forms: a state with a histogram uses only `firstBin`
    // and ignores `gateEnergy`, a state with a list does the reverse. A caller that gates must
    // therefore pass both. The totals are added to and not cleared, so several states can share
    // them.
    if (in.useHistogram)
    {
        const auto& tables = gateTables();
        for (std::size_t b = firstBin; b < numBins; ++b)
        {
            // Each block counts with the energy at the centre of its bin, which is up to 0.05 LU
            // from its true loudness, or further in the last bin, which is open upwards.
            sum += static_cast<double> (in.blockHistogram[b]) * tables.binEnergy[b];
            blocks += static_cast<double> (in.blockHistogram[b]);
        }
    }
    else
    {
        for (double e : in.blockList)
            if (e >= gateEnergy)
            {
                sum += e;
                blocks += 1.0;
            }
    }
}

/** The checks every per-channel peak readout shares: a live state with the mode, a channel in range. */
template <typename Read>
int readChannelPeak (
    const Ebur128State* st, unsigned int channel, int requiredMode, double* out, Read read) noexcept
{
    // A null state or output reports the same error as a missing mode. This test must come before
    // the channel test, which reads the state. On an error `*out` keeps its old value, and `read`
    // runs only after both tests, so it can index by channel without checks of its own.
    if (st == nullptr || st->internal == nullptr || out == nullptr || ! hasMode (st->mode, requiredMode))
        return EBUR128_ERROR_INVALID_MODE;
    if (channel >= st->channels)
        return EBUR128_ERROR_INVALID_CHANNEL_INDEX;
    *out = read (*st->internal, channel);
    return EBUR128_SUCCESS;
}
} // namespace

// Pools the blocks of all the states as if they were one programme, in two passes: the first
// averages every stored block, the second only those no more than 10 LU below that average. With
// equal numbers of blocks at -20 and -40 LUFS the average is -22.97, the gate -32.97, and the
// result -20 LUFS. States with histograms and states with lists may be mixed.
int Ebur128State::gatedLoudness (const Ebur128State* const* states, std::size_t count, double* out) noexcept
{
    if (out == nullptr || (states == nullptr && count > 0))
        return EBUR128_ERROR_INVALID_MODE;
    // Checks the whole list before measuring, so the loops below can dereference `internal` after
    // a null test of the state alone. A null entry is skipped and is not an error.
    for (std::size_t i = 0; i < count; ++i)
        if (states[i] != nullptr &&
            (states[i]->internal == nullptr || ! hasMode (states[i]->mode, EBUR128_MODE_I)))
            return EBUR128_ERROR_INVALID_MODE;

    const auto& tables = gateTables();
    double sum = 0.0, blocks = 0.0;
    for (std::size_t i = 0; i < count; ++i)
    {
        if (states[i] == nullptr)
            continue;
        addGatingBlocks (*states[i]->internal, sum, blocks);
    }
    // The count grows in whole steps from zero, so the exact comparison holds. It also keeps the
    // division below from running on zero blocks.
    if (blocks == 0.0)
    {
        *out = -std::numeric_limits<double>::infinity();
        return EBUR128_SUCCESS;
    }

    const double gate = sum / blocks * relativeGateFactor;
    // A bin passes or fails as a whole, by its centre. A gate at -32.97 LUFS lies in bin 370
    // (-33.0 to -32.9, centre -32.95), which still passes; a gate at -32.94 would start at bin
    // 371.
    const std::size_t firstBin = tables.firstPassingBin (gate);
    // The second pass adds to the same variables, so they must restart at zero or the ungated
    // blocks would count again.
    sum = 0.0;
    blocks = 0.0;
    for (std::size_t i = 0; i < count; ++i)
    {
        if (states[i] == nullptr)
            continue;
        addGatingBlocks (*states[i]->internal, sum, blocks, firstBin, gate);
    }
    *out = blocks == 0.0 ? -std::numeric_limits<double>::infinity() : energyToLoudness (sum / blocks);
    return EBUR128_SUCCESS;
}

int Ebur128State::gatedLoudness (const Ebur128State* state, double* out) noexcept
{
    // The address of the parameter serves as a list of one. A null state thus counts as a skipped
    // entry and gives minus infinity with success, not an error.
    return gatedLoudness (&state, 1, out);
}

// Needs only the first pass of gatedLoudness: the average of all stored blocks less 10 LU, so -23
// LUFS gives -33. Without blocks the result is the finite fallback of -70 LUFS, and a null state
// is an error here.
int Ebur128State::relativeThreshold (const Ebur128State* st, double* out) noexcept
{
    if (st == nullptr || st->internal == nullptr || out == nullptr || ! hasMode (st->mode, EBUR128_MODE_I))
        return EBUR128_ERROR_INVALID_MODE;
    double sum = 0.0, blocks = 0.0;
    addGatingBlocks (*st->internal, sum, blocks);
    *out = blocks == 0.0 ? relativeGateFallbackLufs : energyToLoudness (sum / blocks * relativeGateFactor);
    return EBUR128_SUCCESS;
}

// Spread between the 10 % and 95 % points of the pooled short-term energies that pass a gate 20 LU
// below their average. Live states must all keep histograms or all keep lists, because the two are
// pooled in different ways. With nothing to measure the range is 0, not an error.
int Ebur128State::loudnessRange (const Ebur128State* const* states, std::size_t count, double* out) noexcept
{
    if (out == nullptr || (states == nullptr && count > 0))
        return EBUR128_ERROR_INVALID_MODE;
    // Stays false when every entry is null or the list is empty; the list branch then finds no
    // energies and returns 0.
    bool firstUsesHistogram = false;
    bool haveFirst = false;
    for (std::size_t i = 0; i < count; ++i)
    {
        const Ebur128State* s = states[i];
        if (s == nullptr)
            continue;
        if (s->internal == nullptr || ! hasMode (s->mode, EBUR128_MODE_LRA))
            return EBUR128_ERROR_INVALID_MODE;
        if (! haveFirst)
        {
            firstUsesHistogram = s->internal->useHistogram;
            haveFirst = true;
        }
        else if (s->internal->useHistogram != firstUsesHistogram)
            return EBUR128_ERROR_INVALID_MODE;
    }

    const auto& tables = gateTables();
    double lowEnergy = 0.0, highEnergy = 0.0;
    if (firstUsesHistogram)
    {
        std::array<std::uint64_t, numBins> histogram {};
        for (std::size_t i = 0; i < count; ++i)
            if (states[i] != nullptr)
                for (std::size_t b = 0; b < numBins; ++b)
                    histogram[b] += states[i]->internal->shortTermHistogram[b];

        double power = 0.0, blocks = 0.0;
        for (std::size_t b = 0; b < numBins; ++b)
        {
            power += static_cast<double> (histogram[b]) * tables.binEnergy[b];
            blocks += static_cast<double> (histogram[b]);
        }
        if (blocks == 0.0)
        {
            *out = 0.0;
            return EBUR128_SUCCESS;
        }
        // The gate comes from the pooled average, so the histograms have to be summed over all
        // states first.
        const std::size_t firstBin = tables.firstPassingBin (power / blocks * rangeGateFactor);
        std::uint64_t n = 0;
        for (std::size_t b = firstBin; b < numBins; ++b)
            n += histogram[b];
        if (n == 0)
        {
            *out = 0.0;
            return EBUR128_SUCCESS;
        }
        // Zero-based ranks, rounded to the nearest: 100 blocks give 10.4 and 94.55, so ranks 10
        // and 94. A single block gives rank 0 twice and a range of 0. The test for zero above
        // matters, as `n - 1` is unsigned and would wrap.
        const auto lowIndex =
            static_cast<std::uint64_t> (static_cast<double> (n - 1) * rangeLowPercentile + 0.5);
        const auto highIndex =
            static_cast<std::uint64_t> (static_cast<double> (n - 1) * rangeHighPercentile + 0.5);
        std::uint64_t running = 0;
        bool haveLow = false;
        for (std::size_t b = firstBin; b < numBins; ++b)
        {
            running += histogram[b];
            // The block of a given rank lies in the first bin where the running count exceeds that
            // rank. With counts 5 and 10 and rank 10 the count runs 5, 15, so the second bin holds
            // it. `haveLow` stops later bins from overwriting the result.
            if (! haveLow && running > lowIndex)
            {
                lowEnergy = tables.binEnergy[b];
                haveLow = true;
            }
            if (running > highIndex)
            {
                highEnergy = tables.binEnergy[b];
                break;
            }
        }
    }
    else
    {
        std::vector<double> energies;
        // The function is noexcept, so an escaping std::bad_alloc would end the process. Reserving
        // the full total here means the inserts below never reallocate, which keeps the allocation
        // inside the try.
        try
        {
            std::size_t total = 0;
            for (std::size_t i = 0; i < count; ++i)
                if (states[i] != nullptr)
                    total += states[i]->internal->shortTermList.size();
            energies.reserve (total);
        }
        catch (...)
        {
            return EBUR128_ERROR_NOMEM;
        }
        for (std::size_t i = 0; i < count; ++i)
            if (states[i] != nullptr)
                energies.insert (energies.end(),
                                 states[i]->internal->shortTermList.begin(),
                                 states[i]->internal->shortTermList.end());
        if (energies.empty())
        {
            *out = 0.0;
            return EBUR128_SUCCESS;
        }
        // Both the search for the gate and the lookup by rank need ascending order.
        std::sort (energies.begin(), energies.end());
        double power = 0.0;
        for (double e : energies)
            power += e;
        power /= static_cast<double> (energies.size());
        const double gate = power * rangeGateFactor;
        const auto first = std::lower_bound (energies.begin(), energies.end(), gate);
        const auto n = static_cast<std::size_t> (energies.end() - first);
        if (n == 0)
        {
            *out = 0.0;
            return EBUR128_SUCCESS;
        }
        const auto lowIndex =
            static_cast<std::size_t> (static_cast<double> (n - 1) * rangeLowPercentile + 0.5);
        const auto highIndex =
            static_cast<std::size_t> (static_cast<double> (n - 1) * rangeHighPercentile + 0.5);
        lowEnergy = first[static_cast<std::ptrdiff_t> (lowIndex)];
        highEnergy = first[static_cast<std::ptrdiff_t> (highIndex)];
    }
    *out = energyToLoudness (highEnergy) - energyToLoudness (lowEnergy);
    return EBUR128_SUCCESS;
}

int Ebur128State::loudnessRange (const Ebur128State* state, double* out) noexcept
{
    // As with gatedLoudness, a null state is a skipped entry: the result is 0 with success.
    return loudnessRange (&state, 1, out);
}

int Ebur128State::samplePeak (const Ebur128State* st, unsigned int channel, double* out) noexcept
{
    return readChannelPeak (
        st, channel, EBUR128_MODE_SAMPLE_PEAK, out, [] (const Internal& in, unsigned int c) {
            return in.samplePeak[c];
        });
}

int Ebur128State::lastSamplePeak (const Ebur128State* st, unsigned int channel, double* out) noexcept
{
    return readChannelPeak (
        st, channel, EBUR128_MODE_SAMPLE_PEAK, out, [] (const Internal& in, unsigned int c) {
            return in.lastSamplePeak[c];
        });
}

// A true peak is never below the sample peak of the same samples (the interpolator's filter may
// read slightly low right at the samples).
int Ebur128State::truePeak (const Ebur128State* st, unsigned int channel, double* out) noexcept
{
    return readChannelPeak (
        st, channel, EBUR128_MODE_TRUE_PEAK, out, [] (const Internal& in, unsigned int c) {
            // Reads both vectors, so each needs an entry per channel whenever the true-peak mode
            // is set.
            return std::max (in.truePeak[c], in.samplePeak[c]);
        });
}

int Ebur128State::lastTruePeak (const Ebur128State* st, unsigned int channel, double* out) noexcept
{
    return readChannelPeak (
        st, channel, EBUR128_MODE_TRUE_PEAK, out, [] (const Internal& in, unsigned int c) {
            return std::max (in.lastTruePeak[c], in.lastSamplePeak[c]);
        });
}

// Largest value over the channels of `lastSamplePeak`, the vector behind lastSamplePeak(), not of
// `samplePeak`. Without channels the result is 0.
int Ebur128State::maxSamplePeak (const Ebur128State* st, double* out) noexcept
{
    if (st == nullptr || st->internal == nullptr || out == nullptr ||
        ! hasMode (st->mode, EBUR128_MODE_SAMPLE_PEAK))
        return EBUR128_ERROR_INVALID_MODE;
    double peak = 0.0;
    for (double p : st->internal->lastSamplePeak)
        peak = std::max (peak, p);
    *out = peak;
    return EBUR128_SUCCESS;
}

int Ebur128State::maxTruePeak (const Ebur128State* st, double* out) noexcept
{
    if (st == nullptr || st->internal == nullptr || out == nullptr ||
        ! hasMode (st->mode, EBUR128_MODE_TRUE_PEAK))
        return EBUR128_ERROR_INVALID_MODE;
    // Takes the sample peaks in as well, so the result is never below that of any channel read
    // through lastTruePeak().
    double peak = 0.0;
    for (std::size_t c = 0; c < st->channels; ++c)
        peak = std::max ({ peak, st->internal->lastTruePeak[c], st->internal->lastSamplePeak[c] });
    *out = peak;
    return EBUR128_SUCCESS;
}

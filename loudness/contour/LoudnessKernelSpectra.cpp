/*
 * Turns the kernels of one contour type into partition spectra, so that the convolver's
 * installSpectra can later form kernels as weighted sums. Build makes one pass: it checks the
 * sizes, reserves a single buffer, plans one FFTW transform, and runs it over the identity and
 * then the off-diagonal slots. The slot pointers and spans it fills point into that buffer and
 * live as long as the object. Diagonal slots alias the identity, so its spectra must be written
 * first.
 */
#include "loudness/contour/LoudnessKernelSpectra.h"

#include "framework/core/dsp/PluginFftwPlanner.h"
#include "loudness/contour/LoudnessContourKernels.h"
#include "loudness/contour/LoudnessKernelBank.h"
#include "loudness/contour/LoudnessPartitionedConvolver.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>

std::shared_ptr<const LoudnessKernelSpectra>
LoudnessKernelSpectra::build (const LoudnessContourKernelSet& kernels, int type, int partitionSize) noexcept
{
    const int length = kernels.getKernelLength();
    const int fftSize = LoudnessPartitions::transformSizeFor (partitionSize);
    // A partition size outside the range transformSizeFor accepts gives a transform size of 0, and
    // slot 0 stands for the whole type when testing whether it has kernels.
    if (partitionSize < 1 || fftSize < 2 || length < 1 || kernels.getKernel (type, 0) == nullptr)
        return nullptr;
    try
    {
        // The constructor is private, which rules out std::make_shared here.
        std::shared_ptr<LoudnessKernelSpectra> result (new LoudnessKernelSpectra());
        auto& s = *result;
        s.type = type;
        s.partitionSize = partitionSize;
        s.kernelLength = length;
        // Rounds up: 1000 taps in partitions of 256 give 1255 / 256 = 4, the last holding 232
        // taps.
        s.numPartitions = (length + partitionSize - 1) / partitionSize;
        const int bins = fftSize / 2 + 1;
        s.partitionStride = LoudnessPartitions::termSpectrumSize (bins);
        const auto perKernel = (std::size_t) s.numPartitions * (std::size_t) s.partitionStride;

        // The identity first, then every slot whose levels differ (the diagonal reads the identity).
        int stored = 1;
        // Eleven of the 121 slots have equal row and column (slot 12 is row 1, column 1), so 111
        // blocks are reserved, identity included. The fill loop below must skip the same slots, or
        // it would run past the storage.
        for (int slot = 0; slot < LoudnessContourKernelSet::slotsPerType; ++slot)
            if (slot / LoudnessKernelBank::numLevels != slot % LoudnessKernelBank::numLevels)
                ++stored;
        if (! s.storage.allocate (perKernel * (std::size_t) stored))
            return nullptr;

        PluginAlignedBuffer<double> time, spectrum;
        if (! time.allocate ((std::size_t) fftSize) || ! spectrum.allocate ((std::size_t) (2 * bins)))
            return nullptr;
        fftw_plan plan = nullptr;
        {
            // FFTW's planner is not thread-safe, while executing a finished plan is, so the lock
            // covers planning and destruction but not the transforms.
            std::lock_guard lock (pluginFftwPlannerMutex());
            plan = fftw_plan_dft_r2c_1d (fftSize,
                                         time.data(),
                                         reinterpret_cast<fftw_complex*> (spectrum.data()),
                                         FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
        }
        if (plan == nullptr)
            return nullptr;

        // As the convolver transforms an installed kernel: each partition scaled by 1 / 2B.
        const double scale = 1.0 / fftSize;
        const auto transform = [&] (const float* kernel, float* destination) {
            PartitionSpan span { s.numPartitions, 0 };
            for (int k = 0; k < s.numPartitions; ++k)
            {
                const int start = k * partitionSize;
                const int count = std::min (partitionSize, length - start);
                // The span starts inverted at { P, 0 }, so the first non-zero partition sets both
                // ends. It is one contiguous range: taps in partitions 2 and 4 give [2, 5), with
                // partition 3 included.
                if (std::any_of (kernel + start, kernel + start + count, [] (float v) { return v != 0.0f; }))
                    span = { std::min (span.first, k), k + 1 };
                for (int i = 0; i < count; ++i)
                    time[(std::size_t) i] = (double) kernel[start + i] * scale;
                // Also clears what the previous partition left behind when the last one is
                // shorter.
                std::fill (time.begin() + count, time.end(), 0.0);
                fftw_execute_dft_r2c (plan, time.data(), reinterpret_cast<fftw_complex*> (spectrum.data()));
                // Split in runs, as the convolver keeps spectra: its weighted sums then read runs.
                constexpr int run = LoudnessPartitions::termRunBins;
                auto* out = destination + (std::size_t) k * (std::size_t) s.partitionStride;
                // The bins need not fill the last run: 513 bins put a single one in the 33rd run,
                // and its unused places stay zero.
                std::fill (out, out + s.partitionStride, 0.0f);
                for (int j = 0; j < bins; ++j)
                {
                    // Bin 35 lies in run 2 at place 3: its real part goes to 2 * 32 + 3 = 67, its
                    // imaginary part to 83.
                    auto* re = out + j / run * 2 * run + j % run;
                    re[0] = (float) spectrum[2 * (std::size_t) j];
                    re[run] = (float) spectrum[2 * (std::size_t) j + 1];
                }
            }
            // A zero kernel: no partition to read.
            return span.end > 0 ? span : PartitionSpan {};
        };

        auto* next = s.storage.data();
        s.identitySpan = transform (kernels.getIdentity(), next);
        s.identity = next;
        next += perKernel;
        for (int slot = 0; slot < LoudnessContourKernelSet::slotsPerType; ++slot)
        {
            if (slot / LoudnessKernelBank::numLevels == slot % LoudnessKernelBank::numLevels)
            {
                s.slots[slot] = s.identity;
                s.slotSpans[slot] = s.identitySpan;
                continue;
            }
            s.slotSpans[slot] = transform (kernels.getKernel (type, slot), next);
            s.slots[slot] = next;
            next += perKernel;
        }
        {
            std::lock_guard lock (pluginFftwPlannerMutex());
            fftw_destroy_plan (plan);
        }
        return result;
    }
    catch (...)
    {
        return nullptr;
    }
}

LoudnessKernelSpectra::PartitionSpan LoudnessKernelSpectra::getSlotPartitions (int slot) const noexcept
{
    return slot >= 0 && slot < LoudnessContourKernelSet::slotsPerType ? slotSpans[slot] : PartitionSpan {};
}

const float* LoudnessKernelSpectra::getSlot (int slot) const noexcept
{
    return slot >= 0 && slot < LoudnessContourKernelSet::slotsPerType ? slots[slot] : nullptr;
}

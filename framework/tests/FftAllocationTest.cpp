// Counts heap allocations on the real-time paths of the DSP utilities: FFT transforms and magnitudes,
// running statistics, window pool, and resampled playback. The C allocator is interposed (glibc), so
// allocations inside C libraries such as libsoxr and FFTW are counted too, not only operator new.
#include "framework/core/dsp/PluginFFT.h"
#include "framework/core/dsp/PluginFloatFFT.h"
#include "framework/core/dsp/PluginRunningStatistics.h"
#include "framework/core/dsp/PluginWindowPool.h"
#include "framework/core/media/PluginResamplingAudioSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <vector>

extern "C" {
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
}

namespace
{
thread_local bool countingAllocations = false;
std::atomic<long> numAllocations { 0 };

void noteAllocation()
{
    if (countingAllocations)
        numAllocations.fetch_add (1, std::memory_order_relaxed);
}

// Counts allocations made by this thread while alive.
struct AllocationCounter
{
    AllocationCounter()
    {
        numAllocations = 0;
        countingAllocations = true;
    }
    ~AllocationCounter() { countingAllocations = false; }
    long count() const { return numAllocations.load(); }
};
} // namespace

extern "C" {
void* malloc (std::size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}
void* calloc (std::size_t count, std::size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}
void* realloc (void* pointer, std::size_t size)
{
    noteAllocation();
    return __libc_realloc (pointer, size);
}
int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    noteAllocation();
    *result = __libc_memalign (alignment, size);
    return *result == nullptr ? ENOMEM : 0;
}
void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}
void* memalign (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}
}

TEST (RealtimeAllocations, CounterSeesAllocations)
{
    // The counter must be able to fail: an allocation inside the counted scope is seen.
    AllocationCounter counter;
    auto* vector = new std::vector<int> (100);
    delete vector;
    EXPECT_GE (counter.count(), 2);
}

TEST (RealtimeAllocations, SteadyStatePathsAllocateNothing)
{
    PluginFFT fft;
    ASSERT_TRUE (fft.prepare (4096, 1, 0.0));
    PluginFloatFFT floatFft;
    ASSERT_TRUE (floatFft.prepare (1024));
    std::vector<float> magnitudes ((std::size_t) fft.getNumBins()), sum ((std::size_t) fft.getNumBins());
    std::vector<double> unaligned (4097, 0.25);
    std::vector<double> kernel (1024, 0.0);
    kernel[3] = 1.0;

    PluginRunningStatistics stats;
    stats.prepare (4410, 2);
    PluginWindowPool pool;
    pool.prepare (1024, 512, 4, 2);
    std::vector<float> block (512, 0.5f);
    std::vector<double> doubleBlock (512, 0.5);
    pool.writeDoubles (0, doubleBlock.data(), 512); // sizes its conversion buffer

    juce::AudioBuffer<float> audio (2, 96000);
    for (int i = 0; i < 96000; ++i)
        audio.setSample (0, i, (float) std::sin (0.01 * i));
    juce::MemoryAudioSource memory (audio, true);
    PluginResamplingAudioSource resampled (&memory, 2, 44100.0);
    resampled.prepareToPlay (512, 48000.0);
    juce::AudioBuffer<float> out (2, 1024);

    // A seek clears soxr, which grows its internal queues back to their working size during the next few
    // pulls (inside libsoxr); after those blocks playback is steady again.
    resampled.setNextReadPosition (1000);
    for (int i = 0; i < 8; ++i)
        resampled.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 1024));

    AllocationCounter counter;
    for (int round = 0; round < 50; ++round)
    {
        fft.performForward (fft.getScratch(), fft.getScratch());
        fft.getMagnitudes (fft.getScratch(), magnitudes.data(), true);
        fft.accumulateBins (sum.data(), magnitudes.data());
        fft.subtractBins (sum.data(), magnitudes.data());
        fft.performInverse (fft.getScratch(), fft.getScratch());
        fft.performForward (unaligned.data() + 1, unaligned.data() + 1); // staged through aligned buffers
        floatFft.performForward (floatFft.getInputBuffer(), floatFft.getOutputBuffer());
        floatFft.performInverse (floatFft.getOutputBuffer(), floatFft.getWorkBuffer());
        floatFft.makeMinimumPhase (kernel.data(), (int) kernel.size(), 48000.0, 1000.0);

        for (int i = 0; i < 512; ++i)
            stats.push ((std::size_t) (i % 2), (double) i);
        (void) stats.getMean (0);

        pool.write (0, block.data(), 512);
        pool.writeDoubles (1, doubleBlock.data(), 512);
        auto* window = pool.acquireWindow (0, true);
        pool.releaseWindow (0, window);

        const int sizes[] = { 512, 1, 1023, 77, 1024, 3 };
        for (int n : sizes)
            resampled.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, n));
    }
    EXPECT_EQ (counter.count(), 0);
}

// Counts heap allocations on the real-time paths of the DSP utilities: FFT transforms and magnitudes,
// running statistics, window pool, and resampled playback. The shared counter also replaces the C
// allocator, so allocations inside C libraries such as libsoxr and FFTW are counted too.
#include "framework/core/dsp/PluginFFT.h"
#include "framework/core/dsp/PluginFloatFFT.h"
#include "framework/core/dsp/PluginRunningStatistics.h"
#include "framework/core/dsp/PluginWindowPool.h"
#include "framework/core/media/PluginResamplingAudioSource.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace
{
// Opaque to the optimiser, so that an allocation and its release are not elided.
void* volatile sink = nullptr;

struct Aligned64
{
    alignas (64) unsigned char bytes[64];
};

template <typename Allocate>
std::size_t allocationsOf (Allocate&& allocate)
{
    allocation_counter::ScopedCount counter;
    sink = allocate();
    const auto counted = counter.allocations();
    return counted;
}
} // namespace

TEST (RealtimeAllocations, CounterSeesEveryAllocator)
{
    MARIVANE_SKIP_WITHOUT_ALLOCATION_COUNTER();
    // The counter must be able to fail: an allocation of any kind inside the counted scope is seen,
    // once, and memory from each allocator is released by the matching one.
    struct Case
    {
        const char* label;
        std::size_t expected;
        void* (*allocate)();
        void (*release) (void*);
    };
    const Case cases[] = {
        { "operator new",
          1,
          [] { return static_cast<void*> (new std::vector<int> (100)); },
          [] (void* p) { delete static_cast<std::vector<int>*> (p); } }, // the vector and its elements
        { "aligned operator new",
          1,
          [] { return static_cast<void*> (new Aligned64); },
          [] (void* p) { delete static_cast<Aligned64*> (p); } },
        { "malloc", 1, [] { return std::malloc (100); }, [] (void* p) { std::free (p); } },
        { "calloc", 1, [] { return std::calloc (10, 10); }, [] (void* p) { std::free (p); } },
        { "realloc", 1, [] { return std::realloc (nullptr, 100); }, [] (void* p) { std::free (p); } },
        { "aligned_alloc", 1, [] { return std::aligned_alloc (64, 128); }, [] (void* p) { std::free (p); } },
        { "posix_memalign",
          1,
          [] {
              void* p = nullptr;
              return ::posix_memalign (&p, 64, 128) == 0 ? p : nullptr;
          },
          [] (void* p) { std::free (p); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto counted = allocationsOf (c.allocate);
        ASSERT_NE (sink, nullptr);
        c.release (sink);
        EXPECT_GE (counted, c.expected);
    }
    EXPECT_EQ (allocationsOf ([] { return static_cast<void*> (nullptr); }), 0u) << "nothing allocated";
}

TEST (RealtimeAllocations, SteadyStatePathsAllocateNothing)
{
    MARIVANE_SKIP_WITHOUT_ALLOCATION_COUNTER();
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

    allocation_counter::ScopedCount counter;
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
    EXPECT_EQ (counter.allocations(), 0u);
}
} // namespace MARIVANE_UNITY_ID

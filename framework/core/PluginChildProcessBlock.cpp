#include "framework/core/PluginChildProcessBlock.h"

#include <atomic>

#if defined(__linux__)
#include <dlfcn.h>
#include <errno.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace
{
thread_local int blockDepth = 0;
std::atomic<long> refused { 0 };
} // namespace

PluginChildProcessBlock::PluginChildProcessBlock() noexcept
{
    ++blockDepth;
}

PluginChildProcessBlock::~PluginChildProcessBlock()
{
    --blockDepth;
}

bool PluginChildProcessBlock::isBlockingThisThread() noexcept
{
    return blockDepth > 0;
}

long PluginChildProcessBlock::getNumRefused() noexcept
{
    return refused.load (std::memory_order_relaxed);
}

#if defined(__linux__)
/** What the VST3 module's calls of fork() reach (it links with --wrap=fork): refused inside a block,
    else the process's fork (looked up by name, so that a sanitizer's interceptor in the host program
    still sees it). Defined in every program; only the module's link routes fork here. */
extern "C" __attribute__ ((visibility ("hidden"))) pid_t __wrap_fork()
{
    if (PluginChildProcessBlock::isBlockingThisThread())
    {
        refused.fetch_add (1, std::memory_order_relaxed);
        errno = EAGAIN;
        return -1;
    }
    using Fork = pid_t (*)();
    static const auto realFork = reinterpret_cast<Fork> (dlsym (RTLD_DEFAULT, "fork"));
    if (realFork == nullptr)
    {
        errno = ENOSYS;
        return -1;
    }
    return realFork();
}
#endif

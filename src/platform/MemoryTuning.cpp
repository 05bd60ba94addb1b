#include "platform/MemoryTuning.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <atomic>

namespace lumo::platform {

namespace {

std::atomic<unsigned long long> gGiveBacks{0};

}  // namespace

void KeepFreedMemoryForReuse()
{
#if defined(__GLIBC__)
    // A fixed trim threshold also stops the C library from moving its mmap threshold about.
    mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
    mallopt(M_TOP_PAD, kTopPadBytes);
    mallopt(M_ARENA_MAX, kMallocArenas);
#endif
}

void GiveBackFreedMemory()
{
    gGiveBacks.fetch_add(1, std::memory_order_relaxed);
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

unsigned long long FreedMemoryGiveBacks()
{
    return gGiveBacks.load(std::memory_order_relaxed);
}

}  // namespace lumo::platform

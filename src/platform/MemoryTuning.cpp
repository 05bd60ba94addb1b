#include "platform/MemoryTuning.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace lumo::platform {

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
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace lumo::platform

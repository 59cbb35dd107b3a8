// The allocator's slack on POSIX systems: glibc's mallopt and malloc_trim.

#include <cstdlib>  // defines __GLIBC__ on glibc

#include "platform/memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace corvalite {

#if defined(__GLIBC__)

namespace {

// glibc gives each new thread an arena of its own, up to eight per core;
// freed memory stays in the arena that held it. Two arenas keep the lock
// that threads share on an allocation rare at the tool's few busy threads.
constexpr int arenas = 2;
// Blocks from this size up are mapped on their own and unmapped when freed.
// glibc raises its own threshold up to 32 MiB after each large free, which
// leaves the megabytes of each replaced devices document resident.
constexpr int mappedFrom = 256 * 1024;

}  // namespace

void limitAllocatorSlack() {
  mallopt(M_ARENA_MAX, arenas);
  mallopt(M_MMAP_THRESHOLD, mappedFrom);
}

void releaseFreeMemory() {
  malloc_trim(0);
}

#else

void limitAllocatorSlack() {}
void releaseFreeMemory() {}

#endif

}  // namespace corvalite

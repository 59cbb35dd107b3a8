// The allocator's slack on Windows: its heap returns what it frees by itself.

#include "platform/memory.h"

namespace corvalite {

void limitAllocatorSlack() {}
void releaseFreeMemory() {}

}  // namespace corvalite

#pragma once
// How the process's allocator keeps memory that the tool has freed.

namespace corvalite {

// Caps the allocator's per-thread pools and has large blocks always mapped
// on their own, so that memory freed by the short-lived threads (each
// connection of the server, each multicast socket of a scan cycle) and the
// megabytes of a devices document go back to the system instead of staying
// resident. Called once, before any thread starts. Nothing to do on Windows.
void limitAllocatorSlack();

// Returns the allocator's free pages to the system; for after a burst of
// allocations that are freed again (an info pass). Nothing to do on Windows.
void releaseFreeMemory();

}  // namespace corvalite

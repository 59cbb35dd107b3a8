#pragma once
// The process lifecycle: claim the port (or take it over), serve, scan,
// watch for idleness, open the browser, and end with status 0.

#include "registry/state.h"

namespace corvalite {

// Runs the tool. Returns only when the handover fails (after opening the
// browser on the page of whoever holds the port); the caller exits with 0.
void run(state& st);

}  // namespace corvalite

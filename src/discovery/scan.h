#pragma once
// The scan cycle: query both service types on every usable interface for a
// fixed window, mark unseen devices offline, then fetch controller details.

#include "registry/state.h"

namespace corvalite {

// Runs one whole cycle on the calling thread; returns at once when another
// cycle is between its start and its offline marking.
void scan(state& st);

// A cycle at start, then another 25 s after each one returns. Never returns.
[[noreturn]] void periodicScan(state& st);

}  // namespace corvalite

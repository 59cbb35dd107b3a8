#pragma once
// The scan cycle: query both service types on every usable interface for a
// fixed window, mark unseen devices offline, then fetch controller details.

#include <functional>

#include "registry/state.h"

namespace corvalite {

// Runs one whole cycle on the calling thread; returns at once when another
// cycle is between its start and its offline marking. `afterCycle`, when
// given, runs next on the same thread once the info pass has stored its
// fetches and the cycle's sockets have closed, with no lock held: a reader
// refreshes there what it caches of the table, so that its next request
// finds it current.
void scan(state& st, const std::function<void()>& afterCycle = {});

// A cycle at start, then another 25 s after each one returns, each with
// `afterCycle`. Never returns.
[[noreturn]] void periodicScan(state& st, const std::function<void()>& afterCycle = {});

}  // namespace corvalite

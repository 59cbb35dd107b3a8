#pragma once
// The scan cycle: query both service types on every usable interface for a
// fixed window, mark unseen devices offline, then fetch controller details.

#include <functional>

#include "registry/state.h"

namespace corvalite {

// Runs one whole cycle on the calling thread; returns at once when another
// cycle is between its start and its offline marking. `afterInfo` runs
// when the cycle's info pass ends (fetchInfo's afterPass).
void scan(state& st, const std::function<void()>& afterInfo = {});

// A cycle at start, then another 25 s after each one returns, each with
// `afterInfo`. Never returns.
[[noreturn]] void periodicScan(state& st, const std::function<void()>& afterInfo = {});

}  // namespace corvalite

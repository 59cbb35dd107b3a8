#pragma once
// Sweeps by address: controllers that multicast DNS cannot reach (another
// subnet, a network that drops multicast) found by asking addresses for
// "/json/info" directly.
//
// A controller is an address whose reply has status 200 and decodes as an
// info reply with a non-empty "ver". One at an address that is already the
// IP of devices updates them as an info fetch would and marks them online
// and seen now; anywhere else it becomes a device of its own, with the ID
// "ADDRESS.address" and `byAddress` set. A device found by address is taken
// offline only by a later sweep that covers its address and gets no
// controller there.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/sweep_targets.h"
#include "registry/state.h"

namespace corvalite {

// What a sweep request comes to: an error (status and message) or the
// number of addresses asked and of controllers that answered.
struct SweepOutcome {
  unsigned status = 200;
  std::string error;  // empty on success
  std::size_t probed = 0;
  std::size_t found = 0;
};

// Runs the sweep that `body` asks for (see parseSweepBody; an empty list
// sweeps the tool's own subnets) and returns when every address has been
// answered or given up on. One sweep at a time: a request while one runs
// gets 409 "sweep running" at once. Bad input gets 400 and probes nothing.
// Takes `st.mu` itself, briefly; never throws.
SweepOutcome sweep(state& st, std::string_view body);

// Probes `addresses`, at most sweepAtOnce at a time with the info fetcher's
// limits, and brings the answers into `st`.
SweepOutcome sweepAddresses(state& st, const std::vector<IPv4>& addresses);

}  // namespace corvalite

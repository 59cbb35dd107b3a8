#pragma once
// Sweeps by address: controllers that multicast DNS cannot reach (another
// subnet, a network that drops multicast) found by asking addresses for
// "/json/info" directly.
//
// A controller is an address whose reply has status 200 and decodes as an
// info reply with a non-empty "ver". One at an address that is already the
// IP of devices updates them as an info fetch would and marks them online
// and seen now; anywhere else it becomes a device found by address (see
// addressDeviceID in registry/device.h), taken offline only by a later
// sweep that covers its address and gets no controller there.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/sweep_targets.h"
#include "registry/state.h"

namespace corvalite {

// How a sweep request ended.
enum class SweepEnd {
  done,       // every address answered or given up on: the counts hold
  badBody,    // not a JSON array of strings
  badTarget,  // a target refused (see sweep_targets.h)
  tooMany,    // more than sweepAddressLimit addresses
  busy,       // another sweep was running
  failed,     // out of memory before or between the probes
};

// What a sweep request comes to: how it ended, the refusal's message for
// a body that was refused, and the number of addresses asked and of
// controllers that answered.
struct SweepOutcome {
  SweepEnd end = SweepEnd::done;
  std::string refusal;  // badBody, badTarget, tooMany: the message of parseSweepBody
  std::size_t probed = 0;
  std::size_t found = 0;
};

// Runs the sweep that `body` asks for (see parseSweepBody; an empty list
// sweeps the tool's own subnets) and returns when every address has been
// answered or given up on. One sweep at a time: a request while one runs
// ends busy at once. A refused body probes nothing. Takes `st.mu` itself,
// briefly; never throws.
SweepOutcome sweep(state& st, std::string_view body);

// Probes `addresses`, at most sweepAtOnce at a time with the info fetcher's
// limits, and brings the answers into `st`.
SweepOutcome sweepAddresses(state& st, const std::vector<IPv4>& addresses);

}  // namespace corvalite

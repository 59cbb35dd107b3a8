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

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/sweep_targets.h"
#include "info/get_many.h"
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
// controllers that answered. A stopped sweep counts the addresses answered
// or given up on by their own limit before the stop.
struct SweepOutcome {
  SweepEnd end = SweepEnd::done;
  std::string refusal;  // badBody, badTarget, tooMany: the message of parseSweepBody
  std::size_t probed = 0;
  std::size_t found = 0;
  bool stopped = false;  // a stop ended it before every address was asked
};

// The running sweep, as a stop from another thread sees it.
class SweepControl {
 public:
  // Stops the running sweep, if any: the addresses not yet asked are not
  // asked, those in flight are given up at once. Returns once that sweep
  // has ended, or after stopWait.
  void stop();

  // For sweep: the running sweep's stop, from its turn to its end.
  void begin(GetStop& probes);
  void end();

 private:
  // Bounds a stop's wait for the sweep to unwind, so that its reply comes
  // within the 2 s users are promised even on a loaded machine.
  static constexpr std::chrono::milliseconds stopWait{1500};

  std::mutex mu_;
  std::condition_variable ended_;
  GetStop* probes_ = nullptr;  // the running sweep's, or none
};

// Runs the sweep that `body` asks for (see parseSweepBody; an empty list
// sweeps the tool's own subnets) and returns when every address has been
// answered or given up on, or `control` stopped it. One sweep at a time: a
// request while one runs ends busy at once. A refused body probes nothing.
// Takes `st.mu` itself, briefly; never throws.
SweepOutcome sweep(state& st, std::string_view body, SweepControl& control);

// Probes `addresses`, at most sweepAtOnce at a time with the info fetcher's
// limits, and brings the answers into `st`; `stop`, if any, ends it early.
SweepOutcome sweepAddresses(state& st, const std::vector<IPv4>& addresses, GetStop* stop = nullptr);

}  // namespace corvalite

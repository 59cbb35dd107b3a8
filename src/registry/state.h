#pragma once
// The discovery state: everything the tool knows, guarded by one mutex.
//
// Every read or write of a field below, and of any Device reachable from
// `devices`, happens with `mu` held. Nobody holds `mu` across network I/O,
// an HTTP request, a pause or the encoding of a document: copy out, unlock,
// then work. Devices are never removed, so a Device& stays valid for the
// life of the process (the info fetcher keeps one across its request).
//
// Only the registry writes the table: every write of what a document shows
// (the devices, the host maps, `scanning`, `lastScan`, `interfaces` and the
// records of the last cycle and info pass) is `handle` or one of the named
// functions of registry/writes.h, which take `mu` themselves and stamp the
// generation (write_steps.h) with the write: readers keep what they encoded
// per `generation` and copy only the devices stamped later, so a write
// without its stamp would leave a stale document behind a valid ETag. A
// new kind of write gets a function there. `lastPoll` (the poll route's) and
// `followUpFrom` (the follow-up walk's) are their users' own: no document
// shows them.
//
// Beside `mu`, three jobs take turns of their own (OneAtATime), held across
// their I/O and never taken with `mu` held: `scanTurn`, `sweepTurn` and
// `infoTurn`.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mdns/record.h"
#include "registry/device.h"
#include "registry/network_record.h"
#include "registry/one_at_a_time.h"
#include "registry/sweep_progress.h"
#include "text/clock.h"

namespace corvalite {

// At most this many devices. Any host on the network may announce ever-new
// instance names; without a bound they would grow memory and the document
// until the tool stops answering. The largest installations the tool is made
// for run 10,000 controllers; twice that leaves room for controllers that
// were renamed (the old name stays in the table, offline). Reached, the
// table, its document and a GET of it still fit a desktop tool
// (docs/PERFORMANCE.md, "Figures behind the code's limits"). Beyond it a new
// instance is ignored; records for devices already known still merge.
inline constexpr std::size_t maxDevices = 20000;
// At most this many host addresses for hosts that no device names (an A
// record may come before the SRV record that names its host). Beyond it an
// address is stored only for a host some device names, so the map stays
// below maxHosts + maxDevices entries.
inline constexpr std::size_t maxHosts = maxDevices;

struct state {
  std::mutex mu;
  // A scan cycle, from its start to its offline marking; a cycle that finds
  // it taken returns at once.
  OneAtATime scanTurn;
  // A sweep of addresses; a request that finds it taken is refused.
  OneAtATime sweepTurn;
  // An info pass, across its GETs, so that the fetch bound holds for the
  // process; a pass that finds it taken waits, then selects.
  OneAtATime infoTurn;
  std::unordered_map<std::string, Device> devices;  // key == Device::ID
  // The same devices in the order they were added (by addDevice), for walks
  // that resume where an earlier one stopped.
  std::vector<Device*> byArrival;
  std::unordered_map<std::string, std::string> hosts;  // host name -> dotted IPv4
  // Host name -> the devices whose Host it is, so that an address reaches
  // them without a walk of the table. Kept by handle.
  std::unordered_map<std::string, std::vector<Device*>> onHost;
  // IP -> the devices named by multicast DNS that hold it: what answers
  // whether a device found by address is listed (registry/listed.h) and
  // which devices a sweep's find at an IP is. Kept by the writers that set
  // an IP (write_steps.h: addDevice, placeNamed), which stamp the device
  // found by address whose listing they change.
  std::unordered_map<std::string, std::vector<Device*>> namedAt;
  bool scanning = false;      // shown while a cycle holds scanTurn
  std::int64_t lastScan = 0;  // Unix ms; 0 until the first cycle
  // Where in byArrival the next scan pass resumes its follow-up questions
  // when more names are unresolved than one pass asks; kept across cycles.
  std::size_t followUpFrom = 0;
  std::optional<TextList> interfaces;  // query socket labels of the last cycle
  // What the last cycle that ended saw of the network (stored with
  // lastScan), and what the last info pass asked and why fetches failed;
  // for the network check only, so writing them moves no generation.
  CycleRecord lastCycle;
  InfoPassRecord lastInfoPass;
  // The running sweep's counts (registry/sweep_progress.h); no generation.
  SweepProgress sweepProgress;
  Clock::time_point lastPoll = Clock::now();
  // Counts the writes the devices document shows; a read leaves it alone.
  std::uint64_t generation = 0;
  // The devices stamped after generation `changeLogStart`, each listed once,
  // so that a reader that holds a later generation copies these instead of
  // walking the table, which at the bound would hold the lock too long for
  // every poll (docs/PERFORMANCE.md, "Figures behind the code's limits").
  // Started afresh once it lists every device: a walk then costs no more.
  std::vector<Device*> changeLog;
  std::uint64_t changeLogStart = 0;
  // A bit per hash of every device's ID (set by addDevice; devices are never
  // removed): a name whose bit is clear names no device. Merging asks the
  // table for the owner of every record it receives, and most owners (hosts,
  // the service types) are no device's: at 10,000 devices each such search
  // missed the processor's caches twice over, the largest part of merging a
  // cycle's answers; the filter's 128 kB stay in them (docs/PERFORMANCE.md,
  // "The cycle at 10,000 beside wrk").
  static constexpr std::size_t idFilterBits = std::size_t{1} << 20;
  std::vector<std::uint64_t> idFilter = std::vector<std::uint64_t>(idFilterBits / 64);

  state() = default;
  state(const state&) = delete;
  state& operator=(const state&) = delete;

  // Merges the records of one datagram into the table; takes `mu` itself.
  void handle(const std::vector<rr>& records);
};

}  // namespace corvalite

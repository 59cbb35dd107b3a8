#pragma once
// The table's writers: every write of what a document shows (the devices
// document, the network check) outside state::handle is one of these. Each
// takes `mu` itself, for map and field work only, and stamps the generation
// when the devices document shows what it wrote; the caller must not hold
// `mu`. What takes time (formatting, I/O) happens before the call.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

#include "registry/device.h"
#include "registry/network_record.h"
#include "registry/state.h"
#include "text/clock.h"

namespace corvalite {

// What a controller reports of itself, as the table holds it.
struct Details {
  std::string Name;  // empty: the device keeps its name
  std::string Version;
  std::int64_t LEDs = 0;
  std::string MAC;      // in its shown form
  std::string Product;  // in its shown form
  HealthReading Health{};
};

// Shows whether a scan cycle holds scanTurn.
void storeScanning(state& st, bool scanning);

// The labels of the cycle's query sockets; none when no socket opened.
void storeInterfaces(state& st, std::optional<TextList> labels);

// Ends a cycle's queries: every device named by multicast DNS and not seen
// since `start` (Unix ms) goes offline, `scanning` clears, `lastScan` is now
// and `record` becomes lastCycle. Devices found by address are left alone:
// no record names them. Each device taken offline counts an offline mark
// (Health::offlineMarks): a dropout once it comes back.
void markOffline(state& st, std::int64_t start, CycleRecord record);

// Stores `details` in `d`; `at` becomes its infoAt. The health values are
// recorded by recordReading (health/health.h), which tells a restart
// against the last uptime read.
void storeDetails(state& st, Device& d, Details details, Clock::time_point at);

// A controller that a sweep found at `ip`: every device with that IP, or
// `fresh` (a device found by address) when there is none and the table has
// room, goes online, seen now, with `details` stored as by storeDetails.
void recordSweepFind(state& st, const std::string& ip, Device fresh, const Details& details,
                     Clock::time_point at);

// Devices found by address whose IP is in `missing` (a sweep got no
// controller there) go offline.
void markSweptMissing(state& st, const std::unordered_set<std::string>& missing);

// The last info pass's record; no document caches it, so no generation moves.
void storeInfoPass(state& st, InfoPassRecord record);

}  // namespace corvalite

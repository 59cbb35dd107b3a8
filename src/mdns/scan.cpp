#include "mdns/scan.h"

#include <chrono>
#include <thread>

#include "info/fetch.h"
#include "registry/clock.h"

namespace corvalite {
namespace {

using namespace std::chrono_literals;

// Pause of the periodic task after each cycle returns.
constexpr auto kPeriodicPause = 25s;
// Length of the query window.
constexpr auto kWindow = 6s;

// Claims the single-run guard; returns the cycle's start time, or 0 when
// another cycle holds it.
std::int64_t claimGuard(state& st) {
  std::lock_guard lock(st.mu);
  if (st.scanning) return 0;
  st.scanning = true;
  return unixMillis();
}

void markOffline(state& st, std::int64_t start) {
  std::lock_guard lock(st.mu);
  for (auto& [id, device] : st.devices)
    if (device.LastSeen < start) device.Online = false;
  st.scanning = false;
  st.lastScan = unixMillis();
}

}  // namespace

void scan(state& st) {
  const std::int64_t start = claimGuard(st);
  if (start == 0) return;
  // Sockets and queries join here.
  std::this_thread::sleep_for(kWindow);
  markOffline(st, start);
  fetchInfo(st);
}

void periodicScan(state& st) {
  for (;;) {
    scan(st);
    std::this_thread::sleep_for(kPeriodicPause);
  }
}

void scanRoute(state& st, Reply& reply, const Request& request) {
  if (request.method != "POST") {
    errorReply(reply, "POST only", 405);
    return;
  }
  try {
    std::thread([&st] {
      try {
        scan(st);
      } catch (...) {
      }
    }).detach();
  } catch (...) {
    // No thread to be had: no cycle; the periodic one comes soon enough.
  }
  reply.status = 204;
}

}  // namespace corvalite

#include "discovery/scan.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "info/fetch.h"
#include "mdns/codec.h"
#include "mdns/sockets.h"
#include "platform/udp.h"
#include "registry/clock.h"
#include "registry/services.h"

namespace corvalite {
namespace {

using namespace std::chrono_literals;
// Pause of the periodic task after each cycle returns.
constexpr auto periodicPause = 25s;
// Length of the query window.
constexpr auto window = 6s;
// Pause after each of the first quickPasses passes, then after every later one.
constexpr auto quickPause = 700ms;
constexpr auto slowPause = 1500ms;
constexpr int quickPasses = 3;

// Claims the single-run guard; returns the cycle's start time, or 0 when
// another cycle holds it.
std::int64_t claimGuard(state& st) {
  std::lock_guard lock(st.mu);
  if (st.scanning) return 0;
  st.scanning = true;
  noteChange(st);
  return unixMillis();
}

// Gives the guard back should the cycle leave early (an exception) so that
// later cycles still run; the normal way out is markOffline.
class GuardHold {
 public:
  explicit GuardHold(state& st) : st_(st) {}
  ~GuardHold() {
    if (!held_) return;
    std::lock_guard lock(st_.mu);
    st_.scanning = false;
    noteChange(st_);
  }
  GuardHold(const GuardHold&) = delete;
  GuardHold& operator=(const GuardHold&) = delete;
  void released() { held_ = false; }

 private:
  state& st_;
  bool held_ = true;
};

// The cycle's multicast listeners, closed last-opened first on every way
// out of the cycle.
class ListenerSet {
 public:
  ListenerSet() = default;
  ListenerSet(const ListenerSet&) = delete;
  ListenerSet& operator=(const ListenerSet&) = delete;
  ~ListenerSet() {
    while (!open_.empty()) {
      open_.back()->close();
      open_.pop_back();
    }
  }
  void add(std::unique_ptr<MdnsSocket> listener) { open_.push_back(std::move(listener)); }

 private:
  std::vector<std::unique_ptr<MdnsSocket>> open_;
};

RecordSink merger(state& st) {
  return [&st](const std::vector<rr>& records) { st.handle(records); };
}

std::unique_ptr<MdnsSocket> openQuery(const ifaceSock& entry, state& st) {
  auto conn = std::make_unique<MdnsSocket>();
  const std::vector<std::uint8_t> ip(entry.ip.begin(), entry.ip.end());
  if (openQuerySocket(conn->socket(), ip)) return nullptr;
  if (!conn->start(merger(st))) return nullptr;
  return conn;
}

std::unique_ptr<MdnsSocket> openListener(const std::string& name, state& st) {
  auto listener = std::make_unique<MdnsSocket>();
  if (openMulticastListener(listener->socket(), name, mdnsAddr)) return nullptr;
  if (!listener->start(merger(st))) return nullptr;
  return listener;
}

// A query socket on every usable address and a listener on its interface;
// returns the addresses whose query socket opened.
std::vector<ifaceSock> openSockets(state& st, ListenerSet& listeners) {
  std::vector<ifaceSock> queries;
  for (ifaceSock& entry : usableInterfaces()) {
    entry.conn = openQuery(entry, st);
    if (auto listener = openListener(entry.name, st)) listeners.add(std::move(listener));
    if (entry.conn) queries.push_back(std::move(entry));
  }
  return queries;
}

std::string label(const ifaceSock& entry) {
  return entry.name + " (" + boost::asio::ip::address_v4(entry.ip).to_string() + ")";
}

void storeLabels(state& st, const std::vector<ifaceSock>& queries) {
  std::optional<TextList> labels;
  if (!queries.empty()) {
    labels.emplace();
    for (const ifaceSock& entry : queries) labels->push_back(label(entry));
  }
  std::lock_guard lock(st.mu);
  st.interfaces = std::move(labels);
  noteChange(st);
}

struct Unresolved {
  std::vector<std::string> instances;  // devices without a host
  std::vector<std::string> hosts;      // hosts without an address, once per device
};

Unresolved copyUnresolved(state& st) {
  Unresolved out;
  std::lock_guard lock(st.mu);
  for (const auto& [id, device] : st.devices) {
    if (device.Host.empty())
      out.instances.push_back(device.ID);
    else if (device.IP.empty())
      out.hosts.push_back(device.Host);
  }
  return out;
}

void sendAll(const std::vector<ifaceSock>& queries, const std::shared_ptr<const Bytes>& message) {
  for (const ifaceSock& entry : queries) entry.conn->send(message, mdnsAddr);
}

std::shared_ptr<const Bytes> query(const std::vector<std::string>& names, std::uint16_t type) {
  return std::make_shared<const Bytes>(buildQuery(names, type));
}

// One pass: the service query, then the follow-ups for what is unresolved.
void pass(state& st, const std::vector<ifaceSock>& queries,
          const std::shared_ptr<const Bytes>& serviceQuery) {
  if (queries.empty()) return;
  sendAll(queries, serviceQuery);
  const Unresolved open = copyUnresolved(st);
  std::shared_ptr<const Bytes> any, address;
  if (!open.instances.empty()) any = query(open.instances, typeANY);
  if (!open.hosts.empty()) address = query(open.hosts, typeA);
  for (const ifaceSock& entry : queries) {
    if (any) entry.conn->send(any, mdnsAddr);
    if (address) entry.conn->send(address, mdnsAddr);
  }
}

// Passes until the window ends. Each pause runs from the start of its pass
// on a fixed schedule, so the time spent sending does not push later passes.
void runPasses(state& st, const std::vector<ifaceSock>& queries) {
  const std::vector<std::string> services(serviceTypes.begin(), serviceTypes.end());
  const auto serviceQuery = query(services, typePTR);
  const Clock::time_point open = Clock::now();
  const Clock::time_point end = open + window;
  Clock::time_point next = open;
  for (int count = 0; Clock::now() < end; ++count) {
    pass(st, queries, serviceQuery);
    next += count < quickPasses ? Clock::duration(quickPause) : Clock::duration(slowPause);
    std::this_thread::sleep_until(next);
  }
}

void closeAll(std::vector<ifaceSock>& queries) {
  for (ifaceSock& entry : queries) entry.conn->close();
}

void markOffline(state& st, std::int64_t start) {
  std::lock_guard lock(st.mu);
  for (auto& [id, device] : st.devices) {
    if (device.LastSeen >= start || !device.Online) continue;
    device.Online = false;
    noteChange(st, device);
  }
  st.scanning = false;
  st.lastScan = unixMillis();
  noteChange(st);
}

}  // namespace

void scan(state& st) {
  const std::int64_t start = claimGuard(st);
  if (start == 0) return;
  GuardHold guard(st);
  ListenerSet listeners;  // declared before the query sockets: closed after the info pass
  std::vector<ifaceSock> queries = openSockets(st, listeners);
  storeLabels(st, queries);
  runPasses(st, queries);
  closeAll(queries);
  markOffline(st, start);
  guard.released();
  fetchInfo(st);
}

void periodicScan(state& st) {
  for (;;) {
    try {
      scan(st);
    } catch (...) {
      // A cycle that failed gives its guard back; the next one comes as usual.
    }
    std::this_thread::sleep_for(periodicPause);
  }
}

void startScan(state& st) {
  try {
    std::thread([&st] {
      try {
        scan(st);
      } catch (...) {
      }
    }).detach();
  } catch (...) {
    // No thread to be had: no cycle.
  }
}

}  // namespace corvalite

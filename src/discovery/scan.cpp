#include "discovery/scan.h"

#include <array>
#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "discovery/follow_ups.h"
#include "discovery/traffic.h"
#include "info/fetch.h"
#include "mdns/codec.h"
#include "mdns/sockets.h"
#include "platform/error_name.h"
#include "platform/network_view.h"
#include "platform/udp.h"
#include "registry/services.h"
#include "registry/writes.h"
#include "text/clock.h"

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

// The cycle's turn (scanTurn), shown as `scanning` while it is held. The
// normal way out is markOffline, which clears the flag, then end(); on any
// other (an exception) both happen here, so that later cycles still run and
// the page shows no scan that ended.
class CycleTurn {
 public:
  explicit CycleTurn(state& st) : st_(st), turn_(st.scanTurn.tryTake()) {
    if (!turn_) return;
    storeScanning(st_, true);
    start_ = unixMillis();
  }
  ~CycleTurn() {
    if (turn_) storeScanning(st_, false);
  }
  CycleTurn(const CycleTurn&) = delete;
  CycleTurn& operator=(const CycleTurn&) = delete;

  // False when another cycle holds the turn.
  explicit operator bool() const { return static_cast<bool>(turn_); }
  // Unix milliseconds at the claim: what was not seen since goes offline.
  std::int64_t start() const { return start_; }
  void end() { turn_.giveBack(); }

 private:
  state& st_;
  OneAtATime::Turn turn_;
  std::int64_t start_ = 0;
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

SocketOpen opening(const boost::system::error_code& ec) {
  if (!ec) return {true, {}, 0};
  return {false, std::string(errorName(ec)), ec.value()};
}

// What a socket whose receive loop got no thread reports: the error that
// starting a thread gives.
boost::system::error_code noThread() {
  return boost::system::errc::make_error_code(boost::system::errc::resource_unavailable_try_again);
}

// One usable address of the cycle, as the record will show it, and what its
// sockets hear. The traffic is shared with both receive loops' taps, so it
// outlives whichever closes last.
struct Watched {
  AddressRecord record;
  std::shared_ptr<Traffic> traffic;
  const MdnsSocket* query = nullptr;  // owned by the cycle's query sockets
};

DatagramTap counter(const std::shared_ptr<Traffic>& traffic) {
  return
      [traffic](IPv4 sender, const std::vector<rr>& records) { traffic->heard(sender, records); };
}

std::unique_ptr<MdnsSocket> openQuery(const ifaceSock& entry, state& st, Watched& watched) {
  auto conn = std::make_unique<MdnsSocket>();
  boost::system::error_code ec = openQuerySocket(conn->socket(), entry.ip);
  if (!ec && !conn->start(merger(st), counter(watched.traffic))) ec = noThread();
  watched.record.query = opening(ec);
  if (ec) return nullptr;
  watched.query = conn.get();
  return conn;
}

std::unique_ptr<MdnsSocket> openListener(const std::string& name, state& st, Watched& watched) {
  auto listener = std::make_unique<MdnsSocket>();
  boost::system::error_code ec = openMulticastListener(listener->socket(), name, mdnsAddr);
  if (!ec && !listener->start(merger(st), counter(watched.traffic))) ec = noThread();
  watched.record.listener = opening(ec);
  if (ec) return nullptr;
  return listener;
}

InterfaceKind kindOf(const std::string& name, const std::vector<InterfaceInfo>& interfaces) {
  for (const InterfaceInfo& info : interfaces)
    if (info.name == name) return info.kind;
  return InterfaceKind::other;
}

Watched watch(const ifaceSock& entry, const std::vector<InterfaceInfo>& interfaces,
              const std::vector<IPv4>& own) {
  Watched watched;
  watched.record.name = entry.name;
  watched.record.ip = entry.ip;
  watched.record.prefix = entry.prefix;
  watched.record.kind = kindOf(entry.name, interfaces);
  watched.traffic = std::make_shared<Traffic>(own);
  return watched;
}

// A query socket on every usable address and a listener on its interface;
// returns the addresses whose query socket opened. `watched` gets every
// usable address, with how its sockets opened.
std::vector<ifaceSock> openSockets(state& st, ListenerSet& listeners,
                                   const std::vector<InterfaceInfo>& interfaces,
                                   std::vector<Watched>& watched) {
  std::vector<ifaceSock> usable = usableInterfaces();
  std::vector<IPv4> own;
  for (const ifaceSock& entry : usable) own.push_back(entry.ip);
  std::vector<ifaceSock> querySockets;
  for (ifaceSock& entry : usable) {
    Watched& seen = watched.emplace_back(watch(entry, interfaces, own));
    entry.conn = openQuery(entry, st, seen);
    if (auto listener = openListener(entry.name, st, seen)) listeners.add(std::move(listener));
    if (entry.conn) querySockets.push_back(std::move(entry));
  }
  return querySockets;
}

std::string label(const ifaceSock& entry) {
  return entry.name + " (" + dottedIPv4(entry.ip) + ")";
}

void storeLabels(state& st, const std::vector<ifaceSock>& querySockets) {
  std::optional<TextList> labels;
  if (!querySockets.empty()) {
    labels.emplace();
    for (const ifaceSock& entry : querySockets) labels->push_back(label(entry));
  }
  storeInterfaces(st, std::move(labels));
}

// Largest query: a 1500-byte Ethernet frame less the IPv4 and UDP headers.
// Beyond it a query goes out in fragments, which many responders drop.
constexpr std::size_t maxQueryPayload = 1472;
// The first pass asks only for unicast answers: they come straight to the
// query socket, which a host firewall lets through. Later passes ask the same
// also without the bit, for responders that ignore unicast-response
// questions; their answers come to the group, where the listeners hear them.
constexpr std::array<std::uint16_t, 1> firstPassClasses = {classINUnicast};
constexpr std::array<std::uint16_t, 2> laterPassClasses = {classINUnicast, classIN};

using Messages = std::vector<std::shared_ptr<const Bytes>>;

// The questions for `names`, once per class, each set split into queries
// that fit one datagram.
void addQueries(Messages& out, const std::vector<std::string>& names, std::uint16_t type,
                std::span<const std::uint16_t> classes) {
  for (const std::uint16_t qclass : classes)
    for (Bytes& msg : buildQueries(names, type, qclass, maxQueryPayload))
      out.push_back(std::make_shared<const Bytes>(std::move(msg)));
}

std::span<const std::uint16_t> passClasses(int count) {
  if (count == 0) return firstPassClasses;
  return laterPassClasses;
}

void sendAll(const std::vector<ifaceSock>& querySockets, const Messages& messages) {
  for (const ifaceSock& entry : querySockets)
    for (const auto& message : messages) entry.conn->send(message, mdnsAddr);
}

// One pass: the service queries, then the follow-ups for what is unresolved
// (for a share of it when that is much).
void pass(state& st, const std::vector<ifaceSock>& querySockets, const Messages& serviceQueries,
          std::span<const std::uint16_t> classes) {
  if (querySockets.empty()) return;
  sendAll(querySockets, serviceQueries);
  const FollowUps open = chooseFollowUps(st);
  Messages followUps;
  addQueries(followUps, open.instances, typeANY, classes);
  addQueries(followUps, open.hosts, typeA, classes);
  sendAll(querySockets, followUps);
}

// Passes until the window ends. Each pause runs from the start of its pass
// on a fixed schedule, so the time spent sending does not push later passes.
void runPasses(state& st, const std::vector<ifaceSock>& querySockets) {
  const std::vector<std::string> services(serviceTypes.begin(), serviceTypes.end());
  Messages firstService, laterService;
  addQueries(firstService, services, typePTR, firstPassClasses);
  addQueries(laterService, services, typePTR, laterPassClasses);
  const Clock::time_point open = Clock::now();
  const Clock::time_point end = open + window;
  Clock::time_point next = open;
  for (int count = 0; Clock::now() < end; ++count) {
    pass(st, querySockets, count == 0 ? firstService : laterService, passClasses(count));
    next += count < quickPasses ? Clock::duration(quickPause) : Clock::duration(slowPause);
    std::this_thread::sleep_until(next);
  }
}

void closeAll(std::vector<ifaceSock>& querySockets) {
  for (ifaceSock& entry : querySockets) entry.conn->close();
}

// The cycle's record once its queries are done (the query sockets closed,
// so their counts of sent datagrams are whole). The Windows view may take a
// while (COM); it is read here, on the cycle's thread, with no lock held.
CycleRecord recordCycle(const std::vector<Watched>& watched,
                        std::vector<InterfaceInfo> interfaces) {
  CycleRecord record;
  for (const Watched& seen : watched) {
    AddressRecord address = seen.record;
    if (seen.query != nullptr) address.sent = seen.query->sent();
    const TrafficCounts counts = seen.traffic->counts();
    address.received = counts.received;
    address.hosts = counts.hosts;
    address.named = counts.named;
    record.addresses.push_back(std::move(address));
  }
  record.interfaces = std::move(interfaces);
  record.routes = routeInterfaces();
  record.windows = readWindowsNetwork();
  return record;
}

// The cycle and its info pass; false when another cycle held the turn.
bool cycle(state& st) {
  CycleTurn turn(st);
  if (!turn) return false;
  std::vector<InterfaceInfo> interfaces = listInterfaces();
  std::vector<Watched> watched;  // outlives the sockets: their taps count into it
  ListenerSet listeners;         // declared before the query sockets: closed after the info pass
  std::vector<ifaceSock> querySockets = openSockets(st, listeners, interfaces, watched);
  storeLabels(st, querySockets);
  runPasses(st, querySockets);
  closeAll(querySockets);
  markOffline(st, turn.start(), recordCycle(watched, std::move(interfaces)));
  turn.end();
  fetchInfo(st);
  return true;
}

}  // namespace

void scan(state& st, const std::function<void()>& afterCycle) {
  // Once the listeners have closed too: an answer they took during the
  // pass would move the table again after a refresh.
  if (cycle(st) && afterCycle) afterCycle();
}

void periodicScan(state& st, const std::function<void()>& afterCycle) {
  for (;;) {
    try {
      scan(st, afterCycle);
    } catch (...) {
      // A cycle that failed gives its guard back; the next one comes as usual.
    }
    std::this_thread::sleep_for(periodicPause);
  }
}

}  // namespace corvalite

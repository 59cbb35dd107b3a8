#include "info/fetch.h"

#include <limits>
#include <mutex>
#include <utility>

#include "info/get_many.h"
#include "platform/memory.h"
#include "platform/open_files.h"

namespace corvalite {

namespace {

bool needsInfo(const Device& d, Clock::time_point now) {
  if (!d.Online || d.IP.empty()) return false;
  // The zero instant means never: it must qualify even when the clock's
  // epoch is less than infoMaxAge ago.
  return d.infoAt == Clock::time_point{} || now - d.infoAt > infoMaxAge;
}

// Descriptors that the rest of the tool may hold while a pass runs. The
// page's connections: a browser keeps up to six per host, a few tabs, the
// handover of a new copy.
constexpr std::uint64_t serverRoom = 128;
// A query socket and a multicast listener per usable address, twice while
// one cycle's listeners outlive its window: room for 32 addresses.
constexpr std::uint64_t socketRoom = 128;
// Standard streams, the acceptor, each io_context's own descriptors, name
// lookups of redirects, a sanitizer's files.
constexpr std::uint64_t margin = 64;
// Under a limit too small for all that, a pass still makes headway.
constexpr std::size_t fewestFetches = 16;

// The address of a fetch when its turn comes, from the IP and port as they
// are then.
std::string addressNow(state& st, const Device& d) {
  std::lock_guard lock(st.mu);
  return infoAddress(d.IP, d.Port);
}

void storeReply(state& st, Device& d, const std::optional<GetReply>& reply) {
  if (!reply) return;
  const auto info = decodeInfoReply(reply->body);
  if (!info) return;
  storeInfo(st, d, *info, Clock::now());
}

}  // namespace

std::vector<Device*> selectForInfo(state& st, Clock::time_point now) {
  std::vector<Device*> selected;
  std::lock_guard lock(st.mu);
  for (auto& [id, d] : st.devices) {
    if (needsInfo(d, now)) selected.push_back(&d);
  }
  return selected;
}

std::size_t fetchesAtOnce(std::optional<std::uint64_t> openFiles) {
  if (!openFiles) return std::numeric_limits<std::size_t>::max();
  const std::uint64_t reserved = serverRoom + socketRoom + margin + sweepAtOnce;
  if (*openFiles <= reserved + fewestFetches) return fewestFetches;
  const std::uint64_t room = *openFiles - reserved;
  return room > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
                                                        : static_cast<std::size_t>(room);
}

std::string infoAddress(const std::string& ip, std::uint16_t port) {
  constexpr std::uint16_t defaultPort = 80;
  if (port == 0 || port == defaultPort) return "http://" + ip + "/json/info";
  return "http://" + ip + ":" + std::to_string(port) + "/json/info";
}

void storeInfo(state& st, Device& d, const InfoReply& reply, Clock::time_point now) {
  // Formatting happens before the lock is taken.
  std::string mac = formatMAC(reply.MAC);
  std::string product = productText(reply.Brand, reply.Product);
  std::lock_guard lock(st.mu);
  if (!reply.Name.empty()) d.Name = reply.Name;
  d.Version = reply.Ver;
  d.LEDs = reply.LEDs.Count;
  d.infoAt = now;
  d.MAC = std::move(mac);
  d.Product = std::move(product);
  noteChange(st, d);
}

void fetchInfo(state& st) {
  try {
    // Passes of overlapping cycles take turns: the bound holds for the
    // process, not for each pass.
    const OneAtATime::Turn turn = st.infoTurn.take();
    const std::vector<Device*> selected = selectForInfo(st, Clock::now());
    getMany(
        selected.size(), fetchesAtOnce(openFilesLimit()),
        [&](std::size_t i) { return addressNow(st, *selected[i]); },
        [&](std::size_t i, std::optional<GetReply> reply) { storeReply(st, *selected[i], reply); });
    // Thousands of fetches at once held a few kilobytes each; what they
    // freed would stay resident until the next pass.
    if (!selected.empty()) releaseFreeMemory();
  } catch (...) {
    // Nothing could be started (no memory): the pass is empty.
  }
}

}  // namespace corvalite

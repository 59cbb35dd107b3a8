#include "info/fetch.h"

#include <boost/asio/io_context.hpp>
#include <mutex>
#include <utility>

#include "info/http_get.h"

namespace corvalite {

namespace {

using clock = std::chrono::steady_clock;

bool needsInfo(const Device& d, clock::time_point now) {
  if (!d.Online || d.IP.empty()) return false;
  // The zero instant means never: it must qualify even when the clock's
  // epoch is less than infoMaxAge ago.
  return d.infoAt == clock::time_point{} || now - d.infoAt > infoMaxAge;
}

// One fetch: the address is built from the IP and port as they are now; the
// reply is decoded and stored from the pass's io_context.
void fetchOne(state& st, Device& d, HttpClient& client) {
  std::string address;
  {
    std::lock_guard lock(st.mu);
    address = infoAddress(d.IP, d.Port);
  }
  client.get(std::move(address), [&st, &d](std::optional<std::string> body) {
    if (!body) return;
    const auto reply = decodeInfoReply(*body);
    if (!reply) return;
    storeInfo(st, d, *reply, clock::now());
  });
}

}  // namespace

std::vector<Device*> selectForInfo(state& st, clock::time_point now) {
  std::vector<Device*> selected;
  std::lock_guard lock(st.mu);
  for (auto& [id, d] : st.devices) {
    if (needsInfo(d, now)) selected.push_back(&d);
  }
  return selected;
}

std::string infoAddress(const std::string& ip, std::uint16_t port) {
  constexpr std::uint16_t defaultPort = 80;
  if (port == 0 || port == defaultPort) return "http://" + ip + "/json/info";
  return "http://" + ip + ":" + std::to_string(port) + "/json/info";
}

void storeInfo(state& st, Device& d, const infoReply& reply, clock::time_point now) {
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
    const std::vector<Device*> selected = selectForInfo(st, clock::now());
    if (selected.empty()) return;
    // All fetches of the pass are concurrent operations on this one
    // io_context; run() returns once the last of them has ended.
    boost::asio::io_context io;
    HttpClient client(io);
    for (Device* d : selected) fetchOne(st, *d, client);
    for (;;) {
      try {
        io.run();
        return;
      } catch (...) {
        // A handler ran out of memory: that fetch is lost, the others go on.
      }
    }
  } catch (...) {
    // Nothing could be started (no memory, no io_context): the pass is empty.
  }
}

}  // namespace corvalite

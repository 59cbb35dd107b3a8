#pragma once
// What one address's query socket and listener hear from other hosts during
// a scan cycle: datagrams, distinct senders and distinct controllers named.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "mdns/record.h"
#include "text/ipv4.h"

namespace corvalite {

// At most this many distinct senders and names are told apart per address.
// A hostile host can send from ever-new addresses and name ever-new
// instances; each kept one costs a set node (a few dozen bytes: names are
// kept as hashes). Past it the counts stay at the bound, which reads as "at
// least"; a real network has far fewer hosts on one segment.
inline constexpr std::size_t maxDistinct = 4096;

struct TrafficCounts {
  std::uint64_t received = 0;  // datagrams from other hosts
  std::uint64_t hosts = 0;     // distinct senders, at most maxDistinct
  std::uint64_t named = 0;     // distinct controller instances, at most maxDistinct
};

// Counts what an address's two receive loops hear. heard() runs on those
// loops' threads, counts() on the cycle's; a lock of its own guards the
// counts, held for the records of one datagram, never across I/O. Names are
// told apart by a 64-bit hash of their lower-cased text: with at most
// maxDistinct of them a collision is out of reach, and a datagram costs no
// copy of the names it repeats.
class Traffic {
 public:
  // `own`: the tool's own addresses, whose datagrams (its own queries,
  // looped back to its listeners) are not counted.
  explicit Traffic(std::vector<IPv4> own) : own_(std::move(own)) {}
  Traffic(const Traffic&) = delete;
  Traffic& operator=(const Traffic&) = delete;

  void heard(IPv4 sender, const std::vector<rr>& records);
  TrafficCounts counts() const;

 private:
  const std::vector<IPv4> own_;
  mutable std::mutex mu_;
  std::uint64_t received_ = 0;
  std::unordered_set<std::uint32_t> hosts_;
  std::unordered_set<std::size_t> names_;
};

// Calls `named` with each controller instance that `records` name,
// lower-cased: the targets of PTR records of the two service types, and the
// owners of records under them (an SRV or TXT answer to a question for the
// instance itself). A name may come more than once.
void visitNamedInstances(const std::vector<rr>& records,
                         const std::function<void(std::string_view)>& named);

}  // namespace corvalite

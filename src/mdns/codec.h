#pragma once
// The DNS message codec: multicast DNS queries out, records in. Pure
// functions over byte buffers; no sockets, no state. Every output is a fresh
// copy, so the caller may reuse its receive buffer at once.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mdns/record.h"

namespace corvalite {

// Codec errors are fixed texts; nullptr means no error. No caller shows them.
inline constexpr const char* errShortMsg = "short msg";
inline constexpr const char* errShortName = "short name";
inline constexpr const char* errShortLabel = "short label";
inline constexpr const char* errShortPtr = "short ptr";
inline constexpr const char* errTooManyHops = "too many hops";
inline constexpr const char* errLongName = "long name";
inline constexpr const char* errShortRR = "short rr";
inline constexpr const char* errShortRdata = "short rdata";

using Bytes = std::vector<std::uint8_t>;

// Appends `name` in wire form (no compression) to `buf`.
void encodeName(Bytes& buf, std::string_view name);

// Question classes: IN, whose answers go to the group (or, to a query from
// a port other than 5353, back to its sender), and IN with the
// unicast-response bit, which asks for an answer straight to the sender.
inline constexpr std::uint16_t classIN = 1;
inline constexpr std::uint16_t classINUnicast = 0x8001;

// A complete query with one question of `qtype` and `qclass` per name.
Bytes buildQuery(const std::vector<std::string>& names, std::uint16_t qtype,
                 std::uint16_t qclass = classINUnicast);

// The questions of buildQuery, in order, over as few queries as keep each
// within `maxSize` bytes; a name too long to share a query gets one of its
// own. No names give no query.
std::vector<Bytes> buildQueries(const std::vector<std::string>& names, std::uint16_t qtype,
                                std::uint16_t qclass, std::size_t maxSize);

struct NameRead {
  std::string name;
  std::size_t next = 0;       // where whatever follows the name begins
  const char* err = nullptr;  // on error: name empty, next 0
};
NameRead readName(std::span<const std::uint8_t> msg, std::size_t offset);

struct ParseResult {
  std::vector<rr> records;  // records completed before an error are kept
  const char* err = nullptr;
};
ParseResult parseMessage(std::span<const std::uint8_t> msg);

}  // namespace corvalite

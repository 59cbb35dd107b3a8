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

// What stopped a read. No caller shows them; text() gives each a fixed text.
enum class CodecError : std::uint8_t {
  none,
  shortMsg,     // fewer bytes than a header
  shortName,    // a name runs past the end, or starts there
  shortLabel,   // a label runs past the end
  shortPtr,     // a compression pointer's second byte is missing
  tooManyHops,  // more labels and pointers than a name may have: a loop
  longName,     // a name longer than 255 bytes in wire form
  shortRR,      // a record's fixed fields run past the end
  shortRdata,   // a record's data runs past the end
};

constexpr std::string_view text(CodecError error) {
  switch (error) {
    case CodecError::none:
      return "";
    case CodecError::shortMsg:
      return "short msg";
    case CodecError::shortName:
      return "short name";
    case CodecError::shortLabel:
      return "short label";
    case CodecError::shortPtr:
      return "short ptr";
    case CodecError::tooManyHops:
      return "too many hops";
    case CodecError::longName:
      return "long name";
    case CodecError::shortRR:
      return "short rr";
    case CodecError::shortRdata:
      return "short rdata";
  }
  return "unknown";
}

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
  std::size_t next = 0;               // where whatever follows the name begins
  CodecError err = CodecError::none;  // on error: name empty, next 0
};
NameRead readName(std::span<const std::uint8_t> msg, std::size_t offset);

struct ParseResult {
  std::vector<rr> records;  // records completed before an error are kept
  CodecError err = CodecError::none;
};
ParseResult parseMessage(std::span<const std::uint8_t> msg);

}  // namespace corvalite

#pragma once
// One parsed DNS resource record, as the codec hands it to answer merging.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/ipv4.h"

namespace corvalite {

// The record types the tool asks for or reads.
inline constexpr std::uint16_t typeA = 1;
inline constexpr std::uint16_t typePTR = 12;
inline constexpr std::uint16_t typeTXT = 16;
inline constexpr std::uint16_t typeSRV = 33;
inline constexpr std::uint16_t typeANY = 255;

struct rr {
  std::string Name;              // owner name, lower-cased, labels joined by "."
  std::uint16_t Type = 0;        // 1 A, 12 PTR, 16 TXT, 33 SRV, or any other
  std::string PTR;               // type 12: target name, case as received
  std::string Target;            // type 33 with >= 6 data bytes: host, lower-cased
  std::string RawTarget;         // the same host, case as received: what a responder answers to
  std::uint16_t Port = 0;        // type 33 with >= 6 data bytes
  std::optional<IPv4> IP;        // type 1 with exactly 4 data bytes
  std::vector<std::string> TXT;  // type 16: the character-strings in order

  bool operator==(const rr&) const = default;
};

}  // namespace corvalite

#pragma once
// The targets of a sweep by address: what a request may name, and the
// addresses that stands for.
//
// A target is an IPv4 address in dotted decimal ("192.168.13.20") or a block
// ("192.168.13.0/24", prefix 20 to 32; host bits may be set and are
// ignored). Each part is decimal without a sign or a leading zero. Loopback
// (127/8), unspecified (0/8), multicast and reserved (224/3, which holds
// 255.255.255.255) are refused. A block shorter than /31 stands for its
// addresses without the network and broadcast ones.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/interfaces.h"
#include "text/ipv4.h"

namespace corvalite {

// Most addresses one request may have asked, counted over its targets as
// given (overlaps count twice).
inline constexpr std::size_t sweepAddressLimit = 4096;

// Why a body is refused.
enum class TargetsRefusal { none, badBody, badTarget, tooMany };

struct SweepTargets {
  std::vector<IPv4> addresses;  // ascending, each once
  bool own = false;             // the empty list: the tool's own subnets
  TargetsRefusal refusal = TargetsRefusal::none;
  std::string error;  // the refusal's message; empty when the body is good
};

// Reads the body of a sweep request: a JSON array of target strings. A
// refusal is badBody, "bad sweep body", for anything but an array of
// strings; badTarget, "bad target: " and the target as sent, for the first
// target that is refused; tooMany, "too many addresses", beyond
// sweepAddressLimit.
SweepTargets parseSweepBody(std::string_view body);

// What an empty list stands for: the subnet of each address, no wider than
// the /24 around it, without network and broadcast addresses below /31.
std::vector<IPv4> ownSubnets(const std::vector<InterfaceAddress>& addresses);

}  // namespace corvalite

#pragma once
// getifaddrs for the POSIX readers of interfaces: one list and one reading
// of its entries, so that the network view's skip reasons agree with the
// addresses that discovery uses.

#include <ifaddrs.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/network_rules.h"
#include "text/ipv4.h"

namespace corvalite {

using IfaddrsList = std::unique_ptr<ifaddrs, decltype(&freeifaddrs)>;

// The system's list of addresses; empty when listing fails.
IfaddrsList listAddresses();

LinkFlags linkFlagsOf(unsigned flags);

// An IPv4 address (given plainly or IPv4-mapped in IPv6) listed with a mask.
std::optional<IPv4> maskedIPv4(const ifaddrs& entry);

// The number of leading one bits of an IPv4 mask; a mask that is not IPv4
// counts as a single address.
std::uint8_t prefixOf(const sockaddr& mask);

}  // namespace corvalite

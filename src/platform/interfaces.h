#pragma once
// The local IPv4 addresses on which to look for controllers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/ipv4.h"

namespace corvalite {

struct InterfaceAddress {
  std::string name;  // the interface's name as the system reports it
  IPv4 ip;
  std::uint8_t prefix = 32;  // length of the subnet mask, 0 to 32
};

// Every IPv4 address that is listed with a prefix on an interface that is up,
// not loopback and multicast-capable, in the system's order, except the
// link-local ones (169.254.0.0/16). Empty when listing fails.
std::vector<InterfaceAddress> usableInterfaceAddresses();

// The first address that usableInterfaceAddresses gives for the interface
// called `name`, or none when there is no such interface or address.
std::optional<IPv4> interfaceAddressByName(const std::string& name);

}  // namespace corvalite

// Interface addresses on POSIX systems, from getifaddrs.

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <bit>
#include <cstring>
#include <memory>

#include "platform/ifaddrs_posix.h"
#include "platform/interfaces.h"

namespace corvalite {
namespace {

// Walks the list from getifaddrs and keeps the IPv4 addresses that discovery can use. An entry
// must pass the interface flags first and then the address test; its prefix is then counted from
// its mask. Names and addresses are copied into the result before the list is freed. The lookup by
// name searches that same result, so it can only find an address that discovery would use too.
bool usableFlags(unsigned flags) {
  const LinkFlags link = linkFlagsOf(flags);
  return link.up && !link.loopback && link.multicast;
}

// An IPv4 address, given plainly or IPv4-mapped in IPv6.
std::optional<IPv4> ipv4Of(const sockaddr& raw) {
  std::array<std::uint8_t, 4> ip{};
  if (raw.sa_family == AF_INET) {
    sockaddr_in in{};
    // Copied into a local of the right type rather than read through a cast pointer, which keeps
    // clear of alignment and aliasing trouble.
    std::memcpy(&in, &raw, sizeof in);
    std::memcpy(ip.data(), &in.sin_addr, ip.size());
    return IPv4(ip);
  }
  if (raw.sa_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, &raw, sizeof in6);
    if (!IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) return std::nullopt;
    std::memcpy(ip.data(), in6.sin6_addr.s6_addr + 12, ip.size());
    return IPv4(ip);
  }
  return std::nullopt;
}

// An IPv4 address listed with a mask, outside 169.254.0.0/16.
std::optional<IPv4> usableAddress(const ifaddrs& entry) {
  auto ip = maskedIPv4(entry);
  if (ip && isLinkLocal(*ip)) return std::nullopt;
  return ip;
}

}  // namespace

IfaddrsList listAddresses() {
  ifaddrs* head = nullptr;
  // After a failure the list pointer is not to be relied on; with null, the owner never calls
  // freeifaddrs.
  if (getifaddrs(&head) != 0) head = nullptr;
  return IfaddrsList(head, &freeifaddrs);
}

LinkFlags linkFlagsOf(unsigned flags) {
  return {(flags & IFF_UP) != 0, (flags & IFF_LOOPBACK) != 0, (flags & IFF_MULTICAST) != 0};
}

std::optional<IPv4> maskedIPv4(const ifaddrs& entry) {
  // getifaddrs may list an interface without an address or mask, so both are checked before use.
  if (entry.ifa_addr == nullptr || entry.ifa_netmask == nullptr) return std::nullopt;
  return ipv4Of(*entry.ifa_addr);
}

std::uint8_t prefixOf(const sockaddr& mask) {
  const auto bits = ipv4Of(mask);
  if (!bits) return 32;
  return static_cast<std::uint8_t>(std::countl_one(bits->number()));
}

std::vector<InterfaceAddress> usableInterfaceAddresses() {
  std::vector<InterfaceAddress> out;
  const IfaddrsList list = listAddresses();
  for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_name == nullptr || !usableFlags(entry->ifa_flags)) continue;
    // An address comes back only when the entry has a mask, so ifa_netmask can be dereferenced
    // here.
    if (auto ip = usableAddress(*entry))
      out.push_back({entry->ifa_name, *ip, prefixOf(*entry->ifa_netmask)});
  }
  return out;
}

std::optional<IPv4> interfaceAddressByName(const std::string& name) {
  for (const InterfaceAddress& entry : usableInterfaceAddresses())
    if (entry.name == name) return entry.ip;
  return std::nullopt;
}

}  // namespace corvalite

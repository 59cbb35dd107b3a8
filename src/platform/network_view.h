#pragma once
// What the system tells about its network, beyond the usable addresses:
// every interface with its kind and why it is not used, the interfaces that
// the routes go through and, on Windows, the networks' categories and the
// firewall's settings. Read only for the network check; anything that
// cannot be read is left unknown, never an error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvalite {

enum class InterfaceKind { ethernet, wifi, virtualAdapter, tunnel, other };

// "ethernet", "wifi", "virtual", "tunnel", "other".
std::string_view kindText(InterfaceKind kind);

enum class SkipReason { down, loopback, noMulticast, noIPv4, linkLocalOnly };

// "down", "loopback", "no multicast", "no IPv4", "link-local only".
std::string_view skipText(SkipReason reason);

struct InterfaceInfo {
  std::string name;  // as usableInterfaceAddresses names it
  InterfaceKind kind = InterfaceKind::other;
  // Why no address of it is used; none when it has a usable address.
  std::optional<SkipReason> skipped;
};

// Every interface the system lists, once each, in the system's order.
// Empty when listing fails.
std::vector<InterfaceInfo> listInterfaces();

struct RouteInterfaces {
  std::optional<std::string> multicast;     // the way to 224.0.0.251
  std::optional<std::string> defaultRoute;  // the way to addresses off every subnet
};

// The interfaces the system would send through; none where it has no route
// or cannot tell.
RouteInterfaces routeInterfaces();

struct WindowsNetwork {
  std::string interfaceName;     // as usableInterfaceAddresses names it
  std::string category;          // "public", "private", "domain" or "unknown"
  std::optional<bool> firewall;  // the firewall on for this network's profile
};

struct WindowsNetworkView {
  std::vector<WindowsNetwork> networks;  // the connected networks
  std::optional<int> blockRules;         // enabled inbound rules that block this executable
  std::optional<bool> unicastReplies;    // unicast replies to multicast allowed
};

// On Windows, what the Network List Manager and the Windows Firewall report
// (read only); none on other systems.
std::optional<WindowsNetworkView> readWindowsNetwork();

}  // namespace corvalite

#pragma once
// What the last scan cycle and the last info pass saw of the network, for
// the network check. Plain values, in memory only: the state keeps the
// latest of each (state::lastCycle, state::lastInfoPass), replaced whole
// under `mu` when a cycle or a pass ends.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/network_view.h"
#include "text/ipv4.h"

namespace corvalite {

// How opening one socket went: open, or the system's error by its name
// ("EADDRINUSE", "WSAEACCES") and number.
struct SocketOpen {
  bool ok = false;
  std::string error;  // empty when ok
  int code = 0;
};

// One usable address of a cycle and what its two sockets did. Datagrams,
// hosts and names count only what came from other hosts than the tool's
// own addresses.
struct AddressRecord {
  std::string name;  // the interface's, as usableInterfaceAddresses names it
  IPv4 ip;
  std::uint8_t prefix = 32;
  InterfaceKind kind = InterfaceKind::other;
  SocketOpen query;            // the socket that sends the queries and hears unicast answers
  SocketOpen listener;         // the multicast group's listener on the interface
  std::uint64_t sent = 0;      // query datagrams the system took
  std::uint64_t received = 0;  // datagrams heard on either socket
  std::uint64_t hosts = 0;     // distinct senders of those
  std::uint64_t named = 0;     // distinct controller instances they named
};

struct CycleRecord {
  std::vector<AddressRecord> addresses;  // in the system's order
  // Every interface the system listed, with its kind; those with a reason
  // had no usable address.
  std::vector<InterfaceInfo> interfaces;
  RouteInterfaces routes;
  std::optional<WindowsNetworkView> windows;  // none off Windows
};

// A controller whose "/json/info" gave no details, and why: "timeout",
// "refused", "unreachable", "http 404", "not a controller", "too large", ...
struct InfoFailure {
  std::string id;
  std::string ip;
  std::string reason;
  bool byAddress = false;  // the device was found by address, not named by multicast DNS
};

struct InfoPassRecord {
  std::size_t asked = 0;
  std::size_t answered = 0;
  std::vector<InfoFailure> failed;  // in the order the fetches ended
};

}  // namespace corvalite

#pragma once
// The network check: from what the last scan cycle and the last info pass
// recorded, and the controllers found by address, the findings that say
// what was seen when controllers are missing. A pure function, so that
// every rule is tested from recorded values alone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/network_record.h"
#include "registry/state.h"
#include "text/ipv4.h"

namespace corvalite {

// A controller found by address (a sweep), online.
struct AddressFind {
  IPv4 ip;
  bool namedToo = false;  // a device found by multicast DNS has the same IP
};

// Everything the check and its document read, copied out of the state.
struct NetworkFacts {
  bool scanning = false;
  std::int64_t lastScan = 0;  // Unix ms at the end of the last cycle; 0 before the first
  CycleRecord cycle;
  InfoPassRecord infoPass;
  std::vector<AddressFind> foundByAddress;
};

// One finding: its key and the parameters it has (the JSON writes the ones
// that are set, beside "key").
struct Finding {
  std::string_view key;
  std::optional<std::string> interfaceName;  // "interface"
  std::optional<std::string> error;
  std::optional<std::string> category;
  std::optional<std::uint64_t> hosts;
  std::optional<std::uint64_t> count;

  bool operator==(const Finding&) const = default;
};

// The findings' keys, in the order they are listed (most useful first).
inline constexpr std::string_view noNetwork = "no-network";
inline constexpr std::string_view firewallBlocks = "firewall-blocks";
inline constexpr std::string_view listenerFailed = "listener-failed";
inline constexpr std::string_view tunnelRoute = "tunnel-route";
inline constexpr std::string_view nothingHeard = "nothing-heard";
inline constexpr std::string_view noControllerAnswered = "no-controller-answered";
inline constexpr std::string_view noDetails = "no-details";
inline constexpr std::string_view silentToSearch = "silent-to-search";
inline constexpr std::string_view otherNetwork = "other-network";

// Copies the facts out of `st`; takes `st.mu` itself, for a copy of the
// records and a walk of the devices, no more.
NetworkFacts readNetworkFacts(state& st);

// The findings, in the order of the keys above, each listed once; none
// before the first cycle has ended, and none on a network where the
// controllers were heard and answered for their details.
std::vector<Finding> networkFindings(const NetworkFacts& facts);

}  // namespace corvalite

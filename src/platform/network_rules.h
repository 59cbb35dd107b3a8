#pragma once
// The rules behind the network view, as pure functions of what the system
// answered: compiled on every system, so that each system's rules are tested
// anywhere with made-up answers. The per-OS readers only gather the answers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/network_view.h"
#include "text/ipv4.h"

namespace corvalite {

// 169.254.0.0/16, self-assigned when no address was handed out; never used
// for discovery.
constexpr bool isLinkLocal(IPv4 ip) {
  return inBlock(ip, IPv4{169, 254, 0, 0}, 16);
}

// The addresses whose routes routeInterfaces reports: the multicast DNS
// group, and a documentation address (RFC 5737) that no network holds, so
// that the way to it is the default route, or whatever a VPN put in its
// place.
constexpr IPv4 multicastProbe{224, 0, 0, 251};
constexpr IPv4 offSubnetProbe{192, 0, 2, 1};
constexpr std::uint16_t probePort = 5353;

struct LinkFlags {
  bool up = false;
  bool loopback = false;
  bool multicast = false;
};

// Why an interface is not used, from its flags and the IPv4 addresses it
// lists with a mask: loopback, down, no multicast, no IPv4, link-local only,
// checked in that order. None when an address of it is usable, that is when
// usableInterfaceAddresses lists it.
std::optional<SkipReason> skipReasonOf(const LinkFlags& flags, const std::vector<IPv4>& masked);

// What /sys/class/net/NAME tells about a Linux interface.
struct SysLinkFacts {
  std::string name;
  int type = -1;               // ARPHRD_* from type; -1 when unread
  std::string devtype;         // DEVTYPE= of uevent, e.g. "wireguard", "bridge"
  bool wireless = false;       // wireless/ or phy80211 is there
  bool tunFlags = false;       // tun_flags is there: a tun or tap device
  bool virtualDevice = false;  // the device lives under /sys/devices/virtual
  bool hasBus = false;         // device/ is there: a card on a real bus
};

// wifi, tunnel, virtual, ethernet or other, in that order of the rules.
InterfaceKind linuxKind(const SysLinkFacts& facts);

// Windows' IfType numbers (ipifcons.h) that decide a kind.
namespace iftype {
constexpr unsigned long ethernet = 6;
constexpr unsigned long ppp = 23;
constexpr unsigned long loopback = 24;
constexpr unsigned long propVirtual = 53;
constexpr unsigned long ieee80211 = 71;
constexpr unsigned long tunnel = 131;
}  // namespace iftype

// The kind of a Windows adapter from its IfType and its Description: a
// description naming a known virtual adapter or VPN driver wins over the
// type, which for those is often plain ethernet.
InterfaceKind windowsKind(unsigned long ifType, std::string_view description);

// What the Network List Manager and the Windows Firewall answered, each
// answer none where the call failed.
struct WindowsAnswers {
  struct Connection {
    std::string adapterId;         // "{GUID}" as the Network List Manager gives it
    std::optional<long> category;  // NLM_NETWORK_CATEGORY
  };
  struct Adapter {
    std::string adapterId;  // AdapterName of IP_ADAPTER_ADDRESSES, "{GUID}"
    std::string name;       // its FriendlyName
  };
  struct Profile {
    long type = 0;  // NET_FW_PROFILE_TYPE2 bit
    std::optional<bool> firewallEnabled;
    std::optional<bool> unicastRepliesDisabled;
  };
  struct Rule {
    bool enabled = false;
    long direction = 0;       // NET_FW_RULE_DIRECTION
    long action = 0;          // NET_FW_ACTION
    std::string application;  // ApplicationName, environment variables expanded
  };
  std::optional<std::vector<Connection>> connections;  // the connected ones
  std::vector<Adapter> adapters;
  std::vector<Profile> profiles;        // those whose settings were read
  std::optional<long> currentProfiles;  // NET_FW_PROFILE_TYPE2 bits
  std::optional<std::vector<Rule>> rules;
  std::string executable;  // this program's path
};

// Windows' numbers for the answers above (netlistmgr.h, netfw.h).
namespace nlm {
constexpr long categoryPublic = 0;
constexpr long categoryPrivate = 1;
constexpr long categoryDomain = 2;
}  // namespace nlm
namespace netfw {
constexpr long profileDomain = 1;
constexpr long profilePrivate = 2;
constexpr long profilePublic = 4;
constexpr long directionIn = 1;
constexpr long actionBlock = 0;
}  // namespace netfw

// The view the network check shows: one network per connection whose
// adapter is listed (category "unknown" when unread, firewall none when its
// profile's setting is unread), the enabled inbound block rules for this
// executable (its path compared without regard to case; none when the rules
// were unread), and whether every current profile lets unicast replies to
// multicast through (none when a current profile's setting is unread and
// none forbids them).
WindowsNetworkView windowsView(const WindowsAnswers& answers);

}  // namespace corvalite

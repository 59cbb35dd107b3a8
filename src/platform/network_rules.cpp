// The network view's texts and rules, the same on every system.

#include "platform/network_rules.h"

#include <algorithm>
#include <array>
#include <utility>

#include "text/lower.h"

namespace corvalite {
namespace {

// ARPHRD_* numbers of linux/if_arp.h that decide a kind.
namespace arphrd {
// Wired cards are not the only links of this type: Wi-Fi and tap devices report it too, so the
// ethernet rule also asks for hasBus and runs after theirs.
constexpr int ether = 1;
constexpr int ppp = 512;
constexpr int tunnel = 768;
constexpr int tunnel6 = 769;
constexpr int loopback = 772;
constexpr int sit = 776;
constexpr int ipgre = 778;
constexpr int ip6gre = 823;
constexpr int none = 65534;  // no link layer: tun, WireGuard
}  // namespace arphrd

// substr clamps its length to the text, so a text shorter than the prefix compares unequal instead
// of reading past its end.
bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// An unread type of -1 matches no entry, so the decision is left to the later rules.
bool isTunnelType(int type) {
  constexpr std::array tunnelTypes{arphrd::ppp,   arphrd::tunnel, arphrd::tunnel6, arphrd::sit,
                                   arphrd::ipgre, arphrd::ip6gre, arphrd::none};
  return std::find(tunnelTypes.begin(), tunnelTypes.end(), type) != tunnelTypes.end();
}

// Names that container and hypervisor tools give their own links, for
// systems whose /sys says little.
bool hasVirtualName(std::string_view name) {
  // The dash in "br-" matters: "br-4f2a" matches here, while "br0" is told as a bridge only by its
  // devtype.
  constexpr std::array<std::string_view, 6> prefixes{"veth",  "docker", "br-",
                                                     "virbr", "vmnet",  "vboxnet"};
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view prefix) { return startsWith(name, prefix); });
}

// The lambdas capture nothing, so they convert to plain function pointers and the table can be
// constexpr.
struct LinuxKindRule {
  bool (*applies)(const SysLinkFacts&);
  InterfaceKind kind;
};

// The first rule that applies gives the kind; a tap device has an ethernet
// link layer and a WireGuard link lives under virtual, so tunnels are told
// before the generic ethernet and virtual rules.
constexpr std::array<LinuxKindRule, 8> linuxKindRules{{
    {[](const SysLinkFacts& f) { return f.wireless || f.devtype == "wlan"; }, InterfaceKind::wifi},
    {[](const SysLinkFacts& f) { return f.tunFlags || isTunnelType(f.type); },
     InterfaceKind::tunnel},
    {[](const SysLinkFacts& f) { return f.devtype == "wireguard" || f.devtype == "ppp"; },
     InterfaceKind::tunnel},
    {[](const SysLinkFacts& f) { return f.type == arphrd::loopback; }, InterfaceKind::other},
    {[](const SysLinkFacts& f) { return f.devtype == "bridge" || hasVirtualName(f.name); },
     InterfaceKind::virtualAdapter},
    {[](const SysLinkFacts& f) { return f.virtualDevice; }, InterfaceKind::virtualAdapter},
    {[](const SysLinkFacts& f) { return f.hasBus && f.type == arphrd::ether; },
     InterfaceKind::ethernet},
    {[](const SysLinkFacts&) { return true; }, InterfaceKind::other},
}};

// Only A to Z change, whatever the locale; the bytes of non-ASCII UTF-8 characters pass through
// untouched. That is enough for GUIDs and for the lower-case words of descriptionKinds.
std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Words in an adapter's description that tell what made it; they win over
// its IfType (Hyper-V's and TAP-Windows' adapters say they are ethernet).
constexpr std::array<std::pair<std::string_view, InterfaceKind>, 9> descriptionKinds{{
    {"hyper-v", InterfaceKind::virtualAdapter},
    {"wsl", InterfaceKind::virtualAdapter},
    {"virtualbox", InterfaceKind::virtualAdapter},
    {"vmware", InterfaceKind::virtualAdapter},
    {"docker", InterfaceKind::virtualAdapter},
    {"tap-windows", InterfaceKind::tunnel},
    {"wireguard", InterfaceKind::tunnel},
    {"openvpn", InterfaceKind::tunnel},
    {"wintun", InterfaceKind::tunnel},
}};

// Types without a row, loopback among them, end as InterfaceKind::other in windowsKind.
constexpr std::array<std::pair<unsigned long, InterfaceKind>, 5> ifTypeKinds{{
    {iftype::ieee80211, InterfaceKind::wifi},
    {iftype::tunnel, InterfaceKind::tunnel},
    {iftype::ppp, InterfaceKind::tunnel},
    {iftype::propVirtual, InterfaceKind::tunnel},
    {iftype::ethernet, InterfaceKind::ethernet},
}};

// An empty optional equals no number, so an unread category is not mistaken for public, whose
// number is 0.
std::string categoryText(std::optional<long> category) {
  if (category == nlm::categoryPublic) return "public";
  if (category == nlm::categoryPrivate) return "private";
  if (category == nlm::categoryDomain) return "domain";
  return "unknown";
}

// The two numberings differ: categories count 0, 1, 2 for public, private, domain, while the
// profiles are the bits 4, 2, 1. A domain category of 2 passed on unmapped would select the
// private profile.
std::optional<long> profileOf(std::optional<long> category) {
  if (category == nlm::categoryPublic) return netfw::profilePublic;
  if (category == nlm::categoryPrivate) return netfw::profilePrivate;
  if (category == nlm::categoryDomain) return netfw::profileDomain;
  return std::nullopt;
}

// The pointer leads into answers.profiles, so it holds only while that vector lives unchanged.
const WindowsAnswers::Profile* findProfile(const WindowsAnswers& answers, long type) {
  for (const auto& profile : answers.profiles)
    if (profile.type == type) return &profile;
  return nullptr;
}

// None covers three cases: a category that is unread or unlisted, a profile that was not read, and
// a profile whose firewall setting is unread.
std::optional<bool> firewallFor(const WindowsAnswers& answers, std::optional<long> category) {
  const auto type = profileOf(category);
  if (!type) return std::nullopt;
  const auto* profile = findProfile(answers, *type);
  return profile != nullptr ? profile->firewallEnabled : std::nullopt;
}

// Both ids are lowered because GUID text means the same in either case. The result points into
// answers.adapters.
const WindowsAnswers::Adapter* findAdapter(const WindowsAnswers& answers, const std::string& id) {
  const std::string wanted = asciiLower(id);
  for (const auto& adapter : answers.adapters)
    if (asciiLower(adapter.adapterId) == wanted) return &adapter;
  return nullptr;
}

std::vector<WindowsNetwork> networksOf(const WindowsAnswers& answers) {
  std::vector<WindowsNetwork> out;
  // A failed reading and a machine without connections both give an empty list here.
  if (!answers.connections) return out;
  for (const auto& connection : *answers.connections) {
    const auto* adapter = findAdapter(answers, connection.adapterId);
    if (adapter == nullptr) continue;
    out.push_back({adapter->name, categoryText(connection.category),
                   firewallFor(answers, connection.category)});
  }
  return out;
}

std::optional<int> blockRulesOf(const WindowsAnswers& answers) {
  // The empty path must be ruled out first: a rule that names no program has an empty application
  // too and would otherwise count as blocking this one.
  if (!answers.rules || answers.executable.empty()) return std::nullopt;
  const std::string executable = lowerUTF8(answers.executable);
  int count = 0;
  for (const auto& rule : *answers.rules) {
    if (rule.enabled && rule.direction == netfw::directionIn && rule.action == netfw::actionBlock &&
        lowerUTF8(rule.application) == executable)
      ++count;
  }
  return count;
}

// Combines the current profiles so that one known "disabled" outweighs unread ones. With
// currentProfiles 6 (private and public), private unread and public disabled give false; private
// allowed and public unread give none.
std::optional<bool> unicastRepliesOf(const WindowsAnswers& answers) {
  if (!answers.currentProfiles) return std::nullopt;
  bool anyCurrent = false;
  bool anyUnknown = false;
  for (const long type : {netfw::profileDomain, netfw::profilePrivate, netfw::profilePublic}) {
    if ((*answers.currentProfiles & type) == 0) continue;
    anyCurrent = true;
    const auto* profile = findProfile(answers, type);
    if (profile == nullptr || !profile->unicastRepliesDisabled) {
      anyUnknown = true;
    } else if (*profile->unicastRepliesDisabled) {
      // Returning at once is right even after an unread profile, since no other answer could turn
      // this into true.
      return false;
    }
  }
  // Without the anyCurrent check, a mask with none of the three bits would pass as "replies
  // allowed".
  if (!anyCurrent || anyUnknown) return std::nullopt;
  return true;
}

}  // namespace

// The switch has no default, so a compiler can warn when a new kind lacks a text.
std::string_view kindText(InterfaceKind kind) {
  switch (kind) {
    case InterfaceKind::ethernet:
      return "ethernet";
    case InterfaceKind::wifi:
      return "wifi";
    case InterfaceKind::virtualAdapter:
      return "virtual";
    case InterfaceKind::tunnel:
      return "tunnel";
    case InterfaceKind::other:
      break;
  }
  return "other";
}

std::string_view skipText(SkipReason reason) {
  switch (reason) {
    case SkipReason::down:
      return "down";
    case SkipReason::loopback:
      return "loopback";
    case SkipReason::noMulticast:
      return "no multicast";
    case SkipReason::noIPv4:
      return "no IPv4";
    case SkipReason::linkLocalOnly:
      break;
  }
  return "link-local only";
}

std::optional<SkipReason> skipReasonOf(const LinkFlags& flags, const std::vector<IPv4>& masked) {
  if (flags.loopback) return SkipReason::loopback;
  if (!flags.up) return SkipReason::down;
  if (!flags.multicast) return SkipReason::noMulticast;
  if (masked.empty()) return SkipReason::noIPv4;
  if (std::all_of(masked.begin(), masked.end(), isLinkLocal)) return SkipReason::linkLocalOnly;
  return std::nullopt;
}

// The last rule applies to everything, so the return after the loop is only a formal end.
InterfaceKind linuxKind(const SysLinkFacts& facts) {
  for (const auto& rule : linuxKindRules)
    if (rule.applies(facts)) return rule.kind;
  return InterfaceKind::other;
}

// For example, type 6 with "Hyper-V Virtual Ethernet Adapter" gives virtualAdapter, because the
// word is found before the type is looked at.
InterfaceKind windowsKind(unsigned long ifType, std::string_view description) {
  const std::string lowered = asciiLower(description);
  for (const auto& [word, kind] : descriptionKinds)
    if (lowered.find(word) != std::string::npos) return kind;
  for (const auto& [type, kind] : ifTypeKinds)
    if (type == ifType) return kind;
  return InterfaceKind::other;
}

// The three parts are worked out independently, so a failed reading of one leaves the others
// intact.
WindowsNetworkView windowsView(const WindowsAnswers& answers) {
  return {networksOf(answers), blockRulesOf(answers), unicastRepliesOf(answers)};
}

}  // namespace corvalite

#include "discovery/network_check.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <boost/asio/ip/address_v4.hpp>

#include "registry/listed.h"

namespace corvalite {
namespace {

constexpr std::string_view publicCategory = "public";
constexpr std::string_view unknownCategory = "unknown";

Finding keyed(std::string_view key) {
  Finding finding;
  finding.key = key;
  return finding;
}

// Adds `finding` unless the same one is listed: two addresses on one
// interface tell the same thing once.
void add(std::vector<Finding>& out, Finding finding) {
  if (std::find(out.begin(), out.end(), finding) == out.end()) out.push_back(std::move(finding));
}

const WindowsNetwork* networkOf(const NetworkFacts& facts, const std::string& name) {
  if (!facts.cycle.windows) return nullptr;
  for (const WindowsNetwork& network : facts.cycle.windows->networks)
    if (network.interfaceName == name) return &network;
  return nullptr;
}

// The network's category when Windows tells it, else none.
std::optional<std::string> knownCategory(const NetworkFacts& facts, const std::string& name) {
  const WindowsNetwork* network = networkOf(facts, name);
  if (network == nullptr || network->category.empty() || network->category == unknownCategory)
    return std::nullopt;
  return network->category;
}

InterfaceKind kindOf(const NetworkFacts& facts, const std::string& name) {
  for (const InterfaceInfo& info : facts.cycle.interfaces)
    if (info.name == name) return info.kind;
  for (const AddressRecord& address : facts.cycle.addresses)
    if (address.name == name) return address.kind;
  return InterfaceKind::other;
}

// The interface has an address in the cycle and none of them heard a datagram.
bool heardNothingOn(const NetworkFacts& facts, const std::string& name) {
  bool listed = false;
  for (const AddressRecord& address : facts.cycle.addresses) {
    if (address.name != name) continue;
    if (address.received > 0) return false;
    listed = true;
  }
  return listed;
}

bool onLocalSubnet(const NetworkFacts& facts, IPv4 ip) {
  return std::any_of(
      facts.cycle.addresses.begin(), facts.cycle.addresses.end(),
      [ip](const AddressRecord& address) { return inBlock(ip, address.ip, address.prefix); });
}

void noNetworkFinding(const NetworkFacts& facts, std::vector<Finding>& out) {
  if (facts.cycle.addresses.empty()) add(out, keyed(noNetwork));
}

// A rule that blocks the tool, on the interface multicast goes out of; and
// each public network on whose interface nothing was heard.
void firewallFindings(const NetworkFacts& facts, std::vector<Finding>& out) {
  if (!facts.cycle.windows) return;
  const WindowsNetworkView& view = *facts.cycle.windows;
  if (view.blockRules && *view.blockRules > 0) {
    Finding finding = keyed(firewallBlocks);
    if (facts.cycle.routes.multicast)
      finding.interfaceName = facts.cycle.routes.multicast;
    else if (!facts.cycle.addresses.empty())
      finding.interfaceName = facts.cycle.addresses.front().name;
    std::optional<std::string> category;
    if (finding.interfaceName) category = knownCategory(facts, *finding.interfaceName);
    finding.category = category.value_or(std::string(unknownCategory));
    add(out, std::move(finding));
  }
  for (const WindowsNetwork& network : view.networks) {
    if (network.category != publicCategory || !heardNothingOn(facts, network.interfaceName))
      continue;
    Finding finding = keyed(firewallBlocks);
    finding.interfaceName = network.interfaceName;
    finding.category = network.category;
    add(out, std::move(finding));
  }
}

void listenerFindings(const NetworkFacts& facts, std::vector<Finding>& out) {
  for (const AddressRecord& address : facts.cycle.addresses) {
    if (address.listener.ok) continue;
    Finding finding = keyed(listenerFailed);
    finding.interfaceName = address.name;
    finding.error = address.listener.error;
    add(out, std::move(finding));
  }
}

void tunnelFindings(const NetworkFacts& facts, std::vector<Finding>& out) {
  for (const auto& route : {facts.cycle.routes.multicast, facts.cycle.routes.defaultRoute}) {
    if (!route || kindOf(facts, *route) != InterfaceKind::tunnel) continue;
    Finding finding = keyed(tunnelRoute);
    finding.interfaceName = route;
    add(out, std::move(finding));
  }
}

// Queries went out and no other host sent anything back.
void silenceFindings(const NetworkFacts& facts, std::vector<Finding>& out) {
  for (const AddressRecord& address : facts.cycle.addresses) {
    if (!address.query.ok || address.sent == 0 || address.received > 0) continue;
    Finding finding = keyed(nothingHeard);
    finding.interfaceName = address.name;
    finding.category = knownCategory(facts, address.name);
    add(out, std::move(finding));
  }
}

// Other hosts were heard, none of them named a controller.
void unnamedFindings(const NetworkFacts& facts, std::vector<Finding>& out) {
  for (const AddressRecord& address : facts.cycle.addresses) {
    if (address.received == 0 || address.named > 0) continue;
    Finding finding = keyed(noControllerAnswered);
    finding.interfaceName = address.name;
    finding.hosts = address.hosts;
    add(out, std::move(finding));
  }
}

void countFinding(std::vector<Finding>& out, std::string_view key, std::uint64_t count) {
  if (count == 0) return;
  Finding finding = keyed(key);
  finding.count = count;
  add(out, std::move(finding));
}

void detailsFinding(const NetworkFacts& facts, std::vector<Finding>& out) {
  const auto named = std::count_if(facts.infoPass.failed.begin(), facts.infoPass.failed.end(),
                                   [](const InfoFailure& f) { return !f.byAddress; });
  countFinding(out, noDetails, static_cast<std::uint64_t>(named));
}

// Controllers that only a search by address found: on a local subnet
// (multicast DNS should have named them) or beyond every one.
void addressFindings(const NetworkFacts& facts, std::vector<Finding>& out) {
  std::uint64_t local = 0;
  std::uint64_t beyond = 0;
  for (const AddressFind& found : facts.foundByAddress) {
    if (found.namedToo) continue;
    ++(onLocalSubnet(facts, found.ip) ? local : beyond);
  }
  countFinding(out, silentToSearch, local);
  countFinding(out, otherNetwork, beyond);
}

// A device's IP as a value; none for text that is no dotted IPv4 address.
std::optional<IPv4> addressValue(const std::string& ip) {
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address_v4(ip, ec);
  if (ec) return std::nullopt;
  return IPv4(address.to_uint());
}

}  // namespace

NetworkFacts readNetworkFacts(state& st) {
  NetworkFacts facts;
  // The IPs of the online devices found by address, and whether a device
  // named by multicast DNS has the same one (so that the device is not listed).
  std::unordered_map<std::string, bool> byAddress;
  {
    std::lock_guard lock(st.mu);
    facts.scanning = st.scanning;
    facts.lastScan = st.lastScan;
    facts.cycle = st.lastCycle;
    facts.infoPass = st.lastInfoPass;
    for (const auto& [id, d] : st.devices)
      if (d.byAddress && d.Online && !d.IP.empty()) byAddress.emplace(d.IP, !listed(st, d));
  }
  for (const auto& [ip, named] : byAddress)
    if (const auto value = addressValue(ip)) facts.foundByAddress.push_back({*value, named});
  return facts;
}

std::vector<Finding> networkFindings(const NetworkFacts& facts) {
  std::vector<Finding> out;
  if (facts.lastScan == 0) return out;
  noNetworkFinding(facts, out);
  firewallFindings(facts, out);
  listenerFindings(facts, out);
  tunnelFindings(facts, out);
  silenceFindings(facts, out);
  unnamedFindings(facts, out);
  detailsFinding(facts, out);
  addressFindings(facts, out);
  return out;
}

}  // namespace corvalite

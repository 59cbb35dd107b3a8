/*
 * Checks networkFindings against a table of recorded network states. Each case starts from a fresh
 * normalLan(), applies one change to it and compares the findings that come back with the expected
 * ones, both rendered to text by describe(). Because whole lists are compared as one string, the
 * order of the findings and the optional fields that are set matter as much as the keys. The small
 * builders above the table set only the fields that one kind of finding carries, so a field left
 * out of an expected value must be unset in the result too.
 */
#include "discovery/network_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace corvalite {
namespace {

// Query and listener both opened, and the hosts heard equal the hosts that named a controller, so
// this record raises no finding by itself. Cases then spoil single fields of it.
AddressRecord address(std::string name, IPv4 ip, std::uint8_t prefix) {
  AddressRecord a;
  a.name = std::move(name);
  a.ip = ip;
  a.prefix = prefix;
  a.kind = InterfaceKind::ethernet;
  a.query.ok = true;
  a.listener.ok = true;
  a.sent = 24;
  a.received = 9;
  a.hosts = 3;
  a.named = 3;
  return a;
}

// An interface without a skip reason is one the cycle used.
InterfaceInfo interface(std::string name, InterfaceKind kind,
                        std::optional<SkipReason> skipped = std::nullopt) {
  return {std::move(name), kind, skipped};
}

// A LAN where everything worked: three controllers heard on eth0 and all
// three answered for their details.
NetworkFacts normalLan() {
  NetworkFacts f;
  // A cycle has run. Default facts have no address either but expect no finding, while the "no
  // usable address" case keeps this time and expects noNetwork.
  f.lastScan = 1'800'000'000'000;
  f.cycle.addresses = {address("eth0", IPv4(192, 168, 1, 20), 24)};
  f.cycle.interfaces = {interface("lo", InterfaceKind::other, SkipReason::loopback),
                        interface("eth0", InterfaceKind::ethernet)};
  // The multicast route comes first, the default route second.
  f.cycle.routes = {"eth0", "eth0"};
  f.infoPass.asked = 3;
  f.infoPass.answered = 3;
  return f;
}

// The one network is on eth0, so it matches the address in normalLan(). An empty blockRules means
// the rules could not be read, which is not the same as 0 rules.
WindowsNetworkView windowsView(std::string category, std::optional<int> blockRules) {
  WindowsNetworkView view;
  view.networks = {{"eth0", std::move(category), true}};
  view.blockRules = blockRules;
  view.unicastReplies = true;
  return view;
}

Finding finding(std::string_view key) {
  Finding f;
  f.key = key;
  return f;
}

Finding on(std::string_view key, std::string name) {
  Finding f = finding(key);
  f.interfaceName = std::move(name);
  return f;
}

Finding withCategory(Finding f, std::string category) {
  f.category = std::move(category);
  return f;
}

Finding counted(std::string_view key, std::uint64_t count) {
  Finding f = finding(key);
  f.count = count;
  return f;
}

Finding listenerFailure(std::string name, std::string error) {
  Finding f = on(listenerFailed, std::move(name));
  f.error = std::move(error);
  return f;
}

Finding unanswered(std::string name, std::uint64_t hosts) {
  Finding f = on(noControllerAnswered, std::move(name));
  f.hosts = hosts;
  return f;
}

// A field appears only when it is set, so a count of 0 and no count give different text. One
// finding reads, for example, "no-controller-answered interface=eth0 hosts=2; ", which keeps a
// failed comparison readable.
std::string describe(const std::vector<Finding>& findings) {
  std::string out;
  for (const Finding& f : findings) {
    out += std::string(f.key);
    if (f.interfaceName) out += " interface=" + *f.interfaceName;
    if (f.error) out += " error=" + *f.error;
    if (f.category) out += " category=" + *f.category;
    if (f.hosts) out += " hosts=" + std::to_string(*f.hosts);
    if (f.count) out += " count=" + std::to_string(*f.count);
    out += "; ";
  }
  return out;
}

// The IP is the same for each failure, as the cases vary only the id, the reason and whether the
// controller was found by address.
InfoFailure failure(std::string id, std::string reason, bool byAddress) {
  return {std::move(id), "192.168.1.40", std::move(reason), byAddress};
}

struct Case {
  const char* name;
  std::function<void(NetworkFacts&)> change;
  std::vector<Finding> want;
};

TEST(NetworkFindings, EachRuleFromWhatWasRecorded) {
  const Case cases[] = {
      {"a normal LAN", [](NetworkFacts&) {}, {}},
      {"before the first cycle", [](NetworkFacts& f) { f = NetworkFacts{}; }, {}},
      {"no usable address",
       [](NetworkFacts& f) { f.cycle.addresses.clear(); },
       {finding(noNetwork)}},
      {"listener held by another program, answers still came by unicast",
       [](NetworkFacts& f) {
         // The traffic counts stay as they were, so the listener is the only thing to report.
         f.cycle.addresses[0].listener = {false, "EADDRINUSE", 98};
       },
       {listenerFailure("eth0", "EADDRINUSE")}},
      {"two addresses of one interface without a listener: said once",
       [](NetworkFacts& f) {
         f.cycle.addresses[0].listener = {false, "EADDRINUSE", 98};
         // Copied after the listener is broken, so both records on eth0 carry the failure and
         // differ only in their IP. The finding names an interface, not an address, hence one
         // entry.
         f.cycle.addresses.push_back(f.cycle.addresses[0]);
         f.cycle.addresses[1].ip = IPv4(10, 0, 0, 5);
       },
       {listenerFailure("eth0", "EADDRINUSE")}},
      {"queries went out, nothing came back",
       [](NetworkFacts& f) {
         // With named at 0 as well, this must still give nothingHeard alone and not
         // noControllerAnswered too.
         f.cycle.addresses[0].received = 0;
         f.cycle.addresses[0].hosts = 0;
         f.cycle.addresses[0].named = 0;
       },
       {on(nothingHeard, "eth0")}},
      {"no query socket: nothing went out, so silence tells nothing",
       [](NetworkFacts& f) {
         AddressRecord& a = f.cycle.addresses[0];
         a.query = {false, "EADDRNOTAVAIL", 99};
         // The received, hosts and named counts match the previous case. What differs is that the
         // query socket failed and nothing was sent, and that removes the finding.
         a.sent = 0;
         a.received = 0;
         a.hosts = 0;
         a.named = 0;
       },
       {}},
      {"other hosts heard, no controller named",
       [](NetworkFacts& f) {
         // received stays at 9, so the network was heard; the finding passes on the 2 hosts that
         // sent something.
         f.cycle.addresses[0].hosts = 2;
         f.cycle.addresses[0].named = 0;
       },
       {unanswered("eth0", 2)}},
      {"only the silent address of two gets a finding",
       [](NetworkFacts& f) {
         AddressRecord wifi = address("wlan0", IPv4(10, 1, 0, 7), 16);
         wifi.kind = InterfaceKind::wifi;
         wifi.received = 0;
         wifi.hosts = 0;
         wifi.named = 0;
         f.cycle.addresses.push_back(wifi);
       },
       {on(nothingHeard, "wlan0")}},
      {"the default route through a tunnel without an address",
       [](NetworkFacts& f) {
         // The tunnel has no address record, so its kind has to be looked up in the interface list
         // by the route's name, skipped interfaces included.
         f.cycle.interfaces.push_back(
             interface("wg0", InterfaceKind::tunnel, SkipReason::noMulticast));
         f.cycle.routes.defaultRoute = "wg0";
       },
       {on(tunnelRoute, "wg0")}},
      {"both routes through one tunnel: said once",
       [](NetworkFacts& f) {
         f.cycle.interfaces.push_back(interface("tun0", InterfaceKind::tunnel));
         f.cycle.routes = {"tun0", "tun0"};
       },
       {on(tunnelRoute, "tun0")}},
      {"a route through a virtual adapter is no tunnel",
       [](NetworkFacts& f) {
         // The kind decides here: a route that leaves eth0 is not enough for a finding.
         f.cycle.interfaces.push_back(interface("docker0", InterfaceKind::virtualAdapter));
         f.cycle.routes.multicast = "docker0";
       },
       {}},
      {"details failed for controllers named by multicast DNS only count",
       [](NetworkFacts& f) {
         f.infoPass.answered = 1;
         // Two of the three failures have byAddress false, which gives the count of 2. The count
         // follows this list and not the answered total: the last case leaves answered at 3 and
         // still expects 1.
         f.infoPass.failed = {failure("a._wled._tcp.local", "timeout", false),
                              failure("b._corvalite._tcp.local", "http 404", false),
                              failure("192.168.1.40.address", "refused", true)};
       },
       {counted(noDetails, 2)}},
      {"found by address only: on the local subnet and beyond it",
       [](NetworkFacts& f) {
         f.foundByAddress = {{IPv4(192, 168, 1, 50), false},
                             {IPv4(192, 168, 1, 51), false},
                             {IPv4(192, 168, 1, 52), true},
                             {IPv4(192, 168, 20, 7), false}};
       },
       {counted(silentToSearch, 2), counted(otherNetwork, 1)}},
      {"found by address: the upper half and both edges of the /24 are local, its neighbours not",
       [](NetworkFacts& f) {
         f.foundByAddress = {{IPv4(192, 168, 1, 200), false},
                             {IPv4(192, 168, 1, 255), false},
                             {IPv4(192, 168, 1, 0), false},
                             {IPv4(192, 168, 0, 255), false},
                             {IPv4(192, 168, 2, 0), false}};
       },
       {counted(silentToSearch, 3), counted(otherNetwork, 2)}},
      {"a prefix of 0 holds every address",
       [](NetworkFacts& f) {
         // A mask made by shifting a 32-bit value by 32 minus the prefix would shift by 32 here,
         // which C++ leaves undefined, so 0 is an edge of its own.
         f.cycle.addresses[0].prefix = 0;
         f.foundByAddress = {{IPv4(10, 9, 8, 7), false}};
       },
       {counted(silentToSearch, 1)}},
      {"Windows: nothing blocks, a private network heard",
       [](NetworkFacts& f) { f.cycle.windows = windowsView("private", 0); },
       {}},
      {"Windows: a rule blocks the tool, on the multicast route's interface",
       [](NetworkFacts& f) { f.cycle.windows = windowsView("private", 2); },
       {withCategory(on(firewallBlocks, "eth0"), "private")}},
      {"Windows: a rule blocks, no multicast route: the first usable interface",
       [](NetworkFacts& f) {
         f.cycle.windows = windowsView("domain", 1);
         f.cycle.routes = {};
       },
       {withCategory(on(firewallBlocks, "eth0"), "domain")}},
      {"Windows: a rule blocks, the route's network unlisted",
       [](NetworkFacts& f) {
         f.cycle.windows = windowsView("private", 1);
         // The block rule still counts. The category is then reported as "unknown" and not left
         // out.
         f.cycle.windows->networks.clear();
       },
       {withCategory(on(firewallBlocks, "eth0"), "unknown")}},
      {"Windows: rules that could not be read",
       [](NetworkFacts& f) { f.cycle.windows = windowsView("private", std::nullopt); },
       {}},
      {"Windows: a public network where nothing was heard",
       [](NetworkFacts& f) {
         f.cycle.windows = windowsView("public", 0);
         // No rule blocks, yet firewallBlocks is expected, from a public network combined with
         // silence. hosts and named keep their 3, so received alone marks the silence.
         f.cycle.addresses[0].received = 0;
       },
       {withCategory(on(firewallBlocks, "eth0"), "public"),
        withCategory(on(nothingHeard, "eth0"), "public")}},
      {"Windows: a public network where controllers were heard",
       [](NetworkFacts& f) { f.cycle.windows = windowsView("public", 0); },
       {}},
      {"Windows: nothing heard on a network of unknown category",
       [](NetworkFacts& f) {
         // Unlike firewallBlocks, nothingHeard leaves out a category of "unknown".
         f.cycle.windows = windowsView("unknown", std::nullopt);
         f.cycle.addresses[0].received = 0;
       },
       {on(nothingHeard, "eth0")}},
      {"Windows: a public network with no address in the cycle",
       [](NetworkFacts& f) {
         f.cycle.windows = windowsView("private", 0);
         // No address record is named "Wi-Fi", so this public network has no traffic to judge and
         // must not be taken for a silent one.
         f.cycle.windows->networks.push_back({"Wi-Fi", "public", true});
       },
       {}},
      {"every finding at once, most useful first",
       [](NetworkFacts& f) {
         f.cycle.windows = windowsView("public", 3);
         // Changes through this reference must come before the push_back below, which may
         // reallocate the vector and leave the reference dangling.
         AddressRecord& a = f.cycle.addresses[0];
         a.listener = {false, "WSAEADDRINUSE", 10048};
         a.received = 0;
         AddressRecord other = address("eth1", IPv4(10, 2, 0, 2), 24);
         // hosts stays at 3 from address(), which gives unanswered("eth1", 3).
         other.named = 0;
         f.cycle.addresses.push_back(other);
         f.cycle.interfaces.push_back(interface("ppp0", InterfaceKind::tunnel));
         f.cycle.routes.defaultRoute = "ppp0";
         f.infoPass.failed = {failure("a._wled._tcp.local", "unreachable", false)};
         f.foundByAddress = {{IPv4(10, 2, 0, 9), false}, {IPv4(172, 16, 0, 1), false}};
       },
       {withCategory(on(firewallBlocks, "eth0"), "public"),
        listenerFailure("eth0", "WSAEADDRINUSE"), on(tunnelRoute, "ppp0"),
        withCategory(on(nothingHeard, "eth0"), "public"), unanswered("eth1", 3),
        counted(noDetails, 1), counted(silentToSearch, 1), counted(otherNetwork, 1)}},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so no change leaks into the next one.
    NetworkFacts facts = normalLan();
    c.change(facts);
    const std::vector<Finding> got = networkFindings(facts);
    EXPECT_EQ(describe(got), describe(c.want)) << c.name;
  }
}

}  // namespace
}  // namespace corvalite

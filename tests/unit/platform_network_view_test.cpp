// The network view's rules from made-up system answers: why an interface is
// skipped, its kind on Linux and on Windows, and the Windows networks and
// firewall settings as the check reports them.
#include "platform/network_rules.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/interfaces.h"

namespace corvalite {
namespace {

// Turns "no reason to skip" into the word "usable", so the tables can compare plain strings and a
// failed check prints something readable. The namespace test relies on the same word to pick out
// interfaces that were not skipped.
std::string text(std::optional<SkipReason> reason) {
  return reason ? std::string(skipText(*reason)) : "usable";
}

// An interface can have several faults at once, and the expected text is the one that ranks first.
// The first row is loopback, down and without multicast, and reports loopback; the third is down
// and without multicast, and reports down.
TEST(NetworkView, SkipReasonInItsOrder) {
  struct Case {
    const char* what;
    LinkFlags flags;
    std::vector<IPv4> masked;
    const char* expected;
  };
  // The positional flags in the rows follow this same order: up, loopback, multicast.
  const LinkFlags ready{.up = true, .loopback = false, .multicast = true};
  const Case cases[] = {
      {"loopback, even when down", {false, true, false}, {{127, 0, 0, 1}}, "loopback"},
      {"loopback", {true, true, true}, {{127, 0, 0, 1}}, "loopback"},
      {"down before multicast off", {false, false, false}, {{10, 0, 0, 1}}, "down"},
      {"down with an address", {false, false, true}, {{10, 0, 0, 1}}, "down"},
      {"multicast off", {true, false, false}, {{10, 0, 0, 1}}, "no multicast"},
      {"no address", ready, {}, "no IPv4"},
      {"only self-assigned", ready, {{169, 254, 7, 7}}, "link-local only"},
      {"two self-assigned", ready, {{169, 254, 0, 0}, {169, 254, 255, 255}}, "link-local only"},
      {"self-assigned beside a usable one", ready, {{169, 254, 7, 7}, {10, 0, 0, 1}}, "usable"},
      {"just below 169.254/16", ready, {{169, 253, 255, 255}}, "usable"},
      {"just above 169.254/16", ready, {{169, 255, 0, 0}}, "usable"},
      {"a private address", ready, {{192, 168, 1, 20}}, "usable"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text(skipReasonOf(c.flags, c.masked)), c.expected) << c.what;
}

TEST(NetworkView, SkipTextsAreTheReportedOnes) {
  // The other tables compare these texts instead of the enumerators, so two values sharing one
  // wording would go unnoticed there. Here each wording is tied to its own value.
  EXPECT_EQ(skipText(SkipReason::down), "down");
  EXPECT_EQ(skipText(SkipReason::loopback), "loopback");
  EXPECT_EQ(skipText(SkipReason::noMulticast), "no multicast");
  EXPECT_EQ(skipText(SkipReason::noIPv4), "no IPv4");
  EXPECT_EQ(skipText(SkipReason::linkLocalOnly), "link-local only");
  EXPECT_EQ(kindText(InterfaceKind::ethernet), "ethernet");
  EXPECT_EQ(kindText(InterfaceKind::wifi), "wifi");
  EXPECT_EQ(kindText(InterfaceKind::virtualAdapter), "virtual");
  EXPECT_EQ(kindText(InterfaceKind::tunnel), "tunnel");
  EXPECT_EQ(kindText(InterfaceKind::other), "other");
}

// What /sys/class/net shows for common links (type, DEVTYPE, wireless/,
// tun_flags, under /sys/devices/virtual, device/).
TEST(NetworkView, LinuxKindFromSys) {
  struct Case {
    SysLinkFacts facts;
    const char* expected;
  };
  // Several rows differ in one fact to show what decides. tap0 and veth1a2b are both type 1 under
  // the virtual directory, but tap0 has tun_flags and is a tunnel. enp3s0 and the last eth0 are
  // both type 1, but only enp3s0 has device/ and counts as ethernet. vboxnet0 has the same facts
  // as enp3s0 apart from its name, so there the name has to win.
  const Case cases[] = {
      {{"wlp2s0", 1, "wlan", true, false, false, true}, "wifi"},
      {{"wlan0", 1, "", true, false, false, true}, "wifi"},
      {{"enp3s0", 1, "", false, false, false, true}, "ethernet"},
      {{"enx00e04c680001", 1, "", false, false, false, true}, "ethernet"},
      {{"tun0", 65534, "", false, true, true, false}, "tunnel"},
      {{"tap0", 1, "", false, true, true, false}, "tunnel"},
      {{"wg0", 65534, "wireguard", false, false, true, false}, "tunnel"},
      {{"ppp0", 512, "", false, false, true, false}, "tunnel"},
      {{"sit0", 776, "", false, false, true, false}, "tunnel"},
      {{"gre1", 778, "", false, false, true, false}, "tunnel"},
      {{"ipip0", 768, "", false, false, true, false}, "tunnel"},
      {{"veth1a2b", 1, "", false, false, true, false}, "virtual"},
      {{"docker0", 1, "bridge", false, false, true, false}, "virtual"},
      {{"br0", 1, "bridge", false, false, true, false}, "virtual"},
      {{"dummy0", 1, "", false, false, true, false}, "virtual"},
      {{"vboxnet0", 1, "", false, false, false, true}, "virtual"},
      {{"lo", 772, "", false, false, true, false}, "other"},
      {{"ib0", 32, "", false, false, false, true}, "other"},
      // Where /sys says nothing, only a tool's own naming tells.
      {{"virbr0", -1, "", false, false, false, false}, "virtual"},
      {{"eth0", -1, "", false, false, false, false}, "other"},
      {{"eth0", 1, "", false, false, false, false}, "other"},
  };
  for (const Case& c : cases) EXPECT_EQ(kindText(linuxKind(c.facts)), c.expected) << c.facts.name;
}

// IfType and Description as GetAdaptersAddresses gives them.
TEST(NetworkView, WindowsKindFromTypeAndDescription) {
  struct Case {
    unsigned long ifType;
    const char* description;
    const char* expected;
  };
  // The interface type alone is not enough: the ethernet type appears here as ethernet, virtual
  // and tunnel, told apart by the description. For example, "TAP-Windows Adapter V9" is a tunnel
  // although its type is ethernet.
  const Case cases[] = {
      {iftype::ieee80211, "Intel(R) Wi-Fi 6 AX201 160MHz", "wifi"},
      {iftype::ethernet, "Realtek PCIe GbE Family Controller", "ethernet"},
      {iftype::ethernet, "Hyper-V Virtual Ethernet Adapter #2", "virtual"},
      {iftype::ethernet, "VirtualBox Host-Only Ethernet Adapter", "virtual"},
      {iftype::ethernet, "VMware Virtual Ethernet Adapter for VMnet8", "virtual"},
      {iftype::ethernet, "TAP-Windows Adapter V9", "tunnel"},
      {iftype::propVirtual, "WireGuard Tunnel", "tunnel"},
      {iftype::propVirtual, "Wintun Userspace Tunnel", "tunnel"},
      {iftype::ethernet, "OpenVPN Data Channel Offload", "tunnel"},
      {iftype::tunnel, "Microsoft Teredo Tunneling Adapter", "tunnel"},
      {iftype::ppp, "WAN Miniport (PPTP)", "tunnel"},
      {iftype::loopback, "Software Loopback Interface 1", "other"},
      {243, "Generic Mobile Broadband Adapter", "other"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kindText(windowsKind(c.ifType, c.description)), c.expected) << c.description;
}

// The ë matters: a block rule below spells this path with Ë, so matching has to ignore case beyond
// the ASCII letters.
constexpr const char* exe = "C:\\Users\\Zoë\\Downloads\\corvalite-finder.exe";

// A baseline that the Windows tests copy and then change in one or two fields. It is returned by
// value, so a change in one test can't reach another.
WindowsAnswers homeAnswers() {
  WindowsAnswers answers;
  // Maps an adapter's GUID to the name shown to the user. The Wi-Fi GUID is in upper case here and
  // in lower case among the connections, so the lookup must ignore case.
  answers.adapters = {{"{6B29FC40-CA47-1067-B31D-00DD010662DA}", "Wi-Fi"},
                      {"{0E3F1A20-1111-4222-8333-444455556666}", "Ethernet"},
                      {"{AAAAAAAA-0000-0000-0000-000000000001}", "vEthernet (WSL)"}};
  answers.connections = std::vector<WindowsAnswers::Connection>{
      {"{6b29fc40-ca47-1067-b31d-00dd010662da}", nlm::categoryPublic},
      {"{0E3F1A20-1111-4222-8333-444455556666}", nlm::categoryPrivate},
      {"{AAAAAAAA-0000-0000-0000-000000000001}", std::nullopt},
      {"{BBBBBBBB-0000-0000-0000-00000000000B}", nlm::categoryDomain},  // adapter gone
  };
  // The fields are the profile, whether its firewall is on, and whether unicast replies are turned
  // off. The last one is inverted: false means that replies are allowed.
  answers.profiles = {{netfw::profilePublic, true, false}, {netfw::profilePrivate, false, false}};
  // A bit mask, since several profiles can be current at once when networks of different
  // categories are connected.
  answers.currentProfiles = netfw::profilePublic | netfw::profilePrivate;
  // An empty list means the rules were read and there are none; std::nullopt would mean they could
  // not be read.
  answers.rules = std::vector<WindowsAnswers::Rule>{};
  answers.executable = exe;
  return answers;
}

TEST(NetworkView, WindowsNetworksWithTheirCategoryAndFirewall) {
  const WindowsNetworkView view = windowsView(homeAnswers());
  // Four connections give three networks, because the last one has no adapter to take a name from.
  // This is an ASSERT since the lines below index into the list.
  ASSERT_EQ(view.networks.size(), 3u);
  EXPECT_EQ(view.networks[0].interfaceName, "Wi-Fi");
  EXPECT_EQ(view.networks[0].category, "public");
  // The category selects the profile and the profile gives the state: public leads to
  // profilePublic, whose firewall is on in the baseline.
  EXPECT_EQ(view.networks[0].firewall, true);
  EXPECT_EQ(view.networks[1].interfaceName, "Ethernet");
  EXPECT_EQ(view.networks[1].category, "private");
  EXPECT_EQ(view.networks[1].firewall, false);
  // A category that could not be read has no profile, so no firewall state.
  EXPECT_EQ(view.networks[2].interfaceName, "vEthernet (WSL)");
  EXPECT_EQ(view.networks[2].category, "unknown");
  EXPECT_EQ(view.networks[2].firewall, std::nullopt);
}

TEST(NetworkView, WindowsCategoryNumbers) {
  struct Case {
    std::optional<long> category;
    const char* expected;
    std::optional<bool> firewall;
  };
  // The baseline has profiles for public and private only. A domain network therefore keeps its
  // category but has no firewall state, while numbers outside the three known ones lose both.
  const Case cases[] = {
      {nlm::categoryPublic, "public", true},
      {nlm::categoryPrivate, "private", false},
      {nlm::categoryDomain, "domain", std::nullopt},  // the domain profile was not read
      {3, "unknown", std::nullopt},
      {-1, "unknown", std::nullopt},
      {std::nullopt, "unknown", std::nullopt},
  };
  for (const Case& c : cases) {
    WindowsAnswers answers = homeAnswers();
    // One connection on the Ethernet adapter replaces the four, so the category is all that
    // differs between the rows.
    answers.connections = std::vector<WindowsAnswers::Connection>{
        {"{0E3F1A20-1111-4222-8333-444455556666}", c.category}};
    const WindowsNetworkView view = windowsView(answers);
    ASSERT_EQ(view.networks.size(), 1u);
    EXPECT_EQ(view.networks[0].category, c.expected) << c.expected;
    EXPECT_EQ(view.networks[0].firewall, c.firewall) << c.expected;
  }
}

TEST(NetworkView, WindowsBlockRulesNameThisExecutable) {
  using Rule = WindowsAnswers::Rule;
  constexpr long in = netfw::directionIn;
  // Stands for a direction other than inbound, as allow below stands for an action other than
  // block.
  constexpr long out = 2;
  constexpr long block = netfw::actionBlock;
  constexpr long allow = 1;
  WindowsAnswers answers = homeAnswers();
  // The fields are enabled, direction, action and program path. A rule counts only when all four
  // fit, and the path has to match as a whole: the copy named "corvalite-finder (1).exe" is
  // another program.
  answers.rules = std::vector<Rule>{
      {true, in, block, exe},                                                // counted
      {true, in, block, "c:\\users\\ZOË\\downloads\\CORVALITE-FINDER.EXE"},  // counted
      {false, in, block, exe},                                               // disabled
      {true, out, block, exe},                                               // outbound
      {true, in, allow, exe},                                                // allows
      {true, in, block, "C:\\Users\\Zoë\\Downloads\\corvalite-finder (1).exe"},
      {true, in, block, ""},  // every program
  };
  EXPECT_EQ(windowsView(answers).blockRules, 2);

  answers.rules = std::vector<Rule>{};
  // Zero is a real answer, "no rule blocks this program", and must stay distinct from the unknown
  // that follows when the rules could not be read.
  EXPECT_EQ(windowsView(answers).blockRules, 0);
  answers.rules = std::nullopt;
  EXPECT_EQ(windowsView(answers).blockRules, std::nullopt);
  answers.rules = std::vector<Rule>{{true, in, block, ""}};
  // Without the path of the running program there is nothing to compare the rules with, so the
  // count is unknown and not 0.
  answers.executable.clear();
  EXPECT_EQ(windowsView(answers).blockRules, std::nullopt);
}

TEST(NetworkView, WindowsUnicastRepliesOverTheCurrentProfiles) {
  using Profile = WindowsAnswers::Profile;
  struct Case {
    const char* what;
    std::optional<long> current;
    std::vector<Profile> profiles;
    std::optional<bool> expected;
  };
  constexpr long publicOnly = netfw::profilePublic;
  constexpr long both = netfw::profilePublic | netfw::profilePrivate;
  // Only profiles whose bit is set in the current mask take part. One that is known to be off
  // settles the answer as false, even if another is unread; true needs all the current ones read
  // and allowed. With both current, public allowed and private missing, the result is unknown,
  // because private might be off. A mask of 0 is unknown too, as no profile is left to ask.
  const Case cases[] = {
      {"allowed", publicOnly, {{netfw::profilePublic, true, false}}, true},
      {"turned off", publicOnly, {{netfw::profilePublic, true, true}}, false},
      {"off in one of two",
       both,
       {{netfw::profilePublic, true, false}, {netfw::profilePrivate, true, true}},
       false},
      {"allowed in both",
       both,
       {{netfw::profilePublic, true, false}, {netfw::profilePrivate, true, false}},
       true},
      {"off in one, the other unread",
       both,
       {{netfw::profilePublic, true, true}, {netfw::profilePrivate, true, std::nullopt}},
       false},
      {"allowed in one, the other unread",
       both,
       {{netfw::profilePublic, true, false}},
       std::nullopt},
      {"a profile not current is off",
       publicOnly,
       {{netfw::profilePublic, true, false}, {netfw::profilePrivate, true, true}},
       true},
      {"no current profile", 0, {{netfw::profilePublic, true, false}}, std::nullopt},
      {"current profiles unread",
       std::nullopt,
       {{netfw::profilePublic, true, false}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    WindowsAnswers answers = homeAnswers();
    answers.currentProfiles = c.current;
    answers.profiles = c.profiles;
    EXPECT_EQ(windowsView(answers).unicastReplies, c.expected) << c.what;
  }
}

TEST(NetworkView, NothingReadOnWindowsIsAllUnknown) {
  // Default-constructed answers stand for a system where no query succeeded. The unknowns must
  // come through as std::nullopt, so that a failed read can't pass for "no block rules" or
  // "replies allowed".
  const WindowsNetworkView view = windowsView(WindowsAnswers{});
  EXPECT_TRUE(view.networks.empty());
  EXPECT_EQ(view.blockRules, std::nullopt);
  EXPECT_EQ(view.unicastReplies, std::nullopt);
}

// The real readers, in network namespaces that the root test below makes:
// it runs this binary again inside each, with childMode naming the layout.
constexpr const char* childMode = "CORVALITE_NETWORK_VIEW_LAYOUT";

using Listing = std::map<std::string, std::pair<std::string, std::string>>;

// Maps an interface name to its kind and its skip reason, both as text. emplace keeps the first
// entry when a name repeats, so a duplicate is reported here and not silently overwritten.
Listing listing() {
  Listing out;
  for (const InterfaceInfo& info : listInterfaces()) {
    const bool added =
        out.emplace(info.name, std::pair{std::string(kindText(info.kind)), text(info.skipped)})
            .second;
    EXPECT_TRUE(added) << info.name << " listed twice";
  }
  return out;
}

TEST(NetworkViewInNamespace, Child) {
  const char* layout = std::getenv(childMode);
  // In an ordinary run the variable is unset and this test skips; runChild sets it for the process
  // started inside a namespace.
  if (layout == nullptr) GTEST_SKIP() << "run by NetworkViewInNamespace.EachKindAndReason";
  const Listing found = listing();
  const RouteInterfaces routes = routeInterfaces();
  // These namespaces exist on Linux only, where the Windows reader has nothing to report.
  EXPECT_EQ(readWindowsNetwork(), std::nullopt);

  // Exactly the interfaces without a reason have usable addresses.
  std::set<std::string> usable;
  // An interface with several addresses appears once per address; the set reduces that to one
  // name, so it can be compared with the listing.
  for (const InterfaceAddress& address : usableInterfaceAddresses()) usable.insert(address.name);
  std::set<std::string> unskipped;
  for (const auto& [name, kindAndReason] : found)
    if (kindAndReason.second == "usable") unskipped.insert(name);
  EXPECT_EQ(unskipped, usable);

  // A namespace with nothing but loopback has no routes to find, so both lookups must give no
  // interface. Any other layout value falls through to the full set below.
  if (std::string(layout) == "empty") {
    EXPECT_EQ(found, (Listing{{"lo", {"other", "loopback"}}}));
    EXPECT_EQ(routes.multicast, std::nullopt);
    EXPECT_EQ(routes.defaultRoute, std::nullopt);
    return;
  }
  // The whole map is compared, so an unexpected interface fails the test just as a missing one
  // does. Names ending in p are the far ends of veth pairs. They get no IPv4 address, so those
  // brought up report "no IPv4", while nvdownp is never brought up and reports "down".
  const Listing expected{
      {"lo", {"other", "loopback"}},
      {"nvlan", {"virtual", "usable"}},
      {"nvlanp", {"virtual", "no IPv4"}},
      {"nvtun", {"tunnel", "usable"}},
      {"nvdown", {"virtual", "down"}},
      {"nvdownp", {"virtual", "down"}},
      {"nvauto", {"virtual", "link-local only"}},
      {"nvautop", {"virtual", "no IPv4"}},
      {"nvsix", {"virtual", "no IPv4"}},
      {"nvsixp", {"virtual", "no IPv4"}},
      {"nvquiet", {"virtual", "no multicast"}},
      {"nvquietp", {"virtual", "no IPv4"}},
  };
  EXPECT_EQ(found, expected);
  EXPECT_EQ(routes.multicast, "nvlan");
  EXPECT_EQ(routes.defaultRoute, "nvtun");
}

// Ties a network namespace to a scope: the constructor creates it and the destructor deletes it,
// also when a failed ASSERT leaves the test early.
struct Namespace {
  std::string name;
  explicit Namespace(std::string n) : name(std::move(n)) {
    // EXPECT and not ASSERT, because a fatal assertion returns from the function and can't be used
    // in a constructor. After a failure here the object still exists, and its commands then fail
    // with a non-zero status.
    EXPECT_EQ(std::system(("ip netns add " + name).c_str()), 0);
  }
  // A copy would delete the same namespace a second time.
  Namespace(const Namespace&) = delete;
  Namespace& operator=(const Namespace&) = delete;
  ~Namespace() {
    if (std::system(("ip netns del " + name + " 2>/dev/null").c_str()) != 0) {
      // Already gone, or never made: nothing to clean up.
    }
  }
  // Gives the raw status from std::system, so only a comparison with 0 is meaningful: the command
  // ran and succeeded.
  int run(const std::string& command) const {
    return std::system(("ip netns exec " + name + " " + command).c_str());
  }
};

int runChild(const Namespace& ns, const std::string& layout) {
  // Resolved in this process, because /proc/self inside the command would refer to whichever
  // process reads it there.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // The filter limits the new process to the Child test. Its exit status is 0 only if that test
  // passes, which is how its result gets back to the parent.
  return ns.run("env " + std::string(childMode) + "=" + layout + " " + self +
                " --gtest_filter=NetworkViewInNamespace.Child");
}

// Root only (ip netns). Nothing in it sends a datagram: the routes are read
// with a connected UDP socket, which sends nothing.
TEST(NetworkViewInNamespace, EachKindAndReason) {
  // Keeps a process already running inside a namespace from creating namespaces of its own.
  if (std::getenv(childMode) != nullptr) GTEST_SKIP();
  if (geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces";
  // The process ID keeps the names of concurrent runs apart: with ID 4321 they are cvnve4321 and
  // cvnv4321.
  const std::string tag = std::to_string(getpid());

  const Namespace empty("cvnve" + tag);
  // A new network namespace starts with a loopback interface that is down.
  ASSERT_EQ(empty.run("ip link set lo up"), 0);
  EXPECT_EQ(runChild(empty, "empty"), 0);

  const Namespace ns("cvnv" + tag);
  // The order matters: a link must exist before it gets an address, and it must be up before a
  // route can use it. nvdown is the exception that is never brought up, since being down with an
  // address is its case.
  const std::vector<std::string> setup{
      "ip link set lo up",
      // A LAN that carries the multicast route.
      "ip link add nvlan type veth peer name nvlanp",
      "ip addr add 10.80.0.1/24 dev nvlan",
      "ip link set nvlan up",
      "ip link set nvlanp up",
      "ip route add 224.0.0.0/4 dev nvlan",
      // A tunnel that holds the default route.
      "ip tuntap add mode tun name nvtun",
      "ip addr add 10.82.0.1/24 dev nvtun",
      "ip link set nvtun up",
      "ip route add default dev nvtun",
      // Down, with an address.
      "ip link add nvdown type veth peer name nvdownp",
      "ip addr add 10.84.0.1/24 dev nvdown",
      // Only a self-assigned address.
      "ip link add nvauto type veth peer name nvautop",
      "ip addr add 169.254.7.7/16 dev nvauto",
      "ip link set nvauto up",
      "ip link set nvautop up",
      // Only IPv6.
      "ip link add nvsix type veth peer name nvsixp",
      "ip addr add fd00:80::1/64 dev nvsix",
      "ip link set nvsix up",
      "ip link set nvsixp up",
      // Multicast off.
      "ip link add nvquiet type veth peer name nvquietp",
      "ip addr add 10.83.0.1/24 dev nvquiet",
      "ip link set nvquiet multicast off",
      "ip link set nvquiet up",
      "ip link set nvquietp up",
  };
  // Stops at the first failure and names the command, since later commands build on earlier ones.
  for (const std::string& command : setup) ASSERT_EQ(ns.run(command), 0) << command;
  EXPECT_EQ(runChild(ns, "full"), 0);
}

}  // namespace
}  // namespace corvalite

// The table's bounds: a host that announces ever-new names fills the table up
// to maxDevices and no further, while the controllers already known keep
// updating; host addresses stop at maxHosts for hosts no device names.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "registry/state.h"
#include "registry_records.h"

namespace corvalite {
namespace {

using namespace corvalite::testing;

// One hostile datagram: `count` instances from `first` on, each with its
// pointer, SRV, TXT and an address for its own host.
std::vector<rr> hostileAnswers(std::size_t first, std::size_t count) {
  std::vector<rr> out;
  for (std::size_t i = first; i < first + count; ++i) {
    const std::string inst = "ghost " + std::to_string(i) + "._corvalite._tcp.local";
    const std::string host = "ghost-" + std::to_string(i) + ".local";
    out.push_back(ptr(corvaliteType, inst));
    out.push_back(srv(inst, host, 80));
    out.push_back(txt(inst, {"n=" + std::to_string(i)}));
    out.push_back(a(host, static_cast<std::uint32_t>(i)));
  }
  return out;
}

TEST(Bound, HostileNamesStopAtTheBoundWhileKnownDevicesUpdate) {
  state s;
  const std::string id = "stage left._corvalite._tcp.local";
  s.handle({ptr(corvaliteType, "Stage Left._corvalite._tcp.local"), srv(id, "left.local", 80),
            a("left.local", 10, 0, 0, 1)});
  const Device* known = &s.devices.at(id);

  constexpr std::size_t perDatagram = 500;
  const std::size_t sent = maxDevices + 3 * perDatagram;
  for (std::size_t first = 0; first < sent; first += perDatagram)
    s.handle(hostileAnswers(first, perDatagram));

  EXPECT_EQ(s.devices.size(), maxDevices);
  EXPECT_LE(s.devices.size(), 20'000U) << "the README promises at most 20,000 devices";
  EXPECT_FALSE(s.devices.contains("ghost " + std::to_string(sent - 1) + "._corvalite._tcp.local"));
  EXPECT_LE(s.hosts.size(), maxHosts + maxDevices);
  // The ghosts that made it in are whole devices like any other.
  const Device& ghost = s.devices.at("ghost 7._corvalite._tcp.local");
  EXPECT_EQ(ghost.IP, "0.0.0.7");

  // The controller known before the flood still takes every record, in the
  // same Device.
  s.devices.at(id).Online = false;
  s.handle({srv(id, "left-2.local", 8080), txt(id, {"v=2"}), a("left-2.local", 10, 0, 0, 2)});
  ASSERT_EQ(&s.devices.at(id), known);
  EXPECT_EQ(known->Host, "left-2.local");
  EXPECT_EQ(known->Port, 8080);
  EXPECT_EQ(known->TXT, (TextList{"v=2"}));
  EXPECT_EQ(known->IP, "10.0.0.2");
  EXPECT_TRUE(known->Online);
  // Its pointer, in any letter case, still marks it seen.
  s.devices.at(id).Online = false;
  s.handle({ptr(corvaliteType, "STAGE LEFT._corvalite._tcp.local")});
  EXPECT_TRUE(known->Online);
  EXPECT_EQ(s.devices.size(), maxDevices);
}

TEST(Bound, AddressesOfUnnamedHostsStopAtTheBound) {
  state s;
  for (std::uint32_t first = 0; first < maxHosts; first += 1000) {
    std::vector<rr> datagram;
    for (std::uint32_t i = first; i < first + 1000 && i < maxHosts; ++i)
      datagram.push_back(a("junk-" + std::to_string(i) + ".local", i));
    s.handle(datagram);
  }
  ASSERT_EQ(s.hosts.size(), maxHosts);

  // A further host that no device names is not kept; a known one still moves.
  s.handle({a("more-junk.local", 1, 1, 1, 1), a("junk-5.local", 9, 9, 9, 9)});
  EXPECT_FALSE(s.hosts.contains("more-junk.local"));
  EXPECT_EQ(s.hosts.at("junk-5.local"), "9.9.9.9");

  // Hosts that devices name still get their address: after the SRV record,
  // and in the same datagram as the SRV record, whatever the order.
  const std::string one = "one._wled._tcp.local", two = "two._wled._tcp.local";
  s.handle({ptr(wledType, one), ptr(wledType, two), srv(one, "one.local", 80)});
  s.handle({a("one.local", 10, 0, 0, 1)});
  s.handle({a("two.local", 10, 0, 0, 2), srv(two, "two.local", 80)});
  EXPECT_EQ(s.devices.at(one).IP, "10.0.0.1");
  EXPECT_EQ(s.devices.at(two).IP, "10.0.0.2");
  EXPECT_EQ(s.hosts.size(), maxHosts + 2);
}

}  // namespace
}  // namespace corvalite

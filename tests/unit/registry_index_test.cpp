// The host index: an address reaches the devices on its host, and only those,
// without a walk of the table; a device that moves to another host leaves
// the old host's list.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "registry/state.h"
#include "registry_records.h"
#include "text/lower.h"

namespace corvalite {
namespace {

using namespace corvalite::testing;

// Every device with a Host is listed once, under that host, and nowhere
// else; no list is empty.
void expectIndexMatchesHosts(const state& s) {
  std::size_t listed = 0;
  for (const auto& [host, list] : s.onHost) {
    EXPECT_FALSE(list.empty()) << host;
    for (const Device* d : list) {
      EXPECT_EQ(d->Host, host) << d->ID;
      EXPECT_EQ(std::count(list.begin(), list.end(), d), 1) << d->ID;
    }
    listed += list.size();
  }
  const auto withHost = std::count_if(s.devices.begin(), s.devices.end(),
                                      [](const auto& entry) { return !entry.second.Host.empty(); });
  EXPECT_EQ(listed, static_cast<std::size_t>(withHost));
}

std::string id(int i) {
  return "d" + std::to_string(i) + "._wled._tcp.local";
}

TEST(HostIndex, AnAddressReachesEveryDeviceOnItsHostAndOnlyThose) {
  state s;
  std::vector<rr> setup;
  for (int i = 0; i < 6; ++i) setup.push_back(ptr(wledType, id(i)));
  for (int i = 0; i < 3; ++i) setup.push_back(srv(id(i), "shared.local", 80));
  for (int i = 3; i < 5; ++i) setup.push_back(srv(id(i), "other.local", 80));
  setup.push_back(a("shared.local", 10, 0, 0, 1));
  setup.push_back(a("other.local", 10, 0, 0, 9));
  s.handle(setup);
  expectIndexMatchesHosts(s);
  for (int i = 0; i < 6; ++i) s.devices.at(id(i)).Online = false;

  s.handle({a("shared.local", 10, 0, 0, 2)});
  const std::uint64_t now = s.generation;
  for (int i = 0; i < 3; ++i) {
    const Device& d = s.devices.at(id(i));
    EXPECT_EQ(d.IP, "10.0.0.2") << i;
    EXPECT_EQ(d.generation, now) << "a changed device carries the new generation: " << i;
    EXPECT_FALSE(d.Online) << "an address names no device: " << i;
  }
  for (int i = 3; i < 5; ++i) {
    EXPECT_EQ(s.devices.at(id(i)).IP, "10.0.0.9") << i;
    EXPECT_LT(s.devices.at(id(i)).generation, now) << i;
  }
  EXPECT_EQ(s.devices.at(id(5)).IP, "");
}

TEST(HostIndex, AMovedDeviceLeavesItsOldHost) {
  state s;
  s.handle({ptr(wledType, id(0)), ptr(wledType, id(1)), srv(id(0), "old.local", 80),
            srv(id(1), "old.local", 80), a("old.local", 10, 0, 0, 1)});
  const Device* moved = &s.devices.at(id(0));

  // To a host without an address yet: the old address stays.
  s.handle({srv(id(0), "new.local", 80)});
  expectIndexMatchesHosts(s);
  EXPECT_EQ(s.onHost.at("old.local"), (std::vector<Device*>{&s.devices.at(id(1))}));
  EXPECT_EQ(s.onHost.at("new.local"), (std::vector<Device*>{&s.devices.at(id(0))}));
  EXPECT_EQ(moved->IP, "10.0.0.1");

  // The old host's next address is no longer its own.
  s.handle({a("old.local", 10, 0, 0, 2)});
  EXPECT_EQ(moved->IP, "10.0.0.1");
  EXPECT_EQ(s.devices.at(id(1)).IP, "10.0.0.2");
  s.handle({a("new.local", 10, 0, 0, 3)});
  EXPECT_EQ(moved->IP, "10.0.0.3");

  // An empty target takes it off every list and keeps its address; the last
  // device to leave a host takes the host's list with it.
  s.handle({srv(id(0), "", 0), srv(id(1), "new.local", 80)});
  expectIndexMatchesHosts(s);
  EXPECT_FALSE(s.onHost.contains("old.local"));
  EXPECT_EQ(s.onHost.at("new.local"), (std::vector<Device*>{&s.devices.at(id(1))}));
  EXPECT_EQ(moved->IP, "10.0.0.3");
  EXPECT_EQ(s.devices.at(id(1)).IP, "10.0.0.3");
}

// The table as a walk of every device after every datagram makes it: the
// rule the index must keep, on random datagrams over a few names.
struct WalkModel {
  struct Entry {
    std::string host, ip;
    std::uint16_t port = 0;
  };
  std::map<std::string, Entry> devices;
  std::map<std::string, std::string> hosts;

  void handle(const std::vector<rr>& records) {
    for (const rr& r : records)
      if (r.Type == typeA)
        hosts[r.Name] = std::to_string(r.IP->bytes()[2]) + "." + std::to_string(r.IP->bytes()[3]);
    for (const rr& r : records)
      if (r.Type == typePTR) devices.try_emplace(lowerUTF8(r.PTR));
    for (const rr& r : records) {
      const auto it = devices.find(r.Name);
      if (it != devices.end() && r.Type == typeSRV) {
        it->second.host = r.Target;
        it->second.port = r.Port;
      }
    }
    for (auto& [name, d] : devices)
      if (!d.host.empty() && hosts.contains(d.host)) d.ip = hosts.at(d.host);
  }
};

TEST(HostIndex, AgreesWithAWalkOfTheWholeTable) {
  std::mt19937 random(1313);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::vector<std::string> hostNames = {"", "h0.local", "h1.local", "h2.local", "h3.local"};
  state s;
  WalkModel model;
  for (int step = 0; step < 3000; ++step) {
    std::vector<rr> datagram;
    const int records = 1 + pick(5);
    for (int k = 0; k < records; ++k) {
      const int kind = pick(10);
      const std::string& host = hostNames[static_cast<std::size_t>(pick(5))];
      if (kind < 2) {
        datagram.push_back(ptr(wledType, "D" + std::to_string(pick(8)) + "._wled._tcp.local"));
      } else if (kind < 6) {
        datagram.push_back(srv(id(pick(9)), host, static_cast<std::uint16_t>(pick(3))));
      } else {
        datagram.push_back(
            a(host, 10, 0, static_cast<std::uint8_t>(pick(2)), static_cast<std::uint8_t>(pick(4))));
      }
    }
    s.handle(datagram);
    model.handle(datagram);
    ASSERT_EQ(s.devices.size(), model.devices.size()) << step;
    ASSERT_EQ(s.hosts.size(), model.hosts.size()) << step;
    for (const auto& [name, want] : model.devices) {
      const Device& got = s.devices.at(name);
      ASSERT_EQ(got.Host, want.host) << step << " " << name;
      ASSERT_EQ(got.Port, want.port) << step << " " << name;
      ASSERT_EQ(got.IP, want.ip.empty() ? "" : "10.0." + want.ip) << step << " " << name;
    }
    expectIndexMatchesHosts(s);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace corvalite

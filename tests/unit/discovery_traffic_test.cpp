/*
 * Checks how heard mDNS records become traffic counts. visitNamedInstances passes on the
 * controller instances that a set of records names, and Traffic counts datagrams, distinct sending
 * hosts and distinct named instances, ignoring the tool's own addresses. The last test checks that
 * the two sets stop growing while the datagram count goes on.
 */
#include "discovery/traffic.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace corvalite {
namespace {

rr record(std::string name, std::uint16_t type, std::string ptr = {}) {
  rr r;
  r.Name = std::move(name);
  r.Type = type;
  r.PTR = std::move(ptr);
  return r;
}

// The visitor reports a name once per record, so SRV and TXT of one instance give it twice.
// Merging repeats is left to Traffic.
TEST(VisitNamedInstances, ControllersOfBothServiceTypesOnly) {
  const struct {
    const char* name;
    std::vector<rr> records;
    std::vector<std::string> want;
  } cases[] = {
      {"PTR of the current type, target lower-cased",
       {record("_corvalite._tcp.local", typePTR, "Salon._corvalite._tcp.local")},
       {"salon._corvalite._tcp.local"}},
      {"PTR of the pre-2.0 type",
       {record("_wled._tcp.local", typePTR, "Desk._wled._tcp.local")},
       {"desk._wled._tcp.local"}},
      {"PTR of another service type",
       {record("_http._tcp.local", typePTR, "Printer._http._tcp.local")},
       {}},
      {"the service type enumeration",
       {record("_services._dns-sd._udp.local", typePTR, "_wled._tcp.local")},
       {}},
      {"SRV and TXT owned by an instance (an answer to an ANY question)",
       {record("kitchen._wled._tcp.local", typeSRV), record("kitchen._wled._tcp.local", typeTXT)},
       {"kitchen._wled._tcp.local", "kitchen._wled._tcp.local"}},
      {"the service type itself owns no instance", {record("_wled._tcp.local", typeTXT)}, {}},
      {"a name that only ends like one", {record("x_wled._tcp.local", typeSRV)}, {}},
      {"an A record of a host", {record("kitchen.local", typeA)}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    // Each view is copied into a string, so the comparison does not depend on how long the viewed
    // name lives.
    visitNamedInstances(c.records, [&](std::string_view name) { got.emplace_back(name); });
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(Traffic, CountsOtherHostsOnlyAndTellsThemApart) {
  const IPv4 self(192, 168, 1, 20);
  const IPv4 selfOther(10, 0, 0, 2);  // the tool's address on another interface
  Traffic traffic({self, selfOther});
  const std::vector<rr> salon = {
      record("_corvalite._tcp.local", typePTR, "Salon._corvalite._tcp.local")};
  const std::vector<rr> salonAgain = {
      record("_corvalite._tcp.local", typePTR, "SALON._corvalite._tcp.local")};
  const std::vector<rr> desk = {record("_wled._tcp.local", typePTR, "Desk._wled._tcp.local")};
  traffic.heard(self, salon);  // the tool's own query, looped back
  // Sent from the tool's second address, so it is ignored although it names an instance.
  traffic.heard(selfOther, desk);
  EXPECT_EQ(traffic.counts().received, 0u);

  traffic.heard(IPv4(192, 168, 1, 40), salon);
  traffic.heard(IPv4(192, 168, 1, 40), salonAgain);
  traffic.heard(IPv4(192, 168, 1, 41), desk);
  traffic.heard(IPv4(192, 168, 1, 9), {});  // another host's query: heard, names nothing
  // Four datagrams came from .40 twice, .41 and .9, which makes 3 hosts. "Salon" and "SALON" are
  // one instance after lower-casing, so with "desk" 2 are named.
  const TrafficCounts counts = traffic.counts();
  EXPECT_EQ(counts.received, 4u);
  EXPECT_EQ(counts.hosts, 3u);
  EXPECT_EQ(counts.named, 2u);
}

// A host sending from ever-new addresses, each naming a new instance, grows
// no set past the bound; datagrams are still counted.
TEST(Traffic, SetsStopAtTheBound) {
  Traffic traffic({});
  // More than the bound of 4096, so the last 404 senders and names find both sets full while their
  // datagrams still count.
  const std::uint32_t senders = 4500;
  for (std::uint32_t i = 0; i < senders; ++i)
    traffic.heard(IPv4(0x0a000000 + i), {record("_wled._tcp.local", typePTR,
                                                "n" + std::to_string(i) + "._wled._tcp.local")});
  const TrafficCounts counts = traffic.counts();
  EXPECT_EQ(counts.received, senders);
  EXPECT_EQ(counts.hosts, 4096u);
  EXPECT_EQ(counts.named, 4096u);
}

}  // namespace
}  // namespace corvalite

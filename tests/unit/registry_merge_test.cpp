/*
 * Feeds hand-built DNS records to state::handle and checks the device table that results. A PTR
 * record of a known service type creates a device keyed by its lower-cased target. SRV and TXT
 * records fill in a device that exists, and an A record goes into hosts and reaches devices
 * through their Host. Several tests write Online, LastSeen or Name straight into the table first,
 * so that the effect of the next handle call can be told from what was there. The last test starts
 * from captured bytes and goes through parseMessage before handle.
 */
#include "registry/state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "mdns/codec.h"
#include "text/clock.h"

#include "registry_records.h"

namespace corvalite {
namespace {

using testing::a;
using testing::ptr;
using testing::srv;
using testing::txt;
// Inside this namespace the unqualified name testing means corvalite::testing, the record helpers,
// and not GoogleTest's ::testing.
constexpr const char* corvalite = testing::corvaliteType;
constexpr const char* wled = testing::wledType;

// Builds a record that has only an owner and a type number. The tests use it for types that handle
// should ignore, and for an A record whose IP is missing.
rr other(std::string owner, std::uint16_t type) {
  rr r;
  r.Name = std::move(owner);
  r.Type = type;
  return r;
}

// The tests run alone, so reading without the lock is safe here.
const Device* find(state& s, const std::string& id) {
  // Keys are lower-cased names, so id must be in lower case or the lookup misses. A miss gives
  // nullptr, which lets a test stop at ASSERT_NE before it reads through the pointer.
  const auto it = s.devices.find(id);
  return it == s.devices.end() ? nullptr : &it->second;
}

TEST(Handle, OneDatagramMakesAResolvedDevice) {
  state s;
  const std::string id = "kitchen strip._corvalite._tcp.local";
  // The two clock readings enclose the call, so LastSeen must lie between them. Both bounds are
  // inclusive because all three readings can fall in the same millisecond.
  const std::int64_t before = unixMillis();
  // The records come in the order a responder may send them: the pointer
  // last, the address first. The passes make the order irrelevant.
  s.handle({a("cvl-1.local", 192, 168, 1, 40), txt(id, {"mac=aa", ""}), srv(id, "cvl-1.local", 80),
            ptr(corvalite, "Kitchen Strip._corvalite._tcp.local")});
  const std::int64_t after = unixMillis();

  ASSERT_EQ(s.devices.size(), 1u);
  const Device* d = find(s, id);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->ID, id);
  EXPECT_EQ(d->Instance, "Kitchen Strip");
  EXPECT_EQ(d->Name, "Kitchen Strip");
  EXPECT_EQ(d->Service, "corvalite");
  EXPECT_EQ(d->Host, "cvl-1.local");
  EXPECT_EQ(d->Port, 80);
  // The empty TXT string is kept as an entry of its own.
  EXPECT_EQ(d->TXT, (TextList{"mac=aa", ""}));
  EXPECT_EQ(d->IP, "192.168.1.40");
  EXPECT_TRUE(d->Online);
  EXPECT_GE(d->LastSeen, before);
  EXPECT_LE(d->LastSeen, after);
  // Records alone leave these fields empty: the mac=aa in the TXT list stays there and is not
  // copied to MAC.
  EXPECT_TRUE(d->Version.empty() && d->MAC.empty() && d->Product.empty());
  EXPECT_EQ(d->LEDs, 0);
  EXPECT_EQ(s.hosts.at("cvl-1.local"), "192.168.1.40");
}

TEST(Handle, PointerAloneGivesABareDevice) {
  state s;
  s.handle({ptr(wled, "Desk._wled._tcp.local")});
  const Device* d = find(s, "desk._wled._tcp.local");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Service, "wled");
  EXPECT_TRUE(d->Host.empty());
  EXPECT_TRUE(d->IP.empty());
  EXPECT_EQ(d->Port, 0);
  // No TXT record heard yet is an absent list, which is distinct from a list with no strings in
  // it.
  EXPECT_FALSE(d->TXT.has_value());
  EXPECT_TRUE(d->Online);
}

TEST(Handle, InstanceText) {
  struct Case {
    std::string target, id, instance;
  };
  // Instance is the text before the first "._", so "A._b._wled._tcp.local" gives "A". A plain dot
  // does not split, as "x.y._wled" shows. With no separator, or with one at the very start, the
  // whole target is kept rather than an empty name. The ID is lower-cased beyond ASCII too, while
  // Instance keeps its capitals.
  const Case cases[] = {
      {"Desk._wled._tcp.local", "desk._wled._tcp.local", "Desk"},
      {"NoSeparator.local", "noseparator.local", "NoSeparator.local"},
      {"._wled._tcp.local", "._wled._tcp.local", "._wled._tcp.local"},
      {"A._b._wled._tcp.local", "a._b._wled._tcp.local", "A"},
      {"LUMIÈRE._wled._tcp.local", "lumière._wled._tcp.local", "LUMIÈRE"},
      {"x.y._wled", "x.y._wled", "x.y"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    state s;
    s.handle({ptr(wled, c.target)});
    const Device* d = find(s, c.id);
    ASSERT_NE(d, nullptr) << c.target;
    EXPECT_EQ(d->ID, c.id) << c.target;
    EXPECT_EQ(d->Instance, c.instance) << c.target;
    EXPECT_EQ(d->Name, c.instance) << c.target;
  }
}

TEST(Handle, TargetsDifferingInCaseNameOneDevice) {
  state s;
  s.handle({ptr(wled, "Desk._wled._tcp.local")});
  // Cleared by hand so that Online can be true at the end only if the second pointer, in other
  // letters, found this same device.
  s.devices.at("desk._wled._tcp.local").Online = false;
  s.handle({ptr(wled, "DESK._WLED._TCP.LOCAL")});
  ASSERT_EQ(s.devices.size(), 1u);
  const Device& d = s.devices.at("desk._wled._tcp.local");
  EXPECT_EQ(d.Instance, "Desk");
  EXPECT_EQ(d.Name, "Desk");
  EXPECT_TRUE(d.Online);
}

// The follow-up questions name the instance and the host as announced,
// while the table stays keyed by lower-cased names.
TEST(Handle, KeepsTheNamesAsAnnounced) {
  // The accents are spelled as UTF-8 bytes: C3 89 is the capital of C3 A9, and C3 88 of C3 A8. All
  // three strings therefore lower-case to id, though they differ byte by byte.
  const std::string id = "\xC3\xA9tag\xC3\xA8re haute._corvalite._tcp.local";
  const std::string first = "\xC3\x89TAG\xC3\x88RE Haute._corvalite._tcp.local";
  const std::string later = "\xC3\x89tag\xC3\xA8re haute._corvalite._tcp.local";
  // Here name and host are expected as last announced, lowerHost is the form used to match
  // addresses, and instance is the display text.
  struct Case {
    const char* what;
    std::vector<std::vector<rr>> datagrams;
    std::string name, host, lowerHost, instance;
  };
  // The announced name follows the latest accepted pointer, but the display text stays as first
  // heard, so the instance column is the same in every row.
  const Case cases[] = {
      {"pointer alone", {{ptr(corvalite, first)}}, first, "", "", "\xC3\x89TAG\xC3\x88RE Haute"},
      {"names in lower case, after names in capitals",
       {{ptr(corvalite, first), srv(id, "Haute.Local", 80)},
        {ptr(corvalite, id), srv(id, "haute.local", 80)}},
       id,
       "haute.local",
       "haute.local",
       "\xC3\x89TAG\xC3\x88RE Haute"},
      {"pointer, then SRV",
       {{ptr(corvalite, first)}, {srv(id, "\xC3\x89TAG\xC3\x88RE-Haute.Local", 80)}},
       first,
       "\xC3\x89TAG\xC3\x88RE-Haute.Local",
       "\xC3\xA9tag\xC3\xA8re-haute.local",
       "\xC3\x89TAG\xC3\x88RE Haute"},
      {"a later pointer in other letters: its name is asked for",
       {{ptr(corvalite, first)}, {ptr(wled, later)}},
       later,
       "",
       "",
       "\xC3\x89TAG\xC3\x88RE Haute"},
      {"a pointer of another service names no device",
       {{ptr(corvalite, first)}, {ptr("_http._tcp.local", later)}},
       first,
       "",
       "",
       "\xC3\x89TAG\xC3\x88RE Haute"},
      {"SRV without a target clears both",
       {{ptr(corvalite, first), srv(id, "Old.local", 80)}, {srv(id, "", 0)}},
       first,
       "",
       "",
       "\xC3\x89TAG\xC3\x88RE Haute"},
  };
  // A second device under another spelling would fail the size check before the lookup by id.
  for (const auto& c : cases) {
    state s;
    for (const auto& datagram : c.datagrams) s.handle(datagram);
    ASSERT_EQ(s.devices.size(), 1u) << c.what;
    const Device& d = s.devices.at(id);
    EXPECT_EQ(announcedInstance(d), c.name) << c.what;
    EXPECT_EQ(announcedHostName(d), c.host) << c.what;
    EXPECT_EQ(d.Host, c.lowerHost) << c.what;
    EXPECT_EQ(d.Instance, c.instance) << c.what;
  }
}

// An A record, whose owner the codec lower-cases, resolves a host announced
// in capitals.
TEST(Handle, AddressOfAHostAnnouncedInCapitals) {
  state s;
  const std::string id = "shelf._wled._tcp.local";
  // The SRV target has capitals beyond ASCII, so Host matches the A record's owner only if C3 89
  // is lowered to C3 A9. Lowering ASCII letters alone would leave the device without an IP.
  s.handle({ptr(wled, "Shelf._wled._tcp.local"), srv(id, "\xC3\x89TAG\xC3\x88RE.local", 80)});
  s.handle({a("\xC3\xA9tag\xC3\xA8re.local", 10, 0, 0, 9)});
  EXPECT_EQ(s.devices.at(id).IP, "10.0.0.9");
}

TEST(Handle, ServiceWordNeverLeavesCorvalite) {
  const std::string target = "Lamp._x";
  // Nested as order, datagram, record. The target contains neither service type, so the word can
  // come only from the pointer's owner. A corvalite pointer replaces wled, and a wled pointer does
  // not replace corvalite, whether they share a datagram or not.
  const std::vector<std::vector<std::vector<rr>>> orders = {
      {{ptr(wled, target)}, {ptr(corvalite, target)}},
      {{ptr(corvalite, target)}, {ptr(wled, target)}},
      {{ptr(wled, target), ptr(corvalite, target)}},
      {{ptr(corvalite, target), ptr(wled, target)}},
      {{ptr(corvalite, target)}, {ptr(wled, target)}, {ptr(wled, target)}},
  };
  for (std::size_t i = 0; i < orders.size(); ++i) {
    state s;
    for (const auto& datagram : orders[i]) s.handle(datagram);
    EXPECT_EQ(s.devices.at("lamp._x").Service, "corvalite") << "order " << i;
  }
}

TEST(Handle, OnlyTheTwoServiceTypesCreateDevices) {
  state s;
  // Near misses: the owner must equal a service type in full, so an extra last label or a missing
  // underscore is refused. Records other than pointers create nothing even when a service type
  // owns them.
  s.handle({ptr("_services._dns-sd._udp.local", "_corvalite._tcp.local"),
            ptr("_http._tcp.local", "Printer._http._tcp.local"),
            ptr("_corvalite._tcp.local.x", "A._corvalite._tcp.local"),
            ptr("corvalite._tcp.local", "B._corvalite._tcp.local"), other(corvalite, 33),
            a(corvalite, 1, 2, 3, 4)});
  EXPECT_TRUE(s.devices.empty());
}

TEST(Handle, InstanceRecordsWithoutADeviceAreDropped) {
  state s;
  const std::string id = "desk._wled._tcp.local";
  s.handle({srv(id, "desk.local", 80), txt(id, {"a"})});
  EXPECT_TRUE(s.devices.empty());
  // The pointer comes one datagram too late: the earlier SRV and TXT were not held back for it, so
  // the device starts bare. Addresses differ in this, as hosts remembers them before any device
  // uses them.
  s.handle({ptr(wled, "Desk._wled._tcp.local")});
  const Device& d = s.devices.at(id);
  EXPECT_TRUE(d.Host.empty());
  EXPECT_EQ(d.Port, 0);
  EXPECT_FALSE(d.TXT.has_value());
}

TEST(Handle, InstanceRecordUpdates) {
  const std::string id = "desk._wled._tcp.local";
  struct Case {
    const char* what;
    rr record;
    std::string host;
    std::uint16_t port;
    std::optional<TextList> txt;
  };
  // Each row sends one more record to a device that already has host old.local, port 1, two TXT
  // strings and an IP, and lists what should then stand.
  const Case cases[] = {
      {"TXT replaces the list", txt(id, {"x"}), "old.local", 1, TextList{"x"}},
      {"empty TXT makes the list absent", txt(id, {}), "old.local", 1, std::nullopt},
      {"SRV replaces host and port", srv(id, "new.local", 8080), "new.local", 8080,
       TextList{"a", "b"}},
      {"SRV without target or port", srv(id, "", 0), "", 0, TextList{"a", "b"}},
      {"other type touches nothing", other(id, 47), "old.local", 1, TextList{"a", "b"}},
      {"A record named like the device", a(id, 9, 9, 9, 9), "old.local", 1, TextList{"a", "b"}},
  };
  for (const auto& c : cases) {
    state s;
    s.handle({ptr(wled, "Desk._wled._tcp.local"), srv(id, "old.local", 1), txt(id, {"a", "b"}),
              a("old.local", 10, 0, 0, 1)});
    Device& before = s.devices.at(id);
    // Old values that the record must replace: any record owned by the device's name marks it
    // seen, even one of a type that changes nothing else. Name is set apart from Instance to show
    // that records do not overwrite it.
    before.Online = false;
    before.LastSeen = 5;
    before.Name = "Reported name";
    s.handle({c.record});
    const Device& d = s.devices.at(id);
    EXPECT_EQ(d.Host, c.host) << c.what;
    EXPECT_EQ(d.Port, c.port) << c.what;
    EXPECT_EQ(d.TXT, c.txt) << c.what;
    EXPECT_EQ(d.IP, "10.0.0.1") << c.what;
    EXPECT_EQ(d.Name, "Reported name") << c.what;
    EXPECT_EQ(d.Instance, "Desk") << c.what;
    EXPECT_EQ(d.Service, "wled") << c.what;
    EXPECT_TRUE(d.Online) << c.what;
    EXPECT_GT(d.LastSeen, 5) << c.what;
  }
}

// A device found by address has an ID no responder owns: records that name
// it anyway (a hostile host) change nothing and do not mark it seen.
TEST(Handle, RecordsNamingADeviceFoundByAddressAreDropped) {
  const std::string id = "10.0.0.7.address";
  state s;
  Device found;
  found.ID = id;
  found.Name = found.Instance = "Shelf";
  found.Service = "corvalite";
  found.IP = "10.0.0.7";
  found.Port = 80;
  found.byAddress = true;
  found.Online = false;
  found.LastSeen = 5;
  s.devices.emplace(id, found);
  // The pointer has an accepted service type and its target equals the table key, so byAddress is
  // what must stop it. As Host stays empty, the A record in the same datagram finds no device to
  // change.
  s.handle({ptr(wled, id), srv(id, "evil.local", 81), txt(id, {"x"}), a("evil.local", 6, 6, 6, 6)});
  const Device& d = s.devices.at(id);
  EXPECT_EQ(d.Service, "corvalite");
  EXPECT_EQ(d.Host, "");
  EXPECT_EQ(d.IP, "10.0.0.7");
  EXPECT_EQ(d.Port, 80);
  EXPECT_FALSE(d.TXT.has_value());
  EXPECT_FALSE(d.Online);
  EXPECT_EQ(d.LastSeen, 5);
}

TEST(Handle, AddressResolution) {
  state s;
  const std::string one = "one._wled._tcp.local", two = "two._wled._tcp.local";
  // An address that no device uses yet is remembered.
  s.handle({a("shared.local", 10, 0, 0, 1)});
  EXPECT_EQ(s.hosts.at("shared.local"), "10.0.0.1");
  s.handle({ptr(wled, "one._wled._tcp.local"), ptr(wled, "two._wled._tcp.local")});
  // A later SRV record picks it up in the same call.
  s.handle({srv(one, "shared.local", 80)});
  EXPECT_EQ(s.devices.at(one).IP, "10.0.0.1");
  s.handle({srv(two, "shared.local", 80)});
  // A new address for the host moves every device on it, named or not.
  s.handle({a("shared.local", 10, 0, 0, 2)});
  EXPECT_EQ(s.devices.at(one).IP, "10.0.0.2");
  EXPECT_EQ(s.devices.at(two).IP, "10.0.0.2");
  // A new host without an address keeps the old IP until one arrives.
  s.handle({srv(one, "moved.local", 80)});
  EXPECT_EQ(s.devices.at(one).IP, "10.0.0.2");
  s.handle({a("moved.local", 172, 16, 255, 254)});
  EXPECT_EQ(s.devices.at(one).IP, "172.16.255.254");
  // The other device is still on shared.local, so the address of moved.local does not touch it.
  EXPECT_EQ(s.devices.at(two).IP, "10.0.0.2");
  // An empty target keeps the IP too.
  s.handle({srv(two, "", 0)});
  EXPECT_EQ(s.devices.at(two).IP, "10.0.0.2");
  // An A record without an address is no address; within one datagram the later one wins.
  rr noAddress = other("moved.local", 1);
  // Without an IP the record must leave the stored address in place, neither clearing nor
  // replacing it.
  s.handle({noAddress});
  EXPECT_EQ(s.hosts.at("moved.local"), "172.16.255.254");
  // Of the two usable addresses the second wins, and the record without one does not undo it
  // although it comes last.
  s.handle({a("moved.local", 1, 1, 1, 1), a("moved.local", 255, 0, 0, 0), noAddress});
  EXPECT_EQ(s.devices.at(one).IP, "255.0.0.0");
}

TEST(Handle, ConcurrentCallsAllLand) {
  state s;
  constexpr int threads = 4;
  constexpr int perThread = 200;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    // The thread number is captured by value, because the loop changes t while earlier threads
    // still run. No lock is taken around handle here, so the calls must exclude each other inside
    // it.
    pool.emplace_back([&s, t] {
      for (int i = 0; i < perThread; ++i) {
        const std::string inst = "d" + std::to_string(t) + "-" + std::to_string(i);
        const std::string id = inst + "._wled._tcp.local";
        s.handle({ptr(wled, id), srv(id, inst + ".local", 80),
                  a(inst + ".local", 10, static_cast<std::uint8_t>(t), 0,
                    static_cast<std::uint8_t>(i))});
      }
    });
  }
  for (auto& th : pool) th.join();
  std::lock_guard lock(s.mu);
  ASSERT_EQ(s.devices.size(), std::size_t{threads * perThread});
  EXPECT_EQ(s.devices.at("d3-199._wled._tcp.local").IP, "10.3.0.199");
}

// From the wire to the table: avahi-daemon's reply to our service query.
TEST(Handle, AvahiResponseGivesAResolvedDevice) {
  std::ifstream in(CORVALITE_TEST_DATA "/avahi_corvalite_response.bin", std::ios::binary);
  // Stream buffer iterators copy each byte as it is, including those that formatted reading would
  // skip as white space. If the file cannot be opened, msg is empty and an assertion below fails.
  const Bytes msg{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const ParseResult parsed = parseMessage(msg);
  ASSERT_EQ(parsed.err, CodecError::none);
  state s;
  s.handle(parsed.records);
  ASSERT_EQ(s.devices.size(), 1u);
  const Device& d = s.devices.at("lumi\xC3\xA8re atelier._corvalite._tcp.local");
  EXPECT_EQ(d.Instance, "Lumi\xC3\xA8re Atelier");
  EXPECT_EQ(d.Name, "Lumi\xC3\xA8re Atelier");
  EXPECT_EQ(d.Service, "corvalite");
  // The host is stored in lower case for matching, while announcedHostName still gives the
  // capitals that the reply carried.
  EXPECT_EQ(d.Host, "corvalite-lab.local");
  EXPECT_EQ(d.Port, 80);
  EXPECT_EQ(d.IP, "10.231.7.1");
  EXPECT_EQ(d.TXT, (TextList{"mac=a0b1c2d3e4f5", "v=2.0.1"}));
  EXPECT_TRUE(d.Online);
  EXPECT_EQ(announcedInstance(d), "Lumi\xC3\xA8re Atelier._corvalite._tcp.local");
  EXPECT_EQ(announcedHostName(d), "Corvalite-Lab.local");
}

}  // namespace
}  // namespace corvalite

// The follow-up names of a scan pass: every unresolved name while few are,
// a bounded share a pass that comes round to every name while many are.
#include "discovery/follow_ups.h"

#include "registry/write_steps.h"
#include "registry_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace corvalite {
namespace {

struct Entry {
  std::string id;
  std::string host;
  std::string ip;
  std::string announcedName;
  std::string announcedHost;
};

void add(state& st, const Entry& e) {
  Device& dev = addDevice(st, e.id, {});
  dev.ID = e.id;
  dev.Host = e.host;
  dev.IP = e.ip;
  dev.announcedName = e.announcedName;
  dev.announcedHost = e.announcedHost;
}

std::string instanceId(std::size_t i) {
  char name[64];
  std::snprintf(name, sizeof name, "flood %07zu._corvalite._tcp.local", i);
  return name;
}

std::string hostOf(std::size_t i) {
  return "ctl-" + std::to_string(i) + ".local";
}

// `count` unresolved devices, every third waiting for its host's address and
// the others for their host, among `resolved` devices with an address; the
// names each should be asked by: "I " instance or "H " host.
std::multiset<std::string> fill(state& st, std::size_t count, std::size_t resolved) {
  std::multiset<std::string> open;
  for (std::size_t i = 0; i < count; ++i) {
    if (i % 3 == 0) {
      add(st, {instanceId(i), hostOf(i), "", "", ""});
      open.insert("H " + hostOf(i));
    } else {
      add(st, {instanceId(i), "", "", "", ""});
      open.insert("I " + instanceId(i));
    }
  }
  for (std::size_t i = count; i < count + resolved; ++i)
    add(st, {instanceId(i), hostOf(i), "10.0.0.1", "", ""});
  return open;
}

std::multiset<std::string> asked(const FollowUps& f) {
  std::multiset<std::string> out;
  for (const std::string& n : f.instances) out.insert("I " + n);
  for (const std::string& n : f.hosts) out.insert("H " + n);
  return out;
}

TEST(FollowUps, BelowTheBoundEveryPassAsksEveryUnresolvedNameAsAnnounced) {
  state st;
  const Entry entries[] = {
      // No host: the instance, as its pointer named it, else by its ID.
      {"living room._corvalite._tcp.local", "", "", "Living Room._corvalite._tcp.local", ""},
      {"kitchen._wled._tcp.local", "", "", "", ""},
      // A host without an address: the host as announced, else lower-cased;
      // once per device, as two devices on one host each wait for it.
      {"porch._corvalite._tcp.local", "porch-1.local", "", "", "Porch-1.local"},
      {"shelf a._corvalite._tcp.local", "shelf.local", "", "", ""},
      {"shelf b._corvalite._tcp.local", "shelf.local", "", "", ""},
      // Resolved: never asked.
      {"garage._wled._tcp.local", "garage.local", "10.0.0.9", "Garage._wled._tcp.local",
       "Garage.local"},
  };
  for (const Entry& e : entries) add(st, e);
  const std::multiset<std::string> want = {"I Living Room._corvalite._tcp.local",
                                           "I kitchen._wled._tcp.local", "H Porch-1.local",
                                           "H shelf.local", "H shelf.local"};
  for (int pass = 0; pass < 3; ++pass)
    EXPECT_EQ(asked(chooseFollowUps(st)), want) << "pass " << pass;
}

// Devices as merging makes them from what responders say: asked for the
// instance after the pointer, for the host after the service record, and no
// more once the address is in.
TEST(FollowUps, MergedDevicesAreAskedUntilResolved) {
  using namespace testing;
  state st;
  // Owners lower-cased and targets both ways, as the codec hands them over.
  const std::string inst = "Porch._corvalite._tcp.local";
  st.handle({ptr(corvaliteType, inst)});
  EXPECT_EQ(asked(chooseFollowUps(st)), std::multiset<std::string>{"I " + inst});
  st.handle({srv("porch._corvalite._tcp.local", "Porch-1.local", 80)});
  EXPECT_EQ(asked(chooseFollowUps(st)), std::multiset<std::string>{"H Porch-1.local"});
  st.handle({a("porch-1.local", 10, 0, 0, 7)});
  EXPECT_EQ(asked(chooseFollowUps(st)), std::multiset<std::string>{});
}

TEST(FollowUps, AtTheBoundEveryPassAsksThemAll) {
  state st;
  const std::multiset<std::string> open = fill(st, maxFollowUps, 500);
  for (int pass = 0; pass < 3; ++pass)
    EXPECT_EQ(asked(chooseFollowUps(st)), open) << "pass " << pass;
}

// Above the bound each pass asks at most maxFollowUps names, different ones
// until all have had their turn, and as many passes as it takes to ask them
// all at that rate ask every one, wherever the turn stood before (it runs on
// from cycle to cycle).
TEST(FollowUps, AboveTheBoundConsecutivePassesTakeTurns) {
  const struct {
    std::size_t unresolved;
    std::size_t resolved;
  } cases[] = {
      {maxFollowUps + 1, 0},
      {2 * maxFollowUps, 300},
      {2 * maxFollowUps + 1, 300},
      {maxDevices - 100, 100},  // a host naming instances up to the table's bound
  };
  for (const auto& c : cases) {
    state st;
    const std::multiset<std::string> open = fill(st, c.unresolved, c.resolved);
    const std::set<std::string> each(open.begin(), open.end());
    const std::size_t turn = (c.unresolved + maxFollowUps - 1) / maxFollowUps;
    const std::size_t size = st.byArrival.size();
    for (const std::size_t from : {std::size_t{0}, size / 3, size - 1}) {
      st.followUpFrom = from;
      std::multiset<std::string> all;
      for (std::size_t pass = 0; pass < turn; ++pass) {
        const std::multiset<std::string> some = asked(chooseFollowUps(st));
        EXPECT_LE(some.size(), maxFollowUps) << c.unresolved << ", pass " << pass;
        EXPECT_GT(some.size(), 0U) << c.unresolved << ", pass " << pass;
        all.insert(some.begin(), some.end());
        if (pass + 1 < turn) {
          EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size())
              << c.unresolved << ": one asked twice by pass " << pass;
        }
      }
      EXPECT_EQ(std::set<std::string>(all.begin(), all.end()), each)
          << c.unresolved << " unresolved, from " << from;
    }
  }
}

// A host keeps naming new instances while the passes run, until the table is
// full: the few real devices waiting among them, those there before the
// flood and those that come after its first maxFollowUps names, are still
// asked at least once every ceil(maxDevices / maxFollowUps) passes, and one
// that resolves is asked no more.
TEST(FollowUps, NamesArrivingDuringAFloodDoNotStarveTheOthers) {
  state st;
  std::vector<std::string> real;
  for (std::size_t i = 0; i < 50; ++i) {
    real.push_back("real " + std::to_string(i) + "._corvalite._tcp.local");
    add(st, {real.back(), "", "", "", ""});
  }
  constexpr std::size_t perPass = 700;
  constexpr std::size_t passes = 60;  // the table is full after about 30
  constexpr std::size_t lateCount = 50;
  const std::size_t longestWait = (maxDevices + maxFollowUps - 1) / maxFollowUps;
  std::map<std::string, std::size_t> lastAsked;
  std::size_t next = 0;
  for (std::size_t pass = 0; pass < passes; ++pass) {
    for (std::size_t i = 0; i < perPass && st.devices.size() < maxDevices; ++i)
      add(st, {instanceId(next++), "", "", "", ""});
    // Real devices announced once the flood has named more than a pass asks:
    // until their first turn they count as asked when they came.
    if (real.size() == 50 && next > maxFollowUps) {
      for (std::size_t i = 0; i < lateCount; ++i) {
        real.push_back("late " + std::to_string(i) + "._corvalite._tcp.local");
        add(st, {real.back(), "", "", "", ""});
        lastAsked[real.back()] = pass;
      }
    }
    if (pass == passes / 2) st.devices[real[0]].Host = "real-0.local";  // its host next
    if (pass == passes / 2 + 1) st.devices[real[0]].IP = "10.0.0.2";
    const FollowUps f = chooseFollowUps(st);
    EXPECT_LE(f.instances.size() + f.hosts.size(), maxFollowUps) << "pass " << pass;
    for (const std::string& n : f.instances) lastAsked[n] = pass;
    if (pass > passes / 2) {
      EXPECT_EQ(std::count(f.instances.begin(), f.instances.end(), real[0]), 0) << pass;
      if (pass > passes / 2 + 1) {
        EXPECT_TRUE(f.hosts.empty()) << pass;
      }
    }
    for (std::size_t i = 1; i < real.size(); ++i) {
      const auto seen = lastAsked.find(real[i]);
      ASSERT_NE(seen, lastAsked.end()) << real[i] << " never asked by pass " << pass;
      EXPECT_LT(pass - seen->second, longestWait) << real[i] << " at pass " << pass;
    }
  }
}

}  // namespace
}  // namespace corvalite

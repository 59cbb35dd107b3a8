#include "web/health_document.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <mutex>
#include <random>
#include <string>

#include "registry/state.h"
#include "registry/write_steps.h"
#include "registry/writes.h"
#include "registry_records.h"

namespace corvalite {
namespace {

using Json = nlohmann::ordered_json;

// Returns the stored device, not the local one that was moved from, so a caller can go on editing
// it. The cache test keeps these pointers while adding twelve devices, so the table must not move
// devices as it grows.
Device& put(state& st, const std::string& id, const std::string& ip, bool byAddress = false) {
  Device d;
  d.ID = id;
  d.Name = d.Instance = id;
  d.IP = ip;
  d.Online = true;
  d.byAddress = byAddress;
  Device& at = addDevice(st, id, std::move(d));
  noteChange(st, at);
  return at;
}

TEST(HealthDocument, ShapeKeyOrderAndNulls) {
  HealthFacts known;
  known.id = "a._corvalite._tcp.local";
  known.online = true;
  // Signal 31 is under 40 and heap 8000 under 10,000; with two restarts and three marks while
  // online, this one device raises four problems.
  known.health.Last = {31, -81, 6, "AA:BB:CC:DD:EE:FF", 3600, 8000};
  known.health.CheckedAt = 1'765'000'025'000;
  known.health.Restarts = 2;
  known.health.LastRestart = 1'765'000'000'000;
  known.health.offlineMarks = 3;
  known.health.FirstSeen = 1'764'000'000'000;
  HealthFacts unknown;
  unknown.id = "b\"<";
  unknown.health.FirstSeen = 5;
  unknown.health.LastRestart = 99;  // no restart counted: not shown
  const std::vector<HealthFacts> facts = {known, unknown};
  const std::string body = healthDocument(facts, healthProblems(facts));
  // Parsing skips trailing white space, so the final newline has to be checked on the raw text.
  ASSERT_EQ(body.back(), '\n');
  const Json doc = Json::parse(body);

  // The ordered JSON type keeps keys as parsed, so comparing the dump also pins their order.
  // Parsing undoes the escapes, which is why the escaped id is looked for in the body itself.
  EXPECT_EQ(doc.dump(),
            R"({"devices":[)"
            R"({"id":"a._corvalite._tcp.local","signal":31,"rssi":-81,"channel":6,)"
            R"("bssid":"AA:BB:CC:DD:EE:FF","uptime":3600,"heap":8000,"restarts":2,)"
            R"("lastRestart":1765000000000,"dropouts":3,"firstSeen":1764000000000,)"
            R"("checkedAt":1765000025000},)"
            R"({"id":"b\"<","signal":null,"rssi":null,"channel":null,"bssid":null,)"
            R"("uptime":null,"heap":null,"restarts":0,"lastRestart":null,"dropouts":0,)"
            R"("firstSeen":5,"checkedAt":null}],)"
            R"("problems":[)"
            R"({"key":"restarting","ids":["a._corvalite._tcp.local"],)"
            R"("devices":[{"id":"a._corvalite._tcp.local","count":2,"last":1765000000000}]},)"
            R"({"key":"dropping","ids":["a._corvalite._tcp.local"],)"
            R"("devices":[{"id":"a._corvalite._tcp.local","count":3}]},)"
            R"({"key":"weak-signal","ids":["a._corvalite._tcp.local"],)"
            R"("devices":[{"id":"a._corvalite._tcp.local","signal":31,"rssi":-81,"channel":6}]},)"
            R"({"key":"low-memory","ids":["a._corvalite._tcp.local"],)"
            R"("devices":[{"id":"a._corvalite._tcp.local","bytes":8000}]}]})");
  // Texts are escaped as the devices document escapes them.
  EXPECT_NE(body.find(R"("b\"\u003c")"), std::string::npos) << body;
}

TEST(HealthDocument, NamesAndAddressesHaveTheirParameters) {
  std::vector<HealthFacts> facts(2);
  facts[0].id = "x";
  facts[1].id = "y";
  for (HealthFacts& f : facts) {
    f.online = true;
    f.name = "Twin";
    f.ip = "10.0.0.7";
    // Ids x and y give two different MACs; with equal ones the shared address would not be
    // reported.
    f.mac = f.id;
  }
  const Json doc = Json::parse(healthDocument(facts, healthProblems(facts)));
  EXPECT_EQ(doc["problems"].dump(), R"([{"key":"duplicate-name","ids":["x","y"],"name":"Twin"},)"
                                    R"({"key":"shared-address","ids":["x","y"],"ip":"10.0.0.7"}])");
}

// The facts come from the table as the page shows it: the shown name, the
// MAC of /json/info or TXT, and no device found by address that the devices
// document leaves out.
TEST(ReadHealthFacts, ListsWhatTheDevicesDocumentLists) {
  state st;
  put(st, "wled-a._wled._tcp.local", "10.0.0.1").Name = "WLED-Salon";
  put(st, addressDeviceID("10.0.0.1"), "10.0.0.1", true);
  put(st, addressDeviceID("10.0.0.2"), "10.0.0.2", true).TXT = TextList{"mac=aa-bb-cc-dd-ee-ff"};
  const HealthSnapshot snap = readHealthFacts(st);
  EXPECT_EQ(snap.generation, st.generation);
  ASSERT_EQ(snap.facts.size(), 2u);
  for (const HealthFacts& f : snap.facts) {
    if (f.ip == "10.0.0.1") {
      EXPECT_EQ(f.id, "wled-a._wled._tcp.local");
      EXPECT_EQ(f.name, "Corvalite-Salon");
    } else {
      EXPECT_EQ(f.id, "10.0.0.2.address");
      EXPECT_EQ(f.mac, "aabbccddeeff");
    }
    EXPECT_GT(f.health.FirstSeen, 0);
  }
}

// The cached document against a fresh encoding after every write, and its
// tag: the same while nothing changed, another once anything did. The
// cache encodes only the devices written since its last document; devices
// found by address are shadowed and shown again as the others' IPs move
// (without being written themselves), devices join the table on the way,
// and some fetches read the same values again a minute later, which counts
// a restart and moves nothing else (as a controller whose uptime stays).
TEST(HealthDocumentCache, NeverKeepsATagOverAChangedBody) {
  state st;
  HealthDocumentCache cache;
  std::mt19937 random(7);
  Clock::time_point fetchedAt = Clock::now();
  std::vector<Device*> devices;
  for (int i = 0; i < 12; ++i)
    devices.push_back(&put(st, "d" + std::to_string(i), "10.0.0." + std::to_string(i % 5)));
  for (int i = 0; i < 3; ++i) {
    const std::string ip = "10.0.0." + std::to_string(5 + i);
    devices.push_back(&put(st, addressDeviceID(ip), ip, /*byAddress=*/true));
  }
  auto doc = cache.current(st);
  for (int step = 0; step < 600; ++step) {
    // Every other step the last document is let go, as once a read has
    // sent it: the cache may then edit its body in place, and otherwise
    // writes a fresh one.
    const std::string etag = doc->etag;
    const std::string body = doc->body;
    if (step % 2 == 1) doc.reset();
    {
      const auto again = cache.current(st);
      EXPECT_EQ(again->etag, etag);
      EXPECT_EQ(again->body, body);
    }
    {
      std::lock_guard lock(st.mu);
      if (step % 50 == 49) devices.push_back(&put(st, "late" + std::to_string(step), "10.0.0.9"));
      Device& d = *devices[random() % devices.size()];
      switch (random() % 6) {
        case 0:
          d.Online = !d.Online;
          if (!d.Online) ++d.health.offlineMarks;
          break;
        case 1:
          d.health.record({static_cast<std::int16_t>(random() % 101),
                           {},
                           {},
                           {},
                           static_cast<std::int64_t>(random() % 50),
                           {}},
                          Clock::now(), unixMillis());
          break;
        case 2:
          d.Name = random() % 2 ? "Twin" : d.ID;
          break;
        case 3:
          d.MAC = std::to_string(random() % 3);
          break;
        case 4:
          // As the registry's writers set an IP: the device found by address
          // that it hides or shows again is stamped.
          if (!d.byAddress) {
            const ListingChanges moved =
                placeNamed(st, d, "10.0.0." + std::to_string(random() % 8));
            for (Device* other : {moved.left, moved.taken})
              if (other) noteChange(st, *other);
          }
          break;
        case 5: {
          const Health* read = d.health.readings();
          HealthReading same = read ? read->Last : HealthReading{};
          same.Uptime = 30;
          fetchedAt += std::chrono::minutes(1);
          d.health.record(same, fetchedAt, unixMillis());
          break;
        }
      }
      noteChange(st, d);
    }
    const auto next = cache.current(st);
    const HealthSnapshot snap = readHealthFacts(st);
    EXPECT_EQ(next->body, healthDocument(snap.facts, healthProblems(snap.facts))) << step;
    if (next->body != body) {
      EXPECT_NE(next->etag, etag) << step;
    }
    if (doc) {
      EXPECT_EQ(doc->body, body) << "a document held keeps its bytes";
    }
    doc = next;
  }
}

// A page left open while a new copy of the tool takes over holds the old
// run's tag: the new run's document at the same generation must not answer
// it with 304.
TEST(HealthDocumentCache, AnotherRunAtTheSameGenerationHasAnotherTag) {
  state first, second;
  put(first, "a", "10.0.0.1");
  put(second, "a", "10.0.0.1");
  ASSERT_EQ(first.generation, second.generation);
  HealthDocumentCache run, nextRun;
  const auto old = run.current(first);
  const auto fresh = nextRun.current(second);
  EXPECT_EQ(old->generation, fresh->generation);
  EXPECT_NE(fresh->etag, old->etag);
  EXPECT_EQ(run.current(first)->etag, old->etag) << "one run, one generation: one tag";
}

// A controller's dropouts through the cycles' ends: one that went offline
// and has not come back has not dropped out yet.
TEST(HealthDocumentCache, ADropoutCountsOnceTheControllerIsBack) {
  using namespace corvalite::testing;
  const std::string desk = "desk._wled._tcp.local";
  state st;
  st.handle({ptr(wledType, desk), srv(desk, "desk.local", 80), a("desk.local", 10, 0, 0, 1)});
  HealthDocumentCache cache;
  const auto seen = [&] {
    const Json doc = Json::parse(cache.current(st)->body);
    std::string problems;
    for (const auto& p : doc["problems"]) problems += p["key"].get<std::string>() + " ";
    return std::to_string(doc["devices"][0]["dropouts"].get<int>()) + " " + problems;
  };
  // A cycle as the tool runs it: queries, the offline marking at their end,
  // then the end told to the cache once the info pass is over.
  const auto cycle = [&](bool answered) {
    storeScanning(st, true);
    if (answered) st.handle({ptr(wledType, desk)});
    markOffline(st, answered ? 0 : unixMillis() + 60'000, {});
    cache.cycleEnded(st);
  };
  const auto cycleEndWithoutIt = [&] { cycle(false); };
  const auto answers = [&] { cycle(true); };

  EXPECT_EQ(seen(), "0 ");
  cycleEndWithoutIt();
  EXPECT_EQ(seen(), "0 ") << "gone, not back yet";
  answers();
  EXPECT_EQ(seen(), "1 ");
  cycleEndWithoutIt();
  EXPECT_EQ(seen(), "1 ") << "the second time is pending";
  answers();
  EXPECT_EQ(seen(), "2 dropping ");
}

// While a cycle and its info pass run, a read gets the document of before
// the cycle, whatever they write; once the cycle's end is told, the
// document of now and another tag; at rest, every change again.
TEST(HealthDocumentCache, MovesItsTagOnlyOnceACycleAndItsPassHaveEnded) {
  state st;
  HealthDocumentCache cache;
  Device& d = put(st, "a", "10.0.0.1");
  const auto before = cache.current(st);
  const auto fresh = [&st] {
    const HealthSnapshot snap = readHealthFacts(st);
    return healthDocument(snap.facts, healthProblems(snap.facts));
  };
  const auto read = [&](int uptime) {
    Details details;
    details.Version = "2.1.0";
    details.Health.Uptime = uptime;
    storeDetails(st, d, details, Clock::now());
  };
  const auto keeps = [&](const char* when) {
    const auto now = cache.current(st);
    EXPECT_EQ(now->etag, before->etag) << when;
    EXPECT_EQ(now->body, before->body) << when;
  };

  storeScanning(st, true);
  read(100);
  keeps("during the queries");
  markOffline(st, 0, CycleRecord{});
  keeps("once the queries have ended");
  read(200);
  keeps("during the info pass");
  ASSERT_NE(fresh(), before->body);

  cache.cycleEnded(st);
  const auto after = cache.current(st);
  EXPECT_NE(after->etag, before->etag);
  EXPECT_EQ(after->body, fresh());
  EXPECT_NE(after->body.find("\"uptime\":200"), std::string::npos) << after->body;

  // At rest (a sweep, say), a change shows at once.
  read(300);
  const auto rest = cache.current(st);
  EXPECT_NE(rest->etag, after->etag);
  EXPECT_EQ(rest->body, fresh());
}

}  // namespace
}  // namespace corvalite

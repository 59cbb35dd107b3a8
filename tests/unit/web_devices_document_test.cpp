#include "web/devices_document.h"

#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "devices_document_reference.h"
#include "registry/state.h"
#include "registry/write_steps.h"
#include "registry/writes.h"
#include "registry_records.h"
#include "text/lower.h"
#include "web/body_pool.h"
#include "web/display_order.h"

namespace corvalite {
namespace {

using testing::devicesDocument;

Device named(std::string name, std::string service, bool online) {
  Device d;
  d.ID = name + "._" + service + "._tcp.local";
  d.Instance = d.Name = std::move(name);
  d.Service = std::move(service);
  d.Online = online;
  return d;
}

TEST(DevicesDocument, EmptyTableBeforeFirstScan) {
  EXPECT_EQ(devicesDocument({}, std::nullopt, 0, false),
            "{\"devices\":[],\"interfaces\":null,\"lastScan\":0,\"scanning\":false}\n");
}

TEST(DevicesDocument, DeviceFromPointerOnly) {
  Device d = named("Salon", "corvalite", true);
  d.ID = "salon._corvalite._tcp.local";
  d.LastSeen = 1765000000123;
  EXPECT_EQ(devicesDocument({d}, TextList{"eth0 (10.0.0.2)", "wlan0 (192.168.1.20)"}, 1765000000999,
                            true),
            "{\"devices\":[{\"id\":\"salon._corvalite._tcp.local\",\"instance\":\"Salon\","
            "\"name\":\"Salon\",\"service\":\"corvalite\",\"host\":\"\",\"ip\":\"\",\"port\":0,"
            "\"txt\":null,\"version\":\"\",\"mac\":\"\",\"leds\":0,\"product\":\"\","
            "\"online\":true,\"lastSeen\":1765000000123}],"
            "\"interfaces\":[\"eth0 (10.0.0.2)\",\"wlan0 (192.168.1.20)\"],"
            "\"lastScan\":1765000000999,\"scanning\":true}\n");
}

TEST(DevicesDocument, TextListsAndNumbers) {
  Device d = named("a", "wled", false);
  d.TXT = TextList{""};
  d.Port = 65535;
  d.LEDs = -9223372036854775807 - 1;
  d.Name = "<b>&";
  std::string doc = devicesDocument({d}, TextList{}, 0, false);
  EXPECT_NE(doc.find("\"txt\":[\"\"]"), std::string::npos) << doc;
  EXPECT_NE(doc.find("\"port\":65535"), std::string::npos);
  EXPECT_NE(doc.find("\"leds\":-9223372036854775808"), std::string::npos);
  EXPECT_NE(doc.find("\"name\":\"\\u003cb\\u003e\\u0026\""), std::string::npos) << doc;
  EXPECT_NE(doc.find("\"interfaces\":null"), std::string::npos) << "never an empty array";
}

std::vector<std::string> sortedNames(std::vector<Device> devices) {
  sortForDisplay(devices);
  std::vector<std::string> names;
  for (const auto& d : devices) names.push_back(d.Name);
  return names;
}

// A device whose controller reported another name (the info pass): its ID
// still comes from the name it was announced with.
Device renamed(Device d, std::string name) {
  d.Name = std::move(name);
  return d;
}

TEST(SortForDisplay, OnlineThenServiceThenLowerCasedName) {
  using V = std::vector<std::string>;
  const struct {
    const char* what;
    std::vector<Device> devices;
    V want;
  } cases[] = {
      {"online first",
       {named("Off", "corvalite", false), named("On", "wled", true)},
       {"On", "Off"}},
      {"corvalite before wled",
       {named("Alpha", "wled", true), named("Zulu", "corvalite", true)},
       {"Zulu", "Alpha"}},
      {"lower-cased name",
       {named("beta", "corvalite", true), named("Alpha", "corvalite", true)},
       {"Alpha", "beta"}},
      {"a prefix first",
       {named("ab", "corvalite", true), named("a", "corvalite", true)},
       {"a", "ab"}},
      {"all three keys",
       {named("b", "wled", false), named("a", "wled", true), named("c", "corvalite", false),
        named("d", "corvalite", true)},
       {"d", "a", "c", "b"}},
      // IDs in the other order than the shown names: the names decide.
      {"renamed, IDs the other way",
       {renamed(named("alpha", "corvalite", true), "Beta"),
        renamed(named("beta", "corvalite", true), "alpha")},
       {"alpha", "Beta"}},
  };
  for (const auto& c : cases) EXPECT_EQ(sortedNames(c.devices), c.want) << c.what;
}

TEST(SortForDisplay, EqualNamesGoByID) {
  Device upper = named("LAMP", "wled", true), lower = named("lamp", "wled", true);
  upper.ID = "lamp._b._wled._tcp.local";
  lower.ID = "lamp._a._wled._tcp.local";
  std::vector<Device> devices = {upper, lower};
  sortForDisplay(devices);
  EXPECT_EQ(devices[0].ID, lower.ID);
  EXPECT_EQ(devices[1].ID, upper.ID);
}

// The document as a request built it before the cache: the whole table
// copied, sorted and encoded afresh (devices_document_reference.h).
std::string freshDocument(state& st) {
  std::vector<Device> devices;
  std::optional<TextList> interfaces;
  std::int64_t lastScan = 0;
  bool scanning = false;
  {
    std::lock_guard lock(st.mu);
    for (const auto& [id, d] : st.devices) devices.push_back(d);
    interfaces = st.interfaces;
    lastScan = st.lastScan;
    scanning = st.scanning;
  }
  return devicesDocument(std::move(devices), interfaces, lastScan, scanning);
}

// Random writes by every kind of writer, the cache asked after each: its
// bytes are those of a fresh encoding every time. Names collide in letter
// case across services and instances, so that ties and moves in the order
// are exercised. Devices found by address sit at addresses that devices
// found by multicast DNS take and leave as their hosts' A records change:
// each is left out while it has such a twin, and shown again after.
TEST(DevicesDocumentCache, BytesEqualAFreshEncodingAfterEveryWrite) {
  using namespace corvalite::testing;
  std::mt19937 random(4711);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::vector<std::string> labels = {"Lamp",  "LAMP", "lamp._x", "Äpfel",
                                           "äpfel", "Zulu", "b<&>",    "Beta"};
  const auto target = [&](int i, bool corvalite) {
    return labels[static_cast<std::size_t>(i)] +
           (corvalite ? "._corvalite._tcp.local" : "._wled._tcp.local");
  };
  state st;
  DevicesDocumentCache cache;
  std::vector<Device*> known;
  std::size_t hidden = 0, shownAgain = 0;
  std::vector<bool> wasHidden(4, false);
  for (int step = 0; step < 1500; ++step) {
    const int kind = pick(9);
    const bool corvalite = pick(2) == 0;
    const std::string t = target(pick(static_cast<int>(labels.size())), corvalite);
    const std::string id = lowerUTF8(t);
    if (kind < 3) {
      st.handle({ptr(corvalite ? corvaliteType : wledType, t),
                 srv(id, "h" + std::to_string(pick(3)), 80), txt(id, {std::to_string(step)}),
                 a("h" + std::to_string(pick(3)), 10, 0, 0, static_cast<std::uint8_t>(pick(3)))});
      if (const auto it = st.devices.find(id); it != st.devices.end()) known.push_back(&it->second);
    } else if (kind == 3 && !known.empty()) {
      // The info pass: a reported name may move the device in the order.
      Device& d = *known[static_cast<std::size_t>(pick(static_cast<int>(known.size())))];
      std::lock_guard lock(st.mu);
      d.Name = labels[static_cast<std::size_t>(pick(static_cast<int>(labels.size())))];
      d.Version = std::to_string(step);
      noteChange(st, d);
    } else if (kind == 4 && !known.empty()) {
      // The end of a cycle: offline, and the scan state.
      std::lock_guard lock(st.mu);
      for (Device* d : known)
        if (pick(3) == 0) {
          d->Online = false;
          noteChange(st, *d);
        }
      st.scanning = false;
      st.lastScan = step;
      noteChange(st);
    } else if (kind == 5) {
      std::lock_guard lock(st.mu);
      st.scanning = true;
      st.interfaces = pick(2) ? std::nullopt : std::optional<TextList>(TextList{"eth0 (10.0.0.1)"});
      noteChange(st);
    } else if (kind == 8) {
      // A sweep that found a controller before multicast DNS named it (or
      // found it again): online or not, renamed by its reply.
      const int n = pick(4);  // 10.0.0.3 is no host's address
      const std::string ip = "10.0.0." + std::to_string(n);
      std::lock_guard lock(st.mu);
      Device found;
      found.ID = addressDeviceID(ip);
      found.Service = corvalite ? "corvalite" : "wled";
      found.IP = ip;
      found.Port = 80;
      found.byAddress = true;
      std::string key = found.ID;
      Device& d = addDevice(st, std::move(key), std::move(found));
      d.Instance = d.Name = labels[static_cast<std::size_t>(pick(static_cast<int>(labels.size())))];
      d.Online = pick(4) != 0;
      noteChange(st, d);
    }
    // kind 6 and 7 write nothing: the cache must give the same document.
    const auto before = cache.current(st);
    const std::string fresh = freshDocument(st);
    ASSERT_EQ(before->body, fresh) << "step " << step;
    ASSERT_EQ(cache.current(st), before) << "nothing written, nothing encoded: step " << step;
    for (int n = 0; n < 4; ++n) {
      const std::string twin = addressDeviceID("10.0.0." + std::to_string(n));
      if (!st.devices.contains(twin)) continue;
      const bool isHidden = fresh.find("\"" + twin + "\"") == std::string::npos;
      hidden += isHidden;
      shownAgain += wasHidden[static_cast<std::size_t>(n)] && !isHidden;
      wasHidden[static_cast<std::size_t>(n)] = isHidden;
    }
  }
  EXPECT_GT(st.devices.size(), 10u);
  EXPECT_GT(hidden, 0u) << "no device found by address had a twin";
  EXPECT_GT(shownAgain, 0u) << "no twin went away";
}

// A table of hundreds where a few devices come, go offline or are renamed
// between two reads, as a host that keeps naming new devices makes it: the
// moved ones are merged into the order rather than sorted with it. A second
// reader that asks only now and then sees the state's change log start
// afresh in between. Both give the bytes of a fresh encoding.
TEST(DevicesDocumentCache, FewChangesAmongManyAndALateReader) {
  using namespace corvalite::testing;
  std::mt19937 random(1234);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const auto nameOf = [&](std::size_t i) { return "Strip " + std::to_string(pick(i + 1)); };
  state st;
  DevicesDocumentCache often, seldom;
  std::vector<Device*> known;
  for (int step = 0; step < 400; ++step) {
    for (std::size_t n = 1 + pick(4); n > 0; --n) {
      if (known.size() < 600 && pick(2) == 0) {
        const std::string t = nameOf(700) + "-" + std::to_string(step) + "-" + std::to_string(n) +
                              (pick(2) ? "._corvalite._tcp.local" : "._wled._tcp.local");
        st.handle({ptr(t.find("_corvalite") != std::string::npos ? corvaliteType : wledType, t)});
        known.push_back(&st.devices.at(lowerUTF8(t)));
        continue;
      }
      if (known.empty()) continue;
      Device& d = *known[pick(known.size())];
      std::lock_guard lock(st.mu);
      if (pick(2) == 0)
        d.Online = !d.Online;
      else
        d.Name = nameOf(700);
      noteChange(st, d);
    }
    ASSERT_EQ(often.current(st)->body, freshDocument(st)) << "step " << step;
    if (step % 37 == 0) {
      ASSERT_EQ(seldom.current(st)->body, freshDocument(st)) << "step " << step;
    }
  }
  EXPECT_GT(known.size(), 300u);
}

TEST(DevicesDocumentCache, TagsFollowTheGenerationAndReadsWriteNothing) {
  using namespace corvalite::testing;
  state st;
  DevicesDocumentCache cache, otherRun;
  const auto empty = cache.current(st);
  EXPECT_EQ(empty->body,
            "{\"devices\":[],\"interfaces\":null,\"lastScan\":0,\"scanning\":false}\n");
  ASSERT_GE(empty->etag.size(), 3u);
  EXPECT_EQ(empty->etag.front(), '"');
  EXPECT_EQ(empty->etag.back(), '"');
  EXPECT_NE(otherRun.current(st)->etag, empty->etag) << "another run of the tool, another tag";

  st.handle({ptr(wledType, "Desk._wled._tcp.local")});
  const std::uint64_t written = st.generation;
  const auto one = cache.current(st);
  EXPECT_NE(one->etag, empty->etag);
  EXPECT_EQ(one->generation, written);
  EXPECT_EQ(cache.current(st)->etag, one->etag);
  EXPECT_EQ(st.generation, written) << "a read is no write";

  // A device put in the table by hand and stamped is found.
  {
    std::lock_guard lock(st.mu);
    Device& d = st.devices["bare._wled._tcp.local"];
    d.ID = "bare._wled._tcp.local";
    d.Name = "Bare";
    d.Service = "wled";
    noteChange(st, d);
  }
  EXPECT_EQ(cache.current(st)->body, freshDocument(st));
}

// A reply may still be sending a document when the cache that built it is
// gone (the server's threads are detached): its bytes stay whole, and its
// body goes back to a pool that lives as long as the document. That last
// step writes into the pool as the document is let go; were the pool the
// cache's own, it would write into freed memory, which only AddressSanitizer
// (the dev build every unit test runs under) reports.
TEST(DevicesDocumentCache, ADocumentOutlivesItsCache) {
  using namespace corvalite::testing;
  state st;
  st.handle({ptr(wledType, "Desk._wled._tcp.local")});
  const std::string whenBuilt = freshDocument(st);
  std::shared_ptr<const EncodedDocument> kept;
  {
    DevicesDocumentCache cache;
    kept = cache.current(st);
    st.handle({ptr(wledType, "Shelf._wled._tcp.local")});
    EXPECT_NE(cache.current(st)->body, kept->body);
  }
  EXPECT_EQ(kept->body, whenBuilt);
  kept.reset();
}

// A kept body comes back empty with its room; no more than keptBodies stay.
TEST(BodyPool, KeepsTheRoomOfAFewBodies) {
  BodyPool pool;
  EXPECT_EQ(pool.take().capacity(), std::string().capacity()) << "nothing kept yet";
  for (std::size_t i = 0; i <= BodyPool::keptBodies; ++i) pool.give(std::string(4096 + i, 'x'));
  for (std::size_t i = 0; i < BodyPool::keptBodies; ++i) {
    const std::string body = pool.take();
    EXPECT_TRUE(body.empty());
    EXPECT_GE(body.capacity(), 4096u);
  }
  EXPECT_EQ(pool.take().capacity(), std::string().capacity())
      << "one beyond keptBodies was dropped";
}

// Requests and merges side by side (the ThreadSanitizer build watches this
// one): every document a request gets is whole, and the last one is the
// table's.
TEST(DevicesDocumentCache, RequestsWhileMergesRun) {
  using namespace corvalite::testing;
  state st;
  DevicesDocumentCache cache;
  std::vector<std::thread> pool;
  for (int t = 0; t < 2; ++t) {
    pool.emplace_back([&st, t] {
      for (int i = 0; i < 300; ++i) {
        const std::string id =
            "d" + std::to_string(t) + "-" + std::to_string(i) + "._wled._tcp.local";
        st.handle({ptr(wledType, id), srv(id, "h" + std::to_string(i % 7), 80),
                   a("h" + std::to_string(i % 7), 10, 0, static_cast<std::uint8_t>(t),
                     static_cast<std::uint8_t>(i))});
      }
    });
  }
  for (int t = 0; t < 2; ++t) {
    pool.emplace_back([&st, &cache] {
      for (int i = 0; i < 200; ++i) {
        const auto doc = cache.current(st);
        ASSERT_TRUE(doc->body.starts_with("{\"devices\":[") && doc->body.ends_with("}\n"));
      }
    });
  }
  for (auto& th : pool) th.join();
  EXPECT_EQ(cache.current(st)->body, freshDocument(st));
}

// A cycle in which every device answered ends like any other: the page
// sees scanning end and lastScan move (its health read waits on that),
// though no device changed.
TEST(DevicesDocumentCache, ACycleEndWithNothingOfflineIsShown) {
  using namespace corvalite::testing;
  state st;
  st.handle({ptr(wledType, "desk._wled._tcp.local")});
  DevicesDocumentCache cache;
  storeScanning(st, true);
  const auto during = cache.current(st);
  ASSERT_NE(during->body.find("\"scanning\":true"), std::string::npos) << during->body;
  markOffline(st, 0, {});  // every device was seen since the cycle began
  const auto after = cache.current(st);
  EXPECT_NE(after->etag, during->etag);
  const std::string end = ",\"lastScan\":" + std::to_string(st.lastScan) + ",\"scanning\":false}\n";
  ASSERT_GE(after->body.size(), end.size());
  EXPECT_EQ(after->body.substr(after->body.size() - end.size()), end);
  EXPECT_NE(after->body.find("\"online\":true"), std::string::npos) << after->body;
}

}  // namespace
}  // namespace corvalite

/*
 * Checks the steps around fetching a controller's details over HTTP: which devices are due, the
 * URL to ask, how a reply is stored in the device, and which reason is recorded when no details
 * came. The steps meet in infoAt, which storeInfo sets and selectForInfo reads to decide whether
 * the details are old enough to fetch again. Times are passed in, so no test waits on a real
 * clock.
 */
#include "info/fetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace corvalite {
namespace {

using namespace std::chrono_literals;

TEST(SelectForInfo, OnlineWithAddressAndOldOrNoDetails) {
  // An hour past the epoch, so that the ages below stay well clear of the zero instant, which
  // means never fetched.
  const Clock::time_point now = Clock::time_point{} + 1h;
  const struct {
    const char* id;
    bool online;
    const char* ip;
    Clock::time_point infoAt;
    bool want;
  } cases[] = {
      {"never", true, "10.0.0.1", {}, true},
      {"offline", false, "10.0.0.2", {}, false},
      {"no-ip", true, "", {}, false},
      {"offline-no-ip", false, "", {}, false},
      {"age-10s", true, "10.0.0.3", now - 10s, false},
      {"age-exactly-20s", true, "10.0.0.4", now - 20s, false},
      {"age-20s-and-1ns", true, "10.0.0.5", now - 20s - 1ns, true},
      {"age-25s", true, "10.0.0.6", now - 25s, true},
      {"old-but-offline", false, "10.0.0.7", now - 25s, false},
  };
  state st;
  for (const auto& c : cases) {
    Device& d = st.devices[c.id];
    d.ID = c.id;
    d.Online = c.online;
    d.IP = c.ip;
    d.infoAt = c.infoAt;
  }
  const std::vector<Device*> got = selectForInfo(st, now);
  for (const auto& c : cases) {
    // Compares pointers, so the result must refer to the devices inside st and not to copies, and
    // must hold each one once.
    const bool selected = std::count(got.begin(), got.end(), &st.devices.at(c.id)) == 1;
    EXPECT_EQ(selected, c.want) << c.id;
  }
  // "never", "age-20s-and-1ns" and "age-25s". The limit itself does not qualify: details must be
  // older than 20 seconds.
  EXPECT_EQ(got.size(), 3u);
}

// The zero instant means never, even when the monotonic clock's epoch is
// less than 20 seconds before now.
TEST(SelectForInfo, NeverFetchedQualifiesRightAfterClockEpoch) {
  state st;
  Device& d = st.devices["a"];
  d.Online = true;
  d.IP = "10.0.0.1";
  // Taken as a plain age, a zero infoAt would be 5 seconds old here and the device would be passed
  // over.
  const std::vector<Device*> got = selectForInfo(st, Clock::time_point{} + 5s);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], &d);
}

TEST(InfoAddress, PortLeftOutOnlyForZeroAnd80) {
  // 80 is the default port of http, so the URL means the same without it. 81 and 65535 show that
  // other ports are written out, up to the largest 16-bit value.
  const struct {
    std::uint16_t port;
    const char* want;
  } cases[] = {
      {0, "http://192.168.1.20/json/info"},           {80, "http://192.168.1.20/json/info"},
      {81, "http://192.168.1.20:81/json/info"},       {8080, "http://192.168.1.20:8080/json/info"},
      {65535, "http://192.168.1.20:65535/json/info"},
  };
  for (const auto& c : cases) EXPECT_EQ(infoAddress("192.168.1.20", c.port), c.want) << c.port;
}

TEST(StoreInfo, StoresEachFieldByItsRule) {
  state st;
  Device& d = st.devices["kitchen._wled._tcp.local"];
  d.Name = "kitchen";
  d.IP = "10.0.0.1";
  d.Online = true;
  const Clock::time_point first = Clock::time_point{} + 1h;

  InfoReply full;
  full.Name = "Kitchen Strip";
  full.Ver = "0.14.0";
  // Arrives as bare lower-case digits and is stored in upper case with colons between the pairs.
  full.MAC = "a1b2c3d4e5f6";
  // Brand and product are joined by a space into the one Product field. When both are empty the
  // result is empty, with no stray space.
  full.Brand = "WLED";
  full.Product = "FOSS";
  full.LEDs.Count = 120;
  storeInfo(st, d, full, first);
  EXPECT_EQ(d.Name, "Kitchen Strip");
  EXPECT_EQ(d.Version, "0.14.0");
  EXPECT_EQ(d.MAC, "A1:B2:C3:D4:E5:F6");
  EXPECT_EQ(d.Product, "WLED FOSS");
  EXPECT_EQ(d.LEDs, 120);
  EXPECT_EQ(d.infoAt, first);

  // An empty reply (a 404 with {}) empties everything but the name.
  storeInfo(st, d, InfoReply{}, first + 30s);
  // The name is the exception: an empty one keeps what was stored before.
  EXPECT_EQ(d.Name, "Kitchen Strip");
  EXPECT_EQ(d.Version, "");
  EXPECT_EQ(d.MAC, "");
  EXPECT_EQ(d.Product, "");
  EXPECT_EQ(d.LEDs, 0);
  // The time moves on even for an empty reply, so selectForInfo leaves the device alone for the
  // next 20 seconds.
  EXPECT_EQ(d.infoAt, first + 30s);
  // Fields of discovery are not touched.
  EXPECT_EQ(d.IP, "10.0.0.1");
  EXPECT_TRUE(d.Online);
}

// The reason the pass records for a fetch without a controller's details.
TEST(InfoFailureReason, FromTheRequestTheStatusAndTheReply) {
  InfoReply controller;
  controller.Ver = "0.14.0";
  // Stands for a body that decoded but has an empty version, which is not enough to count as a
  // controller.
  const InfoReply versionless;
  // A decoded reply with a version gives no reason whatever its status, as 203 shows. Otherwise a
  // missing reply gives the failure's text, a status such as 404 or 500 gives "http" and its
  // number, and a 200 gives "not a controller".
  const struct {
    const char* name;
    GetOutcome outcome;
    std::optional<InfoReply> decoded;
    std::optional<std::string> want;
  } cases[] = {
      {"a controller", {GetReply{200, "{}"}, {}}, controller, std::nullopt},
      {"a controller's reply with another status",
       {GetReply{203, "{}"}, {}},
       controller,
       std::nullopt},
      {"no reply: the deadline", {std::nullopt, GetFailure::timeout}, std::nullopt, "timeout"},
      {"no reply: refused", {std::nullopt, GetFailure::refused}, std::nullopt, "refused"},
      {"no reply: no route", {std::nullopt, GetFailure::unreachable}, std::nullopt, "unreachable"},
      {"no reply: over the cap", {std::nullopt, GetFailure::tooLarge}, std::nullopt, "too large"},
      {"404 that does not decode", {GetReply{404, "Not Found"}, {}}, std::nullopt, "http 404"},
      {"404 that decodes without a version", {GetReply{404, "{}"}, {}}, versionless, "http 404"},
      {"500", {GetReply{500, "<h1>500</h1>"}, {}}, std::nullopt, "http 500"},
      {"200 that does not decode", {GetReply{200, "[1,2]"}, {}}, std::nullopt, "not a controller"},
      {"200 with JSON that names no version",
       {GetReply{200, "{\"ok\":true}"}, {}},
       versionless,
       "not a controller"},
  };
  for (const auto& c : cases) EXPECT_EQ(infoFailureReason(c.outcome, c.decoded), c.want) << c.name;
}

}  // namespace
}  // namespace corvalite

// The generation: every write that the devices document shows moves it and
// stamps the devices it wrote; records that change nothing shown leave it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "info/fetch.h"
#include "registry/state.h"
#include "registry_records.h"

namespace corvalite {
namespace {

using namespace corvalite::testing;

const std::string desk = "desk._wled._tcp.local";
const std::string lamp = "lamp._wled._tcp.local";

TEST(Generation, MovesWithEveryMergeThatWritesADevice) {
  const struct {
    const char* what;
    std::vector<rr> datagram;
    bool moves;
    std::vector<std::string> stamped;  // the devices that carry the new generation
  } cases[] = {
      {"a new device", {ptr(wledType, "Porch._wled._tcp.local")}, true, {"porch._wled._tcp.local"}},
      {"a pointer to a known device", {ptr(wledType, "DESK._wled._tcp.local")}, true, {desk}},
      {"an SRV record", {srv(desk, "desk-2.local", 81)}, true, {desk}},
      {"a TXT record", {txt(desk, {"x"})}, true, {desk}},
      {"any record naming a device", {rr{desk, 47, {}, {}, {}, 0, {}, {}}}, true, {desk}},
      {"a new address for a device's host", {a("shared.local", 10, 0, 0, 7)}, true, {desk, lamp}},
      {"the same address again", {a("shared.local", 10, 0, 0, 1)}, false, {}},
      {"an address no device uses", {a("elsewhere.local", 10, 0, 0, 8)}, false, {}},
      {"an SRV record for an unknown instance",
       {srv("x._wled._tcp.local", "x.local", 1)},
       false,
       {}},
      {"a pointer under another service type",
       {ptr("_http._tcp.local", "P._http._tcp.local")},
       false,
       {}},
  };
  for (const auto& c : cases) {
    state s;
    s.handle({ptr(wledType, desk), ptr(wledType, lamp), srv(desk, "shared.local", 80),
              srv(lamp, "shared.local", 80), a("shared.local", 10, 0, 0, 1)});
    const std::uint64_t before = s.generation;
    ASSERT_GT(before, 0u);
    s.handle(c.datagram);
    EXPECT_EQ(s.generation != before, c.moves) << c.what;
    if (c.moves) {
      EXPECT_EQ(s.generation, before + 1) << c.what;
    }
    for (const auto& [id, d] : s.devices) {
      const bool stamped = std::find(c.stamped.begin(), c.stamped.end(), id) != c.stamped.end();
      EXPECT_EQ(d.generation == s.generation && c.moves, stamped) << c.what << ": " << id;
    }
  }
}

TEST(Generation, StoredDetailsMoveItAndStampTheirDevice) {
  state s;
  s.handle({ptr(wledType, desk), ptr(wledType, lamp)});
  const std::uint64_t before = s.generation;
  InfoReply reply;
  reply.Name = "Desk Strip";
  storeInfo(s, s.devices.at(desk), reply, Clock::now());
  EXPECT_EQ(s.generation, before + 1);
  EXPECT_EQ(s.devices.at(desk).generation, s.generation);
  EXPECT_LT(s.devices.at(lamp).generation, s.generation);
}

}  // namespace
}  // namespace corvalite

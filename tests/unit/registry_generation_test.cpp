// The generation: every write that the devices document shows moves it and
// stamps the devices it wrote; records that change nothing shown leave it.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "info/fetch.h"
#include "registry/state.h"
#include "registry/writes.h"
#include "registry_records.h"

namespace corvalite {
namespace {

using namespace corvalite::testing;

// Both IDs are in lower case, the form the table uses as its key, so SRV and TXT records can name
// these devices directly while the pointers in the cases may be spelled in other letters.
const std::string desk = "desk._wled._tcp.local";
const std::string lamp = "lamp._wled._tcp.local";

// A datagram moves the generation by one step however many devices it writes: a new address for
// shared.local changes both desk and lamp, and both carry the same new number.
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
    // The setup puts both devices on one host and stamps them in one call, so before each case
    // they already carry a generation that must not be mistaken for a new one.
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
      // When nothing moved, the setup's stamp still equals the current generation, so equality
      // alone would count desk and lamp as written. Joining it with c.moves makes such a case
      // expect no stamped device.
      EXPECT_EQ(d.generation == s.generation && c.moves, stamped) << c.what << ": " << id;
    }
  }
}

// The details of one device must not touch its neighbour: lamp keeps the stamp of the setup
// datagram, which is now one behind.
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

// Every writer of the table moves the generation and stamps exactly the
// devices it wrote, so that the devices document never keeps a stale copy
// behind a valid tag; the record of an info pass, which that document does
// not show, moves nothing.
TEST(Generation, EveryWriterStampsWhatItWrote) {
  const std::string swept = addressDeviceID("10.0.0.9");
  const std::string sweptNew = addressDeviceID("10.0.0.50");
  const auto sweepFind = [](const std::string& ip) {
    return [ip](state& s) {
      Device fresh;
      fresh.ID = addressDeviceID(ip);
      fresh.IP = ip;
      fresh.byAddress = true;
      recordSweepFind(s, ip, fresh, {"Found", "2.1.0", 30, "", ""}, Clock::now());
    };
  };
  // No case stamps more than one device, so comparing the lists does not depend on the order in
  // which the table is walked.
  const struct {
    const char* what;
    std::function<void(state&)> write;
    bool moves;
    std::vector<std::string> stamped;
  } cases[] = {
      {"scanning shown", [](state& s) { storeScanning(s, true); }, true, {}},
      {"interface labels",
       [](state& s) { storeInterfaces(s, TextList{"eth0 (10.0.0.2)"}); },
       true,
       {}},
      {"a cycle's offline marking: the online device not seen since, not the one found by address",
       [](state& s) { markOffline(s, unixMillis() + 60'000, {}); },
       true,
       {desk}},
      {"details",
       [](state& s) {
         storeDetails(s, s.devices.at(desk), {"Desk", "2.1.0", 30, "", ""}, Clock::now());
       },
       true,
       {desk}},
      {"a sweep's find at a named device's IP", sweepFind("10.0.0.1"), true, {desk}},
      {"a sweep's find at a new address", sweepFind("10.0.0.50"), true, {sweptNew}},
      {"a sweep's miss of a device found by address",
       [](state& s) { markSweptMissing(s, {"10.0.0.9"}); },
       true,
       {swept}},
      {"a sweep's miss at a named device's IP",
       [](state& s) { markSweptMissing(s, {"10.0.0.1"}); },
       false,
       {}},
      {"an info pass's record",
       [](state& s) {
         storeInfoPass(s, {1, 1, {}});
       },
       false,
       {}},
  };
  for (const auto& c : cases) {
    state s;
    s.handle({ptr(wledType, desk), ptr(wledType, lamp), srv(desk, "desk.local", 80),
              a("desk.local", 10, 0, 0, 1)});
    // Set by hand, so it stamps nothing. With lamp already offline, the offline marking has only
    // desk left to write.
    s.devices.at(lamp).Online = false;
    sweepFind("10.0.0.9")(s);
    const std::uint64_t before = s.generation;
    c.write(s);
    // Asks only that the number grew, not by how much, since the writers differ in the work they
    // do.
    EXPECT_EQ(s.generation > before, c.moves) << c.what;
    std::vector<std::string> stamped;
    // A strict comparison with the earlier number needs no check of c.moves: after the setup no
    // device is stamped later than before, so a larger stamp can only come from the write.
    for (const auto& [id, d] : s.devices)
      if (d.generation > before) stamped.push_back(id);
    EXPECT_EQ(stamped, c.stamped) << c.what;
  }
}

}  // namespace
}  // namespace corvalite

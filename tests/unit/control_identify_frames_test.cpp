#include "control/identify_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "info/info_reply.h"

namespace corvalite {
namespace {

// The numbers a controller's firmware and the users are promised, written
// out rather than read from the code under test.
constexpr std::size_t mostPerPacket = 489;
constexpr int timeoutSeconds = 2;

std::size_t startOf(const std::string& p) {
  return static_cast<std::size_t>(static_cast<unsigned char>(p[2])) << 8 |
         static_cast<unsigned char>(p[3]);
}

// Packets, their start indexes and their LED counts for strips of several
// lengths; each packet is indexed RGB (4) with the 2-second timeout, and
// every LED has the frame's colour.
TEST(IdentifyFrame, Table) {
  const struct {
    std::size_t leds;
    std::vector<std::size_t> starts, counts;
  } cases[] = {
      {1, {0}, {1}},
      {489, {0}, {489}},
      {490, {0, 489}, {489, 1}},
      {1500, {0, 489, 978, 1467}, {489, 489, 489, 33}},
  };
  const RGB colours[] = {{255, 160, 0}, {0, 0, 0}};
  for (const auto& c : cases) {
    for (const RGB colour : colours) {
      const std::vector<std::string> packets = identifyFrame(c.leds, colour);
      ASSERT_EQ(packets.size(), c.starts.size()) << c.leds;
      for (std::size_t i = 0; i < packets.size(); ++i) {
        const std::string& p = packets[i];
        ASSERT_EQ(p.size(), 4 + 3 * c.counts[i]) << c.leds << " packet " << i;
        EXPECT_LE(c.counts[i], mostPerPacket);
        EXPECT_EQ(p[0], 4) << "protocol";
        EXPECT_EQ(p[1], timeoutSeconds) << "timeout";
        EXPECT_EQ(startOf(p), c.starts[i]) << c.leds << " packet " << i;
        for (std::size_t at = 4; at < p.size(); at += 3) {
          EXPECT_EQ(static_cast<unsigned char>(p[at]), colour.R);
          EXPECT_EQ(static_cast<unsigned char>(p[at + 1]), colour.G);
          EXPECT_EQ(static_cast<unsigned char>(p[at + 2]), colour.B);
        }
      }
    }
  }
  // The start index's high byte: 978 is 0x03D2.
  const std::vector<std::string> long_ = identifyFrame(1500, black);
  EXPECT_EQ(static_cast<unsigned char>(long_[2][2]), 0x03);
  EXPECT_EQ(static_cast<unsigned char>(long_[2][3]), 0xD2);
}

// The colour lit is bright and the other frame is dark.
TEST(IdentifyFrame, ColourAndBlack) {
  EXPECT_GE(std::max({identifyColour.R, identifyColour.G, identifyColour.B}), 200);
  EXPECT_EQ(black.R + black.G + black.B, 0);
}

// "udpport" and "leds"."count" as controllers write them, right and wrong:
// the port and the LEDs identify uses.
TEST(IdentifyTarget, ReadsPortAndCountLeniently) {
  const struct {
    const char* body;
    std::optional<std::uint16_t> port;  // nullopt: the reply does not decode
    std::size_t leds;
  } cases[] = {
      {R"({"udpport": 21330, "leds": {"count": 120}})", 21330, 120},
      {R"({})", 21324, 30},
      {R"({"udpport": null, "leds": null})", 21324, 30},
      {R"({"udpport": "21330"})", 21324, 30},
      {R"({"udpport": 21330.5})", 21324, 30},
      {R"({"udpport": true})", 21324, 30},
      {R"({"udpport": 0})", 21324, 30},
      {R"({"udpport": -1})", 21324, 30},
      {R"({"udpport": 65536})", 21324, 30},
      {R"({"udpport": 65535})", 65535, 30},
      {R"({"udpport": 1})", 1, 30},
      {R"({"udpport": {"x": 1}, "leds": {"count": 1}})", 21324, 1},
      {R"({"UDPPort": 21400})", 21400, 30},
      {R"({"leds": {}})", 21324, 30},
      {R"({"leds": {"count": 0}})", 21324, 30},
      {R"({"leds": {"count": -5}})", 21324, 30},
      {R"({"leds": {"count": 4096}})", 21324, 4096},
      {R"({"leds": {"count": 4097}})", 21324, 4096},
      {R"({"leds": {"count": 9223372036854775807}})", 21324, 4096},
      // A count of the wrong kind fails the reply by the info fetch's rules:
      // identify then answers "no answer" and sends nothing.
      {R"({"leds": {"count": "30"}})", std::nullopt, 0},
      {R"({"leds": {"count": 30.5}})", std::nullopt, 0},
      {R"({"leds": 30})", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const std::optional<InfoReply> reply = decodeInfoReply(c.body);
    ASSERT_EQ(reply.has_value(), c.port.has_value()) << c.body;
    if (!reply) continue;
    const IdentifyTarget t = identifyTarget(*reply);
    EXPECT_EQ(t.port, *c.port) << c.body;
    EXPECT_EQ(t.leds, c.leds) << c.body;
  }
}

// "live" is true only for JSON true; anything else is unknown, never a
// failed reply.
TEST(IdentifyTarget, LiveIsReadLeniently) {
  const struct {
    const char* body;
    std::optional<bool> live;
  } cases[] = {
      {R"({"live": true})", true},         {R"({"live": false})", false},
      {R"({"live": 1})", std::nullopt},    {R"({"live": "true"})", std::nullopt},
      {R"({"live": null})", std::nullopt}, {R"({"live": [true]})", std::nullopt},
      {R"({"Live": true})", true},         {R"({"live": true, "Live": false})", true},
  };
  for (const auto& c : cases) {
    const std::optional<InfoReply> reply = decodeInfoReply(c.body);
    ASSERT_TRUE(reply) << c.body;
    EXPECT_EQ(reply->Live, c.live) << c.body;
  }
}

}  // namespace
}  // namespace corvalite

// The targets of a sweep: which bodies are accepted, and the addresses they
// stand for. The refusals are tested in the lab against the route.
#include "discovery/sweep_targets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvalite {
namespace {

struct Expanded {
  std::size_t count;
  std::string first;
  std::string last;
};

Expanded expandedOf(const std::vector<IPv4>& addresses) {
  if (addresses.empty()) return {0, "", ""};
  return {addresses.size(), dottedIPv4(addresses.front()), dottedIPv4(addresses.back())};
}

TEST(SweepTargets, AcceptedBodiesAndTheirAddresses) {
  const struct {
    const char* body;
    Expanded want;
  } cases[] = {
      {R"(["192.168.13.20"])", {1, "192.168.13.20", "192.168.13.20"}},
      // Network and broadcast left out below /31; host bits are ignored.
      {R"(["192.168.13.0/24"])", {254, "192.168.13.1", "192.168.13.254"}},
      {R"(["192.168.13.77/24"])", {254, "192.168.13.1", "192.168.13.254"}},
      {R"(["10.1.0.0/20"])", {4094, "10.1.0.1", "10.1.15.254"}},
      {R"(["10.0.0.6/31"])", {2, "10.0.0.6", "10.0.0.7"}},
      {R"(["10.0.0.6/32"])", {1, "10.0.0.6", "10.0.0.6"}},
      {R"(["10.0.0.4/30"])", {2, "10.0.0.5", "10.0.0.6"}},
      // Just below /8 boundaries that are refused.
      {R"(["1.0.0.0/24", "126.255.255.255", "223.255.255.255"])",
       {256, "1.0.0.1", "223.255.255.255"}},
      // Overlaps are swept once, but count against the limit as given.
      {R"(["10.0.0.0/24", "10.0.0.9", "10.0.0.0/24"])", {254, "10.0.0.1", "10.0.0.254"}},
      // Exactly the limit: 4,094 + 2.
      {R"(["10.1.0.0/20", "10.2.0.1", "10.2.0.2"])", {4096, "10.1.0.1", "10.2.0.2"}},
  };
  for (const auto& c : cases) {
    const SweepTargets targets = parseSweepBody(c.body);
    EXPECT_EQ(targets.error, "") << c.body;
    EXPECT_FALSE(targets.own) << c.body;
    const Expanded got = expandedOf(targets.addresses);
    EXPECT_EQ(got.count, c.want.count) << c.body;
    EXPECT_EQ(got.first, c.want.first) << c.body;
    EXPECT_EQ(got.last, c.want.last) << c.body;
  }
}

TEST(SweepTargets, LimitCountsOverlapsAsGiven) {
  EXPECT_EQ(parseSweepBody(R"(["10.1.0.0/20", "10.2.0.1", "10.2.0.2", "10.2.0.3"])").error,
            "too many addresses");
  // 17 times the same /24: 4,318 as given, 254 once merged.
  std::string body = "[";
  for (int i = 0; i < 17; ++i) body += std::string(i ? "," : "") + R"("10.0.0.0/24")";
  EXPECT_EQ(parseSweepBody(body + "]").error, "too many addresses");
}

TEST(SweepTargets, EmptyListMeansOwnSubnets) {
  const SweepTargets targets = parseSweepBody(" [ ] ");
  EXPECT_EQ(targets.error, "");
  EXPECT_TRUE(targets.own);
  EXPECT_TRUE(targets.addresses.empty());
}

TEST(SweepTargets, OwnSubnetsAreAtMostTheTwentyFourAroundEachAddress) {
  const std::vector<InterfaceAddress> addresses = {
      {"wide", {172, 16, 40, 9}, 16},     // a /16: only 172.16.40.0/24
      {"narrow", {10, 0, 0, 5}, 30},      // a /30: .5 and .6
      {"point", {10, 9, 9, 9}, 32},       // itself only
      {"again", {172, 16, 40, 200}, 24},  // the same /24 as "wide"
  };
  const std::vector<IPv4> got = ownSubnets(addresses);
  ASSERT_EQ(got.size(), 254u + 2u + 1u);
  EXPECT_EQ(dottedIPv4(got[0]), "10.0.0.5");
  EXPECT_EQ(dottedIPv4(got[1]), "10.0.0.6");
  EXPECT_EQ(dottedIPv4(got[2]), "10.9.9.9");
  EXPECT_EQ(dottedIPv4(got[3]), "172.16.40.1");
  EXPECT_EQ(dottedIPv4(got.back()), "172.16.40.254");
}

}  // namespace
}  // namespace corvalite

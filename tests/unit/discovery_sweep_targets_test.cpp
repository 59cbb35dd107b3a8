// The targets of a sweep: which bodies are accepted, and the addresses they
// stand for. One target at a time, accepted or refused, comes from the table
// that the page's own check runs too (tests/data/sweep_targets.json); the
// refusals are also tested in the lab against the route.
#include "discovery/sweep_targets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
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

nlohmann::json sharedCases() {
  std::ifstream file(CORVALITE_TEST_DATA "/sweep_targets.json");
  return nlohmann::json::parse(file).at("cases");
}

TEST(SweepTargets, EachTargetOfTheSharedTable) {
  const nlohmann::json cases = sharedCases();
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const std::string target = c.at("target");
    const SweepTargets targets = parseSweepBody(nlohmann::json::array({target}).dump());
    EXPECT_FALSE(targets.own) << target;
    if (c.contains("refused")) {
      EXPECT_EQ(targets.error, "bad target: " + target);
      EXPECT_TRUE(targets.addresses.empty()) << target;
      continue;
    }
    EXPECT_EQ(targets.error, "") << target;
    const Expanded got = expandedOf(targets.addresses);
    EXPECT_EQ(got.count, c.at("count").get<std::size_t>()) << target;
    EXPECT_EQ(got.first, c.at("first").get<std::string>()) << target;
    EXPECT_EQ(got.last, c.at("last").get<std::string>()) << target;
  }
}

// Bodies of several targets (single targets are in the shared table).
TEST(SweepTargets, AcceptedBodiesAndTheirAddresses) {
  const struct {
    const char* body;
    Expanded want;
  } cases[] = {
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

// A body that is not a list of texts is refused as a whole, and so is each
// other refusal: none of them is swept.
TEST(SweepTargets, RefusalsAndTheirKinds) {
  const struct {
    const char* body;
    TargetsRefusal why;
    const char* error;
  } cases[] = {
      {"not json", TargetsRefusal::badBody, "bad sweep body"},
      {R"("10.0.0.1")", TargetsRefusal::badBody, "bad sweep body"},
      {R"({"a": "10.0.0.1"})", TargetsRefusal::badBody, "bad sweep body"},
      {R"(["10.0.0.1", 5])", TargetsRefusal::badBody, "bad sweep body"},
      {R"([["10.0.0.1"]])", TargetsRefusal::badBody, "bad sweep body"},
      {R"(["10.0.0.1", "10.0.0.300"])", TargetsRefusal::badTarget, "bad target: 10.0.0.300"},
      {R"(["10.1.0.0/20", "10.2.0.0/30", "10.3.0.1"])", TargetsRefusal::tooMany,
       "too many addresses"},
  };
  for (const auto& c : cases) {
    const SweepTargets targets = parseSweepBody(c.body);
    EXPECT_EQ(targets.refusal, c.why) << c.body;
    EXPECT_EQ(targets.error, c.error) << c.body;
    EXPECT_TRUE(targets.addresses.empty()) << c.body;
    EXPECT_FALSE(targets.own) << c.body;
  }
  EXPECT_EQ(parseSweepBody(R"(["10.0.0.1"])").refusal, TargetsRefusal::none);
}

TEST(SweepTargets, TheFirstRefusedTargetIsNamed) {
  EXPECT_EQ(parseSweepBody(R"(["10.0.0.1", "127.0.0.1", "224.0.0.1"])").error,
            "bad target: 127.0.0.1");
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

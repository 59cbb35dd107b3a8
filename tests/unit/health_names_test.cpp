// The shown name and the MAC key against the tables of cases that the
// page's own tests run too (tests/data/shown_names.json and
// tests/data/mac_keys.json): one definition in both languages.
#include "health/names.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "health/problems.h"

namespace corvalite {
namespace {

nlohmann::json sharedTable(const std::string& file) {
  std::ifstream in(CORVALITE_TEST_DATA "/" + file);
  return nlohmann::json::parse(in);
}

TEST(ShownName, AsThePageShowsIt) {
  const nlohmann::json cases = sharedTable("shown_names.json").at("cases");
  ASSERT_FALSE(cases.empty());
  for (const nlohmann::json& c : cases) {
    const std::string name = c.at("name");
    EXPECT_EQ(shownName(name), c.at("shown").get<std::string>()) << c.dump();
  }
}

TEST(NormalMAC, AsThePageComparesIt) {
  const nlohmann::json cases = sharedTable("mac_keys.json").at("cases");
  ASSERT_FALSE(cases.empty());
  for (const nlohmann::json& c : cases) {
    const std::string mac = c.at("mac");
    EXPECT_EQ(normalMAC(mac), c.at("key").get<std::string>()) << c.dump();
  }
}

// Two online devices at one IP, one announcing the device's MAC and the
// other a case's: the same controller (no shared address) exactly when the
// keys are equal, or when the case names no MAC.
TEST(NormalMAC, TheDeviceInAnyNotationSharesNoAddress) {
  const nlohmann::json table = sharedTable("mac_keys.json");
  const std::string device = table.at("device");
  for (const nlohmann::json& c : table.at("cases")) {
    std::vector<HealthFacts> facts(2);
    facts[0].id = "a";
    facts[0].mac = normalMAC(device);
    facts[1].id = "b";
    facts[1].mac = normalMAC(c.at("mac").get<std::string>());
    for (HealthFacts& f : facts) {
      f.ip = "10.0.0.7";
      f.online = true;
    }
    const std::string key = c.at("key");
    const bool same = key.empty() || key == normalMAC(device);
    const std::vector<Problem> problems = healthProblems(facts);
    EXPECT_EQ(problems.empty(), same) << c.dump();
  }
}

}  // namespace
}  // namespace corvalite

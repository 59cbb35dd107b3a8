#include "web/devices_document.h"

#include <gtest/gtest.h>

namespace corvalite {
namespace {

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

TEST(SortForDisplay, OnlineThenServiceThenLowerCasedName) {
  using V = std::vector<std::string>;
  EXPECT_EQ(sortedNames({named("Off", "corvalite", false), named("On", "wled", true)}),
            (V{"On", "Off"}));
  EXPECT_EQ(sortedNames({named("Alpha", "wled", true), named("Zulu", "corvalite", true)}),
            (V{"Zulu", "Alpha"}));
  EXPECT_EQ(sortedNames({named("beta", "corvalite", true), named("Alpha", "corvalite", true)}),
            (V{"Alpha", "beta"}));
  EXPECT_EQ(sortedNames({named("ab", "corvalite", true), named("a", "corvalite", true)}),
            (V{"a", "ab"}));
  EXPECT_EQ(sortedNames({named("b", "wled", false), named("a", "wled", true),
                         named("c", "corvalite", false), named("d", "corvalite", true)}),
            (V{"d", "a", "c", "b"}));
}

}  // namespace
}  // namespace corvalite

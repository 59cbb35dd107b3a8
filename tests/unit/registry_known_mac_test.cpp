#include "registry/known_mac.h"

#include <gtest/gtest.h>

namespace corvalite {
namespace {

// Two hosts at one IP get the same /json/info reply, so the MAC that each
// announces itself comes first.
TEST(KnownMAC, FromTXTElseInfoNormalised) {
  Device d;
  EXPECT_EQ(knownMAC(d), "");
  d.MAC = "A4:CF:12:0B:1C:2E";
  EXPECT_EQ(knownMAC(d), "a4cf120b1c2e");
  d.TXT = TextList{"ver=2.1", "MAC=a4-cf-12-0b-1c-2d"};
  EXPECT_EQ(knownMAC(d), "a4cf120b1c2d");
  d.TXT = TextList{"mac=a4cf.120b.1c2d"};
  EXPECT_EQ(knownMAC(d), "a4cf120b1c2d");
  d.TXT = TextList{"mac="};  // empty value: not announced
  EXPECT_EQ(knownMAC(d), "a4cf120b1c2e");
  d.MAC.clear();
  EXPECT_EQ(knownMAC(d), "");
}

}  // namespace
}  // namespace corvalite

#include "control/identify.h"

#include <gtest/gtest.h>

#include <string>

namespace corvalite {
namespace {

// Frames go to one host's address only: never the group, broadcast or
// reserved addresses a hostile announcement could name.
TEST(IdentifyAddress, OnlyOneHostsAddress) {
  const struct {
    const char* ip;
    bool allowed;
  } cases[] = {
      {"192.168.1.40", true},
      {"10.0.0.1", true},
      {"223.255.255.254", true},
      {"1.0.0.0", true},
      {"", false},
      {"salon.local", false},
      {"0.0.0.0", false},
      {"0.1.2.3", false},
      {"224.0.0.251", false},
      {"239.255.255.250", false},
      {"240.0.0.1", false},
      {"255.255.255.255", false},
      {"192.168.1.400", false},
      {" 192.168.1.40", false},
  };
  for (const auto& c : cases) EXPECT_EQ(identifyAddressAllowed(c.ip), c.allowed) << c.ip;
}

// Sixteen controllers hold slots; the seventeenth is busy until one lets
// go, and a controller that holds one may be asked for again.
TEST(Flashers, SixteenAtOnce) {
  Flashers flashers;
  const auto ip = [](int i) { return "10.0.0." + std::to_string(i); };
  for (int i = 1; i <= 16; ++i) EXPECT_EQ(flashers.claim(ip(i)), Flashers::Claim::fresh) << i;
  EXPECT_EQ(flashers.claim(ip(17)), Flashers::Claim::busy);
  EXPECT_EQ(flashers.claim(ip(3)), Flashers::Claim::fresh);  // a second request for the same one
  flashers.done(ip(3));
  EXPECT_EQ(flashers.claim(ip(17)), Flashers::Claim::busy);  // the first still holds it
  flashers.done(ip(3));
  EXPECT_EQ(flashers.claim(ip(17)), Flashers::Claim::fresh);
  EXPECT_EQ(flashers.claim(ip(3)), Flashers::Claim::busy);
}

}  // namespace
}  // namespace corvalite

// The ID of a device found by address: its form, and that no name heard by
// multicast DNS takes it.
#include "registry/device.h"

#include <gtest/gtest.h>

#include <string>

#include "registry/state.h"
#include "registry_records.h"

namespace corvalite {
namespace {

// The form clients read (README, the devices document).
TEST(AddressDeviceID, IsTheIPFollowedByAddress) {
  EXPECT_EQ(addressDeviceID("10.0.0.7"), "10.0.0.7.address");
  EXPECT_EQ(addressDeviceID("192.168.13.254"), "192.168.13.254.address");
}

// A responder that announces an instance called like an address gets a
// device of its own, found by multicast DNS, beside the one found by address.
TEST(AddressDeviceID, AnInstanceNamedLikeAnAddressIsAnotherDevice) {
  using namespace corvalite::testing;
  state s;
  Device found;
  found.ID = addressDeviceID("10.0.0.7");
  found.byAddress = true;
  s.devices.emplace(found.ID, found);
  const std::string named = "10.0.0.7.address._wled._tcp.local";
  s.handle({ptr(wledType, named)});
  ASSERT_EQ(s.devices.size(), 2u);
  EXPECT_FALSE(s.devices.at(named).byAddress);
  EXPECT_TRUE(s.devices.at(found.ID).byAddress);
}

}  // namespace
}  // namespace corvalite

/*
 * Checks the address-block arithmetic with two tables: one compares the mask built from a prefix
 * length, the other asks whether an address lies in the block that a second address and a prefix
 * name. Each table is looped over inside one test with non-fatal checks, so a failing row prints
 * its own inputs and the rest still run.
 */
#include "text/ipv4.h"

#include <gtest/gtest.h>

namespace corvalite {
namespace {

TEST(IPv4Block, PrefixMasks) {
  struct Case {
    unsigned prefix;
    std::uint32_t want;
  };
  // Prefix 0 gives an empty mask, where a plain 32-bit shift by 32 would be undefined. A prefix
  // past 32, here 33, gives the full mask.
  for (const Case& c :
       {Case{0, 0}, Case{1, 0x80000000}, Case{16, 0xffff0000}, Case{20, 0xfffff000},
        Case{24, 0xffffff00}, Case{31, 0xfffffffe}, Case{32, 0xffffffff}, Case{33, 0xffffffff}}) {
    EXPECT_EQ(prefixMask(c.prefix), c.want) << "/" << c.prefix;
  }
}

// The edges of blocks: the first and last address inside, the first outside
// on either side, and a block named by an address in its middle.
TEST(IPv4Block, AddressInBlock) {
  struct Case {
    IPv4 ip;
    IPv4 inside;
    unsigned prefix;
    bool want;
  };
  for (const Case& c : {
           Case{{192, 168, 1, 0}, {192, 168, 1, 77}, 24, true},
           Case{{192, 168, 1, 255}, {192, 168, 1, 77}, 24, true},
           Case{{192, 168, 0, 255}, {192, 168, 1, 77}, 24, false},
           Case{{192, 168, 2, 0}, {192, 168, 1, 77}, 24, false},
           Case{{10, 0, 15, 255}, {10, 0, 0, 1}, 20, true},
           Case{{10, 0, 16, 0}, {10, 0, 0, 1}, 20, false},
           Case{{169, 254, 255, 255}, {169, 254, 0, 0}, 16, true},
           Case{{169, 255, 0, 0}, {169, 254, 0, 0}, 16, false},
           Case{{10, 0, 0, 5}, {10, 0, 0, 4}, 31, true},
           Case{{10, 0, 0, 6}, {10, 0, 0, 4}, 31, false},
           Case{{10, 0, 0, 4}, {10, 0, 0, 4}, 32, true},
           Case{{10, 0, 0, 5}, {10, 0, 0, 4}, 32, false},
           Case{{203, 0, 113, 9}, {10, 0, 0, 4}, 0, true},
           Case{{128, 0, 0, 1}, {127, 0, 0, 1}, 1, false},
       }) {
    EXPECT_EQ(inBlock(c.ip, c.inside, c.prefix), c.want)
        << dottedIPv4(c.ip) << " in " << dottedIPv4(c.inside) << "/" << c.prefix;
  }
}

}  // namespace
}  // namespace corvalite

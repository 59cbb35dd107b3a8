// A sweep stop that races the sweep's start: once the sweep holds its turn,
// a stop always ends it. The test runs in a network namespace of its own
// (root only): a listener on 192.0.2.1:80 there takes connections and never
// answers, so every probe the sweep sends waits for its 2 s limit, and
// nothing leaves the machine.
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <cstdlib>
#include <future>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "discovery/sweep.h"
#include "registry/state.h"

namespace corvalite {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// This process in a network namespace of its own with 192.0.2.1 on its
// loopback, or false without the rights to make one.
bool ownNetwork() {
  if (unshare(CLONE_NEWNET) != 0) return false;
  return std::system("ip addr add 192.0.2.1/32 dev lo && ip link set lo up") == 0;
}

TEST(SweepStop, AStopAfterTheSweepTookItsTurnEndsIt) {
  if (!ownNetwork()) GTEST_SKIP() << "needs root and iproute2 for a network namespace";
  asio::io_context io;
  const tcp::acceptor silent{io, tcp::endpoint(asio::ip::make_address_v4("192.0.2.1"), 80)};
  {
    // A stop while no sweep runs does not reach the next one.
    state st;
    SweepControl control;
    control.stop();
    EXPECT_FALSE(sweep(st, R"(["192.0.2.1"])", control).stopped);
  }
  int raced = 0;
  for (int round = 0; round < 300; ++round) {
    state st;
    SweepControl control;
    auto outcome =
        std::async(std::launch::async, [&] { return sweep(st, R"(["192.0.2.1"])", control); });
    // The stop comes as soon as the sweep holds its turn (a turn taken here
    // is given back at once; the sweep may then find it busy).
    while (st.sweepTurn.tryTake()) {
      if (outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready) break;
    }
    control.stop();
    const SweepOutcome out = outcome.get();
    if (out.end == SweepEnd::busy) continue;
    ++raced;
    EXPECT_TRUE(out.stopped) << "round " << round;
    if (!out.stopped) break;
  }
  EXPECT_GT(raced, 0);
}

}  // namespace
}  // namespace corvalite

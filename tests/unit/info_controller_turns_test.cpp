#include "info/controller_turns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "info/get_many.h"

namespace corvalite {
namespace {

TEST(ControllerTurns, OneHolderPerAddressAndPort) {
  ControllerTurns turns;
  ControllerTurns::Turn first = turns.tryTake("10.0.0.5:80", [] {});
  ASSERT_TRUE(first);
  int calledBack = 0;
  EXPECT_FALSE(turns.tryTake("10.0.0.5:80", [&] { ++calledBack; }));
  // Another controller, or another port of the same address, is free.
  EXPECT_TRUE(turns.tryTake("10.0.0.6:80", [] {}));
  EXPECT_TRUE(turns.tryTake("10.0.0.5:8080", [] {}));
  EXPECT_EQ(calledBack, 0);
  first.giveBack();
  EXPECT_EQ(calledBack, 1);
  EXPECT_TRUE(turns.tryTake("10.0.0.5:80", [] {}));
  // Nothing is kept of a turn nobody holds or waits for.
  EXPECT_EQ(turns.entries(), 0u);
}

TEST(ControllerTurns, TakeWaitsForTheHolder) {
  ControllerTurns turns;
  ControllerTurns::Turn held = turns.take("10.0.0.5:80");
  std::atomic<bool> given{false};
  std::atomic<bool> tookWhileHeld{false};
  std::thread other([&] {
    const ControllerTurns::Turn mine = turns.take("10.0.0.5:80");
    tookWhileHeld = !given;
  });
  // The waiter is counted under the table's lock before it sleeps.
  while (turns.blocked("10.0.0.5:80") == 0) std::this_thread::yield();
  given = true;
  held.giveBack();
  other.join();
  EXPECT_FALSE(tookWhileHeld);
  EXPECT_EQ(turns.entries(), 0u);
}

TEST(TurnKey, AddressAndPortWithTheDefaultPort) {
  EXPECT_EQ(turnKey("http://10.0.0.5/json/info"), "10.0.0.5:80");
  EXPECT_EQ(turnKey("http://10.0.0.5:80/cfg.json"), "10.0.0.5:80");
  EXPECT_EQ(turnKey("http://10.0.0.5:8080/presets.json"), "10.0.0.5:8080");
}

// A GET whose controller is busy waits without holding up the loop: the
// other GET of the call ends first, and the waiting one only starts once
// the turn is given back.
TEST(GetManyWithTurns, ABusyControllerWaitsItsTurnAndTheOthersGoOn) {
  // Two closed ports on loopback: each GET ends at once, refused.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::address_v4::loopback(), 0});
  boost::asio::ip::tcp::acceptor b(io, {boost::asio::ip::address_v4::loopback(), 0});
  const std::string busy = "http://127.0.0.1:" + std::to_string(a.local_endpoint().port()) + "/x";
  const std::string free = "http://127.0.0.1:" + std::to_string(b.local_endpoint().port()) + "/x";
  a.close();
  b.close();

  ControllerTurns turns;
  ControllerTurns::Turn held = turns.take(turnKey(busy));
  std::mutex mu;
  std::vector<std::size_t> ended;
  std::promise<void> freeEnded;
  std::thread pass([&] {
    getMany(
        2, 2, [&](std::size_t i) { return i == 0 ? busy : free; },
        [&](std::size_t i, GetOutcome) {
          std::lock_guard lock(mu);
          ended.push_back(i);
          if (i == 1) freeEnded.set_value();
        },
        &turns);
  });
  freeEnded.get_future().wait();
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(ended, std::vector<std::size_t>{1});
  }
  held.giveBack();
  pass.join();
  EXPECT_EQ(ended, (std::vector<std::size_t>{1, 0}));
  EXPECT_EQ(turns.entries(), 0u);
}

}  // namespace
}  // namespace corvalite

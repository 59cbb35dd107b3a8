#include "info/controller_turns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "info/get_many.h"

namespace corvalite {
namespace {

TEST(ControllerTurns, OneHolderPerAddressAndPort) {
  ControllerTurns turns;
  ControllerTurns::Turn first = turns.tryTake("10.0.0.5:80", [](ControllerTurns::Turn) {});
  ASSERT_TRUE(first);
  std::vector<int> given;
  std::optional<ControllerTurns::Turn> kept;
  // Two callers wait; the turn goes to each in the order they asked.
  EXPECT_FALSE(turns.tryTake("10.0.0.5:80", [&](ControllerTurns::Turn t) {
    given.push_back(1);
    EXPECT_TRUE(t);
  }));
  EXPECT_FALSE(turns.tryTake("10.0.0.5:80", [&](ControllerTurns::Turn t) {
    given.push_back(2);
    kept.emplace(std::move(t));
  }));
  // Another controller, or another port of the same address, is free.
  EXPECT_TRUE(turns.tryTake("10.0.0.6:80", [](ControllerTurns::Turn) {}));
  EXPECT_TRUE(turns.tryTake("10.0.0.5:8080", [](ControllerTurns::Turn) {}));
  EXPECT_TRUE(given.empty());
  first.giveBack();
  // The first waiter let its turn go at once, so the second has it now.
  EXPECT_EQ(given, (std::vector<int>{1, 2}));
  EXPECT_FALSE(turns.tryTake("10.0.0.5:80", [](ControllerTurns::Turn) {}));
  kept->giveBack();  // and then to the caller just queued, who drops it
  EXPECT_TRUE(turns.tryTake("10.0.0.5:80", [](ControllerTurns::Turn) {}));
  // Nothing is kept of a turn nobody holds or waits for.
  EXPECT_EQ(turns.entries(), 0u);
}

// A blocked thread and a queued call get the turn in the order they asked.
TEST(ControllerTurns, TakeWaitsForTheHolderInOrder) {
  ControllerTurns turns;
  ControllerTurns::Turn held = turns.take("10.0.0.5:80");
  std::mutex mu;
  std::vector<std::string> order;
  std::thread other([&] {
    const ControllerTurns::Turn mine = turns.take("10.0.0.5:80");
    std::lock_guard lock(mu);
    order.push_back("thread");
  });
  // The waiter is counted under the table's lock before it sleeps.
  while (turns.blocked("10.0.0.5:80") == 0) std::this_thread::yield();
  EXPECT_FALSE(turns.tryTake("10.0.0.5:80", [&](ControllerTurns::Turn) {
    std::lock_guard lock(mu);
    order.push_back("call");
  }));
  {
    std::lock_guard lock(mu);
    order.push_back("given back");
  }
  held.giveBack();
  other.join();
  EXPECT_EQ(order, (std::vector<std::string>{"given back", "thread", "call"}));
  EXPECT_EQ(turns.entries(), 0u);
}

TEST(TurnKey, AddressAndPortWithTheDefaultPort) {
  EXPECT_EQ(turnKey("http://10.0.0.5/json/info"), "10.0.0.5:80");
  EXPECT_EQ(turnKey("http://10.0.0.5:80/cfg.json"), "10.0.0.5:80");
  EXPECT_EQ(turnKey("http://10.0.0.5:8080/presets.json"), "10.0.0.5:8080");
}

// A GET whose controller is busy waits without holding up the loop: the
// other GET of the call ends first, and the waiting one only starts once
// the turn is given back, also after every other GET has ended and the
// loop has nothing else to do. The busy one first and last.
TEST(GetManyWithTurns, ABusyControllerWaitsItsTurnAndTheOthersGoOn) {
  // Two closed ports on loopback: each GET ends at once, refused.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::address_v4::loopback(), 0});
  boost::asio::ip::tcp::acceptor b(io, {boost::asio::ip::address_v4::loopback(), 0});
  const std::string busy = "http://127.0.0.1:" + std::to_string(a.local_endpoint().port()) + "/x";
  const std::string free = "http://127.0.0.1:" + std::to_string(b.local_endpoint().port()) + "/x";
  a.close();
  b.close();

  for (const std::size_t busyIndex : {0u, 1u}) {
    const std::size_t freeIndex = 1 - busyIndex;
    ControllerTurns turns;
    ControllerTurns::Turn held = turns.take(turnKey(busy));
    std::mutex mu;
    std::vector<std::size_t> ended;
    std::promise<void> freeEnded;
    std::thread pass([&] {
      getMany(
          2, 2, [&](std::size_t i) { return i == busyIndex ? busy : free; },
          [&](std::size_t i, GetOutcome) {
            std::lock_guard lock(mu);
            ended.push_back(i);
            if (i == freeIndex) freeEnded.set_value();
          },
          &turns);
    });
    freeEnded.get_future().wait();
    {
      std::lock_guard lock(mu);
      EXPECT_EQ(ended, std::vector<std::size_t>{freeIndex});
    }
    held.giveBack();
    pass.join();
    EXPECT_EQ(ended, (std::vector<std::size_t>{freeIndex, busyIndex}));
    EXPECT_EQ(turns.entries(), 0u);
  }
}

}  // namespace
}  // namespace corvalite

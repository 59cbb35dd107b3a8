// A stop of getMany from another thread: the GETs open are given up at once
// (each ends as cancelled), those waiting are never started, and a stop that
// races the end of the GETs is safe. Only 127.0.0.1: a listener that never
// accepts holds connections open without an answer.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "info/controller_turns.h"
#include "info/get_many.h"

namespace corvalite {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// A port on 127.0.0.1 that takes connections into its backlog and never
// answers: every GET to it waits for its 2 s limit.
struct SilentPort {
  asio::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)};
  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/json/info";
  }
};

TEST(GetStop, GivesUpTheOpenGetsAtOnceAndStartsNoOther) {
  SilentPort silent;
  GetStop stop;
  std::vector<GetFailure> ended;
  const auto start = std::chrono::steady_clock::now();
  std::thread stopper([&] {
    std::this_thread::sleep_for(200ms);
    stop.stop();
  });
  getMany(
      10, 4, [&](std::size_t) { return silent.url(); },
      [&](std::size_t, GetOutcome outcome) {
        ASSERT_FALSE(outcome.reply);
        ended.push_back(outcome.failure);
      },
      nullptr, &stop);
  const auto took = std::chrono::steady_clock::now() - start;
  stopper.join();
  // The 4 open ones given up, well before their 2 s limit; the 6 waiting never started.
  EXPECT_EQ(ended, std::vector<GetFailure>(4, GetFailure::cancelled));
  EXPECT_LT(took, 1s);
  EXPECT_TRUE(stop.stopped());
}

TEST(GetStop, AStopBeforeTheCallStartsNothing) {
  GetStop stop;
  stop.stop();
  int asked = 0;
  getMany(
      3, 3,
      [&](std::size_t) {
        ++asked;
        return std::string("http://127.0.0.1:9/");
      },
      [&](std::size_t, GetOutcome) { ++asked; }, nullptr, &stop);
  EXPECT_EQ(asked, 0);
}

// A GET that waits for its controller's turn (a backup holds it) when the
// stop comes is not sent once the turn is given: no result, and no wait for
// the silent controller's 2 s.
TEST(GetStop, AGetWaitingForItsTurnIsNotSentAfterAStop) {
  SilentPort silent;
  ControllerTurns turns;
  ControllerTurns::Turn held = turns.take(turnKey(silent.url()));
  GetStop stop;
  int results = 0;
  std::thread other([&] {
    std::this_thread::sleep_for(100ms);
    stop.stop();
    std::this_thread::sleep_for(200ms);
    held.giveBack();
  });
  const auto start = std::chrono::steady_clock::now();
  getMany(
      1, 1, [&](std::size_t) { return silent.url(); }, [&](std::size_t, GetOutcome) { ++results; },
      &turns, &stop);
  const auto took = std::chrono::steady_clock::now() - start;
  other.join();
  EXPECT_EQ(results, 0);
  EXPECT_LT(took, 1500ms);
  EXPECT_EQ(turns.entries(), 0u);
}

// Stops that land anywhere around the end of a short run: before, during
// and after its GETs (refused at once by a closed port), never a fault
// (the sanitizers watch) and never a result after getMany has returned.
TEST(GetStop, AStopRacingTheEndIsSafe) {
  std::string closed;
  {
    SilentPort gone;
    closed = gone.url();
  }
  for (int round = 0; round < 200; ++round) {
    GetStop stop;
    std::atomic<bool> returned{false};
    std::atomic<int> late{0};
    std::thread stopper([&, round] {
      std::this_thread::sleep_for(std::chrono::microseconds(round * 5));
      stop.stop();
    });
    getMany(
        2, 2, [&](std::size_t) { return closed; },
        [&](std::size_t, GetOutcome) {
          if (returned) ++late;
        },
        nullptr, &stop);
    returned = true;
    stopper.join();
    EXPECT_EQ(late, 0);
  }
}

}  // namespace
}  // namespace corvalite

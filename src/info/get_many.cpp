#include "info/get_many.h"

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <memory>
#include <utility>

namespace corvalite {
namespace {

// The queue of one getMany call: the next GET to start, and a start for
// each that ends, so that at most the bound is open at any time.
class Queue {
 public:
  Queue(boost::asio::io_context& io, HttpClient& client, std::size_t count,
        const AddressOf& addressOf, const GetResult& result, ControllerTurns* turns)
      : io_(io),
        client_(client),
        count_(count),
        addressOf_(addressOf),
        result_(result),
        turns_(turns) {}

  bool waiting() const { return next_ < count_; }

  // Starts the next GET waiting, if any. A GET that cannot be started ends
  // here as a failure, and the one after it gets its turn.
  void startNext() {
    while (next_ < count_) {
      const std::size_t index = next_++;
      if (begin(index)) return;
    }
  }

 private:
  using Held = std::shared_ptr<ControllerTurns::Turn>;

  // Starts GET `index`, or leaves it waiting for its controller's turn;
  // false when it could not be started and has ended as a failure.
  bool begin(std::size_t index) {
    try {
      std::string url = addressOf_(index);
      if (!turns_) return send(index, std::move(url), nullptr);
      ControllerTurns::Turn turn = turns_->tryTake(turnKey(url), sendWhenGiven(index, url));
      if (!turn) return true;  // sent once the turn is given
      return send(index, std::move(url), std::make_shared<ControllerTurns::Turn>(std::move(turn)));
    } catch (...) {
      report(index, GetOutcome{std::nullopt, GetFailure::notStarted});
      return false;
    }
  }

  bool send(std::size_t index, std::string url, Held held) {
    try {
      client_.get(std::move(url), [this, index, held](GetOutcome outcome) {
        if (held) held->giveBack();  // the controller is free before the result is stored
        ended(index, std::move(outcome));
      });
      return true;
    } catch (...) {
      report(index, GetOutcome{std::nullopt, GetFailure::notStarted});
      return false;
    }
  }

  // What sends GET `index` on this loop once its turn is given; until then
  // the loop's run() does not return.
  ControllerTurns::Given sendWhenGiven(std::size_t index, const std::string& url) {
    auto work =
        std::make_shared<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>(
            io_.get_executor());
    return [this, index, url, work](ControllerTurns::Turn turn) {
      try {
        auto held = std::make_shared<ControllerTurns::Turn>(std::move(turn));
        boost::asio::post(io_, [this, index, url, held, work] {
          if (!send(index, url, held)) startNext();
        });
      } catch (...) {
        // No memory: that GET is lost, like a lost handler; the turn passes on.
      }
    };
  }

  void ended(std::size_t index, GetOutcome outcome) {
    report(index, std::move(outcome));
    startNext();
  }

  void report(std::size_t index, GetOutcome outcome) {
    try {
      result_(index, std::move(outcome));
    } catch (...) {
      // That result is lost; the queue goes on.
    }
  }

  boost::asio::io_context& io_;
  HttpClient& client_;
  const std::size_t count_;
  const AddressOf& addressOf_;
  const GetResult& result_;
  ControllerTurns* const turns_;
  std::size_t next_ = 0;
};

}  // namespace

void getMany(std::size_t count, std::size_t atOnce, const AddressOf& addressOf,
             const GetResult& result, ControllerTurns* turns) {
  if (count == 0) return;
  try {
    // Every GET is an operation on this one io_context; run() returns once
    // the last has ended and no other waits.
    boost::asio::io_context io;
    HttpClient client(io);
    Queue queue(io, client, count, addressOf, result, turns);
    const std::size_t first = std::min(count, std::max<std::size_t>(atOnce, 1));
    for (std::size_t i = 0; i < first; ++i) queue.startNext();
    for (;;) {
      try {
        io.run();
      } catch (...) {
        // A handler ran out of memory: that GET is lost, the others go on.
        continue;
      }
      // GETs wait only when the lost ones took their turns with them.
      if (!queue.waiting()) return;
      io.restart();
      queue.startNext();
    }
  } catch (...) {
    // Nothing could be started (no memory, no io_context).
  }
}

}  // namespace corvalite

#include "info/get_many.h"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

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
  // No GET waiting is started any more, and none given its turn is sent.
  void stop() {
    next_ = count_;
    stopped_ = true;
  }

  // Starts the next GET waiting, if any. A GET that cannot be started ends
  // here as a failure, and the one after it gets its turn.
  void startNext() {
    while (next_ < count_) {
      const std::size_t index = next_++;
      if (begin(index)) return;
    }
  }

  // Waits, when GETs wait for their turns and none has been given yet,
  // until one is given or none waits; true when some were given: the
  // caller then sends them (sendGiven). On the loop's thread, after run().
  bool waitForGiven() {
    std::unique_lock lock(mu_);
    givenCv_.wait(lock, [this] { return deferred_ == 0 || !given_.empty(); });
    return !given_.empty();
  }

  // Sends the GETs whose turns have been given.
  void sendGiven() {
    std::vector<Given> given;
    {
      std::lock_guard lock(mu_);
      given.swap(given_);
      deferred_ -= given.size();
    }
    for (Given& g : given) {
      if (stopped_) continue;  // its turn goes back as `given` ends
      if (!send(g.index, std::move(g.url), std::move(g.held))) startNext();
    }
  }

 private:
  using Held = std::shared_ptr<ControllerTurns::Turn>;

  // A GET whose turn has come, to be sent from the loop.
  struct Given {
    std::size_t index;
    std::string url;
    Held held;
  };

  // Starts GET `index`, or leaves it waiting for its controller's turn;
  // false when it could not be started and has ended as a failure.
  bool begin(std::size_t index) {
    try {
      std::string url = addressOf_(index);
      if (!turns_) return send(index, std::move(url), nullptr);
      {
        std::lock_guard lock(mu_);
        ++deferred_;
      }
      ControllerTurns::Turn turn = turns_->tryTake(turnKey(url), whenGiven(index, url));
      if (!turn) return true;  // sent once the turn is given
      {
        std::lock_guard lock(mu_);
        --deferred_;
      }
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

  // What hands GET `index` to the loop once its turn is given, on the
  // thread that gave it. The loop's io_context lives while any GET is
  // deferred (getMany waits for them), so the post under `mu_` is safe.
  ControllerTurns::Given whenGiven(std::size_t index, const std::string& url) {
    return [this, index, url](ControllerTurns::Turn turn) {
      try {
        Held held = std::make_shared<ControllerTurns::Turn>(std::move(turn));
        std::lock_guard lock(mu_);
        given_.push_back(Given{index, url, std::move(held)});
        givenCv_.notify_one();
        // Wakes a loop that runs other GETs; one that has returned from
        // run() finds the GET in given_ instead.
        boost::asio::post(io_, [this] { sendGiven(); });
      } catch (...) {
        // No memory: that GET is lost, and its turn passes on.
        std::lock_guard lock(mu_);
        --deferred_;
        givenCv_.notify_one();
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
  bool stopped_ = false;  // on the loop's thread only
  std::mutex mu_;
  std::condition_variable givenCv_;
  std::size_t deferred_ = 0;  // GETs waiting for their turns, or given and not yet sent
  std::vector<Given> given_;  // given and not yet sent
};

// Detaches a stop before the io_context it posts to is gone.
class Attached {
 public:
  explicit Attached(GetStop* stop) : stop_(stop) {}
  ~Attached() {
    if (stop_) stop_->detach();
  }
  Attached(const Attached&) = delete;
  Attached& operator=(const Attached&) = delete;

 private:
  GetStop* stop_;
};

}  // namespace

void GetStop::stop() {
  std::lock_guard lock(mu_);
  if (stopped_) return;
  stopped_ = true;
  if (!onStop_) return;
  try {
    onStop_();
  } catch (...) {
    // No memory to post the stop: the GETs end by their own limits.
  }
}

bool GetStop::stopped() const {
  std::lock_guard lock(mu_);
  return stopped_;
}

bool GetStop::attach(std::function<void()> onStop) {
  std::lock_guard lock(mu_);
  if (stopped_) return false;
  onStop_ = std::move(onStop);
  return true;
}

void GetStop::detach() {
  std::lock_guard lock(mu_);
  onStop_ = nullptr;
}

void getMany(std::size_t count, std::size_t atOnce, const AddressOf& addressOf,
             const GetResult& result, ControllerTurns* turns, GetStop* stop) {
  if (count == 0) return;
  try {
    // Every GET is an operation on this one io_context; run() returns once
    // the last has ended and no other waits.
    boost::asio::io_context io;
    HttpClient client(io);
    Queue queue(io, client, count, addressOf, result, turns);
    // The stop is handed to the io_context's own thread, where the queue
    // and the client live. GETs still waiting for their controllers' turns
    // are let go as their turns come (the wait below), unsent.
    if (stop && !stop->attach([&io, &queue, &client] {
          boost::asio::post(io, [&queue, &client] {
            queue.stop();
            client.cancelAll();
          });
        }))
      return;
    const Attached attached(stop);
    const std::size_t first = std::min(count, std::max<std::size_t>(atOnce, 1));
    for (std::size_t i = 0; i < first; ++i) queue.startNext();
    for (;;) {
      try {
        io.run();
      } catch (...) {
        // A handler ran out of memory: that GET is lost, the others go on.
        continue;
      }
      // GETs waiting for their controllers' turns hold no operation open.
      if (queue.waitForGiven()) {
        io.restart();
        // A stop posted meanwhile comes first: what it gives up is not sent.
        try {
          io.poll();
        } catch (...) {
          continue;
        }
        queue.sendGiven();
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

#include "info/get_many.h"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <utility>

namespace corvalite {
namespace {

// The queue of one getMany call: the next GET to start, and a start for
// each that ends, so that at most the bound is open at any time.
class Queue {
 public:
  Queue(HttpClient& client, std::size_t count, const AddressOf& addressOf, const GetResult& result)
      : client_(client), count_(count), addressOf_(addressOf), result_(result) {}

  bool waiting() const { return next_ < count_; }
  // No GET waiting is started any more.
  void stop() { next_ = count_; }

  // Starts the next GET waiting, if any. A GET that cannot be started ends
  // here as a failure, and the one after it gets its turn.
  void startNext() {
    while (next_ < count_) {
      const std::size_t index = next_++;
      try {
        client_.get(addressOf_(index),
                    [this, index](GetOutcome outcome) { ended(index, std::move(outcome)); });
        return;
      } catch (...) {
        report(index, GetOutcome{std::nullopt, GetFailure::notStarted});
      }
    }
  }

 private:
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

  HttpClient& client_;
  const std::size_t count_;
  const AddressOf& addressOf_;
  const GetResult& result_;
  std::size_t next_ = 0;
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
             const GetResult& result, GetStop* stop) {
  if (count == 0) return;
  try {
    // Every GET is an operation on this one io_context; run() returns once
    // the last has ended and no other waits.
    boost::asio::io_context io;
    HttpClient client(io);
    Queue queue(client, count, addressOf, result);
    // The stop is handed to the io_context's own thread, where the queue
    // and the client live.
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

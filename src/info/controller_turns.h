#pragma once
// One request at a time to one controller. The firmware asks its clients to
// make their calls one after another, so whoever sends a controller a
// request (the info pass, a backup) first takes that controller's turn and
// holds it until the reply is read or given up.
//
// The contract:
// - A turn is keyed by the controller's address and port (turnKey), so that
//   two devices at one address share it.
// - Waiters get the turn in the order they asked, each when the one before
//   gives it back, so that neither the info pass nor a backup waits for
//   ever behind the other.
// - take() waits for the turn: for threads that may block (the server's
//   connection threads).
// - tryTake() never waits: the turn, or an empty Turn; then the caller is
//   in the queue and `whenGiven` is called once with the turn, on the
//   thread that gave it back. An event loop posts the work to itself
//   rather than doing it there.
// - The wait is not part of any request's time limit: a request's limit
//   starts once its turn is held.
// - Never take a turn while holding `state::mu`, and never hold two: there
//   is then no order to keep and no wait in a circle.
// - What it keeps is bounded by the requests in flight: an entry lives only
//   while its turn is held or waited for, and is forgotten once idle.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace corvalite {

class ControllerTurns {
 public:
  // The right to send one controller a request; given back when destroyed,
  // or earlier by giveBack.
  class Turn {
   public:
    Turn() = default;
    Turn(Turn&& other) noexcept : owner_(other.owner_), key_(std::move(other.key_)) {
      other.owner_ = nullptr;
    }
    Turn& operator=(Turn&&) = delete;
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() { giveBack(); }

    explicit operator bool() const { return owner_ != nullptr; }
    void giveBack() {
      if (owner_) owner_->giveBack(key_);
      owner_ = nullptr;
    }

   private:
    friend class ControllerTurns;
    Turn(ControllerTurns* owner, std::string key) : owner_(owner), key_(std::move(key)) {}
    ControllerTurns* owner_ = nullptr;
    std::string key_;
  };

  ControllerTurns() = default;
  ControllerTurns(const ControllerTurns&) = delete;
  ControllerTurns& operator=(const ControllerTurns&) = delete;

  // The turn of `key`, after waiting for whoever holds it.
  Turn take(const std::string& key);

  using Given = std::function<void(Turn turn)>;

  // The turn of `key` at once, or an empty Turn; then `whenGiven` is called
  // with the turn once those before have given it back. It must not throw.
  Turn tryTake(const std::string& key, Given whenGiven);

  // How many controllers' turns are held or waited for now, and how many
  // threads wait in take() for `key` (for tests).
  std::size_t entries();
  std::size_t blocked(const std::string& key);

 private:
  // One caller waiting: a blocked thread (its flag, set when it has the
  // turn) or a tryTake() caller (its call).
  struct Waiter {
    bool* granted = nullptr;
    Given whenGiven;
  };
  struct Entry {
    bool held = false;
    std::size_t blocked = 0;     // threads waiting in take()
    std::deque<Waiter> waiting;  // in the order they asked
  };

  void giveBack(const std::string& key);

  std::mutex mu_;
  std::condition_variable freed_;
  std::unordered_map<std::string, Entry> entries_;
};

// The process's one table of turns, which the info pass and the backup share.
ControllerTurns& controllerTurns();

// The key of the controller that `url` ("http://host[:port]/...") reaches:
// "host:port", the port 80 when the URL names none. Empty for a URL that
// does not parse.
std::string turnKey(std::string_view url);

}  // namespace corvalite

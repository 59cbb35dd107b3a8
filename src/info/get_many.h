#pragma once
// Many GETs with a bound on how many are open at once: the rest wait their
// turn in order, so a long list costs descriptors for the bound only.

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "info/controller_turns.h"
#include "info/http_get.h"

namespace corvalite {

// The address of GET number `index`, asked for when its turn comes, so that
// it is built from what is current then.
using AddressOf = std::function<std::string(std::size_t index)>;
// The outcome of GET number `index`: its final reply, or why there is none.
using GetResult = std::function<void(std::size_t index, GetOutcome outcome)>;

// A stop for one getMany call, from any thread: once stopped, the GETs not
// yet started are never started and those open are given up at once (each
// ends as GetFailure::cancelled). A stop before the call starts nothing.
class GetStop {
 public:
  void stop();
  bool stopped() const;

  // For getMany: `onStop` runs on the first stop while attached (under the
  // stop's own lock, so detach waits for it). attach answers false once
  // stopped.
  bool attach(std::function<void()> onStop);
  void detach();

 private:
  mutable std::mutex mu_;
  bool stopped_ = false;
  std::function<void()> onStop_;
};

// Runs `count` GETs, at most `atOnce` (at least 1) open at a time, each with
// HttpClient's limits, and returns when every one has ended or `stop` (if
// any) has ended them. `addressOf` and `result` are called on the calling
// thread, once per GET started, `result` as soon as that GET ends. Never
// throws: a GET that cannot be started (no memory) ends as a failure,
// GetFailure::notStarted.
//
// With `turns`, each GET first takes its controller's turn (turnKey of its
// address) without blocking the loop: a GET whose controller is busy keeps
// its place among the `atOnce` and starts once it is given the turn; its
// time limit starts then. A GET given its turn after a stop is not sent.
void getMany(std::size_t count, std::size_t atOnce, const AddressOf& addressOf,
             const GetResult& result, ControllerTurns* turns = nullptr, GetStop* stop = nullptr);

}  // namespace corvalite

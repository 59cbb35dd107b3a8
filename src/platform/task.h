#pragma once
// Tasks on threads of their own.

#include <thread>
#include <utility>

namespace corvalite {

// Runs `body` on a thread of its own that is never joined. An exception
// from `body` ends the task quietly: no exception leaves a thread. False,
// and no task, when no thread could be had. Never throws.
template <typename F>
bool startDetached(F&& body) noexcept {
  try {
    std::thread([body = std::forward<F>(body)]() mutable {
      try {
        body();
      } catch (...) {
        // The task ends; the process goes on.
      }
    }).detach();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace corvalite

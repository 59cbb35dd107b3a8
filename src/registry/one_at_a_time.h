#pragma once
// A job that runs one at a time: a scan cycle, a sweep, an info pass.

#include <condition_variable>
#include <mutex>

namespace corvalite {

// Hands out one turn at a time. A turn may be held across network I/O and
// pauses: that is what it is for, and why it is not `state::mu`. Never
// take a turn while holding `state::mu`.
class OneAtATime {
 public:
  // The right to run; given back when destroyed, or earlier by giveBack.
  class Turn {
   public:
    Turn() = default;
    Turn(Turn&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
    Turn& operator=(Turn&&) = delete;
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() { giveBack(); }

    explicit operator bool() const { return owner_ != nullptr; }
    void giveBack() {
      if (owner_) owner_->giveBack();
      owner_ = nullptr;
    }

   private:
    friend class OneAtATime;
    explicit Turn(OneAtATime* owner) : owner_(owner) {}
    OneAtATime* owner_ = nullptr;
  };

  OneAtATime() = default;
  OneAtATime(const OneAtATime&) = delete;
  OneAtATime& operator=(const OneAtATime&) = delete;

  // The turn at once, or an empty Turn when another holds it.
  Turn tryTake() {
    std::lock_guard lock(mu_);
    if (held_) return Turn();
    held_ = true;
    return Turn(this);
  }

  // The turn, after waiting for whoever holds it.
  Turn take() {
    std::unique_lock lock(mu_);
    freed_.wait(lock, [this] { return !held_; });
    held_ = true;
    return Turn(this);
  }

 private:
  void giveBack() {
    {
      std::lock_guard lock(mu_);
      held_ = false;
    }
    freed_.notify_one();
  }

  std::mutex mu_;
  std::condition_variable freed_;
  bool held_ = false;
};

}  // namespace corvalite

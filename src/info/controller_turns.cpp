/*
 * Hands out turns from one mutex-guarded table: a free key is granted at once, a held one queues
 * the caller with either a flag to set or a call to make. A Turn given back or destroyed ends in
 * giveBack, which passes the turn to the front waiter or erases the entry. `held` stays true
 * across that handover, so a newcomer cannot overtake the queue.
 */
#include "info/controller_turns.h"

#include <boost/url/parse.hpp>
#include <utility>

namespace corvalite {

ControllerTurns::Turn ControllerTurns::take(const std::string& key) {
  std::unique_lock lock(mu_);
  Entry& entry = entries_[key];
  if (!entry.held) {
    entry.held = true;
    return Turn(this, key);
  }
  // References to an unordered_map's elements survive rehashing, and an
  // entry with a blocked waiter is never erased.
  bool granted = false;
  entry.waiting.push_back(Waiter{&granted, {}});
  ++entry.blocked;
  // All keys share `freed_`, so a wake may be meant for another thread; only this waiter's own
  // flag ends its wait.
  freed_.wait(lock, [&granted] { return granted; });
  --entry.blocked;
  return Turn(this, key);
}

ControllerTurns::Turn ControllerTurns::tryTake(const std::string& key, Given whenGiven) {
  std::lock_guard lock(mu_);
  Entry& entry = entries_[key];
  if (!entry.held) {
    entry.held = true;
    return Turn(this, key);
  }
  entry.waiting.push_back(Waiter{nullptr, std::move(whenGiven)});
  return Turn();
}

std::size_t ControllerTurns::entries() {
  std::lock_guard lock(mu_);
  return entries_.size();
}

std::size_t ControllerTurns::blocked(const std::string& key) {
  std::lock_guard lock(mu_);
  const auto it = entries_.find(key);
  return it == entries_.end() ? 0 : it->second.blocked;
}

void ControllerTurns::giveBack(const std::string& key) {
  Given call;
  {
    std::lock_guard lock(mu_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return;
    Entry& entry = it->second;
    if (entry.waiting.empty()) {
      // Nobody holds or waits for it: forgotten.
      entries_.erase(it);
      return;
    }
    // The turn passes to the first waiter: it stays held.
    Waiter next = std::move(entry.waiting.front());
    entry.waiting.pop_front();
    if (next.granted) {
      *next.granted = true;
    } else {
      call = std::move(next.whenGiven);
    }
  }
  // Runs after `mu_` is released: the callback's Turn may be given back inside it, which locks
  // `mu_` again.
  if (call) {
    call(Turn(this, key));
  } else {
    freed_.notify_all();
  }
}

ControllerTurns& controllerTurns() {
  static ControllerTurns turns;
  return turns;
}

std::string turnKey(std::string_view url) {
  constexpr std::string_view defaultPort = "80";
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return {};
  std::string key(parsed->encoded_host());
  key += ':';
  key += parsed->port().empty() ? defaultPort : std::string_view(parsed->port());
  return key;
}

}  // namespace corvalite

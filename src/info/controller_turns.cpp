#include "info/controller_turns.h"

#include <boost/url/parse.hpp>
#include <utility>

namespace corvalite {

ControllerTurns::Turn ControllerTurns::take(const std::string& key) {
  std::unique_lock lock(mu_);
  // References to an unordered_map's elements survive rehashing, and an
  // entry with a blocked waiter is never erased.
  Entry& entry = entries_[key];
  ++entry.blocked;
  freed_.wait(lock, [&entry] { return !entry.held; });
  --entry.blocked;
  entry.held = true;
  return Turn(this, key);
}

ControllerTurns::Turn ControllerTurns::tryTake(const std::string& key,
                                               std::function<void()> whenFree) {
  std::lock_guard lock(mu_);
  Entry& entry = entries_[key];
  if (!entry.held) {
    entry.held = true;
    return Turn(this, key);
  }
  entry.whenFree.push_back(std::move(whenFree));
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
  std::vector<std::function<void()>> callers;
  {
    std::lock_guard lock(mu_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return;
    it->second.held = false;
    callers = std::move(it->second.whenFree);
    // Those called back ask anew; only a blocked thread keeps the entry.
    if (it->second.blocked == 0) entries_.erase(it);
  }
  freed_.notify_all();
  for (auto& call : callers) call();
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

#pragma once
// Bodies of documents that no one holds any more, kept for the next one.

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace corvalite {

// Megabytes written into fresh memory cost a page fault per page, which on
// some machines is tens of milliseconds per document at the table's bound;
// a kept body has its pages already. Safe to use from several threads.
class BodyPool {
 public:
  // At most this many bodies are kept: the one being built and the one
  // still being sent.
  static constexpr std::size_t keptBodies = 2;

  // An empty string, with the room of a kept body when there is one.
  std::string take();
  // Keeps `body` unless keptBodies are kept already.
  void give(std::string body);

 private:
  std::mutex mu_;
  std::vector<std::string> kept_;
};

}  // namespace corvalite

/*
 * Recycles string buffers under one lock: the body given back last is taken first, and is cleared
 * before it is returned.
 */
#include "web/body_pool.h"

#include <utility>

namespace corvalite {

std::string BodyPool::take() {
  std::lock_guard lock(mu_);
  if (kept_.empty()) return {};
  std::string body = std::move(kept_.back());
  kept_.pop_back();
  body.clear();
  return body;
}

void BodyPool::give(std::string body) {
  std::lock_guard lock(mu_);
  if (kept_.size() < keptBodies) kept_.push_back(std::move(body));
}

}  // namespace corvalite

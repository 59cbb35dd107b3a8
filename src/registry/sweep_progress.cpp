/*
 * Keeps a sweep's counts under `mu`: starting resets them, each noted address adds to them, ending
 * clears them, and a read copies all four out under one lock.
 */
#include "registry/sweep_progress.h"

#include <mutex>

#include "registry/state.h"

namespace corvalite {

void startSweepProgress(state& st, std::size_t total) {
  std::lock_guard lock(st.mu);
  st.sweepProgress = {true, 0, total, 0};
}

void noteSweepAsked(state& st, bool found) {
  std::lock_guard lock(st.mu);
  ++st.sweepProgress.asked;
  if (found) ++st.sweepProgress.found;
}

void endSweepProgress(state& st) {
  std::lock_guard lock(st.mu);
  st.sweepProgress = {};
}

SweepProgress readSweepProgress(state& st) {
  std::lock_guard lock(st.mu);
  return st.sweepProgress;
}

}  // namespace corvalite

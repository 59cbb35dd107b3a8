#pragma once
// The running sweep's counts, for GET /api/sweep: kept in `state` under
// `mu` by the functions below, which take the lock themselves. Not in the
// devices document, so they move no generation.

#include <cstddef>

namespace corvalite {

struct state;

struct SweepProgress {
  bool running = false;
  std::size_t asked = 0;  // addresses answered or given up on
  std::size_t total = 0;  // addresses in the sweep
  std::size_t found = 0;  // controllers among them
};

// A sweep of `total` addresses begins: the counts start at 0.
void startSweepProgress(state& st, std::size_t total);
// One address of the running sweep was answered or given up on; `found`
// when it was a controller.
void noteSweepAsked(state& st, bool found);
// The sweep ended (or failed): no sweep is running.
void endSweepProgress(state& st);
SweepProgress readSweepProgress(state& st);

}  // namespace corvalite

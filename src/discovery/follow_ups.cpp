#include "discovery/follow_ups.h"

#include <mutex>

namespace corvalite {
namespace {

bool unresolved(const Device& device) {
  return device.Host.empty() || device.IP.empty();
}

void addNames(FollowUps& out, const Device& device) {
  if (device.Host.empty())
    out.instances.push_back(announcedInstance(device));
  else
    out.hosts.push_back(announcedHostName(device));
}

}  // namespace

FollowUps chooseFollowUps(state& st) {
  FollowUps out;
  std::size_t chosen = 0;
  std::lock_guard lock(st.mu);
  const std::size_t count = st.byArrival.size();
  for (std::size_t step = 0; step < count; ++step) {
    // Wraps round the table: with 5 devices and a start of 3, the steps visit 3, 4, 0, 1, 2. An
    // empty table never gets here, so the remainder never divides by zero.
    const std::size_t at = (st.followUpFrom + step) % count;
    const Device& device = *st.byArrival[at];
    if (!unresolved(device)) continue;
    if (chosen == maxFollowUps) {
      st.followUpFrom = at;  // the first one left: the next pass starts there
      break;
    }
    addNames(out, device);
    ++chosen;
  }
  return out;
}

}  // namespace corvalite

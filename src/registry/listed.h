#pragma once
// One controller is shown once: the rule that every document asks, so that
// the devices, health and network documents list the same devices.

#include "registry/device.h"
#include "registry/state.h"

namespace corvalite {

// Whether the documents list `d`: a device found by address is left out
// while a device named by multicast DNS holds its IP (state::namedAt, kept
// by the writers, which stamp a device whose answer here changes). The
// caller holds `mu`.
inline bool listed(const state& st, const Device& d) {
  return !d.byAddress || !st.namedAt.contains(d.IP);
}

}  // namespace corvalite

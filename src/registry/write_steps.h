#pragma once
// The steps of the registry's own writers (writes.h and state::handle):
// adding a device and stamping the generation. Nothing outside src/registry
// takes them (tests may, to set up a table): a write elsewhere would have to
// remember its stamp, and a forgotten one leaves a stale document behind a
// valid ETag.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "registry/state.h"

namespace corvalite {

// The bit of `id` in state::idFilter.
inline std::size_t idFilterBit(std::string_view id) {
  return std::hash<std::string_view>{}(id) & (state::idFilterBits - 1);
}

// Whether `id` may name a device: false only when it names none. The caller
// holds `mu`.
inline bool mayBeDevice(const state& st, std::string_view id) {
  const std::size_t bit = idFilterBit(id);
  return (st.idFilter[bit / 64] >> (bit % 64) & 1) != 0;
}

// Adds `dev` under `key` unless the key is taken; returns the device under
// `key`. The caller holds `mu` and has checked maxDevices.
inline Device& addDevice(state& st, std::string key, Device dev) {
  const auto [at, added] = st.devices.try_emplace(std::move(key), std::move(dev));
  if (added) {
    const std::size_t bit = idFilterBit(at->first);
    st.idFilter[bit / 64] |= std::uint64_t{1} << (bit % 64);
    at->second.arrival = static_cast<std::uint32_t>(st.byArrival.size());
    st.byArrival.push_back(&at->second);
    at->second.health.FirstSeen = unixMillis();
  }
  return at->second;
}

// Starts the change log afresh once it lists every device; called before
// any device takes a generation above `generation`. The caller holds `mu`.
inline void trimChangeLog(state& st) {
  if (st.changeLog.size() < st.devices.size()) return;
  st.changeLog.clear();
  st.changeLogStart = st.generation;
}

// Gives `dev` the (not yet published) generation `next`, listing it in the
// change log unless it is there; the caller holds `mu`.
inline void stampDevice(state& st, Device& dev, std::uint64_t next) {
  if (dev.generation <= st.changeLogStart) st.changeLog.push_back(&dev);
  dev.generation = next;
}

// A write of `scanning`, `lastScan` or `interfaces`; the caller holds `mu`.
inline void noteChange(state& st) {
  ++st.generation;
}

// A write of a field of `dev`; the caller holds `mu`.
inline void noteChange(state& st, Device& dev) {
  trimChangeLog(st);
  stampDevice(st, dev, ++st.generation);
}

}  // namespace corvalite

#pragma once
// The steps of the registry's own writers (writes.h and state::handle):
// adding a device, placing a device named by multicast DNS at its IP, and
// stamping the generation. Nothing outside src/registry
// takes them (tests may, to set up a table): a write elsewhere would have to
// remember its stamp, and a forgotten one leaves a stale document behind a
// valid ETag.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The device found by address at `ip`, if the table holds one. The caller
// holds `mu`.
inline Device* foundByAddressAt(state& st, const std::string& ip) {
  const auto it = st.devices.find(addressDeviceID(ip));
  return it != st.devices.end() && it->second.byAddress ? &it->second : nullptr;
}

// The devices found by address whose listing changes when `dev`, named by
// multicast DNS, leaves the IP it holds (for none) and takes `ip`: at most
// one at each end, where `dev` was the last to hold it or is the first.
struct ListingChanges {
  Device* left = nullptr;   // shown again
  Device* taken = nullptr;  // left out from now on
};

// Takes `dev` out of the list of its IP in namedAt, the list's last device
// moving into its slot: a host naming thousands of devices at one address
// that moves costs one step per device, not a search of the list. True when
// none holds the IP any more. The caller holds `mu`.
inline bool leaveNamedIP(state& st, Device& dev) {
  const auto it = st.namedAt.find(dev.IP);
  if (it == st.namedAt.end()) return false;
  std::vector<Device*>& holders = it->second;
  // Not listed there (an IP a test's table wrote by hand): nothing to take.
  if (dev.namedSlot >= holders.size() || holders[dev.namedSlot] != &dev) return false;
  Device* last = holders.back();
  holders[dev.namedSlot] = last;
  last->namedSlot = dev.namedSlot;
  holders.pop_back();
  if (!holders.empty()) return false;
  st.namedAt.erase(it);
  return true;
}

// Sets the IP of `dev`, a device named by multicast DNS, keeping namedAt.
// The caller holds `mu` and stamps `dev` and what this returns.
inline ListingChanges placeNamed(state& st, Device& dev, std::string ip) {
  ListingChanges out;
  if (leaveNamedIP(st, dev)) out.left = foundByAddressAt(st, dev.IP);
  dev.IP = std::move(ip);
  if (dev.IP.empty()) return out;
  std::vector<Device*>& holders = st.namedAt[dev.IP];
  if (holders.empty()) out.taken = foundByAddressAt(st, dev.IP);
  dev.namedSlot = holders.size();
  holders.push_back(&dev);
  return out;
}

// Adds `dev` under `key` unless the key is taken; returns the device under
// `key`. A device named by multicast DNS that comes with an IP (a test's
// table) takes it as placeNamed does, stamping the device found by address
// that it hides. The caller holds `mu` and has checked maxDevices.
inline Device& addDevice(state& st, std::string key, Device dev) {
  const auto [at, added] = st.devices.try_emplace(std::move(key), std::move(dev));
  Device& d = at->second;
  if (!added) return d;
  const std::size_t bit = idFilterBit(at->first);
  st.idFilter[bit / 64] |= std::uint64_t{1} << (bit % 64);
  d.arrival = static_cast<std::uint32_t>(st.byArrival.size());
  st.byArrival.push_back(&d);
  d.health.FirstSeen = unixMillis();
  if (!d.byAddress && !d.IP.empty()) {
    std::string ip = std::exchange(d.IP, std::string());
    if (Device* hidden = placeNamed(st, d, std::move(ip)).taken) noteChange(st, *hidden);
  }
  return d;
}

}  // namespace corvalite

#include "registry/writes.h"

#include <mutex>
#include <utility>
#include <vector>

#include "registry/write_steps.h"

namespace corvalite {
namespace {

// The details' fields of `d`; the caller holds `mu` and stamps `d`.
void putDetails(Device& d, Details details, Clock::time_point at) {
  if (!details.Name.empty()) d.Name = std::move(details.Name);
  d.Version = std::move(details.Version);
  d.LEDs = details.LEDs;
  d.MAC = std::move(details.MAC);
  d.Product = std::move(details.Product);
  d.infoAt = at;
  d.health.record(std::move(details.Health), at, unixMillis());
}

}  // namespace

void storeScanning(state& st, bool scanning) {
  std::lock_guard lock(st.mu);
  st.scanning = scanning;
  noteChange(st);
}

void storeInterfaces(state& st, std::optional<TextList> labels) {
  std::lock_guard lock(st.mu);
  st.interfaces = std::move(labels);
  noteChange(st);
}

void markOffline(state& st, std::int64_t start, CycleRecord record) {
  std::lock_guard lock(st.mu);
  for (auto& [id, device] : st.devices) {
    if (device.LastSeen >= start || !device.Online || device.byAddress) continue;
    device.Online = false;
    // Counted here only: a device that misses one cycle's answers is
    // offline until it answers again, and only then is it a dropout.
    ++device.health.offlineMarks;
    noteChange(st, device);
  }
  st.scanning = false;
  st.lastScan = unixMillis();
  st.lastCycle = std::move(record);
  noteChange(st);
}

void storeDetails(state& st, Device& d, Details details, Clock::time_point at) {
  std::lock_guard lock(st.mu);
  putDetails(d, std::move(details), at);
  noteChange(st, d);
}

void recordSweepFind(state& st, const std::string& ip, Device fresh, const Details& details,
                     Clock::time_point at) {
  std::lock_guard lock(st.mu);
  // Every device at `ip`: those named by multicast DNS, and the one found
  // by address.
  std::vector<Device*> found;
  if (const auto named = st.namedAt.find(ip); named != st.namedAt.end()) found = named->second;
  if (Device* byAddress = foundByAddressAt(st, ip)) found.push_back(byAddress);
  // A full table takes no new device, as for names heard by multicast DNS.
  if (found.empty() && st.devices.size() < maxDevices) {
    std::string key = fresh.ID;
    found.push_back(&addDevice(st, std::move(key), std::move(fresh)));
  }
  const std::int64_t now = unixMillis();
  for (Device* d : found) {
    d->Online = true;
    d->LastSeen = now;
    putDetails(*d, details, at);
    noteChange(st, *d);
  }
}

void markSweptMissing(state& st, const std::unordered_set<std::string>& missing) {
  if (missing.empty()) return;
  std::lock_guard lock(st.mu);
  for (auto& [id, d] : st.devices) {
    if (!d.byAddress || !d.Online || !missing.contains(d.IP)) continue;
    d.Online = false;
    noteChange(st, d);
  }
}

void storeInfoPass(state& st, InfoPassRecord record) {
  std::lock_guard lock(st.mu);
  st.lastInfoPass = std::move(record);
}

}  // namespace corvalite

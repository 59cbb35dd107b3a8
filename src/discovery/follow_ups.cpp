#include "discovery/follow_ups.h"

#include <algorithm>
#include <functional>
#include <mutex>

namespace corvalite {
namespace {

bool before(const DeviceMark& a, const DeviceMark& b) {
  if (a.hash != b.hash) return a.hash < b.hash;
  return std::less<const Device*>{}(a.device, b.device);
}

struct Unresolved {
  std::vector<DeviceMark> devices;
  DeviceMark from;
};

Unresolved unresolved(state& st) {
  Unresolved out;
  std::lock_guard lock(st.mu);
  out.devices.reserve(st.devices.size());
  const auto hash = st.devices.hash_function();
  for (const auto& [id, device] : st.devices)
    if (device.Host.empty() || device.IP.empty()) out.devices.push_back({hash(id), &device});
  out.from = st.followUpFrom;
  return out;
}

// Keeps the first maxFollowUps devices in mark order from `from` round, and
// returns where the next turn resumes; `from` itself when all are kept.
DeviceMark keepNext(std::vector<DeviceMark>& open, const DeviceMark& from) {
  if (open.size() <= maxFollowUps) return from;
  const auto fromHere = [&from](const DeviceMark& a, const DeviceMark& b) {
    const bool aWraps = before(a, from);
    const bool bWraps = before(b, from);
    if (aWraps != bWraps) return bWraps;
    return before(a, b);
  };
  const auto cut = open.begin() + maxFollowUps;
  std::nth_element(open.begin(), cut, open.end(), fromHere);
  const DeviceMark next = *cut;
  open.erase(cut, open.end());
  return next;
}

const std::string& announced(const std::string& asReceived, const std::string& lowerCased) {
  return asReceived.empty() ? lowerCased : asReceived;
}

// The names of `chosen` as they stand now (one may have resolved since), and
// the mark the next pass resumes from.
FollowUps copyNames(state& st, const std::vector<DeviceMark>& chosen, const DeviceMark& next) {
  FollowUps out;
  std::lock_guard lock(st.mu);
  for (const DeviceMark& mark : chosen) {
    const Device& device = *mark.device;
    if (device.Host.empty())
      out.instances.push_back(announced(device.announcedName, device.ID));
    else if (device.IP.empty())
      out.hosts.push_back(announced(device.announcedHost, device.Host));
  }
  st.followUpFrom = next;
  return out;
}

}  // namespace

FollowUps chooseFollowUps(state& st) {
  Unresolved open = unresolved(st);
  const DeviceMark next = keepNext(open.devices, open.from);
  return copyNames(st, open.devices, next);
}

}  // namespace corvalite

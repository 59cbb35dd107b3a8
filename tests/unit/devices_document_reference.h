#pragma once
// The devices document written the plain way, as every request built it
// before the cache: the whole table sorted, address twins left out, each
// device encoded afresh. The cache's bytes are checked against it.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "registry/device.h"
#include "web/devices_document.h"
#include "web/display_order.h"

namespace corvalite::testing {

// Leaves out each device found by address whose IP is also the IP of a
// device found by multicast DNS: the same controller, shown once.
inline void leaveOutAddressTwins(std::vector<Device>& devices) {
  std::unordered_set<std::string> multicast;
  for (const Device& d : devices)
    if (!d.byAddress && !d.IP.empty()) multicast.insert(d.IP);
  std::erase_if(devices, [&](const Device& d) { return d.byAddress && multicast.contains(d.IP); });
}

// The document of `devices`, in any order.
inline std::string devicesDocument(std::vector<Device> devices,
                                   const std::optional<TextList>& interfaces, std::int64_t lastScan,
                                   bool scanning) {
  sortForDisplay(devices);
  leaveOutAddressTwins(devices);
  std::string out(documentHead);
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (i) out += ',';
    appendDeviceObject(out, devices[i]);
  }
  appendDocumentTail(out, interfaces, lastScan, scanning);
  return out;
}

}  // namespace corvalite::testing

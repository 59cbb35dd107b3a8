#pragma once
// The devices document: every Device, sorted for display, with the scan
// state around them, as one compact JSON object and a line feed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/reply.h"
#include "registry/device.h"
#include "registry/state.h"

namespace corvalite {

// Display order: online first, then "corvalite" before "wled", then by
// lower-cased name. Ties come out in any order.
void sortForDisplay(std::vector<Device>& devices);

// Writes the document for already sorted devices.
std::string devicesDocument(const std::vector<Device>& devices,
                            const std::optional<TextList>& interfaces, std::int64_t lastScan,
                            bool scanning);

// "/api/devices": the document for any method; each request counts as a poll.
void apiDevices(state& st, Reply& reply, const Request& request);

}  // namespace corvalite

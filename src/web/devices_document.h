#pragma once
// The devices document: every Device, sorted for display, with the scan
// state around them, as one compact JSON object and a line feed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "registry/device.h"

namespace corvalite {

// Display order: online first, then "corvalite" before "wled", then by
// lower-cased name. Ties come out in any order.
void sortForDisplay(std::vector<Device>& devices);

// Writes the document for already sorted devices.
std::string devicesDocument(const std::vector<Device>& devices,
                            const std::optional<TextList>& interfaces, std::int64_t lastScan,
                            bool scanning);

}  // namespace corvalite

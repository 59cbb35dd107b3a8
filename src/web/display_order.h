#pragma once
// The display order of the devices document: online first, then "corvalite"
// before "wled", then by lower-cased name; devices with equal names by ID,
// so that one table always gives the same bytes.

#include <string_view>
#include <vector>

#include "registry/device.h"

namespace corvalite {

// The parts of a device that decide its place in the order.
struct DisplayKey {
  bool online = false;
  bool corvalite = false;
  std::string_view lowerName;  // the shown name, lower-cased (text/lower.h)
  std::string_view id;
};

bool displayBefore(const DisplayKey& x, const DisplayKey& y);

// Sorts `devices` into the display order.
void sortForDisplay(std::vector<Device>& devices);

}  // namespace corvalite

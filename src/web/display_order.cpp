/*
 * Ranks devices by the first key field that differs, and sorts a table through its indexes, so
 * that each device moves only once the order is settled.
 */
#include "web/display_order.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <string>

#include "registry/services.h"
#include "text/lower.h"

namespace corvalite {

bool displayBefore(const DisplayKey& x, const DisplayKey& y) {
  // When the two differ, x goes first exactly if it is the online one.
  if (x.online != y.online) return x.online;
  if (x.corvalite != y.corvalite) return x.corvalite;
  if (x.lowerName != y.lowerName) return x.lowerName < y.lowerName;
  return x.id < y.id;
}

void sortForDisplay(std::vector<Device>& devices) {
  // Lower-case each name once, not at every comparison.
  std::vector<std::string> names;
  names.reserve(devices.size());
  for (const auto& d : devices) names.push_back(lowerUTF8(d.Name));
  // The keys view `names` and `devices`, so neither may change until the sort ends.
  const auto key = [&](std::size_t i) {
    const Device& d = devices[i];
    return DisplayKey{d.Online, d.Service == corvaliteWord, names[i], d.ID};
  };
  std::vector<std::size_t> order(devices.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return displayBefore(key(a), key(b)); });
  std::vector<Device> sorted;
  sorted.reserve(devices.size());
  // An order of {2, 0, 1} moves devices[2] out first; each index occurs once, so no moved-from
  // device is read.
  for (auto i : order) sorted.push_back(std::move(devices[i]));
  devices = std::move(sorted);
}

}  // namespace corvalite

#include "discovery/traffic.h"

#include <algorithm>
#include <string_view>

#include "registry/services.h"
#include "text/lower.h"

namespace corvalite {
namespace {

bool isServiceType(std::string_view name) {
  return std::find(serviceTypes.begin(), serviceTypes.end(), name) != serviceTypes.end();
}

// An owner name "<instance>.<service type>" with a non-empty instance.
bool underServiceType(std::string_view owner) {
  for (const std::string_view type : serviceTypes) {
    if (owner.size() < type.size() + 2 || !owner.ends_with(type)) continue;
    if (owner[owner.size() - type.size() - 1] == '.') return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> namedInstances(const std::vector<rr>& records) {
  std::vector<std::string> names;
  for (const rr& rec : records) {
    if (rec.Type == typePTR && isServiceType(rec.Name) && !rec.PTR.empty())
      names.push_back(lowerUTF8(rec.PTR));
    else if (rec.Type != typePTR && underServiceType(rec.Name))
      names.push_back(rec.Name);  // owner names come lower-cased from the codec
  }
  return names;
}

void Traffic::heard(IPv4 sender, const std::vector<rr>& records) {
  if (std::find(own_.begin(), own_.end(), sender) != own_.end()) return;
  std::vector<std::string> names = namedInstances(records);
  std::lock_guard lock(mu_);
  ++received_;
  if (hosts_.size() < maxDistinct) hosts_.insert(sender.number());
  for (std::string& name : names) {
    if (names_.size() >= maxDistinct) break;
    names_.insert(std::move(name));
  }
}

TrafficCounts Traffic::counts() const {
  std::lock_guard lock(mu_);
  return {received_, hosts_.size(), names_.size()};
}

}  // namespace corvalite

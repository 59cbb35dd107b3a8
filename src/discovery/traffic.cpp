/*
 * Reduces the mDNS records of each datagram to running counts of datagrams, senders and controller
 * instances named. heard() feeds the two sets under the lock, and counts() reads their sizes under
 * the same lock.
 */
#include "discovery/traffic.h"

#include <algorithm>
#include <string>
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
    // The 2 stands for the dot and at least one character of instance name; it also keeps the
    // index below in range.
    if (owner.size() < type.size() + 2 || !owner.ends_with(type)) continue;
    if (owner[owner.size() - type.size() - 1] == '.') return true;
  }
  return false;
}

}  // namespace

void visitNamedInstances(const std::vector<rr>& records,
                         const std::function<void(std::string_view)>& named) {
  for (const rr& rec : records) {
    if (rec.Type == typePTR && isServiceType(rec.Name) && !rec.PTR.empty())
      named(lowerUTF8(rec.PTR));
    else if (rec.Type != typePTR && underServiceType(rec.Name))
      named(rec.Name);  // owner names come lower-cased from the codec
  }
}

void Traffic::heard(IPv4 sender, const std::vector<rr>& records) {
  // `own_` never changes after construction, so it is read before taking the lock.
  if (std::find(own_.begin(), own_.end(), sender) != own_.end()) return;
  std::lock_guard lock(mu_);
  ++received_;
  if (hosts_.size() < maxDistinct) hosts_.insert(sender.number());
  // Skips the walk over the records once the set is full; the test inside stops a single datagram
  // from passing the bound midway.
  if (names_.size() >= maxDistinct) return;
  visitNamedInstances(records, [this](std::string_view name) {
    if (names_.size() < maxDistinct) names_.insert(std::hash<std::string_view>{}(name));
  });
}

TrafficCounts Traffic::counts() const {
  std::lock_guard lock(mu_);
  return {received_, hosts_.size(), names_.size()};
}

}  // namespace corvalite

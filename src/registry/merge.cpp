// Answer merging: the one place where received records change the table.

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "registry/services.h"
#include "registry/state.h"
#include "registry/write_steps.h"
#include "text/clock.h"
#include "text/lower.h"

namespace corvalite {
namespace {

constexpr std::string_view instanceSeparator = "._";

// The service word for a PTR owner name, or empty for any other owner.
std::string_view serviceWord(const std::string& owner) {
  if (owner == corvaliteService) return corvaliteWord;
  if (owner == wledService) return wledWord;
  return {};
}

// The instance label of a PTR target as received: the text before the first
// "._", or the whole target when there is none or it starts the target.
std::string instanceText(const std::string& target) {
  const std::size_t sep = target.find(instanceSeparator);
  if (sep == std::string::npos || sep == 0) return target;
  return target.substr(0, sep);
}

// The moment and the generation of one call of handle; `used` once any
// device took them.
struct Stamp {
  state& st;
  std::int64_t now = 0;
  std::uint64_t generation = 0;
  bool used = false;

  void put(Device& dev) {
    stampDevice(st, dev, generation);
    used = true;
  }
};

void markSeen(Device& dev, Stamp& stamp) {
  dev.Online = true;
  dev.LastSeen = stamp.now;
  stamp.put(dev);
}

using HostIndex = std::unordered_map<std::string, std::vector<Device*>>;

// Text that lowerUTF8 returns unchanged: ASCII without capitals. A
// responder's names mostly are, and the table is then searched with the
// record's own text instead of a lower-cased copy of it.
bool lowerAlready(std::string_view text) {
  return std::ranges::none_of(
      text, [](char c) { return static_cast<unsigned char>(c) >= 0x80 || (c >= 'A' && c <= 'Z'); });
}

// Stores a name as announced where it differs from its lower-cased form
// (Device::announcedName).
void keepAnnounced(std::string& kept, const std::string& announced, const std::string& lowered) {
  if (announced == lowered) {
    if (!kept.empty()) std::string().swap(kept);
  } else if (kept != announced) {
    kept = announced;
  }
}

// A responder sends an instance's records together (its PTR, SRV, TXT and
// A records in one datagram), and every scan pass is answered again: the
// names this call looked up, with the device found or none, so that each
// costs one search of the table per call, not one per record. Kept only
// for the first few names, so that a datagram of many costs no more than
// the searches themselves.
class Lookups {
 public:
  explicit Lookups(state& st) : st_(st) {}

  // Notes a device that the call found or created under `id`; `id` lives
  // as long as the call (the device's ID, or a record's name).
  void note(std::string_view id, Device* dev) {
    if (seen_.size() < kept) seen_.emplace_back(id, dev);
  }

  // The device with `id`, or null. Valid once the call adds no more
  // devices: a name noted as absent stays so.
  Device* find(const std::string& id) {
    for (const auto& [name, dev] : seen_)
      if (name == id) return dev;
    Device* dev = nullptr;
    if (mayBeDevice(st_, id)) {
      const auto it = st_.devices.find(id);
      if (it != st_.devices.end()) dev = &it->second;
    }
    note(id, dev);
    return dev;
  }

 private:
  // A datagram of answers to one pass holds six to a dozen instances.
  static constexpr std::size_t kept = 32;
  state& st_;
  std::vector<std::pair<std::string_view, Device*>> seen_;
};

// Moves `dev` from the list of its current Host to that of `host`.
void relist(HostIndex& onHost, Device& dev, const std::string& host) {
  if (const auto it = onHost.find(dev.Host); it != onHost.end()) {
    std::erase(it->second, &dev);
    if (it->second.empty()) onHost.erase(it);
  }
  if (!host.empty()) onHost[host].push_back(&dev);
}

// Gives `dev` the address of its host; a device found by address at the IP
// it leaves or takes is listed otherwise from now on, so it is stamped too.
void resolve(state& st, Device& dev, const std::string& address, Stamp& stamp) {
  if (dev.IP == address) return;
  const ListingChanges listing = placeNamed(st, dev, address);
  for (Device* other : {listing.left, listing.taken})
    if (other) stamp.put(*other);
  stamp.put(dev);
}

// Stores the address of an A record. A host that is new while the map is
// full is stored only when a device names it; `false` leaves the record for
// a retry once this datagram's SRV records are in. `changed` gets the hosts
// whose address changed.
bool storeAddress(state& st, const rr& rec, std::vector<const std::string*>& changed) {
  std::string address = dottedIPv4(*rec.IP);
  auto it = st.hosts.find(rec.Name);
  if (it == st.hosts.end()) {
    if (st.hosts.size() >= maxHosts && !st.onHost.contains(rec.Name)) return false;
    it = st.hosts.emplace(rec.Name, std::move(address)).first;
  } else if (it->second != address) {
    it->second = std::move(address);
  } else {
    return true;
  }
  changed.push_back(&it->first);
  return true;
}

}  // namespace

void state::handle(const std::vector<rr>& records) {
  std::lock_guard lock(mu);
  trimChangeLog(*this);
  Stamp stamp{*this, unixMillis(), generation + 1};
  std::vector<const std::string*> addressed;  // hosts whose address changed
  std::vector<const rr*> deferred;            // A records for a new host while the map is full
  std::vector<Device*> moved;                 // devices whose Host changed
  Lookups lookups(*this);

  for (const auto& rec : records) {
    if (rec.Type == typeA && rec.IP && !storeAddress(*this, rec, addressed))
      deferred.push_back(&rec);
  }

  for (const auto& rec : records) {
    if (rec.Type != typePTR) continue;
    const std::string_view word = serviceWord(rec.Name);
    if (word.empty()) continue;
    const bool lower = lowerAlready(rec.PTR);
    std::string lowered = lower ? std::string() : lowerUTF8(rec.PTR);
    const std::string& key = lower ? rec.PTR : lowered;
    Device* dev = nullptr;
    if (mayBeDevice(*this, key)) {
      const auto it = devices.find(key);
      if (it != devices.end()) dev = &it->second;
    }
    if (!dev) {
      if (devices.size() >= maxDevices) continue;
      Device fresh;
      fresh.ID = key;
      fresh.Instance = instanceText(rec.PTR);
      fresh.Name = fresh.Instance;
      fresh.Service = std::string(word);
      dev = &addDevice(*this, key, std::move(fresh));
    }
    lookups.note(dev->ID, dev);
    // Multicast DNS never speaks for a device found by address (addressDeviceID).
    if (dev->byAddress) continue;
    if (word == corvaliteWord) dev->Service = std::string(corvaliteWord);
    keepAnnounced(dev->announcedName, rec.PTR, dev->ID);
    markSeen(*dev, stamp);
  }

  for (const auto& rec : records) {
    Device* const found = lookups.find(rec.Name);
    if (!found || found->byAddress) continue;
    Device& dev = *found;
    if (rec.Type == typeSRV && rec.Target != dev.Host) {
      relist(onHost, dev, rec.Target);
      moved.push_back(&dev);
    }
    // Each pass's answers repeat what the table holds: a copy only for a
    // change.
    if (rec.Type == typeTXT) {
      if (rec.TXT.empty())
        dev.TXT.reset();
      else if (!dev.TXT || *dev.TXT != rec.TXT)
        dev.TXT = rec.TXT;
    } else if (rec.Type == typeSRV) {
      if (dev.Host != rec.Target) dev.Host = rec.Target;
      keepAnnounced(dev.announcedHost, rec.RawTarget, dev.Host);
      dev.Port = rec.Port;
    }
    markSeen(dev, stamp);
  }

  // Only the devices on a host whose address changed, and those that moved
  // to another host, can see their address change: the rest already hold
  // the address of their host.
  for (const rr* rec : deferred) storeAddress(*this, *rec, addressed);
  std::sort(addressed.begin(), addressed.end());
  addressed.erase(std::unique(addressed.begin(), addressed.end()), addressed.end());
  for (const std::string* host : addressed) {
    const auto listed = onHost.find(*host);
    if (listed == onHost.end()) continue;
    for (Device* dev : listed->second) resolve(*this, *dev, hosts.at(*host), stamp);
  }
  for (Device* dev : moved) {
    if (dev->Host.empty()) continue;
    const auto host = hosts.find(dev->Host);
    if (host != hosts.end()) resolve(*this, *dev, host->second, stamp);
  }
  if (stamp.used) generation = stamp.generation;
}

}  // namespace corvalite

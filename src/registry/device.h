#pragma once
// One controller as the device table holds it. Published fields are upper
// camel case; their JSON keys are written by web/devices_document.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "health/health.h"
#include "text/clock.h"

namespace corvalite {

using TextList = std::vector<std::string>;

// What the tool keeps of a device's health (health/health.h). Every device
// has what the tool sees of it by itself: when it added it and its offline
// marks. What its replies told (the last reading, the restarts told from
// them) sits behind a pointer, set at the first reading: a device that the
// tool has only heard of, as a host flooding the table names thousands of,
// costs a pointer for it.
class DeviceHealth {
 public:
  DeviceHealth() = default;
  DeviceHealth(const DeviceHealth& other)
      : FirstSeen(other.FirstSeen),
        offlineMarks(other.offlineMarks),
        read_(other.read_ ? std::make_unique<Health>(*other.read_) : nullptr) {}
  DeviceHealth& operator=(const DeviceHealth& other) {
    if (this != &other) *this = DeviceHealth(other);
    return *this;
  }
  DeviceHealth(DeviceHealth&&) noexcept = default;
  DeviceHealth& operator=(DeviceHealth&&) noexcept = default;
  ~DeviceHealth() = default;

  std::int64_t FirstSeen = 0;     // Unix ms when the tool added the device
  std::int64_t offlineMarks = 0;  // as Health::offlineMarks

  // Records a fetch's reading by recordReading.
  void record(HealthReading reading, Clock::time_point at, std::int64_t atUnix) {
    if (!read_) read_ = std::make_unique<Health>();
    recordReading(*read_, std::move(reading), at, atUnix);
  }

  // The readings and what was told from them, or null before the first.
  const Health* readings() const { return read_.get(); }

  // The whole record, as the health rules take it; unknown values and no
  // restart before the first reading.
  Health value() const {
    Health h = read_ ? *read_ : Health{};
    h.FirstSeen = FirstSeen;
    h.offlineMarks = offlineMarks;
    return h;
  }

 private:
  std::unique_ptr<Health> read_;
};

struct Device {
  std::string ID;        // lower-cased full service-instance name; the map key
  std::string Instance;  // instance label as first received
  std::string Name;      // Instance until a controller reports a name
  std::string Service;   // "corvalite" or "wled"
  std::string Host;      // SRV target, lower case
  std::string IP;        // dotted decimal, empty until known
  std::uint16_t Port = 0;
  std::optional<TextList> TXT;  // absent until a TXT record with strings
  std::string Version;
  std::string MAC;
  std::int64_t LEDs = 0;
  std::string Product;
  bool Online = false;
  std::int64_t LastSeen = 0;  // Unix milliseconds

  // Moment of the last successful info fetch; the zero instant means never.
  Clock::time_point infoAt{};
  // The names as the responder announced them, for the follow-up questions:
  // a responder may match names byte for byte, or fold only ASCII letters.
  // Each is empty while it equals the lower-cased name beside it (ID, Host),
  // as most are: a host that floods the table with names costs no second
  // copy of each (announcedInstance, announcedHostName).
  std::string announcedName;  // full instance name of the latest PTR record
  std::string announcedHost;  // SRV target as received
  // Found by address (see addressDeviceID), not by multicast DNS. Not
  // published: a client tells such a device by its ID and empty Host.
  bool byAddress = false;
  // Its place in state::byArrival, where addDevice put it.
  std::uint32_t arrival = 0;
  // What the info pass read of its health and what the tool saw of it; not
  // in the devices document (the health document shows it).
  DeviceHealth health;
  // The state's generation at this device's latest change (noteChange).
  std::uint64_t generation = 0;
  // Its place among the devices named by multicast DNS at its IP
  // (state::namedAt), so that it leaves that list at once (placeNamed).
  std::size_t namedSlot = 0;
};

// The instance name and the host name as the responder announced them.
inline const std::string& announcedInstance(const Device& d) {
  return d.announcedName.empty() ? d.ID : d.announcedName;
}
inline const std::string& announcedHostName(const Device& d) {
  return d.announcedHost.empty() ? d.Host : d.announcedHost;
}

// A controller that a sweep of addresses found, and that multicast DNS did
// not name, is a device "found by address": its ID is its IP followed by
// ".address" (no service-instance name ends so: those end in "._tcp.local"),
// its Host stays empty and `byAddress` is set. Multicast DNS never speaks
// for it (state::handle), scan cycles leave its Online alone, only a later
// sweep of its address takes it offline, and the devices document leaves it
// out while a device found by multicast DNS has its IP: one controller,
// shown once.
inline std::string addressDeviceID(std::string_view ip) {
  return std::string(ip) + ".address";
}

}  // namespace corvalite

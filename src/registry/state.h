#pragma once
// The discovery state: everything the tool knows, guarded by one mutex.
//
// Every read or write of a field below, and of any Device reachable from
// `devices`, happens with `mu` held. Nobody holds `mu` across network I/O,
// an HTTP request, a pause or the encoding of a document: copy out, unlock,
// then work. Devices are never removed, so a Device& stays valid for the
// life of the process (the info fetcher keeps one across its request).

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "mdns/record.h"
#include "registry/clock.h"
#include "registry/device.h"

namespace corvalite {

struct state {
  std::mutex mu;
  std::unordered_map<std::string, Device> devices;     // key == Device::ID
  std::unordered_map<std::string, std::string> hosts;  // host name -> dotted IPv4
  bool scanning = false;                               // also the scan cycle's single-run guard
  std::int64_t lastScan = 0;                           // Unix ms; 0 until the first cycle
  std::optional<TextList> interfaces;                  // query socket labels of the last cycle
  Clock::time_point lastPoll = Clock::now();

  state() = default;
  state(const state&) = delete;
  state& operator=(const state&) = delete;

  // Merges the records of one datagram into the table; takes `mu` itself.
  void handle(const std::vector<rr>& records);
};

}  // namespace corvalite

#pragma once
// What the tool knows of a controller's health: the values its last
// "/json/info" reply gave, and what the tool saw of it while it ran
// (restarts, dropouts, when it first saw it). In memory only, one per
// Device, so bounded with the table; written with `mu` held, like every
// other field of a Device.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "text/clock.h"

namespace corvalite {

// The health values of one reply; unknown where the reply had none.
struct HealthReading {
  std::optional<std::int16_t> Signal;   // percent
  std::optional<std::int16_t> RSSI;     // dBm
  std::optional<std::int16_t> Channel;  // Wi-Fi channel
  std::string BSSID;                    // the access point; empty when unknown
  std::optional<std::int64_t> Uptime;   // seconds since the controller started
  std::optional<std::int64_t> Heap;     // free bytes
};

struct Health {
  HealthReading Last;          // of the last fetch that decoded
  std::int64_t CheckedAt = 0;  // Unix ms of that fetch; 0: never
  // The latest uptime read and the moment of its fetch: a restart is told
  // against these, however many fetches failed or were skipped since.
  std::optional<std::int64_t> uptimeSeen;
  Clock::time_point uptimeAt{};
  std::int64_t Restarts = 0;
  std::int64_t LastRestart = 0;  // Unix ms of the latest restart seen; 0: none
  // Times a scan cycle marked the device offline at its end while it had
  // been online (markOffline); every one but a pending last is a dropout.
  std::int64_t offlineMarks = 0;
  std::int64_t FirstSeen = 0;  // Unix ms when the tool added the device
};

// Whether a controller that reported `earlier` seconds of uptime at one
// fetch and `later` at a fetch `between` afterwards restarted in between:
// its uptime fell short of `earlier + between` by more than the slack that
// the request times, whole-second rounding and clock drift account for.
bool restartSeen(std::int64_t earlier, std::int64_t later, Clock::duration between);

// Records a fetch's reading in `h`: the values, `atUnix` as CheckedAt, and a
// restart when restartSeen says so against the last uptime read (its time:
// the fetch's less its uptime). `at` is the fetch's moment on Clock.
void recordReading(Health& h, HealthReading reading, Clock::time_point at, std::int64_t atUnix);

// Dropouts seen: offline marks of a device that came back afterwards (an
// offline device's last mark has not come back yet).
std::int64_t dropoutsSeen(const Health& h, bool online);

}  // namespace corvalite

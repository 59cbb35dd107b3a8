#pragma once
// The problems drawn from what the tool knows of each controller's health:
// a pure function from copied facts to a list, most serious first, each
// naming what was seen with its parameters (README: the health document).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/device.h"
#include "registry/health.h"

namespace corvalite {

// One device of the health document, as copied out under `mu`.
struct HealthFacts {
  std::string id;
  std::string name;  // as the page shows it (shownName)
  std::string ip;
  std::string mac;  // normalMAC of the known MAC; empty when unknown
  bool online = false;
  Health health;
};

// The problems, in the order they are listed.
enum class ProblemKey { restarting, dropping, weakSignal, lowMemory, duplicateName, sharedAddress };

// "restarting", "dropping", "weak-signal", ...
std::string_view problemKeyText(ProblemKey key);

// One device's parameters in an entry; only those of its key are set.
struct ProblemDevice {
  std::string id;
  std::int64_t count = 0;                                   // restarting, dropping
  std::int64_t last = 0;                                    // restarting: Unix ms
  std::optional<std::int16_t> signal{}, rssi{}, channel{};  // weak-signal
  std::int64_t bytes = 0;                                   // low-memory
};

struct Problem {
  ProblemKey key = ProblemKey::restarting;
  std::vector<std::string> ids;
  std::vector<ProblemDevice> devices;  // restarting, dropping, weak-signal, low-memory
  std::string name;                    // duplicate-name
  std::string ip;                      // shared-address
};

// Every problem of `facts`, most serious first: keys in ProblemKey's order,
// several entries of one key by lower-cased name or by IP numerically; in an
// entry, ids and devices by id (restarting: count descending, then id).
std::vector<Problem> healthProblems(const std::vector<HealthFacts>& facts);

// The name as the page shows it: a pre-2.0 controller's "WLED" at the
// start (alone, or before '-', '_' or ' '; any case) becomes "Corvalite".
std::string shownName(std::string_view name);

// A MAC as compared: ASCII letters upper-cased, the separators ':', '-',
// '.' and spaces left out ("a4-cf-12-0b-1c-2d" -> "A4CF120B1C2D").
std::string normalMAC(std::string_view mac);

// The device's MAC as the health rules compare it: the value of its "mac="
// TXT string (each host announces its own), else the one /json/info gave;
// empty when neither.
std::string knownMAC(const Device& d);

// The text knownMAC normalizes, as a view of `d`'s own strings: a copy under
// `mu` takes it, and normalizes outside.
std::string_view knownMACText(const Device& d);

}  // namespace corvalite

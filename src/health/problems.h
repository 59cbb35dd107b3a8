#pragma once
// The problems drawn from what the tool knows of each controller's health:
// a pure function from copied facts to a list, most serious first, each
// naming what was seen with its parameters (README: the health document).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "health/health.h"
#include "health/problem_rules.h"

namespace corvalite {

// One device of the health document, as copied out under `mu`.
struct HealthFacts {
  std::string id;
  std::string name;  // as the page shows it (health/names.h: shownName)
  std::string ip;
  std::string mac;  // normalMAC of the known MAC; empty when unknown
  bool online = false;
  Health health;
};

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

}  // namespace corvalite

#pragma once
// The problems drawn from what the tool knows of each controller's health:
// a pure function from copied facts to a list, most serious first, each
// naming what was seen with its parameters (README: the health document).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "health/health.h"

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

// The problems, in the order they are listed.
enum class ProblemKey { restarting, dropping, weakSignal, lowMemory, duplicateName, sharedAddress };

// Whether a rule's value must reach its threshold or stay under it.
enum class Bound { from, below };

// One key's rule: its text in the document, and the threshold of the value
// it looks at (the parameters its entries carry are those of Problem and
// ProblemDevice that the key names).
struct ProblemRule {
  ProblemKey key;
  std::string_view text;
  Bound bound;
  std::int64_t threshold;
};

// Every rule, in ProblemKey's order.
inline constexpr ProblemRule problemRules[] = {
    // Restarts seen while the tool watched: the first one tells.
    {ProblemKey::restarting, "restarting", Bound::from, 1},
    // Dropouts seen: one is a restarted access point or a moved laptop; the
    // second makes it a habit of the device.
    {ProblemKey::dropping, "dropping", Bound::from, 2},
    // Signal in percent, online: below 40 (about -80 dBm) a Wi-Fi link
    // starts losing frames, the controller drops out and its effects stutter.
    {ProblemKey::weakSignal, "weak-signal", Bound::below, 40},
    // Free heap in bytes, online: below this the firmware's own
    // documentation calls it a problem; requests start failing and the
    // controller stops answering.
    {ProblemKey::lowMemory, "low-memory", Bound::below, 10000},
    // Online devices with one shown name: two make a group.
    {ProblemKey::duplicateName, "duplicate-name", Bound::from, 2},
    // Online devices at one IP whose known MACs differ: two make a group.
    {ProblemKey::sharedAddress, "shared-address", Bound::from, 2},
};

constexpr const ProblemRule& problemRule(ProblemKey key) {
  return problemRules[static_cast<std::size_t>(key)];
}

// Whether `value` meets `key`'s threshold.
constexpr bool meetsRule(ProblemKey key, std::int64_t value) {
  const ProblemRule& rule = problemRule(key);
  return rule.bound == Bound::from ? value >= rule.threshold : value < rule.threshold;
}

// "restarting", "dropping", "weak-signal", ...
constexpr std::string_view problemKeyText(ProblemKey key) {
  return problemRule(key).text;
}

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

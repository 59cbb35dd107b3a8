#pragma once
// The health problems' keys, in the order they are listed, each with its
// text in the health document and the threshold its rule applies: the one
// table that the rules (problems.cpp) and the encoding read.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvalite {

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

}  // namespace corvalite

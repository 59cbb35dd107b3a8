#include "web/health_problems.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <utility>

#include "text/ascii.h"
#include "text/lower.h"

namespace corvalite {
namespace {

// Below this signal (percent, about -80 dBm) a Wi-Fi link starts losing
// frames: the controller drops out and its effects stutter.
constexpr std::int16_t weakSignalBelow = 40;
// Below this many free bytes the firmware's own documentation calls the
// heap a problem: requests start failing and the controller stops answering.
constexpr std::int64_t lowHeapBelow = 10000;
// One dropout is a restarted access point or a moved laptop; the second
// makes it a habit of the device.
constexpr std::int64_t droppingFrom = 2;
// A group of this many online devices with one name or one IP is a problem.
constexpr std::size_t sharedFrom = 2;

bool byID(const HealthFacts* a, const HealthFacts* b) {
  return a->id < b->id;
}

std::vector<const HealthFacts*> sortedByID(const std::vector<HealthFacts>& facts) {
  std::vector<const HealthFacts*> out;
  out.reserve(facts.size());
  for (const HealthFacts& f : facts) out.push_back(&f);
  std::sort(out.begin(), out.end(), byID);
  return out;
}

Problem entry(ProblemKey key) {
  Problem p;
  p.key = key;
  return p;
}

void add(Problem& p, ProblemDevice d) {
  p.ids.push_back(d.id);
  p.devices.push_back(std::move(d));
}

void keep(std::vector<Problem>& out, Problem p) {
  if (!p.ids.empty()) out.push_back(std::move(p));
}

Problem restarting(const std::vector<const HealthFacts*>& facts) {
  std::vector<const HealthFacts*> seen;
  for (const HealthFacts* f : facts)
    if (f->health.Restarts > 0) seen.push_back(f);
  std::stable_sort(seen.begin(), seen.end(), [](const HealthFacts* a, const HealthFacts* b) {
    return a->health.Restarts > b->health.Restarts;
  });
  Problem p = entry(ProblemKey::restarting);
  for (const HealthFacts* f : seen)
    add(p, {.id = f->id, .count = f->health.Restarts, .last = f->health.LastRestart});
  return p;
}

Problem dropping(const std::vector<const HealthFacts*>& facts) {
  Problem p = entry(ProblemKey::dropping);
  for (const HealthFacts* f : facts) {
    const std::int64_t dropouts = dropoutsSeen(f->health, f->online);
    if (dropouts >= droppingFrom) add(p, {.id = f->id, .count = dropouts});
  }
  return p;
}

Problem weakSignal(const std::vector<const HealthFacts*>& facts) {
  Problem p = entry(ProblemKey::weakSignal);
  for (const HealthFacts* f : facts) {
    const HealthReading& r = f->health.Last;
    if (f->online && r.Signal && *r.Signal < weakSignalBelow)
      add(p, {.id = f->id, .signal = r.Signal, .rssi = r.RSSI, .channel = r.Channel});
  }
  return p;
}

Problem lowMemory(const std::vector<const HealthFacts*>& facts) {
  Problem p = entry(ProblemKey::lowMemory);
  for (const HealthFacts* f : facts) {
    const std::optional<std::int64_t> heap = f->health.Last.Heap;
    if (f->online && heap && *heap < lowHeapBelow) add(p, {.id = f->id, .bytes = *heap});
  }
  return p;
}

// Online devices grouped by `keyOf` (an empty key is no group), in the
// order of the keys' `order`, groups of sharedFrom or more only.
template <class Key, class KeyOf>
std::vector<std::vector<const HealthFacts*>> groups(const std::vector<const HealthFacts*>& facts,
                                                    KeyOf keyOf) {
  std::map<Key, std::vector<const HealthFacts*>> by;
  for (const HealthFacts* f : facts) {
    if (!f->online) continue;
    if (std::optional<Key> k = keyOf(*f)) by[std::move(*k)].push_back(f);
  }
  std::vector<std::vector<const HealthFacts*>> out;
  for (auto& [key, members] : by)
    if (members.size() >= sharedFrom) out.push_back(std::move(members));
  return out;
}

void duplicateNames(std::vector<Problem>& out, const std::vector<const HealthFacts*>& facts) {
  const auto named =
      groups<std::string>(facts, [](const HealthFacts& f) -> std::optional<std::string> {
        if (f.name.empty()) return std::nullopt;
        return lowerUTF8(f.name);
      });
  for (const auto& group : named) {
    Problem p = entry(ProblemKey::duplicateName);
    for (const HealthFacts* f : group) p.ids.push_back(f->id);
    p.name = group.front()->name;
    out.push_back(std::move(p));
  }
}

// A dotted IPv4 address as its number, for the order; text that is no
// address sorts after every address, by its bytes.
std::pair<std::uint64_t, std::string> ipOrder(std::string_view ip) {
  constexpr std::uint64_t notAnAddress = std::uint64_t{1} << 32;
  std::uint64_t number = 0;
  const char* at = ip.data();
  const char* end = ip.data() + ip.size();
  for (int part = 0; part < 4; ++part) {
    unsigned byte = 0;
    const auto [next, error] = std::from_chars(at, end, byte);
    const bool last = part == 3;
    if (error != std::errc{} || byte > 255 || (last ? next != end : next == end || *next != '.'))
      return {notAnAddress, std::string(ip)};
    number = number << 8 | byte;
    at = last ? next : next + 1;
  }
  return {number, std::string(ip)};
}

bool macsDiffer(const std::vector<const HealthFacts*>& group) {
  const std::string* first = nullptr;
  for (const HealthFacts* f : group) {
    if (f->mac.empty()) continue;
    if (!first)
      first = &f->mac;
    else if (f->mac != *first)
      return true;
  }
  return false;
}

void sharedAddresses(std::vector<Problem>& out, const std::vector<const HealthFacts*>& facts) {
  using Key = std::pair<std::uint64_t, std::string>;
  const auto held = groups<Key>(facts, [](const HealthFacts& f) -> std::optional<Key> {
    if (f.ip.empty()) return std::nullopt;
    return ipOrder(f.ip);
  });
  for (const auto& group : held) {
    if (!macsDiffer(group)) continue;
    Problem p = entry(ProblemKey::sharedAddress);
    for (const HealthFacts* f : group) p.ids.push_back(f->id);
    p.ip = group.front()->ip;
    out.push_back(std::move(p));
  }
}

}  // namespace

std::string_view problemKeyText(ProblemKey key) {
  switch (key) {
    case ProblemKey::restarting:
      return "restarting";
    case ProblemKey::dropping:
      return "dropping";
    case ProblemKey::weakSignal:
      return "weak-signal";
    case ProblemKey::lowMemory:
      return "low-memory";
    case ProblemKey::duplicateName:
      return "duplicate-name";
    case ProblemKey::sharedAddress:
      return "shared-address";
  }
  return "";
}

std::vector<Problem> healthProblems(const std::vector<HealthFacts>& facts) {
  const std::vector<const HealthFacts*> sorted = sortedByID(facts);
  std::vector<Problem> out;
  keep(out, restarting(sorted));
  keep(out, dropping(sorted));
  keep(out, weakSignal(sorted));
  keep(out, lowMemory(sorted));
  duplicateNames(out, sorted);
  sharedAddresses(out, sorted);
  return out;
}

std::string shownName(std::string_view name) {
  constexpr std::string_view legacy = "wled";
  constexpr std::string_view product = "Corvalite";
  if (name.size() < legacy.size() || !equalsNoCase(name.substr(0, legacy.size()), legacy))
    return std::string(name);
  const std::string_view rest = name.substr(legacy.size());
  if (!rest.empty() && rest.front() != '-' && rest.front() != '_' && rest.front() != ' ')
    return std::string(name);
  return std::string(product) + std::string(rest);
}

std::string normalMAC(std::string_view mac) {
  std::string out;
  out.reserve(mac.size());
  for (const char c : mac) {
    if (c == ':' || c == '-' || c == '.' || c == ' ') continue;
    out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

std::string knownMAC(const Device& d) {
  // Each host announces its own TXT strings, while /json/info at an IP that
  // two hosts claim answers for one of them only: the announced MAC first.
  constexpr std::string_view macKey = "mac=";
  if (d.TXT) {
    for (const std::string& entry : *d.TXT) {
      // DNS-SD keys compare without regard to ASCII case.
      const std::string_view text = entry;
      if (text.size() > macKey.size() && equalsNoCase(text.substr(0, macKey.size()), macKey))
        return normalMAC(text.substr(macKey.size()));
    }
  }
  return normalMAC(d.MAC);
}

}  // namespace corvalite

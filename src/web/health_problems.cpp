#include "web/health_problems.h"

#include <algorithm>
#include <charconv>
#include <functional>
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

// The facts for which `when` holds, by id. Only those are sorted: at
// thousands of devices a sort of them all is most of the work.
template <class When>
std::vector<const HealthFacts*> those(const std::vector<HealthFacts>& facts, When when) {
  std::vector<const HealthFacts*> out;
  for (const HealthFacts& f : facts)
    if (when(f)) out.push_back(&f);
  std::sort(out.begin(), out.end(), byID);
  return out;
}

Problem restarting(const std::vector<HealthFacts>& facts) {
  std::vector<const HealthFacts*> seen =
      those(facts, [](const HealthFacts& f) { return f.health.Restarts > 0; });
  std::stable_sort(seen.begin(), seen.end(), [](const HealthFacts* a, const HealthFacts* b) {
    return a->health.Restarts > b->health.Restarts;
  });
  Problem p = entry(ProblemKey::restarting);
  for (const HealthFacts* f : seen)
    add(p, {.id = f->id, .count = f->health.Restarts, .last = f->health.LastRestart});
  return p;
}

Problem dropping(const std::vector<HealthFacts>& facts) {
  Problem p = entry(ProblemKey::dropping);
  const auto dropped = [](const HealthFacts& f) {
    return dropoutsSeen(f.health, f.online) >= droppingFrom;
  };
  for (const HealthFacts* f : those(facts, dropped))
    add(p, {.id = f->id, .count = dropoutsSeen(f->health, f->online)});
  return p;
}

Problem weakSignal(const std::vector<HealthFacts>& facts) {
  Problem p = entry(ProblemKey::weakSignal);
  const auto weak = [](const HealthFacts& f) {
    return f.online && f.health.Last.Signal && *f.health.Last.Signal < weakSignalBelow;
  };
  for (const HealthFacts* f : those(facts, weak)) {
    const HealthReading& r = f->health.Last;
    add(p, {.id = f->id, .signal = r.Signal, .rssi = r.RSSI, .channel = r.Channel});
  }
  return p;
}

Problem lowMemory(const std::vector<HealthFacts>& facts) {
  Problem p = entry(ProblemKey::lowMemory);
  const auto low = [](const HealthFacts& f) {
    return f.online && f.health.Last.Heap && *f.health.Last.Heap < lowHeapBelow;
  };
  for (const HealthFacts* f : those(facts, low))
    add(p, {.id = f->id, .bytes = *f->health.Last.Heap});
  return p;
}

// Groups of sharedFrom or more online devices with equal keys (an empty
// key is no group), in the order of their keys, each by id. One sorted
// vector rather than a map: no allocation per device, and the vector's one
// block goes back to the system once freed.
template <class Key, class KeyOf>
std::vector<std::vector<const HealthFacts*>> groups(const std::vector<HealthFacts>& facts,
                                                    KeyOf keyOf) {
  std::vector<std::pair<Key, const HealthFacts*>> keyed;
  keyed.reserve(facts.size());
  for (const HealthFacts& f : facts) {
    if (!f.online) continue;
    Key k = keyOf(f);
    if (!k.second.empty()) keyed.emplace_back(std::move(k), &f);
  }
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second->id < b.second->id;
  });
  std::vector<std::vector<const HealthFacts*>> out;
  for (std::size_t i = 0, end = 0; i < keyed.size(); i = end) {
    end = i + 1;
    while (end < keyed.size() && keyed[end].first == keyed[i].first) ++end;
    if (end - i < sharedFrom) continue;
    auto& group = out.emplace_back();
    for (std::size_t k = i; k < end; ++k) group.push_back(keyed[k].second);
  }
  return out;
}

// A group of online devices whose shown names are equal without regard to
// case, with that lower-cased name.
struct NameGroup {
  std::string lower;
  std::vector<const HealthFacts*> members;  // by id
};

// The groups among `run` (devices whose lower-cased names share a hash):
// those of sharedFrom or more with equal names.
void nameGroups(std::vector<NameGroup>& out, std::vector<const HealthFacts*> run) {
  std::vector<std::pair<std::string, const HealthFacts*>> named;
  named.reserve(run.size());
  for (const HealthFacts* f : run) named.emplace_back(lowerUTF8(f->name), f);
  std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second->id < b.second->id;
  });
  for (std::size_t i = 0, end = 0; i < named.size(); i = end) {
    end = i + 1;
    while (end < named.size() && named[end].first == named[i].first) ++end;
    if (end - i < sharedFrom) continue;
    NameGroup& group = out.emplace_back();
    group.lower = named[i].first;
    for (std::size_t k = i; k < end; ++k) group.members.push_back(named[k].second);
  }
}

// The online devices are sorted by a hash of their lower-cased names, and
// only those that share a hash are compared as text: a sort of every name
// was most of the problems' work, while duplicates are few.
void duplicateNames(std::vector<Problem>& out, const std::vector<HealthFacts>& facts) {
  std::vector<std::pair<std::size_t, const HealthFacts*>> hashed;
  hashed.reserve(facts.size());
  const std::hash<std::string_view> hash;
  for (const HealthFacts& f : facts)
    if (f.online && !f.name.empty()) hashed.emplace_back(hash(lowerUTF8(f.name)), &f);
  std::sort(hashed.begin(), hashed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<NameGroup> named;
  for (std::size_t i = 0, end = 0; i < hashed.size(); i = end) {
    end = i + 1;
    while (end < hashed.size() && hashed[end].first == hashed[i].first) ++end;
    if (end - i < sharedFrom) continue;
    std::vector<const HealthFacts*> run;
    for (std::size_t k = i; k < end; ++k) run.push_back(hashed[k].second);
    nameGroups(named, std::move(run));
  }
  std::sort(named.begin(), named.end(),
            [](const NameGroup& a, const NameGroup& b) { return a.lower < b.lower; });
  for (const NameGroup& group : named) {
    Problem p = entry(ProblemKey::duplicateName);
    for (const HealthFacts* f : group.members) p.ids.push_back(f->id);
    p.name = group.members.front()->name;
    out.push_back(std::move(p));
  }
}

// A dotted IPv4 address as its number, for the order; text that is no
// address sorts after every address, by its bytes.
std::pair<std::uint64_t, std::string_view> ipOrder(std::string_view ip) {
  constexpr std::uint64_t notAnAddress = std::uint64_t{1} << 32;
  std::uint64_t number = 0;
  const char* at = ip.data();
  const char* end = ip.data() + ip.size();
  for (int part = 0; part < 4; ++part) {
    unsigned byte = 0;
    const auto [next, error] = std::from_chars(at, end, byte);
    const bool last = part == 3;
    if (error != std::errc{} || byte > 255 || (last ? next != end : next == end || *next != '.'))
      return {notAnAddress, ip};
    number = number << 8 | byte;
    at = last ? next : next + 1;
  }
  return {number, ip};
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

void sharedAddresses(std::vector<Problem>& out, const std::vector<HealthFacts>& facts) {
  // Keys are views of the facts' own IPs: no copy per device.
  const auto held = groups<std::pair<std::uint64_t, std::string_view>>(
      facts, [](const HealthFacts& f) { return ipOrder(f.ip); });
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
  std::vector<Problem> out;
  keep(out, restarting(facts));
  keep(out, dropping(facts));
  keep(out, weakSignal(facts));
  keep(out, lowMemory(facts));
  duplicateNames(out, facts);
  sharedAddresses(out, facts);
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

std::string_view announcedMAC(const Device& d) {
  constexpr std::string_view macKey = "mac=";
  if (!d.TXT) return {};
  for (const std::string& entry : *d.TXT) {
    // DNS-SD keys compare without regard to ASCII case.
    const std::string_view text = entry;
    if (text.size() > macKey.size() && equalsNoCase(text.substr(0, macKey.size()), macKey))
      return text.substr(macKey.size());
  }
  return {};
}

std::string_view knownMACText(const Device& d) {
  // Each host announces its own TXT strings, while /json/info at an IP that
  // two hosts claim answers for one of them only: the announced MAC first.
  const std::string_view announced = announcedMAC(d);
  return announced.empty() ? std::string_view(d.MAC) : announced;
}

std::string knownMAC(const Device& d) {
  return normalMAC(knownMACText(d));
}

}  // namespace corvalite

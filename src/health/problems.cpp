#include "health/problems.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <utility>

#include "text/lower.h"

namespace corvalite {
namespace {

// Every rule's place in the table is its key's.
constexpr bool tableInKeyOrder() {
  for (std::size_t i = 0; i < std::size(problemRules); ++i)
    if (static_cast<std::size_t>(problemRules[i].key) != i) return false;
  return true;
}
static_assert(tableInKeyOrder());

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

// Sorts only what is not in order already: a caller that hands the facts
// over by id (the health document's cache) saves most of the sorts, a walk
// instead of thousands of comparisons of ids.
template <class Range, class Less>
void sortUnlessSorted(Range& r, Less less) {
  if (!std::is_sorted(r.begin(), r.end(), less)) std::sort(r.begin(), r.end(), less);
}

// The facts for which `when` holds, by id. Only those are sorted: at
// thousands of devices a sort of them all is most of the work.
template <class When>
std::vector<const HealthFacts*> those(const std::vector<HealthFacts>& facts, When when) {
  std::vector<const HealthFacts*> out;
  for (const HealthFacts& f : facts)
    if (when(f)) out.push_back(&f);
  sortUnlessSorted(out, byID);
  return out;
}

Problem restarting(const std::vector<HealthFacts>& facts) {
  std::vector<const HealthFacts*> seen = those(facts, [](const HealthFacts& f) {
    return meetsRule(ProblemKey::restarting, f.health.Restarts);
  });
  const auto moreRestarts = [](const HealthFacts* a, const HealthFacts* b) {
    return a->health.Restarts > b->health.Restarts;
  };
  if (!std::is_sorted(seen.begin(), seen.end(), moreRestarts))
    std::stable_sort(seen.begin(), seen.end(), moreRestarts);
  Problem p = entry(ProblemKey::restarting);
  for (const HealthFacts* f : seen)
    add(p, {.id = f->id, .count = f->health.Restarts, .last = f->health.LastRestart});
  return p;
}

Problem dropping(const std::vector<HealthFacts>& facts) {
  Problem p = entry(ProblemKey::dropping);
  const auto dropped = [](const HealthFacts& f) {
    return meetsRule(ProblemKey::dropping, dropoutsSeen(f.health, f.online));
  };
  for (const HealthFacts* f : those(facts, dropped))
    add(p, {.id = f->id, .count = dropoutsSeen(f->health, f->online)});
  return p;
}

Problem weakSignal(const std::vector<HealthFacts>& facts) {
  Problem p = entry(ProblemKey::weakSignal);
  const auto weak = [](const HealthFacts& f) {
    return f.online && f.health.Last.Signal &&
           meetsRule(ProblemKey::weakSignal, *f.health.Last.Signal);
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
    return f.online && f.health.Last.Heap && meetsRule(ProblemKey::lowMemory, *f.health.Last.Heap);
  };
  for (const HealthFacts* f : those(facts, low))
    add(p, {.id = f->id, .bytes = *f->health.Last.Heap});
  return p;
}

// Groups of online devices with equal keys, as many as shared-address's rule
// asks (an empty key is no group), in the order of their keys, each by id. One sorted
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
    if (!meetsRule(ProblemKey::sharedAddress, static_cast<std::int64_t>(end - i))) continue;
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
// those with equal names, as many as duplicate-name's rule asks.
void nameGroups(std::vector<NameGroup>& out, std::vector<const HealthFacts*> run) {
  std::vector<std::pair<std::string, const HealthFacts*>> named;
  named.reserve(run.size());
  for (const HealthFacts* f : run) named.emplace_back(lowerUTF8(f->name), f);
  sortUnlessSorted(named, [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second->id < b.second->id;
  });
  for (std::size_t i = 0, end = 0; i < named.size(); i = end) {
    end = i + 1;
    while (end < named.size() && named[end].first == named[i].first) ++end;
    if (!meetsRule(ProblemKey::duplicateName, static_cast<std::int64_t>(end - i))) continue;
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
  // Left in the facts' order where the hashes are (one name for all):
  // each run then stays by id.
  sortUnlessSorted(hashed, [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<NameGroup> named;
  for (std::size_t i = 0, end = 0; i < hashed.size(); i = end) {
    end = i + 1;
    while (end < hashed.size() && hashed[end].first == hashed[i].first) ++end;
    if (!meetsRule(ProblemKey::duplicateName, static_cast<std::int64_t>(end - i))) continue;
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

}  // namespace corvalite

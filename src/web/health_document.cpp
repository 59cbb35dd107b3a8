#include "web/health_document.h"

#include <charconv>
#include <utility>

#include "health/names.h"
#include "registry/known_mac.h"
#include "registry/listed.h"
#include "text/json_string.h"

namespace corvalite {
namespace {

// The raw values only: the shown name and the compared MAC are made from
// them outside `mu` (shownForm).
HealthFacts factsOf(const Device& d) {
  return {d.ID, d.Name, d.IP, std::string(knownMACText(d)), d.Online, d.health.value()};
}

void shownForm(HealthFacts& f) {
  f.name = shownName(f.name);
  f.mac = normalMAC(f.mac);
}

// Through a buffer on the stack: a string per number would be most of the
// encoding's work at thousands of devices.
void appendNumber(std::string& out, std::int64_t n) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, end);
}

template <class T>
void appendOptional(std::string& out, const std::optional<T>& v) {
  if (v)
    appendNumber(out, *v);
  else
    out += "null";
}

// A time in Unix ms, 0 meaning none.
void appendTime(std::string& out, std::int64_t ms) {
  if (ms == 0)
    out += "null";
  else
    appendNumber(out, ms);
}

void appendDevice(std::string& out, const HealthFacts& f) {
  const Health& h = f.health;
  out += "{\"id\":";
  appendJSONString(out, f.id);
  out += ",\"signal\":";
  appendOptional(out, h.Last.Signal);
  out += ",\"rssi\":";
  appendOptional(out, h.Last.RSSI);
  out += ",\"channel\":";
  appendOptional(out, h.Last.Channel);
  out += ",\"bssid\":";
  if (h.Last.BSSID.empty())
    out += "null";
  else
    appendJSONString(out, h.Last.BSSID);
  out += ",\"uptime\":";
  appendOptional(out, h.Last.Uptime);
  out += ",\"heap\":";
  appendOptional(out, h.Last.Heap);
  out += ",\"restarts\":";
  appendNumber(out, h.Restarts);
  out += ",\"lastRestart\":";
  appendTime(out, h.Restarts > 0 ? h.LastRestart : 0);
  out += ",\"dropouts\":";
  appendNumber(out, dropoutsSeen(h, f.online));
  out += ",\"firstSeen\":";
  appendNumber(out, h.FirstSeen);
  out += ",\"checkedAt\":";
  appendTime(out, h.CheckedAt);
  out += '}';
}

void appendIDs(std::string& out, const std::vector<std::string>& ids) {
  out += '[';
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ',';
    appendJSONString(out, ids[i]);
  }
  out += ']';
}

// One device of an entry, with the parameters of the entry's key.
void appendProblemDevice(std::string& out, ProblemKey key, const ProblemDevice& d) {
  out += "{\"id\":";
  appendJSONString(out, d.id);
  switch (key) {
    case ProblemKey::restarting:
      out += ",\"count\":";
      appendNumber(out, d.count);
      out += ",\"last\":";
      appendNumber(out, d.last);
      break;
    case ProblemKey::dropping:
      out += ",\"count\":";
      appendNumber(out, d.count);
      break;
    case ProblemKey::weakSignal:
      out += ",\"signal\":";
      appendOptional(out, d.signal);
      out += ",\"rssi\":";
      appendOptional(out, d.rssi);
      out += ",\"channel\":";
      appendOptional(out, d.channel);
      break;
    case ProblemKey::lowMemory:
      out += ",\"bytes\":";
      appendNumber(out, d.bytes);
      break;
    case ProblemKey::duplicateName:
    case ProblemKey::sharedAddress:
      break;
  }
  out += '}';
}

void appendProblem(std::string& out, const Problem& p) {
  out += "{\"key\":";
  appendJSONString(out, problemKeyText(p.key));
  out += ",\"ids\":";
  appendIDs(out, p.ids);
  switch (p.key) {
    case ProblemKey::duplicateName:
      out += ",\"name\":";
      appendJSONString(out, p.name);
      break;
    case ProblemKey::sharedAddress:
      out += ",\"ip\":";
      appendJSONString(out, p.ip);
      break;
    default:
      out += ",\"devices\":[";
      for (std::size_t i = 0; i < p.devices.size(); ++i) {
        if (i > 0) out += ',';
        appendProblemDevice(out, p.key, p.devices[i]);
      }
      out += ']';
      break;
  }
  out += '}';
}

}  // namespace

namespace {

// Takes out of `facts` those of the devices found by address (the first
// hidden.size() of them, in the same order) that are not listed.
void leaveOutHidden(std::vector<HealthFacts>& facts, const std::vector<bool>& hidden) {
  const std::size_t byAddress = hidden.size();
  std::size_t kept = 0;
  for (std::size_t i = 0; i < byAddress; ++i)
    if (!hidden[i]) std::swap(facts[kept++], facts[i]);
  facts.erase(facts.begin() + static_cast<std::ptrdiff_t>(kept),
              facts.begin() + static_cast<std::ptrdiff_t>(byAddress));
}

}  // namespace

HealthSnapshot readHealthFacts(state& st) {
  HealthSnapshot snap;
  std::vector<HealthFacts>& facts = snap.facts;
  // Devices found by address first, so that leaving some out moves few;
  // whether each is listed, in that order.
  std::vector<bool> hidden;
  {
    std::lock_guard lock(st.mu);
    snap.generation = st.generation;
    facts.reserve(st.byArrival.size());
    // The vector rather than the map: one walk of adjacent pointers.
    for (const Device* d : st.byArrival) {
      facts.push_back(factsOf(*d));
      if (!d->byAddress) continue;
      hidden.push_back(!listed(st, *d));
      std::swap(facts[hidden.size() - 1], facts.back());
    }
  }
  leaveOutHidden(facts, hidden);
  for (HealthFacts& f : facts) shownForm(f);
  return snap;
}

std::string healthDocument(const std::vector<HealthFacts>& facts,
                           const std::vector<Problem>& problems) {
  // About the size of one device's object, so that the body grows once.
  constexpr std::size_t deviceBytes = 256;
  std::string out;
  out.reserve(facts.size() * deviceBytes);
  out += "{\"devices\":[";
  for (std::size_t i = 0; i < facts.size(); ++i) {
    if (i > 0) out += ',';
    appendDevice(out, facts[i]);
  }
  out += "],\"problems\":[";
  for (std::size_t i = 0; i < problems.size(); ++i) {
    if (i > 0) out += ',';
    appendProblem(out, problems[i]);
  }
  out += "]}\n";
  return out;
}

HealthDocumentCache::HealthDocumentCache() : tags_("health") {}

// What changed since the last refresh: each device written since, by its
// place in state::byArrival, with its facts as copied.
struct HealthDocumentCache::Changes {
  std::uint64_t generation = 0;
  std::size_t devices = 0;  // in the table
  struct Written {
    std::size_t arrival;
    bool byAddress;
    bool hidden;
    HealthFacts facts;
  };
  std::vector<Written> written;
};

// False when nothing changed since the last document.
bool HealthDocumentCache::collect(state& st, Changes& out) const {
  std::lock_guard lock(st.mu);
  const std::uint64_t since = built_ ? built_->generation : 0;
  if (built_ && since == st.generation) return false;
  out.generation = st.generation;
  out.devices = st.byArrival.size();
  const auto copy = [&](const Device& d) {
    // A device whose listing changes is stamped (registry/listed.h).
    out.written.push_back({d.arrival, d.byAddress, !listed(st, d), factsOf(d)});
  };
  if (built_ && since >= st.changeLogStart) {
    for (const Device* d : st.changeLog)
      if (d->generation > since) copy(*d);
    // Every device is stamped when it is added; one that was not is copied
    // all the same.
    for (std::size_t i = facts_.size(); i < st.byArrival.size(); ++i)
      if (st.byArrival[i]->generation <= since) copy(*st.byArrival[i]);
  } else {
    out.written.reserve(st.byArrival.size());
    for (const Device* d : st.byArrival) copy(*d);
  }
  return true;
}

namespace {

// Whether the problems read the same of `a` as of `b` (health/problems.h:
// the keys' rules read these and nothing else).
bool sameForProblems(const HealthFacts& a, const HealthFacts& b) {
  const Health& x = a.health;
  const Health& y = b.health;
  return a.id == b.id && a.name == b.name && a.ip == b.ip && a.mac == b.mac &&
         a.online == b.online && x.Restarts == y.Restarts && x.LastRestart == y.LastRestart &&
         dropoutsSeen(x, a.online) == dropoutsSeen(y, b.online) && x.Last.Signal == y.Last.Signal &&
         x.Last.RSSI == y.Last.RSSI && x.Last.Channel == y.Last.Channel &&
         x.Last.Heap == y.Last.Heap;
}

}  // namespace

// Takes in the written devices' facts; their objects leave the last
// document's bytes. True when the problems stay those of the last document:
// no device joined, none changed its listing or a fact the problems read.
bool HealthDocumentCache::apply(Changes& changes) {
  bool same = built_ && changes.devices == facts_.size();
  facts_.resize(changes.devices);
  slots_.resize(changes.devices);
  for (Changes::Written& d : changes.written) {
    shownForm(d.facts);
    Slot& slot = slots_[d.arrival];
    same = same && slot.hidden == d.hidden && sameForProblems(facts_[d.arrival], d.facts);
    facts_[d.arrival] = std::move(d.facts);
    slot = Slot{d.byAddress, d.hidden, notInBody, 0};
  }
  return same;
}

// The listed devices in the document's order, as readHealthFacts gives them:
// the devices found by address first (each swapped in as it comes), those
// not listed left out.
std::vector<std::size_t> HealthDocumentCache::listedOrder() const {
  std::vector<std::size_t> order;
  order.reserve(slots_.size());
  std::size_t byAddress = 0;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    order.push_back(i);
    if (slots_[i].byAddress) std::swap(order[byAddress++], order.back());
  }
  std::size_t kept = 0;
  for (std::size_t k = 0; k < byAddress; ++k)
    if (!slots_[order[k]].hidden) std::swap(order[kept++], order[k]);
  order.erase(order.begin() + static_cast<std::ptrdiff_t>(kept),
              order.begin() + static_cast<std::ptrdiff_t>(byAddress));
  return order;
}

std::shared_ptr<const EncodedDocument> HealthDocumentCache::publish(std::uint64_t generation,
                                                                    bool sameProblems) {
  const std::vector<std::size_t> order = listedOrder();
  std::vector<Problem> problems;
  if (sameProblems) {
    // Their bytes come from the last document.
  } else if (order.size() == facts_.size()) {
    // Nobody left out: the listed devices are facts_, in arrival order.
    problems = healthProblems(facts_);
  } else {
    std::vector<HealthFacts> listed;
    listed.reserve(order.size());
    for (const std::size_t i : order) listed.push_back(facts_[i]);
    problems = healthProblems(listed);
  }
  // Where each object sits in this document; a device left out has none.
  std::vector<Slot> placed(slots_.size());
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    placed[i].byAddress = slots_[i].byAddress;
    placed[i].hidden = slots_[i].hidden;
  }
  auto doc = std::make_shared<EncodedDocument>();
  doc->generation = generation;
  doc->etag = tags_.of(generation);
  std::string& out = doc->body;
  const std::string* last = built_ ? &built_->body : nullptr;
  // About the size of one device's object, so that the body grows once.
  constexpr std::size_t deviceBytes = 256;
  out.reserve(last ? last->size() + deviceBytes : facts_.size() * deviceBytes);
  out += "{\"devices\":[";
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k > 0) out += ',';
    const std::size_t i = order[k];
    const std::size_t at = out.size();
    if (slots_[i].offset != notInBody)
      out.append(*last, slots_[i].offset, slots_[i].size);
    else
      appendDevice(out, facts_[i]);
    placed[i].offset = at;
    placed[i].size = out.size() - at;
  }
  slots_.swap(placed);
  const std::size_t problemsAt = out.size();
  if (sameProblems) {
    out.append(*last, problemsAt_);
  } else {
    out += "],\"problems\":[";
    for (std::size_t i = 0; i < problems.size(); ++i) {
      if (i > 0) out += ',';
      appendProblem(out, problems[i]);
    }
    out += "]}\n";
  }
  problemsAt_ = problemsAt;
  return doc;
}

std::shared_ptr<const EncodedDocument> HealthDocumentCache::current(state& st) {
  std::lock_guard hold(refresh_);
  Changes changes;
  if (!collect(st, changes)) return built_;
  const bool sameProblems = apply(changes);
  built_ = publish(changes.generation, sameProblems);
  return built_;
}

}  // namespace corvalite

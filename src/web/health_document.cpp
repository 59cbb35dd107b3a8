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
  return {d.ID, d.Name, d.IP, std::string(knownMACText(d)), d.Online, d.health};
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

std::shared_ptr<const EncodedDocument> HealthDocumentCache::current(state& st) {
  std::lock_guard hold(refresh_);
  {
    std::lock_guard lock(st.mu);
    if (!built_) {
      // The first document counts as the one of the last cycle seen ended.
      settledScan_ = st.lastScan;
    } else {
      const bool cycleRuns = st.scanning || st.lastScan != settledScan_;
      if (built_->generation == st.generation || cycleRuns) return built_;
    }
  }
  built_ = build(st);
  return built_;
}

void HealthDocumentCache::cycleEnded(state& st) {
  std::lock_guard hold(refresh_);
  std::int64_t ended = 0;
  {
    std::lock_guard lock(st.mu);
    ended = st.lastScan;
    if (built_ && built_->generation == st.generation) {
      settledScan_ = ended;
      return;
    }
  }
  built_ = build(st);
  settledScan_ = ended;
}

std::shared_ptr<const EncodedDocument> HealthDocumentCache::build(state& st) const {
  HealthSnapshot snap = readHealthFacts(st);
  auto doc = std::make_shared<EncodedDocument>();
  doc->generation = snap.generation;
  doc->etag = tags_.of(snap.generation);
  const std::vector<Problem> problems = healthProblems(snap.facts);
  doc->body = healthDocument(snap.facts, problems);
  return doc;
}

}  // namespace corvalite

#include "web/health_document.h"

#include <unordered_set>
#include <utility>

#include "text/json_string.h"

namespace corvalite {
namespace {

// What the copy under the lock takes of one device: its facts, and whether
// it was found by address, which decides (outside the lock) if it is listed.
struct Copied {
  HealthFacts facts;
  bool byAddress = false;
};

HealthFacts factsOf(const Device& d) {
  return {d.ID, shownName(d.Name), d.IP, knownMAC(d), d.Online, d.health};
}

void appendNumber(std::string& out, std::int64_t n) {
  out += std::to_string(n);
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

HealthSnapshot readHealthFacts(state& st) {
  HealthSnapshot snap;
  std::vector<Copied> copied;
  {
    std::lock_guard lock(st.mu);
    snap.generation = st.generation;
    copied.reserve(st.devices.size());
    for (const auto& [id, d] : st.devices) copied.push_back({factsOf(d), d.byAddress});
  }
  std::unordered_set<std::string> multicastIPs;
  for (const Copied& c : copied)
    if (!c.byAddress && !c.facts.ip.empty()) multicastIPs.insert(c.facts.ip);
  snap.facts.reserve(copied.size());
  for (Copied& c : copied) {
    if (c.byAddress && multicastIPs.contains(c.facts.ip)) continue;
    snap.facts.push_back(std::move(c.facts));
  }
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

HealthDocumentCache::HealthDocumentCache() : tagPrefix_(processTag()) {}

std::shared_ptr<const EncodedDocument> HealthDocumentCache::current(state& st) {
  std::lock_guard hold(refresh_);
  {
    std::lock_guard lock(st.mu);
    if (built_ && built_->generation == st.generation) return built_;
  }
  HealthSnapshot snap = readHealthFacts(st);
  auto doc = std::make_shared<EncodedDocument>();
  doc->generation = snap.generation;
  doc->etag = "\"" + tagPrefix_ + "-health-" + std::to_string(snap.generation) + "\"";
  doc->body = healthDocument(snap.facts, healthProblems(snap.facts));
  built_ = std::move(doc);
  return built_;
}

}  // namespace corvalite

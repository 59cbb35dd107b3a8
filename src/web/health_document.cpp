#include "web/health_document.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <functional>
#include <optional>
#include <string_view>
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

namespace {

// Mixes `v` into `h` (the finalizer of SplitMix64).
std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
  h ^= h >> 30;
  h *= 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 27;
  h *= 0x94D049BB133111EBULL;
  return h ^ (h >> 31);
}

std::uint64_t mixText(std::uint64_t h, std::string_view text) {
  return mix(h, std::hash<std::string_view>{}(text));
}

template <class T>
std::uint64_t mixOptional(std::uint64_t h, const std::optional<T>& v) {
  return v ? mix(mix(h, 1), static_cast<std::uint64_t>(*v)) : mix(h, 0);
}

const Health& readingsOf(const Device& d) {
  // Read in place: a copy of the record would copy its texts.
  static const Health none{};
  return d.health.readings() ? *d.health.readings() : none;
}

// A digest of every value of `d` that the problems read (health/problems.h)
// or that decides them (its raw name, MAC text, IP, listing), but for its
// restarts, which are kept as they are: two equal digests and the same
// restarts mean the same problems. The caller holds `mu`.
std::uint64_t problemDigest(const Device& d, bool hidden) {
  const Health& h = readingsOf(d);
  std::uint64_t x = mixText(0, d.ID);
  x = mixText(x, d.Name);
  x = mixText(x, knownMACText(d));
  x = mixText(x, d.IP);
  x = mix(x, static_cast<std::uint64_t>(d.Online) << 1 | static_cast<std::uint64_t>(hidden));
  x = mix(x, static_cast<std::uint64_t>(d.health.offlineMarks));
  x = mixOptional(x, h.Last.Signal);
  x = mixOptional(x, h.Last.RSSI);
  x = mixOptional(x, h.Last.Channel);
  return mixOptional(x, h.Last.Heap);
}

}  // namespace

// What changed since the last refresh: each device written since, by its
// place in state::byArrival, with its facts as copied; and, when the
// problems must be drawn again, every device's facts.
struct HealthDocumentCache::Changes {
  std::uint64_t generation = 0;
  std::size_t devices = 0;  // in the table
  struct Written {
    std::size_t arrival;
    bool byAddress;
    bool hidden;
    std::uint64_t digest;
    Restarts restarts;
  };
  std::vector<Written> written;
  std::vector<HealthFacts> facts;  // of `written`, in its order
  bool sameProblems = false;
  // Only the restarts of some moved (a fetch that counts one more and reads
  // alike otherwise): only the problems' restarting entry is drawn again.
  bool onlyRestarts = false;
  // Only when the problems are drawn again in full and not every device was
  // written: by arrival, the facts of those that were not (the others' are
  // in `facts`).
  std::vector<HealthFacts> all;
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
    const bool hidden = !listed(st, d);
    const Health& h = readingsOf(d);
    out.written.push_back(
        {d.arrival, d.byAddress, hidden, problemDigest(d, hidden), {h.Restarts, h.LastRestart}});
    out.facts.push_back(factsOf(d));
  };
  if (built_ && since >= st.changeLogStart) {
    for (const Device* d : st.changeLog)
      if (d->generation > since) copy(*d);
    // Every device is stamped when it is added; one that was not is copied
    // all the same.
    for (std::size_t i = slots_.size(); i < st.byArrival.size(); ++i)
      if (st.byArrival[i]->generation <= since) copy(*st.byArrival[i]);
  } else if (built_) {
    // The log started afresh after the last document (a cycle wrote every
    // device, then any other write came first): a walk of the stamps finds
    // the devices written since, and only those are copied.
    for (std::size_t i = 0; i < st.byArrival.size(); ++i) {
      const Device& d = *st.byArrival[i];
      if (d.generation > since || i >= slots_.size()) copy(d);
    }
  } else {
    out.written.reserve(st.byArrival.size());
    out.facts.reserve(st.byArrival.size());
    for (const Device* d : st.byArrival) copy(*d);
  }
  const bool sameDevices = built_ && out.devices == slots_.size();
  const bool sameDigests =
      sameDevices && std::ranges::all_of(out.written, [&](const Changes::Written& w) {
        return w.digest == slots_[w.arrival].digest;
      });
  const bool sameRestarts =
      sameDigests && std::ranges::all_of(out.written, [&](const Changes::Written& w) {
        return w.restarts == slots_[w.arrival].restarts;
      });
  out.sameProblems = sameDigests && sameRestarts;
  out.onlyRestarts = sameDigests && !sameRestarts && restartingBytes_ > 0;
  if (!out.sameProblems && !out.onlyRestarts && out.written.size() < st.byArrival.size()) {
    std::vector<bool> wasWritten(st.byArrival.size());
    for (const Changes::Written& w : out.written) wasWritten[w.arrival] = true;
    out.all.resize(st.byArrival.size());
    for (std::size_t i = 0; i < st.byArrival.size(); ++i)
      if (!wasWritten[i]) out.all[i] = factsOf(*st.byArrival[i]);
  }
  return true;
}

// Takes in the written devices' listing and digest; their objects leave the
// last document's bytes.
void HealthDocumentCache::apply(Changes& changes) {
  slots_.resize(changes.devices);
  for (HealthFacts& f : changes.facts) shownForm(f);
  for (const Changes::Written& d : changes.written) {
    Slot& slot = slots_[d.arrival];
    // Its place by ID stays while the devices and their listing do (a
    // change of either draws the problems again, which places them anew).
    // Where its object sits stays for an edit in place (publish writes it
    // anew).
    slot = Slot{d.digest, d.restarts, slot.offset, slot.size, slot.idRank, d.byAddress, d.hidden};
  }
  for (HealthFacts& f : changes.all) shownForm(f);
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

// Puts `all` (by arrival) in the order of the devices' IDs, in place: the
// problems' rules sort by ID and take facts already in order with a walk
// (health/problems.cpp). The order of the last refresh is checked, and
// found again by a sort only when devices came or went.
void HealthDocumentCache::sortByID(std::vector<HealthFacts>& all) {
  const auto idLess = [&](std::uint32_t a, std::uint32_t b) { return all[a].id < all[b].id; };
  if (idOrder_.size() != all.size() || !std::is_sorted(idOrder_.begin(), idOrder_.end(), idLess)) {
    idOrder_.resize(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) idOrder_[i] = static_cast<std::uint32_t>(i);
    std::sort(idOrder_.begin(), idOrder_.end(), idLess);
  }
  // Each cycle of the permutation in turn: place k takes the facts at
  // idOrder_[k].
  std::vector<bool> placed(all.size());
  for (std::size_t start = 0; start < all.size(); ++start) {
    if (placed[start]) continue;
    HealthFacts held = std::move(all[start]);
    std::size_t k = start;
    for (std::size_t from = idOrder_[k]; from != start; k = from, from = idOrder_[k]) {
      all[k] = std::move(all[from]);
      placed[k] = true;
    }
    all[k] = std::move(held);
    placed[k] = true;
  }
}

// The listed devices' facts, for the problems, once their objects are
// written: every device's, moved into one vector by ID (the problems do
// not depend on the order, and sort less when it is theirs), and only the
// listed ones when some are not.
std::vector<HealthFacts> HealthDocumentCache::everyListed(Changes& changes,
                                                          const std::vector<std::size_t>& order) {
  std::vector<HealthFacts> all;
  bool byArrival = changes.all.empty();
  for (std::size_t k = 0; byArrival && k < changes.written.size(); ++k)
    byArrival = changes.written[k].arrival == k;
  if (byArrival) {
    all = std::move(changes.facts);  // every device written, in arrival order
  } else {
    all = std::move(changes.all);
    all.resize(slots_.size());
    for (std::size_t k = 0; k < changes.written.size(); ++k)
      all[changes.written[k].arrival] = std::move(changes.facts[k]);
  }
  if (order.size() != all.size()) {
    // Those left out are taken out of the arrival order first.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < all.size(); ++i)
      if (!slots_[i].hidden && kept++ != i) all[kept - 1] = std::move(all[i]);
    all.resize(kept);
  }
  sortByID(all);
  return all;
}

// Each listed device's place by ID (sortByID's order), for the restarting
// entry's order; those left out have none.
void HealthDocumentCache::rankByID() {
  std::vector<std::uint32_t> arrivalOf;  // of the listed devices, by arrival
  arrivalOf.reserve(idOrder_.size());
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    slots_[i].idRank = notInBody;
    if (!slots_[i].hidden) arrivalOf.push_back(static_cast<std::uint32_t>(i));
  }
  for (std::size_t k = 0; k < idOrder_.size(); ++k)
    slots_[arrivalOf[idOrder_[k]]].idRank = static_cast<std::uint32_t>(k);
}

namespace {

// The JSON string of a device's ID, as its object in `body` at `offset`
// starts with it.
std::pair<std::size_t, std::size_t> encodedIDAt(const std::string& body, std::size_t offset) {
  constexpr std::size_t idAt = std::string_view("{\"id\":").size();
  const std::size_t start = offset + idAt;
  std::size_t at = start + 1;  // past the opening quote
  while (body[at] != '"') at += body[at] == '\\' ? std::size_t{2} : std::size_t{1};
  return {start, at + 1 - start};
}

}  // namespace

// The problems' head and their restarting entry drawn again from the slots:
// the written devices' restarts moved, and nothing else the problems read.
// The entry lists, as health/problems.cpp does, the listed devices that
// restarted, by restarts (most first) and then by ID, with their IDs as
// their objects in `body` (the new document) give them. Then, of `tail`
// (the last problems, from their head), the bytes that it replaces: the
// others follow as they were.
std::size_t HealthDocumentCache::newRestarting(std::string& part, const std::string& body,
                                               std::string_view tail) {
  std::vector<std::uint32_t> seen;
  for (std::size_t i = 0; i < slots_.size(); ++i)
    if (!slots_[i].hidden && meetsRule(ProblemKey::restarting, slots_[i].restarts.count))
      seen.push_back(static_cast<std::uint32_t>(i));
  std::sort(seen.begin(), seen.end(), [&](std::uint32_t a, std::uint32_t b) {
    const Slot& x = slots_[a];
    const Slot& y = slots_[b];
    return x.restarts.count != y.restarts.count ? x.restarts.count > y.restarts.count
                                                : x.idRank < y.idRank;
  });
  const auto appendID = [&](std::uint32_t i) {
    const auto [at, size] = encodedIDAt(body, slots_[i].offset);
    part.append(body, at, size);
  };
  part += problemsHead;
  if (!seen.empty()) {
    part += "{\"key\":";
    appendJSONString(part, problemKeyText(ProblemKey::restarting));
    part += ",\"ids\":[";
    for (std::size_t k = 0; k < seen.size(); ++k) {
      if (k > 0) part += ',';
      appendID(seen[k]);
    }
    part += "],\"devices\":[";
    for (std::size_t k = 0; k < seen.size(); ++k) {
      if (k > 0) part += ',';
      part += "{\"id\":";
      appendID(seen[k]);
      part += ",\"count\":";
      appendNumber(part, slots_[seen[k]].restarts.count);
      part += ",\"last\":";
      appendNumber(part, slots_[seen[k]].restarts.last);
      part += '}';
    }
    part += "]}";
  }
  // The other entries follow after a comma, or the closing brackets do.
  const bool hadEntry = restartingBytes_ > problemsHead.size();
  std::size_t replaced = restartingBytes_;
  if (hadEntry && seen.empty() && tail[replaced] == ',') ++replaced;
  restartingBytes_ = part.size();
  if (!hadEntry && !seen.empty() && tail[replaced] != ']') part += ',';
  return replaced;
}

// Draws the problems again from every listed device's facts, at the end of
// `out`.
void HealthDocumentCache::appendProblems(std::string& out, Changes& changes,
                                         const std::vector<std::size_t>& order) {
  const std::size_t problemsAt = out.size();
  const std::vector<Problem> problems = healthProblems(everyListed(changes, order));
  rankByID();
  out += problemsHead;
  // The restarting entry comes first when there is one.
  restartingBytes_ = problemsHead.size();
  for (std::size_t i = 0; i < problems.size(); ++i) {
    if (i > 0) out += ',';
    appendProblem(out, problems[i]);
    if (i == 0 && problems[i].key == ProblemKey::restarting)
      restartingBytes_ = out.size() - problemsAt;
  }
  out += "]}\n";
}

std::shared_ptr<EncodedDocument> HealthDocumentCache::publish(Changes& changes) {
  order_ = listedOrder();
  const std::vector<std::size_t>& order = order_;
  // The written devices' facts by arrival, for their objects.
  std::vector<HealthFacts*> written(slots_.size(), nullptr);
  for (std::size_t k = 0; k < changes.written.size(); ++k)
    written[changes.written[k].arrival] = &changes.facts[k];
  auto doc = std::make_shared<EncodedDocument>();
  doc->generation = changes.generation;
  doc->etag = tags_.of(changes.generation);
  std::string& out = doc->body;
  const std::string* last = built_ ? &built_->body : nullptr;
  out.reserve(last ? last->size() + deviceBytes : slots_.size() * deviceBytes);
  out += "{\"devices\":[";
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k > 0) out += ',';
    const std::size_t i = order[k];
    const std::size_t at = out.size();
    // A device listed now and in the last document was written when its
    // listing changed: every other has its bytes there.
    if (written[i])
      appendDevice(out, *written[i]);
    else
      out.append(*last, slots_[i].offset, slots_[i].size);
    slots_[i].offset = static_cast<std::uint32_t>(at);
    slots_[i].size = static_cast<std::uint32_t>(out.size() - at);
  }
  // A device left out has no bytes in this document.
  for (Slot& slot : slots_)
    if (slot.hidden) slot.offset = notInBody;
  const std::size_t problemsAt = out.size();
  if (changes.sameProblems) {
    out.append(*last, problemsAt_);
  } else if (changes.onlyRestarts) {
    const std::string_view tail = std::string_view(*last).substr(problemsAt_);
    std::string part;
    const std::size_t replaced = newRestarting(part, out, tail);
    out += part;
    out.append(tail.substr(replaced));
  } else {
    appendProblems(out, changes, order);
  }
  problemsAt_ = problemsAt;
  return doc;
}

// As publish, but in the last document's own body, which no one else holds:
// its pages are the process's already (a fresh body of a few megabytes is a
// page fault per 4 kB), and only the written devices' objects and the
// problems are written. For a few devices written whose listing stayed, so
// that the order of the last document (order_) holds.
std::shared_ptr<EncodedDocument> HealthDocumentCache::publishInPlace(Changes& changes,
                                                                     std::string body) {
  // Back to front, so that each object's offset holds when it is replaced.
  std::vector<std::size_t> edits;  // into changes.written
  for (std::size_t k = 0; k < changes.written.size(); ++k)
    if (!changes.written[k].hidden) edits.push_back(k);
  std::sort(edits.begin(), edits.end(), [&](std::size_t a, std::size_t b) {
    return slots_[changes.written[a].arrival].offset > slots_[changes.written[b].arrival].offset;
  });
  std::string object;
  for (const std::size_t k : edits) {
    Slot& slot = slots_[changes.written[k].arrival];
    object.clear();
    appendDevice(object, changes.facts[k]);
    body.replace(slot.offset, slot.size, object);
    slot.size = static_cast<std::uint32_t>(object.size());
  }
  // Every object after an edited one moved by the change in its size.
  std::size_t at = std::string_view("{\"devices\":[").size();
  bool first = true;
  for (const std::size_t i : order_) {
    if (!first) ++at;  // the comma
    first = false;
    slots_[i].offset = static_cast<std::uint32_t>(at);
    at += slots_[i].size;
  }
  const std::size_t problemsAt = at;
  if (changes.onlyRestarts) {
    std::string part;
    const std::size_t replaced =
        newRestarting(part, body, std::string_view(body).substr(problemsAt));
    body.replace(problemsAt, replaced, part);
  } else if (!changes.sameProblems) {
    body.resize(problemsAt);
    appendProblems(body, changes, order_);
  }
  problemsAt_ = problemsAt;
  auto doc = std::make_shared<EncodedDocument>();
  doc->generation = changes.generation;
  doc->etag = tags_.of(changes.generation);
  doc->body = std::move(body);
  return doc;
}

// Whether the written devices can be edited into the last document's body:
// few, the same devices, and each listed as before.
bool HealthDocumentCache::editable(const Changes& changes) const {
  if (!built_ || changes.devices != slots_.size() || changes.written.size() > inPlaceEdits)
    return false;
  return std::ranges::all_of(changes.written, [&](const Changes::Written& w) {
    const Slot& slot = slots_[w.arrival];
    return slot.hidden == w.hidden && slot.byAddress == w.byAddress &&
           (w.hidden || slot.offset != notInBody);
  });
}

std::shared_ptr<const EncodedDocument> HealthDocumentCache::refresh(
    state& st, bool mayWait, const std::function<void()>& beforePublishing) {
  std::shared_ptr<const EncodedDocument> doc = encode(st, mayWait);
  if (!doc) return built_;
  if (beforePublishing) beforePublishing();
  std::shared_ptr<const EncodedDocument> last;  // freed once published_ is let go
  {
    std::lock_guard look(published_);
    last = std::exchange(built_, doc);
  }
  return doc;
}

std::shared_ptr<const EncodedDocument> HealthDocumentCache::encode(state& st, bool mayWait) {
  Changes changes;
  if (!collect(st, changes)) return nullptr;
  std::optional<std::string> reused;
  if (mayWait && editable(changes)) {
    // Readers wait for this refresh meanwhile (refresh_ is held): a
    // document that no one holds is one that no read is sending.
    std::lock_guard look(published_);
    if (built_.use_count() == 1) {
      // Orders the last other holder's reads of the body, which its
      // release of the document ended, before the edits.
      std::atomic_thread_fence(std::memory_order_acquire);
      // Made by publish, never const itself: its body is this cache's to move.
      reused = std::move(const_cast<EncodedDocument&>(*built_).body);
      built_.reset();
    }
  }
  apply(changes);
  return reused ? publishInPlace(changes, std::move(*reused)) : publish(changes);
}

bool HealthDocumentCache::standing(state& st) const {
  std::lock_guard lock(st.mu);
  const bool cycleRuns = st.scanning || st.lastScan != settledScan_;
  return built_->generation == st.generation || cycleRuns;
}

std::shared_ptr<const EncodedDocument> HealthDocumentCache::published(state& st) {
  std::lock_guard look(published_);
  if (built_ && standing(st)) return built_;
  return nullptr;
}

void HealthDocumentCache::settle(std::int64_t scan) {
  std::lock_guard look(published_);
  settledScan_ = scan;
}

std::shared_ptr<const EncodedDocument> HealthDocumentCache::current(state& st) {
  // Without waiting for a refresh that runs: one at a cycle's end leaves
  // the document of before the cycle standing until it publishes.
  if (auto doc = published(st)) return doc;
  std::lock_guard hold(refresh_);
  if (built_) {
    if (standing(st)) return built_;
  } else {
    std::int64_t last = 0;
    {
      std::lock_guard lock(st.mu);
      last = st.lastScan;
    }
    // The first document counts as the one of the last cycle seen ended.
    settle(last);
  }
  return refresh(st, /*mayWait=*/true);
}

void HealthDocumentCache::cycleEnded(state& st, const std::function<void()>& beforePublishing) {
  std::lock_guard hold(refresh_);
  std::int64_t ended = 0;
  bool unchanged = false;
  {
    std::lock_guard lock(st.mu);
    ended = st.lastScan;
    unchanged = built_ && built_->generation == st.generation;
  }
  if (!unchanged)
    refresh(st, /*mayWait=*/false, beforePublishing);
  else if (beforePublishing)
    beforePublishing();
  settle(ended);
}

}  // namespace corvalite

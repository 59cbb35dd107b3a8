#include "web/devices_document.h"

#include <algorithm>
#include <string_view>

#include "registry/listed.h"
#include "registry/services.h"
#include "text/json_string.h"
#include "text/lower.h"
#include "web/display_order.h"

namespace corvalite {
namespace {

void appendKey(std::string& out, std::string_view key) {
  out += '"';
  out += key;
  out += "\":";
}

void appendText(std::string& out, std::string_view key, std::string_view value) {
  appendKey(out, key);
  appendJSONString(out, value);
  out += ',';
}

void appendInt(std::string& out, std::string_view key, std::int64_t value) {
  appendKey(out, key);
  out += std::to_string(value);
  out += ',';
}

void appendTextList(std::string& out, const std::optional<TextList>& list) {
  if (!list || list->empty()) {
    out += "null";
    return;
  }
  out += '[';
  for (size_t i = 0; i < list->size(); ++i) {
    if (i) out += ',';
    appendJSONString(out, (*list)[i]);
  }
  out += ']';
}

}  // namespace

void appendDeviceObject(std::string& out, const Device& d) {
  out += '{';
  appendText(out, "id", d.ID);
  appendText(out, "instance", d.Instance);
  appendText(out, "name", d.Name);
  appendText(out, "service", d.Service);
  appendText(out, "host", d.Host);
  appendText(out, "ip", d.IP);
  appendInt(out, "port", d.Port);
  appendKey(out, "txt");
  appendTextList(out, d.TXT);
  out += ',';
  appendText(out, "version", d.Version);
  appendText(out, "mac", d.MAC);
  appendInt(out, "leds", d.LEDs);
  appendText(out, "product", d.Product);
  appendKey(out, "online");
  out += d.Online ? "true," : "false,";
  appendKey(out, "lastSeen");
  out += std::to_string(d.LastSeen);
  out += '}';
}

void appendDocumentTail(std::string& out, const std::optional<TextList>& interfaces,
                        std::int64_t lastScan, bool scanning) {
  out += "],\"interfaces\":";
  appendTextList(out, interfaces);
  out += ",\"lastScan\":";
  out += std::to_string(lastScan);
  out += ",\"scanning\":";
  out += scanning ? "true" : "false";
  out += "}\n";
}

namespace {

// Past one changed device in this many, the whole order is built and sorted
// again rather than changed slot by slot.
constexpr std::size_t sortAllShare = 8;

// Room for the head and the tail around the devices' objects.
constexpr std::size_t frameBytes = 128;

}  // namespace

// What a refresh copies under the lock.
struct DevicesDocumentCache::Changes {
  std::uint64_t generation = 0;
  std::vector<Device> devices;  // those written since the last refresh
  std::vector<bool> listed;     // each one's listed(), as the registry answers it
  std::optional<TextList> interfaces;
  std::int64_t lastScan = 0;
  bool scanning = false;
};

DevicesDocumentCache::DevicesDocumentCache() : tags_("") {}

std::shared_ptr<const EncodedDocument> DevicesDocumentCache::current(state& st) {
  std::lock_guard hold(refresh_);
  Changes changes;
  if (collect(st, changes)) apply(changes);
  return built_;
}

// Copies what changed since the last refresh; false when nothing did. The
// state's change log names the devices stamped since, unless it started
// afresh after that refresh; then the table is walked.
bool DevicesDocumentCache::collect(state& st, Changes& out) {
  std::lock_guard lock(st.mu);
  const std::uint64_t since = built_ ? built_->generation : 0;
  if (built_ && since == st.generation) return false;
  const auto copy = [&](const Device& device) {
    out.devices.push_back(device);
    out.listed.push_back(listed(st, device));
  };
  if (built_ && since >= st.changeLogStart) {
    for (const Device* device : st.changeLog)
      if (device->generation > since) copy(*device);
  } else {
    for (const auto& [id, device] : st.devices)
      if (!built_ || device.generation > since) copy(device);
  }
  out.generation = st.generation;
  out.interfaces = st.interfaces;
  out.lastScan = st.lastScan;
  out.scanning = st.scanning;
  return true;
}

namespace {

DisplayKey keyOf(const auto& entry) {
  return DisplayKey{entry.online, entry.corvalite, entry.lowerName, entry.id};
}

bool entryBefore(const auto* a, const auto* b) {
  return displayBefore(keyOf(*a), keyOf(*b));
}

}  // namespace

// Encodes the changed devices, puts them in order and joins the document.
// A few changes move single slots; many (a scan pass, the end of a cycle)
// order the whole table again when any moved, which then costs less than
// finding each slot.
void DevicesDocumentCache::apply(Changes& changes) {
  const bool many = changes.devices.size() * sortAllShare > order_.size();
  std::vector<Entry*> moved;  // new, or with a key that may change its place
  bool leaving = false;       // a slot is marked to be taken out
  for (std::size_t i = 0; i < changes.devices.size(); ++i) {
    const Device& device = changes.devices[i];
    const bool listed = changes.listed[i];
    auto [it, fresh] = entries_.try_emplace(device.ID);
    Entry& entry = it->second;
    std::string lowerName = lowerUTF8(device.Name);
    const bool corvalite = device.Service == corvaliteWord;
    const bool moves = fresh || entry.online != device.Online || entry.corvalite != corvalite ||
                       entry.lowerName != lowerName;
    if (!fresh && !many) {
      // Found by the key it had; its bytes in the last document are stale.
      Slot& slot = slotOf(entry);
      slot.offset = notInBody;
      slot.hidden = !listed;
      slot.leaving = moves;
      leaving = leaving || moves;
    }
    if (moves) moved.push_back(&entry);
    encode(entry, device, listed, std::move(lowerName), corvalite);
  }
  if (!many) {
    place(moved, leaving);
  } else {
    // Every slot loses its place in the last document: each entry takes
    // its bytes back first.
    keepBytes();
    if (!moved.empty())
      orderAll();
    else
      forgetBodies();
  }
  publish(changes);
}

void DevicesDocumentCache::encode(Entry& entry, const Device& device, bool listed,
                                  std::string lowerName, bool corvalite) {
  entry.listed = listed;
  entry.online = device.Online;
  entry.corvalite = corvalite;
  entry.lowerName = std::move(lowerName);
  entry.id = device.ID;
  entry.json.clear();
  appendDeviceObject(entry.json, device);
}

// Joins the document of `changes.generation`; its body goes back to the
// pool once the last holder lets go of it.
void DevicesDocumentCache::publish(const Changes& changes) {
  std::shared_ptr<EncodedDocument> doc(new EncodedDocument, [pool = bodies_](EncodedDocument* d) {
    pool->give(std::move(d->body));
    delete d;
  });
  doc->generation = changes.generation;
  doc->etag = tags_.of(changes.generation);
  doc->body = bodies_->take();
  join(doc->body);
  appendDocumentTail(doc->body, changes.interfaces, changes.lastScan, changes.scanning);
  built_ = std::move(doc);
}

// The slot of an entry that is in the order, found by its current key.
DevicesDocumentCache::Slot& DevicesDocumentCache::slotOf(const Entry& entry) {
  const DisplayKey key = keyOf(entry);
  const auto it = std::lower_bound(
      order_.begin(), order_.end(), key,
      [](const Slot& s, const DisplayKey& k) { return displayBefore(keyOf(*s.entry), k); });
  if (it != order_.end() && it->entry == &entry) return *it;
  // Not reached while the order is sorted; a walk keeps the bytes right anyway.
  return *std::find_if(order_.begin(), order_.end(),
                       [&](const Slot& s) { return s.entry == &entry; });
}

// Many changed, none moved (a scan pass that saw every device again): the
// order stands, and every object is taken from its entry.
void DevicesDocumentCache::keepBytes() {
  for (const Slot& slot : order_) keepBytes(slot);
}

void DevicesDocumentCache::keepBytes(const Slot& slot) {
  if (slot.offset == notInBody || !slot.entry->json.empty() || !built_) return;
  slot.entry->json.assign(built_->body, slot.offset, slot.size);
}

void DevicesDocumentCache::forgetBodies() {
  for (Slot& slot : order_) {
    slot.offset = notInBody;
    slot.hidden = !slot.entry->listed;
  }
}

// Every entry in a fresh order, none with bytes in the last document.
void DevicesDocumentCache::orderAll() {
  order_.clear();
  order_.reserve(entries_.size());
  for (auto& [id, entry] : entries_) order_.push_back(Slot{&entry, notInBody, 0, !entry.listed});
  std::sort(order_.begin(), order_.end(),
            [](const Slot& a, const Slot& b) { return entryBefore(a.entry, b.entry); });
}

// Takes out the slots marked leaving and puts `moved` in their places: each
// by binary search, the runs between copied without being compared. A host
// that keeps naming new devices costs a pass over the order, not a sort.
void DevicesDocumentCache::place(std::vector<Entry*>& moved, bool leaving) {
  if (leaving) std::erase_if(order_, [](const Slot& s) { return s.leaving; });
  if (moved.empty()) return;
  std::sort(moved.begin(), moved.end(), [](Entry* a, Entry* b) { return entryBefore(a, b); });
  // Built in the room of an earlier order: fresh memory costs page faults.
  std::vector<Slot>& merged = spareOrder_;
  merged.clear();
  merged.reserve(order_.size() + moved.size());
  auto from = order_.begin();
  for (Entry* e : moved) {
    const auto to = std::upper_bound(from, order_.end(), e, [](const Entry* x, const Slot& s) {
      return entryBefore(x, s.entry);
    });
    merged.insert(merged.end(), from, to);
    merged.push_back(Slot{e, notInBody, 0, !e->listed});
    from = to;
  }
  merged.insert(merged.end(), from, order_.end());
  order_.swap(merged);
}

// The head and the devices' objects in display order, up to the tail. An
// object that did not change is copied from the last document, read in
// order, rather than gathered from its entry; every slot learns where its
// object now sits.
void DevicesDocumentCache::join(std::string& out) {
  const std::string* last = built_ ? &built_->body : nullptr;
  out.reserve(frameBytes + (last ? last->size() : 0));
  out += documentHead;
  bool first = true;
  for (Slot& slot : order_) {
    if (slot.hidden) {
      keepBytes(slot);
      slot.offset = notInBody;
      continue;
    }
    if (!first) out += ',';
    first = false;
    const std::size_t at = out.size();
    if (slot.offset != notInBody) {
      out.append(*last, slot.offset, slot.size);
    } else {
      out += slot.entry->json;
      slot.size = slot.entry->json.size();
      // The document holds the bytes now; the entry holds them again only
      // when its place there is lost (keepBytes).
      std::string().swap(slot.entry->json);
    }
    slot.offset = at;
  }
}

}  // namespace corvalite

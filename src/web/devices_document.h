#pragma once
// The devices document: every Device, in the display order (display_order.h)
// with the scan state around them, as one compact JSON object and a line
// feed; a device found by address is left out while a device found by
// multicast DNS has its IP (registry/listed.h).

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "registry/device.h"
#include "registry/state.h"
#include "web/body_pool.h"
#include "web/encoded_document.h"

namespace corvalite {

// The document's parts: its head, one device's object, and everything after
// the devices' objects (the end of their array, the other three keys and
// the final line feed).
inline constexpr std::string_view documentHead = "{\"devices\":[";
void appendDeviceObject(std::string& out, const Device& d);
void appendDocumentTail(std::string& out, const std::optional<TextList>& interfaces,
                        std::int64_t lastScan, bool scanning);

// The document of the state's latest generation, encoded once per
// generation (encoded_document.h: the design both caches share). A refresh copies under `mu` only
// the devices written since the last one and encodes them after releasing it; the others keep their
// bytes. Safe to use from several threads.
//
// Between refreshes: `order_` holds every entry once, sorted by
// displayBefore on the entry's key; where a slot's offset is not notInBody,
// the `size` bytes at that offset of the last document are the slot's
// entry's JSON; an entry's `listed` is the registry's answer at its last
// copy (the writers stamp a device whose answer changes).
class DevicesDocumentCache {
 public:
  DevicesDocumentCache();
  DevicesDocumentCache(const DevicesDocumentCache&) = delete;
  DevicesDocumentCache& operator=(const DevicesDocumentCache&) = delete;

  // Takes `st.mu` itself; the caller must not hold it.
  std::shared_ptr<const EncodedDocument> current(state& st);

 private:
  struct Entry {
    bool online = false;
    bool corvalite = false;
    std::string lowerName;
    std::string id;
    bool listed = true;  // registry/listed.h
    // The device's object while it has no place in the last document (new,
    // changed, left out or about to be ordered again); empty otherwise, so
    // that each object is held once, in the document.
    std::string json;
  };
  static constexpr std::size_t notInBody = static_cast<std::size_t>(-1);
  // An entry's place in the display order, and where its object sits in the
  // last document (notInBody when it is not there or changed since).
  struct Slot {
    Entry* entry = nullptr;
    std::size_t offset = notInBody;
    std::size_t size = 0;
    bool hidden = false;   // the entry's !listed, read without reaching for it
    bool leaving = false;  // to be taken out: its place may change
  };
  struct Changes;

  bool collect(state& st, Changes& out);
  void apply(Changes& changes);
  void encode(Entry& entry, const Device& device, bool listed, std::string lowerName,
              bool corvalite);
  void publish(const Changes& changes);
  Slot& slotOf(const Entry& entry);
  void keepBytes();
  void keepBytes(const Slot& slot);
  void forgetBodies();
  void orderAll();
  void place(std::vector<Entry*>& moved, bool leaving);
  void join(std::string& out);

  std::mutex refresh_;  // one refresh at a time; later callers take its result
  DocumentTags tags_;
  std::unordered_map<std::string, Entry> entries_;  // by device ID
  std::vector<Slot> order_;                         // entries_ in display order
  std::vector<Slot> spareOrder_;                    // room for the next order
  std::shared_ptr<const EncodedDocument> built_;
  // Shared with the documents handed out, which give their bodies back to it
  // when the last holder lets go, even after the cache is gone.
  std::shared_ptr<BodyPool> bodies_ = std::make_shared<BodyPool>();
};

}  // namespace corvalite

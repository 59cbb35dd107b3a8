#pragma once
// The health document: each listed device's health values and what the
// tool saw of it, and the problems drawn from them (health/problems.h), as
// one compact JSON object and a line feed. It lists the devices that the
// devices document lists (registry/listed.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "health/problems.h"
#include "registry/state.h"
#include "web/encoded_document.h"

namespace corvalite {

// The listed devices' facts, copied under `mu` (taken here; the caller must
// not hold it), with the generation they are of.
struct HealthSnapshot {
  std::uint64_t generation = 0;
  std::vector<HealthFacts> facts;
};
HealthSnapshot readHealthFacts(state& st);

// The document of `facts` and the problems drawn from them.
std::string healthDocument(const std::vector<HealthFacts>& facts,
                           const std::vector<Problem>& problems);

// The document of the state's latest generation, encoded once per
// generation (encoded_document.h: the design both caches share): every
// value it shows is a device's field, written with noteChange, so a tag of
// the generation never outlives its body. A poll while nothing changed
// costs a look at the generation. Safe to use from several threads; each
// call takes `st.mu` itself (the caller must not hold it).
//
// While a scan cycle and its info pass run (from the cycle's start, while
// `scanning` is set or `lastScan` differs from the one cycleEnded last
// saw), the document stays the one of before the cycle: its tag moves
// once the pass's values are all in, which is how a reader knows that the
// pass has ended, and a read meanwhile neither encodes nor sends the
// document again (with the tag, it gets 304). That holds until the
// cycle's end has encoded the new one: a read does not wait for it.
//
// A refresh copies under `mu` only the devices written since the last one
// (the state's change log) and encodes only their objects; every other
// device's object is copied from the last document. The problems' bytes
// come from it too unless a written device changed a value the problems
// read (a digest of them kept per device; a fetch that reads the same
// values again changes none), and only then are every device's facts
// copied and the problems drawn again; when only some restarts moved, only
// the problems' restarting entry is drawn again, from the slots. Between
// refreshes `slots_` holds, by arrival (state::byArrival), each device's
// listing, digest, restarts, place by ID and where its object sits in the
// last document, and `problemsAt_` where the problems start in it.
class HealthDocumentCache {
 public:
  HealthDocumentCache();
  HealthDocumentCache(const HealthDocumentCache&) = delete;
  HealthDocumentCache& operator=(const HealthDocumentCache&) = delete;

  // The document that a GET answers.
  std::shared_ptr<const EncodedDocument> current(state& st);

  // A cycle and its info pass have ended (scan's afterCycle): encodes the
  // document of now, which GETs answer from then on. `beforePublishing`
  // runs once the encoding's copies are freed and before the new document
  // is answered (the tool gives the freed pages back there), or once it is
  // seen that nothing changed.
  void cycleEnded(state& st, const std::function<void()>& beforePublishing = {});

 private:
  // A document is a few megabytes: 32 bits hold its offsets, and a slot
  // costs 40 bytes a device.
  static constexpr std::uint32_t notInBody = static_cast<std::uint32_t>(-1);
  // What the problems' restarting entry shows of a device.
  struct Restarts {
    std::int64_t count = 0;
    std::int64_t last = 0;  // Unix ms
    bool operator==(const Restarts&) const = default;
  };
  struct Slot {
    std::uint64_t digest = 0;  // of the other values the problems read
    Restarts restarts;
    std::uint32_t offset = notInBody;  // of its object in the last document
    std::uint32_t size = 0;
    std::uint32_t idRank = notInBody;  // its place by ID among the listed
    bool byAddress = false;
    bool hidden = false;  // a device found by address, not listed
  };
  static constexpr std::string_view problemsHead = "],\"problems\":[";
  // About the size of one device's object, so that a body grows once.
  static constexpr std::size_t deviceBytes = 256;
  // Each edit in place moves the body's tail (a copy within pages that are
  // there); past a few, a fresh body costs less.
  static constexpr std::size_t inPlaceEdits = 8;
  struct Changes;

  bool collect(state& st, Changes& out) const;
  void apply(Changes& changes);
  std::vector<std::size_t> listedOrder() const;
  std::shared_ptr<EncodedDocument> publish(Changes& changes);
  std::shared_ptr<EncodedDocument> publishInPlace(Changes& changes, std::string body);
  bool editable(const Changes& changes) const;
  void appendProblems(std::string& out, Changes& changes, const std::vector<std::size_t>& order);
  std::vector<HealthFacts> everyListed(Changes& changes, const std::vector<std::size_t>& order);
  void sortByID(std::vector<HealthFacts>& all);
  void rankByID();
  std::size_t newRestarting(std::string& part, const std::string& body, std::string_view tail);
  // Encodes the document of now, if anything changed; refresh_ is held.
  // With `mayWait` (a read's refresh, which other reads wait for anyway),
  // a few devices written may be edited into the last document's body when
  // no one holds it; the refresh at a cycle's end leaves it to the reads.
  std::shared_ptr<const EncodedDocument> refresh(
      state& st, bool mayWait, const std::function<void()>& beforePublishing = {});
  // The document of now, or null when nothing changed since built_; the
  // copies it made are freed when it returns.
  std::shared_ptr<const EncodedDocument> encode(state& st, bool mayWait);
  // Whether built_ (set) is the document to answer now: nothing changed
  // since, or a cycle runs. Takes `st.mu`; refresh_ or published_ is held.
  bool standing(state& st) const;
  // built_ if it stands, else null; takes published_.
  std::shared_ptr<const EncodedDocument> published(state& st);
  void settle(std::int64_t scan);  // takes published_; refresh_ is held

  // Lock order: refresh_, then published_, then `st.mu`.
  std::mutex refresh_;  // one refresh at a time; later callers take its result
  // Held to write built_ and settledScan_ (with refresh_ too) and to read
  // them without refresh_.
  std::mutex published_;
  DocumentTags tags_;
  std::vector<Slot> slots_;  // by arrival
  // The listed devices (places in slots_) in the last document's order:
  // kept, since an edit in place takes that order, and a fresh vector of it
  // would fault its pages in on the read's path.
  std::vector<std::size_t> order_;
  std::size_t problemsAt_ = 0;  // in the last document
  // From problemsAt_ to the end of its restarting entry (or of the problems'
  // head when it has none); 0 before the first document.
  std::size_t restartingBytes_ = 0;
  // The listed devices of the last problems by ID, each as its place among
  // them in arrival order (sortByID).
  std::vector<std::uint32_t> idOrder_;
  std::shared_ptr<const EncodedDocument> built_;
  std::int64_t settledScan_ = 0;  // the lastScan of the last cycle that ended
};

}  // namespace corvalite

#pragma once
// What the two document caches share (devices_document.h and
// health_document.h), which follow one design: a cache hands out the
// document of the state's latest generation, encoded at most once per
// generation, by one refresh at a time under a mutex of its own (a caller
// that waits takes the result); it copies what it needs under `mu` and
// encodes after releasing it. A document's entity tag is made here, once,
// from the process's tag, the document's kind and its generation: every
// value a document shows is written with noteChange, so a tag never
// outlives its body.

#include <cstdint>
#include <string>
#include <string_view>

namespace corvalite {

// A text unique to this process (random, and the time it started): the head
// of every entity tag it gives, so that a tag of an earlier process never
// names a document of this one.
std::string processTag();

// One encoded document and the entity tag of its generation.
struct EncodedDocument {
  std::uint64_t generation = 0;
  std::string etag;  // quoted, unique to this process, kind and generation
  std::string body;
};

// The entity tags of one kind of document: `"PROCESS-GENERATION"` for the
// devices document (kind ""), `"PROCESS-KIND-GENERATION"` for another.
class DocumentTags {
 public:
  explicit DocumentTags(std::string_view kind);
  std::string of(std::uint64_t generation) const;

 private:
  std::string head_;  // the opening quote, the process's tag and the kind
};

}  // namespace corvalite

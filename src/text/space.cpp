#include "text/space.h"

#include <cstddef>

#include "text/utf8.h"

namespace corvalite {

namespace {

// Unicode's White_Space property.
bool isWhiteSpace(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

bool isContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Where the last code point of `text` (not empty) starts if it is valid:
// back over the continuation bytes a sequence can have, never before 0.
std::size_t lastRuneStart(std::string_view text) {
  constexpr std::size_t maxRuneBytes = 4;
  std::size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < maxRuneBytes && isContinuation(text[start])) --start;
  return start;
}

std::string_view trimFront(std::string_view text) {
  while (!text.empty()) {
    // An invalid byte decodes as replacementChar, which is no white space.
    const DecodedRune r = decodeRune(text, 0);
    if (!isWhiteSpace(r.cp)) break;
    text.remove_prefix(r.len);
  }
  return text;
}

std::string_view trimBack(std::string_view text) {
  while (!text.empty()) {
    const std::size_t start = lastRuneStart(text);
    const DecodedRune r = decodeRune(text, start);
    // A shorter sequence leaves stray bytes after it: those end the text.
    if (r.len != text.size() - start || !isWhiteSpace(r.cp)) break;
    text.remove_suffix(r.len);
  }
  return text;
}

}  // namespace

std::string_view trimSpace(std::string_view text) {
  return trimBack(trimFront(text));
}

}  // namespace corvalite

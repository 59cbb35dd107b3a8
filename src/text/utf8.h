#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace corvalite {

// The replacement character written for each byte that is not valid UTF-8.
inline constexpr char32_t replacementChar = 0xFFFD;

struct DecodedRune {
  char32_t cp;      // replacementChar when the sequence is not valid
  std::size_t len;  // bytes consumed: 1 for an invalid byte, so decoding resynchronises

  // False for an invalid byte. A U+FFFD written in the text is three bytes
  // long, so it stays apart from the replacement reported for a bad byte.
  bool valid() const { return len > 1 || cp != replacementChar; }
};

// Decodes the sequence that starts at text[at] (at < text.size()). Overlong
// forms, surrogates, code points above U+10FFFF and truncated sequences are
// invalid; each of their bytes is reported on its own as replacementChar.
DecodedRune decodeRune(std::string_view text, std::size_t at);

// Writes `cp` (at most U+10FFFF, not a surrogate) as UTF-8 at `out` and
// returns the byte after it.
char* encodeRune(char32_t cp, char* out);

// Whether every byte of `text` belongs to a valid sequence (see decodeRune).
bool validUTF8(std::string_view text);

// `text` with each byte that does not belong to a valid sequence replaced by
// U+FFFD; valid sequences are copied as they are.
std::string repairUTF8(std::string_view text);

}  // namespace corvalite

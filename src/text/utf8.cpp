/*
 * Converts between UTF-8 bytes and code points. Validation and repair both walk the text through
 * decodeRune, so they agree on what is valid. Each step moves on by the decoded length, which is
 * at least 1 even for a bad byte, so the walks always end.
 */
#include "text/utf8.h"

namespace corvalite {

namespace {

bool isContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// Bounds of the second byte for each lead byte; they exclude overlong forms,
// surrogates (lead ED) and code points above U+10FFFF (lead F4).
struct LeadRule {
  std::size_t len;
  unsigned char lo;
  unsigned char hi;
};

// A length of 0 marks a byte that cannot lead a multi-byte sequence: 80 to C1 and F5 to FF. ED
// must be tested before the range E1 to EF, which contains it.
LeadRule ruleFor(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

DecodedRune decodeRune(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1};
  const LeadRule rule = ruleFor(lead);
  // The length check comes before any read past the lead, so a sequence cut off by the end of
  // `text` is not read beyond it.
  if (rule.len == 0 || text.size() - at < rule.len) return {replacementChar, 1};
  const auto second = static_cast<unsigned char>(text[at + 1]);
  if (second < rule.lo || second > rule.hi) return {replacementChar, 1};
  // The mask keeps the lead's payload bits. For E2 82 AC it is 0x0F, giving 0x2; the next bytes
  // make it 0x82, then 0x20AC.
  char32_t cp = lead & (0xFFu >> (rule.len + 1));
  cp = (cp << 6) | (second & 0x3Fu);
  for (std::size_t k = 2; k < rule.len; ++k) {
    const auto b = static_cast<unsigned char>(text[at + k]);
    if (!isContinuation(b)) return {replacementChar, 1};
    cp = (cp << 6) | (b & 0x3Fu);
  }
  return {cp, rule.len};
}

// `out` needs room for up to four bytes; no terminator is written.
char* encodeRune(char32_t cp, char* out) {
  auto put = [&out](char32_t v) { *out++ = static_cast<char>(v); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | (cp >> 18));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
  return out;
}

bool validUTF8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const DecodedRune r = decodeRune(text, at);
    if (!r.valid()) return false;
    at += r.len;
  }
  return true;
}

std::string repairUTF8(std::string_view text) {
  constexpr std::string_view replacementBytes = "\xEF\xBF\xBD";  // replacementChar
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const DecodedRune r = decodeRune(text, at);
    if (r.valid()) {
      out.append(text, at, r.len);
    } else {
      out.append(replacementBytes);
    }
    at += r.len;
  }
  return out;
}

}  // namespace corvalite

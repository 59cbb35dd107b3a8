#include "text/json_string.h"

#include <array>

#include "text/utf8.h"

namespace corvalite {

namespace {

// ASCII bytes that are copied as they are; everything else takes the slow path.
constexpr std::array<bool, 256> plainBytes = [] {
  std::array<bool, 256> plain{};
  for (int b = 0x20; b < 0x80; ++b) plain[static_cast<std::size_t>(b)] = true;
  for (const char c : {'"', '\\', '<', '>', '&'}) plain[static_cast<unsigned char>(c)] = false;
  return plain;
}();

constexpr char hexDigits[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, char32_t cp) {
  const char escape[] = {'\\',
                         'u',
                         hexDigits[(cp >> 12) & 0xF],
                         hexDigits[(cp >> 8) & 0xF],
                         hexDigits[(cp >> 4) & 0xF],
                         hexDigits[cp & 0xF]};
  out.append(escape, sizeof escape);
}

void appendEscapedASCII(std::string& out, char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      appendUnicodeEscape(out, static_cast<unsigned char>(c));
  }
}

// Length of the sequence at text[at] if it is copied unchanged, else 0.
std::size_t plainLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return plainBytes[lead] ? 1 : 0;
  const DecodedRune r = decodeRune(text, at);
  return (!r.valid() || r.cp == 0x2028 || r.cp == 0x2029) ? 0 : r.len;
}

// Escapes the character at text[at]; returns the bytes it took.
std::size_t appendEscaped(std::string& out, std::string_view text, std::size_t at) {
  if (static_cast<unsigned char>(text[at]) < 0x80) {
    appendEscapedASCII(out, text[at]);
    return 1;
  }
  const DecodedRune r = decodeRune(text, at);
  appendUnicodeEscape(out, r.cp);
  return r.len;
}

}  // namespace

void appendJSONString(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  std::size_t at = 0;
  while (at < text.size()) {
    // Copy the longest run that needs no escape as one block.
    std::size_t end = at;
    while (end < text.size()) {
      const std::size_t len = plainLength(text, end);
      if (len == 0) break;
      end += len;
    }
    out.append(text, at, end - at);
    at = end;
    if (at == text.size()) break;
    at += appendEscaped(out, text, at);
  }
  out += '"';
}

}  // namespace corvalite

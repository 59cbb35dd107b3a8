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

}  // namespace

void appendJSONString(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && plainBytes[static_cast<unsigned char>(text[end])]) ++end;
    out.append(text, at, end - at);
    at = end;
    if (at == text.size()) break;
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      appendEscapedASCII(out, text[at]);
      ++at;
      continue;
    }
    const decodedRune r = decodeRune(text, at);
    const bool invalid = r.cp == replacementChar && r.len == 1;
    if (invalid || r.cp == 0x2028 || r.cp == 0x2029) {
      appendUnicodeEscape(out, r.cp);
    } else {
      out.append(text, at, r.len);
    }
    at += r.len;
  }
  out += '"';
}

}  // namespace corvalite

#pragma once
// Invariants of the info reply decoder and its text helpers on arbitrary
// input, shared by the libFuzzer target and the corpus replay test.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "info/info_reply.h"

namespace corvalite::fuzz {

inline bool sameReply(const infoReply& a, const infoReply& b) {
  return a.Name == b.Name && a.Ver == b.Ver && a.MAC == b.MAC && a.Product == b.Product &&
         a.Brand == b.Brand && a.LEDs.Count == b.LEDs.Count;
}

inline bool sameResult(const std::optional<infoReply>& a, const std::optional<infoReply>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || sameReply(*a, *b);
}

inline bool isAsciiSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

inline char asciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline const char* checkFormatMAC(std::string_view text) {
  const std::string out = formatMAC(text);
  if (text.size() != 12) return out == text ? nullptr : "formatMAC changed a text not 12 bytes long";
  if (out.size() != 17) return "formatMAC: result not 17 bytes";
  for (std::size_t i = 0, k = 0; i < out.size(); ++i) {
    if (i % 3 == 2) {
      if (out[i] != ':') return "formatMAC: no ':' between pairs";
    } else if (out[i] != asciiUpper(text[k++])) {
      return "formatMAC: pair not the upper-cased input";
    }
  }
  return nullptr;
}

inline const char* checkProductText(std::string_view brand, std::string_view product) {
  const std::string out = productText(brand, product);
  if (!out.empty() && (isAsciiSpace(out.front()) || isAsciiSpace(out.back())))
    return "productText: ASCII space at an end";
  if (trimSpace(out) != out) return "productText: trimming again changes it";
  // Trimming only removes from the ends of brand + " " + product.
  const std::string joined = std::string(brand) + " " + std::string(product);
  if (joined.find(out) == std::string::npos) return "productText: not a part of the joined text";
  return nullptr;
}

// Reads that a plain strict DOM parse of the same body settles on its own:
// an exactly named key's last value, and the kinds that must fail.
inline const char* checkAgainstDocument(std::string_view body, const std::optional<infoReply>& got) {
  using json = nlohmann::ordered_json;
  const json doc = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return nullptr;  // malformed, or text after the value
  if (doc.is_null()) return got && sameReply(*got, infoReply{}) ? nullptr : "null body not empty";
  if (!doc.is_object()) return got ? "decoded a top level that is no object" : nullptr;

  struct textKey {
    const char* key;
    std::string infoReply::*field;
  };
  static constexpr textKey texts[] = {{"name", &infoReply::Name},
                                      {"ver", &infoReply::Ver},
                                      {"mac", &infoReply::MAC},
                                      {"product", &infoReply::Product},
                                      {"brand", &infoReply::Brand}};
  for (const auto& t : texts) {
    const auto it = doc.find(t.key);
    if (it == doc.end()) continue;
    if (!it->is_string() && !it->is_null()) return got ? "decoded a text key of another kind" : nullptr;
  }
  if (const auto leds = doc.find("leds"); leds != doc.end()) {
    if (!leds->is_object() && !leds->is_null()) return got ? "decoded \"leds\" of another kind" : nullptr;
    if (leds->is_object()) {
      if (const auto count = leds->find("count"); count != leds->end()) {
        const bool whole = count->is_number_integer() &&
                           !(count->is_number_unsigned() &&
                             count->get<std::uint64_t>() > std::uint64_t{INT64_MAX});
        if (!whole && !count->is_null()) return got ? "decoded a count that is no int64" : nullptr;
      }
    }
  }
  // The rest holds only for a reply that decoded: keys matched without regard
  // to case may still fail it.
  if (!got) return nullptr;
  for (const auto& t : texts) {
    const auto it = doc.find(t.key);
    if (it == doc.end()) continue;
    const std::string want = it->is_string() ? it->get<std::string>() : std::string();
    if ((*got).*(t.field) != want) return "text field differs from the document";
  }
  if (const auto leds = doc.find("leds"); leds != doc.end() && leds->is_object()) {
    const auto count = leds->find("count");
    if (count != leds->end() && count->is_number_integer() &&
        got->LEDs.Count != count->get<std::int64_t>())
      return "count differs from the document";
  }
  return nullptr;
}

inline const char* checkInfoReply(std::string_view body) {
  const std::optional<infoReply> got = decodeInfoReply(body);
  if (!sameResult(got, decodeInfoReply(body))) return "decode not repeatable";
  if (body.empty() && got) return "empty body decoded";
  if (const char* why = checkAgainstDocument(body, got)) return why;

  if (got) {
    // Only the first value is read: neither a second value nor bytes that are
    // no UTF-8 after it change anything.
    for (std::string_view tail : {std::string_view("{\"name\":1}"), std::string_view("\xFF\xC0 x")}) {
      std::string longer(body);
      longer += tail;
      if (!sameResult(got, decodeInfoReply(longer))) return "text after the value changed the reply";
    }
    for (const std::string* s : {&got->Name, &got->Ver, &got->MAC, &got->Product, &got->Brand})
      if (s->size() > 3 * body.size()) return "field longer than the body allows";
    if (const char* why = checkFormatMAC(got->MAC)) return why;
    if (const char* why = checkProductText(got->Brand, got->Product)) return why;
  }
  // The text helpers see raw bytes as well: halves of the body, which need
  // not be UTF-8.
  const std::string_view first = body.substr(0, body.size() / 2);
  const std::string_view second = body.substr(body.size() / 2);
  if (const char* why = checkFormatMAC(body.substr(0, 12))) return why;
  return checkProductText(first, second);
}

}  // namespace corvalite::fuzz

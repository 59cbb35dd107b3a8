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
#include "text/space.h"

namespace corvalite::fuzz {

inline bool sameReply(const InfoReply& a, const InfoReply& b) {
  return a.Name == b.Name && a.Ver == b.Ver && a.MAC == b.MAC && a.Product == b.Product &&
         a.Brand == b.Brand && a.LEDs.Count == b.LEDs.Count && a.Wifi.Signal == b.Wifi.Signal &&
         a.Wifi.RSSI == b.Wifi.RSSI && a.Wifi.Channel == b.Wifi.Channel &&
         a.Wifi.BSSID == b.Wifi.BSSID && a.Uptime == b.Uptime && a.FreeHeap == b.FreeHeap &&
         a.Live == b.Live && a.UDPPort == b.UDPPort;
}

inline bool sameResult(const std::optional<InfoReply>& a, const std::optional<InfoReply>& b) {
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
  if (text.size() != 12)
    return out == text ? nullptr : "formatMAC changed a text not 12 bytes long";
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

// Every health value read is inside the range the decoder promises.
inline const char* checkHealthRanges(const InfoReply& r) {
  const auto outside = [](const std::optional<std::int64_t>& v, std::int64_t least,
                          std::int64_t most) { return v && (*v < least || *v > most); };
  if (outside(r.Wifi.Signal, 0, 100)) return "signal out of 0..100";
  if (outside(r.Wifi.RSSI, -128, 0)) return "rssi out of -128..0";
  if (outside(r.Wifi.Channel, 1, 233)) return "channel out of 1..233";
  if (outside(r.Uptime, 0, 3'155'760'000)) return "uptime out of range";
  if (outside(r.FreeHeap, 0, INT64_MAX)) return "freeheap negative";
  if (outside(r.UDPPort, 1, 65535)) return "udpport out of 1..65535";
  if (r.Wifi.BSSID && (r.Wifi.BSSID->empty() || r.Wifi.BSSID->size() > 32))
    return "bssid empty or longer than 32 bytes";
  return nullptr;
}

using Document = nlohmann::ordered_json;

inline std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Whether `key` could be read as `field`: equal without regard to ASCII case,
// or holding bytes beyond ASCII (which may fold to ASCII letters).
inline bool mightMatch(std::string_view key, std::string_view field) {
  for (const char c : key)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return lowerAscii(key) == field;
}

inline bool wholeCount(const Document& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= std::uint64_t{INT64_MAX};
  return v.is_number_integer() || v.is_null();
}

// Every key of `doc` that might be read as one of the reply's keys holds a
// value of the right kind, so the decoder has no reason to fail.
inline bool allKindsRight(const Document& doc) {
  static constexpr std::string_view texts[] = {"name", "ver", "mac", "product", "brand"};
  for (const auto& [key, value] : doc.items()) {
    for (const std::string_view t : texts)
      if (mightMatch(key, t) && !value.is_string() && !value.is_null()) return false;
    if (!mightMatch(key, "leds")) continue;
    if (!value.is_object() && !value.is_null()) return false;
    if (value.is_object())
      for (const auto& [inner, count] : value.items())
        if (mightMatch(inner, "count") && !wholeCount(count)) return false;
  }
  return true;
}

// The value the reply must take for `field`: the exactly named key's, or the
// only key equal without regard to ASCII case when no key goes beyond ASCII.
inline const Document* chosenValue(const Document& doc, const std::string& field) {
  if (const auto it = doc.find(field); it != doc.end()) return &*it;
  const Document* found = nullptr;
  for (const auto& [key, value] : doc.items()) {
    if (!mightMatch(key, field)) continue;
    if (found || lowerAscii(key) != field) return nullptr;  // ambiguous or not plain ASCII
    found = &value;
  }
  return found;
}

// What a plain strict DOM parse of the same body settles on its own: which
// bodies must fail, which must decode, and the values of keys that are named
// exactly or without doubt.
inline const char* checkAgainstDocument(std::string_view body,
                                        const std::optional<InfoReply>& got) {
  const Document doc = Document::parse(body, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return nullptr;  // malformed, or text after the value
  if (doc.is_null()) return got && sameReply(*got, InfoReply{}) ? nullptr : "null body not empty";
  if (!doc.is_object()) return got ? "decoded a top level that is no object" : nullptr;
  if (!got)
    return allKindsRight(doc) ? "failed a reply whose keys all hold the right kind" : nullptr;

  struct TextKey {
    const char* key;
    std::string InfoReply::*field;
  };
  static constexpr TextKey texts[] = {{"name", &InfoReply::Name},
                                      {"ver", &InfoReply::Ver},
                                      {"mac", &InfoReply::MAC},
                                      {"product", &InfoReply::Product},
                                      {"brand", &InfoReply::Brand}};
  for (const auto& t : texts) {
    const Document* v = chosenValue(doc, t.key);
    if (!v) continue;
    if (!v->is_string() && !v->is_null()) return "decoded a text key of another kind";
    if ((*got).*(t.field) != (v->is_string() ? v->get<std::string>() : std::string()))
      return "text field differs from the document";
  }
  const Document* leds = chosenValue(doc, "leds");
  if (!leds) return nullptr;
  if (!leds->is_object() && !leds->is_null()) return "decoded \"leds\" of another kind";
  const Document* count = leds->is_object() ? chosenValue(*leds, "count") : nullptr;
  if (!count) return nullptr;
  if (!wholeCount(*count)) return "decoded a count that is no int64";
  if (got->LEDs.Count != (count->is_null() ? 0 : count->get<std::int64_t>()))
    return "count differs from the document";
  return nullptr;
}

inline const char* checkInfoReply(std::string_view body) {
  const std::optional<InfoReply> got = decodeInfoReply(body);
  if (!sameResult(got, decodeInfoReply(body))) return "decode not repeatable";
  if (body.empty() && got) return "empty body decoded";
  if (const char* why = checkAgainstDocument(body, got)) return why;

  if (got) {
    // Only the first value is read: neither a second value nor bytes that are
    // no UTF-8 after it change anything.
    for (std::string_view tail :
         {std::string_view("{\"name\":1}"), std::string_view("\xFF\xC0 x")}) {
      std::string longer(body);
      longer += tail;
      if (!sameResult(got, decodeInfoReply(longer)))
        return "text after the value changed the reply";
    }
    for (const std::string* s : {&got->Name, &got->Ver, &got->MAC, &got->Product, &got->Brand})
      if (s->size() > 3 * body.size()) return "field longer than the body allows";
    if (const char* why = checkFormatMAC(got->MAC)) return why;
    if (const char* why = checkProductText(got->Brand, got->Product)) return why;
    if (const char* why = checkHealthRanges(*got)) return why;
  }
  // The text helpers see raw bytes as well: halves of the body, which need
  // not be UTF-8.
  const std::string_view first = body.substr(0, body.size() / 2);
  const std::string_view second = body.substr(body.size() / 2);
  if (const char* why = checkFormatMAC(body.substr(0, 12))) return why;
  return checkProductText(first, second);
}

}  // namespace corvalite::fuzz

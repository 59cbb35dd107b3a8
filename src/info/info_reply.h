#pragma once
// The part of a controller's "/json/info" reply that the tool reads, and the
// text rules applied before its values reach a Device.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvalite {

struct LEDsInfo {
  std::int64_t Count = 0;  // JSON key "count"
};

// Missing keys and JSON null leave a field empty or 0.
struct InfoReply {
  std::string Name;     // "name"
  std::string Ver;      // "ver"
  std::string MAC;      // "mac"
  std::string Product;  // "product"
  std::string Brand;    // "brand"
  LEDsInfo LEDs;        // "leds"
};

// Decodes the first JSON value of `body`; whatever follows it is not read.
// Keys match exactly or, when the object has no exact match for a field,
// without regard to case; among keys that match alike the last one wins.
// Fails (nullopt) on an empty body, malformed JSON, a top-level value other
// than an object or null, a text field holding anything but a string or null,
// "leds" holding anything but an object or null, or a "count" that is not null
// or a whole number in the signed 64-bit range. A value of the wrong kind fails
// the reply only when its key is the one chosen. Bytes that are not valid
// UTF-8 inside strings become U+FFFD.
std::optional<InfoReply> decodeInfoReply(std::string_view body);

// A 12-byte text becomes six upper-cased pairs joined by ':'
// ("a1b2c3d4e5f6" -> "A1:B2:C3:D4:E5:F6"); any other text is returned as it
// is. Only ASCII letters change case; nothing checks for hex digits.
std::string formatMAC(std::string_view text);

// `brand` + " " + `product`, with Unicode white space trimmed from both ends.
std::string productText(std::string_view brand, std::string_view product);

}  // namespace corvalite

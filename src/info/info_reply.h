#pragma once
// The part of a controller's "/json/info" reply that the tool reads, and the
// text rules applied before its values reach a Device.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "health/health.h"

namespace corvalite {

struct LEDsInfo {
  std::int64_t Count = 0;  // JSON key "count"
};

// The access point link as the controller reports it. Each value is read
// leniently: missing, null, out of range or of another kind leaves it
// unknown and never fails the reply.
struct WifiInfo {
  std::optional<std::int64_t> Signal;   // "signal", 0 to 100
  std::optional<std::int64_t> RSSI;     // "rssi", dBm, -128 to 0
  std::optional<std::int64_t> Channel;  // "channel", 1 to 233
  std::optional<std::string> BSSID;     // "bssid", a non-empty text of at most 32 bytes
};

// Missing keys and JSON null leave a field empty or 0; the health values
// (Wifi, Uptime, FreeHeap) and Live and UDPPort are unknown instead.
struct InfoReply {
  std::string Name;                      // "name"
  std::string Ver;                       // "ver"
  std::string MAC;                       // "mac"
  std::string Product;                   // "product"
  std::string Brand;                     // "brand"
  LEDsInfo LEDs;                         // "leds"
  WifiInfo Wifi;                         // "wifi"
  std::optional<std::int64_t> Uptime;    // "uptime", seconds since the start, read leniently
  std::optional<std::int64_t> FreeHeap;  // "freeheap", bytes, read leniently
  // For identify, read leniently too: whether someone streams a show to the
  // controller, and the port of its UDP realtime reception (1 to 65535).
  std::optional<bool> Live;             // "live"
  std::optional<std::int64_t> UDPPort;  // "udpport"
};

// Decodes the first JSON value of `body`; whatever follows it is not read.
// Keys match exactly or, when the object has no exact match for a field,
// without regard to case; among keys that match alike the last one wins.
// Fails (nullopt) on an empty body, malformed JSON, a top-level value other
// than an object or null, a text field holding anything but a string or null,
// "leds" holding anything but an object or null, or a "count" that is not null
// or a whole number in the signed 64-bit range. A value of the wrong kind fails
// the reply only when its key is the one chosen. Bytes that are not valid
// UTF-8 inside strings become U+FFFD. The health values follow the same key
// rules (inside "wifi", a member matches exactly only when "wifi" did too)
// but never fail the reply: a wrong kind or a value out of range leaves one
// unknown.
std::optional<InfoReply> decodeInfoReply(std::string_view body);

// A 12-byte text becomes six upper-cased pairs joined by ':'
// ("a1b2c3d4e5f6" -> "A1:B2:C3:D4:E5:F6"); any other text is returned as it
// is. Only ASCII letters change case; nothing checks for hex digits.
std::string formatMAC(std::string_view text);

// `brand` + " " + `product`, with Unicode white space trimmed from both ends.
std::string productText(std::string_view brand, std::string_view product);

// The reply's health values as the table holds them (unknown where the reply
// had none).
HealthReading healthReading(const InfoReply& reply);

}  // namespace corvalite

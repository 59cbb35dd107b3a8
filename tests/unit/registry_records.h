#pragma once
// Records as the codec hands them to state::handle, for the registry tests.

#include <cstdint>
#include <string>
#include <vector>

#include "mdns/record.h"
#include "text/lower.h"

namespace corvalite::testing {

inline constexpr const char* corvaliteType = "_corvalite._tcp.local";
inline constexpr const char* wledType = "_wled._tcp.local";

inline rr ptr(std::string owner, std::string target) {
  rr r;
  r.Name = std::move(owner);
  r.Type = typePTR;
  r.PTR = std::move(target);
  return r;
}

// An SRV record as the codec gives it: the target lower-cased, and as received.
inline rr srv(std::string owner, std::string target, std::uint16_t port) {
  rr r;
  r.Name = std::move(owner);
  r.Type = typeSRV;
  r.Target = lowerUTF8(target);
  r.RawTarget = std::move(target);
  r.Port = port;
  return r;
}

inline rr txt(std::string owner, std::vector<std::string> strings) {
  rr r;
  r.Name = std::move(owner);
  r.Type = typeTXT;
  r.TXT = std::move(strings);
  return r;
}

// An A record as the codec reads it.
inline rr a(std::string owner, std::uint8_t a0, std::uint8_t a1, std::uint8_t a2, std::uint8_t a3) {
  rr r;
  r.Name = std::move(owner);
  r.Type = typeA;
  r.IP = IPv4(a0, a1, a2, a3);
  return r;
}

// The four bytes of `n` as an address, for tables of many hosts.
inline rr a(std::string owner, std::uint32_t n) {
  return a(std::move(owner), static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
           static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n));
}

}  // namespace corvalite::testing

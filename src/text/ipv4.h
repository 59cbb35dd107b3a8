#pragma once
// An IPv4 address as a value, and its dotted form. The one shape every
// folder passes an address in: sockets, records, interfaces and sweeps.

#include <array>
#include <compare>
#include <cstdint>
#include <string>

namespace corvalite {

class IPv4 {
 public:
  constexpr IPv4() = default;
  // The address as a number: 10.0.0.1 is 0x0a000001.
  constexpr explicit IPv4(std::uint32_t number) : number_(number) {}
  constexpr IPv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
      : number_(std::uint32_t{a} << 24 | std::uint32_t{b} << 16 | std::uint32_t{c} << 8 | d) {}
  // Four bytes in network order, as sockets and DNS records carry them.
  constexpr explicit IPv4(const std::array<std::uint8_t, 4>& bytes)
      : IPv4(bytes[0], bytes[1], bytes[2], bytes[3]) {}

  constexpr std::uint32_t number() const { return number_; }
  constexpr std::array<std::uint8_t, 4> bytes() const {
    return {static_cast<std::uint8_t>(number_ >> 24), static_cast<std::uint8_t>(number_ >> 16),
            static_cast<std::uint8_t>(number_ >> 8), static_cast<std::uint8_t>(number_)};
  }

  constexpr auto operator<=>(const IPv4&) const = default;

 private:
  std::uint32_t number_ = 0;
};

// The mask of a prefix length as a number: 24 gives 0xffffff00 (255.255.255.0),
// 0 gives no bits; a length over 32 counts as 32.
constexpr std::uint32_t prefixMask(unsigned prefix) {
  constexpr unsigned bits = 32;
  if (prefix == 0) return 0;
  return ~std::uint32_t{0} << (bits - (prefix < bits ? prefix : bits));
}

// Whether `ip` lies in the block of `prefix` leading bits around `inside`
// (any address of the block, not only its first).
constexpr bool inBlock(IPv4 ip, IPv4 inside, unsigned prefix) {
  const std::uint32_t mask = prefixMask(prefix);
  return (ip.number() & mask) == (inside.number() & mask);
}

// Dotted decimal: "10.0.0.1".
inline std::string dottedIPv4(IPv4 address) {
  std::string out;
  for (const std::uint8_t part : address.bytes()) {
    if (!out.empty()) out += '.';
    out += std::to_string(part);
  }
  return out;
}

}  // namespace corvalite

/*
 * Turns the body of a sweep request, or the addresses of the tool's own interfaces, into an
 * ascending list of distinct IPv4 addresses to probe. Each target string becomes a block, a
 * network address with its prefix, which is checked and counted in that form. The blocks are
 * expanded into addresses only after the whole request has passed. The own subnets join at that
 * expansion step. The functions work on their arguments alone and share no state.
 */
#include "discovery/sweep_targets.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <nlohmann/json.hpp>

namespace corvalite {
namespace {

constexpr unsigned shortestPrefix = 20;
constexpr unsigned longestPrefix = 32;
// The /24 around an address: the widest subnet an empty list sweeps.
constexpr unsigned ownPrefix = 24;

// The blocks that are never swept: unspecified (0/8), loopback (127/8), and
// from 224 on multicast, reserved and the limited broadcast (224/3).
struct NeverSwept {
  IPv4 inside;
  unsigned prefix;
};
constexpr std::array<NeverSwept, 3> neverSwept{{
    {IPv4{0, 0, 0, 0}, 8},
    {IPv4{127, 0, 0, 0}, 8},
    {IPv4{224, 0, 0, 0}, 3},
}};

// Addresses as numbers, for masks and counting.
using Bits = std::uint32_t;

struct Block {
  Bits first = 0;  // the network address
  unsigned prefix = longestPrefix;
};

// A decimal number without sign or leading zero, at most `maxValue`.
std::optional<unsigned> decimal(std::string_view text, unsigned maxValue) {
  // Three digits are enough for both limits in use, 255 and 32, and keep the value far from
  // overflow. "0" passes, "00" and "01" do not.
  if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit and still reports success, so "1x" is
  // caught only by comparing `end`.
  if (ec != std::errc{} || end != text.data() + text.size() || value > maxValue)
    return std::nullopt;
  return value;
}

std::optional<Bits> dotted(std::string_view text) {
  Bits address = 0;
  for (int part = 0; part < 4; ++part) {
    // The last part takes all the text left: in "1.2.3.4.5" that is "4.5", which decimal()
    // refuses.
    const std::size_t dot = part < 3 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return std::nullopt;
    const auto octet = decimal(text.substr(0, dot), 255);
    if (!octet) return std::nullopt;
    address = address << 8 | *octet;
    text.remove_prefix(part < 3 ? dot + 1 : dot);
  }
  return address;
}

bool sweepable(Bits address) {
  return std::none_of(neverSwept.begin(), neverSwept.end(), [address](const NeverSwept& block) {
    return inBlock(IPv4(address), block.inside, block.prefix);
  });
}

std::optional<Block> parseTarget(std::string_view text) {
  const std::size_t slash = text.find('/');
  unsigned prefix = longestPrefix;
  if (slash != std::string_view::npos) {
    const auto given = decimal(text.substr(slash + 1), longestPrefix);
    if (!given || *given < shortestPrefix) return std::nullopt;
    prefix = *given;
    text = text.substr(0, slash);
  }
  const auto address = dotted(text);
  // One address speaks for its whole block: the blocks never swept are /8 or wider and a target is
  // /20 or narrower, so it cannot straddle their edge.
  if (!address || !sweepable(*address)) return std::nullopt;
  return Block{*address & prefixMask(prefix), prefix};
}

// Below /31 a block's network and broadcast addresses are no hosts.
bool hasEnds(unsigned prefix) {
  return prefix < 31;
}

std::size_t countOf(const Block& block) {
  // A /24 gives 256 - 2 = 254, a /31 gives 2 and a /32 gives 1. This must agree with what expand()
  // appends.
  const std::size_t all = std::size_t{1} << (32 - block.prefix);
  return hasEnds(block.prefix) ? all - 2 : all;
}

void expand(const Block& block, std::vector<IPv4>& out) {
  const Bits last = block.first | ~prefixMask(block.prefix);
  const Bits from = hasEnds(block.prefix) ? block.first + 1 : block.first;
  const Bits to = hasEnds(block.prefix) ? last - 1 : last;
  // The end test follows the push because `a <= to` could never fail if `to` were the highest
  // 32-bit value.
  for (Bits a = from;; ++a) {
    out.push_back(IPv4(a));
    if (a == to) break;
  }
}

void sortUnique(std::vector<IPv4>& addresses) {
  std::sort(addresses.begin(), addresses.end());
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
}

SweepTargets refused(TargetsRefusal why, std::string message) {
  SweepTargets out;
  out.refusal = why;
  out.error = std::move(message);
  return out;
}

}  // namespace

SweepTargets parseSweepBody(std::string_view body) {
  const auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_array())
    return refused(TargetsRefusal::badBody, "bad sweep body");
  std::vector<Block> blocks;
  std::size_t total = 0;
  // Types are checked in a pass of their own, so that ["x", 5] is a bad body and not a bad target
  // "x".
  for (const auto& item : json) {
    if (!item.is_string()) return refused(TargetsRefusal::badBody, "bad sweep body");
  }
  for (const auto& item : json) {
    const auto& text = item.get_ref<const std::string&>();
    const auto block = parseTarget(text);
    if (!block) return refused(TargetsRefusal::badTarget, "bad target: " + text);
    blocks.push_back(*block);
    total += countOf(*block);
  }
  // Tested before expansion, so a request over the limit costs one Block per target and not its
  // full address list.
  if (total > sweepAddressLimit) return refused(TargetsRefusal::tooMany, "too many addresses");
  SweepTargets out;
  out.own = blocks.empty();
  for (const Block& block : blocks) expand(block, out.addresses);
  sortUnique(out.addresses);
  return out;
}

std::vector<IPv4> ownSubnets(const std::vector<InterfaceAddress>& addresses) {
  std::vector<IPv4> out;
  for (const InterfaceAddress& entry : addresses) {
    const Bits ip = entry.ip.number();
    const unsigned prefix = std::clamp<unsigned>(entry.prefix, ownPrefix, longestPrefix);
    expand(Block{ip & prefixMask(prefix), prefix}, out);
  }
  sortUnique(out);
  return out;
}

}  // namespace corvalite

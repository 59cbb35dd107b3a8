#include "text/lower.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "text/utf8.h"

namespace corvalite {

namespace {

// Maps first, first+step, ..., last to cp+delta.
struct LowerRun {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  std::uint8_t step;
};

constexpr LowerRun lowerRuns[] = {
#include "text/lower_table.inc"
};

// The lookup's binary search needs the runs sorted and apart.
static_assert(std::adjacent_find(std::begin(lowerRuns), std::end(lowerRuns),
                                 [](const LowerRun& a, const LowerRun& b) {
                                   return a.last >= b.first;
                                 }) == std::end(lowerRuns));

char32_t lowerRune(char32_t cp) {
  const auto* run = std::upper_bound(std::begin(lowerRuns), std::end(lowerRuns), cp,
                                     [](char32_t v, const LowerRun& r) { return v < r.first; });
  if (run == std::begin(lowerRuns)) return cp;
  --run;
  if (cp > run->last || (cp - run->first) % run->step != 0) return cp;
  return static_cast<char32_t>(static_cast<std::int32_t>(cp) + run->delta);
}

// Eight bytes at a time: bit 7 of each byte of the mask is set where the
// byte is an ASCII capital letter.
constexpr std::uint64_t eachByte(std::uint8_t b) {
  return 0x0101010101010101ull * b;
}

std::uint64_t capitalsMask(std::uint64_t word) {
  const std::uint64_t low7 = word & eachByte(0x7F);
  const std::uint64_t atLeastA = low7 + eachByte(0x80 - 'A');
  const std::uint64_t aboveZ = low7 + eachByte(0x80 - 'Z' - 1);
  return atLeastA & ~aboveZ & ~word & eachByte(0x80);
}

// Lower-cases the ASCII run at the start of `in` into `out`; returns how many
// bytes it consumed (stopping at the first byte above 0x7F).
std::size_t lowerASCII(const char* in, std::size_t n, char* out) {
  constexpr std::size_t word = sizeof(std::uint64_t);
  std::size_t i = 0;
  for (; i + word <= n; i += word) {
    std::uint64_t w;
    std::memcpy(&w, in + i, word);
    if (w & eachByte(0x80)) break;
    w |= capitalsMask(w) >> 2;  // 0x80 >> 2 is the 0x20 case bit
    std::memcpy(out + i, &w, word);
  }
  for (; i < n; ++i) {
    const char c = in[i];
    if (static_cast<unsigned char>(c) >= 0x80) break;
    out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
  }
  return i;
}

}  // namespace

std::string lowerUTF8(std::string_view text) {
  // The worst case is every byte invalid: one byte becomes three.
  constexpr std::size_t maxGrowth = 3;
  std::string out(text.size() * maxGrowth, '\0');
  char* dst = out.data();
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t ascii = lowerASCII(text.data() + at, text.size() - at, dst);
    at += ascii;
    dst += ascii;
    if (at == text.size()) break;
    const DecodedRune r = decodeRune(text, at);
    dst = encodeRune(lowerRune(r.cp), dst);
    at += r.len;
  }
  out.resize(static_cast<std::size_t>(dst - out.data()));
  return out;
}

}  // namespace corvalite

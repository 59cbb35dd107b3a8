#pragma once
// Invariants of the codec's reader on arbitrary input, shared by the libFuzzer
// target and the corpus replay test.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "mdns/codec.h"

namespace corvalite::fuzz {

inline bool isCodecError(CodecError err) {
  return err != CodecError::none && text(err) != "unknown";
}

// Lower-casing may turn each byte into the three of U+FFFD.
inline constexpr std::size_t lowerGrowth = 3;

// A name that reads is at most 255 bytes in wire form: 253 as text.
inline std::size_t maxNameBytes(std::size_t) {
  return 253;
}

inline const char* checkReadName(std::span<const std::uint8_t> msg, std::size_t offset) {
  const NameRead got = readName(msg, offset);
  if (got.err != CodecError::none) {
    if (!isCodecError(got.err)) return "readName: unknown error";
    if (!got.name.empty() || got.next != 0) return "readName: error with a name or offset";
    return nullptr;
  }
  if (got.name.size() > maxNameBytes(msg.size())) return "readName: name too long";
  if (got.next <= offset || got.next > msg.size()) return "readName: next offset out of range";
  return nullptr;
}

inline const char* checkRecord(const rr& r, std::size_t len) {
  if (!r.PTR.empty() && r.Type != 12) return "PTR set on a record that is no PTR";
  if ((!r.Target.empty() || !r.RawTarget.empty() || r.Port != 0) && r.Type != 33)
    return "Target/Port on a non-SRV";
  if (r.RawTarget.empty() != r.Target.empty()) return "one of Target and RawTarget empty";
  if (r.IP && r.Type != 1) return "IP on a record that is no A";
  if (!r.TXT.empty() && r.Type != 16) return "TXT on a record that is no TXT";
  const std::size_t bound = maxNameBytes(len);
  if (r.Name.size() > lowerGrowth * bound || r.Target.size() > lowerGrowth * bound)
    return "lower-cased name too long";
  if (r.PTR.size() > bound || r.RawTarget.size() > bound) return "PTR or RawTarget too long";
  std::size_t txtBytes = 0;
  for (const auto& s : r.TXT) txtBytes += 1 + s.size();
  if (txtBytes > len) return "TXT strings longer than the message";
  return nullptr;
}

inline const char* checkParse(std::span<const std::uint8_t> msg) {
  const std::size_t len = msg.size();
  const ParseResult got = parseMessage(msg);
  if (got.err != CodecError::none && !isCodecError(got.err)) return "parseMessage: unknown error";
  if (len < 12)
    return got.err == CodecError::shortMsg && got.records.empty() ? nullptr : "short msg";
  if ((msg[2] & 0x80) == 0 && (got.err != CodecError::none || !got.records.empty()))
    return "query not ignored";
  // Every record takes at least 11 bytes: a zero byte and the fixed fields.
  if (got.records.size() > (len - 12) / 11) return "more records than bytes allow";
  for (const auto& r : got.records)
    if (const char* why = checkRecord(r, len)) return why;

  // Records are copies: parsing a scratch copy that is then overwritten gives
  // the same records.
  std::vector<std::uint8_t> scratch(msg.begin(), msg.end());
  ParseResult again = parseMessage(scratch);
  std::fill(scratch.begin(), scratch.end(), std::uint8_t{0xC0});
  if (again.err != got.err || again.records != got.records) return "parse not repeatable";

  if (const char* why = checkReadName(msg, 12)) return why;
  return checkReadName(msg, msg[0] % len);
}

}  // namespace corvalite::fuzz

// Test helper that exposes the codec to scripts.
//
//   mdns_dump parse          one hex message per stdin line; prints one JSON
//                            object per line: {"err": text or null, "records":
//                            [...]}, every text field as hex of its bytes.
//   mdns_dump query TYPE N.. prints buildQuery's message as hex.
//   mdns_dump queries TYPE CLASS MAX N..
//                            prints buildQueries' messages as hex, one a line.

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mdns/codec.h"

namespace {

using corvalite::Bytes;

std::string toHex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

std::string toHex(const Bytes& bytes) {
  return toHex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool fromHex(std::string_view text, Bytes& out) {
  int hi = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else if (c == ' ' || c == '\r')
      continue;
    else
      return false;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(hi * 16 + v));
      hi = -1;
    }
  }
  return hi < 0;
}

std::string quoted(std::string_view s) {
  return "\"" + std::string(s) + "\"";
}

// The address as 16 bytes in IPv4-mapped form, as the cross-check reads it;
// none for a record without one.
Bytes mappedForm(const std::optional<corvalite::IPv4>& ip) {
  if (!ip) return {};
  Bytes out(10, 0);
  out.push_back(0xFF);
  out.push_back(0xFF);
  for (const std::uint8_t part : ip->bytes()) out.push_back(part);
  return out;
}

std::string recordJSON(const corvalite::rr& r) {
  std::string txt = "[";
  for (std::size_t i = 0; i < r.TXT.size(); ++i) txt += (i ? "," : "") + quoted(toHex(r.TXT[i]));
  txt += "]";
  return "{\"name\":" + quoted(toHex(r.Name)) + ",\"type\":" + std::to_string(r.Type) +
         ",\"ptr\":" + quoted(toHex(r.PTR)) + ",\"target\":" + quoted(toHex(r.Target)) +
         ",\"rawtarget\":" + quoted(toHex(r.RawTarget)) + ",\"port\":" + std::to_string(r.Port) +
         ",\"ip\":" + quoted(toHex(mappedForm(r.IP))) + ",\"txt\":" + txt + "}";
}

int parse() {
  std::string line;
  while (std::getline(std::cin, line)) {
    Bytes msg;
    if (!fromHex(line, msg)) {
      std::cerr << "bad hex\n";
      return 2;
    }
    const auto result = corvalite::parseMessage(msg);
    std::string out = "{\"err\":";
    out += result.err != corvalite::CodecError::none ? quoted(text(result.err)) : "null";
    out += ",\"records\":[";
    for (std::size_t i = 0; i < result.records.size(); ++i)
      out += (i ? "," : "") + recordJSON(result.records[i]);
    out += "]}";
    std::cout << out << '\n';
  }
  return 0;
}

int query(int argc, char** argv) {
  const auto type = static_cast<std::uint16_t>(std::stoul(argv[2]));
  std::vector<std::string> names(argv + 3, argv + argc);
  std::cout << toHex(corvalite::buildQuery(names, type)) << '\n';
  return 0;
}

int queries(int argc, char** argv) {
  const auto type = static_cast<std::uint16_t>(std::stoul(argv[2]));
  const auto qclass = static_cast<std::uint16_t>(std::stoul(argv[3], nullptr, 0));
  const std::size_t maxSize = std::stoul(argv[4]);
  std::vector<std::string> names(argv + 5, argv + argc);
  for (const Bytes& msg : corvalite::buildQueries(names, type, qclass, maxSize))
    std::cout << toHex(msg) << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "parse") return parse();
  if (mode == "query" && argc > 2) return query(argc, argv);
  if (mode == "queries" && argc > 4) return queries(argc, argv);
  std::cerr << "usage: mdns_dump parse | mdns_dump query TYPE NAME... | "
               "mdns_dump queries TYPE CLASS MAX NAME...\n";
  return 2;
}

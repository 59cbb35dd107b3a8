#include "mdns/codec.h"

#include <algorithm>

#include "text/lower.h"

namespace corvalite {
namespace {

// Labels and pointers followed per name. Ends pointer loops; a name must
// reach its zero byte within this many steps.
constexpr int maxNameSteps = 64;
// Longest name in wire form (length bytes, labels, closing zero), as DNS
// allows. Without it, pointers into labels read before let a few hundred
// bytes stand for a name of several kilobytes, once per record.
constexpr std::size_t maxNameWire = 255;
// A length byte with both top bits set starts a compression pointer.
constexpr std::uint8_t pointerMark = 0xC0;
constexpr std::uint16_t pointerOffsetMask = 0x3FFF;
// Longest label whose length byte cannot be mistaken for a pointer.
constexpr std::size_t maxWritableLabel = 191;
// Labels too long for that are cut to the standard DNS limit.
constexpr std::size_t cutLabel = 63;
constexpr std::size_t headerSize = 12;
constexpr std::size_t questionTail = 4;  // type and class
constexpr std::size_t rrFixedSize = 10;  // type, class, TTL, data length
constexpr std::uint8_t responseBit = 0x80;

constexpr std::size_t srvFixedSize = 6;  // priority, weight, port
constexpr std::size_t ipv4Size = 4;
// The least a record can take: a zero byte for its name and the fixed bytes.
constexpr std::size_t minRecordSize = 1 + rrFixedSize;
// Room reserved for a name up front: most fit, so it grows at most once.
constexpr std::size_t nameReserve = 64;

std::uint16_t readU16(std::span<const std::uint8_t> msg, std::size_t at) {
  return static_cast<std::uint16_t>((msg[at] << 8) | msg[at + 1]);
}

void appendU16(Bytes& buf, std::uint16_t v) {
  buf.push_back(static_cast<std::uint8_t>(v >> 8));
  buf.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// Writes the low 16 bits of `count` as the message's question count.
void setQuestionCount(Bytes& msg, std::size_t count) {
  msg[4] = static_cast<std::uint8_t>((count >> 8) & 0xFF);
  msg[5] = static_cast<std::uint8_t>(count & 0xFF);
}

// One question: the name, its type and its class.
void appendQuestion(Bytes& msg, std::string_view name, std::uint16_t qtype, std::uint16_t qclass) {
  encodeName(msg, name);
  appendU16(msg, qtype);
  appendU16(msg, qclass);
}

// A label longer than a length byte can carry is cut to at most 63 bytes,
// ending on a UTF-8 character boundary where one is near.
std::string_view writableLabel(std::string_view label) {
  if (label.size() <= maxWritableLabel) return label;
  std::size_t cut = cutLabel;
  const std::size_t lowest = cutLabel - 3;
  while (cut > lowest && (static_cast<std::uint8_t>(label[cut]) & 0xC0) == 0x80) --cut;
  if ((static_cast<std::uint8_t>(label[cut]) & 0xC0) == 0x80) cut = cutLabel;
  return label.substr(0, cut);
}

// Most names are ASCII, where lower-casing changes only A-Z: do that in place
// and leave everything else to lowerUTF8.
std::string lowerName(std::string name) {
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x80) return lowerUTF8(name);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

// Strings of a TXT record's data; a string running past the data ends the walk.
std::vector<std::string> readTXT(std::span<const std::uint8_t> data) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < data.size()) {
    const std::size_t k = data[pos];
    if (pos + 1 + k > data.size()) break;
    out.emplace_back(reinterpret_cast<const char*>(data.data() + pos + 1), k);
    pos += 1 + k;
  }
  return out;
}

// Fills the fields that depend on the type from the `d` data bytes at `dataAt`.
void fillData(rr& rec, std::span<const std::uint8_t> msg, std::size_t dataAt, std::size_t d) {
  const auto data = msg.subspan(dataAt, d);
  switch (rec.Type) {
    case typeA:
      if (d == ipv4Size) rec.IP = IPv4(data[0], data[1], data[2], data[3]);
      break;
    case typePTR:
      // Read against the whole message: the name may run past the data.
      rec.PTR = readName(msg, dataAt).name;
      break;
    case typeTXT:
      rec.TXT = readTXT(data);
      break;
    case typeSRV:
      if (d >= srvFixedSize) {
        rec.Port = readU16(msg, dataAt + 4);
        rec.RawTarget = readName(msg, dataAt + srvFixedSize).name;
        rec.Target = lowerName(rec.RawTarget);
      }
      break;
    default:
      break;
  }
}

}  // namespace

void encodeName(Bytes& buf, std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  while (!name.empty()) {
    const std::size_t dot = name.find('.');
    const std::string_view piece = name.substr(0, dot);
    name = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (piece.empty()) continue;
    const std::string_view label = writableLabel(piece);
    buf.push_back(static_cast<std::uint8_t>(label.size()));
    buf.insert(buf.end(), label.begin(), label.end());
  }
  buf.push_back(0);
}

Bytes buildQuery(const std::vector<std::string>& names, std::uint16_t qtype, std::uint16_t qclass) {
  Bytes msg(headerSize, 0);
  setQuestionCount(msg, names.size());
  for (const auto& name : names) appendQuestion(msg, name, qtype, qclass);
  return msg;
}

std::vector<Bytes> buildQueries(const std::vector<std::string>& names, std::uint16_t qtype,
                                std::uint16_t qclass, std::size_t maxSize) {
  std::vector<Bytes> out;
  std::size_t count = 0;
  for (const auto& name : names) {
    if (count == 0) out.emplace_back(headerSize, 0);
    Bytes& msg = out.back();
    const std::size_t before = msg.size();
    appendQuestion(msg, name, qtype, qclass);
    if (msg.size() > maxSize && count > 0) {
      // Too much for this query: the question opens the next one instead.
      msg.resize(before);
      setQuestionCount(msg, count);
      out.emplace_back(headerSize, 0);
      appendQuestion(out.back(), name, qtype, qclass);
      count = 0;
    }
    ++count;
  }
  if (count > 0) setQuestionCount(out.back(), count);
  return out;
}

NameRead readName(std::span<const std::uint8_t> msg, std::size_t offset) {
  const std::size_t len = msg.size();
  std::string name;
  name.reserve(nameReserve);
  std::size_t p = offset;
  std::size_t saved = 0;
  bool jumped = false;
  for (int steps = 0;; ++steps) {
    if (steps == maxNameSteps) return {{}, 0, CodecError::tooManyHops};
    if (p >= len) return {{}, 0, CodecError::shortName};
    const std::uint8_t b = msg[p];
    if (b == 0) return {std::move(name), jumped ? saved : p + 1, CodecError::none};
    if (b >= pointerMark) {
      if (p + 1 >= len) return {{}, 0, CodecError::shortPtr};
      if (!jumped) {
        saved = p + 2;
        jumped = true;
      }
      p = readU16(msg, p) & pointerOffsetMask;
      continue;
    }
    if (p + 1 + b > len) return {{}, 0, CodecError::shortLabel};
    // So far: the labels with their length bytes, this one, and the zero.
    if (name.size() + (name.empty() ? 1 : 2) + b + 1 > maxNameWire)
      return {{}, 0, CodecError::longName};
    if (!name.empty()) name.push_back('.');
    name.append(reinterpret_cast<const char*>(msg.data() + p + 1), b);
    p += 1 + b;
  }
}

ParseResult parseMessage(std::span<const std::uint8_t> msg) {
  const std::size_t len = msg.size();
  if (len < headerSize) return {{}, CodecError::shortMsg};
  if ((msg[2] & responseBit) == 0) return {};

  const std::size_t questions = readU16(msg, 4);
  const std::size_t count =
      std::size_t{readU16(msg, 6)} + std::size_t{readU16(msg, 8)} + std::size_t{readU16(msg, 10)};

  std::size_t at = headerSize;
  for (std::size_t i = 0; i < questions; ++i) {
    auto q = readName(msg, at);
    if (q.err != CodecError::none) return {{}, q.err};
    at = q.next + questionTail;
  }

  ParseResult out;
  // The claimed count may be far more than the bytes can hold.
  if (at < len) out.records.reserve(std::min(count, (len - at) / minRecordSize));
  for (std::size_t i = 0; i < count; ++i) {
    auto owner = readName(msg, at);
    if (owner.err != CodecError::none) {
      out.err = owner.err;
      return out;
    }
    const std::size_t c = owner.next;
    if (len < c + rrFixedSize) {
      out.err = CodecError::shortRR;
      return out;
    }
    const std::size_t d = readU16(msg, c + 8);
    if (len < c + rrFixedSize + d) {
      out.err = CodecError::shortRdata;
      return out;
    }
    rr rec;
    rec.Name = lowerName(std::move(owner.name));
    rec.Type = readU16(msg, c);
    fillData(rec, msg, c + rrFixedSize, d);
    out.records.push_back(std::move(rec));
    at = c + rrFixedSize + d;
  }
  return out;
}

}  // namespace corvalite

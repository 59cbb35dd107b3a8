#include "info/info_reply.h"

#include <nlohmann/json.hpp>
#include <utility>

namespace corvalite {

namespace {

using json = nlohmann::json;

// --- UTF-8 ---------------------------------------------------------------

struct codePoint {
  char32_t value = 0;
  std::size_t length = 0;  // 0: the bytes at this place are not valid UTF-8
};

bool inRange(unsigned char c, unsigned lo, unsigned hi) {
  return c >= lo && c <= hi;
}

// The well-formed sequences of the Unicode standard (no overlongs, no
// surrogates, nothing above U+10FFFF).
codePoint decodeAt(std::string_view s, std::size_t i) {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const std::size_t left = s.size() - i;
  const unsigned char c = at(0);
  if (c < 0x80) return {c, 1};
  std::size_t n = 0;
  unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
  if (inRange(c, 0xC2, 0xDF)) {
    n = 2;
  } else if (inRange(c, 0xE0, 0xEF)) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (inRange(c, 0xF0, 0xF4)) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return {};
  }
  if (left < n || !inRange(at(1), lo, hi)) return {};
  char32_t value = c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if (k > 1 && !inRange(at(k), 0x80, 0xBF)) return {};
    value = (value << 6) | (at(k) & 0x3F);
  }
  return {value, n};
}

// Every byte that is not part of a valid sequence becomes U+FFFD, so that a
// controller's odd name still decodes instead of failing the whole reply.
// Outside strings the replacement is as much a syntax error as the byte was.
std::string replaceInvalidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = decodeAt(s, i).length;
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
  return out;
}

bool validUTF8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = decodeAt(s, i).length;
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Unicode's White_Space property.
bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// --- key matching --------------------------------------------------------

enum class match { none, folded, exact };

char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Simple case folding against an ASCII lower-case field name. Besides ASCII,
// only U+017F (long s) and U+212A (Kelvin sign) fold to ASCII letters.
bool foldEquals(std::string_view key, std::string_view field) {
  std::size_t i = 0;
  for (const char f : field) {
    if (i >= key.size()) return false;
    if (static_cast<unsigned char>(key[i]) < 0x80) {
      if (asciiLower(key[i]) != f) return false;
      ++i;
    } else if (f == 's' && key.substr(i, 2) == "\xC5\xBF") {
      i += 2;
    } else if (f == 'k' && key.substr(i, 3) == "\xE2\x84\xAA") {
      i += 3;
    } else {
      return false;
    }
  }
  return i == key.size();
}

match matchKey(std::string_view key, std::string_view field) {
  if (key == field) return match::exact;
  return foldEquals(key, field) ? match::folded : match::none;
}

// The values met for one field. An exactly named key wins over keys that
// match only without regard to case; among equals the last one wins. A value
// of the wrong kind fails the reply only if it is the one chosen.
template <class T>
struct choice {
  struct slot {
    bool seen = false;
    bool bad = false;
    T value{};
  };
  slot exact, folded;

  void set(match m, bool bad, T value) {
    (m == match::exact ? exact : folded) = slot{true, bad, std::move(value)};
  }
  // False when the chosen value was of the wrong kind.
  bool resolve(T& out) const {
    const slot& s = exact.seen ? exact : folded;
    if (s.bad) return false;
    if (s.seen) out = s.value;
    return true;
  }
};

// --- the reader ----------------------------------------------------------

enum class kind { null, text, integer, other, container };

// A SAX consumer that keeps only the keys of infoReply. It never builds a
// document, so a large or deeply nested reply costs no memory beyond the
// parser's own stack of one bit per level.
class replyReader {
 public:
  bool null() { return value(kind::null); }
  bool boolean(bool) { return value(kind::other); }
  bool number_integer(json::number_integer_t v) { return value(kind::integer, {}, v); }
  bool number_unsigned(json::number_unsigned_t v) {
    // Non-negative integers arrive here; above INT64_MAX they do not fit.
    if (v > static_cast<json::number_unsigned_t>(INT64_MAX)) return value(kind::other);
    return value(kind::integer, {}, static_cast<std::int64_t>(v));
  }
  bool number_float(json::number_float_t, const json::string_t&) { return value(kind::other); }
  bool string(json::string_t& s) { return value(kind::text, std::move(s)); }
  bool binary(json::binary_t&) { return value(kind::other); }
  bool start_object(std::size_t) { return value(kind::container, {}, 0, true); }
  bool start_array(std::size_t) { return value(kind::container); }
  bool end_array() { return endContainer(); }
  bool end_object() {
    if (skip_ == 0 && depth_ == 2) closeLEDs();
    return endContainer();
  }
  bool key(json::string_t& k);
  bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }

  std::optional<infoReply> result() const;

 private:
  enum field { name, ver, mac, product, brand, leds, noField };
  static constexpr std::string_view textKeys[] = {"name", "ver", "mac", "product", "brand"};

  bool value(kind k, std::string text = {}, std::int64_t number = 0, bool object = false);
  bool topLevel(kind k, bool object);
  void ledsValue(kind k, bool object);
  bool endContainer();
  void closeLEDs();

  int depth_ = 0;  // objects entered: 1 = the reply, 2 = its "leds"
  int skip_ = 0;   // nesting of a value being passed over
  bool done_ = false;
  field pending_ = noField;
  match pendingMatch_ = match::none;
  match ledsMatch_ = match::none;
  choice<std::string> texts_[5];
  choice<std::int64_t> leds_;
  choice<std::int64_t> count_;  // within the "leds" object being read
};

bool replyReader::key(json::string_t& k) {
  if (skip_ > 0) return true;
  pending_ = noField;
  pendingMatch_ = match::none;
  if (depth_ == 2) {
    pendingMatch_ = matchKey(k, "count");
    if (pendingMatch_ != match::none) pending_ = leds;  // "count" within "leds"
    return true;
  }
  for (int f = name; f <= leds; ++f) {
    const std::string_view want = f == leds ? std::string_view("leds") : textKeys[f];
    const match m = matchKey(k, want);
    if (m != match::none) {
      pending_ = static_cast<field>(f);
      pendingMatch_ = m;
      return true;
    }
  }
  return true;
}

bool replyReader::value(kind k, std::string text, std::int64_t number, bool object) {
  if (skip_ > 0) {
    if (k == kind::container) ++skip_;
    return true;
  }
  if (depth_ == 0) return topLevel(k, object);
  const field f = pending_;
  const match m = pendingMatch_;
  pending_ = noField;
  if (f == noField) {
    if (k == kind::container) skip_ = 1;
  } else if (depth_ == 2) {
    count_.set(m, k != kind::integer && k != kind::null, number);
    if (k == kind::container) skip_ = 1;
  } else if (f == leds) {
    ledsMatch_ = m;
    ledsValue(k, object);
  } else {
    texts_[f].set(m, k != kind::text && k != kind::null, std::move(text));
    if (k == kind::container) skip_ = 1;
  }
  return true;
}

bool replyReader::topLevel(kind k, bool object) {
  if (done_) return false;  // not reached: the parser stops after one value
  if (object) {
    depth_ = 1;
    return true;
  }
  done_ = k == kind::null;
  return done_;
}

void replyReader::ledsValue(kind k, bool object) {
  if (object) {
    depth_ = 2;
    count_ = {};
    return;
  }
  leds_.set(ledsMatch_, k != kind::null, 0);
  if (k == kind::container) skip_ = 1;
}

void replyReader::closeLEDs() {
  std::int64_t c = 0;
  const bool ok = count_.resolve(c);
  leds_.set(ledsMatch_, !ok, c);
}

bool replyReader::endContainer() {
  if (skip_ > 0) {
    --skip_;
    return true;
  }
  --depth_;
  if (depth_ == 0) done_ = true;
  return true;
}

std::optional<infoReply> replyReader::result() const {
  if (!done_) return std::nullopt;
  infoReply r;
  std::string* out[] = {&r.Name, &r.Ver, &r.MAC, &r.Product, &r.Brand};
  for (int f = name; f <= brand; ++f) {
    if (!texts_[f].resolve(*out[f])) return std::nullopt;
  }
  if (!leds_.resolve(r.LEDs.Count)) return std::nullopt;
  return r;
}

bool decodeInto(std::string_view body, replyReader& reader) {
  // Not strict: the parser stops after the first complete value.
  return json::sax_parse(body.begin(), body.end(), &reader, json::input_format_t::json,
                         /*strict=*/false);
}

}  // namespace

std::optional<infoReply> decodeInfoReply(std::string_view body) {
  replyReader reader;
  const bool parsed =
      validUTF8(body) ? decodeInto(body, reader) : decodeInto(replaceInvalidUTF8(body), reader);
  if (!parsed) return std::nullopt;
  return reader.result();
}

std::string formatMAC(std::string_view text) {
  constexpr std::size_t macBytes = 12;
  if (text.size() != macBytes) return std::string(text);
  std::string out;
  for (std::size_t i = 0; i < macBytes; ++i) {
    if (i > 0 && i % 2 == 0) out += ':';
    const char c = text[i];
    out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

std::string_view trimSpace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const codePoint cp = decodeAt(text, begin);
    if (cp.length == 0 || !isWhiteSpace(cp.value)) break;
    begin += cp.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the lead byte of the last code point (at most 4 bytes).
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    const codePoint cp = decodeAt(text.substr(0, end), start);
    if (cp.length != end - start || !isWhiteSpace(cp.value)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string productText(std::string_view brand, std::string_view product) {
  std::string joined;
  joined.reserve(brand.size() + 1 + product.size());
  joined.append(brand).append(" ").append(product);
  return std::string(trimSpace(joined));
}

}  // namespace corvalite

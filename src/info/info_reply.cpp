#include "info/info_reply.h"

#include "text/ascii.h"

#include <boost/json/basic_parser_impl.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "text/space.h"
#include "text/utf8.h"

namespace corvalite {

namespace {

// --- key matching --------------------------------------------------------

enum class Match { none, folded, exact };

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

Match matchKey(std::string_view key, std::string_view field) {
  if (key == field) return Match::exact;
  return foldEquals(key, field) ? Match::folded : Match::none;
}

// The values met for one field. An exactly named key wins over keys that
// match only without regard to case; among equals the last one wins. A value
// of the wrong kind fails the reply only if it is the one chosen.
template <class T>
class Choice {
 public:
  void set(Match m, bool wrongKind, T value) {
    (m == Match::exact ? exact_ : folded_) = Met{true, wrongKind, std::move(value)};
  }

  // False when the chosen value is of the wrong kind; `out` keeps its value
  // when no key was met.
  bool resolve(T& out) const {
    const Met& chosen = exact_.seen ? exact_ : folded_;
    if (chosen.wrongKind) return false;
    if (chosen.seen) out = chosen.value;
    return true;
  }

 private:
  struct Met {
    bool seen = false;
    bool wrongKind = false;
    T value{};
  };
  Met exact_, folded_;
};

// --- the reader ----------------------------------------------------------

enum class Kind { null, text, integer, boolean, object, array, other };

// One value as the parser reports it; `text` and `number` only for their kinds.
struct Value {
  Kind kind;
  std::string text{};
  std::int64_t number = 0;
};

bool isContainer(Kind k) {
  return k == Kind::object || k == Kind::array;
}

constexpr std::string_view ledsKey = "leds";
constexpr std::string_view countKey = "count";
constexpr std::string_view wifiKey = "wifi";
constexpr std::string_view bssidKey = "bssid";
constexpr std::string_view liveKey = "live";

// A BSSID is six bytes, 17 characters as text; a longer text is no
// access point's, and a bound keeps what each device holds small.
constexpr std::size_t longestBSSID = 32;
// A hundred years in seconds: no controller runs longer, and times in
// milliseconds derived from an uptime stay far inside 64 bits.
constexpr std::int64_t longestUptime = 3'155'760'000;
// Radios report RSSI as a signed byte; anything above 0 dBm is no reading.
constexpr std::int64_t weakestRSSI = -128;
// Wi-Fi channels run from 1 (2.4 GHz) to 233 (6 GHz).
constexpr std::int64_t highestChannel = 233;
// A UDP port number; 0 is no port to send to.
constexpr std::int64_t highestPort = 65535;
constexpr std::int64_t int64Most = INT64_MAX;

// A match inside an object whose own key matched as `outer`: exact only
// when both are.
Match within(Match outer, Match inner) {
  if (inner == Match::none) return Match::none;
  return outer == Match::exact && inner == Match::exact ? Match::exact : Match::folded;
}

// A consumer of the parser's events that keeps only the members of
// InfoReply. It never builds a document, and the texts of the members it
// skips are never copied.
class ReplyReader {
 public:
  ReplyReader() = default;
  ReplyReader(const ReplyReader&) = delete;  // target_ points into texts_
  ReplyReader& operator=(const ReplyReader&) = delete;

  // The parser's events.
  bool null() { return take({Kind::null}); }
  bool other() { return take({Kind::other}); }
  bool boolean(bool b) { return take({Kind::boolean, {}, b ? 1 : 0}); }
  bool integer(std::int64_t v) { return take({Kind::integer, {}, v}); }
  bool text(std::string_view s) {
    if (!wantsText()) return take({Kind::text});
    return take({Kind::text, std::string(s)});
  }
  bool startObject() { return take({Kind::object}); }
  bool startArray() { return take({Kind::array}); }
  bool end() { return close(); }
  bool key(std::string_view k);

  // The reply once the first value is read whole; nullopt when a chosen
  // value is of the wrong kind.
  std::optional<InfoReply> result() const;

 private:
  // Where the reader is in the body.
  enum class Place {
    start,     // before the first value
    reply,     // among the members of the reply object
    leds,      // among the members of a "leds" object
    wifi,      // among the members of a "wifi" object
    skipping,  // inside an object or array that nobody reads
    done,      // past the first value
  };

  // A text member of the reply: its key, its field and the values met for it.
  struct TextMember {
    std::string_view key;
    std::string InfoReply::*field;
    Choice<std::string> met;
  };

  // A health value: read leniently, unknown unless a whole number in
  // [least, most]; `store` puts the chosen one in the reply.
  using Lenient = std::optional<std::int64_t>;
  struct NumberMember {
    std::string_view key;
    Place in;  // Place::reply or Place::wifi
    std::int64_t least, most;
    void (*store)(InfoReply&, Lenient);
    Choice<Lenient> met;
  };

  enum class Member { none, text, leds, count, wifi, number, bssid, live };

  // What the value after the latest key is for.
  struct Target {
    Member member = Member::none;
    Match match = Match::none;
    TextMember* text = nullptr;      // for Member::text
    NumberMember* number = nullptr;  // for Member::number
  };

  bool wantsText() const {
    const bool reading = place_ == Place::reply || place_ == Place::wifi;
    return reading && (target_.member == Member::text || target_.member == Member::bssid);
  }
  Target replyTarget(std::string_view key);
  static Target ledsTarget(std::string_view key);
  Target wifiTarget(std::string_view key);
  Target numberTarget(std::string_view key, Place in, Match outer);
  void readWifi(Match m, Kind k);
  bool take(Value v);
  bool first(Kind k);
  void readMember(Value v);
  void enterLeds(Match m);
  void closeLeds();
  void skip();
  bool close();

  Place place_ = Place::start;
  Place resume_ = Place::reply;  // the place skipping returns to
  std::size_t skipDepth_ = 0;    // objects and arrays open in the skipped value
  Target target_;
  TextMember texts_[5] = {{"name", &InfoReply::Name, {}},
                          {"ver", &InfoReply::Ver, {}},
                          {"mac", &InfoReply::MAC, {}},
                          {"product", &InfoReply::Product, {}},
                          {"brand", &InfoReply::Brand, {}}};
  Choice<std::int64_t> leds_;      // the count of each "leds" met
  Match ledsMatch_ = Match::none;  // in Place::leds: how the object's key matched
  Choice<std::int64_t> count_;     // in Place::leds: the counts met in that object
  NumberMember numbers_[6] = {
      {"uptime", Place::reply, 0, longestUptime, [](InfoReply& r, Lenient v) { r.Uptime = v; }, {}},
      {"freeheap", Place::reply, 0, int64Most, [](InfoReply& r, Lenient v) { r.FreeHeap = v; }, {}},
      {"signal", Place::wifi, 0, 100, [](InfoReply& r, Lenient v) { r.Wifi.Signal = v; }, {}},
      {"rssi", Place::wifi, weakestRSSI, 0, [](InfoReply& r, Lenient v) { r.Wifi.RSSI = v; }, {}},
      {"channel",
       Place::wifi,
       1,
       highestChannel,
       [](InfoReply& r, Lenient v) { r.Wifi.Channel = v; },
       {}},
      {"udpport", Place::reply, 1, highestPort, [](InfoReply& r, Lenient v) { r.UDPPort = v; }, {}},
  };
  Choice<std::optional<std::string>> bssid_;
  Choice<std::optional<bool>> live_;
  Match wifiMatch_ = Match::none;  // in Place::wifi: how the object's key matched
};

ReplyReader::Target ReplyReader::numberTarget(std::string_view key, Place in, Match outer) {
  for (NumberMember& n : numbers_) {
    if (n.in != in) continue;
    if (const Match m = within(outer, matchKey(key, n.key)); m != Match::none)
      return {Member::number, m, nullptr, &n};
  }
  return {};
}

ReplyReader::Target ReplyReader::wifiTarget(std::string_view key) {
  if (const Match m = within(wifiMatch_, matchKey(key, bssidKey)); m != Match::none)
    return {Member::bssid, m};
  return numberTarget(key, Place::wifi, wifiMatch_);
}

// A "wifi" object is read member by member; any other value there leaves
// every value it would hold unknown, as a later key of the same name would.
void ReplyReader::readWifi(Match m, Kind k) {
  if (k == Kind::object) {
    place_ = Place::wifi;
    wifiMatch_ = m;
    return;
  }
  for (NumberMember& n : numbers_)
    if (n.in == Place::wifi) n.met.set(m, false, std::nullopt);
  bssid_.set(m, false, std::nullopt);
}

ReplyReader::Target ReplyReader::replyTarget(std::string_view key) {
  for (TextMember& t : texts_) {
    if (const Match m = matchKey(key, t.key); m != Match::none) return {Member::text, m, &t};
  }
  if (const Match m = matchKey(key, ledsKey); m != Match::none) return {Member::leds, m};
  if (const Match m = matchKey(key, wifiKey); m != Match::none) return {Member::wifi, m};
  if (const Match m = matchKey(key, liveKey); m != Match::none) return {Member::live, m};
  return numberTarget(key, Place::reply, Match::exact);
}

ReplyReader::Target ReplyReader::ledsTarget(std::string_view key) {
  if (const Match m = matchKey(key, countKey); m != Match::none) return {Member::count, m};
  return {};
}

bool ReplyReader::key(std::string_view k) {
  if (place_ == Place::reply)
    target_ = replyTarget(k);
  else if (place_ == Place::leds)
    target_ = ledsTarget(k);
  else if (place_ == Place::wifi)
    target_ = wifiTarget(k);
  return true;
}

bool ReplyReader::take(Value v) {
  switch (place_) {
    case Place::start:
      return first(v.kind);
    case Place::reply:
    case Place::leds:
    case Place::wifi:
      readMember(std::move(v));
      return true;
    case Place::skipping:
      if (isContainer(v.kind)) ++skipDepth_;
      return true;
    case Place::done:
      break;  // not reached: the parser stops after the first value
  }
  return false;
}

// The body holds an object or null; anything else fails it.
bool ReplyReader::first(Kind k) {
  if (k == Kind::object) {
    place_ = Place::reply;
    return true;
  }
  if (k == Kind::null) {
    place_ = Place::done;
    return true;
  }
  return false;
}

void ReplyReader::readMember(Value v) {
  const Target t = std::exchange(target_, Target{});
  switch (t.member) {
    case Member::none:
      break;
    case Member::text:
      t.text->met.set(t.match, v.kind != Kind::text && v.kind != Kind::null, std::move(v.text));
      break;
    case Member::leds:
      if (v.kind == Kind::object) return enterLeds(t.match);
      leds_.set(t.match, v.kind != Kind::null, 0);
      break;
    case Member::count:
      count_.set(t.match, v.kind != Kind::integer && v.kind != Kind::null, v.number);
      break;
    case Member::wifi:
      readWifi(t.match, v.kind);
      if (v.kind == Kind::object) return;
      break;
    case Member::number: {
      const bool fits =
          v.kind == Kind::integer && v.number >= t.number->least && v.number <= t.number->most;
      t.number->met.set(t.match, false, fits ? Lenient(v.number) : std::nullopt);
      break;
    }
    case Member::bssid: {
      const bool fits = v.kind == Kind::text && !v.text.empty() && v.text.size() <= longestBSSID;
      bssid_.set(t.match, false, fits ? std::optional(std::move(v.text)) : std::nullopt);
      break;
    }
    case Member::live:
      live_.set(t.match, false,
                v.kind == Kind::boolean ? std::optional(v.number != 0) : std::nullopt);
      break;
  }
  if (isContainer(v.kind)) skip();
}

void ReplyReader::enterLeds(Match m) {
  place_ = Place::leds;
  ledsMatch_ = m;
  count_ = {};
}

// A "leds" object is of the wrong kind when its chosen count is.
void ReplyReader::closeLeds() {
  std::int64_t count = 0;
  const bool ok = count_.resolve(count);
  leds_.set(ledsMatch_, !ok, count);
}

void ReplyReader::skip() {
  resume_ = place_;
  place_ = Place::skipping;
  skipDepth_ = 1;
}

bool ReplyReader::close() {
  switch (place_) {
    case Place::skipping:
      if (--skipDepth_ == 0) place_ = resume_;
      return true;
    case Place::leds:
      closeLeds();
      place_ = Place::reply;
      return true;
    case Place::wifi:
      place_ = Place::reply;
      return true;
    case Place::reply:
      place_ = Place::done;
      return true;
    case Place::start:
    case Place::done:
      break;  // not reached: the parser pairs each end with its start
  }
  return false;
}

std::optional<InfoReply> ReplyReader::result() const {
  if (place_ != Place::done) return std::nullopt;
  InfoReply r;
  for (const TextMember& t : texts_) {
    if (!t.met.resolve(r.*t.field)) return std::nullopt;
  }
  if (!leds_.resolve(r.LEDs.Count)) return std::nullopt;
  // Lenient values are never of the wrong kind: resolve cannot fail.
  for (const NumberMember& n : numbers_) {
    Lenient v;
    n.met.resolve(v);
    n.store(r, v);
  }
  bssid_.resolve(r.Wifi.BSSID);
  live_.resolve(r.Live);
  return r;
}

namespace bj = boost::json;
using bj_error = boost::system::error_code;

// Boost.JSON's parser handler: the reader's events, with texts and keys
// that come in parts (around escapes) joined first.
struct ParserEvents {
  static constexpr std::size_t max_array_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_object_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_string_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_key_size = std::numeric_limits<std::size_t>::max();

  ReplyReader& reader;
  std::string part{};  // the parts so far of a text or key

  std::string_view whole(bj::string_view last) {
    if (part.empty()) return {last.data(), last.size()};
    part.append(last.data(), last.size());
    return part;
  }
  bool done(bool ok) {
    part.clear();
    return ok;
  }

  bool on_document_begin(bj_error&) { return true; }
  bool on_document_end(bj_error&) { return true; }
  bool on_array_begin(bj_error&) { return reader.startArray(); }
  bool on_array_end(std::size_t, bj_error&) { return reader.end(); }
  bool on_object_begin(bj_error&) { return reader.startObject(); }
  bool on_object_end(std::size_t, bj_error&) { return reader.end(); }
  bool on_string_part(bj::string_view s, std::size_t, bj_error&) {
    part.append(s.data(), s.size());
    return true;
  }
  bool on_string(bj::string_view s, std::size_t, bj_error&) { return done(reader.text(whole(s))); }
  bool on_key_part(bj::string_view s, std::size_t, bj_error&) {
    part.append(s.data(), s.size());
    return true;
  }
  bool on_key(bj::string_view s, std::size_t, bj_error&) { return done(reader.key(whole(s))); }
  bool on_number_part(bj::string_view, bj_error&) { return true; }
  bool on_int64(std::int64_t v, bj::string_view, bj_error&) { return reader.integer(v); }
  // Above INT64_MAX a whole number does not fit the reply's fields.
  bool on_uint64(std::uint64_t, bj::string_view, bj_error&) { return reader.other(); }
  bool on_double(double d, bj::string_view s, bj_error&) {
    // "-0" is a whole number, which this parser reads as the double -0.0.
    if (s == "-0") return reader.integer(0);
    // A number beyond the double's range is no number: the reply is malformed.
    // Zero times any power of ten is zero.
    return (std::isfinite(d) || zeroMantissa(s)) && reader.other();
  }
  static bool zeroMantissa(bj::string_view s) {
    const std::string_view digits(s.data(), std::min(s.find_first_of("eE"), s.size()));
    return digits.find_first_not_of("-0.") == std::string_view::npos;
  }
  bool on_bool(bool b, bj_error&) { return reader.boolean(b); }
  bool on_null(bj_error&) { return reader.null(); }
  bool on_comment_part(bj::string_view, bj_error&) { return false; }
  bool on_comment(bj::string_view, bj_error&) { return false; }
};

using json = nlohmann::json;

// nlohmann's SAX events, for replies nested deeper than the fast parser
// goes: it keeps one bit a level where the other recurses.
struct DeepEvents {
  ReplyReader& reader;

  bool null() { return reader.null(); }
  bool boolean(bool b) { return reader.boolean(b); }
  bool number_integer(json::number_integer_t v) { return reader.integer(v); }
  bool number_unsigned(json::number_unsigned_t v) {
    // Non-negative integers arrive here; above INT64_MAX they do not fit.
    if (v > static_cast<json::number_unsigned_t>(INT64_MAX)) return reader.other();
    return reader.integer(static_cast<std::int64_t>(v));
  }
  bool number_float(json::number_float_t, const json::string_t&) { return reader.other(); }
  bool string(json::string_t& s) { return reader.text(s); }
  bool binary(json::binary_t&) { return reader.other(); }
  bool start_object(std::size_t) { return reader.startObject(); }
  bool start_array(std::size_t) { return reader.startArray(); }
  bool end_object() { return reader.end(); }
  bool end_array() { return reader.end(); }
  bool key(json::string_t& k) { return reader.key(k); }
  bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }
};

// The fast parser recurses once per level of nesting: beyond this many it
// stops, and the reply is read again by nlohmann's parser, which does not.
// Controllers nest their replies three or four levels deep.
constexpr std::size_t fastDepth = 64;

// A UTF-8 byte-order mark before the value is read past, as JSON readers do.
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// False with `tooDeep` set when the body nests deeper than fastDepth.
bool decodeFast(std::string_view body, ReplyReader& reader, bool& tooDeep) {
  if (body.starts_with(byteOrderMark)) body.remove_prefix(byteOrderMark.size());
  bj::parse_options options;
  options.max_depth = fastDepth;
  bj::basic_parser<ParserEvents> parser(options, ParserEvents{reader});
  bj_error ec;
  // The parser stops after the first complete value; what follows is not read.
  parser.write_some(false, body.data(), body.size(), ec);
  tooDeep = ec == bj::error::too_deep;
  return !ec && parser.done();
}

bool decodeInto(std::string_view body, std::optional<InfoReply>& out) {
  bool tooDeep = false;
  {
    ReplyReader reader;
    if (decodeFast(body, reader, tooDeep)) {
      out = reader.result();
      return true;
    }
  }
  if (!tooDeep) return false;
  ReplyReader reader;
  DeepEvents events{reader};
  // Not strict: the parser stops after the first complete value.
  if (!json::sax_parse(body.begin(), body.end(), &events, json::input_format_t::json,
                       /*strict=*/false))
    return false;
  out = reader.result();
  return true;
}

}  // namespace

std::optional<InfoReply> decodeInfoReply(std::string_view body) {
  // Each invalid byte becomes U+FFFD, so that a controller's odd name still
  // decodes instead of failing the whole reply. Outside strings the
  // replacement is as much a syntax error as the byte was.
  std::optional<InfoReply> reply;
  const bool parsed =
      validUTF8(body) ? decodeInto(body, reply) : decodeInto(repairUTF8(body), reply);
  if (!parsed) return std::nullopt;
  return reply;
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

std::string productText(std::string_view brand, std::string_view product) {
  std::string joined;
  joined.reserve(brand.size() + 1 + product.size());
  joined.append(brand).append(" ").append(product);
  return std::string(trimSpace(joined));
}

HealthReading healthReading(const InfoReply& reply) {
  // The decoder's ranges (info_reply.h) fit 16 bits.
  const auto small = [](std::optional<std::int64_t> v) -> std::optional<std::int16_t> {
    if (!v) return std::nullopt;
    return static_cast<std::int16_t>(*v);
  };
  return {small(reply.Wifi.Signal),      small(reply.Wifi.RSSI), small(reply.Wifi.Channel),
          reply.Wifi.BSSID.value_or(""), reply.Uptime,           reply.FreeHeap};
}

}  // namespace corvalite

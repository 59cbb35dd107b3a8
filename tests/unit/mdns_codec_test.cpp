/*
 * Checks the mDNS codec in both directions: queries and names written to bytes, and names and
 * whole responses read back from bytes. Expected bytes come from hex text or from a small chained
 * message builder, which can also write wrong lengths and looping pointers on purpose. The builder
 * writes its names through encodeName, so a fault there can also show up in the parsing tests.
 * Parsed records are compared as whole values, so a field that should have stayed unset counts as
 * a failure too. The last test parses a stored response from a real responder.
 */
#include "mdns/codec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace corvalite {

// Readable records in failure messages.
void PrintTo(const rr& r, std::ostream* out) {
  *out << "{" << r.Name << " type " << r.Type << " ptr \"" << r.PTR << "\" target \"" << r.Target
       << "\" raw \"" << r.RawTarget << "\" port " << r.Port << " ip "
       << (r.IP ? dottedIPv4(*r.IP) : "none") << " txt " << r.TXT.size() << "}";
}

namespace {

// Turns hex text into bytes, skipping every character that is not a hex digit, so spaces can group
// fields freely. Digits pair up in order of appearance even across a space, and a single digit
// left at the end is dropped without notice.
Bytes hex(std::string_view text) {
  Bytes out;
  int hi = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      continue;
    // The value -1 marks that no first digit is waiting. For "c0" the first digit stores 12, the
    // second appends 12 * 16 + 0 = 192.
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(hi * 16 + v));
      hi = -1;
    }
  }
  return out;
}

// Builds test messages byte by byte.
struct Msg {
  Bytes b;

  // Keeps only the low 8 bits, which the 16-bit writer below relies on for its high byte.
  // Returning the object lets calls be chained.
  Msg& u8(int v) {
    b.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  // High byte first, the order used on the wire: 0x8001 becomes 80 01.
  Msg& u16(int v) { return u8(v >> 8).u8(v & 0xFF); }
  Msg& bytes(const Bytes& v) {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
  // Adds the characters alone. The caller writes the length byte, and may write a false one to
  // build a damaged message.
  Msg& text(std::string_view v) {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
  // Writes the 12 header bytes: id, two flag bytes, then the question, answer, authority and
  // additional counts. The default 0x84 has the top bit set, which marks a response. The counts
  // are not tied to what is appended later, so a test can claim more records than it writes.
  Msg& header(int qd, int an, int ns = 0, int ar = 0, int flagsHigh = 0x84) {
    return u16(0).u8(flagsHigh).u8(0).u16(qd).u16(an).u16(ns).u16(ar);
  }
  Msg& name(std::string_view n) {
    encodeName(b, n);
    return *this;
  }
  // The two top bits mark a compression pointer and the other 14 hold an offset from the start of
  // the message, so offset 12 is written as C0 0C. The offset must stay below 0x4000.
  Msg& ptr(int offset) { return u16(0xC000 | offset); }
  // Type, class IN with cache flush, TTL 120, data length.
  Msg& fixed(int type, int dlen, int ttl = 120) {
    // These 10 bytes follow a record's owner name. The TTL goes out as two halves, so 4500 is 00
    // 00 11 94. The data length is written as given and never checked against the data, which lets
    // tests cut or overrun it.
    return u16(type).u16(0x8001).u16(ttl >> 16).u16(ttl & 0xFFFF).u16(dlen);
  }
  // Unlike a direct call to fixed, this always writes a data length that matches the data.
  Msg& record(std::string_view owner, int type, const Bytes& data) {
    return name(owner).fixed(type, static_cast<int>(data.size())).bytes(data);
  }
};

// The 16-byte IPv6 form of an IPv4 address: ten zero bytes, two of 0xFF, then the four address
// bytes. The parentheses make ten zeros; braces would make a vector of the two values 10 and 0.
Bytes mapped(int a, int b, int c, int d) {
  Bytes ip(10, 0);
  for (int v : {0xFF, 0xFF, a, b, c, d}) ip.push_back(static_cast<std::uint8_t>(v));
  return ip;
}

// Leaves the other fields at their defaults, so comparing with such a record also checks that the
// parser set nothing else.
rr makeRR(std::string name, std::uint16_t type) {
  rr r;
  r.Name = std::move(name);
  r.Type = type;
  return r;
}

// --- Writing ---------------------------------------------------------------

TEST(BuildQuery, ServiceQueryIsTheExact61Bytes) {
  const Bytes want =
      hex("0000 0000 0002 0000 0000 0000"
          "0a 5f636f7276616c697465 04 5f746370 05 6c6f63616c 00 000c 8001"
          "05 5f776c6564 04 5f746370 05 6c6f63616c 00 000c 8001");
  // Checks the hex text itself before it serves as the expected value. The header takes 12 bytes,
  // the first question 23 + 4 and the second 18 + 4, together 61. Names are written in full, with
  // no pointer to the repeated "_tcp.local".
  ASSERT_EQ(want.size(), 61u);
  EXPECT_EQ(buildQuery({"_corvalite._tcp.local", "_wled._tcp.local"}, 12), want);
}

TEST(BuildQuery, CountTypeAndEmptyList) {
  // No names still give a complete header with a question count of 0.
  EXPECT_EQ(buildQuery({}, 12), Bytes(12, 0));
  const Bytes q = buildQuery({"Host.local", "x"}, 0x01FF);
  EXPECT_EQ(q, hex("0000 0000 0002 0000 0000 0000"
                   "04 486f7374 05 6c6f63616c 00 01ff 8001"
                   "01 78 00 01ff 8001"));
  // The count holds only the low 16 bits of the number of names.
  const Bytes many = buildQuery(std::vector<std::string>(65537, "a"), 1);
  // 65537 is 0x10001, so the count field reads 1. All names are written nevertheless: each
  // question takes 3 bytes of name and 4 of type and class.
  EXPECT_EQ(many[4], 0);
  EXPECT_EQ(many[5], 1);
  EXPECT_EQ(many.size(), 12u + 65537u * 7u);
}

TEST(BuildQuery, Class) {
  // Default: class IN with the unicast-response bit; classIN asks without it.
  EXPECT_EQ(buildQuery({"a.local"}, 255),
            hex("0000 0000 0001 0000 0000 0000 0161 056c6f63616c 00 00ff 8001"));
  EXPECT_EQ(buildQuery({"a.local"}, 255, classIN),
            hex("0000 0000 0001 0000 0000 0000 0161 056c6f63616c 00 00ff 0001"));
  // Names go out byte for byte, letter case and non-ASCII bytes included.
  EXPECT_EQ(buildQuery({"\xC3\x89tag\xC3\xA8re Haute.Local"}, 1, classIN),
            hex("0000 0000 0001 0000 0000 0000"
                "0f c389746167c3a87265204861757465 05 4c6f63616c 00 0001 0001"));
}

// The questions of a query: its question count and the bytes after the header.
struct Questions {
  std::size_t count = 0;
  Bytes bytes;
};

// Needs a message of at least the 12 header bytes; it reads the count and slices without a check.
// The count is stored high byte first, so 01 2C would give 300.
Questions questionsOf(const Bytes& msg) {
  return {static_cast<std::size_t>((msg[4] << 8) | msg[5]), Bytes(msg.begin() + 12, msg.end())};
}

std::vector<std::string> numberedNames(int n, const std::string& suffix) {
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.push_back("device-" + std::to_string(i) + suffix);
  return names;
}

TEST(BuildQueries, SplitsIntoFullQueriesWithinTheLimit) {
  const std::string longLabel(150, 'L');
  const std::string tooLong = longLabel + "." + longLabel + ".local";  // 311 bytes on the wire
  struct Case {
    const char* what;
    std::vector<std::string> names;
    // The limit covers the whole message, header included.
    std::size_t maxSize;
    std::size_t queries;
  };
  // "device-N._corvalite._tcp.local" questions take 36 to 38 bytes.
  const Case cases[] = {
      {"none", {}, 1472, 0},
      {"two fit exactly", {"a.local", "b.local"}, 12 + 2 * 13, 1},
      {"one byte short of two", {"a.local", "b.local"}, 12 + 2 * 13 - 1, 2},
      {"300 unresolved instances", numberedNames(300, "._corvalite._tcp.local"), 1472, 8},
      {"a name too long for any query", {"a.local", tooLong, "b.local"}, 200, 3},
      {"limit below one question", {"a.local", "b.local"}, 12, 2},
  };
  for (const auto& c : cases) {
    const std::vector<Bytes> got = buildQueries(c.names, 1, classIN, c.maxSize);
    EXPECT_EQ(got.size(), c.queries) << c.what;
    // Together the queries ask exactly what the one-message form asks, in order.
    Questions all;
    for (std::size_t i = 0; i < got.size(); ++i) {
      const Questions q = questionsOf(got[i]);
      // Id and flags must be zero, and the next check wants the same of the three record counts
      // after the question count.
      EXPECT_EQ(Bytes(got[i].begin(), got[i].begin() + 4), Bytes(4, 0)) << c.what;
      EXPECT_EQ(Bytes(got[i].begin() + 6, got[i].begin() + 12), Bytes(6, 0)) << c.what;
      EXPECT_GE(q.count, 1u) << c.what;
      // A query with a single question may exceed the limit, because it cannot be split further.
      if (q.count > 1) {
        EXPECT_LE(got[i].size(), c.maxSize) << c.what << ", query " << i;
      }
      // None could have taken the next query's first question.
      if (i + 1 < got.size()) {
        // all.count still holds the names used by earlier queries, so adding q.count gives the
        // first name of the next query.
        const Bytes first = buildQuery({c.names[all.count + q.count]}, 1, classIN);
        // Subtracts the 12 header bytes, since a question added to an existing query brings no
        // header. With a limit of 37 this is 25 + 25 - 12 = 38, so the split was needed.
        EXPECT_GT(got[i].size() + first.size() - 12, c.maxSize) << c.what << ", query " << i;
      }
      // Must come after the check above, which uses the old total as the index of this query's
      // first name.
      all.count += q.count;
      all.bytes.insert(all.bytes.end(), q.bytes.begin(), q.bytes.end());
    }
    // Comparing the joined questions with the one-message form catches a lost, repeated or
    // reordered name in one step.
    const Questions whole = questionsOf(buildQuery(c.names, 1, classIN));
    EXPECT_EQ(all.count, c.names.size()) << c.what;
    EXPECT_EQ(all.bytes, whole.bytes) << c.what;
  }
}

TEST(BuildQueries, KeepsTypeAndClass) {
  const auto got = buildQueries({"x.local"}, 255, classINUnicast, 1472);
  ASSERT_EQ(got.size(), 1u);
  // The call on the right leaves out the class, so this also ties the default of buildQuery to
  // classINUnicast.
  EXPECT_EQ(got[0], buildQuery({"x.local"}, 255));
}

TEST(EncodeName, Table) {
  struct Case {
    std::string name;
    std::string wire;
  };
  // Empty labels are skipped wherever the dots stand, since a zero length byte in the middle would
  // end the name early. The closing zero byte is written even when no label remains.
  const Case cases[] = {
      {"a.b", "0161 0162 00"},
      {"a.b.", "0161 0162 00"},
      {".a..b", "0161 0162 00"},
      {"", "00"},
      {".", "00"},
      {"a..", "0161 00"},
      {"..", "00"},
      {"abc", "03616263 00"},
  };
  for (const auto& c : cases) {
    Bytes buf{0xAA};  // appends, never clears
    encodeName(buf, c.name);
    Bytes want{0xAA};
    const Bytes wire = hex(c.wire);
    want.insert(want.end(), wire.begin(), wire.end());
    EXPECT_EQ(buf, want) << "name \"" << c.name << "\"";
  }
}

TEST(EncodeName, LongLabels) {
  struct Case {
    std::string label;
    std::string written;  // the label as it must come out
  };
  // The two-byte character occupies bytes 63 and 64. Cutting at 63 would split it, so 62 bytes are
  // expected.
  const std::string straddling = std::string(62, 'x') + "\xC3\xA9" + std::string(300, 'y');
  std::string fffd;
  for (int i = 0; i < 100; ++i) fffd += "\xEF\xBF\xBD";  // 300 bytes, 3-byte characters
  // Labels up to 191 bytes are written whole although they exceed 63; from 192 on they are cut to
  // at most 63 bytes, back to a character boundary if there is one. 21 characters of 3 bytes fill
  // 63 exactly, but after a leading "a" only 20 fit, giving 61 bytes.
  const Case cases[] = {
      {std::string(63, 'a'), std::string(63, 'a')},
      {std::string(64, 'a'), std::string(64, 'a')},
      {std::string(191, 'a'), std::string(191, 'a')},
      // 192..255 would read back as a compression pointer, over 255 does not fit.
      {std::string(192, 'a'), std::string(63, 'a')},
      {std::string(255, 'a'), std::string(63, 'a')},
      {std::string(256, 'a'), std::string(63, 'a')},
      {std::string(1000, 'a'), std::string(63, 'a')},
      {straddling, std::string(62, 'x')},
      {fffd, fffd.substr(0, 63)},
      {"a" + fffd, "a" + fffd.substr(0, 60)},
      {std::string(300, '\x80'), std::string(63, '\x80')},  // no boundary near: cut at 63
  };
  for (const auto& c : cases) {
    Bytes buf;
    // The ".local" behind the long label shows that cutting it does not disturb the labels after
    // it.
    encodeName(buf, c.label + ".local");
    Bytes want{static_cast<std::uint8_t>(c.written.size())};
    want.insert(want.end(), c.written.begin(), c.written.end());
    want.insert(want.end(), {5, 'l', 'o', 'c', 'a', 'l', 0});
    EXPECT_EQ(buf, want) << "label of " << c.label.size() << " bytes";
  }
}

// --- Reading names ---------------------------------------------------------

TEST(ReadName, Table) {
  // Both strings are hex text for one-letter labels, 63 and 64 of them. The missing space between
  // repeats does no harm, as hex() pairs digits regardless.
  std::string labels63, labels64;
  for (int i = 0; i < 63; ++i) labels63 += "01 61";
  labels64 = labels63 + "01 61";
  std::string dotted63 = "a";
  for (int i = 1; i < 63; ++i) dotted63 += ".a";

  struct Case {
    const char* what;
    std::string msg;
    std::size_t at;
    std::string name;
    // Offset just behind the name where reading started, not where a pointer led. It is 0 in every
    // error row, and the name is empty there.
    std::size_t next;
    CodecError err;
  };
  // In the row on the first pointer, reading starts at 7, jumps to 3 for "b" and then to 0 for
  // "a"; next is 9, right behind the pointer at 7. Two separate limits appear: 255 bytes in wire
  // form, counted across pointers, and 64 length bytes or pointers. So 63 labels and the zero byte
  // still read, and 64 labels fail although they take only 129 bytes.
  const Case cases[] = {
      {"plain", "03 616263 05 6c6f63616c 00 ff", 0, "abc.local", 11, CodecError::none},
      {"root", "00", 0, "", 1, CodecError::none},
      {"label then pointer", "05 6c6f63616c 00  03 616263 c000  ff", 7, "abc.local", 13,
       CodecError::none},
      {"pointer first", "03 616263 00  c000", 5, "abc", 7, CodecError::none},
      {"pointer forwards", "c004 ffff 01 7a 00", 0, "z", 2, CodecError::none},
      {"pointer into the pointer's own bytes", "01 c0 00 c000", 3, "\xC0", 5, CodecError::none},
      {"only the first pointer sets next", "01 61 00  01 62 c000  c003", 7, "b.a", 9,
       CodecError::none},
      {"pointer uses all 14 bits", std::string(256 * 2, 'f') + "016100 c100", 259, "a", 261,
       CodecError::none},
      {"length 64..191 is a label", "bf" + std::string(191 * 2, '6') + "00", 0,
       std::string(191, 'f'), 193, CodecError::none},
      {"63 labels", labels63 + "00", 0, dotted63, 127, CodecError::none},
      {"255 bytes in wire form",
       "bf" + std::string(191 * 2, '6') + "3d" + std::string(61 * 2, '6') + "00", 0,
       std::string(191, 'f') + "." + std::string(61, 'f'), 255, CodecError::none},
      {"256 bytes in wire form",
       "bf" + std::string(191 * 2, '6') + "3e" + std::string(62 * 2, '6') + "00", 0, "", 0,
       CodecError::longName},
      {"long through a pointer",
       "bf" + std::string(191 * 2, '6') + "00" + "3f" + std::string(63 * 2, '6') + "c000", 193, "",
       0, CodecError::longName},
      {"64 labels", labels64 + "00", 0, "", 0, CodecError::tooManyHops},
      {"pointer to itself", "00 c001", 1, "", 0, CodecError::tooManyHops},
      {"two pointers in a loop", "c002 c000", 0, "", 0, CodecError::tooManyHops},
      {"start past the end", "00", 1, "", 0, CodecError::shortName},
      {"no zero byte", "01 61", 0, "", 0, CodecError::shortName},
      {"pointer past the end", "c005 00", 0, "", 0, CodecError::shortName},
      {"label past the end", "03 6162", 0, "", 0, CodecError::shortLabel},
      {"pointer's first byte last", "01 61 c0", 0, "", 0, CodecError::shortPtr},
  };
  for (const auto& c : cases) {
    const Bytes msg = hex(c.msg);
    const NameRead got = readName(msg, c.at);
    EXPECT_EQ(got.name, c.name) << c.what;
    EXPECT_EQ(got.next, c.next) << c.what;
    EXPECT_EQ(got.err, c.err) << c.what;
  }
}

TEST(ReadName, StepLimitCountsPointers) {
  // 62 labels then a pointer to a zero byte: 63 steps, reads.
  // 63 labels then a pointer: the zero byte would be the 65th length byte.
  for (int labels : {62, 63}) {
    Msg m;
    // Puts a lone zero byte at offset 0 as the pointer's target, which is why the name starts at
    // 1.
    m.u8(0);
    for (int i = 0; i < labels; ++i) m.u8(1).text("a");
    m.ptr(0);
    const NameRead got = readName(m.b, 1);
    if (labels == 62) {
      EXPECT_EQ(got.err, CodecError::none);
      // The pointer is the last thing in the message, so reading goes on at its end and not behind
      // the zero byte at offset 0.
      EXPECT_EQ(got.next, m.b.size());
    } else {
      EXPECT_EQ(got.err, CodecError::tooManyHops);
    }
  }
}

// --- Parsing messages ------------------------------------------------------

// PTR, SRV, TXT and A of one controller, with compression, as a responder
// sends them. Offsets: 12 "_corvalite._tcp.local", 45 instance name.
Bytes typicalResponse() {
  Msg m;
  m.header(0, 1, 0, 3);
  // Offsets are taken from the current size before the name is written, so later pointers stay
  // right if an earlier part changes length.
  const int service = static_cast<int>(m.b.size());
  // The data length 10 covers the label of 1 + 7 bytes and the 2-byte pointer that follow.
  m.name("_corvalite._tcp.local").fixed(12, 10, 4500);
  const int instance = static_cast<int>(m.b.size());
  m.u8(7).text("Kitchen").ptr(service);
  // Priority, weight and port take 6 bytes and the uncompressed host name 15, which makes the 21
  // given as data length.
  m.ptr(instance).fixed(33, 21).u16(0).u16(0).u16(80);
  const int host = static_cast<int>(m.b.size());
  m.u8(7).text("Kitchen").u8(5).text("local").u8(0);
  m.ptr(instance).fixed(16, 12).u8(5).text("mac=1").u8(0).u8(4).text("v=15");
  m.ptr(host).fixed(1, 4, 0).u8(192).u8(168).u8(1).u8(23);  // TTL 0 too
  return m.b;
}

TEST(ParseMessage, TypicalResponse) {
  const Bytes msg = typicalResponse();
  const ParseResult got = parseMessage(msg);
  ASSERT_EQ(got.err, CodecError::none);
  rr ptr = makeRR("_corvalite._tcp.local", 12);
  // The PTR value keeps the sender's letter case, while owner names and Target are expected in
  // lower case. RawTarget holds the host as it was sent.
  ptr.PTR = "Kitchen._corvalite._tcp.local";
  rr srv = makeRR("kitchen._corvalite._tcp.local", 33);
  srv.Target = "kitchen.local";
  srv.RawTarget = "Kitchen.local";
  srv.Port = 80;
  rr txt = makeRR("kitchen._corvalite._tcp.local", 16);
  // An empty string between two others is kept, so positions in the list match the wire.
  txt.TXT = {"mac=1", "", "v=15"};
  rr a = makeRR("kitchen.local", 1);
  a.IP = IPv4(192, 168, 1, 23);
  EXPECT_EQ(got.records, (std::vector<rr>{ptr, srv, txt, a}));
}

TEST(ParseMessage, HeaderCases) {
  struct Case {
    const char* what;
    std::string msg;
    CodecError err;
  };
  // The top bit of the third byte separates queries from responses: 7f has it clear and 80 has it
  // set. A query is dropped before its counts matter, so ffff in all four is no error without a
  // single record present.
  const Case cases[] = {
      {"11 bytes", "0000 8400 0000 0000 0000 00", CodecError::shortMsg},
      {"query, whatever its counts", "0000 0000 ffff ffff ffff ffff", CodecError::none},
      {"query with other flag bits", "0000 7fff 0001 0001 0000 0000", CodecError::none},
      {"response, no counts", "0000 8000 0000 0000 0000 0000", CodecError::none},
      {"claims records it lacks", "0000 8400 0000 0001 0000 0000", CodecError::shortName},
  };
  for (const auto& c : cases) {
    const ParseResult got = parseMessage(hex(c.msg));
    EXPECT_TRUE(got.records.empty()) << c.what;
    EXPECT_EQ(got.err, c.err) << c.what;
  }
}

TEST(ParseMessage, QueryIsIgnoredEvenWithAnswers) {
  Bytes msg = typicalResponse();
  msg[2] = 0x04;  // response bit cleared
  const ParseResult got = parseMessage(msg);
  EXPECT_TRUE(got.records.empty());
  EXPECT_EQ(got.err, CodecError::none);
}

TEST(ParseMessage, RecordsBeforeAnErrorAreKept) {
  const Bytes ok = Msg{}.record("a.local", 99, {}).record("b.local", 99, {7}).b;
  // Where the third record starts: 12 header bytes plus the 39 of the two good records, so 51. One
  // row uses it to make an owner name point at itself.
  const int third = 12 + static_cast<int>(ok.size());
  struct Case {
    const char* what;
    Bytes tail;
    CodecError err;
  };
  const Case cases[] = {
      {"third cut in its fixed bytes", Msg{}.name("c.local").u16(1).u16(1).u16(0).b,
       CodecError::shortRR},
      {"third one fixed byte short", Msg{}.name("c.local").u16(1).u16(1).u16(0).u16(0).u8(0).b,
       CodecError::shortRR},
      {"third with no fixed bytes", Msg{}.name("c.local").b, CodecError::shortRR},
      {"third's data runs past the end", Msg{}.name("c.local").fixed(1, 4).u8(10).u8(0).b,
       CodecError::shortRdata},
      {"third's owner name cut", hex("03 6162"), CodecError::shortLabel},
      {"third's owner points at itself", Msg{}.ptr(third).b, CodecError::tooManyHops},
      {"third missing", {}, CodecError::shortName},
  };
  for (const auto& c : cases) {
    Msg m;
    // Two answers and one authority record: the damaged third record lies in another section, so
    // records must survive an error across that boundary.
    m.header(0, 2, 1, 0).bytes(ok).bytes(c.tail);
    const ParseResult got = parseMessage(m.b);
    ASSERT_EQ(got.records.size(), 2u) << c.what;
    EXPECT_EQ(got.records[0], makeRR("a.local", 99)) << c.what;
    EXPECT_EQ(got.records[1], makeRR("b.local", 99)) << c.what;
    EXPECT_EQ(got.err, c.err) << c.what;
  }
}

TEST(ParseMessage, Questions) {
  // Questions are skipped, also with compressed names, before the records.
  {
    Msg m;
    // The second question's name is a pointer to the first one's at offset 12, so the parser has
    // to continue after the pointer and not after its target.
    m.header(2, 1).name("_wled._tcp.local").u16(12).u16(0x8001).ptr(12).u16(255).u16(1);
    m.record("x.local", 5, {});
    const ParseResult got = parseMessage(m.b);
    EXPECT_EQ(got.err, CodecError::none);
    EXPECT_EQ(got.records, std::vector<rr>{makeRR("x.local", 5)});
  }
  // A question cut in its type and class, and no records: no error.
  {
    Msg m;
    // Only one of the four bytes of type and class is present. As no records are claimed, nothing
    // is read behind the question.
    m.header(1, 0).name("a.local").u8(0);
    const ParseResult got = parseMessage(m.b);
    EXPECT_EQ(got.err, CodecError::none);
    EXPECT_TRUE(got.records.empty());
  }
  // A bad question name ends the parse with no records at all.
  {
    Msg m;
    // The second name announces 9 bytes and has 2. The claimed record is never reached.
    m.header(2, 1).name("a.local").u16(1).u16(1).u8(9).text("ab");
    const ParseResult got = parseMessage(m.b);
    EXPECT_EQ(got.err, CodecError::shortLabel);
    EXPECT_TRUE(got.records.empty());
  }
}

TEST(ParseMessage, HugeCountsOnAShortMessageEndQuickly) {
  Msg questions;
  // All four counts claim 65535 entries, while the message holds 200 questions. The parser has to
  // stop at the end of the bytes, with shortName for the missing 201st name, and not work through
  // the claimed counts.
  questions.header(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
  for (int i = 0; i < 200; ++i) questions.u8(0).u16(1).u16(1);  // 5 bytes each
  Msg records;
  records.header(0, 0xFFFF, 0xFFFF, 0xFFFF);
  for (int i = 0; i < 120; ++i) records.u8(0).fixed(1, 0);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) {
    const ParseResult q = parseMessage(questions.b);
    EXPECT_EQ(q.err, CodecError::shortName);
    EXPECT_TRUE(q.records.empty());
    const ParseResult r = parseMessage(records.b);
    EXPECT_EQ(r.err, CodecError::shortName);
    EXPECT_EQ(r.records.size(), 120u);
  }
  // The limit covers all 200 parses and is generous for slow machines; the steady clock keeps
  // changes of the system time out of it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(ParseMessage, DataByType) {
  struct Case {
    const char* what;
    int type;
    Bytes data;
    rr want;  // Name "n.local" and Type filled in below
  };
  // Starts from a default record and lets the row set just the fields it expects, so a row with {}
  // expects nothing beyond name and type.
  auto with = [](auto set) {
    rr r;
    set(r);
    return r;
  };
  // Data of an unexpected size or an unknown type is not an error: the record is kept with its
  // fields unset. An A record needs exactly 4 bytes. In {5, 2, 'a', 'b'} the first string claims 5
  // bytes with 3 left, so reading ends there and does not try again at the 2.
  const Case cases[] = {
      {"A, 4 bytes", 1, {10, 0, 0, 255}, with([](rr& r) { r.IP = IPv4(10, 0, 0, 255); })},
      {"A, 5 bytes", 1, {10, 0, 0, 255, 1}, {}},
      {"A, 16 bytes", 1, mapped(10, 0, 0, 1), {}},
      {"A, 0 bytes", 1, {}, {}},
      {"TXT 00", 16, {0}, with([](rr& r) { r.TXT = {""}; })},
      {"TXT abc then cut string", 16, hex("03 616263 05 78"), with([](rr& r) { r.TXT = {"abc"}; })},
      {"TXT empty", 16, {}, {}},
      {"TXT empty strings", 16, {0, 0, 1, 'z'}, with([](rr& r) {
         r.TXT = {"", "", "z"};
       })},
      {"TXT first string cut", 16, {4, 'a'}, {}},
      {"TXT cut string ends the walk", 16, {5, 2, 'a', 'b'}, {}},
      {"SRV, 5 bytes", 33, {0, 1, 0, 2, 0x1F}, {}},
      {"AAAA", 28, Bytes(16, 1), {}},
      {"NSEC", 47, hex("c00c 0005 0000800040"), {}},
      {"type 0", 0, {1, 2}, {}},
      {"type 65535", 65535, {}, {}},
  };
  for (const auto& c : cases) {
    Msg m;
    m.header(0, 1).record("N.local", c.type, c.data);
    rr want = c.want;
    want.Name = "n.local";
    want.Type = static_cast<std::uint16_t>(c.type);
    const ParseResult got = parseMessage(m.b);
    EXPECT_EQ(got.err, CodecError::none) << c.what;
    EXPECT_EQ(got.records, std::vector<rr>{want}) << c.what;
  }
}

TEST(ParseMessage, NamesInsideDataReadAgainstTheWholeMessage) {
  // SRV of exactly 6 bytes: its target is read from the bytes after the
  // data, which are also the next record's owner name.
  {
    Msg m;
    // Priority, weight and port fill the 6 data bytes, leaving none for the target.
    m.header(0, 2).name("i._wled._tcp.local").fixed(33, 6).u16(0).u16(0).u16(8080);
    m.record("Host.LOCAL", 1, {1, 2, 3, 4});
    const ParseResult got = parseMessage(m.b);
    ASSERT_EQ(got.err, CodecError::none);
    ASSERT_EQ(got.records.size(), 2u);
    EXPECT_EQ(got.records[0].Port, 8080);
    EXPECT_EQ(got.records[0].Target, "host.local");
    EXPECT_EQ(got.records[1].Name, "host.local");
  }
  // PTR with data length 0 reads the next record's owner name.
  {
    Msg m;
    // The next record must still be found right after the empty data, although the name was read
    // from beyond it.
    m.header(0, 2).name("_wled._tcp.local").fixed(12, 0).record("Next.local", 99, {});
    const ParseResult got = parseMessage(m.b);
    ASSERT_EQ(got.records.size(), 2u);
    EXPECT_EQ(got.records[0].PTR, "Next.local");
    EXPECT_EQ(got.err, CodecError::none);
  }
  // A pointer inside the data leads back into the question section.
  {
    Msg m;
    m.header(1, 1).name("Lamp.local").u16(255).u16(1);
    m.name("_wled._tcp.local").fixed(12, 5).u8(2).text("Ab").ptr(12);
    const ParseResult got = parseMessage(m.b);
    ASSERT_EQ(got.records.size(), 1u);
    EXPECT_EQ(got.records[0].PTR, "Ab.Lamp.local");
  }
  // Unreadable names inside the data leave only that field empty.
  {
    Msg m;
    m.header(0, 2);
    // The sum is the offset of this record's own data: 12 header bytes, 18 of owner name and 10
    // fixed bytes.
    m.name("_wled._tcp.local").fixed(12, 2).ptr(12 + 18 + 10);  // points at itself
    // The data length of 8 is honest, but the label inside claims 5 bytes with one left. The port
    // before it has been read and stays.
    m.name("i.local").fixed(33, 8).u16(0).u16(0).u16(81).u8(5).text("a");
    const ParseResult got = parseMessage(m.b);
    ASSERT_EQ(got.err, CodecError::none);
    rr ptr = makeRR("_wled._tcp.local", 12);
    rr srv = makeRR("i.local", 33);
    srv.Port = 81;
    EXPECT_EQ(got.records, (std::vector<rr>{ptr, srv}));
  }
}

TEST(ParseMessage, LetterCase) {
  Msg m;
  m.header(0, 3);
  // Lower case applies to the owner name, not to the PTR value. The next record shows that letters
  // outside ASCII are folded too.
  m.record("_CORVALITE._TCP.Local", 12, Msg{}.name("LUMIÈRE Salon._corvalite._tcp.local").b);
  m.record("LUMIÈRE", 33, Msg{}.u16(0).u16(0).u16(80).name("ÉTOILE.Local").b);
  // The byte 0xFF is not valid UTF-8 and comes back in the owner name as the three bytes of
  // U+FFFD.
  m.record(
      "Bad\xFF"
      "Byte",
      99, {});
  const ParseResult got = parseMessage(m.b);
  ASSERT_EQ(got.err, CodecError::none);
  ASSERT_EQ(got.records.size(), 3u);
  EXPECT_EQ(got.records[0].Name, "_corvalite._tcp.local");
  EXPECT_EQ(got.records[0].PTR, "LUMIÈRE Salon._corvalite._tcp.local");
  EXPECT_EQ(got.records[1].Name, "lumière");
  EXPECT_EQ(got.records[1].Target, "étoile.local");
  EXPECT_EQ(got.records[1].RawTarget, "ÉTOILE.Local");
  EXPECT_EQ(got.records[2].Name,
            "bad\xEF\xBF\xBD"
            "byte");
}

// A file that cannot be opened gives an empty result and no error, so callers have to check the
// size.
Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// avahi-daemon's answer to our service query, captured in a lab namespace
// (tests/tools/capture_avahi_response.sh): the question echoed, then PTR,
// TXT, SRV, AAAA and A, compressed.
TEST(ParseMessage, AvahiResponse) {
  const Bytes msg = readFile(CORVALITE_TEST_DATA "/avahi_corvalite_response.bin");
  // Stops here if the capture is missing or altered, before a parse error could hide the cause.
  ASSERT_EQ(msg.size(), 185u);
  const ParseResult got = parseMessage(msg);
  ASSERT_EQ(got.err, CodecError::none);
  // Shared by the TXT and SRV records as their owner name, hence in lower case, unlike the PTR
  // value below.
  const std::string id = "lumi\xC3\xA8re atelier._corvalite._tcp.local";
  rr ptr = makeRR("_corvalite._tcp.local", 12);
  ptr.PTR = "Lumi\xC3\xA8re Atelier._corvalite._tcp.local";
  rr txt = makeRR(id, 16);
  txt.TXT = {"mac=a0b1c2d3e4f5", "v=2.0.1"};
  rr srv = makeRR(id, 33);
  srv.Target = "corvalite-lab.local";
  srv.RawTarget = "Corvalite-Lab.local";
  srv.Port = 80;
  rr a = makeRR("corvalite-lab.local", 1);
  a.IP = IPv4(10, 231, 7, 1);
  // Records are expected in message order. The AAAA record stays in the list with only its name
  // and type, as its address is not stored.
  EXPECT_EQ(got.records, (std::vector<rr>{ptr, txt, srv, makeRR("corvalite-lab.local", 28), a}));
}

}  // namespace
}  // namespace corvalite

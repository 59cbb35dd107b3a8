/*
 * Checks how the JSON body of an info reply is decoded, and how its MAC and product are turned
 * into text for display. Decoding is tested from two sides, each with its own table: a text field
 * or LED count of the wrong kind must fail the whole reply, while a bad health value must become
 * unknown and leave the rest as it was. The tables feed parameterised tests that build or take a
 * body, decode it and compare the result field by field. The text helpers are checked with small
 * tables inside their tests.
 */
#include "info/info_reply.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvalite {
namespace {

// Builds an expected reply. What a row leaves out stays empty or 0, which is also what a missing
// or null member decodes to, so reply("") is the result for "{}" and for "null". Product comes
// before brand here, the other way round from productText.
InfoReply reply(std::string name, std::string ver = "", std::string mac = "",
                std::string product = "", std::string brand = "", std::int64_t count = 0) {
  InfoReply r;
  r.Name = std::move(name);
  r.Ver = std::move(ver);
  r.MAC = std::move(mac);
  r.Product = std::move(product);
  r.Brand = std::move(brand);
  r.LEDs.Count = count;
  return r;
}

// For rows about the LED count alone, with the texts expected empty.
InfoReply leds(std::int64_t count) {
  return reply("", "", "", "", "", count);
}

// A failed decode and an empty reply are different results: "{" expects nullopt, while "{}"
// expects a reply with nothing in it.
struct DecodeCase {
  const char* what;
  std::string body;
  std::optional<InfoReply> want;  // nullopt: decoding fails
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay beside
// DecodeCase. It makes a failure show the row's label in place of the object's raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.what;
}

// Returns balanced brackets, "[[[]]]" for a depth of 3. The table uses a depth of 100,000, where a
// decoder that calls itself once per level could run out of stack, and puts a name after the value
// to prove that reading goes on behind it.
std::string deepArray(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

// An exact key beats one that matches only by folding, in either order, and is then judged alone:
// {"NAME":5,"name":"x"} gives "x", but {"name":5,"NAME":"x"} fails. Among equal keys the last
// wins, so counts 1 and 2 give 2. A count must be written as an integer, so 30.0 and 3e1 fail
// although their values are whole. Some literals are split after a hex escape because a following
// letter such as b or c would be read as another of its digits.
const DecodeCase decodeCases[] = {
    {"all fields",
     R"({"name":"Kitchen","ver":"0.14.0","mac":"aabbccddeeff","product":"FOSS",)"
     R"("brand":"WLED","leds":{"count":30}})",
     reply("Kitchen", "0.14.0", "aabbccddeeff", "FOSS", "WLED", 30)},
    {"empty object", "{}", reply("")},
    {"top-level null", "null", reply("")},
    {"leading white space", " \n\t{\"name\":\"a\"}", reply("a")},
    {"null members",
     R"({"name":null,"ver":null,"mac":null,"brand":null,"product":null,"leds":null})", reply("")},

    // What follows the first value is not read.
    {"garbage after object", R"({"name":"a"} garbage)", reply("a")},
    {"second object after first", R"({"name":"a"}{"name":"b"})", reply("a")},
    {"garbage after null", "null, ]]", reply("")},
    {"invalid UTF-8 after the value", "{\"name\":\"a\"}\xff\xfe", reply("a")},

    // Not one complete object or null.
    {"empty body", "", std::nullopt},
    {"only white space", "  \r\n", std::nullopt},
    {"unterminated object", "{", std::nullopt},
    {"unterminated member", R"({"name":"a")", std::nullopt},
    {"missing value", R"({"name":})", std::nullopt},
    {"trailing comma", R"({"name":"a",})", std::nullopt},
    {"top-level array", R"([{"name":"a"}])", std::nullopt},
    {"top-level string", R"("name")", std::nullopt},
    {"top-level number", "42", std::nullopt},
    {"top-level true", "true", std::nullopt},
    {"not JSON", "<html>404</html>", std::nullopt},

    // Wrong kinds for text keys fail the whole reply.
    {"name a number", R"({"name":5})", std::nullopt},
    {"name an object", R"({"name":{}})", std::nullopt},
    {"ver false", R"({"name":"a","ver":false})", std::nullopt},
    {"mac a number", R"({"mac":1})", std::nullopt},
    {"product an array", R"({"product":[]})", std::nullopt},
    {"brand an object", R"({"brand":{"x":1}})", std::nullopt},

    // "leds" and its "count".
    {"leds a number, name beside it", R"({"name":"a","leds":30})", std::nullopt},
    {"leds an array", R"({"leds":[30]})", std::nullopt},
    {"leds a string", R"({"leds":"30"})", std::nullopt},
    {"leds without count", R"({"leds":{}})", leds(0)},
    {"count null", R"({"leds":{"count":null}})", leds(0)},
    {"count as text", R"({"name":"a","leds":{"count":"30"}})", std::nullopt},
    {"count fractional", R"({"leds":{"count":30.5}})", std::nullopt},
    {"count with exponent", R"({"leds":{"count":3e1}})", std::nullopt},
    {"count 30.0", R"({"leds":{"count":30.0}})", std::nullopt},
    {"count true", R"({"leds":{"count":true}})", std::nullopt},
    {"count an object", R"({"leds":{"count":{}}})", std::nullopt},
    {"count INT64_MAX", R"({"leds":{"count":9223372036854775807}})", leds(INT64_MAX)},
    {"count INT64_MAX + 1", R"({"leds":{"count":9223372036854775808}})", std::nullopt},
    {"count INT64_MIN", R"({"leds":{"count":-9223372036854775808}})", leds(INT64_MIN)},
    {"count INT64_MIN - 1", R"({"leds":{"count":-9223372036854775809}})", std::nullopt},
    {"count beyond 64 bits", R"({"leds":{"count":123456789012345678901234}})", std::nullopt},
    {"count negative", R"({"leds":{"count":-1}})", leds(-1)},
    {"last count wins", R"({"leds":{"count":1,"count":2}})", leds(2)},

    // Keys without regard to case; an exact key wins.
    {"keys in other case", R"({"Name":"a","VER":"1","MaC":"m","PRODUCT":"p","Brand":"b"})",
     reply("a", "1", "m", "p", "b")},
    {"leds and count in capitals", R"({"LEDS":{"COUNT":7}})", leds(7)},
    {"long s folds to s", "{\"led\xC5\xBF\":{\"count\":3}}", leds(3)},
    {"exact key after folded one", R"({"Name":"folded","name":"exact"})", reply("exact")},
    {"exact key before folded one", R"({"name":"exact","NAME":"folded"})", reply("exact")},
    {"folded key of wrong kind beside exact", R"({"NAME":5,"name":"x"})", reply("x")},
    {"exact key of wrong kind beside folded", R"({"name":5,"NAME":"x"})", std::nullopt},
    {"exact leds wins over folded", R"({"Leds":{"count":1},"leds":{"count":2}})", leds(2)},
    {"similar keys do not match", R"({"names":"x","nam":"y","ver ":"z","count":4})", reply("")},

    // Everything else is passed over, whatever it holds.
    {"extra keys, nested objects and arrays",
     R"({"name":"a","wifi":{"rssi":-60,"name":"inner","bssid":[1,2,{"x":null}]},"fs":[],)"
     R"("leds":{"rgbw":true,"seglc":[1,3],"matrix":{"count":"no"},"count":5},"str":3.5,"u":true})",
     reply("a", "", "", "", "", 5)},
    {"count outside leds ignored", R"({"count":5,"info":{"leds":{"count":3}}})", reply("")},
    {"deeply nested unknown value", "{\"x\":" + deepArray(100000) + ",\"name\":\"a\"}", reply("a")},

    // Strings.
    {"escapes", R"({"name":"K\u00fcche \"1\"\n"})",
     reply("K\xC3\xBC"
           "che \"1\"\n")},
    {"invalid UTF-8 becomes U+FFFD",
     "{\"name\":\"a\xff"
     "b\xC3\"}",
     reply("a\xEF\xBF\xBD"
           "b\xEF\xBF\xBD")},
    {"raw control character in string", "{\"name\":\"a\x01\"}", std::nullopt},
};

// Holds no state; it ties the test body to its parameter type.
class DecodeInfoReply : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeInfoReply, Decodes) {
  const DecodeCase& c = GetParam();
  const std::optional<InfoReply> got = decodeInfoReply(c.body);
  // Has to be an assertion that stops the test: the comparisons below dereference both sides.
  ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
  // Both sides agree by now, so an empty result here is the expected failure and there are no
  // fields to compare.
  if (!got) return;
  // The fields are compared one by one and the health values left out, because a row may carry
  // some without expecting them: the one with extra keys has an rssi of -60 that reply() does not
  // set.
  EXPECT_EQ(got->Name, c.want->Name);
  EXPECT_EQ(got->Ver, c.want->Ver);
  EXPECT_EQ(got->MAC, c.want->MAC);
  EXPECT_EQ(got->Product, c.want->Product);
  EXPECT_EQ(got->Brand, c.want->Brand);
  EXPECT_EQ(got->LEDs.Count, c.want->LEDs.Count);
}

// With no name generator the tests are numbered by their place in the table, so a row added in the
// middle shifts the numbers of those after it.
INSTANTIATE_TEST_SUITE_P(Table, DecodeInfoReply, testing::ValuesIn(decodeCases));

// The health values: read leniently, so that no value of theirs changes
// whether a reply decodes or what the other fields get.
struct HealthCase {
  const char* what;
  // Goes between two commas, so it needs at least one member and no comma at either end. That is
  // why the row without health values still carries a "ver".
  std::string members;  // inside the reply object, after "name":"a"
  // Values left unset are expected to be unknown, which is not the same as 0: an uptime of 0 is a
  // reading and must come back as one.
  WifiInfo wifi;
  std::optional<std::int64_t> uptime, heap;
};

void PrintTo(const HealthCase& c, std::ostream* os) {
  *os << c.what;
}

// Fills WifiInfo by position, so the parameters must keep the order of its members. An empty pair
// of braces skips one: wifi({}, -69) expects an rssi and no signal.
WifiInfo wifi(std::optional<std::int64_t> signal, std::optional<std::int64_t> rssi = {},
              std::optional<std::int64_t> channel = {}, std::optional<std::string> bssid = {}) {
  return {signal, rssi, channel, std::move(bssid)};
}

// The ranges are tested from both sides where it matters: signal 0 and 100 are kept, -1 and 101
// are not; channel 1 and 233 are kept, 0 and 234 are not. A century of 36,525 days has
// 3,155,760,000 seconds, so the uptime row is one second past it. A later equal key replaces the
// earlier one even when its own value is unusable: uptime 9 followed by "x" ends up unknown, and a
// null wifi also clears the signal and bssid read before it.
const HealthCase healthCases[] = {
    {"all values",
     R"("wifi":{"signal":62,"rssi":-69,"channel":6,"bssid":"AA:BB:CC:00:11:22"},)"
     R"("uptime":86400,"freeheap":123456)",
     wifi(62, -69, 6, "AA:BB:CC:00:11:22"), 86400, 123456},
    {"none of them", R"("ver":"2.1.0")", {}, {}, {}},
    {"nulls",
     R"("wifi":{"signal":null,"rssi":null,"channel":null,"bssid":null},"uptime":null,"freeheap":null)",
     {},
     {},
     {}},
    {"wifi null", R"("wifi":null,"uptime":5)", {}, 5, {}},
    // A controller on Ethernet has no Wi-Fi to report: its other values stay.
    {"wifi null after the others", R"("uptime":5,"freeheap":9,"wifi":null)", {}, 5, 9},
    // Just started, and out of memory: both are readings.
    {"uptime and freeheap 0", R"("uptime":0,"freeheap":0)", {}, 0, 0},

    // Another kind leaves the value unknown, the rest read.
    {"signal a text", R"("wifi":{"signal":"62","rssi":-69})", wifi({}, -69), {}, {}},
    {"signal a fraction", R"("wifi":{"signal":61.5,"channel":11})", wifi({}, {}, 11), {}, {}},
    {"rssi true", R"("wifi":{"rssi":true,"signal":50})", wifi(50), {}, {}},
    {"channel an array", R"("wifi":{"channel":[6],"signal":50})", wifi(50), {}, {}},
    {"bssid a number", R"("wifi":{"bssid":112233,"signal":50})", wifi(50), {}, {}},
    {"bssid an object", R"("wifi":{"bssid":{"a":1},"signal":50})", wifi(50), {}, {}},
    {"uptime a text", R"("uptime":"86400","freeheap":5000)", {}, {}, 5000},
    {"freeheap an object", R"("freeheap":{"n":1},"uptime":7)", {}, 7, {}},
    {"wifi a text", R"("wifi":"on","uptime":7)", {}, 7, {}},
    {"wifi an array", R"("wifi":[{"signal":50}],"uptime":7)", {}, 7, {}},
    {"wifi a number", R"("wifi":3,"freeheap":9)", {}, {}, 9},

    // Out of range is unknown; the ends of each range are values.
    {"signal ends", R"("wifi":{"signal":100})", wifi(100), {}, {}},
    {"signal 0", R"("wifi":{"signal":0})", wifi(0), {}, {}},
    {"signal above 100", R"("wifi":{"signal":101})", {}, {}, {}},
    {"signal below 0", R"("wifi":{"signal":-1})", {}, {}, {}},
    {"rssi above 0", R"("wifi":{"rssi":1})", {}, {}, {}},
    {"rssi at -128", R"("wifi":{"rssi":-128})", wifi({}, -128), {}, {}},
    {"rssi below -128", R"("wifi":{"rssi":-129})", {}, {}, {}},
    {"channel 0", R"("wifi":{"channel":0})", {}, {}, {}},
    {"channel 1", R"("wifi":{"channel":1})", wifi({}, {}, 1), {}, {}},
    {"channel 233", R"("wifi":{"channel":233})", wifi({}, {}, 233), {}, {}},
    {"channel 234", R"("wifi":{"channel":234})", {}, {}, {}},
    {"bssid empty", R"("wifi":{"bssid":""})", {}, {}, {}},
    {"bssid of 33 bytes", R"("wifi":{"bssid":"123456789012345678901234567890123"})", {}, {}, {}},
    {"uptime negative", R"("uptime":-5)", {}, {}, {}},
    {"uptime over a century", R"("uptime":3155760001)", {}, {}, {}},
    {"uptime above 64 bits", R"("uptime":18446744073709551616)", {}, {}, {}},
    {"freeheap negative", R"("freeheap":-1)", {}, {}, {}},

    // The key rules of the other fields.
    {"folded keys", R"("WiFi":{"Signal":30},"UPTIME":9,"FreeHeap":8000)", wifi(30), 9, 8000},
    {"exact key wins", R"("Uptime":9,"uptime":10,"UpTime":11)", {}, 10, {}},
    {"last of equals wins", R"("uptime":9,"uptime":10)", {}, 10, {}},
    {"last wins even when unknown", R"("uptime":9,"uptime":"x")", {}, {}, {}},
    {"exact wifi member wins over folded wifi",
     R"("wifi":{"signal":20},"WIFI":{"signal":30})",
     wifi(20),
     {},
     {}},
    {"a later wifi that is not an object",
     R"("wifi":{"signal":20,"bssid":"AA:BB:CC:00:11:22"},"wifi":null)",
     {},
     {},
     {}},
    {"members outside wifi are not wifi's",
     R"("signal":20,"rssi":-50,"channel":1,"bssid":"x")",
     {},
     {},
     {}},
    {"uptime inside wifi is not the reply's", R"("wifi":{"uptime":20,"freeheap":1})", {}, {}, {}},
    {"nested object inside wifi skipped",
     R"("wifi":{"x":{"signal":1},"signal":2})",
     wifi(2),
     {},
     {}},
};

// The instantiation below puts its prefix before this name, so these tests run as
// Table/DecodeHealthValues, apart from the plain test further down that uses the same name.
class DecodeHealthValues : public testing::TestWithParam<HealthCase> {};

TEST_P(DecodeHealthValues, AreLenient) {
  const HealthCase& c = GetParam();
  // The members under test sit between name and leds. For the member "uptime":5 the body is
  // {"name":"a","uptime":5,"leds":{"count":3}}.
  const std::optional<InfoReply> got =
      decodeInfoReply(R"({"name":"a",)" + c.members + R"(,"leds":{"count":3}})");
  // No row here may fail to decode, however odd its values, and the lines below need a reply to
  // look into.
  ASSERT_TRUE(got.has_value()) << c.what;
  // The other fields are read as ever.
  EXPECT_EQ(got->Name, "a");
  // Comes after the tested members in the body, so a 3 shows that decoding went on past them.
  EXPECT_EQ(got->LEDs.Count, 3);
  // These compare optionals: two unknowns are equal, but unknown and 0 are not. A signal of -1
  // turned into 0 would therefore fail its row.
  EXPECT_EQ(got->Wifi.Signal, c.wifi.Signal);
  EXPECT_EQ(got->Wifi.RSSI, c.wifi.RSSI);
  EXPECT_EQ(got->Wifi.Channel, c.wifi.Channel);
  EXPECT_EQ(got->Wifi.BSSID, c.wifi.BSSID);
  EXPECT_EQ(got->Uptime, c.uptime);
  EXPECT_EQ(got->FreeHeap, c.heap);
}

INSTANTIATE_TEST_SUITE_P(Table, DecodeHealthValues, testing::ValuesIn(healthCases));

// A reply that fails for another reason still fails with health values in it.
TEST(DecodeHealthValues, LeaveFailingRepliesFailing) {
  // The health values are good in these three bodies. What fails them is a name that is a number,
  // then a count given as text, then an outer object left open, as its one closing brace ends
  // wifi.
  EXPECT_FALSE(decodeInfoReply(R"({"name":5,"uptime":9,"wifi":{"signal":50}})"));
  EXPECT_FALSE(decodeInfoReply(R"({"wifi":{"signal":50},"leds":{"count":"x"}})"));
  EXPECT_FALSE(decodeInfoReply(R"({"wifi":{"signal":50})"));
}

// The length alone decides: 12 bytes are put in upper case and split into pairs by colons, and a
// text of another length comes back unchanged.
TEST(FormatMAC, Table) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"aabbccddeeff", "AA:BB:CC:DD:EE:FF"},
      {"a1b2c3d4e5f6", "A1:B2:C3:D4:E5:F6"},
      {"aa:bb:cc:dd:ee:ff", "aa:bb:cc:dd:ee:ff"},  // 17 bytes: unchanged, case kept
      {"zz0011223344", "ZZ:00:11:22:33:44"},       // no hex check
      {"", ""},
      {"aabbccddeef", "aabbccddeef"},      // 11 bytes
      {"aabbccddeeff0", "aabbccddeeff0"},  // 13 bytes
  };
  for (const auto& c : cases) EXPECT_EQ(formatMAC(c.in), c.want) << c.in;
}

// The two texts are joined with one space and the result is trimmed at its ends. " B " and " P "
// make " B   P ", which becomes "B   P" with three spaces inside: one from each text and the one
// that joins them. With an empty product the joining space is at the end and goes too. Trimming
// works on whole characters, so the first two bytes of a cut-off U+3000 stay.
TEST(ProductText, JoinsAndTrimsUnicodeWhiteSpace) {
  const struct {
    std::string brand, product, want;
  } cases[] = {
      {"WLED", "FOSS", "WLED FOSS"},
      {"B", "", "B"},
      {"", "P", "P"},
      {"", "", ""},
      {" B ", " P ", "B   P"},  // inner space kept
      {"\xC2\xA0"
       "B",
       "P\xE3\x80\x80", "B P"},                            // U+00A0, U+3000
      {"\xE1\x9A\x80\xE2\x80\xA8\t", "\r\n\xC2\x85", ""},  // U+1680, U+2028, NEL
      {"\xE2\x80\x8A"
       "B",
       "P\xE2\x80\xAF\xE2\x81\x9F", "B P"},       // U+200A, U+202F, U+205F
      {"B", "P\xE2\x80\x8B", "B P\xE2\x80\x8B"},  // U+200B is not white space
      {"B", "P\xFF", "B P\xFF"},                  // invalid byte kept
      {"B", "\xE3\x80", "B \xE3\x80"},            // truncated U+3000 kept
  };
  for (const auto& c : cases) {
    // The bar in the message shows where brand ends and product begins, which matters for rows
    // that differ in white space.
    EXPECT_EQ(productText(c.brand, c.product), c.want) << c.brand << "|" << c.product;
  }
}

}  // namespace
}  // namespace corvalite

/*
 * Checks lower-casing of UTF-8 text in two ways. An exhaustive loop compares each scalar value
 * with ICU's mapping, and a table of named examples covers what that loop can't reach: malformed
 * bytes, embedded NULs and longer text. Both compare whole output strings, so a wrong length fails
 * as well as a wrong letter.
 */
#include "text/lower.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace corvalite {
namespace {

// The code point's UTF-8 bytes as ICU writes them, so that the expectation
// does not share the library's own encoder.
std::string utf8(char32_t cp) {
  // The unsafe macro checks neither room nor code point and advances length itself. U8_MAX_LENGTH
  // bytes hold the longest sequence, and callers must pass a scalar value.
  std::uint8_t bytes[U8_MAX_LENGTH];
  std::int32_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, std::uint32_t{cp});
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

bool isSurrogate(char32_t cp) {
  return cp >= 0xD800 && cp <= 0xDFFF;
}

// Every scalar value, alone and between ASCII neighbours (so the ASCII block
// path and the per-rune path both meet it), against ICU's simple mapping.
TEST(LowerUTF8, MatchesICUForEveryCodePoint) {
  int mismatches = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // Surrogates have no valid UTF-8 form: U+D800 would be written as ED A0 80, which the library
    // turns into three U+FFFD, so the comparison would fail.
    if (isSurrogate(cp)) continue;
    const auto want = static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp)));
    const std::string got = lowerUTF8(utf8(cp));
    // Nine letters before and eight after make an input of 18 to 21 bytes, depending on the code
    // point's length.
    const std::string gotInside = lowerUTF8("ABCDEFGHI" + utf8(cp) + "JKLMNOPQ");
    if (got != utf8(want) || gotInside != "abcdefghi" + utf8(want) + "jklmnopq") {
      ADD_FAILURE() << std::hex << "U+" << static_cast<unsigned>(cp) << ": want U+"
                    << static_cast<unsigned>(want);
      // The twentieth mismatch is still reported before the test stops, so a broken mapping
      // doesn't flood the log.
      if (++mismatches == 20) return;
    }
  }
}

struct LowerCase {
  const char* name;
  std::string in;
  std::string want;
};

// Named apart from the LowerUTF8 suite above because gtest allows one fixture class per suite.
class LowerUTF8Cases : public testing::TestWithParam<LowerCase> {};

TEST_P(LowerUTF8Cases, Lowers) {
  EXPECT_EQ(lowerUTF8(GetParam().in), GetParam().want);
}

const std::string fffd = "\xEF\xBF\xBD";

// Each invalid byte gives its own U+FFFD, and reading resumes at the next byte: in C3 C3 89 the
// first C3 is replaced, then C3 89 is read as É and lowered.
INSTANTIATE_TEST_SUITE_P(
    Examples, LowerUTF8Cases,
    testing::Values(LowerCase{"Empty", "", ""},
                    LowerCase{"AsciiOnlyCapitalsChange",
                              "Living-Room_LED-Strip.01@[Z]`{a}~\x7F\x01 ",
                              "living-room_led-strip.01@[z]`{a}~\x7F\x01 "},
                    LowerCase{"AsciiLongerThanOneBlock", "WLED-ABCDEF0123456789XYZ.LOCAL.",
                              "wled-abcdef0123456789xyz.local."},
                    LowerCase{"EmbeddedNul", std::string("A\0B", 3), std::string("a\0b", 3)},
                    LowerCase{"LatinAccent", "LUMIÈRE", "lumière"},
                    LowerCase{"DottedCapitalI", "İ", "i"},  // two bytes become one
                    LowerCase{"NoFinalSigma", "ΑΣ", "ασ"},
                    LowerCase{"GrowsToThreeBytes", "Ⱥ", "ⱥ"},  // U+023A -> U+2C65
                    LowerCase{"CapitalSharpS", "ẞ", "ß"}, LowerCase{"Cherokee", "Ꭰ", "ꭰ"},
                    LowerCase{"DeseretFourBytes", "𐐀", "𐐨"},
                    LowerCase{"EmojiUnchanged", "LED 💡 ON", "led 💡 on"},
                    LowerCase{"ValidReplacementCharKept", fffd, fffd},
                    LowerCase{"LoneContinuation", "A\x80Z", "a" + fffd + "z"},
                    LowerCase{"TruncatedTwoByte", "A\xC3", "a" + fffd},
                    LowerCase{"TruncatedThreeByte", "\xE2\x82Z", fffd + fffd + "z"},
                    LowerCase{"TruncatedFourByte", "\xF0\x9F\x92", fffd + fffd + fffd},
                    LowerCase{"OverlongTwoByte", "\xC0\xAF", fffd + fffd},
                    LowerCase{"OverlongThreeByte", "\xE0\x80\xAF", fffd + fffd + fffd},
                    LowerCase{"OverlongFourByte", "\xF0\x8F\xBF\xBF", fffd + fffd + fffd + fffd},
                    LowerCase{"Surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
                    LowerCase{"AboveMaxCodePoint", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
                    LowerCase{"LeadF5", "\xF5\x80\x80\x80", fffd + fffd + fffd + fffd},
                    LowerCase{"ByteFF", "\xFF", fffd},
                    LowerCase{"ResyncAfterBadLead", "\xC3\xC3\x89", fffd + "é"},
                    LowerCase{"BadThirdByte", "\xE2\x82\xC3\x89", fffd + fffd + "é"},
                    LowerCase{"LastValidCodePoint", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
                    LowerCase{"InvalidInsideAsciiBlock", "ABCDEFG\x80HIJKLMNOP",
                              "abcdefg" + fffd + "hijklmnop"}),
    [](const testing::TestParamInfo<LowerCase>& p) { return p.param.name; });

}  // namespace
}  // namespace corvalite

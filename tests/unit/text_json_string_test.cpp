/*
 * Checks how a string is written as a quoted JSON value: each table row is appended to an empty
 * string and compared with the expected text between quotes. Valid non-ASCII text passes through
 * as it is, except U+2028 and U+2029, while an invalid byte comes out as an escape. A separate
 * test covers output that already holds text.
 */
#include "text/json_string.h"

#include <gtest/gtest.h>

#include <string>

namespace corvalite {
namespace {

struct JSONCase {
  // Becomes the end of the test's name, so it must be unique in the table and free of spaces and
  // punctuation.
  const char* name;
  std::string in;
  std::string want;  // without the surrounding quotes
};

class AppendJSONString : public testing::TestWithParam<JSONCase> {};

TEST_P(AppendJSONString, Escapes) {
  std::string out;
  appendJSONString(out, GetParam().in);
  EXPECT_EQ(out, "\"" + GetParam().want + "\"");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppendJSONString,
    testing::Values(
        JSONCase{"Empty", "", ""},
        JSONCase{"PlainAscii", "wled-kitchen._wled._tcp.local", "wled-kitchen._wled._tcp.local"},
        JSONCase{"QuoteAndBackslash", R"(a"b\c)", R"(a\"b\\c)"},
        JSONCase{"NamedControls", "\b\f\n\r\t", R"(\b\f\n\r\t)"},
        JSONCase{"OtherControlsLowerHex", std::string("\0\x01\x0b\x1a\x1f", 5),
                 R"(\u0000\u0001\u000b\u001a\u001f)"},
        JSONCase{"DeleteUnchanged", "\x7F", "\x7F"},
        JSONCase{"HtmlSpecials", "<b>&amp;</b>", R"(\u003cb\u003e\u0026amp;\u003c/b\u003e)"},
        JSONCase{"SlashAndApostropheUnchanged", "a/b'c", "a/b'c"},
        JSONCase{"LineAndParagraphSeparators", "a\u2028b\u2029c", R"(a\u2028b\u2029c)"},
        JSONCase{"NeighboursOfSeparatorsUnchanged", "\u2027\u202A", "\u2027\u202A"},
        JSONCase{"TwoAndThreeByteUnchanged", "Lumière €", "Lumière €"},
        JSONCase{"EmojiUnchanged", "💡", "💡"},
        JSONCase{"ValidReplacementCharUnchanged", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        JSONCase{"LoneContinuation", "a\x80z", R"(a\ufffdz)"},
        JSONCase{"TruncatedAtEnd", "a\xE2\x82", R"(a\ufffd\ufffd)"},
        JSONCase{"Overlong", "\xC0\xAF", R"(\ufffd\ufffd)"},
        JSONCase{"Surrogate", "\xED\xA0\x80", R"(\ufffd\ufffd\ufffd)"},
        JSONCase{"AboveMaxCodePoint", "\xF4\x90\x80\x80", R"(\ufffd\ufffd\ufffd\ufffd)"},
        JSONCase{"ByteFF", "\xFF", R"(\ufffd)"},
        JSONCase{"Mixed", "Ñ\"<\x01\xFF\u2028💡\\x", R"(Ñ\"\u003c\u0001\ufffd\u2028💡\\x)"}),
    [](const testing::TestParamInfo<JSONCase>& p) { return p.param.name; });

TEST(AppendJSONStringOut, AppendsAfterExistingText) {
  std::string out = "{\"name\":";
  appendJSONString(out, "a\"b");
  EXPECT_EQ(out, R"({"name":"a\"b")");
}

}  // namespace
}  // namespace corvalite

#include "text/json_string.h"

#include <gtest/gtest.h>

#include <string>

namespace corvalite {
namespace {

struct jsonCase {
  const char* name;
  std::string in;
  std::string want;  // without the surrounding quotes
};

class AppendJSONString : public testing::TestWithParam<jsonCase> {};

TEST_P(AppendJSONString, Escapes) {
  std::string out;
  appendJSONString(out, GetParam().in);
  EXPECT_EQ(out, "\"" + GetParam().want + "\"");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppendJSONString,
    testing::Values(
        jsonCase{"Empty", "", ""},
        jsonCase{"PlainAscii", "wled-kitchen._wled._tcp.local", "wled-kitchen._wled._tcp.local"},
        jsonCase{"QuoteAndBackslash", R"(a"b\c)", R"(a\"b\\c)"},
        jsonCase{"NamedControls", "\b\f\n\r\t", R"(\b\f\n\r\t)"},
        jsonCase{"OtherControlsLowerHex", std::string("\0\x01\x0b\x1a\x1f", 5),
                 R"(\u0000\u0001\u000b\u001a\u001f)"},
        jsonCase{"DeleteUnchanged", "\x7F", "\x7F"},
        jsonCase{"HtmlSpecials", "<b>&amp;</b>", R"(\u003cb\u003e\u0026amp;\u003c/b\u003e)"},
        jsonCase{"SlashAndApostropheUnchanged", "a/b'c", "a/b'c"},
        jsonCase{"LineAndParagraphSeparators", "a\u2028b\u2029c", R"(a\u2028b\u2029c)"},
        jsonCase{"NeighboursOfSeparatorsUnchanged", "\u2027\u202A", "\u2027\u202A"},
        jsonCase{"TwoAndThreeByteUnchanged", "Lumière €", "Lumière €"},
        jsonCase{"EmojiUnchanged", "💡", "💡"},
        jsonCase{"ValidReplacementCharUnchanged", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        jsonCase{"LoneContinuation", "a\x80z", R"(a\ufffdz)"},
        jsonCase{"TruncatedAtEnd", "a\xE2\x82", R"(a\ufffd\ufffd)"},
        jsonCase{"Overlong", "\xC0\xAF", R"(\ufffd\ufffd)"},
        jsonCase{"Surrogate", "\xED\xA0\x80", R"(\ufffd\ufffd\ufffd)"},
        jsonCase{"AboveMaxCodePoint", "\xF4\x90\x80\x80", R"(\ufffd\ufffd\ufffd\ufffd)"},
        jsonCase{"ByteFF", "\xFF", R"(\ufffd)"},
        jsonCase{"Mixed", "Ñ\"<\x01\xFF\u2028💡\\x", R"(Ñ\"\u003c\u0001\ufffd\u2028💡\\x)"}),
    [](const testing::TestParamInfo<jsonCase>& p) { return p.param.name; });

TEST(AppendJSONStringOut, AppendsAfterExistingText) {
  std::string out = "{\"name\":";
  appendJSONString(out, "a\"b");
  EXPECT_EQ(out, R"({"name":"a\"b")");
}

}  // namespace
}  // namespace corvalite

#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "text/space.h"

namespace corvalite {
namespace {

constexpr const char* fffd = "\xEF\xBF\xBD";

struct RepairCase {
  const char* name;
  std::string in;
  std::string want;
};

class RepairUTF8 : public testing::TestWithParam<RepairCase> {};

TEST_P(RepairUTF8, ReplacesEachInvalidByte) {
  const RepairCase& c = GetParam();
  EXPECT_EQ(repairUTF8(c.in), c.want);
  // The check agrees with the repair: valid exactly when nothing changes.
  EXPECT_EQ(validUTF8(c.in), c.in == c.want);
}

std::string times(int n, const std::string& s) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RepairUTF8,
    testing::Values(RepairCase{"Empty", "", ""},
                    RepairCase{"OneToFourBytes", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x92\xA1",
                               "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x92\xA1"},
                    // A U+FFFD already in the text is valid, not a sign of repair.
                    RepairCase{"ValidReplacementChar", fffd, fffd},
                    RepairCase{"LowestAndHighestFourByte", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
                               "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
                    RepairCase{"LoneContinuation", "a\x80z", "a" + std::string(fffd) + "z"},
                    RepairCase{"ByteFF", "\xFF", fffd},
                    // The bytes of a cut sequence are replaced one by one; what follows is
                    // read afresh.
                    RepairCase{"TruncatedAtEnd", "a\xE2\x82", "a" + times(2, fffd)},
                    RepairCase{"TruncatedBeforeASCII", "\xF0\x9F\x92z", times(3, fffd) + "z"},
                    RepairCase{"Surrogate", "\xED\xA0\x80", times(3, fffd)},
                    RepairCase{"OverlongTwoByte", "\xC0\xAF", times(2, fffd)},
                    RepairCase{"OverlongThreeByte", "\xE0\x80\xAF", times(3, fffd)},
                    RepairCase{"AboveMaxCodePoint", "\xF4\x90\x80\x80", times(4, fffd)}),
    [](const testing::TestParamInfo<RepairCase>& p) { return p.param.name; });

struct TrimCase {
  const char* name;
  std::string in;
  std::string want;
};

class TrimSpace : public testing::TestWithParam<TrimCase> {};

TEST_P(TrimSpace, TrimsWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trimSpace(GetParam().in), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrimSpace,
    testing::Values(TrimCase{"Empty", "", ""},
                    TrimCase{"OnlyWhiteSpace", " \t\r\n\xC2\x85\xE3\x80\x80", ""},
                    TrimCase{"ASCIISpaces", " \ta b\n ", "a b"},
                    TrimCase{"NBSPAndIdeographicSpace",
                             "\xC2\xA0"
                             "B P\xE3\x80\x80",
                             "B P"},
                    TrimCase{"InteriorSpaceKept",
                             "\xE2\x80\xAF"
                             "a\xE3\x80\x80 b\xE2\x80\xA8",
                             "a\xE3\x80\x80 b"},
                    // U+200B ZERO WIDTH SPACE is not White_Space.
                    TrimCase{"ZeroWidthSpaceKept",
                             "\xE2\x80\x8B"
                             "a\xE2\x80\x8B",
                             "\xE2\x80\x8B"
                             "a\xE2\x80\x8B"},
                    // Invalid bytes are no white space: trimming stops at them.
                    TrimCase{"InvalidByteStops", "\xFF a \xFF", "\xFF a \xFF"},
                    TrimCase{"TruncatedSpaceAtEndKept", "a\xE3\x80", "a\xE3\x80"},
                    // The stray continuation byte must not be read as part of the NBSP.
                    TrimCase{"SpaceThenStrayContinuation", "\xC2\xA0\x80", "\x80"},
                    TrimCase{"SpaceThenStrayContinuationAtEnd", "a \x80", "a \x80"},
                    TrimCase{"StrayContinuationThenSpace", "a\x80\xE3\x80\x80", "a\x80"}),
    [](const testing::TestParamInfo<TrimCase>& p) { return p.param.name; });

}  // namespace
}  // namespace corvalite

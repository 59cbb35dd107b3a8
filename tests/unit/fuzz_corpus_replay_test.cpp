// Runs each fuzz target's invariants over its committed corpus, so every input
// that once found a fault stays a regression test without clang.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "../fuzz/http_respond_check.h"
#include "../fuzz/info_reply_check.h"
#include "../fuzz/parse_message_check.h"

namespace corvalite {
namespace {

// A target's corpus folder under tests/fuzz/corpus and the check its fuzzer runs.
struct Corpus {
  const char* folder;
  const char* (*check)(std::string_view input);
};

// The message goes into a buffer of its own exact size, as the fuzzer hands it
// over, so that ASan sees any read past its end.
const char* checkMessage(std::string_view input) {
  const Bytes msg(input.begin(), input.end());
  return fuzz::checkParse(msg);
}

const Corpus corpora[] = {
    {"mdns", checkMessage},
    {"info", fuzz::checkInfoReply},
    {"http", fuzz::checkHttpInput},
};

class FuzzCorpusReplay : public testing::TestWithParam<Corpus> {};

TEST_P(FuzzCorpusReplay, InvariantsHold) {
  const std::filesystem::path dir =
      std::filesystem::path(CORVALITE_TEST_DATA "/../fuzz/corpus") / GetParam().folder;
  std::size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const char* why = GetParam().check(input);
    EXPECT_EQ(why, nullptr) << entry.path().filename() << ": " << why;
    ++seen;
  }
  EXPECT_GT(seen, 0u) << "no corpus in " << dir;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpusReplay, testing::ValuesIn(corpora),
                         [](const testing::TestParamInfo<Corpus>& target) {
                           return std::string(target.param.folder);
                         });

}  // namespace
}  // namespace corvalite

// Runs the info reply fuzz target's invariants over its committed corpus, so
// every input that once found a fault stays a regression test without clang.
#include "../fuzz/info_reply_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace corvalite {
namespace {

TEST(InfoReplyFuzzCorpus, InvariantsHold) {
  const std::filesystem::path dir = CORVALITE_TEST_DATA "/../fuzz/corpus/info";
  std::size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const char* why = fuzz::checkInfoReply(body);
    EXPECT_EQ(why, nullptr) << entry.path().filename() << ": " << why;
    ++seen;
  }
  EXPECT_GT(seen, 0u) << "no corpus in " << dir;
}

}  // namespace
}  // namespace corvalite

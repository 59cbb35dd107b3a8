// Runs the HTTP request fuzz target's invariants over its committed corpus, so
// every input that once found a fault stays a regression test without clang.
#include "../fuzz/http_respond_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace corvalite {
namespace {

TEST(HttpRespondFuzzCorpus, InvariantsHold) {
  const std::filesystem::path dir = CORVALITE_TEST_DATA "/../fuzz/corpus/http";
  std::size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const char* why = fuzz::checkHttpInput(input);
    EXPECT_EQ(why, nullptr) << entry.path().filename() << ": " << why;
    ++seen;
  }
  EXPECT_GT(seen, 0u) << "no corpus in " << dir;
}

}  // namespace
}  // namespace corvalite

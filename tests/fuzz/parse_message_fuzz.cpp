// libFuzzer target for the codec's reader; run by scripts/fuzz.
#include <cstdio>
#include <cstdlib>

#include "parse_message_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (const char* why = corvalite::fuzz::checkParse({data, size})) {
    std::fprintf(stderr, "invariant broken: %s\n", why);
    std::abort();
  }
  return 0;
}

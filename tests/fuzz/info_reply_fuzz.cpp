// libFuzzer target for the info reply decoder; run by scripts/fuzz.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "info_reply_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  if (const char* why = corvalite::fuzz::checkInfoReply(body)) {
    std::fprintf(stderr, "invariant broken: %s\n", why);
    std::abort();
  }
  return 0;
}

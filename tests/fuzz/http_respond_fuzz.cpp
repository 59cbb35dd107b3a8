// libFuzzer target for the HTTP request path (sender check, target, path
// cleaning, route table); run by scripts/fuzz.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "http_respond_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  if (const char* why = corvalite::fuzz::checkHttpInput(in)) {
    std::fprintf(stderr, "invariant broken: %s\n", why);
    std::abort();
  }
  return 0;
}

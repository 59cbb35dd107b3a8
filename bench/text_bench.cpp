/*
 * Times lowercasing and JSON string encoding, each on one plain ASCII input and one with
 * multi-byte characters. Throughput is reported in input bytes, and as both inputs have the same
 * length, the ASCII and mixed figures compare directly.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "text/json_string.h"
#include "text/lower.h"

namespace corvalite {
namespace {

// 40 bytes each: a typical controller host name, and a display name with
// two- and three-byte characters.
const std::string asciiHost = "WLED-Kitchen-Under-Cabinet-A4CF12.local.";
const std::string mixedName = "Lumière Salon — Étagère ΣΑΛΟΝ!";

void BM_LowerASCII(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(lowerUTF8(asciiHost));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(asciiHost.size()));
}
BENCHMARK(BM_LowerASCII);

void BM_LowerMixed(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(lowerUTF8(mixedName));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(mixedName.size()));
}
BENCHMARK(BM_LowerMixed);

void BM_JSONStringASCII(benchmark::State& state) {
  // Kept outside the loop so that clear() leaves the grown buffer in place and later rounds time
  // the encoding rather than allocation.
  std::string out;
  for (auto _ : state) {
    out.clear();
    appendJSONString(out, asciiHost);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(asciiHost.size()));
}
BENCHMARK(BM_JSONStringASCII);

void BM_JSONStringMixed(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    appendJSONString(out, mixedName);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(mixedName.size()));
}
BENCHMARK(BM_JSONStringMixed);

}  // namespace
}  // namespace corvalite

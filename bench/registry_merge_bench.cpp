#include <benchmark/benchmark.h>

#include <string>

#include "mdns/codec.h"
#include "mdns_messages.h"
#include "registry/state.h"

namespace corvalite {
namespace {

// One typical datagram merged into a table of 1,000 resolved devices.
void BM_HandleTypical(benchmark::State& st) {
  const auto devices = static_cast<int>(st.range(0));
  state s;
  for (int i = 0; i < devices; ++i) {
    Bytes msg = bench::responseOf(1);
    const auto records = parseMessage(msg).records;
    // Give every device its own instance and host name.
    std::vector<rr> renamed = records;
    const std::string inst = "strip " + std::to_string(i) + "._corvalite._tcp.local";
    const std::string host = "host-" + std::to_string(i) + ".local";
    renamed[0].PTR = inst;
    renamed[1].Name = renamed[2].Name = inst;
    renamed[1].Target = renamed[3].Name = host;
    s.handle(renamed);
  }
  const auto typical = parseMessage(bench::responseOf(1)).records;
  s.handle(typical);
  if (s.devices.size() != static_cast<std::size_t>(devices) + 1) st.SkipWithError("table size");
  for (auto _ : st) s.handle(typical);
}
BENCHMARK(BM_HandleTypical)->Arg(1000)->Arg(10000);

}  // namespace
}  // namespace corvalite

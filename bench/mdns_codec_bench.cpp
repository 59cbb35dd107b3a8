#include <benchmark/benchmark.h>

#include "mdns/codec.h"
#include "mdns_messages.h"

namespace corvalite {
namespace {

void parse(benchmark::State& st, const Bytes& msg, std::size_t wantRecords) {
  if (parseMessage(msg).records.size() != wantRecords) st.SkipWithError("unexpected records");
  for (auto _ : st) benchmark::DoNotOptimize(parseMessage(msg));
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) *
                       static_cast<std::int64_t>(msg.size()));
  st.counters["bytes"] = static_cast<double>(msg.size());
}

// PTR, SRV, TXT and A of one controller, compressed.
void BM_ParseTypical(benchmark::State& st) {
  parse(st, bench::responseOf(1), 4);
}
BENCHMARK(BM_ParseTypical);

// As many controllers as fit in about 1,400 bytes.
void BM_ParseFull(benchmark::State& st) {
  parse(st, bench::responseOf(9), 36);
}
BENCHMARK(BM_ParseFull);

// The costliest names that fit in 1,400 bytes. Labels of 191 bytes start two
// bytes apart, each followed by a pointer to the next, so 31 labels and 30
// pointers fit in 253 bytes and read as a name of 5,951 bytes. Every record's
// owner and PTR data are 2-byte pointers to that name (one more step: 62).
Bytes amplifyingMessage(std::size_t& records) {
  constexpr int labels = 31, labelLen = 191, recordSize = 2 + 10 + 2;
  constexpr int chainSize = labelLen + 1 + 2 * (labels - 1) + 1;
  const int count = (1400 - 12 - chainSize) / recordSize;
  bench::Writer w;
  w.u16(0).u16(0x8400).u16(0).u16(count).u16(0).u16(0);
  const int chain = 12 + count * recordSize;
  for (int i = 0; i < count; ++i) w.ptr(chain).fixed(12, 2).ptr(chain);
  w.b.resize(static_cast<std::size_t>(chain + chainSize), 'x');
  for (int k = 0; k < labels; ++k) {
    w.b[static_cast<std::size_t>(chain + 2 * k)] = labelLen;
    const auto next = static_cast<std::size_t>(chain + labelLen + 1 + 2 * k);
    if (k + 1 < labels) {
      w.setU16(static_cast<int>(next), 0xC000 | (chain + 2 * (k + 1)));
    } else {
      w.b[next] = 0;
    }
  }
  records = static_cast<std::size_t>(count);
  return w.b;
}

void BM_ParseWorstNames(benchmark::State& st) {
  std::size_t records = 0;
  const Bytes msg = amplifyingMessage(records);
  const auto got = parseMessage(msg);
  // Such names are refused now: the parse ends at the first record.
  if (got.err == CodecError::none || !got.records.empty()) st.SkipWithError("not refused");
  (void)records;
  for (auto _ : st) benchmark::DoNotOptimize(parseMessage(msg));
}
BENCHMARK(BM_ParseWorstNames);

}  // namespace
}  // namespace corvalite

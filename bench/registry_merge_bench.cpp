#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <string>

#include "devices_document_reference.h"
#include "mdns/codec.h"
#include "mdns_messages.h"
#include "registry/state.h"
#include "registry/write_steps.h"
#include "web/devices_document.h"

namespace corvalite {
namespace {

// A table of `count` resolved devices (those from `from` on added), each on
// a host of its own, as merging leaves it. Past the table's bound merging
// adds no device, so the entries are put in place directly, index included.
void fillTable(state& s, std::size_t count, std::size_t from = 0) {
  const auto records = parseMessage(bench::responseOf(1)).records;
  for (std::size_t i = from; i < count; ++i) {
    const std::string inst = "strip " + std::to_string(i) + "._corvalite._tcp.local";
    const std::string host = "host-" + std::to_string(i) + ".local";
    if (s.devices.size() < maxDevices) {
      std::vector<rr> renamed = records;
      renamed[0].PTR = inst;
      renamed[1].Name = renamed[2].Name = inst;
      renamed[1].Target = renamed[3].Name = host;
      s.handle(renamed);
      continue;
    }
    Device& d = s.devices[inst];
    const std::size_t bit = idFilterBit(inst);
    s.idFilter[bit / 64] |= std::uint64_t{1} << (bit % 64);
    d.ID = d.Instance = d.Name = inst;
    d.Service = "corvalite";
    d.Host = host;
    d.IP = "10.1.2.3";
    d.Online = true;
    d.TXT = TextList{"mac=0123456789ab"};
    s.hosts[host] = d.IP;
    s.onHost[host].push_back(&d);
  }
}

// One typical datagram (PTR, SRV, TXT and A of one controller) merged into a
// table of N resolved devices: the cost must not grow with N.
void BM_HandleTypical(benchmark::State& st) {
  state s;
  const auto typical = parseMessage(bench::responseOf(1)).records;
  s.handle(typical);
  fillTable(s, static_cast<std::size_t>(st.range(0)) - 1);
  if (s.devices.size() != static_cast<std::size_t>(st.range(0))) st.SkipWithError("table size");
  for (auto _ : st) s.handle(typical);
}
BENCHMARK(BM_HandleTypical)->Arg(1000)->Arg(10000)->Arg(100000);

// The answers of one scan pass: each of 10,000 resolved devices' datagram
// (PTR, SRV, TXT and A) merged in turn, as a cycle merges them at every pass,
// so that the table is searched from memory rather than from the caches.
void BM_HandleAPassOfAnswers(benchmark::State& st) {
  constexpr std::size_t count = 10000;
  state s;
  fillTable(s, count);
  const auto records = parseMessage(bench::responseOf(1)).records;
  std::vector<std::vector<rr>> answers;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string inst = "strip " + std::to_string(i) + "._corvalite._tcp.local";
    std::vector<rr>& renamed = answers.emplace_back(records);
    renamed[0].PTR = inst;
    renamed[1].Name = renamed[2].Name = inst;
    renamed[1].Target = renamed[3].Name = "host-" + std::to_string(i) + ".local";
  }
  std::size_t next = 0;
  for (auto _ : st) {
    s.handle(answers[next]);
    next = (next + 7919) % count;  // a step prime to the count: every one in turn
  }
}
BENCHMARK(BM_HandleAPassOfAnswers);

// A hostile datagram of six new instances when the table is full: each is
// turned away at the cost of a look-up.
void BM_HandleNewNamesAtTheBound(benchmark::State& st) {
  state s;
  fillTable(s, maxDevices);
  const auto records = parseMessage(bench::responseOf(6)).records;
  std::size_t n = 0;
  for (auto _ : st) {
    std::vector<rr> datagram = records;
    for (rr& r : datagram)
      if (r.Type == typePTR) r.PTR = "ghost " + std::to_string(n++) + "._corvalite._tcp.local";
    s.handle(datagram);
  }
  if (s.devices.size() != maxDevices) st.SkipWithError("table grew");
}
BENCHMARK(BM_HandleNewNamesAtTheBound);

// The devices document for a request when nothing changed since the last.
void BM_DocumentUnchanged(benchmark::State& st) {
  state s;
  fillTable(s, static_cast<std::size_t>(st.range(0)));
  DevicesDocumentCache cache;
  cache.current(s);
  for (auto _ : st) benchmark::DoNotOptimize(cache.current(s));
}
BENCHMARK(BM_DocumentUnchanged)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The document after one merge that named one device: one device copied
// and encoded, the rest joined.
void BM_DocumentAfterOneMerge(benchmark::State& st) {
  state s;
  fillTable(s, static_cast<std::size_t>(st.range(0)));
  DevicesDocumentCache cache;
  const auto typical = parseMessage(bench::responseOf(1)).records;
  for (auto _ : st) {
    s.handle(typical);
    benchmark::DoNotOptimize(cache.current(s));
  }
}
BENCHMARK(BM_DocumentAfterOneMerge)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The document after every device was named again (a scan pass): all of it
// encoded again.
void BM_DocumentAfterEveryDeviceChanged(benchmark::State& st) {
  state s;
  fillTable(s, static_cast<std::size_t>(st.range(0)));
  DevicesDocumentCache cache;
  for (auto _ : st) {
    {
      std::lock_guard lock(s.mu);
      for (auto& [id, d] : s.devices) noteChange(s, d);
    }
    benchmark::DoNotOptimize(cache.current(s));
  }
}
BENCHMARK(BM_DocumentAfterEveryDeviceChanged)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The document while a host fills the table with new names: `range(1)`
// new devices since the last refresh, among range(0).
void BM_DocumentAfterNewDevices(benchmark::State& st) {
  const auto count = static_cast<std::size_t>(st.range(0));
  const auto fresh = static_cast<std::size_t>(st.range(1));
  for (auto _ : st) {
    st.PauseTiming();
    auto s = std::make_unique<state>();
    fillTable(*s, count - fresh);
    auto cache = std::make_unique<DevicesDocumentCache>();
    cache->current(*s);
    fillTable(*s, count, count - fresh);
    st.ResumeTiming();
    benchmark::DoNotOptimize(cache->current(*s));
    st.PauseTiming();
    cache.reset();
    s.reset();
    st.ResumeTiming();
  }
}
BENCHMARK(BM_DocumentAfterNewDevices)
    ->Args({10000, 500})
    ->Args({20000, 500})
    ->Args({20000, 20})
    ->Unit(benchmark::kMicrosecond);

// The document built afresh, as every request did before the cache: the
// table copied, sorted and encoded.
void BM_DocumentFresh(benchmark::State& st) {
  state s;
  fillTable(s, static_cast<std::size_t>(st.range(0)));
  for (auto _ : st) {
    std::vector<Device> devices;
    {
      std::lock_guard lock(s.mu);
      devices.reserve(s.devices.size());
      for (const auto& [id, d] : s.devices) devices.push_back(d);
    }
    benchmark::DoNotOptimize(
        testing::devicesDocument(std::move(devices), s.interfaces, s.lastScan, s.scanning));
  }
}
BENCHMARK(BM_DocumentFresh)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace corvalite

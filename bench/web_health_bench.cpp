// The health document at 10,000 controllers: the copy under the lock, the
// problems, the encoding, and a refresh of the cache after a change.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "platform/memory.h"
#include "registry/state.h"
#include "registry/write_steps.h"
#include "web/health_document.h"

namespace corvalite {
namespace {

constexpr int controllers = 10000;

// The lab's fleet (one nginx for every address): every controller named
// alike and reporting the same uptime at every fetch, so that the problems
// list all of them twice (a duplicate name, restarts) and every fetch after
// the first counts as one restart more.
struct Fleet {
  bool sameName = false;
};

void fill(state& st, Fleet fleet = {}) {
  // As the tool sets it up: its thresholds decide what each refresh maps,
  // faults in and gives back.
  limitAllocatorSlack();
  std::lock_guard lock(st.mu);
  for (int i = 0; i < controllers; ++i) {
    Device d;
    d.ID = "controller " + std::to_string(i) + "._corvalite._tcp.local";
    d.Instance = d.Name = fleet.sameName ? "Strip" : "Controller " + std::to_string(i);
    d.IP = "10.89." + std::to_string(i / 250 + 1) + "." + std::to_string(i % 250 + 1);
    d.MAC = "A1:B2:C3:D4:E5:F6";
    d.TXT = TextList{"mac=02000" + std::to_string(1000000 + i), "v=2.0"};
    d.Online = true;
    d.health.record({78, -61, 6, "02:00:00:00:00:01", 86400, 150000}, Clock::now(),
                    1'766'000'000'000);
    d.health.FirstSeen = 1'765'000'000'000;
    if (fleet.sameName)
      d.health.record({78, -61, 6, "02:00:00:00:00:01", 86400, 150000},
                      Clock::now() + std::chrono::minutes(1), 1'766'000'060'000);
    std::string key = d.ID;
    Device& at = addDevice(st, std::move(key), std::move(d));
    noteChange(st, at);
  }
}

void BM_ReadHealthFacts(benchmark::State& s) {
  state st;
  fill(st);
  for (auto _ : s) benchmark::DoNotOptimize(readHealthFacts(st));
}
BENCHMARK(BM_ReadHealthFacts)->Unit(benchmark::kMillisecond);

void BM_HealthProblems(benchmark::State& s) {
  state st;
  fill(st);
  const HealthSnapshot snap = readHealthFacts(st);
  for (auto _ : s) benchmark::DoNotOptimize(healthProblems(snap.facts));
}
BENCHMARK(BM_HealthProblems)->Unit(benchmark::kMillisecond);

void BM_HealthDocument(benchmark::State& s) {
  state st;
  fill(st);
  const HealthSnapshot snap = readHealthFacts(st);
  const auto problems = healthProblems(snap.facts);
  for (auto _ : s) benchmark::DoNotOptimize(healthDocument(snap.facts, problems));
}
BENCHMARK(BM_HealthDocument)->Unit(benchmark::kMillisecond);

// What a GET after a change costs the tool before its reply is written, once
// the last document was sent (no one holds it).
void BM_HealthRefreshAfterAChange(benchmark::State& s) {
  state st;
  fill(st);
  HealthDocumentCache cache;
  for (auto _ : s) {
    {
      std::lock_guard lock(st.mu);
      noteChange(st, *st.byArrival.front());
    }
    benchmark::DoNotOptimize(cache.current(st));
  }
}
BENCHMARK(BM_HealthRefreshAfterAChange)->Unit(benchmark::kMillisecond);

// The same while a read still sends the last document: the refresh writes a
// fresh body instead of editing that one.
void BM_HealthRefreshAfterAChangeWhileSent(benchmark::State& s) {
  state st;
  fill(st);
  HealthDocumentCache cache;
  std::shared_ptr<const EncodedDocument> sent = cache.current(st);
  for (auto _ : s) {
    {
      std::lock_guard lock(st.mu);
      noteChange(st, *st.byArrival.front());
    }
    sent = cache.current(st);
  }
}
BENCHMARK(BM_HealthRefreshAfterAChangeWhileSent)->Unit(benchmark::kMillisecond);

// The same on the lab's fleet: the one device changed is fetched again and
// counts a restart, which moves the problems.
void BM_HealthRefreshAfterARestart(benchmark::State& s) {
  state st;
  fill(st, {.sameName = true});
  HealthDocumentCache cache;
  // Past the restart rule's slack, so that the same uptime tells a restart.
  constexpr auto apart = std::chrono::minutes(1);
  Clock::time_point at = Clock::now() + apart;
  std::int64_t atUnix = 1'766'000'060'000;
  for (auto _ : s) {
    at += apart;
    atUnix += std::chrono::duration_cast<std::chrono::milliseconds>(apart).count();
    {
      std::lock_guard lock(st.mu);
      Device& d = *st.byArrival.front();
      d.health.record({78, -61, 6, "02:00:00:00:00:01", 86400, 150000}, at, atUnix);
      noteChange(st, d);
    }
    benchmark::DoNotOptimize(cache.current(st));
  }
}
BENCHMARK(BM_HealthRefreshAfterARestart)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvalite

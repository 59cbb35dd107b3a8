#include "health/health.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace corvalite {
namespace {

using namespace std::chrono_literals;

TEST(RestartSeen, Table) {
  const struct {
    const char* what;
    std::int64_t earlier, later;
    Clock::duration between;
    bool restart;
  } cases[] = {
      {"steady: up by the time between", 1000, 1025, 25s, false},
      {"steady from the start", 0, 25, 25s, false},
      {"restart: started over", 1000, 3, 25s, true},
      {"restart soon after the last fetch", 1000, 24, 25s, true},
      {"restart right after boot is seen once past the slack", 10, 20, 25s, true},
      // Request times and whole seconds move each reading by a little.
      {"reply late by 2 s, the next early", 1000, 1021, 25s, false},
      {"jitter at the edge of the slack", 1000, 1020, 25s, false},
      {"short by more than the slack", 1000, 1019, 25s, true},
      {"clock a little ahead", 1000, 1027, 25s, false},
      // A fetch skipped for cycles: the gap is from the fetch that read the
      // earlier uptime, and the uptime grew with it.
      {"a missed cycle", 1000, 1050, 50s, false},
      {"many missed cycles", 1000, 1000 + 3600, 3600s, false},
      {"a day between, drifted by 30 s", 1000, 1000 + 86400 - 30, 24h, false},
      {"a restart across a missed cycle", 1000, 40, 50s, true},
      // The slack is 5 s and a thousandth of the time between: over a
      // million seconds, 1,005 s. Short by exactly that is no restart.
      {"a million seconds between, short by the slack", 1000, 1000 + 1'000'000 - 1005, 1'000'000s,
       false},
      {"a million seconds between, short by a second more", 1000, 1000 + 1'000'000 - 1006,
       1'000'000s, true},
      // The uptime going up faster than time is no restart.
      {"uptime far ahead", 1000, 5000, 25s, false},
      {"no time between", 1000, 1000, 0s, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(restartSeen(c.earlier, c.later, c.between), c.restart) << c.what;
}

HealthReading up(std::int64_t seconds) {
  HealthReading r;
  r.Uptime = seconds;
  return r;
}

// A controller that restarts twice, with a reading without uptime and a
// missed cycle between: counts, the latest restart's time, and no restart
// made of a gap.
TEST(RecordReading, CountsRestartsAcrossGapsAndUnknownUptime) {
  Health h;
  const Clock::time_point t0{};
  const std::int64_t u0 = 1'700'000'000'000;
  recordReading(h, up(500), t0 + 1s, u0);
  EXPECT_EQ(h.Restarts, 0);
  EXPECT_EQ(h.CheckedAt, u0);

  recordReading(h, up(525), t0 + 26s, u0 + 25'000);          // steady
  recordReading(h, HealthReading{}, t0 + 51s, u0 + 50'000);  // no uptime in this reply
  EXPECT_FALSE(h.Last.Uptime);
  EXPECT_EQ(h.CheckedAt, u0 + 50'000);
  recordReading(h, up(575), t0 + 76s, u0 + 75'000);  // steady across the unknown one
  EXPECT_EQ(h.Restarts, 0);

  recordReading(h, up(4), t0 + 101s, u0 + 100'000);  // started over
  EXPECT_EQ(h.Restarts, 1);
  EXPECT_EQ(h.LastRestart, u0 + 100'000 - 4'000);

  recordReading(h, up(79), t0 + 176s, u0 + 175'000);  // two cycles missed, still up
  EXPECT_EQ(h.Restarts, 1);

  recordReading(h, up(10), t0 + 201s, u0 + 200'000);
  EXPECT_EQ(h.Restarts, 2);
  EXPECT_EQ(h.LastRestart, u0 + 190'000);
  EXPECT_EQ(h.Last.Uptime, 10);
}

// A reply without its uptime (a controller in the middle of a firmware
// update) between two readings: the restart after it is still told against
// the last uptime read, and with the time since that reading.
TEST(RecordReading, ARestartAfterAReplyWithoutUptimeIsSeen) {
  const std::int64_t u0 = 1'700'000'000'000;
  const struct {
    const char* what;
    std::int64_t after;  // the uptime read 50 s after the first reading of 1000 s
    bool restart;
  } cases[] = {
      {"started over while the reply between had no uptime", 20, true},
      {"still up: the time between runs from the last uptime read", 1050, false},
  };
  for (const auto& c : cases) {
    Health h;
    const Clock::time_point t0{};
    recordReading(h, up(1000), t0, u0);
    recordReading(h, HealthReading{}, t0 + 25s, u0 + 25'000);
    recordReading(h, up(c.after), t0 + 50s, u0 + 50'000);
    EXPECT_EQ(h.Restarts, c.restart ? 1 : 0) << c.what;
    EXPECT_EQ(h.LastRestart, c.restart ? u0 + 50'000 - c.after * 1000 : 0) << c.what;
  }
}

TEST(DropoutsSeen, CountsOnlyMarksThatCameBack) {
  Health h;
  EXPECT_EQ(dropoutsSeen(h, true), 0);
  EXPECT_EQ(dropoutsSeen(h, false), 0);  // offline from the start: no dropout
  h.offlineMarks = 1;
  EXPECT_EQ(dropoutsSeen(h, false), 0);  // gone, not back yet
  EXPECT_EQ(dropoutsSeen(h, true), 1);
  h.offlineMarks = 2;
  EXPECT_EQ(dropoutsSeen(h, false), 1);
  EXPECT_EQ(dropoutsSeen(h, true), 2);
}

}  // namespace
}  // namespace corvalite

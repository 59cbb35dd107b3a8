#include "health/health.h"

#include <utility>

#include "health/request_limit.h"

namespace corvalite {
namespace {

using namespace std::chrono_literals;

// The fixed part of the slack. A controller reads its uptime somewhere
// inside the request, which may take up to requestLimit (2 s), at each of
// the two fetches; it reports whole seconds, losing up to 1 s each time; and
// the moment stamped here is when the reply was whole. Twice 2 s and 1 s of
// rounding: less than 5 s apart is no restart.
constexpr auto wholeSecondRounding = 1s;
constexpr auto restartSlack = 2 * requestLimit + wholeSecondRounding;
// The part that grows with the gap: a controller's crystal and this
// machine's clock each drift by up to a few hundred parts per million, so
// over hours between two fetches they part by seconds. One in a thousand
// covers both.
constexpr std::int64_t driftDivisor = 1000;

constexpr std::int64_t msPerSecond = 1000;

}  // namespace

bool restartSeen(std::int64_t earlier, std::int64_t later, Clock::duration between) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  const std::int64_t gap = duration_cast<milliseconds>(between).count();
  const std::int64_t slack =
      duration_cast<milliseconds>(restartSlack).count() + (gap > 0 ? gap / driftDivisor : 0);
  return later * msPerSecond < earlier * msPerSecond + gap - slack;
}

void recordReading(Health& h, HealthReading reading, Clock::time_point at, std::int64_t atUnix) {
  if (const std::optional<std::int64_t> uptime = reading.Uptime) {
    if (h.uptimeSeen && restartSeen(*h.uptimeSeen, *uptime, at - h.uptimeAt)) {
      ++h.Restarts;
      h.LastRestart = atUnix - *uptime * msPerSecond;
    }
    h.uptimeSeen = uptime;
    h.uptimeAt = at;
  }
  h.Last = std::move(reading);
  h.CheckedAt = atUnix;
}

std::int64_t dropoutsSeen(const Health& h, bool online) {
  if (h.offlineMarks == 0) return 0;
  return online ? h.offlineMarks : h.offlineMarks - 1;
}

}  // namespace corvalite

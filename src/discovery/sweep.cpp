#include "discovery/sweep.h"

#include <optional>
#include <unordered_set>
#include <utility>

#include "info/fetch.h"
#include "info/get_many.h"
#include "info/info_reply.h"
#include "registry/services.h"
#include "registry/sweep_progress.h"
#include "registry/writes.h"
#include "text/ascii.h"
#include "text/clock.h"

namespace corvalite {
namespace {

constexpr unsigned controllerStatus = 200;
constexpr std::uint16_t controllerPort = 80;
constexpr std::string_view corvaliteBrand = "corvalite";

// The details of a controller, or none for anything else that answered.
std::optional<InfoReply> controllerReply(const std::optional<GetReply>& reply) {
  if (!reply || reply->status != controllerStatus) return std::nullopt;
  auto info = decodeInfoReply(reply->body);
  if (!info || info->Ver.empty()) return std::nullopt;
  return info;
}

Device addressDevice(const std::string& ip, const InfoReply& info) {
  Device d;
  d.ID = addressDeviceID(ip);
  d.Instance = info.Name.empty() ? ip : info.Name;
  d.Name = d.Instance;
  d.Service = std::string(equalsNoCase(info.Brand, corvaliteBrand) ? corvaliteWord : wledWord);
  d.IP = ip;
  d.Port = controllerPort;
  d.byAddress = true;
  return d;
}

// The devices at `ip`, or a new one when there is none, go online, seen
// now, with the controller's details.
void recordController(state& st, const std::string& ip, const InfoReply& info) {
  recordSweepFind(st, ip, addressDevice(ip, info), detailsOf(info), Clock::now());
}

// The sweep's counts shown from its start to its end, on every way out.
class ShownProgress {
 public:
  ShownProgress(state& st, std::size_t total) : st_(st) { startSweepProgress(st_, total); }
  ~ShownProgress() { endSweepProgress(st_); }
  ShownProgress(const ShownProgress&) = delete;
  ShownProgress& operator=(const ShownProgress&) = delete;

 private:
  state& st_;
};

}  // namespace

SweepOutcome sweepAddresses(state& st, const std::vector<IPv4>& addresses, GetStop* stop) {
  SweepOutcome out;
  std::size_t asked = 0;
  std::vector<std::string> ips;
  ips.reserve(addresses.size());
  for (IPv4 a : addresses) ips.push_back(dottedIPv4(a));
  std::unordered_set<std::string> missing;
  const ShownProgress progress(st, ips.size());
  getMany(
      ips.size(), sweepAtOnce, [&](std::size_t i) { return infoAddress(ips[i], controllerPort); },
      [&](std::size_t i, GetOutcome outcome) {
        // Given up by a stop: not asked, and nothing learnt of that address.
        if (!outcome.reply && outcome.failure == GetFailure::cancelled) return;
        ++asked;
        const auto info = controllerReply(outcome.reply);
        if (!info) {
          missing.insert(ips[i]);
          noteSweepAsked(st, false);
          return;
        }
        ++out.found;
        recordController(st, ips[i], *info);
        noteSweepAsked(st, true);
      },
      // A controller that the info pass or a backup is asking waits its turn.
      &controllerTurns(), stop);
  // Devices found by address at addresses that gave no controller go offline.
  markSweptMissing(st, missing);
  out.stopped = stop && stop->stopped() && asked < addresses.size();
  out.probed = out.stopped ? asked : addresses.size();
  return out;
}

void SweepControl::stop() {
  std::unique_lock lock(mu_);
  if (!probes_) return;
  probes_->stop();
  ended_.wait_for(lock, stopWait, [this] { return probes_ == nullptr; });
}

void SweepControl::begin(GetStop& probes) {
  std::lock_guard lock(mu_);
  probes_ = &probes;
}

void SweepControl::end() {
  {
    std::lock_guard lock(mu_);
    probes_ = nullptr;
  }
  ended_.notify_all();
}

namespace {

SweepEnd refusalEnd(TargetsRefusal why) {
  switch (why) {
    case TargetsRefusal::badBody:
      return SweepEnd::badBody;
    case TargetsRefusal::badTarget:
      return SweepEnd::badTarget;
    case TargetsRefusal::tooMany:
      return SweepEnd::tooMany;
    case TargetsRefusal::none:
      break;
  }
  return SweepEnd::done;
}

// The running sweep's stop, known to the control from the turn to the end,
// on every way out; the stop itself outlives the control's pointer to it.
class Controlled {
 public:
  Controlled(SweepControl& control, GetStop& probes) : control_(control) { control_.begin(probes); }
  ~Controlled() { control_.end(); }
  Controlled(const Controlled&) = delete;
  Controlled& operator=(const Controlled&) = delete;

 private:
  SweepControl& control_;
};

}  // namespace

SweepOutcome sweep(state& st, std::string_view body, SweepControl& control) {
  try {
    SweepTargets targets = parseSweepBody(body);
    if (targets.refusal != TargetsRefusal::none)
      return {refusalEnd(targets.refusal), std::move(targets.error), 0, 0};
    const OneAtATime::Turn turn = st.sweepTurn.tryTake();
    if (!turn) return {SweepEnd::busy, {}, 0, 0};
    GetStop probes;
    const Controlled controlled(control, probes);
    if (targets.own) targets.addresses = ownSubnets(usableInterfaceAddresses());
    return sweepAddresses(st, targets.addresses, &probes);
  } catch (...) {
    // Out of memory before or between the probes: what was found is kept.
    return {SweepEnd::failed, {}, 0, 0};
  }
}

}  // namespace corvalite

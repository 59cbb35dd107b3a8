/*
 * Runs an identify request from its JSON body to a confirmed or refused flash. The request copies
 * the device's address out of the shared state, claims a slot for that IP, reads the controller's
 * info, starts or prolongs a background sender, then reads the info again. Requests and senders
 * meet only in the entry map under `mu_`. An entry lives while a request holds it or a sender
 * runs, and whichever lets go last erases it, so claim must come before flash and done after it.
 */
#include "control/identify.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>
#include <vector>

#include "control/identify_frames.h"
#include "info/fetch.h"
#include "info/get_many.h"
#include "info/info_reply.h"
#include "platform/task.h"
#include "text/ipv4.h"

namespace corvalite {

namespace asio = boost::asio;
using udp = asio::ip::udp;

// --- the senders ---------------------------------------------------------

Flashers::Claim Flashers::claim(const std::string& ip) {
  std::lock_guard lock(mu_);
  // An IP already listed shares its entry, so the limit applies only to new ones. It may still be
  // fresh: another request can hold the slot without having started a sender yet.
  if (const auto it = entries_.find(ip); it != entries_.end()) {
    ++it->second.holders;
    return it->second.running ? Claim::flashing : Claim::fresh;
  }
  if (entries_.size() >= mostFlashing) return Claim::busy;
  entries_[ip].holders = 1;
  return Claim::fresh;
}

void Flashers::done(const std::string& ip) {
  std::lock_guard lock(mu_);
  const auto it = entries_.find(ip);
  if (it == entries_.end()) return;
  // With a sender still running the entry stays, and keepSending or stop erases it later.
  if (--it->second.holders == 0 && !it->second.running) entries_.erase(it);
}

std::optional<Clock::time_point> Flashers::flash(const std::string& ip, std::uint16_t port,
                                                 std::size_t leds) {
  const Clock::time_point now = Clock::now();
  {
    std::lock_guard lock(mu_);
    const auto it = entries_.find(ip);
    if (it == entries_.end()) return std::nullopt;  // not claimed
    Entry& e = it->second;
    // Set before the running check, so a sender already at work sees the later end at its next
    // keepSending.
    e.until = now + identifySeconds;
    // The old first frame is returned on purpose: for a sender started at 0 s and asked again at 4
    // s, the end moves to 14 s, but the caller's wait until 1 s is already over.
    if (e.running) return e.firstFrame;
    // Marked under the lock before the thread exists, so a request arriving meanwhile cannot start
    // a second sender for the same IP.
    e.running = true;
    e.firstFrame = now;
  }
  std::shared_ptr<Flashers> self;
  try {
    self = shared_from_this();
  } catch (...) {
    // Not held by a shared_ptr: no sender may outlive it.
  }
  if (self && startDetached([self, ip, port, leds] { self->send(ip, port, leds); })) return now;
  // Undoes the running mark. The lock above had to be released first, since stop takes the same
  // non-recursive mutex.
  stop(ip);
  return std::nullopt;
}

bool Flashers::keepSending(const std::string& ip, Clock::time_point at) {
  std::lock_guard lock(mu_);
  const auto it = entries_.find(ip);
  if (it == entries_.end()) return false;
  // The time test and the clearing of `running` share one lock. A concurrent flash therefore
  // either prolongs this sender in time or finds it ended and starts another; no restart is lost
  // between the two.
  if (at < it->second.until) return true;
  it->second.running = false;
  if (it->second.holders == 0) entries_.erase(it);
  return false;
}

void Flashers::stop(const std::string& ip) {
  std::lock_guard lock(mu_);
  const auto it = entries_.find(ip);
  if (it == entries_.end()) return;
  it->second.running = false;
  if (it->second.holders == 0) entries_.erase(it);
}

void Flashers::send(const std::string& ip, std::uint16_t port, std::size_t leds) {
  try {
    Clock::time_point first;
    {
      std::lock_guard lock(mu_);
      // The entry is sure to be there: `running` was set before this thread started and keeps it
      // from being erased.
      first = entries_.at(ip).firstFrame;
    }
    const std::vector<std::string> frames[2] = {identifyFrame(leds, identifyColour),
                                                identifyFrame(leds, black)};
    boost::system::error_code ec;
    const asio::ip::address_v4 address = asio::ip::make_address_v4(ip, ec);
    asio::io_context io;
    // An ordinary socket: without SO_BROADCAST the system refuses any
    // broadcast address, and the destination is the controller's own.
    udp::socket socket(io);
    if (!ec) socket.open(udp::v4(), ec);
    const udp::endpoint to(address, port);
    for (std::int64_t k = 0;; ++k) {
      // Counted from the first frame, not from the last wake-up, so delays do not add up. Without
      // a restart, k runs from 0 to 39; at k = 40 the time equals the 10 s end and sending stops.
      const Clock::time_point at = first + k * identifyResend;
      if (!keepSending(ip, at)) return;
      std::this_thread::sleep_until(at);
      if (ec) continue;  // no socket: the time still runs out
      // Whole half-periods, odd or even: 0 and 250 ms give 0 (the colour), 500 and 750 ms give 1
      // (black), 1000 ms gives 0 again.
      const auto colour = static_cast<std::size_t>((at - first) / identifyHalfPeriod % 2);
      for (const std::string& packet : frames[colour]) {
        boost::system::error_code sendError;  // a lost frame is sent again soon
        socket.send_to(asio::buffer(packet), to, 0, sendError);
      }
    }
  } catch (...) {
    // Clears the running mark, or the slot would stay taken with nobody sending.
    stop(ip);
  }
}

// --- the request ---------------------------------------------------------

namespace {

// The id of a body {"id": ID}; nullopt for anything else.
std::optional<std::string> bodyID(std::string_view body) {
  const nlohmann::json j = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  // Text that does not parse ends here too, as a discarded value. Keys beside "id" are ignored.
  if (!j.is_object()) return std::nullopt;
  const auto it = j.find("id");
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

struct Where {
  bool found = false, online = false;
  std::string ip;
  std::uint16_t port = 0;
};

Where whereIs(state& st, const std::string& id) {
  // The fields are copied out so that `st.mu` is not held during the network reads and sleeps that
  // follow.
  std::lock_guard lock(st.mu);
  const auto it = st.devices.find(id);
  if (it == st.devices.end()) return {};
  return {true, it->second.Online, it->second.IP, it->second.Port};
}

// The controller's /json/info, by the info fetch's rules; nullopt when no
// reply decodes.
std::optional<InfoReply> askInfo(const std::string& url) {
  std::optional<InfoReply> info;
  try {
    getMany(
        1, 1, [&](std::size_t) { return url; },
        [&](std::size_t, GetOutcome outcome) {
          if (outcome.reply) info = decodeInfoReply(outcome.reply->body);
        },
        // After the info pass's or a backup's request to it, never beside one.
        &controllerTurns());
  } catch (...) {
    // A failure after a reply was decoded still counts as no answer.
    info.reset();
  }
  return info;
}

// Gives the slot back on every path.
class Holding {
 public:
  Holding(Flashers& f, const std::string& ip) : f_(f), ip_(ip) {}
  Holding(const Holding&) = delete;
  Holding& operator=(const Holding&) = delete;
  ~Holding() { f_.done(ip_); }

 private:
  Flashers& f_;
  // Only a reference: the string must outlive this object, as `w` does in identifyDevice by being
  // declared first.
  const std::string& ip_;
};

IdentifyOutcome identifyDevice(state& st, Flashers& flashers, const std::string& id) {
  const Where w = whereIs(st, id);
  if (!w.found) return {IdentifyEnd::noDevice};
  if (!w.online || !identifyAddressAllowed(w.ip)) return {IdentifyEnd::offline};
  const Flashers::Claim claim = flashers.claim(w.ip);
  if (claim == Flashers::Claim::busy) return {IdentifyEnd::busy};
  // Made only once busy is ruled out, because a busy claim holds nothing to give back.
  const Holding holding(flashers, w.ip);
  const std::string url = infoAddress(w.ip, w.port);
  const std::optional<InfoReply> first = askInfo(url);
  if (!first) return {IdentifyEnd::noAnswer};
  // A controller that flashes from this tool reports itself live.
  if (claim != Flashers::Claim::flashing && first->Live.value_or(false)) return {IdentifyEnd::live};
  const IdentifyTarget target = identifyTarget(*first);
  const std::optional<Clock::time_point> firstFrame =
      flashers.flash(w.ip, target.port, target.leds);
  if (!firstFrame) return {IdentifyEnd::busy};  // no thread to send from
  std::this_thread::sleep_until(*firstFrame + identifyConfirmAfter);
  const std::optional<InfoReply> second = askInfo(url);
  // A failed second read leaves `confirmed` false but does not stop the frames. `holding` lets go
  // here, and the sender's mark keeps the entry.
  return {IdentifyEnd::sent, second && second->Live.value_or(false)};
}

}  // namespace

bool identifyAddressAllowed(const std::string& ip) {
  boost::system::error_code ec;
  const asio::ip::address_v4 a = asio::ip::make_address_v4(ip, ec);
  if (ec) return false;
  // Neither this network (0/8) nor multicast, reserved and the limited
  // broadcast (224/3: 224/4 and 240/4).
  const IPv4 address(a.to_uint());
  // A 3-bit prefix of 224 covers first bytes 224 to 255; 223 still passes.
  return !inBlock(address, IPv4{0, 0, 0, 0}, 8) && !inBlock(address, IPv4{224, 0, 0, 0}, 3);
}

IdentifyOutcome identify(state& st, Flashers& flashers, std::string_view body) {
  try {
    const std::optional<std::string> id = bodyID(body);
    if (!id) return {IdentifyEnd::badBody};
    return identifyDevice(st, flashers, *id);
  } catch (...) {
    return {IdentifyEnd::noAnswer};  // no memory: nothing was sent
  }
}

}  // namespace corvalite

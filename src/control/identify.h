#pragma once
// Identify: make one controller flash for a few seconds so that an installer
// can tell which box it is. The tool asks the controller first, then sends
// the firmware's self-expiring realtime frames (control/identify_frames.h)
// from a sender in the background, and reads the controller again to see
// whether they arrived. Nothing is written to the controller's settings.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "registry/state.h"
#include "text/clock.h"

namespace corvalite {

// How long a controller flashes; a second identify restarts it.
inline constexpr std::chrono::seconds identifySeconds{10};
// Each colour shows this long: two changes a second catch the eye.
inline constexpr std::chrono::milliseconds identifyHalfPeriod{500};
// Each frame is sent again this often: Wi-Fi drops packets, and a frame
// every 250 ms stays well inside the frames' 2-second timeout.
inline constexpr std::chrono::milliseconds identifyResend{250};
// The second read, this long after the first frame: time for the frames to
// arrive and the controller to report itself live.
inline constexpr std::chrono::seconds identifyConfirmAfter{1};
// At most this many controllers flash at once: each is a thread sending a
// few kilobytes four times a second, and an installer identifies one box at
// a time.
inline constexpr std::size_t mostFlashing = 16;

// The background senders, one per flashing controller (by IP), bounded by
// mostFlashing. Held by a shared_ptr, which each sender keeps too.
// Thread-safe; never throws. A quitting process simply stops them, and the
// controllers go back by themselves.
class Flashers : public std::enable_shared_from_this<Flashers> {
 public:
  enum class Claim {
    fresh,     // a slot is held for this controller; nothing sends yet
    flashing,  // it flashes now, from this tool
    busy,      // mostFlashing controllers hold slots
  };

  Flashers() = default;
  Flashers(const Flashers&) = delete;
  Flashers& operator=(const Flashers&) = delete;

  // Holds the controller's slot (shared by every request for that IP) until
  // done(); busy takes none.
  Claim claim(const std::string& ip);
  // Lets go of the slot claim() held; a controller that does not flash
  // gives its slot back with its last holder.
  void done(const std::string& ip);
  // Flashes the controller for identifySeconds from now: starts its sender,
  // or restarts the time of the one that runs. Returns the moment of its
  // first frame, or nullopt when no sender could be started. Only while a
  // claim is held.
  std::optional<Clock::time_point> flash(const std::string& ip, std::uint16_t port,
                                         std::size_t leds);

 private:
  struct Entry {
    std::size_t holders = 0;  // requests between claim and done
    bool running = false;     // a sender thread runs
    Clock::time_point until{};
    Clock::time_point firstFrame{};
  };
  // Whether the sender for `ip` should send a frame at `at`; when not, its
  // entry ends with it.
  bool keepSending(const std::string& ip, Clock::time_point at);
  void send(const std::string& ip, std::uint16_t port, std::size_t leds);
  void stop(const std::string& ip);

  std::mutex mu_;
  std::map<std::string, Entry> entries_;
};

// How an identify request ended.
enum class IdentifyEnd {
  sent,      // frames go out; `confirmed` tells whether the controller saw them
  badBody,   // not {"id": ID}
  noDevice,  // no such id in the table
  offline,   // offline, or no IP that frames may go to
  noAnswer,  // its /json/info gave no reply that decodes
  live,      // someone streams a show to it
  busy,      // mostFlashing controllers flash already
};

struct IdentifyOutcome {
  IdentifyEnd end = IdentifyEnd::badBody;
  bool confirmed = false;
};

// Runs one identify request with the JSON body `body`: finds the device,
// asks its /json/info (the info fetch's client and limits), starts or
// restarts its flashing, waits identifyConfirmAfter and asks again. Blocks
// for up to about 5 s; the flashing goes on after it returns. Takes `st.mu`
// itself, briefly; never throws.
IdentifyOutcome identify(state& st, Flashers& flashers, std::string_view body);

// Whether frames may go to `ip`: a dotted IPv4 address of one host (not
// unspecified, not multicast, not broadcast, not reserved).
bool identifyAddressAllowed(const std::string& ip);

}  // namespace corvalite

#include "info/fetch.h"

#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "info/get_many.h"
#include "platform/memory.h"
#include "platform/open_files.h"

namespace corvalite {

namespace {

bool needsInfo(const Device& d, Clock::time_point now) {
  if (!d.Online || d.IP.empty()) return false;
  // The zero instant means never: it must qualify even when the clock's
  // epoch is less than infoMaxAge ago.
  return d.infoAt == Clock::time_point{} || now - d.infoAt > infoMaxAge;
}

// Descriptors that the rest of the tool may hold while a pass runs. The
// page's connections: a browser keeps up to six per host, a few tabs, the
// handover of a new copy.
constexpr std::uint64_t serverRoom = 128;
// A query socket and a multicast listener per usable address, twice while
// one cycle's listeners outlive its window: room for 32 addresses.
constexpr std::uint64_t socketRoom = 128;
// Standard streams, the acceptor, each io_context's own descriptors, name
// lookups of redirects, a sanitizer's files.
constexpr std::uint64_t margin = 64;
// Under a limit too small for all that, a pass still makes headway.
constexpr std::size_t fewestFetches = 16;

constexpr unsigned okStatus = 200;

// The address of a fetch when its turn comes, from the IP and port as they
// are then; `askedIP` gets the IP asked, for the pass's record.
std::string addressNow(state& st, const Device& d, std::string& askedIP) {
  std::lock_guard lock(st.mu);
  askedIP = d.IP;
  return infoAddress(d.IP, d.Port);
}

// Stores what the reply gives by the pass's rules (any reply that decodes);
// returns why it gave no controller's details, or none.
std::optional<std::string> storeReply(state& st, Device& d, const GetOutcome& outcome) {
  std::optional<InfoReply> info;
  if (outcome.reply) info = decodeInfoReply(outcome.reply->body);
  if (info) storeInfo(st, d, *info, Clock::now());
  return infoFailureReason(outcome, info);
}

// Who a fetch was for, as the device is now.
InfoFailure whoNow(state& st, const Device& d) {
  std::lock_guard lock(st.mu);
  return {d.ID, d.IP, {}, d.byAddress};
}

// Fetches every selected device and stores the pass's record; returns how
// many were asked. The caller holds infoTurn.
std::size_t runPass(state& st) {
  const std::vector<Device*> selected = selectForInfo(st, Clock::now());
  // The address each fetch asked, for its failure; a dotted IPv4 fits the
  // string's own buffer, so the list is one allocation.
  std::vector<std::string> askedIP(selected.size());
  InfoPassRecord record;
  record.asked = selected.size();
  getMany(
      selected.size(), fetchesAtOnce(openFilesLimit()),
      [&](std::size_t i) { return addressNow(st, *selected[i], askedIP[i]); },
      [&](std::size_t i, GetOutcome outcome) {
        std::optional<std::string> reason = storeReply(st, *selected[i], outcome);
        if (!reason) {
          ++record.answered;
          return;
        }
        InfoFailure failure = whoNow(st, *selected[i]);
        if (!askedIP[i].empty()) failure.ip = std::move(askedIP[i]);
        failure.reason = std::move(*reason);
        record.failed.push_back(std::move(failure));
      },
      &controllerTurns());
  storeInfoPass(st, std::move(record));
  return selected.size();
}

}  // namespace

std::vector<Device*> selectForInfo(state& st, Clock::time_point now) {
  std::vector<Device*> selected;
  std::lock_guard lock(st.mu);
  for (auto& [id, d] : st.devices) {
    if (needsInfo(d, now)) selected.push_back(&d);
  }
  return selected;
}

std::size_t fetchesAtOnce(std::optional<std::uint64_t> openFiles) {
  if (!openFiles) return std::numeric_limits<std::size_t>::max();
  const std::uint64_t reserved = serverRoom + socketRoom + margin + sweepAtOnce;
  if (*openFiles <= reserved + fewestFetches) return fewestFetches;
  const std::uint64_t room = *openFiles - reserved;
  return room > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
                                                        : static_cast<std::size_t>(room);
}

std::string infoAddress(const std::string& ip, std::uint16_t port) {
  constexpr std::uint16_t defaultPort = 80;
  if (port == 0 || port == defaultPort) return "http://" + ip + "/json/info";
  return "http://" + ip + ":" + std::to_string(port) + "/json/info";
}

std::optional<std::string> infoFailureReason(const GetOutcome& outcome,
                                             const std::optional<InfoReply>& decoded) {
  if (!outcome.reply) return std::string(failureText(outcome.failure));
  if (decoded && !decoded->Ver.empty()) return std::nullopt;
  if (outcome.reply->status != okStatus) return "http " + std::to_string(outcome.reply->status);
  return "not a controller";
}

Details detailsOf(const InfoReply& reply) {
  return {reply.Name,
          reply.Ver,
          reply.LEDs.Count,
          formatMAC(reply.MAC),
          productText(reply.Brand, reply.Product),
          healthReading(reply)};
}

void storeInfo(state& st, Device& d, const InfoReply& reply, Clock::time_point now) {
  // Formatting happens before storeDetails takes the lock.
  Details details = detailsOf(reply);
  storeDetails(st, d, std::move(details), now);
}

void fetchInfo(state& st) {
  try {
    // Passes of overlapping cycles take turns: the bound holds for the
    // process, not for each pass.
    const OneAtATime::Turn turn = st.infoTurn.take();
    // Thousands of fetches at once held a few kilobytes each; what they and
    // the pass's own lists freed would stay resident until the next pass.
    if (runPass(st) > 0) releaseFreeMemory();
  } catch (...) {
    // Nothing could be started (no memory): the pass is empty.
  }
}

}  // namespace corvalite
